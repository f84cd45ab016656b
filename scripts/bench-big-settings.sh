#!/usr/bin/env bash
# A runaway GameSet.ini (67 MB of comment lines around the real keys) and one
# `morvikcj update` against the demo plugins on the reference server: prints
# wall time and peak memory for our build and, when given, for a peer build
# (e.g. an older morvikcj) measured in the same run.
#   scripts/bench-big-settings.sh [PEER_MORVIKCJ]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KALDRA_BUILD_DIR:-$root/build}"
peer="${1:-}"
work="$(mktemp -d /tmp/kaldra-bench-settings.XXXXXX)"
tree="$work/tree"
mkdir -p "$tree"

"$build/tools/refserver/refserver" serve --root "$tree" --port 0 --port-file "$work/port" \
  >"$work/refserver.log" 2>&1 &
server_pid=$!
cleanup() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 1 200); do
  [ -s "$work/port" ] && break
  sleep 0.05
done
base="http://127.0.0.1:$(cat "$work/port")"
"$build/tools/publish/publish" --manifest "$root/demo/manifest.ini" --out "$tree" \
  --key "$work/publisher.key" --base-url "$base" --install-set "$work/InstallSet.ini" >/dev/null

# 67 MB: the keys, then about 1.1 million comment lines.
make_client() {
  local client="$1"
  mkdir -p "$client"
  cp "$work/InstallSet.ini" "$client/"
  {
    printf '[Update]\r\nAutoUpdate=1\r\nServer=0\r\n[OtherPlug]\r\nValue=2\r\n'
    awk 'BEGIN { for (i = 0; i < 1100000; i++)
      printf "; a comment line that some tool kept appending to this file....\r\n" }'
  } >"$client/GameSet.ini"
}

measure() {
  local name="$1" binary="$2"
  local client="$work/client-$name" game="$work/game-$name"
  make_client "$client"
  mkdir -p "$game"
  local size
  size=$(stat -c %s "$client/GameSet.ini")
  local status=0
  /usr/bin/time -f "%e %M" -o "$work/time-$name" \
    "$binary" --program-folder "$client" update --game-folder "$game" --keep \
    >"$work/out-$name" 2>&1 || status=$?
  read -r seconds kb < <(tail -n 1 "$work/time-$name")
  printf '%-6s GameSet.ini %d bytes: %6.2f s, peak %6d KB, exit %d: %s\n' "$name" "$size" \
    "$seconds" "$kb" "$status" "$(grep -m1 -E '插件|没有|已经|GameSet' "$work/out-$name" || true)"
}

measure ours "$build/morvikcj"
if [ -n "$peer" ]; then
  measure peer "$peer"
fi
