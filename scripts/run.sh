#!/usr/bin/env bash
# Builds the game (Release) and opens its window. Extra arguments go to the game.
#
#   ./scripts/run.sh --with-service [GAME OPTIONS]
# also starts the web service (plumora-service) on this machine, on a free
# loopback port, and points the game at it; the service stops with the game.
# Its data stays in $PLUMORA_SERVICE_DATA (default: plumora-service beside the
# game's data directory), its log in service.log there.
#
#   ./scripts/run.sh --web [SERVICE OPTIONS]
# builds the game for the browser (scripts/web_build.sh), starts the web
# service serving it at /play/ and prints the address to open; the service
# runs until Ctrl-C. Extra arguments go to the service (for a phone on the
# same network: --host 0.0.0.0 --tls-cert FILE --tls-key FILE; see
# docs/browser.md).
set -euo pipefail
cd "$(dirname "$0")/.."

with_service=0
web=0
args=()
for a in "$@"; do
  case "$a" in
    --with-service) with_service=1 ;;
    --web) web=1 ;;
    *) args+=("$a") ;;
  esac
done

bash scripts/setup.sh
cmake --preset release >/dev/null
# Only what is played: the game (its resources come with it) and the service.
cmake --build --preset release -j"$(nproc)" --target plumora plumora-service

if [ $web -eq 1 ]; then
  bash scripts/web_build.sh
  with_service=1
fi

if [ $with_service -eq 0 ]; then
  exec ./build/release/plumora "${args[@]}"
fi

data="${PLUMORA_SERVICE_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/plumora-service}"
mkdir -p "$data"
log="$data/service.log"
: > "$log"
service_args=(serve --data-dir "$data" --port 0)
if [ $web -eq 1 ]; then service_args+=(--play-dir "$(pwd)/build/web/dist" "${args[@]}"); fi
./build/release/src/service/plumora-service "${service_args[@]}" >>"$log" 2>&1 &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true' EXIT

url=""
for _ in $(seq 1 100); do
  url=$(grep -o 'listening on https\?://[^ ]*' "$log" | head -n1 | sed 's/listening on //') || true
  [ -n "$url" ] && break
  if ! kill -0 "$service_pid" 2>/dev/null; then
    echo "plumora-service did not start; see $log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$url" ]; then
  echo "plumora-service did not say where it listens; see $log" >&2
  exit 1
fi
echo "plumora-service at $url (data and log in $data)"
if [ $web -eq 1 ]; then
  echo "the game in the browser: $url/play/"
  echo "stop with Ctrl-C"
  wait "$service_pid"
  exit $?
fi
echo "operate it with: ./build/release/src/service/plumora-service admin --data-dir '$data' suggestions"
PLUMORA_WEB_SERVICE_HOST="$url" ./build/release/plumora "${args[@]}"
