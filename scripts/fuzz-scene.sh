#!/usr/bin/env bash
# Fuzzes scene files and playlists with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer: arbitrary bytes loaded as a ".zqs" plain scene file, as a
# ".zqc" zip archive and as a ".zqp" playlist. Builds its own clang tree (shared with
# fuzz-expr.sh) and stops at the first finding with a non-zero exit status.
#
#   scripts/fuzz-scene.sh [seconds]     (default 60; each of the three runs that long)
#
# New interesting inputs collect in <build>/fuzz-scene-<kind>-corpus; the seeds are in
# scene/fuzz/corpus-<kind>.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${GLIMRA_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DGLIMRA_FUZZ=ON -DGLIMRA_SANITIZE=ON -DGLIMRA_BUILD_TESTS=OFF \
      -DGLIMRA_BUILD_CONFIG=OFF -DGLIMRA_BUILD_PLUGINS=OFF >/dev/null
cmake --build "$build" --target fuzz_scene_zqs fuzz_scene_zqc fuzz_scene_zqp \
      --parallel "${GLIMRA_FUZZ_JOBS:-3}"

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Every input is written to a file (and the archive saved): memory-backed when possible.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
for kind in zqs zqc zqp; do
  corpus="$build/fuzz-scene-$kind-corpus"
  mkdir -p "$corpus"
  echo "fuzz-scene: $kind for ${seconds}s"
  "$build/bin/fuzz_scene_$kind" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
      -rss_limit_mb=2048 -malloc_limit_mb=1024 -print_final_stats=1 \
      -artifact_prefix="$build/fuzz-scene-$kind-" \
      -dict="$root/scene/fuzz/scene.dict" "$corpus" "$root/scene/fuzz/corpus-$kind"
done
