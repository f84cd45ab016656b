#!/usr/bin/env bash
# Throughput of a full `morvikcj update` from an empty game folder against
# curl fetching the same archives (and unzip unpacking them) in the same run.
# Prints figures; never part of the test run.
#   bench/update-throughput.sh            (KALDRA_BUILD_DIR picks the build)
# Two plugins, published with tools/publish and served by nginx on 127.0.0.1:
# 1,000 files of 2 KiB and 20 files of 5 MiB. Two links: loopback, and the
# same nginx behind bench/latency-relay.py (20 ms each way, 40 ms round trip).
# Every curl figure includes unzip of each archive, as the update unpacks.
set -euo pipefail
. "$(dirname "$0")/lib-update-bench.sh"
small_count="${BENCH_SMALL_COUNT:-1000}"
large_count="${BENCH_LARGE_COUNT:-20}"
one_way_ms="${BENCH_ONE_WAY_MS:-20}"

work="$(mktemp -d /tmp/kaldra-bench-update-XXXXXX)"
relay_pid=""
cleanup() {
  if [ -n "$relay_pid" ]; then kill "$relay_pid" 2>/dev/null || true; wait "$relay_pid" 2>/dev/null || true; fi
  nginx_stop
  rm -rf "$work"
}
trap cleanup EXIT

# The plugins: Small (id 41) and Large (id 42), each in a site of its own
# per link, so each update run fetches one plugin.
make_small_files "$work/src-Small/plugins/Small" "$small_count"
mkdir -p "$work/src-Large/plugins/Large"
for i in $(seq 1 "$large_count"); do
  head -c $((5 * 1024 * 1024)) /dev/urandom >"$work/src-Large/plugins/Large/l$i.bin"
done
write_plugin_manifest "$work/src-Small/manifest.ini" Small 41 1
write_plugin_manifest "$work/src-Large/manifest.ini" Large 42 1

mkdir -p "$work/www"
nginx_start "$work/nginx" "$work/www"
relay_port="$(free_port)"
python3 "$root/bench/latency-relay.py" "$relay_port" "$NGINX_PORT" "$one_way_ms" &
relay_pid=$!
for _ in $(seq 1 200); do
  curl -s -o /dev/null "http://127.0.0.1:$relay_port/" && break
  sleep 0.05
done

# One served tree per link and plugin: the published addresses name the port.
for link in loop relay; do
  port="$NGINX_PORT"
  [ "$link" = relay ] && port="$relay_port"
  for plugin in Small Large; do
    "$publish" --manifest "$work/src-$plugin/manifest.ini" --out "$work/www/$link-$plugin" \
      --key "$work/key" --base-url "http://127.0.0.1:$port/$link-$plugin" \
      --install-set "$work/InstallSet-$link-$plugin.ini" >/dev/null
  done
done

secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# A full update into an empty game folder; prints the seconds.
run_update() {
  local link="$1" plugin="$2"
  local client="$work/client" game="$work/game"
  fresh_client "$client" "$game" "$work/InstallSet-$link-$plugin.ini"
  sync
  local t0 t1
  t0="$(now)"
  "$cli" --program-folder "$client" update >"$work/update-$link-$plugin.log" 2>&1 || true
  t1="$(now)"
  local want got
  want="$(find "$work/src-$plugin/plugins/$plugin" -type f | wc -l)"
  got="$(find "$game/interface/$plugin" -type f 2>/dev/null | wc -l)"
  if [ "$got" -lt "$want" ]; then
    echo "update on $link left $got of $want files of $plugin (log: $(tail -3 "$work/update-$link-$plugin.log"))" >&2
    exit 1
  fi
  secs "$t0" "$t1"
}

# curl over the plugin's archives, then unzip each; prints the seconds.
run_curl() {
  local link="$1" plugin="$2" mode="$3"
  local port="$NGINX_PORT" id=41
  [ "$link" = relay ] && port="$relay_port"
  [ "$plugin" = Large ] && id=42
  local out="$work/curl-$link-$plugin-$mode"
  rm -rf "$out"
  mkdir -p "$out/zips" "$out/files"
  local config="$out/urls.txt"
  (cd "$work/www/$link-$plugin/kaldra-morvikcj/down/wt/$id/$plugin" && ls *.zip) |
    while read -r name; do
      printf 'url = "http://127.0.0.1:%s/%s-%s/kaldra-morvikcj/down/wt/%s/%s/%s"\noutput = "%s/zips/%s"\n' \
        "$port" "$link" "$plugin" "$id" "$plugin" "$name" "$out" "$name"
    done >"$config"
  local extra=()
  [ "$mode" = parallel ] && extra=(--parallel --parallel-max 4)
  sync
  local t0 t1
  t0="$(now)"
  curl -sf --no-progress-meter "${extra[@]}" -K "$config"
  local tz
  tz="$(now)"
  for z in "$out/zips"/*.zip; do unzip -qo "$z" -d "$out/files"; done
  t1="$(now)"
  secs "$tz" "$t1" >"$work/unzip-$link-$plugin-$mode"
  secs "$t0" "$t1"
}

declare -A t
for plugin in Small Large; do
  t[loop-$plugin-update]="$(run_update loop "$plugin")"
  t[loop-$plugin-curl]="$(run_curl loop "$plugin" seq)"
  t[relay-$plugin-update]="$(run_update relay "$plugin")"
  t[relay-$plugin-curl]="$(run_curl relay "$plugin" seq)"
  t[relay-$plugin-par]="$(run_curl relay "$plugin" parallel)"
done

echo "morvikcj update from an empty game folder vs curl + unzip, nginx on 127.0.0.1"
echo "build: $build"
for plugin in Small Large; do
  if [ "$plugin" = Small ]; then
    echo "-- $small_count files of 2 KiB"
  else
    echo "-- $large_count files of 5 MiB"
  fi
  printf '  loopback:        update %7.2f s | curl -K %7.2f s | ratio %s   (unzip share of curl: %s s)\n' \
    "${t[loop-$plugin-update]}" "${t[loop-$plugin-curl]}" \
    "$(ratio "${t[loop-$plugin-update]}" "${t[loop-$plugin-curl]}")" "$(cat "$work/unzip-loop-$plugin-seq")"
  printf '  %2s ms RTT relay: update %7.2f s | curl -K %7.2f s | ratio %s | curl --parallel-max 4 %7.2f s | ratio %s\n' \
    "$((2 * one_way_ms))" "${t[relay-$plugin-update]}" "${t[relay-$plugin-curl]}" \
    "$(ratio "${t[relay-$plugin-update]}" "${t[relay-$plugin-curl]}")" \
    "${t[relay-$plugin-par]}" "$(ratio "${t[relay-$plugin-update]}" "${t[relay-$plugin-par]}")"
done
