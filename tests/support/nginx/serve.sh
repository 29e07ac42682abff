#!/usr/bin/env bash
# A real web server for the tests and benchmarks: Debian's nginx on loopback,
# with its own configuration under a state folder, over HTTP and HTTPS. The
# HTTPS certificate comes from a throw-away CA made here; only the caller's
# test trusts it (ca.pem in the state folder). A third port serves HTTPS
# under another throw-away CA that nobody is ever told to trust.
#
#   serve.sh start STATE ROOT [RATE [noranges] [conns=N]]
#                                      serve ROOT; RATE is nginx's limit_rate
#                                      (e.g. 100m), 0 or absent for none;
#                                      noranges: every answer is the whole
#                                      file (max_ranges 0), as a server
#                                      without ranges would answer;
#                                      conns=N: past N connections at once
#                                      from one address, answer 503
#                                      (limit_conn), as a CDN may;
#                                      prints "HTTP_PORT HTTPS_PORT UNTRUSTED_PORT"
#   serve.sh stop STATE                stop it (waits for the process)
#   serve.sh served STATE              body bytes sent so far, all requests
set -euo pipefail

cmd=${1:?start|stop|served}
state=${2:?state folder}

# Three distinct ports the system has free now.
free_ports() {
  python3 -c 'import socket
s = [socket.socket() for _ in range(3)]
for x in s: x.bind(("127.0.0.1", 0))
print(*(x.getsockname()[1] for x in s))'
}

# make_certificates NAME CA_NAME: a CA (NAME-ca.pem, or ca.pem for "server")
# and the server certificate it signs (NAME.pem, NAME.key) for 127.0.0.1.
make_certificates() {
  local name=$1 cn=$2 ca=$state/${1}-ca
  [[ $name == server ]] && ca=$state/ca
  [[ -f $state/$name.pem ]] && return
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -subj "/CN=$cn" -keyout "$ca.key" -out "$ca.pem" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    2>/dev/null
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
    -subj "/CN=127.0.0.1" -keyout "$state/$name.key" -out "$state/$name.csr" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' \
    >"$state/$name.ext"
  openssl x509 -req -in "$state/$name.csr" -CA "$ca.pem" -CAkey "$ca.key" \
    -CAcreateserial -days 2 -sha256 -extfile "$state/$name.ext" -out "$state/$name.pem" 2>/dev/null
}

case $cmd in
  start)
    root=$(realpath "${3:?root folder}")
    rate=${4:-0}
    ranges="" conns=""
    for option in "${@:5}"; do
      case $option in
        noranges) ranges="max_ranges 0;" ;;
        conns=[1-9]*) conns="limit_conn_zone \$binary_remote_addr zone=conns:1m; limit_conn conns ${option#conns=};" ;;
        *) echo "unknown option $option" >&2; exit 2 ;;
      esac
    done
    mkdir -p "$state/tmp"
    state=$(realpath "$state")
    make_certificates server "Korvan test CA"
    make_certificates untrusted "Korvan untrusted test CA"
    read -r http https untrusted < <(free_ports)
    cat >"$state/nginx.conf" <<CONF
daemon on;
master_process off;
worker_processes 1;
pid $state/nginx.pid;
error_log $state/error.log warn;
events { worker_connections 64; }
http {
  log_format served '\$status \$body_bytes_sent \$uri \$http_range';
  access_log $state/access.log served;
  default_type application/octet-stream;
  sendfile on;
  client_body_temp_path $state/tmp/body;
  proxy_temp_path $state/tmp/proxy;
  fastcgi_temp_path $state/tmp/fastcgi;
  uwsgi_temp_path $state/tmp/uwsgi;
  scgi_temp_path $state/tmp/scgi;
  limit_rate $rate;
  $ranges
  $conns
  server {
    listen 127.0.0.1:$http;
    listen 127.0.0.1:$https ssl;
    ssl_certificate $state/server.pem;
    ssl_certificate_key $state/server.key;
    root $root;
  }
  server {
    listen 127.0.0.1:$untrusted ssl;
    ssl_certificate $state/untrusted.pem;
    ssl_certificate_key $state/untrusted.key;
    root $root;
  }
}
CONF
    # As root nginx would hand its worker to an unprivileged user who may not
    # read the test's files; a test server runs as whoever started it.
    if [[ $(id -u) == 0 ]]; then sed -i '1i user root;' "$state/nginx.conf"; fi
    nginx -c "$state/nginx.conf" -p "$state" -e "$state/error.log" 2>>"$state/error.log"
    for _ in $(seq 100); do
      if (exec 3<>"/dev/tcp/127.0.0.1/$https") 2>/dev/null; then
        echo "$http $https $untrusted"
        exit 0
      fi
      sleep 0.05
    done
    echo "nginx did not start; see $state/error.log" >&2
    exit 1
    ;;
  stop)
    [[ -f $state/nginx.pid ]] || exit 0
    pid=$(cat "$state/nginx.pid")
    kill -TERM "$pid" 2>/dev/null || true
    # nginx removes its pid file as it exits (the process may linger as a
    # zombie until whoever adopted it reaps it).
    for _ in $(seq 200); do [[ -f $state/nginx.pid ]] || exit 0; sleep 0.01; done
    kill -KILL "$pid" 2>/dev/null || true
    ;;
  served)
    awk '{ s += $2 } END { printf "%.0f\n", s }' "$state/access.log" 2>/dev/null || echo 0
    ;;
  *) echo "unknown command $cmd" >&2; exit 2 ;;
esac
