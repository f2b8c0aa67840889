#!/usr/bin/env bash
# CPU time a frame and resident memory of the real player, two builds side by side: each
# shipped standalone scene shown full screen (`Glimra -f scene.zqc`) on a virtual display
# of each size, nothing asking for a picture but the crash report's every 150 frames, the
# process's CPU time (every thread: the player's and Mesa llvmpipe's) and the wall time
# over a fixed stretch of frames after a warm-up, clocked at the buffer swaps by a
# preloaded shim (tests/bench/tools/swapclock.c) that reads the process's resident memory
# and its peak (VmRSS, VmHWM) at the stretch's last swap and then closes the player. The two players take
# turns scene by scene, in the other order each round, and every figure is the median
# over the runs that reached their frames.
#
#   scripts/bench-player.sh BASE_PLAYER NEW_PLAYER
#       env: ROUNDS=3 FRAMES=300 SKIP=60 LIMIT=60 SIZES="1280x720 1920x1080"
#            SCENES="Citadel ..." PERIOD=150 KEY_AT=(none) STANDIN=(none)
#
# Each player runs from its own program folder (its scenes and effect files beside it).
# Each run has folders of its own under the script's temporary folder, removed after the
# run: home, settings, registry, data and log, cache (Mesa's shader cache and
# fontconfig's among others), runtime (mode 700) and temporary files, so that no run
# finds what an earlier one left (a warm shader cache would make the later runs
# cheaper) and nothing outside is touched. The player's
# frame limiter is its default (60 a second), so the wall time is only a check: the CPU
# time a frame is the figure. A run that has not reached its frames after LIMIT seconds
# (a loaded machine, a large size) is killed and counted as such. Prints one table:
# scene, size, CPU ms a frame of each build and new/base, resident MiB of each and
# new - base, the frames a second each drew, each build's runs as finished/killed (and
# failed: ended without its frames before the limit), and the peak resident MiB of each
# and new - base; a row any of whose runs was killed or failed says so at its end, and a
# build none of whose runs finished has "missing" for its figures.
#
# Then a second table, the frame pace: the shim also notes the wall clock at every swap of
# the stretch, and tests/bench/tools/framepace.py turns each build's finished runs of a row
# into the median frame time (wall time from one swap to the next), the 99th percentile,
# the longest frame, and the largest per-phase median excess with its phase: a frame's
# phase is its count (0 at the player's first) modulo PERIOD, the frames between two crash
# pictures; its excess is its time less the median of the 20 frames around it, and a
# phase's is the median over the frames of that phase. A stall at every crash picture
# (phase 0) stands out there by about its length, while a loaded machine's spikes, at any
# phase now and then, leave every phase's median near 0; "next", the largest excess of the
# other phases, shows how far that noise reaches.
#
# With KEY_AT=N the shim presses the screenshot key (F8; SWAPCLOCK_KEY names another)
# right after swap N, counted from 0 at the player's first as the frame pace counts (the
# shim counts from 1, so it is handed N + 1), and the frame pace goes on with the longest
# frame after the press and the largest excess of a frame after it (median over the
# runs), from the first frame after the press (swap N + 1) on: what a user's picture
# costs, and the copy's freeing 300 frames later.
#
# With STANDIN=1 the two "players" are stand-ins that write the shim's files themselves
# (tests/scripts/standinplayer.py, for the script's own check): no shim is built or
# preloaded and no virtual display is started; all else runs as with real players.
#
# A short run on chosen scenes at both sizes (LIMIT, when not given, grows with the frames
# from 60 s for the default 300):
#   SCENES="Citadel StarGalaxy" FRAMES=750 scripts/bench-player.sh BASE NEW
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
limit=${LIMIT:-$(((skip + frames) * 60 / 360 > 60 ? (skip + frames) * 60 / 360 : 60))}
period=${PERIOD:-150}
key_at=${KEY_AT:-}
standin=${STANDIN:-}
if [ -n "$key_at" ] && ! [[ $key_at =~ ^[0-9]+$ ]]; then
  echo "bench-player: KEY_AT must be a swap's count (0 for the first), not \"$key_at\"" >&2
  exit 2
fi

