# Sourced by the test and run scripts: starts the services the programs and tests
# need when the machine does not already provide them, and stops them on exit.

_glimra_service_pids=()

_glimra_stop_services() {
  for pid in "${_glimra_service_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  if [ -n "${_glimra_pulse_started:-}" ]; then
    pulseaudio --kill 2>/dev/null || true
    # Wait for it to go, so a run right after this one can start its own.
    for _ in $(seq 30); do
      pactl info >/dev/null 2>&1 || break
      sleep 0.1
    done
  fi
}

# An X display: the one we have, or a virtual one (Xvfb) with a GLX-capable screen.
start_x_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    return 0
  fi
  local n
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  Xvfb ":$n" -screen 0 1920x1080x24 +extension GLX +render -nolisten tcp \
       >/dev/null 2>&1 &
  _glimra_service_pids+=($!)
  export DISPLAY=":$n"
  for _ in $(seq 50); do
    xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "services: the virtual X display $DISPLAY did not start" >&2
  return 1
}

# A PulseAudio daemon of our own with a null sink as the default output, so the
# capture of "what plays" has something to record from.
start_pulse() {
  local dir
  dir=$(cd "$1" && pwd)
  export XDG_RUNTIME_DIR="$dir/pulse-runtime"
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
  local attempt
  for attempt in 1 2 3; do
    if pactl info >/dev/null 2>&1; then
      pactl set-default-sink glimra_null >/dev/null 2>&1 || true
      return 0
    fi
    # A daemon of an earlier run that is still shutting down keeps its pid file
    # for a moment; the next attempt starts after it is gone.
    pulseaudio --daemonize=yes --exit-idle-time=-1 --disallow-exit \
               --log-target=file:"$dir/pulseaudio.log" -n \
               --load="module-null-sink sink_name=glimra_null" \
               --load="module-native-protocol-unix" \
               --load="module-always-sink" 2>/dev/null && _glimra_pulse_started=1
    for _ in $(seq 50); do
      pactl info >/dev/null 2>&1 && break
      sleep 0.1
    done
  done
  if pactl info >/dev/null 2>&1; then
    pactl set-default-sink glimra_null >/dev/null 2>&1 || true
    return 0
  fi
  echo "services: PulseAudio did not start (see $dir/pulseaudio.log)" >&2
  return 1
}

start_test_services() {
  local dir=$1
  # llvmpipe's worker threads can still be running when a test process exits, which
  # now and then trips the leak checker; one thread draws our small windows fast enough.
  export LP_NUM_THREADS=${LP_NUM_THREADS:-0}
  trap _glimra_stop_services EXIT
  start_x_display
  start_pulse "$dir"
}
