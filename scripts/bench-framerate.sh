#!/usr/bin/env bash
# Frame rate of every shipped scene next to the peer visualizer projectM, measured the
# same way in one run: 1280x720 on one virtual display (Xvfb, Mesa llvmpipe), no frame
# limiter, the buffer swap and glFinish every frame, warm-up frames excluded, a fixed
# number of frames. The rows are every shipped standalone scene, the layered combination
# of the default playlist ("Layered:...") and each shipped transition into it from the
# scene the playlist shows before it ("Transition:..."). The machine may be shared and noisy, so rounds of Glimra's scenes and
# projectM's presets take turns and every figure is the median over the rounds.
#
#   scripts/bench-framerate.sh            env: ROUNDS=3 FRAMES=300
#
# Needs the benchmark extras (scripts/setup.sh bench: projectM, its presets and GLFW).
# projectM is built from its harness (PROJECTM_BENCH_DIR, default
# /work/shared/bench/projectm) into the build tree; it is never linked into Glimra.
# The build tree is GLIMRA_BENCH_BUILD_DIR (default build-bench, a Release build with
# the benchmarks). Prints one table: scene or preset, fps (median, min, max) and the
# ratio to projectM's typical preset in the same run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${GLIMRA_BENCH_BUILD_DIR:-$root/build-bench}
harness=${PROJECTM_BENCH_DIR:-/work/shared/bench/projectm}
rounds=${ROUNDS:-3}
frames=${FRAMES:-300}
size=1280x720
mesh=220x125
presets=/usr/share/projectM/presets
declare -A preset_files=(
  [simple]="$presets/presets_milkdrop/Geiss - Cosmic Dust 1.milk"
  [typical]="$presets/presets_milkdrop_104/Mstress & Darius - Pursuing The Sunset.milk"
  [shader-heavy]="$presets/presets_milkdrop_200/Flexi - smashing fractals 2-0.milk"
)

if ! pkg-config --exists libprojectM glfw3 || [ ! -d "$presets" ]; then
  echo "bench-framerate: projectM is missing; run scripts/setup.sh bench" >&2
  exit 1
fi
if [ ! -f "$harness/pm_bench.cpp" ]; then
  echo "bench-framerate: no projectM harness in $harness (set PROJECTM_BENCH_DIR)" >&2
  exit 1
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLIMRA_BUILD_BENCH=ON \
    -DGLIMRA_BUILD_TESTS=ON -DGLIMRA_BUILD_CONFIG=OFF -DGLIMRA_BUILD_PLUGINS=OFF >/dev/null
fi
cmake --build "$build" --parallel "${GLIMRA_BUILD_JOBS:-3}" --target glimra_bench_scenes >/dev/null
pm="$build/pm_bench"
if [ ! -x "$pm" ] || [ "$harness/pm_bench.cpp" -nt "$pm" ]; then
  # shellcheck disable=SC2046 # pkg-config gives several words
  g++ -O2 -std=c++17 -Wall -o "$pm" "$harness/pm_bench.cpp" \
    $(pkg-config --cflags --libs libprojectM glfw3 gl)
fi

# shellcheck source=scripts/services.sh
source "$root/scripts/services.sh"
trap _glimra_stop_services EXIT
start_x_display

out=$(mktemp -d)
raw="$out/raw.txt"
: >"$raw"
echo "date: $(date -u +%FT%TZ)  nproc: $(nproc)  LP_NUM_THREADS: ${LP_NUM_THREADS:-unset (llvmpipe: one thread a core)}"
echo "renderer: $(glxinfo -B 2>/dev/null | sed -n 's/.*OpenGL renderer string: //p')"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq 1 "$rounds"); do
  GLIMRA_BENCH_FRAMES=$frames "$build/bin/glimra_bench_scenes" \
    --benchmark_format=json >"$out/glimra-$round.json" 2>>"$out/stderr.txt"
  python3 - "$out/glimra-$round.json" "$round" >>"$raw" <<'PY'
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if "error_occurred" in b and b["error_occurred"]:
        print(f"glimra\t{b['name'].split('/')[1]}\tnan\t{sys.argv[2]}")
    else:
        print(f"glimra\t{b['name'].split('/')[1]}\t{b['fps']:.2f}\t{sys.argv[2]}")
PY
  for kind in simple typical shader-heavy; do
    line=$("$pm" --preset "${preset_files[$kind]}" --size "$size" --frames "$frames" --mesh "$mesh" \
      2>>"$out/stderr.txt" | grep '^RESULT' || true)
    fps=$(sed -n 's/.* fps=\([0-9.]*\).*/\1/p' <<<"$line")
    printf 'projectM\t%s\t%s\t%s\n' "$kind" "${fps:-nan}" "$round" >>"$raw"
  done
  echo "round $round of $rounds done, load average $(cut -d' ' -f1-3 /proc/loadavg)"
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$raw" "$size" "$mesh" "$frames" "$rounds" <<'PY'
import math, statistics as st, sys
raw, size, mesh, frames, rounds = sys.argv[1:]
rows = {}
for line in open(raw):
    who, name, fps, _ = line.rstrip("\n").split("\t")
    rows.setdefault((who, name), []).append(float(fps))
def med(v):
    v = [x for x in v if not math.isnan(x)]
    return st.median(v) if v else float("nan")
print(f"\n{size}, {frames} frames a run, median of {rounds} rounds; projectM mesh {mesh}\n")
pm = {name: med(v) for (who, name), v in rows.items() if who == "projectM"}
typical = pm.get("typical", float("nan"))
print("| scene / preset | fps (median) | min | max | x projectM typical |")
print("|---|---|---|---|---|")
glimra = []
for (who, name), v in rows.items():
    label = name if who == "glimra" else f"projectM {name}"
    if who == "glimra":
        glimra.append((name, med(v)))
    print(f"| {label} | {med(v):.1f} | {min(v):.1f} | {max(v):.1f} | {med(v) / typical:.2f} |")
standalone = [f for n, f in glimra if ":" not in n]
scenes = med(standalone)
print(f"| median of the {len(standalone)} standalone scenes | {scenes:.1f} | | | "
      f"{scenes / typical:.2f} |")
print(f"\nmedian of the standalone scenes / projectM typical: {scenes / typical:.2f}x (goal 1.2x)")
low = [n for n, f in glimra if not f / typical >= 1.2]
print("rows below 1.2x projectM typical: " + (", ".join(low) if low else "none"))
slow = [n for n, f in glimra if not f >= 60.0]
print("rows below 60 fps: " + (", ".join(slow) if slow else "none"))
PY
[ -s "$out/stderr.txt" ] && echo "(stderr of the runs: $out/stderr.txt)"
exit 0
