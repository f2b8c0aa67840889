#!/usr/bin/env bash
# The real player with the real shader compiler helper on scenes whose effect programs
# compile slowly or end the helper, two builds side by side (each on its own, one after
# the other, with its own program folder, settings, registry, log and cache, so each run
# is a first start):
#
#   scripts/bench-compiles.sh BASE_PLAYER NEW_PLAYER SLOW_SCENE
#       env: SECONDS_SHOWN=30 BUSY=0 ROUNDS=1 CASES="crash window record end"
#
# - crash: tests/bench/data/crashing-shaders.zqs (two Shader texts that end the helper
#   beside one that compiles) in a window for SECONDS_SHOWN seconds: the frames drawn,
#   the helpers started, the log's size.
# - window: SLOW_SCENE (a scene of programs that take the helper seconds each, such as
#   the fixture slow-compiles-12.zqs) in a window: the seconds from the start to the
#   first frame, and the log's line on the first spent compile budget (the programs it
#   made, the time in the helper and the player's own), where the player writes one.
# - record: SLOW_SCENE recorded against a made-up song (`-r movie.avi`): the seconds from
#   the start to the movie's first frame (its first whole '00dc' chunk).
# - end: SLOW_SCENE's programs made 200 distinct ones, recorded and then in a window,
#   SIGTERM after 10 s while they compile: the exit status, the seconds from the signal to
#   the end, and the helpers started after the signal.
#
# BUSY=n runs n busy processes (`yes`) beside every run. Frames and helper starts are
# counted by a preloaded shim (tests/bench/tools/frameclock.c), which the helpers inherit.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 3 ]; then
  echo "usage: scripts/bench-compiles.sh BASE_PLAYER NEW_PLAYER SLOW_SCENE" >&2
  exit 2
fi
base=$(realpath "$1")
new=$(realpath "$2")
slow=$(realpath "$3")

# shellcheck source=scripts/services.sh
source "$root/scripts/services.sh"
work=$(mktemp -d)
busy=()
cleanup() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  _glimra_stop_services
  rm -rf "$work"
}
trap cleanup EXIT
start_x_display

cc -O2 -shared -fPIC -o "$work/frameclock.so" "$root/tests/bench/tools/frameclock.c" -ldl
ffmpeg -loglevel error -y -f lavfi \
  -i "aevalsrc=(0.1+0.7*lt(mod(t\,0.25)\,0.05))*(0.6*sin(2*PI*110*t)+0.3*sin(2*PI*440*t+sin(t))):s=44100:d=240:c=stereo" \
  "$work/song.wav"
for _ in $(seq 1 "${BUSY:-0}"); do
  yes >/dev/null &
  busy+=($!)
done

echo "date: $(date -u +%FT%TZ)  nproc: $(nproc)  busy processes: ${BUSY:-0}  load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "base: $base"
echo "new:  $new"
python3 - "$work" "$base" "$new" "$slow" "$root/tests/bench/data/crashing-shaders.zqs" <<'PY'
import os, re, shutil, signal, subprocess, sys, time
work, base, new, slow, crashing = sys.argv[1:6]
shown = float(os.environ.get("SECONDS_SHOWN", "30"))
rounds = int(os.environ.get("ROUNDS", "1"))
cases = os.environ.get("CASES", "crash window record end").split()
song = work + "/song.wav"

# The slow scene's programs made 200 distinct ones: its Shader nodes and their
# rectangles copied, each copy's constants changed.
def many_programs(count):
    text = open(slow).read()
    nodes = re.findall(r'<Node Type="Shader" Name="Sh\d+">.*?</Node>', text, re.S)
    head, rest = text.split("<Node Type=\"Shader\"", 1)
    body, tail = [], "<Connections>\n"
    previous = "Clear1.Render"
    for i in range(count):
        node = nodes[i % len(nodes)].replace('Name="Sh%d"' % (i % len(nodes)), 'Name="Sh%d"' % i, 1)
        # Each Shader's text holds one constant of its own ("0.00k +"): made unique to
        # the copy, every copy is a program of its own.
        node = re.sub(r"\b0\.0\d+ \+", "%.6f +" % (0.001 + i * 1e-5), node, count=1)
        body.append(node + '\n<Node Type="RenderRect" Name="Rect%d"></Node>' % i)
        tail += '<Connection Out="Sh%d.Effect" In="Rect%d.Effect"/>\n' % (i, i)
        tail += '<Connection Out="%s" In="Rect%d.Render"/>\n' % (previous, i)
        previous = "Rect%d.Render" % i
    tail += '<Connection Out="%s" In="Screen1.Render"/>\n</Connections>\n</GlimraScene>\n' % previous
    path = work + "/many-programs.zqs"
    open(path, "w").write(head + "\n".join(body) + "\n</Nodes>\n" + tail)
    return path

