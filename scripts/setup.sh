#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Glimra needs.
# Cheap to run again: when every package is already present it does nothing.
set -euo pipefail

packages=(
  # build
  cmake g++ pkg-config ninja-build ccache clang libclang-rt-14-dev lld
  # Qt 5 and QuaZip
  qtbase5-dev qtdeclarative5-dev qml-module-qtquick2 qml-module-qtquick-controls2
  qml-module-qtquick-layouts qml-module-qtquick-window2 libquazip1-qt5-dev
  # images, OpenGL, X11
  libfreeimage-dev libglew-dev libgl-dev libgl1-mesa-dri libglx-mesa0
  libx11-dev libxrandr-dev libxinerama-dev libxext-dev
  # file formats, physics
  libtinyxml-dev libbullet-dev
  # effect layer
  glslang-dev glslang-tools spirv-cross libspirv-cross-c-shared-dev
  # audio
  libpulse-dev pulseaudio pulseaudio-utils libsndfile1-dev libopenmpt-dev
  # network, ids
  libcurl4-openssl-dev uuid-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libmuparser-dev libfftw3-dev xvfb xauth x11-utils
  ffmpeg
  # the benchmark scripts' checks (tests/scripts) and their frame pace
  python3
  # a real window manager, for the test of the player's window resized by one
  openbox
  # a locale with a decimal comma, to test that numbers as text ignore the locale
  locales
)
# The yardsticks that only benchmark builds compare with (never in the programs):
# OpenMesh for subdivision, CGAL for the Delaunay triangulation, projectM (with its
# presets, GLFW for its harness window and glxinfo) for scripts/bench-framerate.sh.
# Installed with "setup.sh bench"; the test command does not need them.
if [ "${1:-}" = bench ]; then
  packages+=(libopenmesh-dev libcgal-dev libprojectm-dev projectm-data libglfw3-dev mesa-utils)
fi
# What scripts/screenshots.sh presses the player's screenshot key with.
if [ "${1:-}" = docs ]; then
  packages+=(xdotool)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "setup: generating the de_DE.UTF-8 locale"
  $sudo sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen >/dev/null
fi
