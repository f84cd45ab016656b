#!/usr/bin/env bash
# Figures for the maker's side: publishing the demo (first run and an
# unchanged re-run), and download throughput of the reference server next to
# nginx serving the same file on loopback (curl as the client). Prints
# figures; never part of the test run. Expects a built tree (scripts/build.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KALDRA_BUILD_DIR:-$root/build}"
work="$(mktemp -d /tmp/kaldra-bench-maker.XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
size_mb="${BENCH_SIZE_MB:-64}"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

t0=$(now)
"$build/tools/publish/publish" --manifest "$root/demo/manifest.ini" --out "$work/tree" \
  --key "$work/key" --base-url http://127.0.0.1:1 >/dev/null
t1=$(now)
"$build/tools/publish/publish" --manifest "$root/demo/manifest.ini" --out "$work/tree" \
  --key "$work/key" --base-url http://127.0.0.1:1 >/dev/null
t2=$(now)
echo "publish demo, fresh tree:     $(elapsed "$t0" "$t1") s"
echo "publish demo, nothing changed: $(elapsed "$t1" "$t2") s"

head -c "$((size_mb * 1024 * 1024))" /dev/urandom >"$work/tree/big.bin"
"$build/tools/refserver/refserver" serve --root "$work/tree" --port 0 \
  --port-file "$work/port" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 200); do [ -s "$work/port" ] && break; sleep 0.05; done
ref_port="$(cat "$work/port")"

nginx_port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
mkdir -p "$work/nginx"
# Workers of a root master run as nobody, who cannot read the private folder.
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root;"
cat >"$work/nginx/nginx.conf" <<CONF
$user_line daemon off; worker_processes 1; pid $work/nginx/pid; error_log $work/nginx/error.log;
events {}
http { access_log off; client_body_temp_path $work/nginx; proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx; uwsgi_temp_path $work/nginx; scgi_temp_path $work/nginx;
  server { listen 127.0.0.1:$nginx_port; root $work/tree; } }
CONF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
pids+=($!)
for _ in $(seq 1 200); do curl -s -o /dev/null "http://127.0.0.1:$nginx_port/" && break; sleep 0.05; done

for name in refserver nginx; do
  port=$ref_port
  [ "$name" = nginx ] && port=$nginx_port
  speed=$(curl -sf -o /dev/null -w '%{speed_download}' "http://127.0.0.1:$port/big.bin")
  echo "$name: ${size_mb} MiB over loopback: $(awk -v s="$speed" 'BEGIN { printf "%.0f", s / 1048576 }') MiB/s"
done
