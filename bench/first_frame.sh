#!/usr/bin/env bash
# Time from process start to the loading screen's first frame in a window,
# under a virtual X server, over several cold starts. Usage:
#   bench/first_frame.sh [PLUMORA_BINARY] [RESOURCES_DIR] [RUNS]
# Each run starts the game (a later start: its data directory was made by one
# untimed run before; FIRST=1 gives every run a fresh one) with --frame-stats and
# reads the start-up steps the host writes there (ms since the host began,
# and that moment's wall-clock time, so the time to load the program and its
# libraries counts too). Prints one line per run and the min / median of each
# step. DEVICE picks the preset (default iphone); SDL_AUDIODRIVER is left as
# the caller has it (unset: the machine's own sound output, as a player gets).
# KEEP=DIR keeps each run's frame statistics there.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/release/plumora}
res=${2:-$(dirname "$bin")/resources}
runs=${3:-9}
device=${DEVICE:-iphone}
command -v Xvfb >/dev/null || { echo "Xvfb is missing (apt-get install xvfb)" >&2; exit 2; }
[[ -x $bin ]] || { echo "no program at $bin" >&2; exit 2; }

work=$(mktemp -d)
source "$here/bench/virtual_display.sh"
start_virtual_display
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
sleep 1
printf 'wait 1500\nquit\n' >"$work/script"

steps=(load video window renderer engine audio host game first-work first-draw first-present)
printf '%-4s' run
for s in "${steps[@]}" audio-end total; do printf ' %13s' "$s"; done
printf '\n'
shared=$work/data
if [[ -z ${FIRST:-} ]]; then
    mkdir -p "$shared"
    DISPLAY=$display "$bin" --device "$device" --data-dir "$shared" --resources "$res" --script "$work/script" \
        >/dev/null 2>&1 || { echo "the untimed first start failed" >&2; exit 1; }
fi
for ((i = 1; i <= runs; i++)); do
    data=$shared
    [[ -n ${FIRST:-} ]] && data=$work/data$i
    mkdir -p "$data"
    stats=$work/frames$i.tsv
    # The launch time is taken in the shell that then becomes the game.
    (
        export DISPLAY=$display
        echo "$EPOCHREALTIME" >"$work/t0_$i"
        exec "$bin" --device "$device" --data-dir "$data" --resources "$res" --frame-stats "$stats" \
            --script "$work/script" >/dev/null 2>"$work/stderr$i"
    ) || { echo "run $i failed:" >&2; cat "$work/stderr$i" >&2; exit 1; }
    [[ -n ${KEEP:-} ]] && mkdir -p "$KEEP" && cp "$stats" "$KEEP/frames$i.tsv"
    t0=$(tr -d . <"$work/t0_$i")
    awk -v t0="$t0" -v run="$i" -v list="${steps[*]}" '
        $1 == "#" && $2 == "start-up" && $3 == "origin_epoch_us" { origin = $4 }
        $1 == "#" && $2 == "start-up" && $4 == "at" { at[$3] = $5; took[$3] = $8 }
        END {
            n = split(list, s, " ")
            load = (origin - t0) / 1000.0
            printf "%-4s %13.2f", run, load
            for (k = 2; k <= n; k++) printf " %13.2f", took[s[k]]
            printf " %13.2f %13.2f\n", load + at["audio"], load + at["first-present"]
        }' "$stats"
done | tee "$work/table"

awk -v list="${steps[*]} audio-end total" '
    { for (k = 2; k <= NF; k++) v[k, NR] = $k; rows = NR; cols = NF }
    END {
        for (pass = 1; pass <= 2; pass++) {
            printf "%-4s", pass == 1 ? "min" : "med"
            for (k = 2; k <= cols; k++) {
                m = 0
                for (r = 1; r <= rows; r++) a[++m] = v[k, r]
                # insertion sort: a handful of runs
                for (x = 2; x <= m; x++) { y = a[x]; z = x - 1; while (z > 0 && a[z] > y) { a[z + 1] = a[z]; z-- } a[z + 1] = y }
                val = pass == 1 ? a[1] : (m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2)
                printf " %13.2f", val
            }
            printf "\n"
        }
        print "(ms; load = exec to the host starting; the other steps are their own lengths; audio-end and"
        print " total = since exec, to the sound device being open and to the first frame presented)"
    }' "$work/table"
