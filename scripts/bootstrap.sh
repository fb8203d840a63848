#!/usr/bin/env bash
# Installs the Debian packages the builds and tests need. Quick when all is there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config dpkg-dev clang libclang-rt-14-dev
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libtiff-dev libgtest-dev libgmock-dev libbenchmark-dev
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 libz-mingw-w64-dev nasm
  wine64 xvfb x11-utils
  imagemagick netpbm libtiff-tools python3
  libjpeg-turbo-progs libimage-exiftool-perl exiv2
  giflib-tools gifsicle
  ffmpeg
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

# Source packages for the MinGW dependency build come from the same archive.
ensure_deb_src() {
  if ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/vistrel-src.sources >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    return 0
  fi
  return 1
}

need_update=0
ensure_deb_src && need_update=1
[ ${#missing[@]} -eq 0 ] || need_update=1

if [ "$need_update" -eq 1 ]; then
  "${sudo_cmd[@]}" apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
