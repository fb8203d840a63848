#!/usr/bin/env bash
# Installs the Debian packages the builds and tests need. Quick when all is there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config dpkg-dev clang libclang-rt-14-dev
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libtiff-dev libgtest-dev libgmock-dev libbenchmark-dev
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 libz-mingw-w64-dev nasm
  wine64 fonts-wine xvfb x11-utils
  imagemagick netpbm libtiff-tools python3
  libjpeg-turbo-progs libimage-exiftool-perl exiv2
  giflib-tools gifsicle
  ffmpeg
  tango-icon-theme librsvg2-bin libvips-tools
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

# The deb-src counterparts of the machine's own deb entries for its release (one-line
# sources.list or deb822 .sources): same URIs, suites, components and key, as
# deb822 stanzas on stdout.
derive_deb_src() {
  local codename
  codename=$(. /etc/os-release && printf '%s' "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || { echo "bootstrap: no VERSION_CODENAME in /etc/os-release" >&2; return 1; }
  local files=()
  [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
  for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && files+=("$f")
  done
  [ ${#files[@]} -gt 0 ] || return 0
  awk -v codename="$codename" '
    function has_word(list, word,   n, i, words) {
      n = split(list, words, /[ \t]+/)
      for (i = 1; i <= n; i++) if (words[i] == word) return 1
      return 0
    }
    function flush_stanza() {
      if (fields != "" && has_word(types, "deb") && has_word(suites, codename) && tolower(enabled) != "no")
        printf "Types: deb-src\n%s\n\n", fields
      fields = ""; types = ""; suites = ""; enabled = ""; field = ""
    }
    FNR == 1 { flush_stanza(); deb822 = FILENAME ~ /\.sources$/ }
    # One-line format: deb [option=value ...] URI SUITE [COMPONENT ...]
    !deb822 {
      sub(/#.*/, "")
      if ($1 != "deb") next
      i = 2; key = ""; trusted = ""
      if ($2 ~ /^\[/) {
        options = ""
        for (; i <= NF; i++) { options = options " " $i; if ($i ~ /\]$/) { i++; break } }
        gsub(/[\[\]]/, "", options)
        n = split(options, words, /[ \t]+/)
        for (j = 1; j <= n; j++) {
          if (words[j] ~ /^signed-by=/) key = substr(words[j], 11)
          if (words[j] ~ /^trusted=/) trusted = substr(words[j], 9)
        }
      }
      if ($(i + 1) != codename) next
      components = ""
      for (j = i + 2; j <= NF; j++) components = components (components == "" ? "" : " ") $j
      printf "Types: deb-src\nURIs: %s\nSuites: %s\n", $i, $(i + 1)
      if (components != "") printf "Components: %s\n", components
      if (key != "") printf "Signed-By: %s\n", key
      if (trusted != "") printf "Trusted: %s\n", trusted
      printf "\n"
      next
    }
    # deb822: stanzas of fields; continuation lines (an inline key) start with a space.
    /^[ \t]*$/ { flush_stanza(); next }
    /^#/ { next }
    /^[ \t]/ { if (field != "types") fields = fields "\n" $0; next }
    {
      field = tolower(substr($0, 1, index($0, ":") - 1))
      value = substr($0, index($0, ":") + 1)
      sub(/^[ \t]+/, "", value)
      if (field == "types") { types = value; next }
      if (field == "suites") suites = value
      if (field == "enabled") enabled = value
      fields = fields (fields == "" ? "" : "\n") $0
    }
    END { flush_stanza() }
  ' "${files[@]}"
}

# Source packages for the MinGW dependency build come from the archive the
# binary packages come from.
ensure_deb_src() {
  if ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    local entries
    entries=$(derive_deb_src)
    if [ -z "$entries" ]; then
      echo "bootstrap: no deb entry for this release in /etc/apt to derive a deb-src entry from" >&2
      exit 1
    fi
    printf '%s\n' "$entries" | "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/vistrel-src.sources >/dev/null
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
