#!/usr/bin/env bash
# Soak test of the player: runs the real program on the default playlist (windowed, on a
# virtual display) while a PulseAudio daemon of its own plays music, and prints the
# resident memory (VmRSS) once a minute and its growth after the first 5 minutes.
#
#   scripts/soak.sh [minutes]            (default 30)
#
# The build tree is GLIMRA_BUILD_DIR (default build-release, configured as a Release
# build without tests when it does not exist yet). The player uses a home, data and
# settings folder of its own under the build tree (soak/), so the user's settings,
# statistics and log are left alone; its log stays there for a look afterwards.
# Exits non-zero when the player ends before the time is up.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${GLIMRA_BUILD_DIR:-$root/build-release}
minutes=${1:-30}
case $minutes in
'' | *[!0-9]*)
  echo "usage: $0 [minutes]" >&2
  exit 2
  ;;
esac
# Growth is measured from this minute on: start-up, the caches of the first scenes and
# the driver's own pools settle in the first minutes.
settle=5

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLIMRA_BUILD_TESTS=OFF \
    -DGLIMRA_BUILD_CONFIG=OFF -DGLIMRA_BUILD_PLUGINS=OFF >/dev/null
fi
cmake --build "$build" --parallel "${GLIMRA_BUILD_JOBS:-3}" --target Glimra >/dev/null

work="$build/soak"
rm -rf "$work"
mkdir -p "$work/home" "$work/data/Glimra" "$work/config" "$work/registry"
# The default settings, without the statistics upload and the version check.
cat >"$work/data/Glimra/config.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Glimra>
    <Screensaver Playlist="" AutoGotoNextScene="1" RandomizeScene="1" CaptureSound="1" MaxSilenceTime="10">
        <Scene MinRunTime="9" MaxRunTime="14" PostProcessingProbability="30%"/>
        <Transition Time="3" SceneFromScale="100%" SceneToScale="50%"/>
        <Renderer RenderTargetWidth="100%" RenderTargetHeight="100%">
            <RenderOGL/>
        </Renderer>
    </Screensaver>
    <Config CheckForNewVersion="0" SendAnonymousUsageInfo="0"/>
</Glimra>
EOF

# shellcheck source=scripts/services.sh
source "$root/scripts/services.sh"
player=""
music=""
cleanup() {
  [ -n "$player" ] && kill -TERM "$player" 2>/dev/null && wait "$player" 2>/dev/null
  [ -n "$music" ] && kill -TERM "$music" 2>/dev/null && wait "$music" 2>/dev/null
  _glimra_stop_services
}
trap cleanup EXIT
start_x_display
start_pulse "$build"

# One minute of music with a beat (a 110 Hz and a 440 Hz tone, swelling four times a
# second), played over and over.
song="$work/song.wav"
ffmpeg -loglevel error -y -f lavfi \
  -i "aevalsrc=(0.1+0.7*lt(mod(t\,0.25)\,0.05))*(0.6*sin(2*PI*110*t)+0.3*sin(2*PI*440*t+sin(t))):s=44100:d=60:c=stereo" \
  "$song"
(
  trap 'kill -TERM $tone 2>/dev/null; exit 0' TERM
  while :; do
    paplay "$song" &
    tone=$!
    wait "$tone" || true
  done
) &
music=$!

HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
  GLIMRA_REGISTRY_DIR="$work/registry" "$build/bin/Glimra" -w >"$work/player.out" 2>&1 &
player=$!

rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$player/status" 2>/dev/null; }

echo "soak: player $player on $DISPLAY for $minutes min; LP_NUM_THREADS=${LP_NUM_THREADS:-unset}"
printf '%6s %12s %10s\n' minute "VmRSS kB" "load1"
base=""
last=""
status=0
for m in $(seq 1 "$minutes"); do
  sleep 60
  if ! kill -0 "$player" 2>/dev/null; then
    echo "soak: the player ended after $((m - 1)) min (see $work/player.out and $work/data/Glimra/log.txt)" >&2
    status=1
    break
  fi
  last=$(rss)
  printf '%6d %12s %10s\n' "$m" "$last" "$(cut -d' ' -f1 /proc/loadavg)"
  [ "$m" -eq "$settle" ] && base=$last
done

if [ -n "$base" ] && [ -n "$last" ]; then
  awk -v b="$base" -v l="$last" -v s="$settle" -v m="$minutes" 'BEGIN {
    printf "soak: VmRSS %d kB after %d min, %d kB after %d min: growth %+.2f%%\n", b, s, l, m, (l - b) * 100.0 / b }'
fi
if grep -q '!ERROR!' "$work/data/Glimra/log.txt" 2>/dev/null; then
  echo "soak: the log holds errors:" >&2
  grep '!ERROR!' "$work/data/Glimra/log.txt" | head -20 >&2
fi
exit "$status"
