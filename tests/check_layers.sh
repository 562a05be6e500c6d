#!/usr/bin/env bash
# Keeps the layers honest: the rules see no engine display code and no SDL,
# and only the desktop module of the engine includes SDL or curl.
set -u
src=$1
fail=0
bad=$(grep -rnE '#include *[<"](SDL|curl/|engine/(display|scene|widget|desktop|core|driver))' "$src"/game/*/rules 2>/dev/null)
if [ -n "$bad" ]; then echo "rules include engine or SDL code:"; echo "$bad"; fail=1; fi
bad=$(grep -rnE '#include *[<"](SDL|curl/)' "$src"/engine --include=*.hpp --include=*.cpp | grep -v "/engine/desktop/")
if [ -n "$bad" ]; then echo "SDL or curl outside engine/desktop:"; echo "$bad"; fail=1; fi
bad=$(grep -rnE '#include *[<"](SDL|curl/|sqlite3)' "$src"/game | grep -v "/rules/")
if [ -n "$bad" ]; then echo "game screens include SDL, curl or sqlite directly:"; echo "$bad"; fail=1; fi
bad=$(grep -rnE '#include *[<"]engine/desktop/' "$src"/game | grep -v "/game/main.cpp")
if [ -n "$bad" ]; then echo "game code includes the desktop module:"; echo "$bad"; fail=1; fi
[ $fail -eq 0 ] && echo "1 passed, 0 failed"
exit $fail
