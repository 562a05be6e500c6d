#!/usr/bin/env bash
# Builds the game for the browser into build/web/dist, the folder that
# `plumora-service serve --play-dir` serves at /play/. The libraries are built
# from Debian's source packages once (scripts/web_deps.sh keeps them in a
# cache folder); later builds compile only the game.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export NODE_PATH=/usr/share/nodejs
cmake --preset web >/dev/null
cmake --build --preset web -j"$(nproc)"
bash web/package.sh build/web build/web/dist
echo "web build: $(pwd)/build/web/dist"
