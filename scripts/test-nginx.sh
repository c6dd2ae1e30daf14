#!/usr/bin/env bash
# A throw-away nginx for tests, benchmarks and CI: one process on a free
# loopback port, serving ROOT, with its configuration, pid, logs and temporary
# files under DIR (nothing of the system's own nginx is used).
#   test-nginx.sh start DIR ROOT [tls]   prints the port it listens on
#   test-nginx.sh stop DIR
# With tls it serves HTTPS with a fresh self-signed certificate.
set -euo pipefail
cmd="$1"; dir="$2"

stop() {
  local pid=""
  for _ in $(seq 50); do [ -s "$dir/nginx.pid" ] && break; sleep 0.02; done
  [ -s "$dir/nginx.pid" ] && pid="$(cat "$dir/nginx.pid")"
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  # Gone, or a zombie that nobody here may reap: it holds no port either way.
  for _ in $(seq 100); do
    case "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" in ""|Z) return 0 ;; esac
    sleep 0.02
  done
}

write_config() {
  local port="$1" root="$2" tls="$3" listen="listen 127.0.0.1:$1;" certs=""
  if [ -n "$tls" ]; then
    listen="listen 127.0.0.1:$port ssl;"
    certs="ssl_certificate $dir/cert.pem; ssl_certificate_key $dir/key.pem;"
  fi
  cat >"$dir/nginx.conf" <<CONF
daemon on;
master_process off;
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $dir/temp/body;
  proxy_temp_path $dir/temp/proxy;
  fastcgi_temp_path $dir/temp/fastcgi;
  uwsgi_temp_path $dir/temp/uwsgi;
  scgi_temp_path $dir/temp/scgi;
  default_type application/octet-stream;
  sendfile on;
  keepalive_requests 1000000;
  server {
    $listen
    server_name localhost;
    root $root;
    $certs
  }
}
CONF
}

case "$cmd" in
  start)
    root="$(cd "$3" && pwd)"; tls="${4:-}"
    mkdir -p "$dir/temp"
    if [ -n "$tls" ]; then
      openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 \
        -keyout "$dir/key.pem" -out "$dir/cert.pem" 2>/dev/null
    fi
    # A port another process holds makes nginx fail to bind: try another.
    for _ in $(seq 20); do
      port=$((20000 + RANDOM % 40000))
      write_config "$port" "$root" "$tls"
      if nginx -q -p "$dir" -c "$dir/nginx.conf" -e "$dir/error.log" 2>>"$dir/start.log"; then
        echo "$port"; exit 0
      fi
    done
    echo "nginx did not start; see $dir/start.log" >&2; exit 1 ;;
  stop) stop ;;
  *) echo "usage: $0 start DIR ROOT [tls] | stop DIR" >&2; exit 2 ;;
esac