work=$(mktemp -d)
: >"$work/pace.txt"
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

shim=""
if [ -z "$standin" ]; then
  shim="$work/swapclock.so"
  cc -O2 -shared -fPIC -o "$shim" "$root/tests/bench/tools/swapclock.c" -ldl -lX11
fi

scenes=${SCENES:-$(cd "$(dirname "$new")/scenes/Glimra" && ls -- *.zqc | sed 's/\.zqc$//')}

# One run: the player of $1 on scene $2 until the shim closes it; appends
# "frames cpu wall rss_kib" to $3 and the run's outcome to $3.runs: "finished" (it
# reached its frames), "killed" (not within $limit seconds) or "failed" (it ended
# without them); a finished run leaves its swaps' times in $3.times.<run number>.
run() {
  local program=$1 scene=$2 out=$3 home status=0 before after times
  home=$(mktemp -d -p "$work")
  mkdir "$home/tmp"
  mkdir -m 700 "$home/runtime"
  before=$(wc -l <"$out")
  times=$out.times.$(wc -l <"$out.runs")
  (cd "$(dirname "$program")" &&
    HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config \
      XDG_CACHE_HOME=$home/cache XDG_STATE_HOME=$home/state XDG_RUNTIME_DIR=$home/runtime \
      TMPDIR=$home/tmp GLIMRA_REGISTRY_DIR=$home/registry LD_PRELOAD=$shim \
      SWAPCLOCK_OUT=$out SWAPCLOCK_TIMES=$times SWAPCLOCK_SKIP=$skip \
      SWAPCLOCK_FRAMES=$frames SWAPCLOCK_KEY_AT=${key_at:+$((key_at + 1))} \
      env -u MESA_SHADER_CACHE_DIR \
      timeout -s KILL "$limit" "$program" -f "scenes/Glimra/$scene.zqc" >/dev/null 2>&1) \
    2>/dev/null || status=$?
  after=$(wc -l <"$out")
  if [ "$after" -gt "$before" ]; then
    echo finished >>"$out.runs"
  else
    rm -f "$times"
    if [ "$status" -eq 137 ] || [ "$status" -eq 124 ]; then
      echo killed >>"$out.runs"
    else
      echo failed >>"$out.runs"
    fi
  fi
  rm -rf "$home"
}

echo "date: $(date -u +%FT%TZ)  nproc: $(nproc)  load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "base: $base"
echo "new:  $new"
echo "frames: $frames after $skip, rounds: $rounds, a run killed after $limit s"
printf '%-14s %-10s %10s %10s %8s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s\n' scene size \
  "base ms" "new ms" \
  new/base "base MiB" "new MiB" "new-base" "base fps" "new fps" "base f/k" "new f/k" \
  "base peak" "new peak" "new-base"
for size in $sizes; do
  if [ -z "$standin" ]; then
    numberfile="$work/display"
    Xvfb -displayfd 3 -screen 0 "${size}x24" +extension GLX +render -nolisten tcp -noreset \
      3>"$numberfile" >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do
      [ "$(wc -l <"$numberfile")" -ge 1 ] && break
      sleep 0.1
    done
    export DISPLAY=":$(tr -dc '0-9' <"$numberfile")"
  fi
  for scene in $scenes; do
    : >"$work/base.txt"
    : >"$work/new.txt"
    : >"$work/base.txt.runs"
    : >"$work/new.txt.runs"
    rm -f "$work"/base.txt.times.* "$work"/new.txt.times.*
    for round in $(seq 1 "$rounds"); do
      if [ $((round % 2)) -eq 1 ]; then
        run "$base" "$scene" "$work/base.txt"
        run "$new" "$scene" "$work/new.txt"
      else
        run "$new" "$scene" "$work/new.txt"
        run "$base" "$scene" "$work/base.txt"
      fi
    done
    python3 - "$scene" "$size" "$work/base.txt" "$work/new.txt" "$limit" <<'PY'
