#!/usr/bin/env bash
# The browser build's download sizes, first and later visits to the first
# frame over a throttled link, and its frames (see bench/web_load.mjs).
#   bench/web_load.sh [DIST_DIR]     RUNS=5 MBIT=9 RTT_MS=40
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
(cd "$here/tests/web" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
exec node "$here/bench/web_load.mjs" "$@"
