#!/usr/bin/env bash
# One update of the demo by the Windows client under Wine, compared byte for
# byte with the same update by the Linux client: both update their own copy
# of the demo game from one reference server on 127.0.0.1. The Windows
# client is given its game folder as a Windows path. Needs the Linux build
# (build/) and the Windows build (build-win/, scripts/test-windows.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KALDRA_BUILD_DIR:-$root/build}"
winbuild="${KALDRA_WIN_BUILD_DIR:-$root/build-win}"
wine="${KALDRA_WINE:-/usr/lib/wine/wine64}"
export WINEPREFIX="$winbuild/wineprefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

work="$(mktemp -d "${TMPDIR:-/tmp}/kaldra-win-update.XXXXXX")"
server_pid=""
finish() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  [ -n "${KALDRA_KEEP:-}" ] || rm -rf "$work"
}
trap finish EXIT
mkdir -p "$work/tree" "$work/linux" "$work/windows"

"$build/tools/refserver/refserver" serve --root "$work/tree" --port 0 --port-file "$work/port" \
  --db "$work/accounts.sqlite" >"$work/refserver.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 200); do
  [ -s "$work/port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/refserver.log" >&2; exit 1; }
  sleep 0.05
done
base="http://127.0.0.1:$(cat "$work/port")"
"$build/tools/publish/publish" --manifest "$root/demo/manifest.ini" --out "$work/tree" \
  --key "$work/publisher.key" --manifest-key "$work/manifest.key" --base-url "$base" \
  --install-set "$work/InstallSet.ini" >/dev/null

for side in linux windows; do
  mkdir -p "$work/$side/client"
  cp -r "$root/demo/game" "$work/$side/game"
  cp "$work/InstallSet.ini" "$work/$side/client/"
done
cp "$build/morvikcj" "$work/linux/client/"
cp "$winbuild/morvikcj.exe" "$work/windows/client/"

# Linux: the game folder as a POSIX path.
linux="$work/linux/client/morvikcj"
"$linux" ini set "$work/linux/client/GameSet.ini" Path PathType 1 >/dev/null
"$linux" ini set "$work/linux/client/GameSet.ini" Path PathText \
  "$work/linux/game/gameupdater.exe" >/dev/null
"$linux" update >"$work/linux.log" 2>&1 || { cat "$work/linux.log" >&2; exit 1; }

# Windows: the same folder through Wine's drive Z:, written the Windows way.
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
wincli() { nice -n 10 "$wine" "$(winpath "$work/windows/client/morvikcj.exe")" "$@"; }
wincli ini set "$(winpath "$work/windows/client/GameSet.ini")" Path PathType 1 >/dev/null
wincli ini set "$(winpath "$work/windows/client/GameSet.ini")" Path PathText \
  "$(winpath "$work/windows/game/gameupdater.exe")" >/dev/null
wincli update >"$work/windows.log" 2>&1 || { cat "$work/windows.log" >&2; exit 1; }

# Every file byte for byte, but two: the version list, whose lines follow
# the order in which the parallel lanes finished (compared as a set), and
# the session journal, which holds the times of the run.
lin="$work/linux/game"
win="$work/windows/game"
status=0
diff -r -x interface.sessions -x verlist.ini "$lin" "$win" >"$work/diff.txt" || status=1
if ! diff <(sort "$lin/interface/verlist.ini") <(sort "$win/interface/verlist.ini") \
  >>"$work/diff.txt"; then
  status=1
fi
if [ "$status" != 0 ]; then
  echo "windows update: the game folders differ:" >&2
  cat "$work/diff.txt" >&2
  exit 1
fi
files="$(find "$lin" -path "$lin/interface.sessions" -prune -o -type f -print | wc -l)"
echo "windows update: the game folders are the same, byte for byte ($files files)"
