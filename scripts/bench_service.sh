#!/usr/bin/env bash
# Puts the web service under load on this machine and prints one line per
# case: requests per second, p50/p99 latency, failures and anything lost.
# Usage: scripts/bench_service.sh [SECONDS_PER_CASE]   (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
bash scripts/setup.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j"${BUILD_JOBS:-6}" --target plumora-service bench_service_load | grep -vE "^\[[0-9]+/[0-9]+\]" || true
bin=build/bench/src/service/plumora-service
load=build/bench/bench/bench_service_load
data=$(mktemp -d)
log=$(mktemp)
port=${PORT:-18480}
# THREADS=N sets the service's event threads (its default: one per core).
"$bin" serve --data-dir "$data" --port "$port" ${THREADS:+--threads "$THREADS"} >"$log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$data" "$log"' EXIT
for _ in $(seq 50); do grep -q listening "$log" && break; sleep 0.1; done
echo "plumora-service on port $port, $(nproc) cores, $seconds s per case"
# What the figures depend on most: submits wait for the disk's flush, and
# a busy machine shares its cores.
flush=$(dd if=/dev/zero of="$data/flush-probe" bs=4k count=200 oflag=dsync 2>&1 | awk '/copied/ {printf "%.2f", $(NF-3) * 1000 / 200}')
rm -f "$data/flush-probe"
echo "disk: ${flush} ms per flushed 4 KiB write; load average $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
for scenario in new-missions results submit; do
  for clients in 1 10 100; do
    "$load" --port "$port" --data-dir "$data" --scenario "$scenario" --clients "$clients" --seconds "$seconds" || status=1
  done
done
"$load" --port "$port" --data-dir "$data" --scenario upload --clients 10 --seconds "$seconds" --upload-bytes 1048576 || status=1
echo "log lines written: $(wc -l <"$log")"
exit $status
