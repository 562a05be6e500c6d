#!/usr/bin/env bash
# A monkey's run and the replay of the script it wrote take the same course:
# both end on the same screen with the same values (the driver's dump of the
# last screen is the same file).
#   same_course.sh PLUMORA SEED STEPS DEVICE ZONE
set -euo pipefail
exe=$(realpath "$1")
seed=$2 steps=$3 device=$4 zone=$5
scratch=$(mktemp -d "${TMPDIR:-/tmp}/plumora-course.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/monkey" "$scratch/replay"
cd "$scratch/monkey"
TZ=$zone "$exe" --headless --device "$device" --now 1767225600 --data-dir data --test-pictures pictures \
  --monkey "$seed" --monkey-steps "$steps" --monkey-script ../steps.script --dump-at-end ../monkey.json >log.txt 2>&1 ||
  { tail -n 20 log.txt; exit 1; }
cd "$scratch/replay"
# The game's own chance (the missions drawn, the sparkles) is the seed the
# script's header names.
drawn=$(sed -n 's/^# seed: //p' ../steps.script | head -n 1)
TZ=$zone "$exe" --headless --device "$device" --now 1767225600 --seed "$drawn" --data-dir data --test-pictures pictures \
  --script ../steps.script --check-invariants --dump-at-end ../replay.json >log.txt 2>&1 ||
  { tail -n 20 log.txt; exit 1; }
if ! cmp -s ../monkey.json ../replay.json; then
  echo "the replay of monkey seed $seed ended elsewhere than the monkey:"
  diff ../monkey.json ../replay.json | head -n 40
  exit 1
fi
echo "monkey seed $seed and its replay ended alike after $steps steps"
