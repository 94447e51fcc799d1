# Cross-compiling a 64-bit Windows module with Debian's mingw-w64 (x86_64). It exists for the tests
# under wine on machines whose kernel runs no 32-bit code (wine32 then cannot start).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TAVRO_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
