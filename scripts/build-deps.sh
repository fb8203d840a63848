#!/usr/bin/env bash
# Builds the static MinGW-w64 dependencies of the Windows build (zlib excepted,
# which comes from Debian's libz-mingw-w64-dev):
#   libpng 1.6, libjpeg-turbo 2.1 (libjpeg 6.2 API, SIMD), libtiff 4.5, GoogleTest 1.12.1 (+gmock)
#   and, only when asked for (--with-benchmark), Google Benchmark 1.7.1
# from Debian bookworm's source packages (Debian's patches applied), with the
# project's toolchain files, into a cache folder shared by all clones:
#   ${VISTREL_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vistrel/deps}/TRIPLE
#
# Usage:
#   scripts/build-deps.sh TRIPLE           build (or check) the deps; progress on stderr only
#   scripts/build-deps.sh --prefix TRIPLE  print the install prefix and exit
#   scripts/build-deps.sh --with-benchmark TRIPLE
#                                          the same, plus Google Benchmark (the Windows benchmarks)
#   scripts/build-deps.sh --no-tests TRIPLE
#                                          only what the shipped modules link: no GoogleTest
#                                          (the i686 compile-and-link check)
# TRIPLE: x86_64-w64-mingw32 or i686-w64-mingw32.
# Environment: VISTREL_DEPS_CACHE (cache root), VISTREL_DEPS_JOBS (default 2).
#
# Idempotent: each library has a stamp holding its recipe key (recipe revision,
# CMake options, source package version, compiler version, toolchain files);
# when every stamp matches, the script returns at once. A changed key rebuilds
# that library (and the ones built on it).
set -euo pipefail

# Bump to force a rebuild of everything after a change not captured by the keys below.
readonly RECIPE_REV=1

die() { printf 'build-deps: error: %s\n' "$*" >&2; exit 1; }
say() { printf 'build-deps: %s\n' "$*" >&2; }

usage() {
  cat >&2 <<'EOF'
usage: scripts/build-deps.sh TRIPLE
       scripts/build-deps.sh --prefix TRIPLE
       scripts/build-deps.sh --with-benchmark TRIPLE
       scripts/build-deps.sh --no-tests TRIPLE
TRIPLE is x86_64-w64-mingw32 or i686-w64-mingw32.
EOF
  exit 2
}

