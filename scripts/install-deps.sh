#!/usr/bin/env bash
# Installs the Debian packages that building and testing Kutrem Tavro need, when any is missing.
# Usage: bash scripts/install-deps.sh   (as root, or with sudo available)
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libgtest-dev libgmock-dev libbenchmark-dev
  libkissfft-dev libvorbis-dev libogg-dev libsmf-dev libsndfile1-dev
  libx11-dev libxtst-dev xvfb xauth x11-utils
  libpng-dev libfreetype-dev fonts-dejavu-core
  clang libclang-rt-14-dev
  mingw-w64 g++-mingw-w64-i686 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  dpkg-dev xz-utils
)
# The Windows module is tested under wine (scripts/test-wine.sh): wine32 needs the i386 architecture.
WINE_PACKAGES=(wine wine32 wine64)

if [[ -z ${TAVRO_NO_WINE:-} ]]; then
  PACKAGES+=("${WINE_PACKAGES[@]}")
fi

missing=()
for package in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  if [[ "$status" != "install ok installed" ]]; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} == 0)); then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=()
if [[ $(id -u) -ne 0 ]]; then
  if command -v sudo >/dev/null; then
    SUDO=(sudo)
  else
    echo "install-deps: missing ${missing[*]}; run as root to install them" >&2
    exit 1
  fi
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if [[ " ${missing[*]} " == *" wine32 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${SUDO[@]}" dpkg --add-architecture i386
fi
"${SUDO[@]}" apt-get update
"${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
