# Shared part of the MinGW-w64 cross toolchains (included by mingw-x86_64.cmake
# and mingw-i686.cmake, which set VISTREL_MINGW_TRIPLE and VISTREL_MINGW_PROCESSOR).
#
# Dependencies (libpng, libjpeg-turbo, libtiff, GoogleTest) are static builds made
# by scripts/build-deps.sh into a per-user cache, found through CMAKE_FIND_ROOT_PATH.

if(NOT VISTREL_MINGW_TRIPLE OR NOT VISTREL_MINGW_PROCESSOR)
  message(FATAL_ERROR "Use mingw-x86_64.cmake or mingw-i686.cmake, not mingw-common.cmake directly")
endif()

set(CMAKE_SYSTEM_NAME Windows)
# x86_64 / i686 (not AMD64: libpng keys its SSE code on these names).
set(CMAKE_SYSTEM_PROCESSOR ${VISTREL_MINGW_PROCESSOR})

# The -posix compilers: the win32-thread ones lack std::thread/std::mutex.
set(CMAKE_C_COMPILER   ${VISTREL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VISTREL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${VISTREL_MINGW_TRIPLE}-windres)

# Same formula as scripts/build-deps.sh --prefix TRIPLE.
if(DEFINED ENV{VISTREL_DEPS_CACHE} AND NOT "$ENV{VISTREL_DEPS_CACHE}" STREQUAL "")
  set(_vistrel_deps_cache "$ENV{VISTREL_DEPS_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_vistrel_deps_cache "$ENV{XDG_CACHE_HOME}/vistrel/deps")
else()
  set(_vistrel_deps_cache "$ENV{HOME}/.cache/vistrel/deps")
endif()
set(VISTREL_DEPS_PREFIX "${_vistrel_deps_cache}/${VISTREL_MINGW_TRIPLE}"
    CACHE PATH "Install prefix of the MinGW dependencies built by scripts/build-deps.sh")
unset(_vistrel_deps_cache)
if(NOT IS_ABSOLUTE "${VISTREL_DEPS_PREFIX}")
  message(FATAL_ERROR "VISTREL_DEPS_PREFIX must be an absolute path: ${VISTREL_DEPS_PREFIX}")
endif()

# Debian's libz-mingw-w64-dev ships both libz.a and libz.dll.a; FindZLIB would
# pick the import library (the program then needs zlib1.dll). Name libz.a.
set(ZLIB_INCLUDE_DIR "/usr/${VISTREL_MINGW_TRIPLE}/include"
    CACHE PATH "zlib include directory (static MinGW zlib)")
set(ZLIB_LIBRARY "/usr/${VISTREL_MINGW_TRIPLE}/lib/libz.a"
    CACHE FILEPATH "zlib library (static MinGW zlib)")

# try_compile projects re-read this file: hand them the same choices.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VISTREL_DEPS_PREFIX)

set(CMAKE_FIND_ROOT_PATH "${VISTREL_DEPS_PREFIX}" "/usr/${VISTREL_MINGW_TRIPLE}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No MinGW runtime DLLs (libstdc++-6, libgcc_s_*, libwinpthread-1) needed at run time.
# DLLs too are linked with -static: with "-static-libgcc -static-libstdc++
# -Wl,-Bstatic -lwinpthread" g++ still ends its link line with
# "-Bstatic -lstdc++ -Bdynamic ... -lpthread", and the DLL imports libwinpthread-1.dll.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(_vistrel_dll_flags "-static")
if(VISTREL_MINGW_PROCESSOR STREQUAL "i686")
  # Export __stdcall functions as plain names (no @N suffix).
  string(APPEND _vistrel_dll_flags " -Wl,--kill-at")
endif()
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_vistrel_dll_flags}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_vistrel_dll_flags}")
unset(_vistrel_dll_flags)
