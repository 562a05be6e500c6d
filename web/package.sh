#!/usr/bin/env bash
# Packages the browser build for serving at /play/.
#
#   web/package.sh IN_DIR OUT_DIR
#
# IN_DIR holds the build's plumora.js, plumora.wasm and resources/ (the game's
# resource root). OUT_DIR is made anew with:
#   - every file that never changes under its name named after its content
#     (plumora.<hash>.wasm, loader.<hash>.js, icon-192.<hash>.png, ...), so a
#     browser keeps it for good and a new build can never meet an old copy;
#   - index.html, manifest.webmanifest and sw.js under fixed names (the
#     service sends them no-cache): the page names the hashed files, the
#     service worker lists them for its offline copy;
#   - the resources in parts the page fetches in turn (tar archives, and two
#     plain files for the first frame):
#       system.<hash>.ttf       the System face, all the loading screen draws
#                               text with (the first frame needs it);
#       logo-Nx.<hash>.png      the logo of each image set: the page's own
#                               loading picture, and the loading screen's;
#       common.<hash>.data      the other faces, the effects, the missions;
#       images-Nx.<hash>.data   one per image set: the page fetches the one
#                               the game draws with;
#       music.<hash>.data       the music, last: the screens do not wait for it;
#     the Lato faces cut to the Latin a player types and whatever else only
#     they cover (the Fallback face, kept whole, has the other scripts);
#   - <file>.gz and <file>.br beside every text, code and data file that they
#     make smaller, for the service to send by the browser's Accept-Encoding.
# The same input gives the same output, byte for byte.
set -euo pipefail

