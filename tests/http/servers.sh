#!/usr/bin/env bash
# The peers of the HTTP tests, started and stopped by CTest around them:
#   servers.sh start DIR   nginx (DIR/nginx.port) serving the files of
#                          DIR/www/files, and our fault-injecting server
#                          (DIR/fault.port)
#   servers.sh stop DIR
# Both listen on 127.0.0.1 only and end by themselves after an hour.
set -euo pipefail
action=$1
dir=$(realpath -m "$2")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# True while the process runs (a finished one waiting to be reaped is not).
alive() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [[ $state != Z* ]]
}

stop_fault() {
  [ -f "$dir/fault.pid" ] || return 0
  local pid i
  pid=$(cat "$dir/fault.pid")
  kill "$pid" 2>/dev/null || true
  for i in $(seq 1 50); do
    alive "$pid" || break
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$dir/fault.pid" "$dir/fault.port"
}

nginx_loopback=$here/../../scripts/nginx_loopback.py

stop() {
  python3 "$nginx_loopback" stop "$dir" || true
  stop_fault
}

start() {
  stop
  rm -rf "$dir"
  mkdir -p "$dir/www/files"
  head -c 3145731 /dev/urandom > "$dir/www/files/data.bin"
  head -c 1000 /dev/urandom > "$dir/www/files/small.bin"
  head -c 4099 /dev/urandom > "$dir/www/files/a b.bin"
  : > "$dir/www/files/empty.bin"
  python3 "$nginx_loopback" start "$dir" --root "$dir/www" --redirects >/dev/null || { stop; return 1; }

  setsid python3 "$here/fault_server.py" --port-file "$dir/fault.port" --lifetime 3600 \
    </dev/null >>"$dir/fault.log" 2>&1 &
  echo $! > "$dir/fault.pid"
  local i
  for i in $(seq 1 100); do
    [ -s "$dir/fault.port" ] && { echo "nginx on $(cat "$dir/nginx.port"), fault server on $(cat "$dir/fault.port")"; return 0; }
    alive "$(cat "$dir/fault.pid")" || break
    sleep 0.1
  done
  echo "servers: the fault server did not start; see $dir/fault.log" >&2
  stop
  return 1
}

case "$action" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: servers.sh start|stop DIR" >&2; exit 2 ;;
esac
