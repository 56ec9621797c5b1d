#!/usr/bin/env python3
"""One table of the benchmark figures and their targets.

usage: bench_table.py CYCLE_JSON READLIST_JSON LINE_TABLE PEER_TABLE

CYCLE_JSON and READLIST_JSON are Google Benchmark JSON outputs of bench_cycle
and bench_readlist, LINE_TABLE the output of line_bench.sh, PEER_TABLE that
of peer_bench.sh. Prints a Markdown
table (benchmark, figure, target, met) and exits with 1 when a target is
missed.
"""

import json
import sys

NS_PER_UNIT = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def benchmarks(path):
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    return {run["name"]: run for run in runs if run.get("run_type", "iteration") == "iteration"}


def nanoseconds(run):
    return run["real_time"] * NS_PER_UNIT[run["time_unit"]]


def line_rows(path):
    with open(path) as f:
        lines = [line.split() for line in f if line.strip()]
    header = lines[0]
    return {int(row[0]): dict(zip(header, row)) for row in lines[1:]}


def duration(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.0f} ns"


class Table:
    def __init__(self):
        self.rows = []
        self.missed = False

    def add(self, name, figure, target="", met=None):
        if met is False:
            self.missed = True
        self.rows.append((name, figure, target, "" if met is None else ("yes" if met else "no")))

    def print(self):
        header = ("benchmark", "figure", "target", "met")
        widths = [max(len(row[i]) for row in self.rows + [header]) for i in range(4)]

        def line(cells):
            return "| " + " | ".join(cell.ljust(width) for cell, width in zip(cells, widths)) + " |"

        print(line(header))
        print("|" + "|".join("-" * (width + 2) for width in widths) + "|")
        for row in self.rows:
            print(line(row))


# Steady-state allocations per cycle: a read none (its request is built in
# the reused slot); a write the list's copy of the host's variable
# (AddListWriteVar).
ALLOCATION_TARGETS = {
    "BM_ReadCycle10Words": 0,
    "BM_ReadCycle10WordsOfFourBlocks": 0,
    "BM_ReadCycle64BitBytes": 0,
    "BM_WriteCycle10Words": 1,
    "BM_WriteCycleBit": 1,
}

# The driver's read cycle against the same work written out by hand, both
# from the same run.
CYCLE_OVER_HAND_TARGET = 4.0

# bound / measured on the paced line, per baud.
UTILISATION_TARGETS = {9600: 0.97, 115200: 0.97}

# kzm-host's unpaced exchanges per second over libmodbus's, the median of
# the rounds of one run.
PEER_RATIO_TARGET = 1.1


def peer_ratio(path):
    """The median and spread of peer_bench.sh's last line."""
    with open(path) as f:
        words = f.read().split("\n")[-2].split()
    figures = dict(zip(words[1::2], words[2::2]))
    return float(figures["median"]), figures["min"], figures["max"]


def main(cycle_path, readlist_path, line_path, peer_path):
    cycle = benchmarks(cycle_path)
    readlist = benchmarks(readlist_path)
    line = line_rows(line_path)
    table = Table()

    for name, run in cycle.items():
        ns = nanoseconds(run)
        if name == "BM_ReadCycle10Words":
            table.add(name, duration(ns), "< 1 µs", ns < 1000)
        else:
            table.add(name, duration(ns))
    ratio = nanoseconds(cycle["BM_ReadCycle10Words"]) / nanoseconds(cycle["BM_ReadCycle10WordsByHand"])
    table.add("BM_ReadCycle10Words / BM_ReadCycle10WordsByHand", f"{ratio:.2f} x",
              f"<= {CYCLE_OVER_HAND_TARGET:.0f} x", ratio <= CYCLE_OVER_HAND_TARGET)
    # A run's one-time allocations (a list's first array) spread over its
    # iterations: only the per-cycle count, to two places, is judged.
    for name, limit in ALLOCATION_TARGETS.items():
        allocations = round(cycle[name]["allocs/iter"], 2)
        table.add(f"{name} allocs/iter", f"{allocations:.2f}", f"<= {limit}", allocations <= limit)

    for name, run in readlist.items():
        ns = nanoseconds(run)
        if name == "BM_ReCreatReadVarList/100000":
            table.add(name, duration(ns), "< 50 ms", ns < 50e6)
        else:
            table.add(name, duration(ns))
    ratio = nanoseconds(readlist["BM_ReCreatReadVarList/1000000"]) / nanoseconds(
        readlist["BM_ReCreatReadVarList/100000"])
    table.add("BM_ReCreatReadVarList 1,000,000 / 100,000", f"{ratio:.1f} x", "< 15 x", ratio < 15)

    for baud, target in UTILISATION_TARGETS.items():
        row = line[baud]
        utilisation = float(row["utilisation"])
        table.add(f"line utilisation at {baud} baud ({row['scans']} scans, {row['bytes']} bytes)",
                  f"{utilisation:.3f} ({row['bound_s']} s / {row['measured_s']} s)", f">= {target:.2f}",
                  utilisation >= target)

    median, low, high = peer_ratio(peer_path)
    table.add("kzm-host / libmodbus, unpaced exchanges per second", f"{median:.3f} x ({low} to {high})",
              f">= {PEER_RATIO_TARGET:.1f} x", median >= PEER_RATIO_TARGET)

    table.print()
    return 1 if table.missed else 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__.strip().splitlines()[2])
    sys.exit(main(*sys.argv[1:]))
