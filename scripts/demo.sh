#!/usr/bin/env bash
# The main job: installs what is missing, builds, and starts the client. With a
# display the window opens; without one the command-line client runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build="${KALDRA_BUILD_DIR:-$root/build}"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/MorvikCj"
fi
exec "$build/morvikcj" --help
