#!/usr/bin/env bash
# Players' latency while one address (127.0.0.2) holds slow and idle
# connections open, on the service directly and behind nginx with
# scripts/nginx_service.conf (its ports moved to free ones, nothing else
# changed). The attack and the measure are bench/slow_clients.cpp.
#
#   scripts/slow_clients.sh [--service BIN] [--seconds S] [--slowloris N] [--idle N] [-- SERVE OPTIONS...]
#
# --service runs another build of plumora-service (an older one, to compare);
# options after -- go to each `plumora-service serve`. Needs nothing running;
# SQLite data in a temporary folder, removed after.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

svc=""
seconds=10
slowloris=1000
idle=1000
serve_args=()
while [ $# -gt 0 ]; do
  case "$1" in
  --service) svc=$2; shift 2 ;;
  --seconds) seconds=$2; shift 2 ;;
  --slowloris) slowloris=$2; shift 2 ;;
  --idle) idle=$2; shift 2 ;;
  --) shift; serve_args=("$@"); break ;;
  *) echo "usage: $0 [--service BIN] [--seconds S] [--slowloris N] [--idle N] [-- SERVE OPTIONS...]" >&2; exit 2 ;;
  esac
done

cmake --preset bench >/dev/null
cmake --build --preset bench -j"${BUILD_JOBS:-6}" --target plumora-service bench_slow_clients >/dev/null
[ -n "$svc" ] || svc=$root/build/bench/src/service/plumora-service
bench=$root/build/bench/bench/bench_slow_clients

work=$(mktemp -d /tmp/plumora-slow-XXXXXX)
. "$root/scripts/bench_common.sh"

start_service() {  # name port [more serve options]
  local name=$1 port=$2
  shift 2
  ulimit -n "$(ulimit -Hn)"
  "$svc" serve --data-dir "$work/$name" --port "$port" "$@" >"$work/$name.log" 2>&1 &
  pids+=($!)
  wait_port "$port" "$work/$name.log"
}

# Directly: the service as it is started without a proxy.
p_direct=$(free_port)
start_service direct "$p_direct" "${serve_args[@]}"

# Behind nginx: two instances, as the configuration has them. The proxy is the
# only peer they see, so the per-peer cap is off there (see docs/deployment.md).
p_a=$(free_port)
p_b=$(free_port)
p_proxy=$(free_port)
behind=("${serve_args[@]}")
"$svc" --help 2>/dev/null | grep -q -- --max-connections-per-peer && behind+=(--max-connections-per-peer 0)
start_service a "$p_a" "${behind[@]}"
start_service b "$p_b" "${behind[@]}"
mkdir -p "$work/nginx"
sed -e "s/127\.0\.0\.1:8081/127.0.0.1:$p_a/; s/127\.0\.0\.1:8082/127.0.0.1:$p_b/; s/127\.0\.0\.1:8080/127.0.0.1:$p_proxy/" \
  scripts/nginx_service.conf >"$work/nginx/nginx.conf"
[ "$(id -u)" -eq 0 ] && chown nobody "$work/nginx"
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>"$work/nginx/stderr.log" &
pids+=($!)
wait_port "$p_proxy" "$work/nginx/stderr.log"

echo "Slow clients: $slowloris slowloris and $idle idle connections from 127.0.0.2, players on 127.0.0.1," \
  "${seconds}s, $(nproc) cores, $(basename "$svc") ${serve_args[*]}"
# Each attack alone, then both at once.
for attack in "slowloris $slowloris 0" "idle 0 $idle" "both $slowloris $idle"; do
  read -r name slow still <<<"$attack"
  for target in "direct $p_direct" "nginx $p_proxy"; do
    printf '%-9s %-6s ' "$name" "${target% *}"
    "$bench" --port "${target#* }" --slowloris "$slow" --idle "$still" --seconds "$seconds"
  done
done
