#!/usr/bin/env bash
# Renders every window of the client in its states to build/screenshots/*.png
# (and a 2x set under build/screenshots/2x/) without a display.
# Usage: scripts/screenshots.sh [NAME_FILTER]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KALDRA_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" >/dev/null
cmake --build "$build" --target kaldra_screenshots >/dev/null
out="$build/screenshots"
rm -rf "$out"
QT_QPA_PLATFORM=offscreen "$build/tests/kaldra_screenshots" "$out" "${1:-}"
QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=2 "$build/tests/kaldra_screenshots" "$out/2x" "${1:-}" >/dev/null
