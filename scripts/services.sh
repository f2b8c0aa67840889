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
# The server picks a free display number itself and reports it (-displayfd): runs
# that start side by side could otherwise pick the same number, and one would then
# test against the other's server and lose it when that run ends.
start_x_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    return 0
  fi
  local numberfile n=""
  numberfile=$(mktemp)
  # -noreset: when its last client leaves, a server resets and refuses a client that
  # connects meanwhile; the tests start and end clients one after another.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 +extension GLX +render -nolisten tcp -noreset \
       3>"$numberfile" >/dev/null 2>&1 &
  _glimra_service_pids+=($!)
  for _ in $(seq 100); do
    # The number is written with its line end in one piece once the server listens.
    if [ "$(wc -l <"$numberfile")" -ge 1 ]; then
      n=$(tr -dc '0-9' <"$numberfile")
      break
    fi
    sleep 0.1
  done
  rm -f "$numberfile"
  if [ -z "$n" ]; then
    echo "services: the virtual X display did not start" >&2
    return 1
  fi
  export DISPLAY=":$n"
  for _ in $(seq 50); do
    xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "services: the virtual X display $DISPLAY did not answer" >&2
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