cache_root="${VISTREL_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vistrel/deps}"
case "$cache_root" in
  /*) ;;
  *) die "the deps cache must be an absolute path (VISTREL_DEPS_CACHE, XDG_CACHE_HOME or HOME): $cache_root" ;;
esac

print_prefix=0
with_benchmark=0
with_tests=1
case "${1:-}" in
  --prefix) print_prefix=1; shift ;;
  --with-benchmark) with_benchmark=1; shift ;;
  --no-tests) with_tests=0; shift ;;
  -h|--help) usage ;;
esac
[ $# -eq 1 ] || usage
triple=$1
case "$triple" in
  x86_64-w64-mingw32) arch=x86_64 ;;
  i686-w64-mingw32)   arch=i686 ;;
  *) die "unknown triple '$triple' (expected x86_64-w64-mingw32 or i686-w64-mingw32)" ;;
esac

prefix="$cache_root/$triple"
if [ "$print_prefix" -eq 1 ]; then
  printf '%s\n' "$prefix"
  exit 0
fi

repo_root=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)
toolchain="$repo_root/cmake/toolchains/mingw-$arch.cmake"
[ -f "$toolchain" ] || die "missing toolchain file $toolchain"
jobs="${VISTREL_DEPS_JOBS:-2}"

src_dir="$cache_root/src"
stamp_dir="$prefix/.vistrel-stamps"
build_root="$cache_root/build/$triple"
log_dir="$cache_root/logs/$triple"
zlib_inc="/usr/$triple/include"
zlib_lib="/usr/$triple/lib/libz.a"   # never libz.dll.a: that one needs zlib1.dll

# --- recipes ---------------------------------------------------------------
# Debian source package, CMake options, libraries each one is built against.
packages=(jpeg png tiff)
[ "$with_tests" -eq 0 ] || packages+=(gtest)
# Only the benchmark runs need it: the test runs do not wait for its build.
[ "$with_benchmark" -eq 0 ] || packages+=(benchmark)
declare -A srcpkg=(
  [png]=libpng1.6 [jpeg]=libjpeg-turbo [tiff]=tiff [gtest]=googletest [benchmark]=benchmark
)
declare -A depends=( [png]="" [jpeg]="" [tiff]="jpeg" [gtest]="" [benchmark]="" )

opts_png=(
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_FRAMEWORK=OFF
  -DPNG_HARDWARE_OPTIMIZATIONS=ON
  "-DZLIB_INCLUDE_DIR=$zlib_inc" "-DZLIB_LIBRARY=$zlib_lib"
)
opts_jpeg=(
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JPEG7=OFF -DWITH_JPEG8=OFF
  -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=/usr/bin/nasm
)
opts_tiff=(
  -DBUILD_SHARED_LIBS=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF
  -Dtiff-opengl=OFF -Dcxx=OFF
  -Dzlib=ON -Djpeg=ON -Dold-jpeg=ON -Djpeg12=OFF
  -Dccitt=ON -Dpackbits=ON -Dlzw=ON -Dthunder=ON -Dnext=ON -Dlogluv=ON -Dmdi=ON -Dpixarlog=ON
  -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlibdeflate=OFF
  -DCMAKE_DISABLE_FIND_PACKAGE_JBIG=ON -DCMAKE_DISABLE_FIND_PACKAGE_LERC=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_LibLZMA=ON -DCMAKE_DISABLE_FIND_PACKAGE_ZSTD=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_WebP=ON -DCMAKE_DISABLE_FIND_PACKAGE_Deflate=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_OpenGL=ON -DCMAKE_DISABLE_FIND_PACKAGE_GLUT=ON
  "-DZLIB_INCLUDE_DIR=$zlib_inc" "-DZLIB_LIBRARY=$zlib_lib"
  "-DJPEG_INCLUDE_DIR=$prefix/include" "-DJPEG_LIBRARY=$prefix/lib/libjpeg.a"
)
opts_gtest=(
  -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  -Dgtest_build_tests=OFF -Dgtest_build_samples=OFF -Dgmock_build_tests=OFF
)
# Cross builds only compile its feature checks, never run them. Debian's
# patches leave the version to the packaging, which passes GIT_VERSION.
opts_benchmark=(
  -DGIT_VERSION=1.7.1
  -DBUILD_SHARED_LIBS=OFF -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF
  -DBENCHMARK_ENABLE_INSTALL=ON -DBENCHMARK_INSTALL_DOCS=OFF -DBENCHMARK_ENABLE_DOXYGEN=OFF
  -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_LTO=OFF -DBENCHMARK_ENABLE_LIBPFM=OFF
)
common_opts=(
  -G Ninja -DCMAKE_BUILD_TYPE=Release
  "-DCMAKE_TOOLCHAIN_FILE=$toolchain" "-DVISTREL_DEPS_PREFIX=$prefix"
  "-DCMAKE_INSTALL_PREFIX=$prefix"
)
# Files each library must have installed (checked after the build).
declare -A must_have=(
  [png]="include/png.h lib/libpng16.a"
  [jpeg]="include/jpeglib.h include/jconfig.h lib/libjpeg.a"
  [tiff]="include/tiffio.h lib/libtiff.a"
  [gtest]="lib/libgtest.a lib/libgtest_main.a lib/libgmock.a lib/libgmock_main.a lib/cmake/GTest/GTestConfig.cmake"
  [benchmark]="include/benchmark/benchmark.h lib/libbenchmark.a lib/libbenchmark_main.a lib/cmake/benchmark/benchmarkConfig.cmake"
)

# --- keys (cheap: no network, a couple of tiny subprocesses) --------------
# The .dsc picked for a package: the newest one already in the cache.
find_dsc() {
  local pkg=$1 f best=""
  for f in "$src_dir/${srcpkg[$pkg]}"_*.dsc; do
    [ -f "$f" ] || continue
    if [ -z "$best" ] || [ "$(printf '%s\n%s\n' "$best" "$f" | sort -V | tail -n1)" = "$f" ]; then
      best=$f
    fi
  done
  printf '%s' "$best"
}

tool_key=""
compute_tool_key() {
  local cc="$triple-gcc-posix" ver tc
  command -v "$cc" >/dev/null 2>&1 || die "$cc not found (install g++-mingw-w64: scripts/bootstrap.sh)"
  [ -f "$zlib_lib" ] || die "$zlib_lib not found (install libz-mingw-w64-dev: scripts/bootstrap.sh)"
  ver=$("$cc" -dumpfullversion 2>/dev/null || "$cc" -dumpversion)
  tc=$(cat "$repo_root/cmake/toolchains/mingw-common.cmake" "$toolchain" | md5sum)
  tool_key="recipe=$RECIPE_REV triple=$triple gcc=$ver toolchain=${tc%% *} zlib=$(stat -c '%s.%Y' "$zlib_lib")"
}

declare -A key=()
compute_key() {   # needs the dsc in the cache; sets key[pkg]
  local pkg=$1 dsc d deps="" optvar="opts_$1[*]"
  dsc=$(find_dsc "$pkg")
  for d in ${depends[$pkg]}; do deps+=" [$d: ${key[$d]}]"; done
  key[$pkg]="$tool_key src=${dsc##*/} opts=${!optvar}${deps}"
}

