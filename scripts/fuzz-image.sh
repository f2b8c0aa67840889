#!/usr/bin/env bash
# Fuzzes image files through the FileTexture image path (FreeImage and Qt readers,
# size checks before decoding) with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer. Builds its own clang tree and stops at the first
# finding with a non-zero exit status.
#
#   scripts/fuzz-image.sh [seconds]     (default 60)
#
# New interesting inputs collect in <build>/fuzz-image-corpus; the seeds are in
# nodes/texture/fuzz/corpus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${GLIMRA_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DGLIMRA_FUZZ=ON -DGLIMRA_SANITIZE=ON -DGLIMRA_BUILD_TESTS=OFF \
      -DGLIMRA_BUILD_CONFIG=OFF -DGLIMRA_BUILD_PLUGINS=OFF >/dev/null
cmake --build "$build" --target fuzz_image --parallel "${GLIMRA_FUZZ_JOBS:-3}"

corpus="$build/fuzz-image-corpus"
mkdir -p "$corpus"
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$build/bin/fuzz_image" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    -rss_limit_mb=2048 -malloc_limit_mb=512 -print_final_stats=1 \
    -artifact_prefix="$build/" "$corpus" "$root/nodes/texture/fuzz/corpus"
