#!/usr/bin/env python3
"""Runs the benchmark programs and prints, for each of our paths, the ratio
ours / peer of the bytes per second (of the instructions, for the XML
writers), and how the time of reading a saved system grows with the drive
count. Each program runs in many rounds, a new process each, its benchmarks'
repetitions interleaved, so that the load of a shared machine falls on both
sides alike; each figure is the median of the rounds' figures, printed with
its noise band. A figure passes when its whole band meets its target, or
when the band holds the target and reaches no further past it than the
figure's margin (a tenth of the target); it fails when its whole band misses
the target; a band that holds the target and reaches further past it than
the margin cannot be judged.

With --hostsim it prints instead how the simulator's per-request costs grow:
a new vynconf process's GETCONFIG over 64, 128 and 256 drives (and how often
each read the node registry), the tree build of 128 and 256 drives, and the
console-text log of 0.45, 0.9 and 1.8 MB. Each growth is judged by the
instructions of one round, counted by callgrind, which the load of a shared
machine does not change; the growth of the time (median and worst
repetition) is printed beside it.

With --costs it counts what one request costs the simulator in instructions,
and what eight vynconf processes that meet on one root cost each against the
previous release's, and the system calls of a CREATE and a GETCONFIG process
at 64 to 512 drives against the previous release's (--meeting: those two
alone), which it builds from its commit.

usage: bench/ratios.py [BUILD_DIR] [--rounds N] [--repetitions N] [--min-time SECONDS] [--hostsim | --costs |
                       --meeting]
       bench/ratios.py --self-test
       BUILD_DIR defaults to build/bench

exit codes: 0 every figure passed; 1 a figure missed its target (beyond its
band); 2 the gate could not run (bad options, valgrind missing, a program
missing or failing); 3 no figure failed, but a band held its target and
reached further past it than its margin, so the gate cannot tell whether
that figure meets its target or misses it by more than the margin.
"""
import argparse
import concurrent.futures
import contextlib
import glob
import io
import json
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# (program, ours, peer, target ratio)
PAIRS = [
    ("bench_xml_write", "BM_XmlWriteTree", "BM_PugiBuildSaveTree", 1.0),
    ("bench_xml_write", "BM_XmlWriteTree", "BM_PugiSaveTree", 0.5),
    ("bench_xml_parse", "BM_XmlParseTree", "BM_PugiParseTree", 1.0),
    ("bench_xml_parse", "BM_XmlReadSystem/256", "BM_PugiParseWalk", 0.3),
    ("bench_base64", "base64_encode/1048576", "openssl_encode/1048576", 1.0),
    ("bench_base64", "base64_encode/10485760", "openssl_encode/10485760", 1.0),
    ("bench_base64", "base64_decode/1048576", "openssl_decode/1048576", 0.8),
    ("bench_base64", "base64_decode/10485760", "openssl_decode/10485760", 0.8),
    ("bench_cli_trace_log", "BM_TraceLogLine", "BM_BareOpenWriteClose", 0.9),
    # The listener beside a crowd at its connection limit: its exchange's
    # median and 99th percentile, and its CPU, at most 1.2 times those of the
    # library's own polling (each benchmark's bytes per second is its
    # figure's inverse, so 1 / 1.2).
    ("bench_cim_listener_crowd", "exchange_crowd_median/listener/iterations:1/manual_time",
     "exchange_crowd_median/library/iterations:1/manual_time", 1 / 1.2),
    ("bench_cim_listener_crowd", "exchange_crowd_p99/listener/iterations:1/manual_time",
     "exchange_crowd_p99/library/iterations:1/manual_time", 1 / 1.2),
    ("bench_cim_listener_crowd", "exchange_crowd_cpu/listener/iterations:1/manual_time",
     "exchange_crowd_cpu/library/iterations:1/manual_time", 1 / 1.2),
]

# Pairs held to their target in real time as well (Google Benchmark's bytes
# per second are those of the CPU time).
REAL_TOO = [("bench_cli_trace_log", "BM_TraceLogLine", "BM_BareOpenWriteClose")]

# Twice the drives and chunks may cost at most this much more time.
SCALING = ("bench_xml_parse", ["BM_XmlReadSystem/64", "BM_XmlReadSystem/128", "BM_XmlReadSystem/256"], 2.2)

# How the pairs and the growth are measured. One time measurement of a pair on
# a shared machine moves by more than some pairs' room over their targets (the
# trace log's lines by 10-20 % at a load of 20; a whole process of the XML
# programs may run 1.7 times slower than the next, and its ratios by 7 % with
# it), so each program runs in ROUNDS processes, one after the other and taken
# in turn with the other programs, so that they meet the machine in many
# states. A round runs every benchmark of its program ROUND_REPETITIONS times
# in random order, each for ROUND_MIN_TIME seconds, and gives one figure per
# pair: the ratio of its medians. The figure judged is the median of the
# rounds' figures; its noise band the pair of rounds' figures that, sorted,
# hold the true median between them unless a chance of at most FAIL_CHANCE on
# either side came up (order statistics: no assumption on how the noise is
# spread). A pair passes when its whole band meets the target, fails when its
# whole band misses it, and is judged by its margin otherwise (below); so a
# pair whose true median meets its target fails with a chance of at most
# FAIL_CHANCE, the further above the less.
ROUNDS = 21
ROUND_REPETITIONS = 5
ROUND_MIN_TIME = 0.03
# A line of the trace log takes about 10 us, nearly all of it in the kernel,
# whose time jumps with the other processes' system calls: many short
# repetitions, taken in turn, meet the same jumps on both sides (the rounds'
# figures spread by 0.02 so, by 0.15 with five of 0.03 s).
# The listener's exchanges beside a crowd meet the crowd's own cycle: its
# connections, opened together, are cut and opened again together every few
# seconds, and a batch that falls in such a storm takes longer on that side
# alone. Five batches a side gave rounds' figures of 0.4-4.2 for the 99th
# percentile and 0.65-1.5 for the median on an idle machine; twenty-five,
# at random points of the cycle, 0.7-1.3 and 0.87-1.11.
ROUND_SHAPE = {"bench_cli_trace_log": (60, 0.002), "bench_cim_listener_crowd": (25, 0.03)}
FAIL_CHANCE = 0.001

# The margin of a figure: how far past its target, as a share of the target,
# the gate need not tell a figure that meets it from one that misses it. A
# band holds the true figure but for a small chance, so a band that holds the
# target and reaches no further past it than the margin shows the figure
# within a margin of the target: a pass ("within margin"). A band that holds
# the target and reaches further past it holds a figure that meets the target
# and one that misses it by more than the margin alike: the gate cannot judge
# it, and exits with a code of its own, neither a pass nor a failure. So a
# figure truly more than a margin past its target never passes: its band
# either misses the target wholly (a failure) or cannot be judged. Width
# alone does not decide: a band of 0.95-1.30 about a target of 1.0 hides no
# miss of a tenth, one of 0.85-0.95 shows one. A tenth is finer than the
# room each target leaves the figure it was set for (the closest, the tree
# read, stands at 0.35-0.37 against 0.3).
MARGIN = 0.1

