#!/usr/bin/env python3
"""Frame pace of a player's runs, from the buffer swaps' times that swapclock.c writes.

    tests/bench/tools/framepace.py [--period 150] [--key-at N] RUN_TIMES...
    tests/bench/tools/framepace.py --self-check

Each RUN_TIMES file is one run: lines "swap seconds", the swap counted from 0 at the
program's first and the seconds read from a monotonic clock. A frame's time is the wall
time from the swap before it to its own, and its phase the swap's count modulo the
period (150 by default: the player takes a crash report's picture at its first frame and
every 150th after). Over all frames of the given runs it prints one line:

    frames N median_ms M p99_ms P max_ms X excess_ms E phase F next_ms O

the median frame time, the 99th percentile (nearest rank), the longest frame, and the
largest per-phase median excess E with its phase F: each frame's excess is its time less
the median of the 20 frames around it in its run (the nearest 20 where the run starts or
ends), and a phase's median excess is the median over that phase's frames. A stall that
comes back at the same phase lifts that phase's median by about its length, while spikes
of a loaded machine land on a phase now and then and leave the medians alone. O is the
largest median excess of the other phases: how far the machine's noise alone reaches.

With --key-at N (a key pressed right after swap N, such as the screenshot key) the line
goes on with "key_max_ms K key_excess_ms Q": the longest frame after the press, and the
largest excess of a frame after it (the median over the runs of each run's largest).

--self-check runs the statistics on made-up swap times and prints "framepace: self-check
passed" (exit status 0) or what went wrong (exit status 1).
"""
import argparse
import math
import random
import statistics
import sys

NEIGHBOURS = 20  # frames a frame is compared with


def read_swaps(path):
    """The (swap, seconds) pairs of a run's file, in swap order."""
    swaps = []
    with open(path) as lines:
        for line in lines:
            fields = line.split()
            if len(fields) == 2:
                swaps.append((int(fields[0]), float(fields[1])))
    return sorted(swaps)


def frames_of(swaps):
    """(swap, seconds since the previous swap) of each frame whose previous swap is known."""
    return [(swap, seconds - previous)
            for (previous_swap, previous), (swap, seconds) in zip(swaps, swaps[1:])
            if swap == previous_swap + 1]


def excesses(times):
    """Each frame's time less the median of the NEIGHBOURS frames around it."""
    count = len(times)
    half = NEIGHBOURS // 2
    result = []
    for i, time in enumerate(times):
        start = max(0, min(i - half, count - NEIGHBOURS - 1))
        around = [times[j] for j in range(start, min(count, start + NEIGHBOURS + 1)) if j != i]
        result.append(time - statistics.median(around) if around else 0.0)
    return result


def after_key(runs, key_at):
    """The longest frame after swap key_at over runs, and the median over the runs of
    each run's largest excess after it, in ms (None, None without such frames)."""
    longest, largest = [], []
    for run in runs:
        after = [(seconds, excess) for (swap, seconds), excess in
                 zip(run, excesses([seconds for _, seconds in run])) if swap > key_at]
        if after:
            longest.append(max(seconds for seconds, _ in after))
            largest.append(max(excess for _, excess in after))
    if not longest:
        return None, None
    return max(longest) * 1000, statistics.median(largest) * 1000


def pace(runs, period=150, key_at=None):
    """The statistics of runs, each a list of (swap, frame seconds), as a dict in ms; None
    when there is no frame."""
    times = [seconds for run in runs for _, seconds in run]
    if not times:
        return None
    by_phase = {}
    for run in runs:
        for (swap, _), excess in zip(run, excesses([seconds for _, seconds in run])):
            by_phase.setdefault(swap % period, []).append(excess)
    phase_medians = {phase: statistics.median(values) for phase, values in by_phase.items()}
    worst = max(phase_medians, key=lambda phase: (phase_medians[phase], -phase))
    others = [value for phase, value in phase_medians.items() if phase != worst]
    ordered = sorted(times)
    key_max, key_excess = after_key(runs, key_at) if key_at is not None else (None, None)
    return {
        "key_max_ms": key_max,
        "key_excess_ms": key_excess,
        "frames": len(times),
        "median_ms": statistics.median(times) * 1000,
        "p99_ms": ordered[math.ceil(0.99 * len(ordered)) - 1] * 1000,
        "max_ms": ordered[-1] * 1000,
        "excess_ms": phase_medians[worst] * 1000,
        "phase": worst,
        "next_ms": max(others) * 1000 if others else 0.0,
    }


