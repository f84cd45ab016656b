#!/usr/bin/env bash
# Kills the server in the middle of a transfer ten times in a row; each time
# the next `morvikcj download` resumes from the partial file. Ends with the
# SHA-256 of the result against the source.
#   scripts/kill-resume-download.sh [SIZE_MIB] [KILLS]    (defaults 64 and 10)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KALDRA_BUILD_DIR:-$root/build}"
cli="$build/morvikcj"
size_mib="${1:-64}"
kills="${2:-10}"
[ -x "$cli" ] || { echo "build morvikcj first (scripts/build.sh)" >&2; exit 1; }
. "$root/scripts/lib-nginx.sh"

work="$(mktemp -d /tmp/kaldra-killresume-XXXXXX)"
trap 'nginx_stop; rm -rf "$work"' EXIT
mkdir -p "$work/www" "$work/prog"
size=$((size_mib * 1024 * 1024))
head -c "$size" /dev/urandom >"$work/www/pkg.zip"
printf '[Install]\r\nDownloadPieceDelayMs=0\r\n' >"$work/prog/InstallSet.ini"
target="$work/pkg.zip"
# A rate limit keeps each transfer long enough to be cut in the middle.
extra='limit_rate 16m;'

partial_size() { stat -c %s "$target.down" 2>/dev/null || echo 0; }

for round in $(seq 1 "$kills"); do
  nginx_start "$work/nginx" "$work/www" "$extra"
  before="$(partial_size)"
  "$cli" --program-folder "$work/prog" download "http://127.0.0.1:$NGINX_PORT/pkg.zip" "$target" \
    >"$work/out.txt" &
  client=$!
  # Cut once the partial file has grown by about a tenth of the file.
  step=$((size / (kills + 2)))
  while [ "$(partial_size)" -lt $((before + step)) ] && kill -0 "$client" 2>/dev/null; do
    sleep 0.02
  done
  nginx_stop
  wait "$client" || true
  after="$(partial_size)"
  if [ -e "$target" ]; then
    echo "round $round: the transfer ended before the server was killed" >&2
    exit 1
  fi
  if ! cmp -s -n "$after" "$target.down" "$work/www/pkg.zip"; then
    echo "round $round: partial file is not a prefix of the source" >&2
    exit 1
  fi
  printf 'round %2d: server killed, partial %10d -> %10d bytes, %s\n' \
    "$round" "$before" "$after" "$(cat "$work/out.txt")"
done

nginx_start "$work/nginx" "$work/www" "$extra"
printf 'final:    %s\n' "$("$cli" --program-folder "$work/prog" download "http://127.0.0.1:$NGINX_PORT/pkg.zip" "$target")"
nginx_stop
src_sum="$(sha256sum <"$work/www/pkg.zip" | cut -d' ' -f1)"
got_sum="$(sha256sum <"$target" | cut -d' ' -f1)"
echo "source  sha256 $src_sum"
echo "result  sha256 $got_sum"
if [ "$src_sum" = "$got_sum" ]; then
  echo "identical after $kills kills"
else
  echo "DIFFERENT" >&2
  exit 1
fi
