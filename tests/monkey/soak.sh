#!/usr/bin/env bash
# A bounded soak: monkey runs on one device preset, each in a fresh data
# directory, under whatever the build was made with (the sanitizers in the
# asan build), a time zone picked by the seed.
#   soak.sh PLUMORA PRESET OUTDIR STEPS SEED... ("today+N" is a seed made from
#   today's date, so every day's run also tries seeds no run tried before)
# A failing seed's steps are kept as OUTDIR/PRESET-seed-SEED.script, ready to
# be copied into tests/monkey/cases/.
set -uo pipefail
exe=$(realpath "$1")
preset=$2
mkdir -p "$3"
out=$(realpath "$3")
steps=$4
shift 4
zones=(UTC Europe/Berlin America/New_York Asia/Kolkata Australia/Lord_Howe Pacific/Kiritimati America/St_Johns
  Asia/Kathmandu Pacific/Chatham America/Sao_Paulo)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/plumora-soak.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failed=0
for seed in "$@"; do
  if [[ $seed == today+* ]]; then seed=$(($(date -u +%Y%m%d) * 100 + ${seed#today+})); fi
  zone=${zones[$((seed % ${#zones[@]}))]}
  kept="$out/$preset-seed-$seed.script"
  rm -rf "$scratch/run" && mkdir "$scratch/run"
  (cd "$scratch/run" && TZ=$zone "$exe" --headless --device "$preset" --data-dir data --now 1767225600 \
    --test-pictures pictures --monkey "$seed" --monkey-steps "$steps" --monkey-script "$kept" >log.txt 2>&1)
  rc=$?
  if [ $rc -eq 0 ]; then
    rm -f "$kept"
    grep -a "plumora: monkey seed" "$scratch/run/log.txt"
    continue
  fi
  failed=1
  echo "FAILED: monkey seed $seed on $preset in $zone (exit code $rc); the end of its log:"
  tail -n 25 "$scratch/run/log.txt"
  echo "Its steps are in $kept: copy it into tests/monkey/cases/ (a name saying what broke) to keep it as a regression case."
done
exit $failed
