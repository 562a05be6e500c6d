#!/usr/bin/env bash
# Replays one kept driver script headless and checks the invariants after
# every step (plumora --check-invariants): it passes when the game exits 0
# and everything that must always hold still holds.
#   replay.sh PLUMORA CASE.script
# A case's first comment lines may name the device preset ("# device: NAME"),
# the time zone ("# tz: ZONE"), the start time ("# now: UNIX_SECONDS") and
# the seed of the game's chance ("# seed: N", a monkey's; without it the
# start time's); otherwise an iPhone in UTC at 2026-01-01 00:00. The case runs in a fresh
# data directory, from a scratch directory that holds the test pictures, so
# "photo pictures/turned-6.jpg" names one of them.
set -euo pipefail
exe=$(realpath "$1")
case_file=$(realpath "$2")
header() { sed -n "1,10{s/^# *$1: *//p}" "$case_file" | head -n 1 | tr -d '\r'; }
device=$(header device)
zone=$(header tz)
now=$(header now)
seed=$(header seed)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/plumora-case.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
TZ="${zone:-UTC}" "$exe" --headless --device "${device:-iphone}" --now "${now:-1767225600}" ${seed:+--seed "$seed"} \
  --data-dir "$scratch/data" --test-pictures pictures --script "$case_file" --check-invariants
