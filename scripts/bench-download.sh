#!/usr/bin/env bash
# Download speed of the engine against curl, same file, same local nginx, same
# run. Prints seconds per tool and the ratios engine/curl.
#   scripts/bench-download.sh [SIZE_MIB] [ROUNDS]     (defaults 256 and 3)
# The engine runs with no piece pause and with the default 10 ms pause (the
# latter once: it takes minutes for a big file; SKIP_PAUSED=1 leaves it out).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KALDRA_BUILD_DIR:-$root/build}"
cli="$build/morvikcj"
size_mib="${1:-256}"
rounds="${2:-3}"
[ -x "$cli" ] || { echo "build morvikcj first (scripts/build.sh)" >&2; exit 1; }
. "$root/scripts/lib-nginx.sh"

work="$(mktemp -d /tmp/kaldra-bench-XXXXXX)"
trap 'nginx_stop; rm -rf "$work"' EXIT
mkdir -p "$work/www" "$work/fast" "$work/paused"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/www/big.bin"
printf '[Install]\r\nDownloadPieceDelayMs=0\r\n' >"$work/fast/InstallSet.ini"
nginx_start "$work/nginx" "$work/www"
url="http://127.0.0.1:$NGINX_PORT/big.bin"
want="$(sha256sum <"$work/www/big.bin")"

now() { date +%s.%N; }
# Runs a command, checks the result file, prints the seconds taken.
timed() {
  local out="$1"; shift
  rm -f "$out" "$out.down"
  local t0 t1
  t0="$(now)"
  "$@" >/dev/null
  t1="$(now)"
  [ "$(sha256sum <"$out")" = "$want" ] || { echo "wrong bytes from: $*" >&2; exit 1; }
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }' 
}
best() { printf '%s\n' "$@" | sort -g | head -1; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Warm the page cache for both readers alike.
cat "$work/www/big.bin" >/dev/null
curl_times=(); engine_times=()
for _ in $(seq 1 "$rounds"); do
  curl_times+=("$(timed "$work/curl.bin" curl -s -o "$work/curl.bin" "$url")")
  engine_times+=("$(timed "$work/engine.bin" "$cli" --program-folder "$work/fast" download --force "$url" "$work/engine.bin")")
done
paused=""
if [ "${SKIP_PAUSED:-0}" != 1 ]; then
  paused="$(timed "$work/paused.bin" "$cli" --program-folder "$work/paused" download --force "$url" "$work/paused.bin")"
fi

c="$(best "${curl_times[@]}")"; e="$(best "${engine_times[@]}")"
printf 'file: %d MiB from nginx on 127.0.0.1, best of %d rounds\n' "$size_mib" "$rounds"
printf 'curl -o                 %8.3f s   (%s)\n' "$c" "${curl_times[*]}"
printf 'engine, pause 0         %8.3f s   (%s)\n' "$e" "${engine_times[*]}"
[ -z "$paused" ] || printf 'engine, pause 10 ms     %8.3f s\n' "$paused"
printf 'ratio engine/curl, pause 0:      %.3f (best)  %.3f (median)\n' \
  "$(awk -v a="$e" -v b="$c" 'BEGIN { print a / b }')" \
  "$(awk -v a="$(median "${engine_times[@]}")" -v b="$(median "${curl_times[@]}")" 'BEGIN { print a / b }')"
[ -z "$paused" ] || printf 'ratio engine/curl, pause 10 ms:  %.3f\n' "$(awk -v a="$paused" -v b="$c" 'BEGIN { print a / b }')"
