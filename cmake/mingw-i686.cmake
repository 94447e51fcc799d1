# Cross-compiling the 32-bit Windows module with Debian's mingw-w64 (i686): the product.
#
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
#         -DTAVRO_WIN32_DEPS=<prefix holding the cross-built kissfft, ogg and vorbis>
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TAVRO_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
