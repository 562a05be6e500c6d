#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test
# (the monkey's soak among them: label monkey), runs them again on the Release build,
# then fuzzes the parsers of outside input for a short, bounded time, and
# runs the browser build's tests in headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$(nproc)"
ctest --preset asan "$@"
# The same suite on the build players run: a fault that only the real
# allocator or the optimiser shows (a freed address reused) fails here.
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
ctest --preset release "$@"
# Then the parsers of outside input under libFuzzer (clang), each for a
# bounded time (PLUMORA_FUZZ_SECONDS, 15 by default).
cmake --preset fuzz -DPLUMORA_FUZZ_SECONDS="${PLUMORA_FUZZ_SECONDS:-15}" >/dev/null
cmake --build --preset fuzz -j"$(nproc)"
ctest --preset fuzz
# The benchmarks are not run here (their figures need a quiet machine), but
# they must keep building.
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)"
# The browser build, in Debian's Chromium: the same scripts in the page, its
# pictures against the desktop's, what a reload keeps, the loader, the
# service worker (scripts/web_test.sh; the libraries are built once into a
# cache folder, see docs/browser.md).
bash scripts/web_test.sh
