#!/bin/sh
# Writes the shipped scenes (scenes/) and the default playlist (playlists/default.zqp)
# again from tools/makescenes/makescenes.cpp, through the engine's own save path.
#   ./scripts/make-scenes.sh [build folder]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" -j3 --target glimra_make_scenes
"$build/bin/glimra_make_scenes" "$root"
