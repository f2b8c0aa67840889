#!/usr/bin/env bash
# Fuzzes the Delaunay triangulation and the Voronoi generator with point sets
# (duplicates, lines, circles, grids, huge, tiny and NaN coordinates) under libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer. Builds its own clang tree and stops at
# the first finding with a non-zero exit status.
#
#   scripts/fuzz-geometry.sh [seconds]     (default 60)
#
# New interesting inputs collect in <build>/fuzz-geometry-corpus; the seeds are in
# nodes/object/fuzz/corpus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${GLIMRA_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DGLIMRA_FUZZ=ON -DGLIMRA_SANITIZE=ON -DGLIMRA_BUILD_TESTS=OFF \
      -DGLIMRA_BUILD_CONFIG=OFF -DGLIMRA_BUILD_PLUGINS=OFF >/dev/null
cmake --build "$build" --target fuzz_geometry --parallel "${GLIMRA_FUZZ_JOBS:-3}"

corpus="$build/fuzz-geometry-corpus"
mkdir -p "$corpus"
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$build/bin/fuzz_geometry" -max_total_time="$seconds" -max_len=16384 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/" \
    "$corpus" "$root/nodes/object/fuzz/corpus"
