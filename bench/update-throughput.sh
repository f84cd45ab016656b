#!/usr/bin/env bash
# Throughput of a full `morvikcj update` from an empty game folder against
# curl fetching the same archives (and unzip unpacking them) in the same run.
# Prints figures; never part of the test run.
#   bench/update-throughput.sh            (KALDRA_BUILD_DIR picks the build)
# Plugins published with tools/publish and served by nginx on 127.0.0.1:
# 300 and 1,000 files of 2 KiB (BENCH_SMALL_COUNTS) and 20 files of 5 MiB.
# Two links: loopback, and the same nginx behind bench/latency-relay.py
# (20 ms each way, 40 ms round trip). Each update is set against
# `curl --parallel --parallel-max 4` and `curl -K` in the same run; every
# curl figure includes unzip of each archive, as the update unpacks.
#   BENCH_COMPARE_BUILD=dir   a second build (say main's) run in turn with
#                             the first, case by case, for a before/after
#   BENCH_PARALLEL=n          GameSet.ini ParallelDownloads of the first
#                             build (0: its own choice); the second keeps 4
#   BENCH_KEEPALIVE=0|1       GameSet.ini KeepAlive of the first build
#   BENCH_LINKS="loop"        only some links (default "loop relay")
#   BENCH_REPEAT=n            every case n times in turn (default 1); the
#                             figures are then medians, each run listed
# Peak memory (maximum resident set) of every update comes from
# /usr/bin/time; the lanes an automatic choice took from the update's trace.
# No folder is removed between runs: each run's folders are moved aside and
# go at the end. On ext4 without a journal (this machine's /), a new file
# steps over every inode freed in the last minute, so removing the last
# run's thousands of files made the next run's creates up to several times
# dearer, whichever program ran. Leave a minute after anything removed many
# files on that file system (an earlier run's clean-up) before comparing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KALDRA_BUILD_DIR:-$root/build}"
cli="$build/morvikcj"
publish="$build/tools/publish/publish"
small_counts="${BENCH_SMALL_COUNTS:-${BENCH_SMALL_COUNT:-300 1000}}"
compare_cli=""
[ -n "${BENCH_COMPARE_BUILD:-}" ] && compare_cli="$BENCH_COMPARE_BUILD/morvikcj"
large_count="${BENCH_LARGE_COUNT:-20}"
one_way_ms="${BENCH_ONE_WAY_MS:-20}"
for tool in "$cli" "$publish" ${compare_cli:+"$compare_cli"}; do
  [ -x "$tool" ] || { echo "build first (scripts/build.sh): $tool missing" >&2; exit 1; }
done
. "$root/scripts/lib-nginx.sh"

work="$(mktemp -d /tmp/kaldra-bench-update-XXXXXX)"
relay_pid=""
cleanup() {
  if [ -n "$relay_pid" ]; then kill "$relay_pid" 2>/dev/null || true; wait "$relay_pid" 2>/dev/null || true; fi
  nginx_stop
  rm -rf "$work"
}
# Moves a folder of an earlier run out of the way (see above).
retire() {
  [ -e "$1" ] || return 0
  mkdir -p "$work/retired"
  mv "$1" "$(mktemp -u "$work/retired/XXXXXXXX")"
}
trap cleanup EXIT

# The plugins: Small<count> (ids from 43) and Large (id 42), each in a site
# of its own per link, so each update run fetches one plugin.
declare -A plugin_id
plugins=()
next_id=43
for count in $small_counts; do
  plugin="Small$count"
  plugins+=("$plugin")
  plugin_id[$plugin]=$next_id
  next_id=$((next_id + 1))
  mkdir -p "$work/src-$plugin/plugins/$plugin"
  head -c "$((count * 2048))" /dev/urandom >"$work/small.bin"
  split -a 4 -d -b 2048 "$work/small.bin" "$work/src-$plugin/plugins/$plugin/s"
  rm -f "$work/small.bin"
  for f in "$work/src-$plugin/plugins/$plugin"/s*; do mv "$f" "$f.lua"; done
