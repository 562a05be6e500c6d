#!/usr/bin/env bash
# CPU of the game's window while nothing on screen moves (the menu at rest),
# under a virtual X server. Usage:
#   bench/idle_cpu.sh [PLUMORA_BINARY] [RESOURCES_DIR] [SECONDS]
# Prints the share of one core used over SECONDS (default 10) after the menu
# has settled, and leaves the per-frame statistics in $OUT (default
# /tmp/plumora_idle_frames.tsv) when the binary knows --frame-stats.
# SCREEN="MISSION LIST" (a menu button's label) measures that screen at rest
# instead of the menu; SCENE names the scene the tap must lead to (by default
# the one the menu's buttons open), and the run fails when another is shown.
# The player then has a few missions (the list of a player with none opens
# nothing).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/release/plumora}
res=${2:-$(dirname "$bin")/resources}
secs=${3:-10}
out=${OUT:-/tmp/plumora_idle_frames.tsv}
device=${DEVICE:-iphone}
command -v Xvfb >/dev/null || { echo "Xvfb is missing (apt-get install xvfb)" >&2; exit 2; }

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
# A player past the first start's two introduction pages.
printf 'wait 9000\ntap "AWESOME"\nwait 5000\ntap "PLUMORA !"\nwait 3000\nexpect scene scene_menu\nquit\n' |
    "$bin" --headless --device "$device" --data-dir "$data" --resources "$res" >/dev/null 2>&1

screen=${SCREEN:-}
if [ -n "$screen" ]; then
    case "$screen" in
        "MISSION LIST") want=scene_list ;;
        "NEW MISSION !") want=scene_mission ;;
        "ABOUT") want=scene_about ;;
        "OPTIONS") want=scene_store ;;
        "SUGGESTIONS") want=scene_suggest ;;
        "BEST REPORTS") want=scene_social ;;
        *) want=${SCENE:-} ;;
    esac
    want=${SCENE:-$want}
    [ -n "$want" ] || { echo "SCENE= must name the scene that \"$screen\" opens" >&2; exit 2; }
    command -v sqlite3 >/dev/null || { echo "sqlite3 is missing (scripts/setup.sh installs it)" >&2; exit 2; }
    sqlite3 "$data/documents/QV_data.db" <<'SQL'
WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < 12)
INSERT INTO missions (text, level, status, date_assigned, report_text)
SELECT 'Mission number ' || i || ': do something kind for a stranger today', 1,
       CASE WHEN i % 2 = 0 THEN 3 ELSE 5 END, strftime('%s', 'now') - 3600 * i - 1,
       CASE WHEN i % 2 = 0 THEN 'Walked the long way round.' ELSE '' END
FROM k;
SQL
fi

source "$here/bench/virtual_display.sh"
start_virtual_display
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$data"' EXIT
sleep 1

script=()
if [ -n "$screen" ]; then
    printf 'wait 8000\ntap "%s"\nwait 3000\nexpect scene %s\nwait 600000\n' "$screen" "$want" >"$data/idle.script"
    script=(--script "$data/idle.script")
fi
stats=()
if "$bin" --help 2>&1 | grep -q -- --frame-stats; then stats=(--frame-stats "$out"); fi
DISPLAY=$display SDL_AUDIODRIVER=dummy "$bin" --device "$device" --data-dir "$data" --resources "$res" \
    "${stats[@]}" "${script[@]}" >/dev/null 2>/tmp/plumora_idle_stderr.txt &
game=$!
sleep $([ -n "$screen" ] && echo 12 || echo 6)  # loading screen, its fades, the entrance

# A tap that led nowhere would measure the menu instead: say so, no figure.
wrong_scene() {
    grep "script line" /tmp/plumora_idle_stderr.txt >&2 || echo "the game ended before the measurement did" >&2
    echo "\"$screen\" did not lead to ${want:-the screen}; nothing measured" >&2
    exit 1
}
kill -0 "$game" 2>/dev/null || wrong_scene
ticks() { awk '{print $14 + $15}' "/proc/$game/stat"; }
# Per thread: the game's own thread apart from the threads of the renderer
# and the audio device, which a phone's GPU and sound chip take over.
threads() {
    for t in /proc/$game/task/*; do
        printf '%s\t%s\n' "$(cat "$t/comm")" "$(awk '{print $14 + $15}' "$t/stat")"
    done
}
t0=$(ticks)
threads >"$data/threads0"
sleep "$secs"
t1=$(ticks)
threads >"$data/threads1"
hz=$(getconf CLK_TCK)
kill -TERM "$game"
wait "$game" 2>/dev/null || true
awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s="$secs" -v name="${screen:-menu}" \
    'BEGIN { printf "%s at rest: %.1f %% of a core over %d s\n", name, 100 * (b - a) / hz / s, s }'
# The renderer's numbered workers are added up under one name.
awk -F'\t' -v hz="$hz" -v s="$secs" '
    { name = $1; sub(/-[0-9]+$/, "", name) }
    FNR == NR { a[name] += $2; next } { b[name] += $2 }
    END { for (k in b) printf "  %-16s %5.1f %% of a core\n", k, 100 * (b[k] - a[k]) / hz / s }
' "$data/threads0" "$data/threads1" | sort -k2 -rn
if [ ${#stats[@]} -gt 0 ]; then
    awk -F'\t' -v from=$(( ($([ -n "$screen" ] && echo 12 || echo 6)) * 1000 )) 'NR > 1 && $1 !~ /^#/ && $2 > from { n++; d += $7 } END { printf "frames drawn after 6 s: %d of %d\n", d, n }' "$out"
fi
