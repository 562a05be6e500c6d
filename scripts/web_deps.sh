#!/usr/bin/env bash
# Builds the game's third-party libraries for WebAssembly from Debian's own
# source packages, with Debian's emscripten, into a cache folder that later
# builds reuse (a few minutes the first time, nothing after).
#
#   scripts/web_deps.sh            prints the prefix (the cache folder) when done
#
# The cache lives in $PLUMORA_WEB_CACHE (default ~/.cache/plumora/web); each
# recipe version gets a folder of its own, named after the recipe's hash and
# the compiler's version, so a change to either never reuses a stale build.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
jobs="${PLUMORA_WEB_JOBS:-$(nproc)}"
cache_root="${PLUMORA_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/plumora/web}"
# The key is the recipe (everything below its mark) and the compiler's
# version line. The version is read whole first: a reader that stops after
# one line would end emcc with a broken pipe, which pipefail counts as a
# failure now and then.
version=$(emcc --version 2>/dev/null || true)
key=$( { sed -n '/^# ---- The recipe/,$p' "$here/web_deps.sh"; printf '%s\n' "${version%%$'\n'*}"; } | sha256sum | cut -c1-12)
prefix="$cache_root/deps-$key"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

# ---- The recipe ------------------------------------------------------------
# emscripten's JS optimiser needs acorn, which Debian ships in a folder this
# Node does not search by itself.
export NODE_PATH=/usr/share/nodejs
work="$cache_root/work-$key"
rm -rf "$work" "$prefix"
mkdir -p "$work/src" "$work/build" "$work/logs" "$work/apt/lists/partial" "$work/apt/parts" "$prefix/lib" "$prefix/include"
log="$work/logs"
step() { printf '  %-12s' "$1" >&2; }
ok() { printf 'done (%ss)\n' "$(( $(date +%s) - $1 ))" >&2; }
fail() { echo "failed; see $log/$1.log" >&2; tail -n 30 "$log/$1.log" >&2; exit 1; }

# --- Sources: the machine's own Debian archive, as source lists ------------
echo "Fetching Debian source packages into $work/src" >&2
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  sed 's/^Types: deb$/Types: deb-src/' "$f" > "$work/apt/parts/$(basename "$f")"
done
if [ -f /etc/apt/sources.list ]; then
  sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "$work/apt/parts/plain.list"
fi
apt_opts=(-o "Dir::Etc::SourceParts=$work/apt/parts" -o "Dir::Etc::SourceList=/dev/null"
          -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache::archives=$work/apt")
apt-get "${apt_opts[@]}" update >"$log/apt-update.log" 2>&1 || fail apt-update
(cd "$work/src" && apt-get "${apt_opts[@]}" source --download-only \
   libsdl2 libsdl2-ttf libsdl2-image libsdl2-mixer freetype sqlite3 fmtlib nlohmann-json3 \
   zlib libjpeg-turbo libexif >"$log/apt-source.log" 2>&1) || fail apt-source
(cd "$work/src" && for d in *.dsc; do dpkg-source -x --no-check "$d" >>"$log/unpack.log" 2>&1; done) || fail unpack
srcdir() { find "$work/src" -maxdepth 1 -mindepth 1 -type d -name "$1*" | head -n1; }

export CFLAGS="-O2" CXXFLAGS="-O2"
cmake_common=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_INSTALL_PREFIX=$prefix" "-DCMAKE_PREFIX_PATH=$prefix"
              "-DCMAKE_FIND_ROOT_PATH=$prefix" -DBUILD_SHARED_LIBS=OFF)
cm() {  # name source-dir-glob [cmake args]
  local name=$1 src; src=$(srcdir "$2"); shift 2
  local t0; t0=$(date +%s); step "$name"
  rm -rf "$work/build/$name"; mkdir -p "$work/build/$name"
  (cd "$work/build/$name" && emcmake cmake "$src" "${cmake_common[@]}" "$@" && make -j"$jobs" && make install) \
    >"$log/$name.log" 2>&1 || fail "$name"
  ok "$t0"
}

