#!/usr/bin/env bash
# The browser tests: builds the desktop game and its service (the tests
# start the real service and compare the page's pictures with the desktop's),
# builds and packages the web build, then drives the machine's Chromium with
# npm's playwright-core (which downloads no browser).
#   scripts/web_test.sh [node --test options or test files]
# PLUMORA_WEB_NO_BUILD=1 tests the web build already in build/web/dist.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
command -v node >/dev/null || { echo "web_test: node is missing (Debian package nodejs)" >&2; exit 1; }
command -v npm >/dev/null || { echo "web_test: npm is missing (Debian package npm)" >&2; exit 1; }

cmake --preset release >/dev/null
cmake --build --preset release -j6 --target plumora plumora-service

if [[ ${PLUMORA_WEB_NO_BUILD:-} != 1 ]]; then
  if [[ -f scripts/web_build.sh ]]; then
    bash scripts/web_build.sh
  else
    echo "web_test: no scripts/web_build.sh in this tree; testing whatever is in build/web/dist"
  fi
fi

cd tests/web
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
npm ci --no-audit --no-fund --ignore-scripts --loglevel=error
if [[ $# -eq 0 ]]; then set -- random.test.mjs compare.test.mjs package.test.mjs page.test.mjs game.test.mjs; fi
exec node --test --test-concurrency=1 "$@"
