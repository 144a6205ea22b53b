#!/usr/bin/env python3
"""url_bench against Node's built-in URL on the same addresses, side by side in one run.

    bench/url/compare.py --bench build/bench/url/url_bench [--node node] [--file F] [--pairs N]
                         [--min-time S]

First both print every address's href and the differences are listed (the figures compare
the same work only when there are none). Then N alternating pairs of runs, each one untimed
pass and at least S seconds of passes, so that a change in the machine's load hits both
sides alike. Prints every pair, both medians, and the paired ratio url_bench / Node
(median and interquartile range). Target: ratio <= 1.0.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys

TARGET = 1.0  # url_bench at most as slow as Node's URL on the same addresses

HERE = os.path.dirname(os.path.realpath(__file__))


def run(command):
    return subprocess.run(command, check=True, capture_output=True, text=True, encoding="utf-8").stdout


def figure(command):
    for line in run(command).splitlines():
        if line.startswith("ns-per-address "):
            return float(line.split()[1])
    sys.exit(f"no figure from {' '.join(command)}")


def quartiles(values):
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", required=True)
    parser.add_argument("--node", default="node")
    parser.add_argument("--file", default=os.path.join(HERE, "addresses.txt"))
    parser.add_argument("--pairs", type=int, default=11)
    parser.add_argument("--min-time", default="0.5")
    args = parser.parse_args()
    node = shutil.which(args.node)
    if node is None:
        sys.exit(f"{args.node} not found (Debian: apt-get install nodejs); it is needed for this comparison only")
    ours = [args.bench, args.file]
    theirs = [node, os.path.join(HERE, "url_bench.mjs"), args.file]

    mine = run(ours + ["--print"]).splitlines()
    node_hrefs = run(theirs + ["--print"]).splitlines()
    differences = [(i, a, b) for i, (a, b) in enumerate(zip(mine, node_hrefs)) if a != b]
    print(f"{len(mine)} addresses, {len(differences)} hrefs differ from Node's")
    for i, a, b in differences[:10]:
        print(f"  line {i + 1}: url_bench {a!r} node {b!r}")

    timed = ["--min-time", args.min_time]
    ratios, ours_ns, node_ns = [], [], []
    for pair in range(args.pairs):
        a = figure(ours + timed)
        b = figure(theirs + timed)
        ours_ns.append(a)
        node_ns.append(b)
        ratios.append(a / b)
        print(f"pair {pair + 1:2}: url_bench {a:7.1f} ns  node {b:7.1f} ns  ratio {a / b:.2f}", flush=True)
    low, high = quartiles(ratios)
    print(f"median: url_bench {statistics.median(ours_ns):.1f} ns  node {statistics.median(node_ns):.1f} ns"
          f" per address")
    print(f"ratio url_bench/node {statistics.median(ratios):.2f} (interquartile {low:.2f}-{high:.2f})")
    met = statistics.median(ratios) <= TARGET
    print(f"target: median ratio <= {TARGET}: {'met' if met else 'NOT met'}")
    if differences:
        print(f"  (the figures compare unlike work: {len(differences)} hrefs differ)")


if __name__ == "__main__":
    main()
