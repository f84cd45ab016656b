#!/usr/bin/env bash
# What the signed manifest costs: a full `morvikcj update` from an empty game
# folder with ManifestPublicKey and without it, side by side in the same run,
# against nginx on 127.0.0.1, with sha256sum over the same bytes as the peer
# for the hashing alone. Prints figures; never part of the test run.
#   bench/signed-update.sh            (KALDRA_BUILD_DIR picks the build)
# Two plugins published with tools/publish --manifest-key: 1,000 files of
# 2 KiB, and one file of 256 MiB, on loopback and (the large one) through
# nginx's limit_rate of BENCH_RATE (default 20m bytes/s) as a fast line.
# Runs alternate (unsigned, signed) and the median of BENCH_RUNS (default 3)
# is shown, of the wall time and of the client's CPU time.
set -euo pipefail
. "$(dirname "$0")/lib-update-bench.sh"
small_count="${BENCH_SMALL_COUNT:-1000}"
large_mib="${BENCH_LARGE_MIB:-256}"
runs="${BENCH_RUNS:-3}"
rate="${BENCH_RATE:-20m}"

work="$(mktemp -d /tmp/kaldra-bench-signed-XXXXXX)"
cleanup() {
  nginx_stop
  rm -rf "$work"
}
trap cleanup EXIT

make_small_files "$work/src-Small/plugins/Small" "$small_count"
mkdir -p "$work/src-Large/plugins/Large"
head -c "$((large_mib * 1024 * 1024))" /dev/urandom >"$work/src-Large/plugins/Large/big.bin"
write_plugin_manifest "$work/src-Small/manifest.ini" Small 41 1
write_plugin_manifest "$work/src-Large/manifest.ini" Large 42 1

mkdir -p "$work/www"
nginx_start "$work/nginx" "$work/www" "location /rated/ { limit_rate $rate; }"
for link in loop rated; do
  for plugin in Small Large; do
    "$publish" --manifest "$work/src-$plugin/manifest.ini" --out "$work/www/$link/$plugin" \
      --key "$work/key" --manifest-key "$work/manifest.key" \
      --base-url "http://127.0.0.1:$NGINX_PORT/$link/$plugin" \
      --install-set "$work/InstallSet-$link-$plugin.ini" >/dev/null
  done
done

secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
median() { tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# A full update into an empty game folder; prints the seconds.
run_update() {
  local link="$1" plugin="$2" mode="$3"
  local client="$work/client" game="$work/game"
  local installset="$work/InstallSet-$link-$plugin.ini"
  if [ "$mode" != signed ]; then
    installset="$work/InstallSet-$link-$plugin-unsigned.ini"
    grep -v '^ManifestPublicKey=' "$work/InstallSet-$link-$plugin.ini" >"$installset"
  fi
  fresh_client "$client" "$game" "$installset"
  sync
  local t0 t1
  t0="$(now)"
  /usr/bin/time -f '%U %S' -o "$work/cpu" \
    "$cli" --program-folder "$client" update --keep >"$work/update-$plugin-$mode.log" 2>&1 || true
  t1="$(now)"
  local want got
  want="$(find "$work/src-$plugin/plugins/$plugin" -type f | wc -l)"
  got="$(find "$game/interface/$plugin" -type f 2>/dev/null | wc -l)"
  if [ "$got" -lt "$want" ]; then
    echo "$mode update left $got of $want files of $plugin: $(tail -3 "$work/update-$plugin-$mode.log")" >&2
    exit 1
  fi
  if [ "$mode" = signed ] && ! grep -q Serial "$game/interface/manifestserial.ini"; then
    echo "the signed run took no manifest" >&2
    exit 1
  fi
  # Wall seconds and the client's CPU seconds (user + system): on a loaded
  # machine the second says more about what the checks cost.
  echo "$(secs "$t0" "$t1"):$(awk '{ printf "%.2f", $1 + $2 }' "$work/cpu")"
}

echo "load before the runs: $(uptime)"
echo "morvikcj update from an empty game folder, unsigned vs signed manifest, nginx on 127.0.0.1"
echo "build: $build, median of $runs alternating runs"
for case in loop-Small loop-Large rated-Large; do
  link="${case%-*}"
  plugin="${case#*-}"
  plain=()
  signed=()
  for _ in $(seq 1 "$runs"); do
    plain+=("$(run_update "$link" "$plugin" unsigned)")
    signed+=("$(run_update "$link" "$plugin" signed)")
  done
  wall() { tr ' ' '\n' | cut -d: -f1 | tr '\n' ' '; }
  cpu() { tr ' ' '\n' | cut -d: -f2 | tr '\n' ' '; }
  p="$(echo "${plain[*]}" | wall | median)"
  s="$(echo "${signed[*]}" | wall | median)"
  pc="$(echo "${plain[*]}" | cpu | median)"
  sc="$(echo "${signed[*]}" | cpu | median)"
  if [ "$plugin" = Small ]; then
    label="$small_count files of 2 KiB, loopback"
    files=("$work/www/$link/Small/kaldra-morvikcj/down/dx/41/Small"/*.zip)
  else
    label="1 file of $large_mib MiB, $([ "$link" = loop ] && echo loopback || echo "limit_rate $rate")"
    files=("$work/www/$link/Large/kaldra-morvikcj/down/dx/42/Large"/*.zip)
  fi
  sync
  t0="$(now)"
  sha256sum "${files[@]}" >/dev/null
  t1="$(now)"
  # The digest the client uses (OpenSSL's) over the same bytes.
  t2="$(now)"
  openssl dgst -sha256 "${files[@]}" >/dev/null
  t3="$(now)"
  printf -- '-- %s\n  unsigned %7.2f s | signed %7.2f s | over %+6.1f %%   (runs: %s | %s; sha256sum of the archives %.2f s, openssl dgst %.2f s)\n' \
    "$label" "$p" "$s" "$(awk -v a="$s" -v b="$p" 'BEGIN { printf "%.1f", (a - b) * 100 / b }')" \
    "$(echo "${plain[*]}" | wall)" "$(echo "${signed[*]}" | wall)" "$(secs "$t0" "$t1")" "$(secs "$t2" "$t3")"
  printf '  client CPU: unsigned %5.2f s | signed %5.2f s | over %+6.1f %%   (runs: %s | %s)\n' \
    "$pc" "$sc" "$(awk -v a="$sc" -v b="$pc" 'BEGIN { printf "%.1f", (a - b) * 100 / b }')" \
    "$(echo "${plain[*]}" | cpu)" "$(echo "${signed[*]}" | cpu)"
done
echo "load after the runs: $(uptime)"
