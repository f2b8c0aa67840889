#!/usr/bin/env bash
# Takes the pictures of shipped scenes that the README shows, with the player's own
# screenshot key (F8), on a virtual display of its own while a song of beats plays into
# a PulseAudio daemon of its own. Writes docs/screenshots/<scene>.png.
#
#   scripts/screenshots.sh [scene below scenes/ ...]    (default: the README's set)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${GLIMRA_BUILD_DIR:-$root/build}
seconds=${GLIMRA_SHOT_AFTER:-8}

"$root/scripts/setup.sh" docs
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target Glimra

# shellcheck source=scripts/services.sh
source "$root/scripts/services.sh"
trap _glimra_stop_services EXIT
unset DISPLAY # never the user's desktop: its windows would answer the search
start_x_display
start_pulse "$build"

work=$(mktemp -d)
trap '_glimra_stop_services; rm -rf "$work"' EXIT
# A kick four times a second (a low tone that swells), a rising sweep, a chord and a
# hiss on the off-beats.
ffmpeg -loglevel error -f lavfi -t 600 -i \
  "aevalsrc=0.5*sin(2*PI*60*t)*(0.2+0.8*lt(mod(4*t\,1)\,0.2))+0.2*sin(2*PI*(300+2000*mod(4*t\,1))*t)+0.1*(sin(2*PI*440*t)+sin(2*PI*554*t)+sin(2*PI*659*t))+0.25*(2*random(0)-1)*between(mod(4*t\,1)\,0.5\,0.6):s=44100" \
  -ac 2 "$work/song.wav"
paplay "$work/song.wav" &
_glimra_service_pids+=($!)

scenes=("$@")
[ ${#scenes[@]} -eq 0 ] && scenes=(Glimra/CrystalCore Glimra/Meadow Glimra/Citadel Glimra/SparkStorm Glimra/Arcade Glimra/Scope)
mkdir -p "$root/docs/screenshots"
for scene in "${scenes[@]}"; do
  home="$work/home-${scene//\//-}"
  mkdir -p "$home"
  HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    GLIMRA_REGISTRY_DIR="$home/registry" \
    "$build/bin/Glimra" -w "$build/bin/scenes/$scene.zqc" &
  player=$!
  sleep "$seconds"
  window=$(xdotool search --onlyvisible --pid "$player" 2>/dev/null | head -n 1 ||
           xdotool search --onlyvisible --name Glimra | head -n 1)
  xdotool key --window "$window" F8
  shot=""
  for _ in $(seq 100); do
    shot=$(find "$home" -name '*.png' -print -quit)
    [ -n "$shot" ] && break
    sleep 0.2
  done
  kill -TERM "$player"
  wait "$player" || true
  if [ -z "$shot" ]; then
    echo "screenshots: no picture of $scene" >&2
    exit 1
  fi
  cp "$shot" "$root/docs/screenshots/$(basename "$scene").png"
  echo "docs/screenshots/$(basename "$scene").png"
done
