# shellcheck shell=bash
# Steps shared by the scripts that build one Windows program of bench/ and run
# it under Wine. Source it from the repository root, then:
#
#   wine_program_build BUILD_DIR TARGET [CMAKE_OPTION...]   # Release, x86_64
#   wine_program_session BUILD_DIR                          # stops itself at exit

step() { printf '\n==== %s\n' "$*" >&2; }

wine_program_build() {
  local build=$1 target=$2
  shift 2
  step "build ($build)"
  cmake -S . -B "$build" -G Ninja --toolchain cmake/toolchains/mingw-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DVISTREL_TESTS=OFF "$@" >/dev/null
  nice -n 10 cmake --build "$build" -j2 --target "$target"
}

wine_program_session() {
  step "run under Wine"
  # shellcheck source=../scripts/wine-session.sh
  source scripts/wine-session.sh
  wine_session_start "$1"
  trap wine_session_stop EXIT
  trap 'exit 130' INT TERM
}
