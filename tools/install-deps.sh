#!/usr/bin/env bash
# Installs what the build and the tests need and is not yet on the machine.
# Safe to run again: it asks apt-get only for missing packages and runs
# `npm ci` only when node_modules does not match the lock file.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev liblzma-dev libzip-dev nlohmann-json3-dev
  # The LZMA SDK's reference decoder as C source (LzmaDec.c 9.22), under our XZ layer.
  lzma-dev
  # zlib, under our ZIP reader (inflate, CRC-32) and the XZ layer's CRC32.
  zlib1g-dev
  libbrotli-dev brotli libssl-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev xvfb xauth
  # xdotool drives the windows under Xvfb in the display tests (presses, drags, keys)
  xdotool
  # imagemagick's import takes the screenshots of the real window for review
  imagemagick
  # tools/make_icon.sh (run by hand): the icon's images from icons/logo.svg
  librsvg2-bin
  zip unzip xz-utils libarchive-tools liblnk-utils
  chromium-headless-shell nodejs npm
  # the WebView2 bootstrap downloads with the host's curl
  curl
  # The windows build: the mingw-w64 cross compiler with posix threads, its binutils (windres),
  # zlib for the target, GoogleTest's sources to build with it; wrestool reads the resources back
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev googletest icoutils
  # the format check (ctest -R format) holds the tree to .clang-format with this version
  clang-format-14
  # a test program signed in Microsoft's name under a root of the tests' own
  openssl osslsigncode
  # ... and its tests under Wine (64-bit); Wine's X11 driver loads these at run time, which
  # Wine only recommends
  wine wine64 libxrender1 libxrandr2 libxi6 libxcursor1 libxcomposite1 libxinerama1 libxfixes3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    # A tool that is already on PATH from elsewhere (node, npm) counts as present.
    case "$p" in
      nodejs) command -v node >/dev/null 2>&1 && continue ;;
      npm) command -v npm >/dev/null 2>&1 && continue ;;
    esac
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -f package-lock.json ]; then
  # npm ci leaves a copy of the lock file in node_modules; when the two agree, nothing to do.
  if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund --loglevel=error
  fi
fi
