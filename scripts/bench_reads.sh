#!/usr/bin/env bash
# The service's reads under wrk against nginx serving the very same bytes
# from a file, in one run: new missions (GET /api/export.php) and suggestion
# results (GET /api/suggest_xpcheck.php), with 10 and 100 kept-alive clients,
# and a static file of /play/ (GET /play/<file>) against the same file from
# nginx. Prints req/s of each, the ratio to nginx, and 100 / 10 clients.
#
#   scripts/bench_reads.sh [--service BIN] [--seconds S] [--wrk-threads N] [--nginx-workers N] [-- SERVE OPTIONS...]
#
# --service runs another build of plumora-service (an older one, to compare).
# The service writes its log to a file as it would in production; nginx
# keeps no access log (its cheapest). Needs nothing running; everything is
# in a temporary folder, removed after.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=5
wrk_threads=4
nginx_workers=4
serve_args=()
svc=""
while [ $# -gt 0 ]; do
  case "$1" in
  --service) svc=$2; shift 2 ;;
  --seconds) seconds=$2; shift 2 ;;
  --wrk-threads) wrk_threads=$2; shift 2 ;;
  --nginx-workers) nginx_workers=$2; shift 2 ;;
  --) shift; serve_args=("$@"); break ;;
  *) echo "usage: $0 [--service BIN] [--seconds S] [--wrk-threads N] [--nginx-workers N] [-- SERVE OPTIONS...]" >&2; exit 2 ;;
  esac
done

cmake --preset bench >/dev/null
cmake --build --preset bench -j"${BUILD_JOBS:-6}" --target plumora-service bench_service_load >/dev/null
[ -n "$svc" ] || svc=$root/build/bench/src/service/plumora-service
load=$root/build/bench/bench/bench_service_load

work=$(mktemp -d /tmp/plumora-reads-XXXXXX)
chmod 711 "$work"
. "$root/scripts/bench_common.sh"

# A small web build: an index page and a game file of 1 MB.
mkdir -p "$work/play" "$work/www/play"
printf '<!doctype html><title>Plumora</title><script src="plumora.3f9a1c2b.js"></script>\n' >"$work/play/index.html"
head -c 1048576 /dev/urandom >"$work/play/plumora.3f9a1c2b.wasm"
head -c 20000 /dev/urandom | base64 >"$work/play/plumora.3f9a1c2b.js"

ulimit -n "$(ulimit -Hn)"
p_svc=$(free_port)
play=()
"$svc" --help | grep -q -- --play-dir && play=(--play-dir "$work/play")
"$svc" serve --data-dir "$work/data" --port "$p_svc" "${play[@]}" "${serve_args[@]}" >"$work/service.log" 2>&1 &
pids+=($!)
wait_port "$p_svc" "$work/service.log"
# The benchmark's own seed: 50 missions, 20 decided suggestions.
"$load" --port "$p_svc" --data-dir "$work/data" --scenario new-missions --clients 1 --seconds 0.2 >/dev/null
"$load" --port "$p_svc" --data-dir "$work/data" --scenario results --clients 1 --seconds 0.2 >/dev/null

missions="/api/export.php?sincedate=0&uid=bench"
results="/api/suggest_xpcheck.php?uid=loadresults"
curl -sf "http://127.0.0.1:$p_svc$missions" >"$work/www/missions.txt"
curl -sf "http://127.0.0.1:$p_svc$results" >"$work/www/results.txt"
cp "$work/play/plumora.3f9a1c2b.js" "$work/www/play/"

p_nginx=$(free_port)
mkdir -p "$work/nginx"
[ "$(id -u)" -eq 0 ] && chown -R nobody "$work/nginx" "$work/www"
cat >"$work/nginx/nginx.conf" <<EOF
$([ "$(id -u)" -eq 0 ] && echo "user nobody nogroup;")
worker_processes $nginx_workers;
worker_rlimit_nofile 40000;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
daemon off;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$p_nginx;
    root $work/www;
  }
}
EOF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>"$work/nginx/stderr.log" &
pids+=($!)
wait_port "$p_nginx" "$work/nginx/stderr.log"

rps() {  # url clients
  local threads=$wrk_threads
  [ "$2" -lt "$threads" ] && threads=$2
  wrk -t"$threads" -c"$2" -d"${seconds}s" "$1" | awk '/Requests\/sec/ { printf "%.0f", $2 } /Non-2xx/ { bad = 1 } END { if (bad) printf " (errors)" }'
}

echo "Reads: wrk ${wrk_threads} threads, ${seconds}s per run, nginx ${nginx_workers} workers, $(nproc) cores," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg), serve ${serve_args[*]:-(defaults)}"
echo
echo "| read | clients | service req/s | nginx req/s | service / nginx |"
echo "| --- | ---: | ---: | ---: | ---: |"
declare -A got
reads=("missions $missions /missions.txt" "results $results /results.txt")
[ ${#play[@]} -eq 0 ] || reads+=("play-js /play/plumora.3f9a1c2b.js /play/plumora.3f9a1c2b.js")
for pair in "${reads[@]}"; do
  read -r name svc_path nginx_path <<<"$pair"
  for clients in 10 100; do
    s=$(rps "http://127.0.0.1:$p_svc$svc_path" "$clients")
    n=$(rps "http://127.0.0.1:$p_nginx$nginx_path" "$clients")
    got[$name/$clients]=${s%% *}
    printf '| %s | %s | %s | %s | %s |\n' "$name" "$clients" "$s" "$n" \
      "$(awk -v s="${s%% *}" -v n="${n%% *}" 'BEGIN { printf (n > 0 ? "%.3f" : "-"), s / n }')"
  done
done
echo
for pair in "${reads[@]}"; do
  name=${pair%% *}
  printf '%s: 100 clients / 10 clients = %s\n' "$name" \
    "$(awk -v a="${got[$name/100]}" -v b="${got[$name/10]}" 'BEGIN { printf (b > 0 ? "%.2f" : "-"), a / b }')"
done
