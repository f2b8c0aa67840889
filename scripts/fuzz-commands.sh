#!/usr/bin/env bash
# Fuzzes XML command texts (Submit + Run + TakeReplies on a scene manager) with
# libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer. Builds its own clang
# tree (shared with scripts/fuzz-expr.sh) and stops at the first finding with a
# non-zero exit status.
#
#   scripts/fuzz-commands.sh [seconds]     (default 60)
#
# New interesting inputs collect in <build>/fuzz-commands-corpus; the seeds are in
# scene/fuzzcommands/corpus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${GLIMRA_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DGLIMRA_FUZZ=ON -DGLIMRA_SANITIZE=ON -DGLIMRA_BUILD_TESTS=OFF \
      -DGLIMRA_BUILD_CONFIG=OFF -DGLIMRA_BUILD_PLUGINS=OFF >/dev/null
cmake --build "$build" --target fuzz_commands --parallel "${GLIMRA_FUZZ_JOBS:-3}"

corpus="$build/fuzz-commands-corpus"
mkdir -p "$corpus"
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
"$build/bin/fuzz_commands" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/" \
    -dict="$root/scene/fuzzcommands/commands.dict" "$corpus" "$root/scene/fuzzcommands/corpus"
