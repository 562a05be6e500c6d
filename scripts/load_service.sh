#!/usr/bin/env bash
# Load on the web service, on each way of running it, in one run:
#   sqlite      one instance on its SQLite file
#   pg-1        one instance on a PostgreSQL database
#   pg-1+proxy  the same instance behind nginx (what the proxy itself costs)
#   pg-2+proxy  two instances on that database behind nginx
# For new missions, suggestion results and submits with 1, 10 and 100
# concurrent clients, and 1 MB photo uploads with 10: requests per second,
# p50/p99 latency, answers not of the expected form, and the CPU each part
# used (service, PostgreSQL, nginx, the load generator) to show the bottleneck.
#
#   scripts/load_service.sh [--duration SECONDS] [--threads N] [--out FILE] [--only REQUEST]
#
# Needs nothing running: it builds the service (release), starts a throw-away
# PostgreSQL server and nginx in a temporary folder, and removes them after.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

duration=5
threads=128
out=""
only=""  # one of new_missions, suggestion_results, submit, upload: that alone
while [ $# -gt 0 ]; do
  case "$1" in
  --duration) duration=$2; shift 2 ;;
  --threads) threads=$2; shift 2 ;;
  --out) out=$2; shift 2 ;;
  --only) only=$2; shift 2 ;;
  *) echo "usage: $0 [--duration SECONDS] [--threads N] [--out FILE] [--only REQUEST]" >&2; exit 2 ;;
  esac
done
[[ "$duration" =~ ^[0-9]+$ && "$threads" =~ ^[0-9]+$ ]] || { echo "numbers, please" >&2; exit 2; }

bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target plumora-service >/dev/null
svc=$root/build/release/src/service/plumora-service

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

wait_port() {
  for _ in $(seq 1 100); do
    curl -s -o /dev/null "http://127.0.0.1:$1/" && return 0
    sleep 0.1
  done
  echo "nothing answers on port $1" >&2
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
  "$svc" serve --port "$port" --threads "$threads" "$@" >"$work/$name.log" 2>&1 &
  pids+=($!)
  eval "pid_$name=$!"
  wait_port "$port"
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
  # Idle kept-alive connections hold a service thread each; keep few, briefly.
  upstream one { server 127.0.0.1:$p_a; keepalive 16; keepalive_timeout 2s; }
  upstream two { server 127.0.0.1:$p_a; server 127.0.0.1:$p_b; keepalive 16; keepalive_timeout 2s; }
$(proxy_server "$p_proxy1" one)
$(proxy_server "$p_proxy2" two)
}
EOF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g "daemon off;" 2>"$work/nginx/logs/stderr.log" &
pids+=($!)
pid_nginx=$!
wait_port "$p_proxy1"
wait_port "$p_proxy2"

# --- Seed: a catalogue to export and one player with decided suggestions ------
seeded=5eed0000000000000000000000000001
seed() {  # port, then admin options
  local port=$1
  shift
  seq 1 50 | sed 's/^/Load catalogue mission /' | "$svc" admin "$@" add-missions 3 - >/dev/null
  for i in $(seq 1 20); do
    id=$(curl -s "http://127.0.0.1:$port/api/suggest.php?text=Seeded%20idea%20$i&uid=$seeded&extra=load")
    "$svc" admin "$@" accept "${id#MSID:}" 10 >/dev/null
  done
}
seed "$p_sqlite" --data-dir "$work/sqlite"
seed "$p_a" --data-dir "$work/pga" --db "$db"

s=1035
(printf 'P6\n%d %d\n255\n' $s $s; head -c $((s * s * 3)) /dev/urandom) | pnmtojpeg --quality=92 >"$work/photo.jpg"
photo_bytes=$(stat -c %s "$work/photo.jpg")

# --- CPU used by each part, in clock ticks -------------------------------------
children_of() { awk -v p="$1" '$4 == p { print $1 }' /proc/[0-9]*/stat 2>/dev/null || true; }
ticks() {  # pids...
  local t=0 p
  for p in "$@"; do
    [ -r "/proc/$p/stat" ] || continue
    # Fields after the command name (which may hold blanks): utime is 14, stime 15.
    t=$((t + $(sed 's/^.*) //' "/proc/$p/stat" | awk '{ print $12 + $13 }')))
  done
  echo "$t"
}
pg_pids() { local m; m=$(head -n 1 "$work/pg/data/postmaster.pid"); echo "$m" $(children_of "$m"); }
nginx_pids() { echo "$pid_nginx" $(children_of "$pid_nginx"); }
hz=$(getconf CLK_TCK)