EXIT_PASS = 0
EXIT_FAIL = 1
EXIT_ERROR = 2
EXIT_CANNOT_JUDGE = 3

# Pairs judged by the instructions of their measured calls instead of time,
# by (program, benchmark): the function a round of the benchmark calls once,
# counted by callgrind in COUNT_ROUNDS processes of one call each, the figure
# the peer's instructions over ours (the same bytes on both sides). In time
# the writers' rounds spread tenfold: both sides take large blocks fresh from
# the kernel on every call or not, by what the process's earlier calls left
# of glibc's dynamic thresholds, and the page faults of this virtual machine
# cost a call of ours 0.32-0.69 ms in one process and 4-14 ms in another
# (pugixml's build and save 1.0-1.3 ms and 10-47 ms); a first call that met
# such a stall made the library time rounds of a single call. That measures
# the machine, not the code; the instructions of a call are the same in every
# process.
COUNTED = {
    ("bench_xml_write", "BM_XmlWriteTree"): "measuredWrite",
    ("bench_xml_write", "BM_PugiBuildSaveTree"): "measuredPugiBuildSave",
    ("bench_xml_write", "BM_PugiSaveTree"): "measuredPugiSave",
}
COUNT_ROUNDS = 5


# The simulator's costs: (program, names, the function each round runs,
# growth limit per doubling). The instructions are those inside that
# function: the new process's whole command (the simulator loads its state at
# the command's first firmware request), the console log's request, the tree
# build and its XML text.
HOSTSIM_SCALING = [
    ("bench_family_getconfig", ["family_getconfig_process/64", "family_getconfig_process/128",
                                "family_getconfig_process/256"], "runVynconf(*", 2.2),
    ("bench_family_stats", ["family_uart_log/460800", "family_uart_log/921600", "family_uart_log/1843200"],
     "VynAdapter::getControllerLog(*, unsigned int)", 2.2),
    ("bench_family_getconfig", ["family_system_xml/128", "family_system_xml/256"],
     "StorLib::getSystemConfig(char**)", 2.2),
]
# A new process reads the node registry once.
REGISTRY_READS = ("bench_family_getconfig", "family_getconfig_process/", "registry_reads", 1.0)
# Callgrind runs at once: each is one process of its own.
CALLGRIND_JOBS = 3


def run(program, names, repetitions, min_time, every=False, reports=False):
    """Medians by name; with `every` also the time of each repetition (with
    `reports` its whole report)."""
    pattern = "^(" + "|".join(n for n in sorted(set(names))) + ")$"
    cmd = [program, "--benchmark_filter=" + pattern, "--benchmark_format=json",
           "--benchmark_repetitions=%d" % repetitions, "--benchmark_enable_random_interleaving=true",
           "--benchmark_min_time=%g" % min_time]
    if not every:
        cmd.append("--benchmark_report_aggregates_only=true")
    out = subprocess.run(cmd, check=True, stdout=subprocess.PIPE, universal_newlines=True).stdout
    medians = {}
    repetitions_of = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = b
        elif b.get("run_type") == "iteration":
            repetitions_of.setdefault(b["run_name"], []).append(b if reports else b["real_time"])
    return (medians, repetitions_of) if every else medians


def band(figures, chance=FAIL_CHANCE):
    """The median of `figures` and the band of order statistics around it:
    the k-th smallest and the k-th largest, k the largest count for which
    k - 1 or fewer of the figures fall below (above) the true median with a
    chance of at most `chance` (binomial, one half)."""
    xs = sorted(figures)
    n = len(xs)
    k = 0
    below = 0.0
    while k < n and below + math.comb(n, k) / 2.0 ** n <= chance:
        below += math.comb(n, k) / 2.0 ** n
        k += 1
    if k == 0:
        raise ValueError("%d rounds cannot give a band of chance %g" % (n, chance))
    return statistics.median(xs), xs[k - 1], xs[n - k]


MISSED = ("BELOW", "ABOVE")
CANNOT_JUDGE = "CANNOT JUDGE"


def verdict(low, high, limit, at_least, margin=MARGIN):
    """ok when the whole band is on the limit's good side, the word for a
    miss when the whole band is on the other; a band that holds the limit is
    "within margin" when it reaches no further past it than `margin` of the
    limit, and cannot be judged when it reaches further."""
    if at_least:
        met, missed, past = low >= limit, high < limit, limit - low
    else:
        met, missed, past = high <= limit, low > limit, high - limit
    if met:
        return "ok"
    if missed:
        return "BELOW" if at_least else "ABOVE"
    return "within margin" if past <= margin * limit else CANNOT_JUDGE


def exit_code(words):
    """A miss fails the run whatever else came; a band that could not be
    judged keeps it from passing."""
    if any(w in MISSED for w in words):
        return EXIT_FAIL
    return EXIT_CANNOT_JUDGE if CANNOT_JUDGE in words else EXIT_PASS


def round_of(program, names, repetitions, min_time):
    """One round: a new process running every benchmark of `names`
    `repetitions` times in random order; the median report of each."""
    _, each = run(program, names, repetitions, min_time, every=True, reports=True)
    for n, reports in each.items():
        for r in reports:
            if r.get("error_occurred"):
                raise RuntimeError("%s: %s: %s" % (os.path.basename(program), n, r.get("error_message", "skipped")))
    missing = set(names) - set(each)
    if missing:
        raise RuntimeError("%s ran no %s" % (os.path.basename(program), ", ".join(sorted(missing))))
    return {n: {key: statistics.median(r[key] for r in reports) for key in ("cpu_time", "real_time",
                                                                          "bytes_per_second")}
            for n, reports in each.items()}


def counted(program, ours, peer):
    return (program, ours) in COUNTED and (program, peer) in COUNTED


def count_rounds(build, pairs):
    """Instructions of one call of each side of the counted `pairs`, in
    COUNT_ROUNDS processes each, by benchmark."""
    names = sorted({(p, n) for p, ours, peer, _ in pairs for n in (ours, peer)})
    # One call: the library's first trial of a single iteration already
    # lasts its minimum time under callgrind.
    one_call = ["--benchmark_min_time=0.000001"]
    with concurrent.futures.ThreadPoolExecutor(CALLGRIND_JOBS) as pool:
        futures = {n: [pool.submit(instructions_per_round, os.path.join(build, "bench", p), n, COUNTED[(p, n)],
                                   None, one_call) for _ in range(COUNT_ROUNDS)] for p, n in names}
        return {n: [f.result() for f in fs] for n, fs in futures.items()}