stamp_ok() {
  local pkg=$1 f="$stamp_dir/$1.key"
  [ -f "$f" ] && [ "$(<"$f")" = "${key[$pkg]}" ]
}

all_ok() {
  local pkg
  for pkg in "${packages[@]}"; do
    [ -n "$(find_dsc "$pkg")" ] || return 1
    compute_key "$pkg"
    stamp_ok "$pkg" || return 1
  done
}

compute_tool_key
if all_ok; then
  exit 0
fi

# --- slow path --------------------------------------------------------------
for tool in cmake ninja nasm apt-get dpkg-source flock; do
  command -v "$tool" >/dev/null 2>&1 || die "$tool not found (run scripts/bootstrap.sh)"
done
mkdir -p "$cache_root" "$src_dir" "$log_dir" "$build_root" "$stamp_dir"
cd "$build_root"   # nothing a build does lands in the caller's folder

# One build at a time per cache (two clones, two triples).
exec 9>"$cache_root/.lock"
if ! flock -n 9; then
  say "waiting for another build-deps run holding $cache_root/.lock"
  flock 9
fi

fetch_sources() {
  local missing=() pkg tmp
  for pkg in "${packages[@]}"; do
    [ -n "$(find_dsc "$pkg")" ] || missing+=("${srcpkg[$pkg]}/bookworm")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  say "downloading source packages: ${missing[*]}"
  tmp=$(mktemp -d "$src_dir/.download.XXXXXX")
  local apt_opts=()
  [ "$(id -u)" -ne 0 ] || apt_opts=(-o APT::Sandbox::User=root)
  if ! (cd "$tmp" && apt-get "${apt_opts[@]}" source --download-only "${missing[@]}") \
       >"$log_dir/download.log" 2>&1; then
    tail -n 20 "$log_dir/download.log" >&2
    rm -rf "$tmp"
    die "apt-get source failed (needs a deb-src entry for bookworm and 'apt-get update'; scripts/bootstrap.sh sets this up). Log: $log_dir/download.log"
  fi
  # The .dsc last, so a .dsc present means its files are complete.
  find "$tmp" -maxdepth 1 -type f ! -name '*.dsc' -exec mv -f {} "$src_dir/" \;
  find "$tmp" -maxdepth 1 -type f -name '*.dsc' -exec mv -f {} "$src_dir/" \;
  rm -rf "$tmp"
}

