#!/usr/bin/env bash
# Load on the web service, on each way of running it, in one run:
#   sqlite      one instance on its SQLite file
#   pg-1        one instance on a PostgreSQL database
#   pg-1+proxy  the same instance behind nginx (what the proxy itself costs)
#   pg-2+proxy  two instances on that database behind nginx
# The load is the service benchmark's own (bench/service_load.cpp): new
# missions, suggestion results and submits with 1, 10 and 100 concurrent
# clients, and 1 MB photo uploads with 10. For each: requests per second,
# p50/p99 latency, failed requests, confirmed suggestions or uploads not kept
# ("lost"), and the CPU each part used (service, PostgreSQL, nginx) to show
# where the bottleneck is.
#
#   scripts/load_service.sh [--duration SECONDS] [--threads N] [--out FILE] [--only REQUEST]
#
# Needs nothing running: it builds the service (release), starts a throw-away
# PostgreSQL server and nginx in a temporary folder, and removes them after.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

duration=5
threads=""  # the service's event threads; its default: one per core
out=""
only=""  # one of new-missions, results, submit, upload: that alone
while [ $# -gt 0 ]; do
  case "$1" in
  --duration) duration=$2; shift 2 ;;
  --threads) threads=$2; shift 2 ;;
  --out) out=$2; shift 2 ;;
  --only) only=$2; shift 2 ;;
  *) echo "usage: $0 [--duration SECONDS] [--threads N] [--out FILE] [--only REQUEST]" >&2; exit 2 ;;
  esac
done
[[ "$duration" =~ ^[0-9]+$ && "$threads" =~ ^[0-9]*$ ]] || { echo "numbers, please" >&2; exit 2; }

bash scripts/setup.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j"${BUILD_JOBS:-6}" --target plumora-service bench_service_load >/dev/null
svc=$root/build/bench/src/service/plumora-service
load=$root/build/bench/bench/bench_service_load

work=$(mktemp -d /tmp/plumora-load-XXXXXX)
chmod 711 "$work"  # the database server's user must reach its folder inside
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  bash scripts/pg_temp.sh stop "$work/pg" fast 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 40000))
    ss -ltnH "sport = :$p" | grep -q . || { echo "$p"; return; }
  done
}

wait_port() {  # port [log file]
  for _ in $(seq 1 100); do
    curl -s -o /dev/null "http://127.0.0.1:$1/" && return 0
    sleep 0.1
  done
  echo "nothing answers on port $1" >&2
  [ -z "${2:-}" ] || cat "$2" >&2
  exit 1
}

# --- PostgreSQL, with its default durability (like SQLite's full sync) ------
pg_port=$(free_port)
bash scripts/pg_temp.sh start "$work/pg" "$pg_port" -c shared_buffers=256MB
db=$(bash scripts/pg_temp.sh url "$work/pg")

# --- Service instances --------------------------------------------------------
start_service() {  # name port [serve options...]
  local name=$1 port=$2
  shift 2
  "$svc" serve --port "$port" ${threads:+--threads "$threads"} "$@" >"$work/$name.log" 2>&1 &
  pids+=($!)
  eval "pid_$name=$!"
  wait_port "$port" "$work/$name.log"
}
p_sqlite=$(free_port); start_service sqlite "$p_sqlite" --data-dir "$work/sqlite"
mkdir -p "$work/shared-uploads"
p_a=$(free_port); start_service pga "$p_a" --data-dir "$work/pga" --db "$db" --upload-dir "$work/shared-uploads"
p_b=$(free_port); start_service pgb "$p_b" --data-dir "$work/pgb" --db "$db" --upload-dir "$work/shared-uploads"