def peers(args):
    repetitions = args.repetitions or ROUND_REPETITIONS
    min_time = args.min_time or ROUND_MIN_TIME
    try:
        band([1.0] * args.rounds)  # enough rounds for a band, before they run
    except ValueError as e:
        print("ratios: %s; at least 10 rounds" % e, file=sys.stderr)
        return EXIT_ERROR
    by_count = [pair for pair in PAIRS if counted(*pair[:3])]
    if by_count and shutil.which("valgrind") is None:
        print("ratios: valgrind not found; the XML writers are judged by instructions (tools/setup-deps.sh)",
              file=sys.stderr)
        return EXIT_ERROR
    started = time.monotonic()
    counts = count_rounds(args.build, by_count)
    wanted = {}
    for program, ours, peer, _ in PAIRS:
        if not counted(program, ours, peer):
            wanted.setdefault(program, []).extend([ours, peer])
    wanted.setdefault(SCALING[0], []).extend(SCALING[1])

    # figures[key] = one figure per round
    figures = {}
    for _ in range(args.rounds):
        for program, names in wanted.items():
            shape = (repetitions, min_time) if args.repetitions or args.min_time else \
                ROUND_SHAPE.get(program, (repetitions, min_time))
            r = round_of(os.path.join(args.build, "bench", program), names, *shape)
            for prog, ours, peer, _ in PAIRS:
                if prog != program or counted(prog, ours, peer):
                    continue
                figures.setdefault((ours, peer), []).append(r[ours]["bytes_per_second"] /
                                                            r[peer]["bytes_per_second"])
                if (prog, ours, peer) in REAL_TOO:
                    figures.setdefault((ours + " (real)", peer), []).append(r[peer]["real_time"] /
                                                                           r[ours]["real_time"])
            if program == SCALING[0]:
                for smaller, larger in zip(SCALING[1], SCALING[1][1:]):
                    figures.setdefault(larger, []).append(r[larger]["real_time"] / r[smaller]["real_time"])
    took = time.monotonic() - started

    words = []
    unjudged = []
    print("%-24s %-24s %7s %15s %7s  %s" % ("ours", "peer", "ratio", "noise band", "target", ""))

    def line(label, figure, limit, at_least):
        median, low, high = figure
        word = verdict(low, high, limit, at_least)
        words.append(word)
        if word == CANNOT_JUDGE:
            unjudged.append("%s: band %.2f-%.2f holds its target of %.2f and reaches past %.2f, its margin"
                            % (" ".join(label.split()), low, high, limit,
                               limit * (1 - MARGIN if at_least else 1 + MARGIN)))
        print("%-49s %7.2f %7.2f-%-7.2f %7.2f  %s" % (label, median, low, high, limit, word))

    for program, ours, peer, target in PAIRS:
        if counted(program, ours, peer):
            each = [p / o for o, p in zip(counts[ours], counts[peer])]
            line("%-24s %s" % (ours + " (instr)", peer), (statistics.median(each), min(each), max(each)),
                 target, True)
            continue
        line("%-24s %s" % (ours, peer), band(figures[(ours, peer)]), target, True)
        if (program, ours, peer) in REAL_TOO:
            line("%-24s %s" % (ours + " (real)", peer), band(figures[(ours + " (real)", peer)]), target, True)
    program, names, limit = SCALING
    for n in names[1:]:
        line(n + " time / half the drives", band(figures[n]), limit, False)
    shapes = "".join(", those of %s %d times for %g s" % (p, *ROUND_SHAPE[p]) for p in wanted
                     if p in ROUND_SHAPE and not (args.repetitions or args.min_time))
    print("(%d rounds, a new process of each program in turn, %.0f s in all; a round runs each benchmark %d\n"
          " times for %g s in random order%s.\n"
          " The figure is the median of the rounds' figures; the band holds the true median but for a chance\n"
          " of %g on either side; (instr): instructions of one call, counted in %d processes, the band all of\n"
          " them. A figure fails when its whole band misses its target; a band that holds the target passes\n"
          " when it reaches no further past it than %g of the target, and cannot be judged otherwise.)"
          % (args.rounds, took, repetitions, min_time, shapes, FAIL_CHANCE, COUNT_ROUNDS, MARGIN))
    for u in unjudged:
        print("ratios: cannot judge " + u)
    return exit_code(words)


def instructions(program, name, function):
    """Instructions of the last call of `function` in one run of benchmark
    `name` under callgrind: a benchmark may call it once before its rounds
    (to provision a host root), and its rounds all cost the same."""
    with tempfile.TemporaryDirectory(prefix="ratios-callgrind-") as work:
        out = os.path.join(work, "callgrind.out")
        cmd = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, "--collect-atstart=no",
               # Callgrind 3.19 dumped after no call at all with the bare
               # pattern; a leading wildcard makes it match.
               "--toggle-collect=" + function, "--dump-after=*" + function,
               program, "--benchmark_filter=^" + name + "$", "--benchmark_repetitions=1",
               "--benchmark_min_time=0.000001"]
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        dumps = sorted(glob.glob(out + ".*"), key=lambda f: int(f.rsplit(".", 1)[1]))
        if not dumps:
            raise RuntimeError("%s: %s ran no %s" % (os.path.basename(program), name, function))
        with open(dumps[-1]) as f:
            for line in f:
                if line.startswith("totals:") or line.startswith("summary:"):
                    return int(line.split()[1])
        raise RuntimeError("%s: no total in %s" % (name, dumps[-1]))


def hostsim(args):
    if shutil.which("valgrind") is None:
        print("ratios: valgrind not found; the growth is judged by instructions (tools/setup-deps.sh)",
              file=sys.stderr)
        return EXIT_ERROR
    failed = False
    times = {}
    for program, names, _, _ in HOSTSIM_SCALING:
        medians, each = run(os.path.join(args.build, "bench", program), names, args.repetitions, args.min_time,
                            every=True)
        for n in names:
            times[n] = (medians[n], each[n])
    counts = {}
    with concurrent.futures.ThreadPoolExecutor(CALLGRIND_JOBS) as pool:
        for program, names, function, _ in HOSTSIM_SCALING:
            for n in names:
                counts[n] = pool.submit(instructions, os.path.join(args.build, "bench", program), n, function)
        counts = {n: c.result() for n, c in counts.items()}

    print("%-50s %12s %6s %6s  %-5s %7s %7s" % ("", "instructions", "growth", "limit", "", "time", "worst"))
    for program, names, _, limit in HOSTSIM_SCALING:
        print("%-50s %10.1f M" % (names[0], counts[names[0]] / 1e6))
        for smaller, larger in zip(names, names[1:]):
            growth = counts[larger] / counts[smaller]
            ok = growth <= limit
            failed |= not ok
            median = times[larger][0]["real_time"] / times[smaller][0]["real_time"]
            worst = max(b / a for a, b in zip(times[smaller][1], times[larger][1]))
            print("%-50s %10.1f M %6.2f %6.2f  %-5s %7.2f %7.2f" % (larger, counts[larger] / 1e6, growth, limit,
                                                                  "ok" if ok else "ABOVE", median, worst))
        if program == REGISTRY_READS[0] and names[0].startswith(REGISTRY_READS[1]):
            for n in names:
                reads = times[n][0].get(REGISTRY_READS[2], 0.0)
                ok = reads <= REGISTRY_READS[3]
                failed |= not ok
                print("%-50s %12.2f %6s %6.2f  %s" % (n + " node registry reads", reads, "", REGISTRY_READS[3],
                                                      "ok" if ok else "ABOVE"))
    print("(growth per doubling of the instructions of one round, judged; of the time, the median and the\n"
          " worst of %d interleaved repetitions, for information)" % args.repetitions)
    return EXIT_FAIL if failed else EXIT_PASS


