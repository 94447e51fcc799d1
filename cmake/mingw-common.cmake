# Shared by the mingw-w64 toolchain files (mingw-i686.cmake, mingw-x86_64.cmake), which set
# TAVRO_MINGW_TRIPLE and CMAKE_SYSTEM_PROCESSOR before they include this file.
#
# The posix thread flavour of the compiler is used: the engine needs std::thread and std::mutex,
# which the win32 flavour of GCC 12 lacks. Its winpthread is linked statically with the runtime.
set(CMAKE_SYSTEM_NAME Windows)

find_program(TAVRO_MINGW_CC NAMES ${TAVRO_MINGW_TRIPLE}-gcc-posix ${TAVRO_MINGW_TRIPLE}-gcc REQUIRED)
find_program(TAVRO_MINGW_CXX NAMES ${TAVRO_MINGW_TRIPLE}-g++-posix ${TAVRO_MINGW_TRIPLE}-g++ REQUIRED)
set(CMAKE_C_COMPILER ${TAVRO_MINGW_CC})
set(CMAKE_CXX_COMPILER ${TAVRO_MINGW_CXX})
set(CMAKE_RC_COMPILER ${TAVRO_MINGW_TRIPLE}-windres)

# SSE2 floating point (strict single precision, no x87 excess precision) for everything built with
# this file, the cross-built dependencies included.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
# Static runtime: the DLL needs no libgcc, libstdc++ or winpthread DLL beside it.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Where the cross-built dependencies live (build-win32.sh puts them under build-win32/deps).
set(TAVRO_WIN32_DEPS "" CACHE PATH "Prefix of the cross-built dependencies")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVRO_WIN32_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${TAVRO_MINGW_TRIPLE})
if(TAVRO_WIN32_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${TAVRO_WIN32_DEPS})
  # pkg-config must see the cross-built .pc files only, never the build machine's.
  set(ENV{PKG_CONFIG_LIBDIR} "${TAVRO_WIN32_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
