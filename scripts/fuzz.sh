#!/usr/bin/env bash
# Fuzzes the outside formats with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer, in one clang build tree of its own. A fuzzer runs on one
# core: as many targets run at once as there are cores (at most four, each may take
# 2 GB). Starts no target after a finding, and ends with a non-zero exit status.
#
#   scripts/fuzz.sh [seconds] [target ...]    (default: 20 s each, every target)
#
# Targets: expr (expression texts), config (config.xml), stats (stats.dat), cimage
# (image files through CImage), font (.fnt font descriptions), effect (effect text,
# its includes and the shader compiler), song (song files through the decoders),
# shader (authors' shader text through the user-shader composition and the effect
# parse), image (image files through the file-texture readers), scene_zqs, scene_zqc
# and scene_zqp (scene files and playlists: loaded, saved back and updated), commands
# (XML command texts through the command engine and the scene manager), geometry
# (point sets through the Delaunay triangulation and the Voronoi generator), scene_run
# (scene graphs of every node group, cycles and extreme port values included, run for
# several update steps, render-queue fills and draws; seeded with the shipped scenes).
# Seeds are in the folder the table below names; new interesting inputs collect in
# <build>/fuzz-<target>-corpus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${GLIMRA_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-20}
shift || true
all=(expr config stats cimage font effect song shader image scene_zqs scene_zqc scene_zqp
     commands geometry scene_run)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

# Line tables only, as in the test command's trees: enough for the sanitizers' reports.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DGLIMRA_FUZZ=ON -DGLIMRA_SANITIZE=ON -DGLIMRA_BUILD_TESTS=OFF \
      -DGLIMRA_BUILD_CONFIG=OFF -DGLIMRA_BUILD_PLUGINS=OFF >/dev/null
cmake --build "$build" --parallel "${GLIMRA_FUZZ_JOBS:-$(nproc)}" \
      --target "${targets[@]/#/fuzz_}"

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Reading a file per input, the leak check at exit finds nothing the run did not.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
# The command target runs the scene manager without a display.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# Scene saves write temporary files: in memory where the machine has it.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
# Fuzzes one target for the given time; non-zero after a finding.
fuzz_one() {
  local target=$1 seeds extra=() shipped corpus log runs
  # Seeds and options per target.
  seeds="$root/tests/fuzz/corpus/$target"
  case "$target" in
    expr) seeds="$root/expr/fuzz/corpus"
          extra=(-dict="$root/expr/fuzz/expr.dict" -max_len=4096) ;;
    # The image target decodes at most 2^18 pixels: a larger allocation means a reader
    # made pixel memory before the size checks could refuse it.
    image) seeds="$root/nodes/texture/fuzz/corpus"
           extra=(-max_len=65536 -malloc_limit_mb=128) ;;
    scene_run) seeds="$root/scene/fuzzrun/corpus"
               # The shipped scenes, turned into inputs afresh on every run.
               shipped="$build/scene_run-shipped"
               mkdir -p "$shipped"
               GLIMRA_FUZZ_MAKE_SEEDS="$shipped" "$build/bin/fuzz_scene_run" \
                   "$root"/scenes/*/*.zqc >/dev/null 2>&1
               # Graphs within the size budget may take seconds a step in this build.
               extra=(-max_len=16384 -malloc_limit_mb=1024 -timeout=30 "$shipped") ;;
    scene_*) seeds="$root/scene/fuzz/corpus-${target#scene_}"
             extra=(-dict="$root/scene/fuzz/scene.dict" -max_len=65536 -malloc_limit_mb=1024) ;;
    commands) seeds="$root/scene/fuzzcommands/corpus"
              extra=(-dict="$root/scene/fuzzcommands/commands.dict" -max_len=4096) ;;
    geometry) seeds="$root/nodes/object/fuzz/corpus"
              extra=(-max_len=16384) ;;
  esac
  corpus="$build/fuzz-$target-corpus"
  log="$build/fuzz-$target.log"
  mkdir -p "$corpus"
  echo "fuzz: $target for $seconds s"
  if ! "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/$target-" "${extra[@]}" \
      "$corpus" "$seeds" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzz: $target found a fault (the input is in $build/$target-*)" >&2
    return 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz: $target ran ${runs:-no} inputs without a finding"
}

jobs=${GLIMRA_FUZZ_PARALLEL:-$(nproc)}
[ "$jobs" -le 4 ] || jobs=4
status=0
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  [ "$status" -eq 0 ] || break
  fuzz_one "$target" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit "$status"

