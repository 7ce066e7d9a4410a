#!/usr/bin/env bash
# Starts or stops a private nginx on 127.0.0.1 serving DIR/www:
#   nginx_server.sh start DIR   writes the port to DIR/nginx.port
#   nginx_server.sh stop DIR
# One process (no master), its own config, pid file, logs and temp paths in
# DIR, on a free port; it ends by itself after an hour should nobody stop it.
# DIR/nginx-access.log has one line per request: the request line as sent.
set -euo pipefail
action=$1
dir=$(realpath -m "$2")
nginx=${NGINX:-/usr/sbin/nginx}

# True while the process runs (a finished one waiting to be reaped is not).
alive() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [[ $state != Z* ]]
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

write_config() {
  local port=$1
  mkdir -p "$dir/tmp" "$dir/www"
  cat > "$dir/nginx.conf" <<CONF
master_process off;
daemon off;
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/nginx-error.log warn;
events { worker_connections 64; }
http {
  log_format requests '\$request \$status';
  access_log $dir/nginx-access.log requests;
  client_body_temp_path $dir/tmp/body;
  proxy_temp_path $dir/tmp/proxy;
  fastcgi_temp_path $dir/tmp/fastcgi;
  uwsgi_temp_path $dir/tmp/uwsgi;
  scgi_temp_path $dir/tmp/scgi;
  default_type application/octet-stream;
  sendfile on;
  absolute_redirect off;
  server {
    listen 127.0.0.1:$port;
    root $dir/www;
    location /files/ { add_header X-Step final always; }
    location = /redirect/once { add_header X-Step first always; return 302 /files/small.bin; }
    location = /redirect/chain { add_header X-Step first always; return 301 /redirect/second; }
    location = /redirect/second { add_header X-Step second always; return 302 /files/small.bin; }
  }
}
CONF
}

stop() {
  local pidfile pid i
  for pidfile in "$dir/nginx.pid" "$dir/nginx-runner.pid"; do
    [ -f "$pidfile" ] || continue
    pid=$(cat "$pidfile")
    kill "$pid" 2>/dev/null || true
    for i in $(seq 1 50); do
      alive "$pid" || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$pidfile"
  done
  rm -f "$dir/nginx.port"
}

start() {
  local attempt port i
  mkdir -p "$dir"
  for attempt in 1 2 3 4 5; do
    port=$(free_port)
    write_config "$port"
    rm -f "$dir/nginx.pid"
    setsid timeout 3600 "$nginx" -p "$dir" -c "$dir/nginx.conf" -e "$dir/nginx-error.log" \
      </dev/null >>"$dir/nginx-stdout.log" 2>&1 &
    echo $! > "$dir/nginx-runner.pid"
    for i in $(seq 1 100); do
      if [ -f "$dir/nginx.pid" ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        echo "$port" > "$dir/nginx.port"
        return 0
      fi
      alive "$(cat "$dir/nginx-runner.pid")" || break
      sleep 0.1
    done
    stop  # the port was taken meanwhile, or nginx did not come up: try again
  done
  echo "nginx_server: nginx did not start; see $dir/nginx-error.log" >&2
  return 1
}

case "$action" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: nginx_server.sh start|stop DIR" >&2; exit 2 ;;
esac
