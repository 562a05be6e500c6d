#!/usr/bin/env bash
# The mission list of a player with MISSIONS taken missions (default 5000,
# one a minute: half Accomplished with a 300-byte report, the rest running or
# expired; every tenth report has a phone camera's 12-megapixel photo of
# about 1.6 MB, made here with netpbm), opened and dragged through in a
# window under a virtual X server: first the expanded view, then the compact
# one. PHOTO=small gives every report the 1080 x 1920 picture of the
# resources instead. Usage:
#   bench/list_window.sh [PLUMORA_BINARY] [RESOURCES_DIR] [MISSIONS]
# Prints the busiest frame of each opening and of each stretch of dragging
# (the game's work + drawing + presenting), the most game work of a frame
# there (what a phone's GPU does not take over), and leaves every frame in $OUT
# (default /tmp/plumora_list_frames.tsv).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/release/plumora}
res=${2:-$(dirname "$bin")/resources}
n=${3:-5000}
out=${OUT:-/tmp/plumora_list_frames.tsv}
device=${DEVICE:-iphone}
photo_kind=${PHOTO:-camera}
for tool in Xvfb xdotool sqlite3 ppmforge pgmnoise pnmtojpeg; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
# A player past the first start's two introduction pages.
printf 'wait 9000\ntap "AWESOME"\nwait 5000\ntap "PLUMORA !"\nwait 3000\nexpect scene scene_menu\nquit\n' |
    "$bin" --headless --device "$device" --data-dir "$data" --resources "$res" >/dev/null 2>&1

report="Walked the long way round and talked to the baker about bread. "
report="$report$report$report$report$report$report"
sqlite3 "$data/documents/QV_data.db" <<SQL
WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < $n)
INSERT INTO missions (text, level, status, date_assigned, report_text)
SELECT 'Mission number ' || i || ': do something kind for a stranger today', 1 + i % 9,
       CASE WHEN i % 2 = 0 THEN 3 WHEN i % 4 = 1 AND i < 2000 THEN 2 ELSE 5 END,
       strftime('%s', 'now') - 60 * i - 1,
       CASE WHEN i % 2 = 0 THEN substr(printf('Report %5d ', i) || '$report', 1, 300) ELSE '' END
FROM k;
SQL
if [ "$photo_kind" = small ]; then
    # A phone's portrait picture (1080 x 1920) for every Accomplished one.
    photo=$res/bg5@3x.jpg
    every=1
else
    # A camera's 4000 x 3000 photo: clouds with a little grain, so that it
    # weighs what a phone's does. One file, linked for every tenth report.
    photo=$data/camera.jpg
    ppmforge -clouds -width 4000 -height 3000 2>/dev/null >"$data/clouds.ppm"
    pgmnoise 4000 3000 2>/dev/null | pgmtoppm white | pamfunc -multiplier 0.05 >"$data/grain.ppm" 2>/dev/null
    pamarith -add "$data/clouds.ppm" "$data/grain.ppm" 2>/dev/null | pnmtojpeg -quality 88 >"$photo"
    rm -f "$data/clouds.ppm" "$data/grain.ppm"
    every=10
fi
k=0
for id in $(sqlite3 "$data/documents/QV_data.db" "SELECT id FROM missions WHERE status = 3 AND report_text LIKE 'Report%' ORDER BY id"); do
    if [ $((k % every)) -eq 0 ]; then ln "$photo" "$data/documents/mimage_$id.jpg" 2>/dev/null || cp "$photo" "$data/documents/mimage_$id.jpg"; fi
    k=$((k + 1))
done
echo "photos: $(ls "$data/documents" | grep -c '^mimage_') of $(du -k "$photo" | cut -f1) KB ($photo_kind)"

source "$here/bench/virtual_display.sh"
start_virtual_display
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$data"' EXIT
sleep 1

# The mouse does the taps, so that their work falls in the frames it would
# for a player (a script's tap runs between frames).
printf 'wait 600000\n' >"$data/list.script"
start=$(date +%s%N)
DISPLAY=$display SDL_AUDIODRIVER=dummy "$bin" --device "$device" --data-dir "$data" --resources "$res" \
    --frame-stats "$out" --script "$data/list.script" >/dev/null 2>/tmp/plumora_list_stderr.txt &
game=$!
ms() { echo $((($(date +%s%N) - start) / 1000000)); }
marks=()

# Clicks at a share (in hundredths) of the window's width and height.
click() {
    local win=$1 fx=$2 fy=$3
    eval "$(DISPLAY=$display xdotool getwindowgeometry --shell "$win")"
    DISPLAY=$display xdotool mousemove --window "$win" $((WIDTH * fx / 100)) $((HEIGHT * fy / 100)) click 1
}

# Drags the list with the mouse for `strokes` strokes of 10 steps.
drag() {
    local win=$1 strokes=$2 dir=$3 w h x y0 y1
    eval "$(DISPLAY=$display xdotool getwindowgeometry --shell "$win")"
    w=$WIDTH h=$HEIGHT x=$((w / 2))
    if [ "$dir" = up ]; then y0=$((h * 7 / 10)) y1=$((h * 3 / 10)); else y0=$((h * 3 / 10)) y1=$((h * 7 / 10)); fi
    for _ in $(seq "$strokes"); do
        DISPLAY=$display xdotool mousemove --window "$win" "$x" "$y0" mousedown 1
        for k in $(seq 1 10); do
            DISPLAY=$display xdotool mousemove --window "$win" "$x" $((y0 + (y1 - y0) * k / 10))
            sleep 0.016
        done
        DISPLAY=$display xdotool mouseup 1
        sleep 0.3  # a glide after each flick
    done
}

sleep 6
win=$(DISPLAY=$display xdotool search --sync --pid "$game" | tail -1)
for view in expanded compact; do
    until [ "$(ms)" -gt $([ $view = expanded ] && echo 8000 || echo 16000) ]; do sleep 0.1; done
    marks+=("$view open $(ms)")
    # The menu's MISSION LIST button (iphone layout), then the list's view switch.
    if [ $view = expanded ]; then click "$win" 50 54; else click "$win" 25 87; fi
    sleep 1.5
    marks+=("$view drag $(ms)")
    drag "$win" 8 up
    drag "$win" 3 down
    marks+=("$view rest $(ms)")
done
kill -TERM "$game"
wait "$game" 2>/dev/null || true

# Frame times are from the start of the loop, a little after the launch:
# each stretch is taken a little wide.
printf '%s\n' "${marks[@]}" | awk -v file="$out" '
    { name[NR] = $1 " " $2; at[NR] = $3 } END {
        while ((getline line < file) > 0) {
            if (line ~ /^#/ || line ~ /^frame/) continue
            split(line, f, "\t")
            busy = f[4] + f[5] + f[6]
            for (i = 1; i < NR; i++) if (f[2] >= at[i] - 1000 && f[2] < at[i + 1] - 300) {
                if (busy > worst[i]) worst[i] = busy
                if (f[4] > work[i]) work[i] = f[4]
                if (f[3] > gap[i]) gap[i] = f[3]
                frames[i]++; if (busy > 1000 / 60) over[i]++
            }
        }
        # Work done between frames (the scripted tap that opens the list)
        # shows only in the interval from one frame to the next.
        for (i = 1; i < NR; i++)
            if (name[i] !~ /rest/)
                printf "%-14s busiest frame %5.1f ms (most game work %5.1f ms), longest interval %5.1f ms, %d frames, %d busy over 16.7 ms\n",
                    name[i], worst[i], work[i], gap[i], frames[i], over[i]
    }'
grep '^#' "$out" || true
