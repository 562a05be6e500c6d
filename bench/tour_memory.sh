#!/usr/bin/env bash
# Resident memory of the game's window over TOURS tours of its screens
# (default 20), under a virtual X server. A tour goes from the menu to the
# mission list and a report with a photo (back on the menu, a player of
# more than nine missions gets an interstitial ad, closed at once), the best
# reports, the suggestions, the about screen, the options and the records,
# and back to the menu from each.
# Usage:
#   bench/tour_memory.sh [PLUMORA_BINARY] [RESOURCES_DIR] [TOURS]
# Prints VmRSS (from /proc/PID/status) on the menu before the first tour
# and after every tour, then the spread from the third tour on.
# WRAP="heaptrack -o /tmp/tour" (or a valgrind massif command line) runs
# the game under that tool instead; RSS is then the tool's as well.
# GAME_ARGS adds options of the game's (e.g. "--frame-stats FILE").
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/release/plumora}
res=${2:-$(dirname "$bin")/resources}
tours=${3:-20}
device=${DEVICE:-iphone}
for tool in Xvfb sqlite3; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
# A player past the first start's two introduction pages, with missions
# played, so that every button of the menu leads somewhere.
printf 'wait 9000\ntap "AWESOME"\nwait 5000\ntap "PLUMORA !"\nwait 3000\nexpect scene scene_menu\nquit\n' |
    "$bin" --headless --device "$device" --data-dir "$data" --resources "$res" >/dev/null 2>&1
sqlite3 "$data/documents/QV_data.db" <<'SQL'
WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < 12)
INSERT INTO missions (text, level, status, date_assigned, date_complete, report_text)
SELECT 'Mission number ' || i || ': do something kind for a stranger today', 1,
       CASE WHEN i % 2 = 0 THEN 3 ELSE 5 END, strftime('%s', 'now') - 86400 * i - 3600,
       CASE WHEN i % 2 = 0 THEN strftime('%s', 'now') - 86400 * i ELSE 0 END,
       CASE WHEN i % 2 = 0 THEN 'Walked the long way round.' ELSE '' END
FROM k;
SQL
# A phone camera's portrait photo for the report the tour opens.
id=$(sqlite3 "$data/documents/QV_data.db" "SELECT id FROM missions WHERE text LIKE 'Mission number 0:%'")
cp "$res/bg5@3x.jpg" "$data/documents/mimage_$id.jpg"

# One tour; at its end the driver writes a dump file, which tells this
# script that the tour is over and the menu stands again.
tour() {
    cat <<EOF
tap "MISSION LIST"
wait 2000
expect scene scene_list
tap "Mission number 0: do something kind for a stranger today"
wait 2000
expect scene scene_report
tap "MENU"
wait 3000
tap name="close ad"
wait 1000
EOF
    for pair in "BEST REPORTS:scene_social:MENU" "SUGGESTIONS:scene_suggest:MENU" "ABOUT:scene_about:MENU" \
        "OPTIONS:scene_store:MENU" "name=trophy:scene_awards:CONGRATS"; do
        IFS=: read -r button scene back <<<"$pair"
        printf 'expect scene scene_menu\ntap "%s"\nwait %s\nexpect scene %s\ntap "%s"\nwait 1500\n' "$button" \
            "$([ "$scene" = scene_awards ] && echo 3800 || echo 2000)" "$scene" "$back"
    done
}
{
    printf 'wait 8000\nexpect scene scene_menu\ndump %s/tour_0.json\n' "$data"
    for t in $(seq 1 "$tours"); do
        tour
        printf 'expect scene scene_menu\ndump %s/tour_%d.json\n' "$data" "$t"
    done
    printf 'wait 3000\nquit\n'
} >"$data/tour.script"

source "$here/bench/virtual_display.sh"
start_virtual_display
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$data"' EXIT
sleep 1

read -r -a wrap <<<"${WRAP:-}"
read -r -a extra <<<"${GAME_ARGS:-}"
DISPLAY=$display SDL_AUDIODRIVER=dummy "${wrap[@]}" "$bin" --device "$device" --data-dir "$data" \
    --resources "$res" "${extra[@]}" --script "$data/tour.script" >/dev/null 2>"$data/stderr.txt" &
launched=$!
# Under a wrapping tool the game is that tool's child.
game=$launched
for _ in $(seq 50); do
    kid=$(pgrep -P "$launched" -n 2>/dev/null || true)
    if [ ${#wrap[@]} -eq 0 ] || [ -n "$kid" ]; then break; fi
    sleep 0.2
done
[ ${#wrap[@]} -gt 0 ] && [ -n "${kid:-}" ] && game=$kid

rss() { awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$game/status"; }
values=()
for t in $(seq 0 "$tours"); do
    until [ -e "$data/tour_$t.json" ]; do
        if ! kill -0 "$launched" 2>/dev/null; then
            grep -i "line" "$data/stderr.txt" >&2 || true
            echo "the game ended before tour $t did" >&2
            exit 1
        fi
        sleep 0.2
    done
    sleep 0.3  # the dump's own file written and closed
    v=$(rss)
    values+=("$v")
    if [ "$t" -eq 0 ]; then echo "menu before the first tour: $v MiB"; else echo "after tour $t: $v MiB"; fi
done
wait "$launched" 2>/dev/null || true
printf '%s\n' "${values[@]}" | awk 'NR > 3 { if (min == "" || $1 < min) min = $1; if ($1 > max) max = $1 }
    END { printf "from the third tour on: %.1f to %.1f MiB (spread %.1f)\n", min, max, max - min }'
