#!/usr/bin/env bash
# Builds the native vistrel command-line tool and runs it. Without arguments
# it shows what it does on the bundled sample; with arguments they go to
# vistrel itself, e.g.  scripts/vistrel.sh convert in.bmp out.bmp --option RLE=1
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/bootstrap.sh"
cmake --preset native-release -S "$root" >/dev/null
cmake --build --preset native-release --target vistrel -j2 >/dev/null
vistrel="$root/build/native-release/cli/vistrel"

if [ $# -gt 0 ]; then
  exec "$vistrel" "$@"
fi

sample="$root/samples/sample.bmp"
out="$root/build/run"
mkdir -p "$out"
echo "\$ vistrel formats"
"$vistrel" formats
echo
echo "\$ vistrel info samples/sample.bmp"
"$vistrel" info "$sample"
echo
echo "\$ vistrel convert samples/sample.bmp build/run/sample-os2.bmp --option Format=\"OS2 v1.x\""
"$vistrel" convert "$sample" "$out/sample-os2.bmp" --option "Format=OS2 v1.x"
"$vistrel" info --json "$out/sample-os2.bmp"
