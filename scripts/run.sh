#!/usr/bin/env bash
# Installs what is missing, builds Glimra (release) and runs the player in a window.
# Without a display it runs on a virtual one (Xvfb) for GLIMRA_RUN_SECONDS seconds
# (default 10), then closes the player as a window close would.
#
#   scripts/run.sh [player switches]      (default: -w, the windowed mode)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${GLIMRA_BUILD_DIR:-$root/build}

"$root/scripts/setup.sh"

# The same options as the test command's optimised build of this tree (tests on: only
# the player is built here), so neither script reconfigures what the other made.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
      -DGLIMRA_SANITIZE=OFF -DGLIMRA_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target Glimra

# shellcheck source=scripts/services.sh
source "$root/scripts/services.sh"
trap _glimra_stop_services EXIT
had_display=0
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  had_display=1
fi
start_x_display
start_pulse "$build" || echo "run: no sound capture (PulseAudio did not start)" >&2

args=("$@")
[ ${#args[@]} -eq 0 ] && args=(-w)

if [ "$had_display" -eq 1 ]; then
  exec "$build/bin/Glimra" "${args[@]}"
fi

echo "run: no display; running on the virtual display $DISPLAY for ${GLIMRA_RUN_SECONDS:-10} s"
"$build/bin/Glimra" "${args[@]}" &
player=$!
( sleep "${GLIMRA_RUN_SECONDS:-10}"; kill -TERM "$player" 2>/dev/null ) &
timer=$!
status=0
wait "$player" || status=$?
kill "$timer" 2>/dev/null || true
echo "run: the player ended with status $status"
exit "$status"