# --costs: the simulator's costs in instructions per round under callgrind
# (the same on a loaded machine as on an idle one), collected inside the
# benchmark's measured function only (bench_hostsim_costs): how a whole CREATE
# grows from 64 to 512 drives, and what the change check, GETCONFIG and CREATE
# cost with 64 notifications queued against none, on degraded controllers,
# on an aged root, with verifies or clears running and on the real clock,
# each against the same without the burden.
COSTS_PROGRAM = "bench_hostsim_costs"
# (names, measured function, growth limit per doubling)
COSTS_GROWTH = (["create_at_scale/64", "create_at_scale/128", "create_at_scale/256", "create_at_scale/512"],
                "measuredVynconf", 2.2)
# The controllers that run a verify on every logical drive.
VERIFY_DRIVES = [64, 128, 256, 512]
# The controllers whose every logical drive carries settings.
NAMED_DRIVES = [256, 512]
# (base, burdened, measured function, limit of burdened / base, what the base is)
COSTS_LEVEL = [
    ("change_check/0", "change_check/64", "measuredChangeCheck", 1.0, "none queued"),
    ("getconfig_queued/0", "getconfig_queued/64", "measuredVynconf", 1.2, "none queued"),
    ("create_queued/0", "create_queued/64", "measuredVynconf", 1.2, "none queued"),
    # Four logical drives that miss a member and no spare, against none.
    ("getconfig_degraded/64/0", "getconfig_degraded/64/4", "measuredVynconf", 1.2, "healthy"),
    ("getconfig_degraded/512/0", "getconfig_degraded/512/4", "measuredVynconf", 1.2, "healthy"),
    # A root that served 1,000 verifies started and stopped (and a RESCAN
    # every 50), against a fresh root of the same 64 drives: with its
    # notifications read before every round, and with them left unread.
    ("getconfig_aged/64/0/0", "getconfig_aged/64/1000/0", "measuredVynconf", 1.2, "fresh root"),
    ("create_aged/64/0/0", "create_aged/64/1000/0", "measuredVynconf", 1.2, "fresh root"),
    ("taskstart_aged/64/0/0", "taskstart_aged/64/1000/0", "measuredVynconf", 1.2, "fresh root"),
    ("getconfig_aged/64/0/0", "getconfig_aged/64/1000/1", "measuredVynconf", 1.2, "fresh root"),
    ("create_aged/64/0/0", "create_aged/64/1000/1", "measuredVynconf", 1.2, "fresh root"),
    ("taskstart_aged/64/0/0", "taskstart_aged/64/1000/1", "measuredVynconf", 1.2, "fresh root"),
    # The built-in controller after 200 pairs, its notifications read.
    ("getconfig_aged/0/0/0", "getconfig_aged/0/200/0", "measuredVynconf", 1.2, "fresh root"),
    ("create_aged/0/0/0", "create_aged/0/200/0", "measuredVynconf", 1.2, "fresh root"),
    ("taskstart_aged/0/0/0", "taskstart_aged/0/200/0", "measuredVynconf", 1.2, "fresh root"),
    # A verify running on every logical drive ((N - 16) / 4 of N drives),
    # against none, on the simulated clock.
] + [(command + "_verifies/%d/0" % drives, command + "_verifies/%d/%d" % (drives, (drives - 16) // 4),
      "measuredVynconf", 1.2, "idle")
     for drives in VERIFY_DRIVES for command in ("getconfig", "create")] + [
    # Every logical drive renamed, so that each carries settings of its own,
    # against the same root as described.
    (command + "_named/%d/0" % drives, command + "_named/%d/1" % drives, "measuredVynconf", 1.1, "described")
    for drives in NAMED_DRIVES for command in ("getconfig", "create", "taskstart")] + [
    # One verify running, on the real clock against the simulated one.
    ("getconfig_real_clock/64/0", "getconfig_real_clock/64/1", "measuredVynconf", 1.2, "simulated clock"),
    ("getconfig_real_clock/128/0", "getconfig_real_clock/128/1", "measuredVynconf", 1.2, "simulated clock"),
    # Fourteen clears of RAID 5 members still running, each leaving its slot
    # missing with no spare to take it, against as many clears of free drives.
    ("getconfig_cleared/128/0", "getconfig_cleared/128/14", "measuredVynconf", 1.2, "clears of free drives"),
    ("create_cleared/128/0", "create_cleared/128/14", "measuredVynconf", 1.2, "clears of free drives"),
]
# Further growths, as COSTS_GROWTH: GETCONFIG of a controller with four
# logical drives that miss a member and no spare.
COSTS_MORE_GROWTH = [
    (["getconfig_degraded/64/4", "getconfig_degraded/128/4", "getconfig_degraded/256/4",
      "getconfig_degraded/512/4"], "measuredVynconf", 2.2),
    # GETCONFIG with a verify running on the real clock.
    (["getconfig_real_clock/64/1", "getconfig_real_clock/128/1"], "measuredVynconf", 2.2),
] + [
    # GETCONFIG and CREATE with a verify running on every logical drive.
    (["%s_verifies/%d/%d" % (command, drives, (drives - 16) // 4) for drives in VERIFY_DRIVES],
     "measuredVynconf", 2.2) for command in ("getconfig", "create")
]
# The benchmarks of an aged root, or of one running verifies, copy it from
# below the directory named by VYN_BENCH_AGED_ROOT, made there first by one
# native run of each of these benchmarks: under valgrind, ageing would take
# hours and starting the verifies longer than the rounds.
COSTS_PREPARED = (("_aged/", "_verifies/", "_named/"),
                  ["getconfig_aged/64/1000/0", "getconfig_aged/0/200/0"] +
                  ["getconfig_verifies/%d/%d" % (drives, (drives - 16) // 4) for drives in VERIFY_DRIVES] +
                  ["getconfig_named/%d/1" % drives for drives in NAMED_DRIVES])
# Callgrind runs at once (and the native run that ages the root), each a
# process of its own.
COSTS_JOBS = 4

# Commands that meet on one root: MEETING_PROCESSES vynconf processes
# started together on a host root, each under callgrind, which counts the
# whole process (its start, the simulator's load, its command and its waits
# for the simulator's lock while the others hold it). This release's
# processes against those of the release it follows (PREVIOUS_RELEASE, built
# from its commit by this script and kept below the build directory), in
# the same run, their rounds taken in turn.
#
# What a process of a meeting does depends on where it falls among the
# others, in both releases alike: one that finds the configuration changed by
# another reads it again, and the simulator loads the state again that another
# saved meanwhile. Processes of one command fall into groups 3-4 times apart
# (a SETNAME that reads it twice and one that reads it nine times), and
# within one group by a tenth, so that a median over all the processes falls
# on either side of a split from run to run, whatever the code. A process is
# therefore compared only with the other release's processes that did the
# same work: as many reads of the configuration and loads of the simulator's
# state (MEETING_WORK, calls that both releases make once for each). The
# figure is the ratio of the medians of each group that both releases have,
# weighted by the processes in it, at most MEETING_LIMIT; the medians over
# all the processes are printed beside it. A release that read or loaded more
# often than the other shows in those, not in the figure.
PREVIOUS_RELEASE = "d359f98"
MEETING_PROCESSES = 8
MEETING_ROUNDS = 3
MEETING_LIMIT = 1.05
# One bus of 32 drives: mirrors M0 to M7 on the first 16, the last 16 free.
MEETING_DESCRIPTION = ("[adapter0]\nbus0 = sas 32\n" +
                       "".join("drive%d = 0:%d sas 146G\n" % (d, d) for d in range(32)) +
                       "".join("ld%d = raid1 0:%d,0:%d name=M%d\n" % (m, 2 * m, 2 * m + 1, m) for m in range(8)))
# (figure, the words of process i)
MEETING = [
    ("getconfig", lambda i: ["GETCONFIG", "1", "AL"]),
    ("create_named", lambda i: ["CREATE", "1", "LOGICALDRIVE", "NAME", "New%d" % i, "1024", "1", "0", str(16 + 2 * i),
                                "0", str(17 + 2 * i), "noprompt"]),
    ("setname", lambda i: ["SETNAME", "1", "LOGICALDRIVE", str(i), "Renamed%d" % i]),
]
MEETING_DONE = "Command completed successfully."
MEETING_WORK = ("StorLib::buildSystem", "Description::parse")


def matched_ratio(before, after):
    """The ratio of `after`'s instructions to `before`'s over the processes
    that did the same work: each a list of (instructions, work) pairs. The
    median of each kind of work both lists hold, `after`'s over `before`'s,
    weighted by its processes in both; with the processes compared. None
    when no kind of work is in both."""
    groups = {}
    for side, processes in enumerate((before, after)):
        for instructions, work in processes:
            groups.setdefault(work, ([], []))[side].append(instructions)
    weighed = [(len(b) + len(a), statistics.median(a) / statistics.median(b))
               for b, a in groups.values() if a and b]
    if not weighed:
        return None, 0
    processes = sum(w for w, _ in weighed)
    return sum(w * r for w, r in weighed) / processes, processes


def previous_vynconf(build):
    """The previous release's vynconf: its sources from git, a Release build
    of that one target, below the build directory; made on the first run,
    taken as it stands by the later ones."""
    where = os.path.join(os.path.abspath(build), "previous-release-" + PREVIOUS_RELEASE)
    program = os.path.join(where, "build", "vynconf")
    if os.path.exists(program):
        return program
    source = os.path.join(where, "src")
    stamp = os.path.join(source, ".extracted")
    if not os.path.exists(stamp):
        if os.path.exists(source):
            shutil.rmtree(source)
        os.makedirs(source)
        repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        archive = subprocess.run(["git", "-C", repo, "archive", PREVIOUS_RELEASE], check=True,
                                 stdout=subprocess.PIPE).stdout
        subprocess.run(["tar", "-x", "-C", source], input=archive, check=True)
        open(stamp, "w").close()
    print("ratios: building the previous release's vynconf (%s) in %s" % (PREVIOUS_RELEASE, where), file=sys.stderr)
    subprocess.run(["cmake", "-S", source, "-B", os.path.join(where, "build"), "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release", "-DVYN_BUILD_TESTS=OFF", "-DVYN_BUILD_BENCH=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", os.path.join(where, "build"), "--parallel", "4", "--target", "vynconf"],
                   check=True, stdout=subprocess.DEVNULL)
    return program


def releases(build):
    """(name, vynconf) of the previous release and of this one."""
    programs = [("previous " + PREVIOUS_RELEASE, previous_vynconf(build)), ("this", os.path.join(build, "vynconf"))]
    for _, program in programs:
        if not os.path.exists(program):
            raise RuntimeError(program + " missing (cmake --build %s --target vynconf)" % build)
    return programs


def described_root(program, where, description=MEETING_DESCRIPTION):
    """A host root at `where` described by `description`, its state seeded by
    one command of `program`."""
    for d in ("var/log", "var/lock", "var/lib", "tmp", "dev", "proc", "sys", "etc"):
        os.makedirs(os.path.join(where, d))
    with open(os.path.join(where, "described.conf"), "w") as f:
        f.write(description)
    ran = subprocess.run([program, "GETCONFIG", "1", "AD"], env=root_env(where), stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, universal_newlines=True)
    if ran.returncode != 0 or MEETING_DONE not in ran.stdout:
        raise RuntimeError("%s GETCONFIG on a fresh root failed:\n%s" % (program, ran.stdout))


def root_env(root):
    env = dict(os.environ, VYN_HOST_ROOT=root, VYN_SIMULATOR=os.path.join(root, "described.conf"))
    env.pop("VYN_SIMULATOR_SLEEP_SCALE", None)
    env.pop("VYN_SIMULATOR_CLOCK", None)
    return env


def meeting_round(program, seeded, words_of, tmp):
    """The instructions of each of MEETING_PROCESSES processes of `program`
    started together on a copy of the root `seeded`, each with its work (its
    calls of MEETING_WORK). Their output goes to
    files: a process stopped on a full pipe while it holds the simulator's
    lock would hold up the others."""
    root = os.path.join(tmp, "root")
    if os.path.exists(root):
        shutil.rmtree(root)
    shutil.copytree(seeded, root, symlinks=True)
    env = root_env(root)
    started = []
    for i in range(MEETING_PROCESSES):
        out = os.path.join(tmp, "callgrind.%d" % i)
        streams = [open(os.path.join(tmp, "%s.%d" % (kind, i)), "w+") for kind in ("stdout", "stderr")]
        started.append((out, streams, subprocess.Popen(
            ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, program] + words_of(i), env=env,
            stdin=subprocess.DEVNULL, stdout=streams[0], stderr=streams[1])))
    counts = []
    failed = None
    for i, (out, streams, p) in enumerate(started):
        p.wait()
        output, error = (s.seek(0) or s.read() for s in streams)
        for s in streams:
            s.close()
        # A wait given up would count a failure, not the meeting.
        if p.returncode != 0 or MEETING_DONE not in output or "hostsim:" in error:
            failed = failed or "%s %s: exit %d\n%s%s" % (program, " ".join(words_of(i)), p.returncode, output,
                                                        error)
            continue
        with open(out) as f:
            instructions = int(re.search(r"^(?:summary|totals): (\d+)", f.read(), re.M).group(1))
        counts.append((instructions, tuple(calls_of(out, function) for function in MEETING_WORK)))
    if failed:
        raise RuntimeError(failed)
    return counts


def meeting(build):
    """Per figure of MEETING: the instructions per process of the previous
    release and of this one, every process of every round; printed with the
    ratio of the processes that did the same work, and its verdict, which it
    returns for each figure."""
    programs = releases(build)
    counts = {}
    with tempfile.TemporaryDirectory(prefix="ratios-meeting-") as tmp:
        seeded = {}
        for name, program in programs:
            seeded[name] = os.path.join(tmp, "seeded-" + name.split()[0])
            described_root(program, seeded[name])
        for _ in range(MEETING_ROUNDS):
            for figure, words_of in MEETING:
                for name, program in programs:
                    counts.setdefault((figure, name), []).extend(
                        meeting_round(program, seeded[name], words_of, os.path.join(tmp, "round")))
    print("\n%d commands at once on one root, instructions per process (median of %d; lowest-highest), and the "
          "ratio over the processes that did the same work" % (MEETING_PROCESSES, MEETING_PROCESSES * MEETING_ROUNDS))
    print("%-14s %-32s %-32s %7s %9s %6s" % ("", programs[0][0], programs[1][0], "all", "same work", "limit"))
    words = []
    for figure, _ in MEETING:
        cells = []
        medians = []
        for name, _ in programs:
            each = [instructions for instructions, _ in counts[(figure, name)]]
            medians.append(statistics.median(each))
            cells.append("%.2f M (%.2f-%.2f)" % (medians[-1] / 1e6, min(each) / 1e6, max(each) / 1e6))
        ratio, compared = matched_ratio(counts[(figure, programs[0][0])], counts[(figure, programs[1][0])])
        word = CANNOT_JUDGE if ratio is None else "ok" if ratio <= MEETING_LIMIT else "ABOVE"
        words.append(word)
        print("%-14s %-32s %-32s %7.3f %9s %6.2f  %s (%d of %d processes)" % (
            figure, cells[0], cells[1], medians[1] / medians[0], "-" if ratio is None else "%.3f" % ratio,
            MEETING_LIMIT, word, compared, 2 * MEETING_PROCESSES * MEETING_ROUNDS))
    return words


# System calls, which callgrind does not see: the kernel's part of a command
# (the simulator's lock taken and let go, the files it looks at), counted per
# process by strace (-f: every thread of it). One vynconf process at a time,
# of this release and of the previous one (PREVIOUS_RELEASE), on a host root
# of each release described as the controller of create_at_scale
# (bench/hostsim_costs.cpp: N drives on four buses, (N - 16) / 4 RAID 5, 16
# free) and seeded by one command: a CREATE of a RAID 1 without a name on the
# last two drives (deleted again, uncounted, before the next round) and
# GETCONFIG 1 AL, in SYSCALLS_ROUNDS rounds a release, taken in turn. The
# figure is the ratio of the medians, this release's over the previous one's,
# at most SYSCALLS_LIMIT.
SYSCALLS_DRIVES = [64, 256, 512]
SYSCALLS_ROUNDS = 3
SYSCALLS_LIMIT = 1.1
SCALED_BUSES = 4
SCALED_FREE = 16
# (figure, the words counted, the words of the undo at N drives)
SYSCALLS = [
    ("create", lambda n: ["CREATE", "1", "LOGICALDRIVE", "1024", "1", str(SCALED_BUSES - 1),
                          str(n // SCALED_BUSES - 2), str(SCALED_BUSES - 1), str(n // SCALED_BUSES - 1), "noprompt"],
     lambda n: ["DELETE", "1", "LOGICALDRIVE", str((n - SCALED_FREE) // 4), "noprompt"]),
    ("getconfig", lambda n: ["GETCONFIG", "1", "AL"], None),
]


def scaled_description(drives):
    """The controller of create_at_scale at `drives` drives."""
    per_bus = drives // SCALED_BUSES

    def at(i):
        return "%d:%d" % (i // per_bus, i % per_bus)

    return ("adapters = 1\n[adapter0]\nauto_failover = 1\n"
            "max_containers = 256\naccessible_containers = 256\npartitions = 2048\n" +
            "".join("bus%d = sas %d\n" % (b, per_bus) for b in range(SCALED_BUSES)) +
            "".join("drive%d = %s sas 146G\n" % (i, at(i)) for i in range(drives)) +
            "".join("ld%d = raid5 %s name=Data%d\n" % (k, ",".join(at(4 * k + j) for j in range(4)), k)
                    for k in range((drives - SCALED_FREE) // 4)))


def strace_total(summary):
    """The calls of the total line, the last, of the summary strace -c
    writes (its errors column is blank where no call failed)."""
    for line in reversed(summary.splitlines()):
        words = line.split()
        if len(words) >= 5 and words[-1] == "total":
            return int(words[3])
    raise ValueError("no total in strace's summary:\n" + summary)


def vynconf_on(program, root, words, counted_into=None):
    """Runs `program` `words` on the host root `root`, under strace when
    `counted_into` names its summary's file; a command that failed or a wait
    for the simulator's lock given up stops the gate."""
    prefix = ["strace", "-f", "-c", "-o", counted_into] if counted_into else []
    ran = subprocess.run(prefix + [program] + words, env=root_env(root), stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
    if ran.returncode != 0 or MEETING_DONE not in ran.stdout or "hostsim:" in ran.stderr:
        raise RuntimeError("%s %s: exit %d\n%s%s" % (program, " ".join(words), ran.returncode, ran.stdout,
                                                     ran.stderr))


def syscalls(build):
    """Per figure of SYSCALLS and size of SYSCALLS_DRIVES: the system calls of
    one process of the previous release and of this one, printed with their
    ratio and its verdict, which it returns for each."""
    if shutil.which("strace") is None:
        raise RuntimeError("strace not found; the system calls are counted with it (tools/setup-deps.sh)")
    programs = releases(build)
    counts = {}
    with tempfile.TemporaryDirectory(prefix="ratios-syscalls-") as tmp:
        summary = os.path.join(tmp, "strace.out")
        for drives in SYSCALLS_DRIVES:
            roots = {}
            for name, program in programs:
                roots[name] = os.path.join(tmp, "%s-%d" % (name.split()[0], drives))
                described_root(program, roots[name], scaled_description(drives))
            for _ in range(SYSCALLS_ROUNDS):
                for figure, words, undo in SYSCALLS:
                    for name, program in programs:
                        vynconf_on(program, roots[name], words(drives), summary)
                        with open(summary) as f:
                            counts.setdefault((figure, drives, name), []).append(strace_total(f.read()))
                        if undo is not None:
                            vynconf_on(program, roots[name], undo(drives))
    print("\nSystem calls of one process (strace -f; median of %d, lowest-highest)" % SYSCALLS_ROUNDS)
    print("%-16s %-26s %-26s %7s %6s" % ("", programs[0][0], programs[1][0], "ratio", "limit"))
    words = []
    for figure, _, _ in SYSCALLS:
        for drives in SYSCALLS_DRIVES:
            cells = []
            medians = []
            for name, _ in programs:
                each = counts[(figure, drives, name)]
                medians.append(statistics.median(each))
                cells.append("%.0f (%d-%d)" % (medians[-1], min(each), max(each)))
            ratio = medians[1] / medians[0]
            word = "ok" if ratio <= SYSCALLS_LIMIT else "ABOVE"
            words.append(word)
            print("%-16s %-26s %-26s %7.3f %6.2f  %s" % ("%s/%d" % (figure, drives), cells[0], cells[1], ratio,
                                                        SYSCALLS_LIMIT, word))
    return words


def calls_of(callgrind_out, function):
    """How often callgrind saw `function` called (every call arc into it from
    another function), from its output file: names are compressed, a name
    given once as "(id) name" and then as "(id)" alone."""
    names = {}
    measured = re.compile(r"(^|::)" + re.escape(function) + r"\(")
    caller = callee = None
    calls = 0
    with open(callgrind_out) as f:
        for line in f:
            m = re.match(r"(c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
            if m:
                if m.group(3) is not None:
                    names[m.group(2)] = m.group(3)
                if m.group(1) == "fn":
                    caller = names.get(m.group(2), "")
                else:
                    callee = names.get(m.group(2), "")
                continue
            if line.startswith("calls=") and callee is not None:
                if measured.search(callee) and not measured.search(caller or ""):
                    calls += int(line.split()[0][len("calls="):])
                callee = None
    return calls


def run_once(prefix, program, name, env, options=()):
    """Benchmark `name` run once under `prefix` (a tool and its options, or
    nothing), with the program's further `options`: its report, or an error
    when it was skipped."""
    cmd = prefix + [program,
                    # A fixed count of rounds shows in the name.
                    "--benchmark_filter=^" + name + "(/iterations:[0-9]+)?$", "--benchmark_format=json",
                    # Neither repetitions nor a warm-up run from the environment.
                    "--benchmark_repetitions=1", "--benchmark_min_warmup_time=0"] + list(options)
    report = subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            universal_newlines=True, env=env).stdout
    run = json.loads(report)["benchmarks"][0]
    if run.get("error_occurred"):
        raise RuntimeError(name + ": " + run.get("error_message", "skipped"))
    return run


def instructions_per_round(program, name, function, env=None, options=()):
    """Instructions per call of `function` in benchmark `name` (callgrind):
    the instructions collected inside it over the calls callgrind counted,
    which must be the rounds the benchmark reports. The benchmark fixes its
    rounds, or `options` make its first trial the run: the library picks a
    count from the time otherwise, after trial runs that would be counted
    too."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        rounds = run_once(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                           "--toggle-collect=*" + function + "*"], program, name, env, options)
        with open(out) as f:
            total = int(re.search(r"^(?:summary|totals): (\d+)", f.read(), re.M).group(1))
        calls = calls_of(out, function)
    if calls != rounds["iterations"]:
        raise RuntimeError("%s: %d calls of %s for %d rounds; the benchmark must run a fixed number of rounds "
                           "(Iterations) and call it in its rounds only" % (name, calls, function,
                                                                           rounds["iterations"]))
    return total / calls


def prepare_roots(program, names, env):
    """Runs each benchmark of `names` once natively, which prepares its root
    below VYN_BENCH_AGED_ROOT for the callgrind runs to copy."""
    for name in names:
        run_once([], program, name, env)


def costs(args):
    if shutil.which("valgrind") is None:
        print("ratios: valgrind not found; the costs are counted in instructions (tools/setup-deps.sh)",
              file=sys.stderr)
        return EXIT_ERROR
    path = os.path.join(args.build, "bench", COSTS_PROGRAM)
    wanted = []
    for names, function, _ in [COSTS_GROWTH] + COSTS_MORE_GROWTH:
        wanted += [(n, function) for n in names]
    for without, burdened, function, _, _ in COSTS_LEVEL:
        wanted += [(without, function), (burdened, function)]
    # Each benchmark is counted once, however many checks read it; those of a
    # prepared root last, so that the other runs go on while it is made.
    wanted = list(dict.fromkeys(wanted))

    def prepared(name):
        return any(kind in name for kind in COSTS_PREPARED[0])

    wanted.sort(key=lambda w: prepared(w[0]))
    with tempfile.TemporaryDirectory(prefix="ratios-aged-") as aged:
        env = dict(os.environ, VYN_BENCH_AGED_ROOT=aged)
        with concurrent.futures.ThreadPoolExecutor(COSTS_JOBS) as pool:
            preparing = pool.submit(prepare_roots, path, COSTS_PREPARED[1], env)

            def count(name, function):
                if prepared(name):
                    preparing.result()
                return instructions_per_round(path, name, function, env)

            futures = {w: pool.submit(count, *w) for w in wanted}
            counted = {w[0]: f.result() for w, f in futures.items()}

    failed = False
    print("%-51s %14s %8s %8s" % ("", "instructions", "figure", "limit"))
    for names, function, limit in [COSTS_GROWTH] + COSTS_MORE_GROWTH:
        counts = [counted[n] for n in names]
        print("%-51s %14.0f" % (names[0], counts[0]))
        for smaller, larger, n in zip(counts, counts[1:], names[1:]):
            growth = larger / smaller
            ok = growth <= limit
            failed |= not ok
            print("%-51s %14.0f %8.2f %8.2f  %s" % (n + " / half the drives", larger, growth, limit,
                                                    "ok" if ok else "ABOVE"))
    for without, queued, function, limit, base in COSTS_LEVEL:
        a = counted[without]
        b = counted[queued]
        ok = b / a <= limit
        failed |= not ok
        print("%-51s %14.0f" % (without, a))
        print("%-51s %14.0f %8.3f %8.2f  %s" % (queued + " / " + base, b, b / a, limit, "ok" if ok else "ABOVE"))
    return exit_code(meeting(args.build) + syscalls(args.build) + (["ABOVE"] if failed else []))


# The verdicts of bands about a target of 1.0 (a growth's limit of 2.2):
# (low, high, limit, at least, verdict). The margin is a tenth of the limit.
VERDICTS = [
    (1.05, 1.30, 1.0, True, "ok"),
    (1.0, 1.50, 1.0, True, "ok"),  # the band's edge on the target
    (1.50, 30.0, 1.0, True, "ok"),  # wide, but wholly above
    (0.50, 0.99, 1.0, True, "BELOW"),
    (0.01, 0.90, 1.0, True, "BELOW"),  # wide, but wholly below
    (0.96, 1.04, 1.0, True, "within margin"),
    (0.90, 1.00, 1.0, True, "within margin"),  # reaching the margin, its top on the target
    (0.95, 1.30, 1.0, True, "within margin"),  # wider than the margin, but reaching less far
    (0.89, 1.01, 1.0, True, CANNOT_JUDGE),  # reaching just past the margin
    # A build a tenth under the save pair's target of 0.5, its rounds
    # spread as the writers' were in time (1.13-1.48 of 1.2).
    (0.42, 0.56, 0.5, True, CANNOT_JUDGE),
    (1.50, 2.10, 2.2, False, "ok"),
    (2.30, 4.00, 2.2, False, "ABOVE"),
    (2.10, 2.30, 2.2, False, "within margin"),
    (1.00, 2.40, 2.2, False, "within margin"),
    (2.00, 2.50, 2.2, False, CANNOT_JUDGE),
    (1.14, 4.00, 2.2, False, CANNOT_JUDGE),
]
# (verdicts of a run, exit code). The codes are the numbers bench/README.md
# documents, written out rather than taken from EXIT_*, so that a constant
# moved or a verdict mapped to another code fails here instead of agreeing
# with itself.
EXIT_CODES = [
    ([], 0),
    (["ok", "within margin", "ok"], 0),
    (["BELOW"], 1),
    (["ok", CANNOT_JUDGE], 3),
    ([CANNOT_JUDGE, "BELOW", "ok"], 1),
    (["ABOVE", CANNOT_JUDGE], 1),
]
# (processes before, processes after, ratio) of the meeting's figure: each
# process its instructions and its work.
MATCHED = [
    # Each kind of work 2 % dearer, in another mix: 1.02, where the medians
    # of all the processes stand 3.26 apart.
    ([(50, (2, 3))] * 5 + [(160, (9, 10))] * 3, [(51, (2, 3))] * 3 + [(163.2, (9, 10))] * 5, 1.02),
    # A kind of work only one release met counts for nothing.
    ([(50, (2, 3)), (160, (9, 10))], [(55, (2, 3)), (500, (9, 11))], 1.10),
    # Weighted by the processes of each kind: (2 * 1.1 + 6 * 1.0) / 8.
    ([(100, (1, 1))] + [(200, (2, 2))] * 3, [(110, (1, 1))] + [(200, (2, 2))] * 3, 1.025),
    ([(50, (2, 3))], [(50, (9, 10))], None),
]
# (summary strace -c wrote, the calls of its total line): with failed calls,
# and with none, which leaves the errors column blank.
STRACE_TOTALS = [
    ("% time     seconds  usecs/call     calls    errors syscall\n"
     "------ ----------- ----------- --------- --------- ----------------\n"
     " 40.06    0.076300           3     22153      6379 newfstatat\n"
     " 15.47    0.029465           2     11120           flock\n"
     "------ ----------- ----------- --------- --------- ----------------\n"
     "100.00    0.190483           3     58071     23958 total\n", 58071),
    ("% time     seconds  usecs/call     calls    errors syscall\n"
     "------ ----------- ----------- --------- --------- ----------------\n"
     " 80.00    0.000004           1         4           flock\n"
     " 20.00    0.000001           1         1           getpid\n"
     "------ ----------- ----------- --------- --------- ----------------\n"
     "100.00    0.000005           1         5           total\n", 5),
]
# (arguments, exit code) of runs the gate refuses before any benchmark runs.
REFUSED_RUNS = [
    (["--rounds", "9"], 2),  # too few rounds for a band
    (["--no-such-option"], 2),
]


def self_test():
    """The verdict of each band of VERDICTS, the exit code of each run of
    EXIT_CODES and REFUSED_RUNS and the band of order statistics of 21 and
    of 9 rounds; no benchmark runs."""
    wrong = ["verdict(%g, %g, %g, at_least=%s) = %r, not %r" % (lo, hi, lim, least, got, want)
             for lo, hi, lim, least, want in VERDICTS
             for got in [verdict(lo, hi, lim, least)] if got != want]
    for before, after, want in MATCHED:
        got, _ = matched_ratio(before, after)
        if (got is None) != (want is None) or (got is not None and abs(got - want) > 1e-9):
            wrong.append("matched_ratio(%r, %r) = %r, not %r" % (before, after, got, want))
    for summary, want in STRACE_TOTALS:
        got = strace_total(summary)
        if got != want:
            wrong.append("strace_total of a summary of %d calls = %d" % (want, got))
    wrong += ["exit_code(%r) = %d, not %d" % (words, got, want)
              for words, want in EXIT_CODES for got in [exit_code(words)] if got != want]
    for argv, want in REFUSED_RUNS:
        with contextlib.redirect_stderr(io.StringIO()):
            try:
                got = main(argv)
            except SystemExit as e:  # argparse's own refusal
                got = e.code
        if got != want:
            wrong.append("a run of %r exits %r, not %d" % (argv, got, want))
    # 21 rounds: the 4th smallest and the 4th largest (k - 1 = 3 below the
    # median has a chance of 0.0007, 4 of 0.0036).
    got = band(list(range(21, 0, -1)))
    if got != (11, 4, 18):
        wrong.append("band of 1..21 = %r, not (11, 4, 18)" % (got,))
    try:
        band([1.0] * 9)
        wrong.append("9 rounds gave a band of chance %g" % FAIL_CHANCE)
    except ValueError:
        pass
    for w in wrong:
        print("ratios: self-test: " + w, file=sys.stderr)
    cases = len(VERDICTS) + len(EXIT_CODES) + len(MATCHED) + len(STRACE_TOTALS) + len(REFUSED_RUNS) + 2
    print("ratios: self-test: %d of %d cases wrong" % (len(wrong), cases))
    # Its own codes as documented, whatever the constants say.
    return 1 if wrong else 0


def main(argv=None):
    parser = argparse.ArgumentParser(
        epilog="exit codes: %d every figure passed; %d a figure missed its target; %d the gate could not run; "
        "%d no figure missed, but one could not be judged (its band holds the target and reaches further past "
        "it than its margin, %g of the target)" % (EXIT_PASS, EXIT_FAIL, EXIT_ERROR, EXIT_CANNOT_JUDGE, MARGIN))
    parser.add_argument("build", nargs="?", default="build/bench")
    parser.add_argument("--repetitions", type=int, default=None,
                        help="interleaved repetitions of each benchmark: in all (--hostsim, 9) or per round (%d)"
                        % ROUND_REPETITIONS)
    parser.add_argument("--min-time", type=float, default=None,
                        help="seconds of each repetition (--hostsim 0.2, rounds %g)" % ROUND_MIN_TIME)
    parser.add_argument("--rounds", type=int, default=ROUNDS, help="processes per program of the peer gate")
    parser.add_argument("--hostsim", action="store_true")
    parser.add_argument("--costs", action="store_true", help="the simulator's costs in instructions (callgrind)")
    parser.add_argument("--meeting", action="store_true",
                        help="of the costs, only those against the previous release: the commands that meet on one "
                        "root, and the system calls of one command")
    parser.add_argument("--self-test", action="store_true",
                        help="check the verdicts of a table of bands and exit, running no benchmark")
    args = parser.parse_args(argv)
    if args.self_test:
        return self_test()
    try:
        if args.hostsim:
            args.repetitions = args.repetitions or 9
            args.min_time = args.min_time or 0.2
            return hostsim(args)
        if args.meeting:
            if shutil.which("valgrind") is None:
                print("ratios: valgrind not found; the costs are counted in instructions (tools/setup-deps.sh)",
                      file=sys.stderr)
                return EXIT_ERROR
            return exit_code(meeting(args.build) + syscalls(args.build))
        if args.costs:
            return costs(args)
        return peers(args)
    except (OSError, subprocess.CalledProcessError, RuntimeError, ValueError) as e:
        # A program that failed or could not run is no verdict on a figure.
        print("ratios: %s" % e, file=sys.stderr)
        return EXIT_ERROR


if __name__ == "__main__":
    sys.exit(main())
