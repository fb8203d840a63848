# Cross toolchain: 32-bit Windows with MinGW-w64 (posix threads).
# No emulator: this machine cannot run 32-bit Wine, so i686 builds compile and link only.
set(VISTREL_MINGW_TRIPLE i686-w64-mingw32)
set(VISTREL_MINGW_PROCESSOR i686)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake")
