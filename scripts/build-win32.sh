#!/usr/bin/env bash
# Cross-builds the 32-bit Windows module build-win32/kutrem_tavro.dll with mingw-w64 (i686), and the
# end-to-end runner tavro-e2e.exe beside it.
#
# Its libraries (KISS FFT, libogg, libvorbis) are built from Debian's source packages with the same
# compiler and flags into build-win32/deps/prefix, once: later runs reuse them.
#
# Usage: bash scripts/build-win32.sh
# Environment: TAVRO_JOBS (parallel jobs), TAVRO_SKIP_INSTALL=1 (dependencies already checked),
#   TAVRO_WIN_ARCH=x86_64 (a 64-bit module in build-win64 instead, for wine on machines that run no
#   32-bit code)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$TAVRO_ROOT"

case ${TAVRO_WIN_ARCH:-i686} in
  i686) out=build-win32 ;;
  x86_64) out=build-win64 ;;
  *) echo "build-win32: TAVRO_WIN_ARCH must be i686 or x86_64" >&2; exit 2 ;;
esac
deps=$TAVRO_ROOT/$out/deps
prefix=$deps/prefix
# The unpacked sources serve both word sizes.
sources=$TAVRO_ROOT/build-win32/deps/src
toolchain=$TAVRO_ROOT/cmake/mingw-${TAVRO_WIN_ARCH:-i686}.cmake
# Debian source package, then the CMake options that build it as a static library.
SOURCE_PACKAGES=(kissfft libogg libvorbis)
declare -A OPTIONS=(
  [kissfft]="-DCMAKE_INSTALL_INCLUDEDIR=include -DCMAKE_INSTALL_BINDIR=bin -DKISSFFT_DATATYPE=float -DKISSFFT_STATIC=ON -DKISSFFT_TEST=OFF -DKISSFFT_TOOLS=OFF -DKISSFFT_PKGCONFIG=ON -DKISSFFT_OPENMP=OFF"
  [libogg]="-DBUILD_SHARED_LIBS=OFF -DINSTALL_DOCS=OFF"
  [libvorbis]="-DBUILD_SHARED_LIBS=OFF"
)

if [[ ${TAVRO_SKIP_INSTALL:-0} != 1 ]]; then
  bash scripts/install-deps.sh
fi

SUDO=()
[[ $(id -u) -ne 0 ]] && SUDO=(sudo)

# Makes apt-get source work: adds deb-src twins of the configured Debian sources when there are none.
ensure_deb_src() {
  if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return
  fi
  log "adding deb-src entries to the apt sources" >&2
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      "${SUDO[@]}" tee /etc/apt/sources.list.d/tavro-deb-src.sources >/dev/null
  else
    grep -hE '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      sed -E 's/^deb /deb-src /' | "${SUDO[@]}" tee /etc/apt/sources.list.d/tavro-deb-src.list >/dev/null
  fi
}

updated=0
fetch_source() {  # fetch_source <package>: prints the unpacked source folder
  local package=$1
  local dir
  dir=$(find "$sources" -maxdepth 1 -type d -name "$package-[0-9]*" | head -n 1)
  if [[ -z $dir ]]; then
    if [[ $updated -eq 0 ]]; then
      ensure_deb_src
      "${SUDO[@]}" apt-get update -qq >&2
      updated=1
    fi
    (cd "$sources" && apt-get source -qq "$package" >&2)
    dir=$(find "$sources" -maxdepth 1 -type d -name "$package-[0-9]*" | head -n 1)
  fi
  [[ -n $dir ]] || { echo "build-win32: apt-get source $package gave no source folder" >&2; return 1; }
  echo "$dir"
}

mkdir -p "$sources" "$deps/stamps" "$prefix"
for package in "${SOURCE_PACKAGES[@]}"; do
  stamp=$deps/stamps/$package
  [[ -f $stamp ]] && continue
  log "cross-building $package"
  source_dir=$(fetch_source "$package")
  # shellcheck disable=SC2086
  cmake -S "$source_dir" -B "$deps/build/$package" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTAVRO_WIN32_DEPS="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_PREFIX_PATH="$prefix" \
    ${OPTIONS[$package]}
  cmake --build "$deps/build/$package" -j "$TAVRO_JOBS"
  cmake --install "$deps/build/$package"
  touch "$stamp"
done

log "cross-building the module ($out)"
configure "$out" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTAVRO_WIN32_DEPS="$prefix" \
  -DTAVRO_BUILD_TESTS=OFF -DTAVRO_BUILD_BENCH=OFF -DTAVRO_BUILD_TOOLS=OFF
if [[ -f platform/vst/entry.cpp ]]; then
  cmake --build "$out" -j "$TAVRO_JOBS" --target kutrem_tavro tavro-e2e tavro-kit-window
  echo "build-win32: wrote $TAVRO_ROOT/$out/kutrem_tavro.dll and $out/tavro-e2e.exe"
else
  cmake --build "$out" -j "$TAVRO_JOBS" --target tavro_engine
  echo "build-win32: no module entry yet; built the engine library only"
fi
