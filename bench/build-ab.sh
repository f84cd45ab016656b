#!/usr/bin/env bash
# Two builds of the client side by side: a download of a large file, the
# unpacking of an archive of many files and an update of a plugin of 1,000
# small files, all from the same nginx on 127.0.0.1, the builds taking turns
# (A B A B ...) so a load from elsewhere falls on both alike. Each figure is
# wall seconds and the client's user+system CPU seconds (/usr/bin/time); CPU
# holds steadier than wall time on a shared machine. curl and unzip run the
# same download and unpacking once a round as the peers.
#   BENCH_COMPARE_BUILD=dir bench/build-ab.sh     (KALDRA_BUILD_DIR: build A)
#   BENCH_ROUNDS=n      rounds (default 8)
#   BENCH_ONLY=update   only the update (or "download unzip", ...)
# Prints one line a run (wall, CPU, user, system seconds), then the median
# and best of the wall and CPU seconds of each.
set -euo pipefail
. "$(dirname "$0")/lib-update-bench.sh"
[ -n "${BENCH_COMPARE_BUILD:-}" ] || { echo "BENCH_COMPARE_BUILD=dir: build B" >&2; exit 1; }
cli_b="$BENCH_COMPARE_BUILD/morvikcj"
[ -x "$cli_b" ] || { echo "$cli_b missing" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time missing (apt-get install time)" >&2; exit 1; }
rounds="${BENCH_ROUNDS:-8}"
only="${BENCH_ONLY:-download unzip update}"
big_mib="${BENCH_BIG_MIB:-128}"

work="$(mktemp -d /tmp/kaldra-bench-ab-XXXXXX)"
trap 'nginx_stop; rm -rf "$work"' EXIT
mkdir -p "$work/www" "$work/fast" "$work/zipsrc"
printf '[Install]\r\nDownloadPieceDelayMs=0\r\n' >"$work/fast/InstallSet.ini"
wants() { case " $only " in *" $1 "*) return 0 ;; esac; return 1; }

if wants download; then
  head -c "$((big_mib * 1024 * 1024))" /dev/urandom >"$work/www/big.bin"
fi
if wants unzip; then
  # 2,000 files of 16 KiB (half of them compressible text) and 4 of 8 MiB.
  for i in $(seq 1 1000); do
    head -c 16384 /dev/urandom >"$work/zipsrc/r$i.bin"
    { yes "line $i of a lua file" | head -c 16384 >"$work/zipsrc/t$i.lua"; } || true
  done
  for i in 1 2 3 4; do head -c $((8 * 1024 * 1024)) /dev/urandom >"$work/zipsrc/big$i.bin"; done
  (cd "$work/zipsrc" && zip -q -r "$work/test.zip" .)
fi
zip_files="$(find "$work/zipsrc" -type f | wc -l)"
make_small_files "$work/src/plugins/Small" 1000
write_plugin_manifest "$work/src/manifest.ini" Small 41 1
nginx_start "$work/nginx" "$work/www"
"$publish" --manifest "$work/src/manifest.ini" --out "$work/www/site" --key "$work/key" \
  --base-url "http://127.0.0.1:$NGINX_PORT/site" --install-set "$work/InstallSet.ini" >/dev/null
url="http://127.0.0.1:$NGINX_PORT/big.bin"
[ -f "$work/www/big.bin" ] && cat "$work/www/big.bin" >/dev/null

# Runs a command; prints its wall, CPU (user+system), user and system seconds.
timed() {
  /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" >/dev/null 2>&1 || echo "failed: $*" >&2
  awk '{ printf "%.2f %.2f %.2f %.2f", $1, $2 + $3, $2, $3 }' "$work/time"
}
run_download() {
  rm -f "$work/dl.bin" "$work/dl.bin.down"
  if [ "$1" = peer ]; then timed curl -s -o "$work/dl.bin" "$url"; return; fi
  timed "$1" --program-folder "$work/fast" download --force "$url" "$work/dl.bin"
  cmp -s "$work/dl.bin" "$work/www/big.bin" || echo "wrong download: $1" >&2
}
run_unzip() {
  rm -rf "$work/out"
  mkdir -p "$work/out"
  if [ "$1" = peer ]; then timed unzip -q -o "$work/test.zip" -d "$work/out"; return; fi
  timed "$1" unzip "$work/test.zip" "$work/out"
  [ "$(find "$work/out" -type f | wc -l)" = "$zip_files" ] || echo "incomplete unzip: $1" >&2
}
run_update() {
  fresh_client "$work/client" "$work/game" "$work/InstallSet.ini"
  sync
  timed "$1" --program-folder "$work/client" update
  [ "$(find "$work/game/interface/Small" -type f | wc -l)" = 1000 ] || echo "incomplete update: $1" >&2
}

results="$work/results"
: >"$results"
for r in $(seq 1 "$rounds"); do
  for who in A B peer; do
    case $who in A) c="$cli" ;; B) c="$cli_b" ;; peer) c=peer ;; esac
    for what in $only; do
      [ "$who" = peer ] && [ "$what" = update ] && continue
      figures="$("run_$what" "$c")"
      echo "round $r $who $what $figures"
      echo "$who $what $figures" >>"$results"
    done
  done
done
echo "== median (best): wall s, cpu s  [A: $cli, B: $cli_b]"
for what in $only; do
  for who in A B peer; do
    awk -v w="$who" -v t="$what" '$1 == w && $2 == t { n++; wall[n] = $3; cpu[n] = $4 }
      function sort(a, k,  i, j, x) { for (i = 2; i <= k; i++) { x = a[i]; for (j = i - 1; j > 0 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x } }
      function median(a, k) { return (a[int((k + 1) / 2)] + a[int(k / 2) + 1]) / 2 }
      END { if (!n) exit; sort(wall, n); sort(cpu, n)
            printf "%-8s %-5s wall %.2f (%.2f)  cpu %.2f (%.2f)  n=%d\n", t, w, median(wall, n), wall[1], median(cpu, n), cpu[1], n }' "$results"
  done
done