die() { echo "package: $*" >&2; exit 1; }
[[ $# -eq 2 ]] || die "usage: web/package.sh IN_DIR OUT_DIR"
IN=$(cd "$1" 2>/dev/null && pwd) || die "missing build directory: $1"
OUT=$2
WEB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
LOGO=$WEB/../assets/images/qve.svg

needTool() { command -v "$1" >/dev/null 2>&1 || die "missing tool '$1' (Debian package $2)"; }
needTool brotli brotli
needTool gzip gzip
needTool sha256sum coreutils
needTool rsvg-convert librsvg2-bin
needTool tar tar
needTool pyftsubset fonttools
needTool ttx fonttools
for f in plumora.js plumora.wasm; do
  [[ -s $IN/$f ]] || die "missing $IN/$f (build the web preset first)"
done
RES=$IN/resources
[[ -d $RES ]] || die "missing $RES (build the web preset first)"
for f in System.ttf Fallback.ttf qve.png qve@2x.png qve@3x.png; do
  [[ -s $RES/$f ]] || die "missing $RES/$f"
done
[[ -f $LOGO ]] || die "missing $LOGO"

mkdir -p "$(dirname "$OUT")"
OUT_PARENT=$(cd "$(dirname "$OUT")" && pwd)
OUT=$OUT_PARENT/$(basename "$OUT")
STAGE=$(mktemp -d "$OUT_PARENT/.package.XXXXXX")
trap 'rm -rf "$STAGE"' EXIT
WORK=$STAGE/.work
mkdir "$WORK"

hash8() { sha256sum "$1" | cut -c1-8; }

# hashed SRC STEM EXT: copies SRC as STEM.<hash>.EXT and prints that name.
hashed() {
  local name
  name="$2.$(hash8 "$1").$3"
  cp "$1" "$STAGE/$name"
  echo "$name"
}

# --- The pictures: the game's logo, as its loading screen shows it, and
# square icons of it for the home screen.
viewBox=$(grep -o -m1 'viewBox="[^"]*"' "$LOGO" | head -n 1)
[[ -n $viewBox ]] || die "$LOGO has no viewBox"
# The logo is 4:3; the icon centres it on the game's black with a margin.
square() {
  local size=512 w=464 h=348
  {
    echo "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"$size\" height=\"$size\" viewBox=\"0 0 $size $size\">"
    echo "<rect width=\"$size\" height=\"$size\" fill=\"#000000\"/>"
    sed "0,/<svg[^>]*>/s//<svg x=\"$(((size - w) / 2))\" y=\"$(((size - h) / 2))\" width=\"$w\" height=\"$h\" $viewBox>/" "$LOGO"
    echo "</svg>"
  } >"$WORK/icon.svg"
}
square
rsvg-convert -w 192 -h 192 "$WORK/icon.svg" -o "$WORK/icon-192.png"
rsvg-convert -w 512 -h 512 "$WORK/icon.svg" -o "$WORK/icon-512.png"
icon192=$(hashed "$WORK/icon-192.png" icon-192 png)
icon512=$(hashed "$WORK/icon-512.png" icon-512 png)

# --- The resources, in the parts the page fetches.
size() { stat -c %s "$1"; }
RW=$WORK/resources
cp -a "$RES" "$RW"
rm -rf "$RW"/.build.*

# The Lato faces keep the Latin of the languages written with Latin-1 and
# Latin Extended-A (with Romanian's commas and the capital sharp s), the
# marks that combine with it, the punctuation, currency and signs around it,
# and every character the Fallback face lacks: whatever they lose (the rarer
# Latin, Greek, Cyrillic, ...) the Fallback face, kept whole, draws. Their
# layout tables go: the page's text renderer never reads them. The outlines,
# their hints and the kerning table it does read stay as they are, so the
# glyphs kept draw and space as on the desktop.
latin=(0000-017F 0192 0218-021B 02C6-02DD 0300-036F 1E9E 2000-206F 20A0-20CF 2100-214F 2190-21FF 2200-22FF 25A0-25FF FB00-FB06 FEFF FFFC-FFFD)
codes() { ttx -q -t cmap -o - "$1" | grep -o 'code="0x[0-9a-fA-F]*"' | sed 's/code="0x\(.*\)"/\1/' | tr a-f A-F | LC_ALL=C sort -u; }
codes "$RW/Fallback.ttf" >"$WORK/fallback.codes"
for face in "$RW"/System.ttf "$RW"/System-Bold.ttf "$RW"/Lato-*.ttf; do
  [[ -f $face ]] || continue
  codes "$face" | LC_ALL=C comm -23 - "$WORK/fallback.codes" >"$WORK/own.codes"
  { printf 'U+%s\n' "${latin[@]}"; sed 's/^/U+/' "$WORK/own.codes"; } >"$WORK/keep.codes"
  pyftsubset "$face" --unicodes-file="$WORK/keep.codes" --notdef-outline --legacy-kern --drop-tables+=GSUB,GPOS,GDEF \
    --no-recalc-timestamp --output-file="$face.cut" 2>/dev/null || die "cannot cut $face"
  mv "$face.cut" "$face"
done

# pack NAME FILE...: a tar of those files (paths under the resource root),
# the same bytes for the same files; prints its hashed name.
pack() {
  local stem=$1; shift
  printf '%s\n' "$@" | LC_ALL=C sort >"$WORK/$stem.list"
  tar --format=ustar --owner=0 --group=0 --numeric-owner --mtime=@0 --mode=u=rw,go=r \
    -C "$RW" --no-recursion --verbatim-files-from -T "$WORK/$stem.list" -cf "$WORK/$stem.data"
  hashed "$WORK/$stem.data" "$stem" data
}
entry() { echo "{\"name\":\"$1\",\"size\":$(size "$STAGE/$1")}"; }

# The first frame's: the System face (and the faces that are the same file)
# and the logos.
systemFont=$(hashed "$RW/System.ttf" system ttf)
systemAs='"System.ttf"'
for f in "$RW"/*.ttf; do
  n=$(basename "$f")
  if [[ $n != System.ttf ]] && cmp -s "$f" "$RW/System.ttf"; then
    systemAs+=",\"$n\""
    rm "$f"
  fi
done
rm "$RW/System.ttf"
logos=""
for set in 1 2 3; do
  suffix=$([[ $set == 1 ]] && echo "" || echo "@${set}x")
  logo=$(hashed "$RW/qve$suffix.png" "logo-${set}x" png)
  logos+="\"$set\":{\"name\":\"$logo\",\"size\":$(size "$RW/qve$suffix.png"),\"as\":[\"qve$suffix.png\"]},"
  rm "$RW/qve$suffix.png"
done
images=""
declare -a setFiles
for set in 1 2 3; do
  if [[ $set == 1 ]]; then
    mapfile -t setFiles < <(cd "$RW" && find . -maxdepth 1 -type f \( -name '*.png' -o -name '*.jpg' \) ! -name '*@[23]x.*' | sed 's|^\./||')
  else
    mapfile -t setFiles < <(cd "$RW" && find . -maxdepth 1 -type f -name "*@${set}x.*" | sed 's|^\./||')
  fi
  [[ ${#setFiles[@]} -gt 0 ]] || die "no pictures of set $set in $RES"
  images+="\"$set\":$(entry "$(pack "images-${set}x" "${setFiles[@]}")"),"
  (cd "$RW" && rm -- "${setFiles[@]}")
done
mapfile -t musicFiles < <(cd "$RW" && find MUS -type f 2>/dev/null)
[[ ${#musicFiles[@]} -gt 0 ]] || die "no music in $RES/MUS"
musicData=$(pack music "${musicFiles[@]}")
rm -rf "$RW/MUS"
mapfile -t commonFiles < <(cd "$RW" && find . -type f | sed 's|^\./||')
commonData=$(pack common "${commonFiles[@]}")

# --- The game and the page's own files.
gameJs=$(hashed "$IN/plumora.js" plumora js)
gameWasm=$(hashed "$IN/plumora.wasm" plumora wasm)
loaderJs=$(hashed "$WEB/shell/loader.js" loader js)
pageCss=$(hashed "$WEB/shell/page.css" page css)

filesJson="{\"js\":\"$gameJs\",\"wasm\":{\"name\":\"$gameWasm\",\"size\":$(size "$IN/plumora.wasm")},"
filesJson+="\"font\":{\"name\":\"$systemFont\",\"size\":$(size "$STAGE/$systemFont"),\"as\":[$systemAs]},"
filesJson+="\"logos\":{${logos%,}},\"common\":$(entry "$commonData"),\"images\":{${images%,}},\"music\":$(entry "$musicData")}"

# Every name substituted is [a-z0-9.-] only, so it is safe inside sed.
sed -e "s|@ICON_192@|$icon192|g" -e "s|@ICON_512@|$icon512|g" \
  "$WEB/manifest.webmanifest" >"$STAGE/manifest.webmanifest"
sed -e "s|@ICON_192@|$icon192|g" -e "s|@PAGE_CSS@|$pageCss|g" -e "s|@PLUMORA_JS@|$gameJs|g" \
  -e "s|@PLUMORA_WASM@|$gameWasm|g" -e "s|@SYSTEM_FONT@|$systemFont|g" \
  -e "s|@LOADER_JS@|$loaderJs|g" -e "s|@FILES_JSON@|$filesJson|g" \
  "$WEB/shell/index.html" >"$STAGE/index.html"
if grep -q '@[A-Z0-9_]*@' "$STAGE/index.html" "$STAGE/manifest.webmanifest"; then
  die "a placeholder was left unfilled: $(grep -o '@[A-Z0-9_]*@' "$STAGE/index.html" "$STAGE/manifest.webmanifest" | head -n 1)"
fi

# --- The service worker's lists: the page, the manifest and every hashed
# file, but the pictures of one image set each, which it keeps when the page
# asks (the one set a phone uses). The cache is named after the page and the
# manifest, which name all the rest.
precache=(index.html manifest.webmanifest)
onAsk=()
while IFS= read -r name; do
  if [[ $name =~ ^(images|logo)-[0-9]x\. ]]; then onAsk+=("$name"); else precache+=("$name"); fi
done < <(cd "$STAGE" && ls | grep -E '\.[0-9a-f]{8}\.[a-z]+$' | LC_ALL=C sort)
jsonList() { local l; l=$(printf '"%s",' "$@"); echo "[${l%,}]"; }
cacheName="plumora-$(cat "$STAGE/index.html" "$STAGE/manifest.webmanifest" | sha256sum | cut -c1-12)"
sed -e "s|@PRECACHE_JSON@|$(jsonList "${precache[@]}")|" -e "s|@ON_ASK_JSON@|$(jsonList "${onAsk[@]}")|" \
  -e "s|@CACHE_NAME@|$cacheName|" "$WEB/sw.js" >"$STAGE/sw.js"

# --- Precompressed copies, kept only where they are smaller.
rm -rf "$WORK"
for f in "$STAGE"/*; do
  case $f in
    *.html | *.js | *.css | *.webmanifest | *.wasm | *.data | *.json | *.ttf) ;;
    *) continue ;;
  esac
  gzip -9 -n -c "$f" >"$f.gz"
  brotli -q 11 -c "$f" >"$f.br"
  for z in "$f.gz" "$f.br"; do
    [[ $(size "$z") -lt $(size "$f") ]] || rm "$z"
  done
done

chmod 0755 "$STAGE"
find "$STAGE" -type f -exec chmod 0644 {} +
rm -rf "$OUT"
mv "$STAGE" "$OUT"
trap - EXIT
echo "packaged $(find "$OUT" -type f | wc -l) files into $OUT"
