#!/usr/bin/env bash
# Every C++ file follows the repository's .clang-format.
set -u
cd "$1" || exit 1
if ! command -v clang-format >/dev/null 2>&1; then
  echo "clang-format is not installed"
  exit 1
fi
out=$(git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run 2>&1 | grep "warning:" | cut -d: -f1 | sort -u)
if [ -n "$out" ]; then
  echo "not formatted (run clang-format -i on them):"
  echo "$out"
  echo "0 passed, 1 failed"
  exit 1
fi
echo "1 passed, 0 failed"