import statistics, sys
scene, size, base_file, new_file, limit = sys.argv[1:6]
def read(path):
    rows = [list(map(float, line.split())) for line in open(path) if line.strip()]
    outcomes = [line.strip() for line in open(path + ".runs") if line.strip()]
    runs = {k: outcomes.count(k) for k in ("finished", "killed", "failed")}
    if not rows:
        return None, None, None, None, runs
    ms = statistics.median(r[1] / r[0] * 1000 for r in rows)
    fps = statistics.median(r[0] / r[2] for r in rows)
    rss = [r[3] / 1024 for r in rows if len(r) > 3 and r[3] >= 0]
    peak = [r[4] / 1024 for r in rows if len(r) > 4 and r[4] >= 0]
    return (ms, fps, statistics.median(rss) if rss else None,
            statistics.median(peak) if peak else None, runs)
b_ms, b_fps, b_rss, b_peak, b_runs = read(base_file)
n_ms, n_fps, n_rss, n_peak, n_runs = read(new_file)
fmt = lambda v, f: f.format(v) if v is not None else "missing"
ratio = n_ms / b_ms if b_ms and n_ms else None
diff = n_rss - b_rss if b_rss is not None and n_rss is not None else None
peak_diff = n_peak - b_peak if b_peak is not None and n_peak is not None else None
counts = lambda r: f"{r['finished']}/{r['killed']}"
notes = []
for name, r in (("base", b_runs), ("new", n_runs)):
    total = sum(r.values())
    if r["killed"]:
        notes.append(f"{name}: {r['killed']} of {total} runs killed at {limit} s")
    if r["failed"]:
        notes.append(f"{name}: {r['failed']} of {total} runs ended without their frames")
print(f"{scene:<14} {size:<10} {fmt(b_ms, '{:.2f}'):>10} {fmt(n_ms, '{:.2f}'):>10} "
      f"{fmt(ratio, '{:.3f}'):>8} {fmt(b_rss, '{:.1f}'):>9} {fmt(n_rss, '{:.1f}'):>9} "
      f"{fmt(diff, '{:+.1f}'):>9} {fmt(b_fps, '{:.1f}'):>9} {fmt(n_fps, '{:.1f}'):>9} "
      f"{counts(b_runs):>9} {counts(n_runs):>9} {fmt(b_peak, '{:.1f}'):>9} "
      f"{fmt(n_peak, '{:.1f}'):>9} {fmt(peak_diff, '{:+.1f}'):>9}" +
      ("  (" + "; ".join(notes) + ")" if notes else ""))
PY
    for build in base new; do
      finished=$(grep -c finished "$work/$build.txt.runs" || true)
      printf '%-14s %-10s %-5s %4s ' "$scene" "$size" "$build" "$finished"
      if compgen -G "$work/$build.txt.times.*" >/dev/null; then
        python3 "$root/tests/bench/tools/framepace.py" --period "$period" \
          ${key_at:+--key-at "$key_at"} "$work/$build.txt.times."* |
          awk 'NF < 14 { print "missing"; next }
            { printf "%9.2f %9.2f %9.2f %10.2f %6s %8.2f", $4, $6, $8, $10, $12, $14 }
            NF >= 18 { printf " %9.2f %9.2f", $16, $18 }
            { printf "\n" }'
      else
        echo "missing"
      fi
    done >>"$work/pace.txt"
  done
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    xvfb=""
  fi
done
echo
echo "frame pace (wall ms from swap to swap, over each build's finished runs; phase: the"
echo "frame's count modulo $period; excess: the largest over phases of the phase's median of"
echo "a frame's time less the median of the 20 around it; next: the largest of the others)"
if [ -n "$key_at" ]; then
  echo "key: ${SWAPCLOCK_KEY:-F8} pressed after swap $key_at (counted from 0); key max: the"
  echo "longest frame from swap $((key_at + 1)) on, the first after the press; key excess: the"
  echo "median over the runs of each run's largest excess of those frames"
fi
printf '%-14s %-10s %-5s %4s %9s %9s %9s %10s %6s %8s' scene size build runs median p99 \
  longest excess phase next
[ -n "$key_at" ] && printf ' %9s %9s' "key max" "key exc."
printf '\n'
cat "$work/pace.txt"
echo "end: $(date -u +%FT%TZ)  load average: $(cut -d' ' -f1-3 /proc/loadavg)"