# --- nginx in front: one upstream with instance A only, one with both ---------
mkdir -p "$work/nginx/logs" "$work/nginx/tmp"
[ "$(id -u)" -eq 0 ] && chown -R nobody "$work/nginx/tmp"
p_proxy1=$(free_port)
p_proxy2=$(free_port)
proxy_server() {  # port upstream
  cat <<EOF
  server {
    listen 127.0.0.1:$1;
    # The game's upload headers (user_id, mission_id, report_text) have
    # underscores, which nginx drops unless told otherwise.
    underscores_in_headers on;
    client_max_body_size 11m;
    client_body_buffer_size 2m;
    location / {
      proxy_pass http://$2;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header Host \$host;
      proxy_set_header X-Forwarded-For \$remote_addr;
    }
    # A submit is a GET that writes: never repeated on the other instance.
    location = /api/suggest.php {
      proxy_pass http://$2;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_next_upstream off;
    }
  }
EOF
}
cat >"$work/nginx/nginx.conf" <<EOF
$([ "$(id -u)" -eq 0 ] && echo "user nobody nogroup;")
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx/tmp/body;
  proxy_temp_path $work/nginx/tmp/proxy;
  fastcgi_temp_path $work/nginx/tmp/fastcgi;
  uwsgi_temp_path $work/nginx/tmp/uwsgi;
  scgi_temp_path $work/nginx/tmp/scgi;
  # Idle kept-alive connections to the instances: few, briefly.
  upstream one { server 127.0.0.1:$p_a; keepalive 16; keepalive_timeout 2s; }
  upstream two { server 127.0.0.1:$p_a; server 127.0.0.1:$p_b; keepalive 16; keepalive_timeout 2s; }
$(proxy_server "$p_proxy1" one)
$(proxy_server "$p_proxy2" two)
}
EOF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g "daemon off;" 2>"$work/nginx/logs/stderr.log" &
pids+=($!)
pid_nginx=$!
wait_port "$p_proxy1" "$work/nginx/logs/stderr.log"
wait_port "$p_proxy2" "$work/nginx/logs/stderr.log"

# --- CPU used by each part, in clock ticks -------------------------------------
# A process's own time plus what its children that ended used, plus its
# children alive now: PostgreSQL backends and nginx workers may come and go.
ticks() {  # parent pids...
  { cat /proc/[0-9]*/stat 2>/dev/null || true; } | awk -v parents="$*" '
    BEGIN { n = split(parents, p, " "); for (i = 1; i <= n; i++) want[p[i]] = 1 }
    {
      pid = $1
      rest = $0
      sub(/^.*\) /, "", rest)  # the command name may hold blanks
      split(rest, f, " ")       # f[1] state, f[2] parent, f[12..15] utime stime cutime cstime
      if (pid in want) t += f[12] + f[13] + f[14] + f[15]
      else if (f[2] in want) t += f[12] + f[13]
    }
    END { print t + 0 }'
}
pg_master() { head -n 1 "$work/pg/data/postmaster.pid"; }
hz=$(getconf CLK_TCK)