def line_of(result):
    if result is None:
        return "frames 0"
    line = ("frames {frames} median_ms {median_ms:.2f} p99_ms {p99_ms:.2f} max_ms {max_ms:.2f} "
            "excess_ms {excess_ms:.2f} phase {phase} next_ms {next_ms:.2f}".format(**result))
    if result["key_max_ms"] is not None:
        line += " key_max_ms {key_max_ms:.2f} key_excess_ms {key_excess_ms:.2f}".format(**result)
    return line


def made_up_run(first, frames, stall_phase, stall, spikes, seed, period=150):
    """Swap times from swap `first` on: frames of about 16.7 ms, `stall` seconds more at
    every frame of `stall_phase`, and `spikes` frames at random longer by 50-400 ms."""
    rng = random.Random(seed)
    spiked = set(rng.sample(range(first + 1, first + frames + 1), spikes))
    now, swaps = 100.0, [(first, 100.0)]
    for swap in range(first + 1, first + frames + 1):
        time = 0.0167 + rng.uniform(-0.002, 0.002)
        if stall_phase is not None and swap % period == stall_phase:
            time += stall
        if swap in spiked:
            time += rng.uniform(0.05, 0.4)
        now += time
        swaps.append((swap, now))
    return swaps


def self_check():
    failures = []

    def expect(name, condition, result):
        if not condition:
            failures.append(f"{name}: {line_of(result)}")

    # A stall of 300 ms at phase 0 over a loaded machine's spikes, one run and three: the
    # stall's phase, about its length. The runs start at swap 59 (a warm-up of 60 swaps),
    # so the phase is the swap's count, not the frame's place in the file.
    for runs in (1, 3):
        result = pace([frames_of(made_up_run(59, 900, 0, 0.3, 20, seed)) for seed in range(runs)])
        expect(f"stall, {runs} run(s)",
               result["phase"] == 0 and 290 <= result["excess_ms"] <= 310, result)
        expect(f"stall, {runs} run(s), the others", result["max_ms"] >= 300 and
               result["next_ms"] < 5, result)
    # Another phase and another period.
    result = pace([frames_of(make) for make in [made_up_run(10, 600, 37, 0.1, 10, 7, 100)]],
                  period=100)
    expect("stall at phase 37 of 100", result["phase"] == 37 and
           95 <= result["excess_ms"] <= 105, result)
    # Spikes alone, however many and long, on no phase more than once in a row: no phase
    # stands out.
    result = pace([frames_of(made_up_run(59, 900, None, 0, 60, seed)) for seed in range(3)])
    expect("spikes only", result["excess_ms"] < 5 and result["max_ms"] >= 200, result)
    # The plain figures on even frames with one long one.
    even = [(swap, swap * 0.02) for swap in range(201)]
    even[100:] = [(swap, seconds + 0.5) for swap, seconds in even[100:]]
    result = pace([frames_of(even)])
    expect("even frames", result["frames"] == 200 and abs(result["median_ms"] - 20) < 1e-6 and
           abs(result["p99_ms"] - 20) < 1e-6 and abs(result["max_ms"] - 520) < 1e-6, result)
    # After a key: only the frames after it count, and a long one there is seen.
    result = pace([frames_of(even)], key_at=99)
    expect("after a key", abs(result["key_max_ms"] - 520) < 1e-6 and
           abs(result["key_excess_ms"] - 500) < 1e-6, result)
    result = pace([frames_of(even)], key_at=100)
    expect("after a key, the long frame before it", abs(result["key_max_ms"] - 20) < 1e-6 and
           abs(result["key_excess_ms"]) < 1e-6, result)
    # A gap in the swaps (a line lost) makes no frame of twice the time.
    gapped = [pair for pair in even[:100] if pair[0] != 50]
    result = pace([frames_of(gapped)])
    expect("gap", result["frames"] == 97 and abs(result["max_ms"] - 20) < 1e-6, result)

    for failure in failures:
        print("framepace: self-check failed:", failure)
    if not failures:
        print("framepace: self-check passed")
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description="Frame pace of runs' swap times.")
    parser.add_argument("--period", type=int, default=150,
                        help="frames between two crash pictures (default 150)")
    parser.add_argument("--key-at", type=int, default=None,
                        help="the swap after which a key was pressed")
    parser.add_argument("--self-check", action="store_true", help="check the statistics")
    parser.add_argument("runs", nargs="*", help="files of 'swap seconds' lines, one a run")
    args = parser.parse_args()
    if args.self_check:
        return self_check()
    print(line_of(pace([frames_of(read_swaps(path)) for path in args.runs], args.period,
                       args.key_at)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