def run(program, arguments, until):
    """Runs the player in a fresh folder until until(dir, start) says stop (then SIGTERM);
    returns (dir, status, seconds from the signal to the end, the signal's time)."""
    dir = work + "/run"
    shutil.rmtree(dir, ignore_errors=True)
    for sub in ("home", "data/Glimra", "config", "registry", "cache"):
        os.makedirs(dir + "/" + sub)
    # A cache of its own too: the GL driver keeps what it compiled and linked in the user's
    # cache folder (found through the password database, not HOME), so a run after
    # another of the same scene would link its programs in milliseconds where a user's
    # first start takes seconds a program.
    env = dict(os.environ, HOME=dir + "/home", XDG_DATA_HOME=dir + "/data",
               XDG_CONFIG_HOME=dir + "/config", XDG_CACHE_HOME=dir + "/cache",
               GLIMRA_REGISTRY_DIR=dir + "/registry",
               LD_PRELOAD=work + "/frameclock.so", FRAMECLOCK_OUT=dir + "/clock.txt")
    env.pop("MESA_SHADER_CACHE_DIR", None)
    start = time.monotonic()
    with open(dir + "/player.out", "wb") as out:
        player = subprocess.Popen([program] + arguments, cwd=os.path.dirname(program), env=env,
                                  stdout=out, stderr=subprocess.STDOUT)
        while player.poll() is None and not until(dir, start):
            time.sleep(0.01)
        signalled = time.monotonic()
        player.send_signal(signal.SIGTERM)
        try:
            status = player.wait(timeout=120)
        except subprocess.TimeoutExpired:
            player.kill()
            status = "killed"
    return dir, status, time.monotonic() - signalled, signalled

def clock(dir):
    lines = [l.split() for l in open(dir + "/clock.txt")] if os.path.exists(dir + "/clock.txt") else []
    return lines

def helpers_started(lines, after=None):
    return sum(1 for l in lines if l[0] == "glimra_fxc" and l[1] == "start"
               and (after is None or float(l[2]) > after))

def spent_budget(dir):
    """The log's first line on a spent compile budget (what it went on), if any."""
    try:
        log = open(dir + "/data/Glimra/log.txt", errors="replace").read()
    except FileNotFoundError:
        return ""
    found = re.search(r"The compile budget of .*", log)
    return "\n        " + found.group(0) if found else ""

def first_movie_frame(dir):
    movie = dir + "/movie_1.avi"
    try:
        data = open(movie, "rb").read(1 << 20)
    except FileNotFoundError:
        return False
    at = data.find(b"movi")
    return at >= 0 and data.find(b"00dc", at) >= 0

for r in range(rounds):
    for name, program in (("base", base), ("new", new)):
        if "crash" in cases:
            dir, status, _, _ = run(program, ["-w", crashing],
                                    lambda d, s: time.monotonic() - s >= shown)
            lines = clock(dir)
            frames = sum(int(l[2]) for l in lines if l[0] == "Glimra" and l[1] == "swaps")
            log = os.path.getsize(dir + "/data/Glimra/log.txt")
            print(f"crash   {name:4}  {shown:.0f} s in a window: {frames} frames "
                  f"({frames / shown:.1f} fps), {helpers_started(lines)} helpers started, "
                  f"log {log / 1024:.0f} KiB, status {status}")
        if "window" in cases:
            def drawn(d, s):
                return any(l[0] == "Glimra" and l[1] == "frame" for l in clock(d)) or \
                    time.monotonic() - s > 120
            dir, status, _, _ = run(program, ["-w", slow], drawn)
            first = [float(l[2]) for l in clock(dir) if l[0] == "Glimra" and l[1] == "frame"]
            print((f"window  {name:4}  first frame after "
                   f"{first[0]:.1f} s" if first else f"window  {name:4}  no frame in 120 s") +
                  spent_budget(dir))
        if "record" in cases:
            seen = {}
            def recorded(d, s):
                if first_movie_frame(d):
                    seen["at"] = time.monotonic() - s
                    return True
                return time.monotonic() - s > 120
            dir, status, _, _ = run(program, ["-r", work + "/run/movie.avi", slow, song],
                                    recorded)
            print((f"record  {name:4}  first movie frame after {seen['at']:.1f} s"
                   if "at" in seen else f"record  {name:4}  no movie frame in 120 s") +
                  spent_budget(dir))
        if "end" in cases:
            scene = many_programs(200)
            for mode, arguments in (("record", ["-r", work + "/run/movie.avi", scene, song]),
                                    ("window", ["-w", scene])):
                dir, status, ended, signalled = run(
                    program, arguments, lambda d, s: time.monotonic() - s >= 10)
                lines = clock(dir)
                print(f"end     {name:4}  {mode}, SIGTERM after 10 s: status {status}, ended "
                      f"{ended:.1f} s after it, {helpers_started(lines, signalled)} helpers "
                      f"started after it ({helpers_started(lines)} in all)")
PY
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