results=$work/results.tsv
: >"$results"
run() {  # target port scenario clients
  local target=$1 port=$2 scenario=$3 clients=$4
  local svc_pids store_args
  case "$target" in
  sqlite) svc_pids="$pid_sqlite"; store_args=(--data-dir "$work/sqlite") ;;
  pg-2+proxy) svc_pids="$pid_pga $pid_pgb"; store_args=(--db "$db" --upload-dir "$work/shared-uploads") ;;
  *) svc_pids="$pid_pga"; store_args=(--db "$db" --upload-dir "$work/shared-uploads") ;;
  esac
  local s0 p0 n0 s1 p1 n1 line
  s0=$(ticks $svc_pids); p0=$(ticks "$(pg_master)"); n0=$(ticks "$pid_nginx")
  line=$("$load" --port "$port" "${store_args[@]}" --scenario "$scenario" --clients "$clients" \
    --seconds "$duration" 2>&1 | tail -n 1) || true
  s1=$(ticks $svc_pids); p1=$(ticks "$(pg_master)"); n1=$(ticks "$pid_nginx")
  field() { sed -n "s|.* $1=\([^ ]*\).*|\1|p" <<<"$line" | sed 's/ms$//'; }
  local rps p50 p99 failed lost
  rps=$(field 'req/s'); p50=$(field p50); p99=$(field p99); failed=$(field failed); lost=$(field lost)
  local cpu_svc cpu_pg cpu_nginx
  cpu_svc=$(((s1 - s0) * 100 / hz / duration))
  cpu_pg=$(((p1 - p0) * 100 / hz / duration))
  cpu_nginx=$(((n1 - n0) * 100 / hz / duration))
  [ "$target" = sqlite ] && cpu_pg=0
  case "$target" in *proxy*) ;; *) cpu_nginx=0 ;; esac
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$target" "$scenario" "$clients" "${rps:-0}" \
    "${p50:-?}" "${p99:-?}" "${failed:-?}" "${lost:-?}" "$cpu_svc" "$cpu_pg" "$cpu_nginx" >>"$results"
  printf '  %-11s %-13s %3s clients  %8s req/s  p99 %8s ms  failed %s lost %s\n' "$target" "$scenario" "$clients" \
    "${rps:-0}" "${p99:-?}" "${failed:-?}" "${lost:-?}" >&2
  [ -n "$rps" ] || echo "    $line" >&2
}

targets=("sqlite $p_sqlite" "pg-1 $p_a" "pg-1+proxy $p_proxy1" "pg-2+proxy $p_proxy2")
echo "Load: ${duration}s per run, service threads ${threads:-one per core}, $(nproc) cores" >&2
for endpoint in new-missions results submit; do
  [ -z "$only" ] || [ "$only" = "$endpoint" ] || continue
  for clients in 1 10 100; do
    for t in "${targets[@]}"; do run ${t% *} ${t#* } "$endpoint" "$clients"; done
  done
done
if [ -z "$only" ] || [ "$only" = upload ]; then
  for t in "${targets[@]}"; do run ${t% *} ${t#* } upload 10; done
fi

# --- Report ------------------------------------------------------------------------
report() {
  echo "Service load: ${duration}s per run, ${threads:-one per core} service event threads per instance, $(nproc) cores," \
    "uploads of 1 MB, load average $(cut -d' ' -f1-3 /proc/loadavg), $(date -u +%Y-%m-%dT%H:%MZ)"
  echo
  echo "| target | request | clients | req/s | p50 ms | p99 ms | failed | lost | CPU % service | CPU % PostgreSQL | CPU % nginx |"
  echo "| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"
  awk -F'\t' '{ printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", $1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11 }' "$results"
  echo
  echo "Ratios of requests per second (and of p99):"
  echo
  echo "| request | clients | pg-1 / sqlite | pg-2+proxy / pg-1 | pg-2+proxy / pg-1+proxy | pg-2+proxy / sqlite |"
  echo "| --- | ---: | ---: | ---: | ---: | ---: |"
  awk -F'\t' '
    { rps[$1 "/" $2 "/" $3] = $4; p99[$1 "/" $2 "/" $3] = $6; key[$2 "/" $3] = 1; order[++n] = $2 "/" $3 }
    function r(a, b, k) { return (rps[b "/" k] > 0 ? sprintf("%.2f", rps[a "/" k] / rps[b "/" k]) : "-") \
      " (" (p99[b "/" k] > 0 ? sprintf("%.2f", p99[a "/" k] / p99[b "/" k]) : "-") ")" }
    END {
      for (i = 1; i <= n; i++) {
        k = order[i]; if (seen[k]++) continue
        split(k, parts, "/")
        printf "| %s | %s | %s | %s | %s | %s |\n", parts[1], parts[2], r("pg-1", "sqlite", k),
          r("pg-2+proxy", "pg-1", k), r("pg-2+proxy", "pg-1+proxy", k), r("pg-2+proxy", "sqlite", k)
      }
    }' "$results"
}
if [ -n "$out" ]; then report | tee "$out"; else report; fi
