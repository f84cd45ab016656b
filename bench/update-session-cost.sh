#!/usr/bin/env bash
# What one update session costs: `morvikcj update` of 1,000 small files with
# GameSet.ini [Update] KeepSessions=3 (every replaced file kept for an undo)
# against KeepSessions=0 (nothing kept), in the same run, on loopback nginx.
# Prints figures; never part of the test run.
#   bench/update-session-cost.sh           (KALDRA_BUILD_DIR picks the build)
# Two timings per setting, in alternating rounds (BENCH_ROUNDS, default 5):
# the first installation into an empty game folder (every file new: the
# session journals them) and the update from version 1 to version 2 of the
# same 1,000 files (every file replaced: each gets a second name in the
# session). Medians are printed, with the space the session takes.
set -euo pipefail
. "$(dirname "$0")/lib-update-bench.sh"
count="${BENCH_SMALL_COUNT:-1000}"
rounds="${BENCH_ROUNDS:-5}"

work="$(mktemp -d /tmp/kaldra-bench-session-XXXXXX)"
cleanup() {
  nginx_stop
  rm -rf "$work"
}
trap cleanup EXIT

# Version 1 and 2 of one plugin of $count files of 2 KiB, each published as
# a served tree of its own.
for version in 1 2; do
  src="$work/src-v$version"
  make_small_files "$src/plugins/Small" "$count"
  write_plugin_manifest "$src/manifest.ini" Small 41 "$version"
done
mkdir -p "$work/www"
nginx_start "$work/nginx" "$work/www"
for version in 1 2; do
  "$publish" --manifest "$work/src-v$version/manifest.ini" --out "$work/www/v$version" \
    --key "$work/key" --base-url "http://127.0.0.1:$NGINX_PORT/v$version" \
    --install-set "$work/InstallSet-v$version.ini" >/dev/null
done

secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f\n", b - a }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One timed `morvikcj update` against a version's site; prints the seconds.
timed_update() {
  local client="$1" version="$2"
  cp "$work/InstallSet-v$version.ini" "$client/InstallSet.ini"
  printf 'DownloadPieceDelayMs=0\r\n' >>"$client/InstallSet.ini"
  sync
  local t0 t1
  t0="$(now)"
  "$cli" --program-folder "$client" update --keep >"$client/update-v$version.log" 2>&1 || {
    echo "update to v$version failed: $(tail -3 "$client/update-v$version.log")" >&2
    exit 1
  }
  t1="$(now)"
  secs "$t0" "$t1"
}

for round in $(seq 1 "$rounds"); do
  for keep in 0 3; do
    client="$work/client-$keep" game="$work/game-$keep"
    fresh_client "$client" "$game" ""
    "$cli" ini set "$client/GameSet.ini" Update KeepSessions "$keep" >/dev/null
    timed_update "$client" 1 >>"$work/install-$keep"
    timed_update "$client" 2 >>"$work/replace-$keep"
    got="$(cmp -s "$game/interface/Small/s0000.lua" "$work/src-v2/plugins/Small/s0000.lua" && echo ok || echo no)"
    [ "$got" = ok ] || { echo "keep=$keep: version 2 not installed" >&2; exit 1; }
    if [ "$keep" = 3 ]; then
      du -sk --apparent-size "$game/interface.sessions" | cut -f1 >"$work/apparent"
      du -sk "$game/interface.sessions" | cut -f1 >"$work/disk"
      du -sk "$game/interface" | cut -f1 >"$work/interface"
      ls "$game/interface.sessions" | wc -l >"$work/sessions"
      wc -c <"$(ls -d "$game/interface.sessions"/* | tail -1)/journal.txt" >"$work/journal"
    fi
  done
done

echo "morvikcj update, $count files of 2 KiB, nginx on 127.0.0.1, median of $rounds rounds"
echo "build: $build"
for what in install replace; do
  m0="$(median <"$work/$what-0")"
  m3="$(median <"$work/$what-3")"
  label="first installation (all new)"
  [ "$what" = replace ] && label="update v1 -> v2 (all replaced)"
  printf '  %-31s KeepSessions=0 %6.3f s | KeepSessions=3 %6.3f s | %+.1f %%\n' "$label" "$m0" "$m3" \
    "$(awk -v a="$m0" -v b="$m3" 'BEGIN { print (b - a) * 100 / a }')"
done
echo "  after both runs with KeepSessions=3: $(cat "$work/sessions") sessions in interface.sessions," \
  "taking $(cat "$work/apparent") KiB by size, $(cat "$work/disk") KiB of disk blocks" \
  "(the replaced v1 files, now held only by their second name); interface itself" \
  "$(cat "$work/interface") KiB; the last journal $(cat "$work/journal") bytes"