done
plugins+=(Large)
plugin_id[Large]=42
mkdir -p "$work/src-Large/plugins/Large"
for i in $(seq 1 "$large_count"); do
  head -c $((5 * 1024 * 1024)) /dev/urandom >"$work/src-Large/plugins/Large/l$i.bin"
done
for plugin in "${plugins[@]}"; do
  printf '[Publish]\nBaseUrl=http://127.0.0.1:1\n\n[Plugin %s]\nName=%s\nDefault=1\nId=%s\nVersion=1\n' \
    "$plugin" "$plugin" "${plugin_id[$plugin]}" >"$work/src-$plugin/manifest.ini"
done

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
  for plugin in "${plugins[@]}"; do
    "$publish" --manifest "$work/src-$plugin/manifest.ini" --out "$work/www/$link-$plugin" \
      --key "$work/key" --base-url "http://127.0.0.1:$port/$link-$plugin" \
      --install-set "$work/InstallSet-$link-$plugin.ini" >/dev/null
  done
done

now() { date +%s.%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# A full update into an empty game folder; prints the seconds. which: the
# first build ("new") or the compared one ("old"); the peak memory and the
# trace stay in $work/update-<which>-<link>-<plugin>.{rss,log}.
run_update() {
  local link="$1" plugin="$2" which="${3:-new}"
  local client="$work/client" game="$work/game" program="$cli"
  [ "$which" = old ] && program="$compare_cli"
  retire "$client"
  retire "$game"
  mkdir -p "$client" "$game"
  : >"$game/gameupdater.exe"
  cp "$work/InstallSet-$link-$plugin.ini" "$client/InstallSet.ini"
  printf 'DownloadPieceDelayMs=0\r\n' >>"$client/InstallSet.ini"
  "$cli" ini set "$client/GameSet.ini" Path PathType 1 >/dev/null
  "$cli" ini set "$client/GameSet.ini" Path PathText "$game/gameupdater.exe" >/dev/null
  if [ "$which" = new ]; then
    [ -n "${BENCH_PARALLEL:-}" ] &&
      "$cli" ini set "$client/GameSet.ini" Update ParallelDownloads "$BENCH_PARALLEL" >/dev/null
    [ -n "${BENCH_KEEPALIVE:-}" ] &&
      "$cli" ini set "$client/GameSet.ini" Update KeepAlive "$BENCH_KEEPALIVE" >/dev/null
  fi
  sync
  local t0 t1 log="$work/update-$which-$link-$plugin"
  t0="$(now)"
  /usr/bin/time -f '%M' -o "$log.rss" "$program" --program-folder "$client" update >"$log.log" 2>&1 || true
  t1="$(now)"
  local want got
  want="$(find "$work/src-$plugin/plugins/$plugin" -type f | wc -l)"
  got="$(find "$game/interface/$plugin" -type f 2>/dev/null | wc -l)"
  if [ "$got" -lt "$want" ]; then
    echo "update ($which) on $link left $got of $want files of $plugin (log: $(tail -3 "$log.log"))" >&2
    exit 1
  fi
  secs "$t0" "$t1"
}

# curl over the plugin's archives, then unzip each; prints the seconds.
run_curl() {
  local link="$1" plugin="$2" mode="$3"
  local port="$NGINX_PORT" id="${plugin_id[$plugin]}"
  [ "$link" = relay ] && port="$relay_port"
  local out="$work/curl-$link-$plugin-$mode"
  retire "$out"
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

# Case by case, the builds and curl in turn, so a load that comes and goes
# falls on all of them alike. all[...] keeps every run's seconds, t[...] the
# median, ratios[...] the update's ratio to curl -K of each run.
repeat="${BENCH_REPEAT:-1}"
declare -A t all ratios
median() { tr ' ' '\n' | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for plugin in "${plugins[@]}"; do
  for link in ${BENCH_LINKS:-loop relay}; do
    for _ in $(seq 1 "$repeat"); do
      u="$(run_update "$link" "$plugin" new)"
      c="$(run_curl "$link" "$plugin" seq)"
      all[$link-$plugin-update]+=" $u"
      all[$link-$plugin-curl]+=" $c"
      ratios[$link-$plugin]+=" $(ratio "$u" "$c")"
      [ -n "$compare_cli" ] && all[$link-$plugin-old]+=" $(run_update "$link" "$plugin" old)"
      all[$link-$plugin-par]+=" $(run_curl "$link" "$plugin" parallel)"
    done
    for kind in update curl old par; do
      [ -n "${all[$link-$plugin-$kind]:-}" ] && t[$link-$plugin-$kind]="$(echo ${all[$link-$plugin-$kind]} | median)"
    done
  done
done

# The lanes an automatic choice took, or the setting.
lanes_of() {
  local line
  line="$(grep -o '自动选择 [0-9]* 路下载（往返 [0-9]* 毫秒）' "$work/update-new-$1-$2.log" | head -1 || true)"
  if [ -n "$line" ]; then echo "$line"; else echo "ParallelDownloads=${BENCH_PARALLEL:-4 (default)}"; fi
}
mib() { awk -v k="$(cat "$1")" 'BEGIN { printf "%.1f", k / 1024 }'; }

echo "morvikcj update from an empty game folder vs curl + unzip, nginx on 127.0.0.1"
echo "build: $build${compare_cli:+ | compared: $BENCH_COMPARE_BUILD}"
for plugin in "${plugins[@]}"; do
  if [ "$plugin" = Large ]; then
    echo "-- $large_count files of 5 MiB"
  else
    echo "-- ${plugin#Small} files of 2 KiB"
  fi
  for link in ${BENCH_LINKS:-loop relay}; do
    label="loopback"
    [ "$link" = relay ] && label="$((2 * one_way_ms)) ms RTT"
    printf '  %-9s update %7.2f s (peak %s MiB) | curl -K %7.2f s | ratio %s | curl --parallel-max 4 %7.2f s | ratio %s | %s\n' \
      "$label" "${t[$link-$plugin-update]}" "$(mib "$work/update-new-$link-$plugin.rss")" \
      "${t[$link-$plugin-curl]}" "$(ratio "${t[$link-$plugin-update]}" "${t[$link-$plugin-curl]}")" \
      "${t[$link-$plugin-par]}" "$(ratio "${t[$link-$plugin-update]}" "${t[$link-$plugin-par]}")" \
      "$(lanes_of "$link" "$plugin")"
    if [ "$repeat" -gt 1 ]; then
      printf '  %-9s %s runs, medians above; update:%s s | curl -K:%s s | ratio per run:%s (median %s)\n' \
        "" "$repeat" "${all[$link-$plugin-update]}" "${all[$link-$plugin-curl]}" \
        "${ratios[$link-$plugin]}" "$(echo ${ratios[$link-$plugin]} | median)"
    fi
    if [ -n "$compare_cli" ]; then
      printf '  %-9s compared build: update %7.2f s (peak %s MiB) | ratio to curl -K %s | to --parallel-max 4 %s\n' \
        "$label" "${t[$link-$plugin-old]}" "$(mib "$work/update-old-$link-$plugin.rss")" \
        "$(ratio "${t[$link-$plugin-old]}" "${t[$link-$plugin-curl]}")" \
        "$(ratio "${t[$link-$plugin-old]}" "${t[$link-$plugin-par]}")"
      if [ "$repeat" -gt 1 ]; then
        printf '  %-9s compared build runs:%s s\n' "" "${all[$link-$plugin-old]}"
      fi
    fi
  done
  echo "     (unzip share of curl -K on loopback: $(cat "$work/unzip-loop-$plugin-seq") s)"
done
