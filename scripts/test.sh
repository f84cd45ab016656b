#!/usr/bin/env bash
# The test command: installs what is missing, builds (Release, warnings as
# errors, as CI does) and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
KALDRA_WERROR=ON "$root/scripts/build.sh"
build="${KALDRA_BUILD_DIR:-$root/build}"
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600