export LOAD_DIR=$root/bench/load LOAD_SEEDED_UID=$seeded LOAD_PHOTO=$work/photo.jpg

count_rows() {  # target
  case "$1" in
  sqlite) sqlite3 "$work/sqlite/plumora-service.db" "SELECT count(*) FROM suggestions" ;;
  *) psql -qtA "$db" -c "SELECT count(*) FROM suggestions" ;;
  esac
}

results=$work/results.tsv
: >"$results"
run() {  # target port endpoint clients
  local target=$1 port=$2 endpoint=$3 clients=$4
  local wthreads=$((clients < 8 ? clients : 8))
  local svc_pids
  case "$target" in
  sqlite) svc_pids="$pid_sqlite" ;;
  pg-2+proxy) svc_pids="$pid_pga $pid_pgb" ;;
  *) svc_pids="$pid_pga" ;;
  esac
  local before_rows
  before_rows=$(count_rows "$target")
  local s0 p0 n0
  s0=$(ticks $svc_pids); p0=$(ticks $(pg_pids)); n0=$(ticks $(nginx_pids))
  local report
  report=$(wrk -t"$wthreads" -c"$clients" -d"${duration}s" --timeout 30s --latency \
    -s "bench/load/$endpoint.lua" "http://127.0.0.1:$port" 2>&1)
  local s1 p1 n1
  s1=$(ticks $svc_pids); p1=$(ticks $(pg_pids)); n1=$(ticks $(nginx_pids))
  local rps p50 p99 bad good errors stored
  rps=$(awk '/^Requests\/sec:/ { print $2 }' <<<"$report")
  p50=$(awk '/^P50_US/ { printf "%.1f", $2 / 1000 }' <<<"$report")
  p99=$(awk '/^P99_US/ { printf "%.1f", $2 / 1000 }' <<<"$report")
  bad=$(awk '/^BAD_ANSWERS/ { print $2 }' <<<"$report")
  good=$(awk '/^GOOD_ANSWERS/ { print $2 }' <<<"$report")
  errors=$(awk '/Socket errors/ { gsub(",", ""); print $4 + $6 + $8 + $10 }' <<<"$report")
  stored="-"
  if [ "$endpoint" = submit ]; then
    stored=$(($(count_rows "$target") - before_rows))
    # Every "MSID:" answer is a stored row. A few more rows than answers are
    # the requests still in flight when the load generator stopped counting
    # (at most one per client); fewer would be lost suggestions.
    if [ "$stored" -lt "$good" ] || [ "$stored" -gt $((good + clients)) ]; then stored="$stored(LOST:$good)"; fi
  fi
  local cpu_svc cpu_pg cpu_nginx
  cpu_svc=$(((s1 - s0) * 100 / hz / duration))
  cpu_pg=$(((p1 - p0) * 100 / hz / duration))
  cpu_nginx=$(((n1 - n0) * 100 / hz / duration))
  [ "$target" = sqlite ] && cpu_pg=0
  case "$target" in *proxy*) ;; *) cpu_nginx=0 ;; esac
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$target" "$endpoint" "$clients" "${rps:-0}" \
    "${p50:-?}" "${p99:-?}" "${bad:-?}" "${errors:-0}" "$stored" "$cpu_svc" "$cpu_pg" "$cpu_nginx" >>"$results"
  printf '  %-11s %-18s %3s clients  %9s req/s  p99 %8s ms\n' "$target" "$endpoint" "$clients" "${rps:-0}" \
    "${p99:-?}" >&2
}

targets=("sqlite $p_sqlite" "pg-1 $p_a" "pg-1+proxy $p_proxy1" "pg-2+proxy $p_proxy2")
echo "Load: ${duration}s per run, service threads $threads, photo $photo_bytes bytes, $(nproc) cores" >&2
for endpoint in new_missions suggestion_results submit; do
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
  echo "Service load: ${duration}s per run, $threads service threads per instance, $(nproc) cores," \
    "photo $photo_bytes bytes, $(date -u +%Y-%m-%dT%H:%MZ)"
  echo
  echo "| target | request | clients | req/s | p50 ms | p99 ms | bad answers | socket errors | rows stored | CPU % service | CPU % PostgreSQL | CPU % nginx |"
  echo "| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"
  awk -F'\t' '{ printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", $1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12 }' "$results"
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