# Unpacked source tree of a package (dpkg-source applies Debian's patches).
source_tree() {
  local pkg=$1 dsc base tree
  dsc=$(find_dsc "$pkg")
  base=${dsc##*/}; base=${base%.dsc}
  tree="$src_dir/$base"
  if [ ! -f "$tree/.vistrel-unpacked" ]; then
    rm -rf "$tree" "$tree.tmp"
    say "unpacking $base"
    if ! dpkg-source -x "$dsc" "$tree.tmp" >"$log_dir/unpack-$pkg.log" 2>&1; then
      tail -n 20 "$log_dir/unpack-$pkg.log" >&2
      die "dpkg-source -x $dsc failed. Log: $log_dir/unpack-$pkg.log"
    fi
    touch "$tree.tmp/.vistrel-unpacked"
    mv "$tree.tmp" "$tree"
  fi
  printf '%s' "$tree"
}

run_logged() {   # run_logged LOG CMD... ; on failure show the log's tail and stop
  local log=$1; shift
  if ! "$@" >>"$log" 2>&1; then
    printf '%s\n' "----- last lines of $log -----" >&2
    tail -n 40 "$log" >&2
    die "'$*' failed. Full log: $log"
  fi
}

# Remove what a previous build of a package installed (recipe changed).
uninstall_previous() {
  local pkg=$1 manifest="$stamp_dir/$1.manifest" f
  [ -f "$manifest" ] || return 0
  while IFS= read -r f; do
    case "$f" in "$prefix"/*) rm -f -- "$f" ;; esac
  done <"$manifest"
  rm -f "$manifest"
}

build_one() {
  local pkg=$1 tree bdir log optvar="opts_$1[@]" start f
  tree=$(source_tree "$pkg")
  bdir="$build_root/$pkg"
  log="$log_dir/$pkg.log"
  start=$SECONDS
  say "[$triple] building ${tree##*/} (log: $log)"
  rm -f "$stamp_dir/$pkg.key"
  uninstall_previous "$pkg"
  rm -rf "$bdir"
  : >"$log"
  run_logged "$log" cmake -S "$tree" -B "$bdir" "${common_opts[@]}" "${!optvar}"
  run_logged "$log" cmake --build "$bdir" -j "$jobs"
  run_logged "$log" cmake --install "$bdir"
  if awk -v p="$prefix/" 'index($0, p) != 1' "$bdir/install_manifest.txt" | grep -q .; then
    die "${tree##*/} installed files outside $prefix (see $bdir/install_manifest.txt)"
  fi
  for f in ${must_have[$pkg]}; do
    [ -f "$prefix/$f" ] || die "${tree##*/} built but $prefix/$f is missing. Log: $log"
  done
  cp "$bdir/install_manifest.txt" "$stamp_dir/$pkg.manifest"
  rm -rf "$bdir"
  printf '%s\n' "${key[$pkg]}" >"$stamp_dir/$pkg.key.tmp"
  mv -f "$stamp_dir/$pkg.key.tmp" "$stamp_dir/$pkg.key"
  say "[$triple] ${tree##*/} done in $((SECONDS - start)) s"
}

check_jpeg_api() {
  grep -Eq '^#define JPEG_LIB_VERSION[[:space:]]+62' "$prefix/include/jconfig.h" \
    || die "libjpeg-turbo was not built with the libjpeg 6.2 API ($prefix/include/jconfig.h)"
  grep -q 'JCS_EXT_BGR' "$prefix/include/jpeglib.h" \
    || die "jpeglib.h lacks JCS_EXT_BGR ($prefix/include/jpeglib.h)"
}

total_start=$SECONDS
fetch_sources
for pkg in "${packages[@]}"; do   # in dependency order: a rebuilt jpeg changes tiff's key
  compute_key "$pkg"
  if ! stamp_ok "$pkg"; then
    build_one "$pkg"
    [ "$pkg" != jpeg ] || check_jpeg_api
  fi
done
say "[$triple] dependencies ready in $prefix ($((SECONDS - total_start)) s)"
