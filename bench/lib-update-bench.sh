# Shared by the benchmarks that time `morvikcj update` against sites built
# with tools/publish: the tools, nginx, the small-file plugin and the client
# folder pointing at a game. Source it after setting `set -euo pipefail`.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KALDRA_BUILD_DIR:-$root/build}"
cli="$build/morvikcj"
publish="$build/tools/publish/publish"
for tool in "$cli" "$publish"; do
  [ -x "$tool" ] || { echo "build first (scripts/build.sh): $tool missing" >&2; exit 1; }
done
. "$root/scripts/lib-nginx.sh"

now() { date +%s.%N; }

# count files of 2 KiB of random bytes, s0000.lua on, in folder.
make_small_files() {
  local folder="$1" count="$2"
  mkdir -p "$folder"
  head -c "$((count * 2048))" /dev/urandom >"$folder.bin"
  split -a 4 -d -b 2048 "$folder.bin" "$folder/s"
  rm -f "$folder.bin"
  for f in "$folder"/s*; do mv "$f" "$f.lua"; done
}

# The publisher's manifest.ini of one plugin: file name id version.
write_plugin_manifest() {
  printf '[Publish]\nBaseUrl=http://127.0.0.1:1\n\n[Plugin %s]\nName=%s\nDefault=1\nId=%s\nVersion=%s\n' \
    "$2" "$2" "$3" "$4" >"$1"
}

# An empty client folder and game folder: the client points at the game and
# takes installset (with the pause between pieces off).
fresh_client() {
  local client="$1" game="$2" installset="$3"
  rm -rf "$client" "$game"
  mkdir -p "$client" "$game"
  : >"$game/gameupdater.exe"
  if [ -n "$installset" ]; then
    cp "$installset" "$client/InstallSet.ini"
    printf 'DownloadPieceDelayMs=0\r\n' >>"$client/InstallSet.ini"
  fi
  "$cli" ini set "$client/GameSet.ini" Path PathType 1 >/dev/null
  "$cli" ini set "$client/GameSet.ini" Path PathText "$game/gameupdater.exe" >/dev/null
}
