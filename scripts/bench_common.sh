# Shared by the service's load scripts (source it once `work` names the
# script's scratch folder): the processes they start end with the script,
# and the folder goes with them.
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A free port below the ephemeral range, where a load tool's own ends would
# not be.
free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 12000))
    ss -ltnH "sport = :$p" | grep -q . || { echo "$p"; return; }
  done
}

wait_port() {  # port log
  for _ in $(seq 1 100); do
    curl -s -o /dev/null "http://127.0.0.1:$1/" && return 0
    sleep 0.1
  done
  echo "nothing answers on port $1" >&2
  cat "$2" >&2
  exit 1
}
