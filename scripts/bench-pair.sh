#!/usr/bin/env bash
# Frame rate of every shipped scene in two builds of glimra_bench_scenes, side by side.
# Each scene runs alone in a fresh process, in the order base, new, new, base, ROUNDS
# times, so that the four runs of a pair lie seconds apart: on a shared machine the load
# changes within minutes, and whole-program runs of a minute or more each put the two
# builds of one scene into different loads. The ratio of a pair is the new build's frames
# over the base build's; the table shows each build's median fps and the median ratio.
# A fast scene draws its frames in about a second, so one busy moment moves its pair by
# 10% or more: judge a gap by every pair, or by the programs' CPU time (perf stat). Both
# builds draw the same frames: the random numbers come from GLIMRA_RANDOM_SEED (default
# 20261214), as a build whose benchmark main does not fix the seed would take the clock's.
#
#   scripts/bench-pair.sh BASE_BIN NEW_BIN      env: ROUNDS=3 FRAMES=200 FILTER=.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 2 ] || [ ! -x "$1" ] || [ ! -x "$2" ]; then
  echo "usage: bench-pair.sh BASE_BIN NEW_BIN (two glimra_bench_scenes programs)" >&2
  exit 1
fi
base=$1
new=$2
rounds=${ROUNDS:-3}
frames=${FRAMES:-200}
export GLIMRA_RANDOM_SEED=${GLIMRA_RANDOM_SEED:-20261214}
out=$(mktemp -d)
# shellcheck source=scripts/services.sh
source "$root/scripts/services.sh"
trap '_glimra_stop_services; rm -rf "$out"' EXIT
start_x_display
echo "date: $(date -u +%FT%TZ)  nproc: $(nproc)  load: $(cut -d' ' -f1-3 /proc/loadavg)"

"$new" --benchmark_list_tests --benchmark_filter="${FILTER:-.}" | cut -d/ -f2 > "$out/names"
while read -r name; do
  for r in $(seq 1 "$rounds"); do
    for who in base new new base; do
      bin=$base
      [ "$who" = new ] && bin=$new
      fps=$(GLIMRA_BENCH_FRAMES=$frames "$bin" --benchmark_filter="BM_SceneFrame/$name/" \
        --benchmark_format=json 2>>"$out/stderr.txt" |
        python3 -c 'import json, sys; print(json.load(sys.stdin)["benchmarks"][0]["fps"])' ||
        echo nan)
      echo "$name $r $who $fps" >> "$out/rows"
    done
  done
done < "$out/names"

python3 - "$out/rows" <<'PY'
import math, statistics as st, sys
runs = {}
for line in open(sys.argv[1]):
    name, r, who, fps = line.split()
    if not math.isnan(float(fps)):
        runs.setdefault(name, {}).setdefault(r, {}).setdefault(who, []).append(float(fps))
print("| scene | base fps (median) | new fps (median) | new / base (median of pairs) | pairs |")
print("|---|---|---|---|---|")
for name, rounds in runs.items():
    base = [x for r in rounds.values() for x in r.get("base", [])]
    new = [x for r in rounds.values() for x in r.get("new", [])]
    pairs = [sum(r["new"]) / sum(r["base"]) for r in rounds.values()
             if len(r.get("new", [])) == 2 and len(r.get("base", [])) == 2]
    if base and new and pairs:
        print(f"| {name} | {st.median(base):.1f} | {st.median(new):.1f} | "
              f"{st.median(pairs):.2f} | {' '.join(f'{p:.2f}' for p in pairs)} |")
PY
