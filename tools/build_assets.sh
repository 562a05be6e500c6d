#!/usr/bin/env bash
# Builds the game's resource root from the text sources under assets/.
#
#   bash tools/build_assets.sh SRC_ASSETS_DIR OUT_DIR
#
# images/<name>.svg       -> <name>.png, <name>@2x.png, <name>@3x.png (the SVG's
#                            width/height are the 1x content size); backgrounds and
#                            photos become .jpg. SVGs starting with "_" are shared
#                            parts that other SVGs link and are not emitted.
# images/*.json           -> copied (frame layouts of image sheets)
# sounds/<dir>/<file>.sh  -> <dir>/<file>, a recipe run with sounds/lib.sh loaded
# fonts, their licences, MissionList.txt and particles/*.json are copied.
#
# Every output is rebuilt only when it is older than its sources or this script,
# so a build with nothing changed costs a few file stats. Outputs are written to a
# temporary name and moved into place, so an interrupted build never leaves a
# fresh-looking broken file behind.
set -euo pipefail

die() { echo "build_assets: $*" >&2; exit 1; }

[[ $# -eq 2 ]] || die "usage: build_assets.sh SRC_ASSETS_DIR OUT_DIR"
SRC=$(cd "$1" 2>/dev/null && pwd) || die "missing source directory: $1"
mkdir -p "$2" || die "cannot create output directory: $2"
OUT=$(cd "$2" && pwd)
SELF="${BASH_SOURCE[0]}"

# Backgrounds and photos are photographic-looking and opaque: JPEG keeps them small.
isJpeg() { [[ $1 =~ ^(bg[0-9]+|kiosk_photo)$ ]]; }

# --- What must be on the machine -----------------------------------------------
needTool() { command -v "$1" >/dev/null 2>&1 || die "missing tool '$1' (Debian package $2)"; }
needTool rsvg-convert librsvg2-bin
needTool sox sox
needTool lame lame
needTool pngtopnm netpbm
needTool pnmtojpeg netpbm
sox -h 2>/dev/null | grep -q 'FORMATS:.* mp3' || die "sox cannot write mp3 (Debian package libsox-fmt-mp3)"

FONT_DIR_LATO=/usr/share/fonts/truetype/lato
FONT_DIR_DEJAVU=/usr/share/fonts/truetype/dejavu
FONT_DIR_CABIN=/usr/share/fonts/truetype/cabinsketch
# resource name | system file | Debian package
FONTS=(
  "Lato-Italic.ttf|$FONT_DIR_LATO/Lato-Italic.ttf|fonts-lato"
  "Lato-BlackItalic.ttf|$FONT_DIR_LATO/Lato-BlackItalic.ttf|fonts-lato"
  "Lato-Regular.ttf|$FONT_DIR_LATO/Lato-Regular.ttf|fonts-lato"
  "Lato-Semibold.ttf|$FONT_DIR_LATO/Lato-Semibold.ttf|fonts-lato"
  "Adventure.ttf|$FONT_DIR_CABIN/CabinSketch-Bold.ttf|fonts-cabinsketch"
  "System.ttf|$FONT_DIR_LATO/Lato-Regular.ttf|fonts-lato"
  "System-Bold.ttf|$FONT_DIR_LATO/Lato-Bold.ttf|fonts-lato"
  "Fallback.ttf|$FONT_DIR_DEJAVU/DejaVuSans.ttf|fonts-dejavu-core"
)
# The colour emoji: Debian's font is 11 MB of bitmaps, most of them joined
# sequences (families, skin tones, flags) drawn without ligatures anyway.
# Every emoji of one character (about 1,500) is 3 MB.
EMOJI_FONT=/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf
EMOJI_PKG=fonts-noto-color-emoji
for entry in "${FONTS[@]}"; do
  IFS='|' read -r _ file pkg <<<"$entry"
  [[ -f $file ]] || die "missing font file $file (Debian package $pkg)"
  [[ -f /usr/share/doc/$pkg/copyright ]] || die "missing licence /usr/share/doc/$pkg/copyright (Debian package $pkg)"
done
[[ -f $EMOJI_FONT ]] || die "missing font file $EMOJI_FONT (Debian package $EMOJI_PKG)"
[[ -f /usr/share/doc/$EMOJI_PKG/copyright ]] || die "missing licence /usr/share/doc/$EMOJI_PKG/copyright (Debian package $EMOJI_PKG)"
needTool pyftsubset fonttools
[[ -d $SRC/images ]] || die "missing directory $SRC/images"
[[ -d $SRC/sounds ]] || die "missing directory $SRC/sounds"
[[ -f $SRC/sounds/lib.sh ]] || die "missing file $SRC/sounds/lib.sh"

TMP=$(mktemp -d "$OUT/.build.XXXXXX")
trap 'rm -rf "$TMP"' EXIT

# --- Staleness ----------------------------------------------------------------------
# stale OUTPUT SOURCE...: true when OUTPUT is missing or older than a source or this script.
stale() {
  local out=$1; shift
  [[ -e $out ]] || return 0
  [[ $SELF -nt $out ]] && return 0
  local s
  for s in "$@"; do [[ $s -nt $out ]] && return 0; done
  return 1
}

# copyIfStale SRC DST: copies keeping the timestamp, so equal times mean up to date
# (and an older source is another file: a resource now copied from elsewhere).
built=0
copyIfStale() {
  if [[ ! -e $2 || $1 -nt $2 || $1 -ot $2 ]]; then
    [[ -d ${2%/*} ]] || mkdir -p "${2%/*}"
    cp -p "$1" "$2.tmp.$$" && mv -f "$2.tmp.$$" "$2"
    built=$((built + 1))
  fi
}

# --- Jobs -------------------------------------------------------------------------------
# The first build renders a few hundred rasters and synthesises the music, so the
# work runs in parallel; each job writes its own error log.
maxJobs=$(nproc 2>/dev/null || echo 4)
running=0
jobSeq=0
declare -A jobLog=()
failedLogs=()
reapOne() {
  local pid=""
  if ! wait -n -p pid; then
    [[ -n $pid && -n ${jobLog[$pid]:-} ]] && failedLogs+=("${jobLog[$pid]}")
    [[ -n $pid ]] || failedLogs+=("")
  fi
  running=$((running - 1))
}
launch() {
  ((running >= maxJobs)) && reapOne
  jobSeq=$((jobSeq + 1))
  local log="$TMP/job$jobSeq.log"
  ( "$@" ) >"$log" 2>&1 &
  jobLog[$!]=$log
  running=$((running + 1))
  built=$((built + 1))
}
waitAll() {
  while ((running > 0)); do reapOne; done
}

# --- Images ---------------------------------------------------------------------------------
# The SVG files an image links (href="x.svg") are sources of that image too.
# Reads the file in-process: this runs for every image on every build.
svgText=""
svgLinks=()
readSvg() {
  local svg=$1 text ref
  svgText=""
  IFS= read -r -d '' svgText <"$svg" || true
  svgLinks=()
  text=$svgText
  while [[ $text =~ href=\"([^\"#]+\.svg)\" ]]; do
    ref=${BASH_REMATCH[1]}
    svgLinks+=("${svg%/*}/$ref")
    text=${text#*"$ref"}
  done
}

renderImage() {
  local svg=$1 name=$2 w=$3 h=$4 scale=$5 out=$6
  local pw=$((w * scale)) ph=$((h * scale)) tmp="$TMP/$name@$scale"
  if isJpeg "$name"; then
    rsvg-convert -w "$pw" -h "$ph" -b '#ffffff' "$svg" -o "$tmp.png" \
      || { echo "build_assets: cannot render $svg"; return 1; }
    pngtopnm "$tmp.png" 2>/dev/null | pnmtojpeg --quality=88 --optimize >"$tmp.jpg" \
      || { echo "build_assets: cannot encode $out"; return 1; }
    mv -f "$tmp.jpg" "$out"
  else
    rsvg-convert -w "$pw" -h "$ph" "$svg" -o "$tmp.png" \
      || { echo "build_assets: cannot render $svg"; return 1; }
    mv -f "$tmp.png" "$out"
  fi
}

for svg in "$SRC"/images/*.svg; do
  [[ -e $svg ]] || continue
  name=${svg##*/}
  name=${name%.svg}
  [[ $name == _* ]] && continue
  readSvg "$svg"
  rootTag=${svgText#*<svg}
  rootTag=${rootTag%%>*}
  [[ $rootTag =~ [[:space:]]width=\"([0-9]+)\" ]] || die "$svg: root <svg> needs an integer width"
  w=${BASH_REMATCH[1]}
  [[ $rootTag =~ [[:space:]]height=\"([0-9]+)\" ]] || die "$svg: root <svg> needs an integer height"
  h=${BASH_REMATCH[1]}
  ext=png
  isJpeg "$name" && ext=jpg
  deps=("${svgLinks[@]}")
  for d in "${deps[@]}"; do [[ -f $d ]] || die "$svg links missing file $d"; done
  for scale in 1 2 3; do
    suffix=""
    ((scale > 1)) && suffix="@${scale}x"
    out="$OUT/$name$suffix.$ext"
    if stale "$out" "$svg" "${deps[@]}"; then
      launch renderImage "$svg" "$name" "$w" "$h" "$scale" "$out"
    fi
  done
done

for json in "$SRC"/images/*.json; do
  [[ -e $json ]] && copyIfStale "$json" "$OUT/${json##*/}"
done

# --- Sounds -----------------------------------------------------------------------------------
runRecipe() {
  local recipe=$1 out=$2 work
  work=$(mktemp -d "$TMP/snd.XXXXXX")
  local ext=${out##*.}
  (
    cd "$work"
    # shellcheck source=/dev/null
    source "$SRC/sounds/lib.sh"
    OUT_FILE="$work/result.$ext"
    WORK="$work"
    # shellcheck source=/dev/null
    source "$recipe"
    [[ -s $OUT_FILE ]] || { echo "build_assets: recipe $recipe wrote nothing"; exit 1; }
  ) || { echo "build_assets: sound recipe failed: $recipe"; return 1; }
  mv -f "$work/result.$ext" "$out"
  rm -rf "$work"
}

while IFS= read -r -d '' recipe; do
  rel=${recipe#"$SRC/sounds/"}
  [[ $rel == lib.sh ]] && continue
  out="$OUT/${rel%.sh}"
  [[ -d ${out%/*} ]] || mkdir -p "${out%/*}"
  if stale "$out" "$recipe" "$SRC/sounds/lib.sh"; then
    launch runRecipe "$recipe" "$out"
  fi
done < <(find "$SRC/sounds" -name '*.sh' -type f -print0 | sort -z)

# --- Fonts and their licences -------------------------------------------------------------------
for entry in "${FONTS[@]}"; do
  IFS='|' read -r res file pkg <<<"$entry"
  copyIfStale "$file" "$OUT/$res"
  copyIfStale "/usr/share/doc/$pkg/copyright" "$OUT/licences/$pkg.copyright"
done
subsetEmoji() {
  pyftsubset "$EMOJI_FONT" --unicodes='*' --layout-features='' --output-file="$TMP/Emoji.ttf" \
    || { echo "build_assets: cannot subset $EMOJI_FONT"; return 1; }
  mv -f "$TMP/Emoji.ttf" "$OUT/Emoji.ttf"
}
stale "$OUT/Emoji.ttf" "$EMOJI_FONT" && launch subsetEmoji
copyIfStale "/usr/share/doc/$EMOJI_PKG/copyright" "$OUT/licences/$EMOJI_PKG.copyright"

# --- Data written by others ------------------------------------------------------------------------
[[ -f $SRC/MissionList.txt ]] && copyIfStale "$SRC/MissionList.txt" "$OUT/MissionList.txt"
if [[ -d $SRC/particles ]]; then
  for p in "$SRC"/particles/*; do
    [[ -f $p ]] && copyIfStale "$p" "$OUT/${p##*/}"
  done
fi

waitAll
if ((${#failedLogs[@]} > 0)); then
  # only the failed jobs' output: successful ones may chatter (sox warnings)
  for log in "${failedLogs[@]}"; do [[ -n $log ]] && cat "$log"; done | awk 'NF && !seen[$0]++' | head -n 6 >&2
  die "${#failedLogs[@]} resource(s) failed to build (see above)"
fi
((built > 0)) && echo "build_assets: $built resource(s) updated in $OUT"
exit 0
