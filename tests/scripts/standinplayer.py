#!/usr/bin/env python3
"""A stand-in for the player with tests/bench/tools/swapclock.c preloaded, for the check of
scripts/bench-player.sh (STANDIN=1): no window, no GL, no clock. Copied into a program
folder as the player, it writes what the shim would write, with figures that its
standin.json beside it gives:

    {"frame_ms": 16, "stall_ms": 30, "stall_every": 40, "stall_at": 7,
     "before_key_ms": 70, "after_key_ms": [50, 40, 60], "cpu_s": [2.0, 2.4, 8.0],
     "wall_s": 4.0, "rss_kib": 102400, "peak_kib": 153600,
     "scratch": "/the/script's/TMPDIR", "record": "/a/file"}

Every frame takes frame_ms, and stall_ms more where its swap (counted from 0) is stall_at
modulo stall_every. It counts its swaps from 1, as the shim does, and "presses the key"
right after its SWAPCLOCK_KEY_AT-th swap: the frame that ends there takes before_key_ms
more, and the first frame after the press after_key_ms[run] more (the run counted per
program folder, from 0). cpu_s[run] is the run's CPU time.

Before that it checks that the script ran it as it runs the player: from its program
folder, with "-f scenes/Glimra/SCENE.zqc", and with folders of its own for everything the
player writes (home, data, settings, cache, state, runtime of mode 700, temporary files,
registry), each under the script's temporary folder, none an earlier run's, none holding
what another run left, and no earlier run's folder still there (each is removed after its
run); Mesa's shader cache not sent elsewhere. It writes a file into each
of them, as the player would, so that a folder that a later run gets again is seen. Each
run appends one JSON line to the record: its folders and its complaints. A run with a
complaint writes nothing else and ends with status 1, as a player that failed would.
"""
import json
import os
import stat
import sys

FOLDERS = ("HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
           "XDG_RUNTIME_DIR", "TMPDIR", "GLIMRA_REGISTRY_DIR")


def setting(name, fallback):
    """A number from the environment, as the shim reads it (empty or unset: fallback)."""
    text = os.environ.get(name, "")
    return int(text) if text else fallback


def earlier_folders(record):
    seen = set()
    if os.path.exists(record):
        with open(record) as lines:
            for line in lines:
                seen.update(json.loads(line)["folders"].values())
    return seen


def complaints_about_folders(folders, scratch, seen):
    complaints = []
    own = set(folders.values())
    for name, path in folders.items():
        if not path or not os.path.isabs(path):
            complaints.append(f"{name} is {path!r}, not a folder of its own")
            continue
        if not os.path.realpath(path).startswith(scratch + os.sep):
            complaints.append(f"{name} {path} is not under the script's temporary folder")
        if path in seen:
            complaints.append(f"{name} {path} was an earlier run's")
        for folder, _, files in os.walk(path):
            if folder != path and folder not in own:
                complaints.append(f"{name} holds {folder}, left by another run")
            complaints += [f"{name} holds {os.path.join(folder, f)}, left by another run"
                           for f in files]
    if len(own) != len(folders):
        complaints.append("two of the folders are one")
    complaints += [f"an earlier run's folder {path} is still there" for path in sorted(seen)
                   if os.path.exists(path)]
    runtime = folders["XDG_RUNTIME_DIR"]
    if runtime and os.path.isabs(runtime):
        if not os.path.isdir(runtime):
            complaints.append(f"the runtime folder {runtime} does not exist")
        elif stat.S_IMODE(os.stat(runtime).st_mode) != 0o700:
            complaints.append(f"the runtime folder {runtime} is not of mode 700")
    if "MESA_SHADER_CACHE_DIR" in os.environ:
        complaints.append("MESA_SHADER_CACHE_DIR sends the shader cache to "
                          + os.environ["MESA_SHADER_CACHE_DIR"])
    return complaints


def complaints_about_start(program_folder, arguments):
    complaints = []
    if os.path.realpath(os.getcwd()) != program_folder:
        complaints.append(f"run from {os.getcwd()}, not from its folder {program_folder}")
    if (len(arguments) != 2 or arguments[0] != "-f" or
            not arguments[1].startswith("scenes/Glimra/") or not arguments[1].endswith(".zqc")
            or not os.path.isfile(arguments[1])):
        complaints.append(f"arguments {arguments}, not -f and a scene of its folder")
    return complaints


def swap_times(figures, run, skip, frames, key_at):
    """The wall clock at every swap, the shim's count of swaps (from 1) as the key."""
    now, times = 100.0, {}
    key_runs = figures["after_key_ms"]
    for swap in range(1, skip + frames + 1):
        frame = swap - 1  # its count from 0, as SWAPCLOCK_TIMES and the frame pace count
        ms = figures["frame_ms"]
        if frame % figures["stall_every"] == figures["stall_at"]:
            ms += figures["stall_ms"]
        if swap == key_at:
            ms += figures["before_key_ms"]
        if swap == key_at + 1:
            ms += key_runs[run % len(key_runs)]
        now += ms / 1000
        times[swap] = now
    return times


def main():
    program_folder = os.path.dirname(os.path.realpath(sys.argv[0]))
    with open(os.path.join(program_folder, "standin.json")) as file:
        figures = json.load(file)
    counter = os.path.join(program_folder, "runs")
    run = int(open(counter).read()) if os.path.exists(counter) else 0
    with open(counter, "w") as file:
        file.write(str(run + 1))

    folders = {name: os.environ.get(name, "") for name in FOLDERS}
    complaints = complaints_about_start(program_folder, sys.argv[1:])
    complaints += complaints_about_folders(folders, os.path.realpath(figures["scratch"]),
                                           earlier_folders(figures["record"]))
    with open(figures["record"], "a") as record:
        record.write(json.dumps({"program": program_folder, "run": run, "folders": folders,
                                 "complaints": complaints}) + "\n")
    if complaints:
        return 1
    for path in folders.values():
        os.makedirs(path, exist_ok=True)
        with open(os.path.join(path, "written by a run"), "w"):
            pass

    # What the shim writes at the stretch's end: the times of swaps skip .. skip + frames
    # (their counts from 0 one less), then the figures line.
    skip = setting("SWAPCLOCK_SKIP", 60)
    frames = setting("SWAPCLOCK_FRAMES", 300)
    times = swap_times(figures, run, skip, frames, setting("SWAPCLOCK_KEY_AT", -1))
    if os.environ.get("SWAPCLOCK_TIMES"):
        with open(os.environ["SWAPCLOCK_TIMES"], "w") as file:
            for swap in range(skip, skip + frames + 1):
                file.write(f"{swap - 1} {times[swap]:.9f}\n")
    cpu = figures["cpu_s"][run % len(figures["cpu_s"])]
    with open(os.environ["SWAPCLOCK_OUT"], "a") as file:
        file.write(f"{frames} {cpu:.6f} {figures['wall_s']:.6f} {figures['rss_kib']} "
                   f"{figures['peak_kib']}\n")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception:  # the script sends the player's output nowhere: keep it for the check
        import traceback
        figures_file = os.path.join(os.path.dirname(os.path.realpath(sys.argv[0])),
                                    "standin.json")
        with open(json.load(open(figures_file))["record"], "a") as record:
            record.write(json.dumps({"program": os.path.dirname(figures_file), "run": -1,
                                     "folders": {},
                                     "complaints": [traceback.format_exc()]}) + "\n")
        sys.exit(1)
