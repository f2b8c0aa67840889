#!/usr/bin/env bash
# Installs what is missing, builds Glimra twice - with AddressSanitizer and
# UndefinedBehaviorSanitizer, and optimised in the run command's build tree - starts the
# services the tests need (an X server for the GL tests, a PulseAudio daemon for the
# capture tests) and runs every test in both builds, then fuzzes the outside formats.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${GLIMRA_TEST_BUILD_DIR:-$root/build-test}
# The optimised tree is the one scripts/run.sh builds the player in (same options), so
# the two scripts share its objects instead of configuring it back and forth.
optimised=${GLIMRA_BUILD_DIR:-$root/build}

"$root/scripts/setup.sh"

# Line tables only (-g1): enough for the sanitizers' reports, and much less to compile
# and link than full debug information.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
      -DGLIMRA_SANITIZE=ON -DGLIMRA_BUILD_TESTS=ON
cmake --build "$build" --parallel "$(nproc)"
# Optimised and without the sanitizers: a test that leans on what the optimiser leaves
# alone or on where the allocator puts things fails here. Line tables only, as in the
# sanitizer build: enough for a backtrace, and less to compile and link. The run command
# configures this tree with the same options.
cmake -S "$root" -B "$optimised" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
      -DGLIMRA_SANITIZE=OFF -DGLIMRA_BUILD_TESTS=ON >/dev/null
cmake --build "$optimised" --parallel "$(nproc)"

# shellcheck source=scripts/services.sh
source "$root/scripts/services.sh"
start_test_services "$build"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# A failing run does not stop the script: the other build's run and the fuzzer still
# report, and the tally at the end counts the failures of both.
status=0
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --label-exclude "bench|slow" | tee ctest.log ||
  status=1
cd "$optimised"
ctest --output-on-failure --parallel "$(nproc)" --label-exclude "bench|slow" | tee ctest.log ||
  status=1

# Outside input is fuzzed without a finding: expression texts (from scene files and
# users) and running scene graphs for a minute each, every other format for 15 seconds.
"$root/scripts/fuzz.sh" 60 expr scene_run
"$root/scripts/fuzz.sh" 15 config stats cimage font effect song shader image \
    scene_zqs scene_zqc scene_zqp commands geometry

# The tests' tally closes the output, after the fuzzer's report.
passed=0
failed=0
for log in "$build/ctest.log" "$optimised/ctest.log"; do
  summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
  failures=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$summary")
  passed=$((passed + total - failures))
  failed=$((failed + failures))
done
echo "tests: $passed passed, $failed failed (sanitizer and optimised builds)"
exit "$status"
