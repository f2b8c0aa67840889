#!/usr/bin/env python3
"""Runs scripts/bench-player.sh on two stand-in players (standinplayer.py beside this file,
STANDIN=1) whose frame times, CPU time and memory are known, and compares both of the
script's tables with the figures those make. Needs no display, GL or player, and no clock:
the stand-ins write the times. Prints what differs and ends with status 1, or ends with 0.

    tests/scripts/benchplayer_check.py REPOSITORY_ROOT

The figures are chosen so that each way the script can go wrong shows: a stall every 40
frames at phase 7 (handed PERIOD=40; at the default 150 another phase stands out), a peak
resident memory (VmHWM) unlike the resident memory (VmRSS), a 99th percentile unlike the
longest frame, and a key pressed after swap 120 whose first frame after it is the longest
after the press, while the frame before the press is longer still.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

ROUNDS = 3  # runs of each build
SCENE = "Bench"
SIZE = "1280x720"
SETTINGS = {"ROUNDS": str(ROUNDS), "FRAMES": "200", "SKIP": "10", "SIZES": SIZE,
            "PERIOD": "40", "KEY_AT": "120", "STANDIN": "1",
            # A stand-in ends within a second; so long a limit kills none on a busy machine.
            "LIMIT": "600"}

# Frames of 16 ms (base) and 20 ms (new); every 40th, from the one counted 7, stalls 30 ms
# (base) or 25 ms (new) more; the frame before the press takes 70 ms more and the first one
# after it 50, 40 and 60 ms more in the three runs. 200 frames a run, 600 a build.
FIGURES = {
    "base": {"frame_ms": 16, "stall_ms": 30, "stall_every": 40, "stall_at": 7,
             "before_key_ms": 70, "after_key_ms": [50, 40, 60], "cpu_s": [2.0, 2.4, 8.0],
             "wall_s": 4.0, "rss_kib": 100 * 1024, "peak_kib": 150 * 1024},
    "new": {"frame_ms": 20, "stall_ms": 25, "stall_every": 40, "stall_at": 7,
            "before_key_ms": 70, "after_key_ms": [50, 40, 60], "cpu_s": [3.0, 3.0, 3.0],
            "wall_s": 5.0, "rss_kib": 110 * 1024, "peak_kib": 180 * 1024},
}

# The first table's row: CPU ms a frame (the medians of 10, 12, 40 and of 15), new/base,
# resident MiB, frames a second, finished/killed runs, peak resident MiB.
FIRST = [("base ms", 12.0), ("new ms", 15.0), ("new/base", 1.25), ("base MiB", 100.0),
         ("new MiB", 110.0), ("new-base", 10.0), ("base fps", 50.0), ("new fps", 40.0),
         ("base f/k", "3/0"), ("new f/k", "3/0"), ("base peak", 150.0), ("new peak", 180.0),
         ("peak new-base", 30.0)]
# The frame pace's rows. p99: the 594th of 600 frames, below the three frames before the
# press and the three first after it. longest: a frame before the press. key max: the
# longest first frame after the press (60 ms more); key excess: the median over the runs
# of 50, 40 and 60.
PACE_COLUMNS = ("runs", "median", "p99", "longest", "excess", "phase", "next", "key max",
                "key excess")
PACE = {
    "base": (ROUNDS, 16.0, 46.0, 86.0, 30.0, 7, 0.0, 76.0, 50.0),
    "new": (ROUNDS, 20.0, 45.0, 90.0, 25.0, 7, 0.0, 80.0, 50.0),
}
# A table's figure matches within its printed precision.
TOLERANCE = 0.011


def differences(name, got, want):
    if isinstance(want, str):
        return [] if got == want else [f"{name}: {got}, not {want}"]
    try:
        value = float(got)
    except ValueError:
        return [f"{name}: {got}, not {want}"]
    return [] if abs(value - want) <= TOLERANCE else [f"{name}: {got}, not {want}"]


def check_tables(output):
    """What differs in the script's output from the tables the figures make."""
    problems = []
    rows = [line.split() for line in output.splitlines()]
    firsts = [row for row in rows if row[:2] == [SCENE, SIZE] and row[2:3] not in (["base"],
                                                                                   ["new"])]
    if len(firsts) != 1:
        problems.append(f"{len(firsts)} rows of the first table for {SCENE} {SIZE}, not 1")
    else:
        row = firsts[0][2:]
        if len(row) != len(FIRST):
            problems.append(f"first table: {len(row)} columns, not {len(FIRST)} (a note "
                            f"about killed or failed runs?): {' '.join(firsts[0])}")
        for (name, want), got in zip(FIRST, row):
            problems += differences(f"first table, {name}", got, want)
    for build, wants in PACE.items():
        paces = [row for row in rows if row[:3] == [SCENE, SIZE, build]]
        if len(paces) != 1:
            problems.append(f"{len(paces)} frame pace rows of {build}, not 1")
            continue
        row = paces[0][3:]
        if len(row) != len(wants):
            problems.append(f"frame pace of {build}: {len(row)} columns, not {len(wants)}: "
                            f"{' '.join(paces[0])}")
        for name, want, got in zip(PACE_COLUMNS, wants, row):
            problems += differences(f"frame pace of {build}, {name}", got, want)
    return problems


