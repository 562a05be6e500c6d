#!/usr/bin/env bash
# Packages the browser build for serving at /play/.
#
#   web/package.sh IN_DIR OUT_DIR
#
# IN_DIR holds the build's plumora.js, plumora.wasm and plumora.data. OUT_DIR
# is made anew with:
#   - every file that never changes under its name named after its content
#     (plumora.<hash>.wasm, loader.<hash>.js, icon-192.<hash>.png, ...), so a
#     browser keeps it for good and a new build can never meet an old copy;
#   - index.html, manifest.webmanifest and sw.js under fixed names (the
#     service sends them no-cache): the page names the hashed files, the
#     service worker lists them for its offline copy;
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
for f in plumora.js plumora.wasm plumora.data; do
  [[ -s $IN/$f ]] || die "missing $IN/$f (build the web preset first)"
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
# Twice the logo's content size: sharp on most phones, small to download first.
rsvg-convert -w 576 "$LOGO" -o "$WORK/loading.png"
icon192=$(hashed "$WORK/icon-192.png" icon-192 png)
icon512=$(hashed "$WORK/icon-512.png" icon-512 png)
loadingPng=$(hashed "$WORK/loading.png" loading png)

# --- The game and the page's own files.
gameJs=$(hashed "$IN/plumora.js" plumora js)
gameWasm=$(hashed "$IN/plumora.wasm" plumora wasm)
gameData=$(hashed "$IN/plumora.data" plumora data)
loaderJs=$(hashed "$WEB/shell/loader.js" loader js)
pageCss=$(hashed "$WEB/shell/page.css" page css)

size() { stat -c %s "$1"; }
filesJson="{\"js\":\"$gameJs\",\"wasm\":{\"name\":\"$gameWasm\",\"size\":$(size "$IN/plumora.wasm")},\"data\":{\"name\":\"$gameData\",\"size\":$(size "$IN/plumora.data")}}"

# Every name substituted is [a-z0-9.-] only, so it is safe inside sed.
sed -e "s|@ICON_192@|$icon192|g" -e "s|@ICON_512@|$icon512|g" \
  "$WEB/manifest.webmanifest" >"$STAGE/manifest.webmanifest"
sed -e "s|@ICON_192@|$icon192|g" -e "s|@PAGE_CSS@|$pageCss|g" -e "s|@PLUMORA_JS@|$gameJs|g" \
  -e "s|@LOADER_JS@|$loaderJs|g" -e "s|@LOADING_PNG@|$loadingPng|g" -e "s|@FILES_JSON@|$filesJson|g" \
  "$WEB/shell/index.html" >"$STAGE/index.html"
if grep -q '@[A-Z0-9_]*@' "$STAGE/index.html" "$STAGE/manifest.webmanifest"; then
  die "a placeholder was left unfilled: $(grep -o '@[A-Z0-9_]*@' "$STAGE/index.html" "$STAGE/manifest.webmanifest" | head -n 1)"
fi

# --- The service worker's list: the page, the manifest and every hashed file.
# The cache is named after the page and the manifest, which name all the rest.
precache=(index.html manifest.webmanifest)
while IFS= read -r name; do precache+=("$name"); done < <(cd "$STAGE" && ls | grep -E '\.[0-9a-f]{8}\.[a-z]+$' | LC_ALL=C sort)
precacheJson=$(printf '"%s",' "${precache[@]}")
precacheJson="[${precacheJson%,}]"
cacheName="plumora-$(cat "$STAGE/index.html" "$STAGE/manifest.webmanifest" | sha256sum | cut -c1-12)"
sed -e "s|@PRECACHE_JSON@|$precacheJson|" -e "s|@CACHE_NAME@|$cacheName|" "$WEB/sw.js" >"$STAGE/sw.js"

# --- Precompressed copies, kept only where they are smaller.
rm -rf "$WORK"
for f in "$STAGE"/*; do
  case $f in
    *.html | *.js | *.css | *.webmanifest | *.wasm | *.data | *.json) ;;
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
