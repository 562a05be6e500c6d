#!/usr/bin/env bash
# Renders the screens a player meets first on several device presets, for a
# person to look at: tools/screenshot_tour.sh OUT_DIR [PLUMORA_BINARY]
set -euo pipefail
out=${1:?usage: screenshot_tour.sh OUT_DIR [PLUMORA_BINARY]}
bin=${2:-build/release/plumora}
mkdir -p "$out"
for device in iphone iphone-notch ipad android android-43; do
  data=$(mktemp -d)
  script=$(mktemp)
  # iOS asks about notifications 3 s after a mission is accepted.
  answer=""
  case $device in iphone*|ipad) answer='tap "Yes Please"' ;; esac
  cat > "$script" <<SCRIPT
wait 6000
screenshot $out/$device-1-first-level.png
tap "AWESOME"
wait 3200
screenshot $out/$device-1-first-level-page-2.png
tap "PLUMORA !"
wait 2500
screenshot $out/$device-2-menu.png
tap "NEW MISSION !"
wait 2500
screenshot $out/$device-3-draw-rolling.png
wait 4000
screenshot $out/$device-4-draw.png
tap name="mission slot 1"
wait 3500
$answer
tap "MENU"
wait 2500
tap "MISSION LIST"
wait 1500
screenshot $out/$device-5-list.png
quit
SCRIPT
  if ! "$bin" --headless --device "$device" --data-dir "$data" --now 1767225600 --script "$script" >/dev/null; then
    echo "screenshot_tour: the tour failed on $device" >&2
  fi
  rm -rf "$data" "$script"
done
ls "$out"
