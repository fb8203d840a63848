# Cross toolchain: 64-bit Windows with MinGW-w64 (posix threads).
# Tests run under wine64 through cmake/wine-run.sh (CMAKE_CROSSCOMPILING_EMULATOR).
set(VISTREL_MINGW_TRIPLE x86_64-w64-mingw32)
set(VISTREL_MINGW_PROCESSOR x86_64)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake")

get_filename_component(_vistrel_wine_run "${CMAKE_CURRENT_LIST_DIR}/../wine-run.sh" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_vistrel_wine_run}")
unset(_vistrel_wine_run)
