#!/usr/bin/env bash
# Builds (Release) and starts the game's web service, or runs one of its
# admin commands on the same data directory.
#   ./scripts/service.sh [SERVE OPTIONS]     e.g. --port 8080 --host 0.0.0.0
#   ./scripts/service.sh admin COMMAND ...   e.g. admin suggestions
# The data directory is $PLUMORA_SERVICE_DATA, by default
# ${XDG_DATA_HOME:-~/.local/share}/plumora-service.
set -euo pipefail
cd "$(dirname "$0")/.."
data=${PLUMORA_SERVICE_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/plumora-service}
bash scripts/setup.sh
build_log=$(mktemp)
trap 'rm -f "$build_log"' EXIT
if ! { cmake --preset release && cmake --build --preset release -j"${BUILD_JOBS:-$(nproc)}" --target plumora-service; } \
    >"$build_log" 2>&1; then
  cat "$build_log"
  exit 1
fi
bin=./build/release/src/service/plumora-service
if [ "${1:-}" = admin ]; then
  shift
  exec "$bin" admin --data-dir "$data" "$@"
fi
exec "$bin" serve --data-dir "$data" "$@"
