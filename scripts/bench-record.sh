#!/usr/bin/env bash
# Wall time of record mode: runs the real player, `Glimra -r movie.avi scene song.wav`,
# on a virtual display (the record window is 1920x1080) and closes it once the movie
# holds SECONDS seconds of frames (30 a second); prints the wall time from the start of
# the program to its end, the movie's frames and the time per frame. Repeats RUNS times.
#
#   scripts/bench-record.sh [scene file] [seconds]     env: RUNS=3
#
# Default scene: scenes/Glimra/BeatPulse.zqc of the build tree. The song is a made-up
# beat (ffmpeg). The build tree is GLIMRA_BENCH_BUILD_DIR (default build-bench, Release);
# GLIMRA_PLAYER names another player program to time instead (nothing is built then).
# The movie and the player's folders go to a temporary folder removed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${GLIMRA_BENCH_BUILD_DIR:-$root/build-bench}
scene=${1:-$build/bin/scenes/Glimra/BeatPulse.zqc}
seconds=${2:-10}
runs=${RUNS:-3}
frames=$((seconds * 30))

player_program=${GLIMRA_PLAYER:-}
if [ -z "$player_program" ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLIMRA_BUILD_BENCH=ON \
      -DGLIMRA_BUILD_TESTS=ON -DGLIMRA_BUILD_CONFIG=OFF -DGLIMRA_BUILD_PLUGINS=OFF >/dev/null
  fi
  cmake --build "$build" --parallel "${GLIMRA_BUILD_JOBS:-3}" --target Glimra >/dev/null
  player_program=$build/bin/Glimra
fi
player_program=$(realpath "$player_program")
scene=$(realpath "$scene")

# shellcheck source=scripts/services.sh
source "$root/scripts/services.sh"
work=$(mktemp -d)
cleanup() {
  _glimra_stop_services
  rm -rf "$work"
}
trap cleanup EXIT
start_x_display

ffmpeg -loglevel error -y -f lavfi \
  -i "aevalsrc=(0.1+0.7*lt(mod(t\,0.25)\,0.05))*(0.6*sin(2*PI*110*t)+0.3*sin(2*PI*440*t+sin(t))):s=44100:d=$((seconds + 20)):c=stereo" \
  "$work/song.wav"

# Starts the player, follows the movie as it grows ('00dc' chunks of its 'movi' list
# that are whole) and closes the player once it holds the frames; prints the wall time
# from the start to the end of the program and the frames the movie holds.
timed_run() {
  python3 - "$@" <<'PY'
import os, signal, struct, subprocess, sys, time
dir, frames, program, scene, song = sys.argv[1], int(sys.argv[2]), *sys.argv[3:6]
env = dict(os.environ, HOME=dir + "/home", XDG_DATA_HOME=dir + "/data",
           XDG_CONFIG_HOME=dir + "/config", GLIMRA_REGISTRY_DIR=dir + "/registry")
movie = dir + "/movie_1.avi"
start = time.monotonic()
with open(dir + "/player.out", "wb") as out:
    player = subprocess.Popen([program, "-r", "movie.avi", scene, song], cwd=dir, env=env,
                              stdout=out, stderr=subprocess.STDOUT)
    at, count = None, 0
    while player.poll() is None and count < frames:
        time.sleep(0.005)
        try:
            with open(movie, "rb") as f:
                if at is None:
                    head = f.read(65536)
                    tag = head.find(b"movi")
                    if tag < 0:
                        continue
                    at = tag + 4
                while True:
                    f.seek(at)
                    chunk = f.read(8)
                    if len(chunk) < 8:
                        break
                    tag, size = chunk[:4], struct.unpack("<I", chunk[4:])[0]
                    f.seek(0, os.SEEK_END)
                    if at + 8 + size > f.tell() or tag == b"idx1":
                        break
                    count += tag == b"00dc"
                    at += 8 + size + (size & 1)
        except FileNotFoundError:
            pass
    player.send_signal(signal.SIGTERM)
    player.wait()
print(f"{time.monotonic() - start:.3f}")
PY
}

echo "record: $(basename "$scene"), $seconds s of movie ($frames frames) at 1920x1080," \
  "LP_NUM_THREADS=${LP_NUM_THREADS:-unset}, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for run in $(seq 1 "$runs"); do
  dir="$work/run$run"
  mkdir -p "$dir/home" "$dir/data/Glimra" "$dir/config" "$dir/registry"
  wall=$(timed_run "$dir" "$frames" "$player_program" "$scene" "$work/song.wav")
  got=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames \
    -of csv=p=0 "$dir/movie_1.avi" 2>/dev/null || echo 0)
  awk -v w="$wall" -v n="$got" -v r="$run" 'BEGIN {
    printf "run %d: %.2f s wall for %d frames (%.1f ms a frame)\n", r, w, n, w * 1000 / (n > 0 ? n : 1) }'
  rm -rf "$dir"
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
