#!/usr/bin/env bash
# CPU time a frame of the real player, two builds side by side: each shipped standalone
# scene shown full screen (`Glimra -f scene.zqc`) on a virtual display of each size,
# nothing asking for a picture, the process's CPU time (every thread: the player's and
# Mesa llvmpipe's) and the wall time over a fixed stretch of frames after a warm-up,
# clocked at the buffer swaps by a preloaded shim (tests/bench/tools/swapclock.c) that
# then closes the player. The two players take turns scene by scene, in the other order
# each round, and every figure is the median over the rounds.
#
#   scripts/bench-player.sh BASE_PLAYER NEW_PLAYER
#       env: ROUNDS=3 FRAMES=300 SKIP=60 SIZES="1280x720 1920x1080" SCENES="Citadel ..."
#
# Each player runs from its own program folder (its scenes and effect files beside it);
# settings, registry and log go to a temporary folder removed at the end. The player's
# frame limiter is its default (60 a second), so the wall time is only a check: the CPU
# time a frame is the figure. Prints one table: scene, size, CPU ms a frame of each
# build, new/base, and the frames a second each drew.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 2 ]; then
  echo "usage: scripts/bench-player.sh BASE_PLAYER NEW_PLAYER" >&2
  exit 2
fi
base=$(realpath "$1")
new=$(realpath "$2")
rounds=${ROUNDS:-3}
frames=${FRAMES:-300}
skip=${SKIP:-60}
sizes=${SIZES:-1280x720 1920x1080}

work=$(mktemp -d)
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

shim="$work/swapclock.so"
cc -O2 -shared -fPIC -o "$shim" "$root/tests/bench/tools/swapclock.c" -ldl

scenes=${SCENES:-$(cd "$(dirname "$new")/scenes/Glimra" && ls -- *.zqc | sed 's/\.zqc$//')}

# One run: the player of $1 on scene $2 until the shim closes it; appends
# "frames cpu wall" to $3. A run that does not reach its frames within a minute is
# ended and counted as missing.
run() {
  local program=$1 scene=$2 out=$3 home
  home=$(mktemp -d -p "$work")
  (cd "$(dirname "$program")" &&
    HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config \
      GLIMRA_REGISTRY_DIR=$home/registry LD_PRELOAD=$shim SWAPCLOCK_OUT=$out \
      SWAPCLOCK_SKIP=$skip SWAPCLOCK_FRAMES=$frames \
      timeout -s KILL 60 "$program" -f "scenes/Glimra/$scene.zqc" >/dev/null 2>&1) || true
  rm -rf "$home"
}

echo "date: $(date -u +%FT%TZ)  nproc: $(nproc)  load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "base: $base"
echo "new:  $new"
echo "frames: $frames after $skip, rounds: $rounds"
printf '%-14s %-10s %10s %10s %8s %9s %9s\n' scene size "base ms" "new ms" new/base "base fps" "new fps"
for size in $sizes; do
  numberfile="$work/display"
  Xvfb -displayfd 3 -screen 0 "${size}x24" +extension GLX +render -nolisten tcp -noreset \
    3>"$numberfile" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do
    [ "$(wc -l <"$numberfile")" -ge 1 ] && break
    sleep 0.1
  done
  export DISPLAY=":$(tr -dc '0-9' <"$numberfile")"
  for scene in $scenes; do
    : >"$work/base.txt"
    : >"$work/new.txt"
    for round in $(seq 1 "$rounds"); do
      if [ $((round % 2)) -eq 1 ]; then
        run "$base" "$scene" "$work/base.txt"
        run "$new" "$scene" "$work/new.txt"
      else
        run "$new" "$scene" "$work/new.txt"
        run "$base" "$scene" "$work/base.txt"
      fi
    done
    python3 - "$scene" "$size" "$work/base.txt" "$work/new.txt" <<'PY'
import statistics, sys
scene, size, base_file, new_file = sys.argv[1:5]
def read(path):
    rows = [list(map(float, line.split())) for line in open(path) if line.strip()]
    if not rows:
        return None, None
    ms = statistics.median(cpu / n * 1000 for n, cpu, wall in rows)
    fps = statistics.median(n / wall for n, cpu, wall in rows)
    return ms, fps
b_ms, b_fps = read(base_file)
n_ms, n_fps = read(new_file)
fmt = lambda v, f: f.format(v) if v is not None else "missing"
ratio = n_ms / b_ms if b_ms and n_ms else None
print(f"{scene:<14} {size:<10} {fmt(b_ms, '{:10.2f}'):>10} {fmt(n_ms, '{:10.2f}'):>10} "
      f"{fmt(ratio, '{:8.3f}'):>8} {fmt(b_fps, '{:9.1f}'):>9} {fmt(n_fps, '{:9.1f}'):>9}")
PY
  done
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  xvfb=""
done
