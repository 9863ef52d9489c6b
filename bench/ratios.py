#!/usr/bin/env python3
"""Runs the benchmark programs and prints, for each of our paths, the ratio
ours / peer of the median bytes per second, both measured in the same run
with their repetitions interleaved, so that the load of a shared machine
falls on both sides alike. Also prints how reading a saved system scales
with the drive count.

With --hostsim it prints instead how the simulator's per-request costs grow:
a new vynconf process's GETCONFIG over 64, 128 and 256 drives (and how often
each read the node registry), the tree build of 128 and 256 drives, and the
console-text log of 0.45, 0.9 and 1.8 MB. Each growth is judged by the
instructions of one round, counted by callgrind, which the load of a shared
machine does not change; the growth of the time (median and worst
repetition) is printed beside it.

usage: bench/ratios.py [BUILD_DIR] [--repetitions N] [--min-time SECONDS] [--hostsim | --costs]
       BUILD_DIR defaults to build/bench
"""
import argparse
import concurrent.futures
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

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
]

# Pairs held to their target in real time as well (Google Benchmark's bytes
# per second are those of the CPU time).
REAL_TOO = [("bench_cli_trace_log", "BM_TraceLogLine", "BM_BareOpenWriteClose")]

# Twice the drives and chunks may cost at most this much more time.
SCALING = ("bench_xml_parse", ["BM_XmlReadSystem/64", "BM_XmlReadSystem/128", "BM_XmlReadSystem/256"], 2.2)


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


def run(program, names, repetitions, min_time, every=False):
    """Medians by name; with `every` also the time of each repetition."""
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
            repetitions_of.setdefault(b["run_name"], []).append(b["real_time"])
    return (medians, repetitions_of) if every else medians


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
        return 2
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
    return 1 if failed else 0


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


def run_once(prefix, program, name, env):
    """Benchmark `name` run once under `prefix` (a tool and its options, or
    nothing): its report, or an error when it was skipped."""
    cmd = prefix + [program,
                    # A fixed count of rounds shows in the name.
                    "--benchmark_filter=^" + name + "(/iterations:[0-9]+)?$", "--benchmark_format=json",
                    # Neither repetitions nor a warm-up run from the environment.
                    "--benchmark_repetitions=1", "--benchmark_min_warmup_time=0"]
    report = subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            universal_newlines=True, env=env).stdout
    run = json.loads(report)["benchmarks"][0]
    if run.get("error_occurred"):
        raise RuntimeError(name + ": " + run.get("error_message", "skipped"))
    return run


def instructions_per_round(program, name, function, env=None):
    """Instructions per call of `function` in benchmark `name` (callgrind):
    the instructions collected inside it over the calls callgrind counted,
    which must be the rounds the benchmark reports. The benchmark fixes its
    rounds: the library picks a count from the time otherwise, after trial
    runs that would be counted too."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        rounds = run_once(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                           "--toggle-collect=*" + function + "*"], program, name, env)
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
        return 2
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
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build/bench")
    parser.add_argument("--repetitions", type=int, default=9)
    parser.add_argument("--min-time", type=float, default=0.2)
    parser.add_argument("--hostsim", action="store_true")
    parser.add_argument("--costs", action="store_true", help="the simulator's costs in instructions (callgrind)")
    args = parser.parse_args()
    if args.hostsim:
        return hostsim(args)
    if args.costs:
        return costs(args)

    wanted = {}
    for program, ours, peer, _ in PAIRS:
        wanted.setdefault(program, []).extend([ours, peer])
    wanted.setdefault(SCALING[0], []).extend(SCALING[1])

    results = {}
    for program, names in wanted.items():
        path = os.path.join(args.build, "bench", program)
        results[program] = run(path, names, args.repetitions, args.min_time)

    failed = False
    print("%-24s %-26s %8s %8s  %s" % ("ours", "peer", "ratio", "target", ""))
    for program, ours, peer, target in PAIRS:
        a = results[program][ours]["bytes_per_second"]
        b = results[program][peer]["bytes_per_second"]
        ratio = a / b
        ok = ratio >= target
        failed |= not ok
        print("%-24s %-26s %8.2f %8.2f  %s" % (ours, peer, ratio, target, "ok" if ok else "BELOW"))
        if (program, ours, peer) in REAL_TOO:
            ratio = results[program][peer]["real_time"] / results[program][ours]["real_time"]
            ok = ratio >= target
            failed |= not ok
            print("%-24s %-26s %8.2f %8.2f  %s" % (ours + " (real)", peer, ratio, target, "ok" if ok else "BELOW"))

    program, names, limit = SCALING
    times = [results[program][n]["real_time"] for n in names]
    for smaller, larger, n in zip(times, times[1:], names[1:]):
        growth = larger / smaller
        ok = growth <= limit
        failed |= not ok
        print("%-51s %8.2f %8.2f  %s" % (n + " time / half the drives", growth, limit, "ok" if ok else "ABOVE"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
