# Sourced by the side-by-side scripts.
# Milliseconds of the fastest of $runs runs of a command.
best_ms() {
  local best=0 start end elapsed
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    elapsed=$(( (end - start) / 1000000 ))
    if [ "$best" -eq 0 ] || [ "$elapsed" -lt "$best" ]; then best=$elapsed; fi
  done
  echo "$best"
}

# Sets $vistrel to a release program brought up to date: the one in the
# build folder VISTREL_BUILD names, else the native-release preset's.
release_vistrel() {
  if [ -n "${VISTREL_BUILD:-}" ]; then
    cmake --build "$VISTREL_BUILD" --target vistrel -j2 >/dev/null
    vistrel="$VISTREL_BUILD/cli/vistrel"
  else
    cmake --preset native-release -S "$root" >/dev/null
    cmake --build --preset native-release --target vistrel -j2 >/dev/null
    vistrel="$root/build/native-release/cli/vistrel"
  fi
}
