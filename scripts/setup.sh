#!/usr/bin/env bash
# Installs the Debian packages the build needs; quiet when all are present.
set -euo pipefail
pkgs=(cmake ninja-build g++ pkg-config git clang-format
      libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libsdl2-mixer-dev libasound2-dev
      libsqlite3-dev libcurl4-openssl-dev libssl-dev libcpp-httplib-dev ca-certificates nlohmann-json3-dev libfmt-dev
      libgtest-dev libgmock-dev libbenchmark-dev
      libjpeg62-turbo-dev libexif-dev libglib2.0-dev
      clang libclang-rt-14-dev
      librsvg2-bin sox libsox-fmt-mp3 lame netpbm
      fonts-lato fonts-dejavu-core fonts-cabinsketch fonts-noto-color-emoji fonttools
      xvfb xauth xdotool sqlite3
      libcpp-httplib-dev libjpeg-dev chromium wrk openssl
      postgresql libpq-dev nginx curl libmicrohttpd-dev
      emscripten dpkg-dev autoconf automake libtool autopoint gettext tcl
      brotli)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
