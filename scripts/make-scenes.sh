#!/bin/sh
# Writes the shipped scenes (scenes/) and the default playlist (playlists/default.zqp)
# again from tools/makescenes/makescenes.cpp, through the engine's own save path, with
# previews rendered from each scene (on a virtual display when there is none).
#   ./scripts/make-scenes.sh [build folder]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" -j3 --target glimra_make_scenes
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  "$build/bin/glimra_make_scenes" "$root"
else
  xvfb-run -a -s "-screen 0 1920x1080x24" "$build/bin/glimra_make_scenes" "$root"
fi
