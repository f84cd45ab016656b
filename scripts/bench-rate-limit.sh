#!/usr/bin/env bash
# The shared download cap against real nginx: four lanes of the engine under
# one cap, and as the peer four curl transfers from a location where nginx
# itself sends each connection a quarter of the cap (limit_rate), same files,
# same run. Prints the rate each reached against the cap. (curl's own
# --limit-rate does not hold on loopback with the curl 7.88 of Debian 12.)
#   scripts/bench-rate-limit.sh [CAP_KIB] [MIB_PER_LANE]     (defaults 1024 and 2.5)
# With the defaults a run takes about ten seconds per tool.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KALDRA_BUILD_DIR:-$root/build}"
bench="$build/bench/rate_bench"
cap="${1:-1024}"
mib="${2:-2.5}"
lanes=4
[ -x "$bench" ] || { echo "build rate_bench first (cmake --build build -t rate_bench)" >&2; exit 1; }
. "$root/scripts/lib-nginx.sh"

work="$(mktemp -d /tmp/kaldra-bench-XXXXXX)"
trap 'nginx_stop; rm -rf "$work"' EXIT
mkdir -p "$work/www/limited" "$work/engine" "$work/curl"
bytes="$(awk -v m="$mib" 'BEGIN { printf "%d", m * 1048576 }')"
urls=()
nginx_start "$work/nginx" "$work/www" "location /limited/ { limit_rate $((cap / lanes))k; }"
for lane in $(seq 0 $((lanes - 1))); do
  head -c "$bytes" /dev/urandom >"$work/www/f$lane"
  cp "$work/www/f$lane" "$work/www/limited/f$lane"
  urls+=("http://127.0.0.1:$NGINX_PORT/f$lane")
done

"$bench" "$cap" "$work/engine" "${urls[@]}"

# No peer caps the sum of several transfers: a quarter each is the nearest.
t0="$(date +%s.%N)"
pids=()
for lane in $(seq 0 $((lanes - 1))); do
  curl -s -o "$work/curl/f$lane" "http://127.0.0.1:$NGINX_PORT/limited/f$lane" &
  pids+=($!)
done
wait "${pids[@]}"
t1="$(date +%s.%N)"
awk -v a="$t0" -v b="$t1" -v n="$lanes" -v s="$bytes" -v c="$cap" 'BEGIN {
  t = b - a; k = n * s / 1024 / t
  printf "nginx limit_rate, %d transfers at %d KiB/s each: %.1f MiB in %.3f s: %.1f KiB/s against %d KiB/s (%+.2f %%)\n",
    n, c / n, n * s / 1048576, t, k, c, (k / c - 1) * 100 }'
