#!/usr/bin/env bash
# Cross-builds the core and the command line for Windows into build-win/
# (or $KALDRA_WIN_BUILD_DIR) and runs the core test programs under Wine, in
# a fresh Wine prefix inside the build folder. Every compile and every Wine
# run is niced: this is a background job on a shared machine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KALDRA_WIN_BUILD_DIR:-$root/build-win}"
jobs="${KALDRA_JOBS:-2}"

bash "$root/scripts/install-deps-windows.sh" "$build/deps"

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DKALDRA_WERROR=ON -DKALDRA_BUILD_GUI=OFF \
    -DKALDRA_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
fi
nice -n 10 cmake --build "$build" -j "$jobs"

# A prefix of our own: nothing from the user's ~/.wine, nothing left there.
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  nice -n 10 "${KALDRA_WINE:-/usr/lib/wine/wine64}" wineboot --init >/dev/null 2>&1
fi
# The servers the tests start are the host's own programs (nginx), which
# outlive a test program that dies without its destructors: each wrote its
# pid beside its log in the prefix's temp folders; whatever still runs from
# one of those folders is ended when the run is over.
end_leftover_servers() {
  local pidfile pid dir
  while IFS= read -r pidfile; do
    pid="$(cat "$pidfile" 2>/dev/null || true)"
    # The folder's own name: the server sees it through dosdevices/.
    dir="/$(basename "$(dirname "$pidfile")")/"
    [[ "$pid" =~ ^[0-9]+$ ]] || continue
    if tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "$dir"; then
      kill -KILL -- "-$pid" 2>/dev/null || true
    fi
  done < <(find "$WINEPREFIX/drive_c" -name '*.log.pid' 2>/dev/null)
}
trap end_leftover_servers EXIT
nice -n 10 ctest --test-dir "$build" -j "$jobs" --timeout 600 --output-on-failure "$@"