def main():
    root = os.path.realpath(sys.argv[1])
    standin = os.path.join(os.path.dirname(os.path.realpath(__file__)), "standinplayer.py")
    with tempfile.TemporaryDirectory() as folder:
        scratch = os.path.join(folder, "scratch")  # the script's TMPDIR
        outside = os.path.join(folder, "outside")  # where the check's own folders point
        record = os.path.join(folder, "record")
        os.makedirs(scratch)
        players = {}
        for build, figures in FIGURES.items():
            program_folder = os.path.join(folder, build)
            os.makedirs(os.path.join(program_folder, "scenes", "Glimra"))
            open(os.path.join(program_folder, "scenes", "Glimra", SCENE + ".zqc"), "w").close()
            players[build] = os.path.join(program_folder, "Glimra")
            shutil.copy(standin, players[build])
            os.chmod(players[build], 0o755)
            with open(os.path.join(program_folder, "standin.json"), "w") as file:
                json.dump(dict(figures, scratch=scratch, record=record), file)

        # Folders the script must not hand on: a run that writes into them shares them.
        env = {name: value for name, value in os.environ.items()
               if not name.startswith(("SWAPCLOCK_", "XDG_")) and
               name not in ("DISPLAY", "SCENES", "LD_PRELOAD")}
        for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                     "XDG_RUNTIME_DIR", "GLIMRA_REGISTRY_DIR", "MESA_SHADER_CACHE_DIR"):
            env[name] = os.path.join(outside, name.lower())
        env.update(SETTINGS, TMPDIR=scratch)
        done = subprocess.run(["bash", os.path.join(root, "scripts", "bench-player.sh"),
                               players["base"], players["new"]], env=env, cwd=folder,
                              capture_output=True, text=True)

        # The stand-ins' complaints first: they say why a table has missing figures.
        problems = []
        runs = []
        if os.path.exists(record):
            with open(record) as lines:
                runs = [json.loads(line) for line in lines]
        if len(runs) != 2 * ROUNDS:
            problems.append(f"{len(runs)} runs of the stand-ins, not {2 * ROUNDS}")
        for run in runs:
            problems += [f"run {run['run']} of {run['program']}: {complaint}"
                         for complaint in run["complaints"]]
        if done.returncode != 0:
            problems.append(f"bench-player.sh ended with status {done.returncode}")
        problems += check_tables(done.stdout)
        left = [os.path.join(path, name) for path, folders, files in os.walk(scratch)
                for name in folders + files]
        if left:
            problems.append("left in the script's temporary folder: " + ", ".join(left[:5]))
        if os.path.exists(outside):
            problems.append(f"a run wrote outside the script's temporary folder: {outside}")

    if problems:
        print("bench-player.sh output:\n" + done.stdout + done.stderr)
        for problem in problems:
            print("benchplayer_check:", problem)
        return 1
    print(f"benchplayer_check: both tables as the stand-ins' figures make them, {len(runs)} "
          "runs each in folders of its own")
    return 0


if __name__ == "__main__":
    sys.exit(main())