echo "Building the libraries for WebAssembly into $prefix" >&2
cm sdl2 libsdl2-2 -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF
# zlib's CMake list wants a Windows resource file that Debian's tarball leaves out.
t0=$(date +%s); step zlib
rm -rf "$work/build/zlib"; cp -r "$(srcdir zlib-)" "$work/build/zlib"
(cd "$work/build/zlib" && emconfigure ./configure --static "--prefix=$prefix" && emmake make -j"$jobs" libz.a && emmake make install) \
  >"$log/zlib.log" 2>&1 || fail zlib
ok "$t0"
cm freetype freetype- -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_BROTLI=ON -DFT_DISABLE_PNG=ON \
   "-DZLIB_LIBRARY=$prefix/lib/libz.a" "-DZLIB_INCLUDE_DIR=$prefix/include"
cm sdl2_ttf libsdl2-ttf- "-DSDL2_DIR=$prefix/lib/cmake/SDL2" -DSDL2TTF_SAMPLES=OFF -DSDL2TTF_HARFBUZZ=OFF -DSDL2TTF_VENDORED=OFF
cm sdl2_image libsdl2-image- "-DSDL2_DIR=$prefix/lib/cmake/SDL2" -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_VENDORED=OFF \
   -DSDL2IMAGE_BACKEND_STB=ON -DSDL2IMAGE_DEPS_SHARED=OFF -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_JXL=OFF \
   -DSDL2IMAGE_TIF=OFF -DSDL2IMAGE_WEBP=OFF
cm sdl2_mixer libsdl2-mixer- "-DSDL2_DIR=$prefix/lib/cmake/SDL2" -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_VENDORED=OFF \
   -DSDL2MIXER_DEPS_SHARED=OFF -DSDL2MIXER_CMD=OFF -DSDL2MIXER_FLAC_LIBFLAC=OFF -DSDL2MIXER_FLAC_DRFLAC=ON \
   -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_MP3_DRMP3=ON \
   -DSDL2MIXER_MP3_MPG123=OFF -DSDL2MIXER_VORBIS=STB -DSDL2MIXER_WAVE=ON
# libjpeg-turbo's size check runs its probe under node and reads nonsense;
# wasm32's sizes are known. There is no SIMD for wasm in this version.
cm jpeg libjpeg-turbo- -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF \
   -DSIZE_T=4 -DHAVE_SIZE_T=TRUE -DUNSIGNED_LONG=4 -DHAVE_UNSIGNED_LONG=TRUE
# Debian's libexif tarball has no configure script: make it first.
t0=$(date +%s); step libexif
rm -rf "$work/build/exif"; cp -r "$(srcdir libexif-)" "$work/build/exif"
(cd "$work/build/exif" && autoreconf -fi && \
 emconfigure ./configure --host=wasm32-unknown-emscripten "--prefix=$prefix" --disable-shared --enable-static --disable-nls --disable-docs && \
 emmake make -j"$jobs" -C libexif && emmake make -C libexif install && emmake make install-pkgconfigDATA) \
  >"$log/libexif.log" 2>&1 || fail libexif
ok "$t0"
# SQLite's Debian tarball is the full tree: make the one-file amalgamation
# natively (tclsh), then compile that one file. No threads in this build.
t0=$(date +%s); step sqlite
rm -rf "$work/build/sqlite"; mkdir -p "$work/build/sqlite"
(cd "$work/build/sqlite" && "$(srcdir sqlite3-)/configure" --disable-tcl && make -j"$jobs" sqlite3.c && \
 emcc -O2 -c sqlite3.c -o sqlite3.o -DSQLITE_THREADSAFE=0 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_DEFAULT_MEMSTATUS=0 && \
 emar rcs "$prefix/lib/libsqlite3.a" sqlite3.o && cp sqlite3.h sqlite3ext.h "$prefix/include/") \
  >"$log/sqlite.log" 2>&1 || fail sqlite
ok "$t0"
cm fmt fmtlib- -DFMT_DOC=OFF -DFMT_TEST=OFF
cm json nlohmann-json3- -DJSON_BuildTests=OFF

touch "$prefix/.complete"
# The sources and build trees are only needed once.
rm -rf "$work"
# Older recipes' folders are dead weight.
find "$cache_root" -maxdepth 1 -mindepth 1 -name 'deps-*' ! -name "deps-$key" -exec rm -rf {} + 2>/dev/null || true
echo "$prefix"
