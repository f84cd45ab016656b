# Shared by the download scripts: a private nginx on a free loopback port.
# Usage: nginx_start WORKDIR ROOT [EXTRA_SERVER_CONFIG]; sets NGINX_PORT and
# NGINX_PID. nginx_stop ends it (the whole process group).

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

nginx_start() {
  local work="$1" root="$2" extra="${3:-}"
  mkdir -p "$work"
  for attempt in 1 2 3 4 5; do
    NGINX_PORT="$(free_port)"
    cat >"$work/nginx.conf" <<CONF
daemon off;
user root;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/body; proxy_temp_path $work/proxy;
  fastcgi_temp_path $work/fastcgi; uwsgi_temp_path $work/uwsgi; scgi_temp_path $work/scgi;
  default_type application/octet-stream;
  sendfile on;
  server { listen 127.0.0.1:$NGINX_PORT; root $root; $extra }
}
CONF
    setsid nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log" >>"$work/stderr.log" 2>&1 &
    NGINX_PID=$!
    for _ in $(seq 1 500); do
      if ! kill -0 "$NGINX_PID" 2>/dev/null; then break; fi
      if curl -s -o /dev/null "http://127.0.0.1:$NGINX_PORT/"; then return 0; fi
      sleep 0.01
    done
    nginx_stop
  done
  echo "nginx would not start: $(cat "$work/error.log")" >&2
  return 1
}

nginx_stop() {
  if [ -n "${NGINX_PID:-}" ]; then
    kill -KILL -- "-$NGINX_PID" 2>/dev/null || true
    wait "$NGINX_PID" 2>/dev/null || true
    NGINX_PID=""
  fi
}
