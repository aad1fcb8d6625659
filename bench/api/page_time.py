#!/usr/bin/env python3
"""Whole-program page times: two builds side by side on one core, or thread counts.

  page_time.py compare --base DIR --new DIR [--core 12] [--runs 10] PAGE.png...
      Runs BASE/bin/vellacore (with BASE/velldata... given by --base-data) and the new build
      alternately, pinned with taskset, and prints the median CPU time (user + sys) of each and
      the saving. The order alternates every run, so a change of the machine's load hits both.
  page_time.py threads --new DIR [--cores 4-7] [--runs 5] [--oem N] PAGE.png...
      Alternates --threads 1, 2 and 4 on the same cores; prints median wall and CPU time.

A build directory DIR is a CMake build tree (DIR/bin/vellacore); --base-data and --new-data
name the velldata folders (default: DIR/../velldata). Options after "--" go to every run.
"""

import argparse
import os
import resource
import statistics
import subprocess
import sys
import time


def run(command, cores):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(["taskset", "-c", cores] + command, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def command_of(build, data, page, extra):
    return [os.path.join(build, "bin", "vellacore"), page, "/dev/null", "--psm", "3",
            "--velldata-dir", data] + extra


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mode", choices=["compare", "threads"])
    parser.add_argument("pages", nargs="+")
    parser.add_argument("--base")
    parser.add_argument("--new", required=True)
    parser.add_argument("--base-data")
    parser.add_argument("--new-data")
    parser.add_argument("--core", default="12")
    parser.add_argument("--cores", default="4-7")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--oem", default=None)
    args, extra = parser.parse_known_args()
    extra = [e for e in extra if e != "--"]
    if args.oem is not None:
        extra += ["--oem", args.oem]
    new_data = args.new_data or os.path.join(args.new, "..", "velldata")
    if args.mode == "compare":
        if not args.base:
            sys.exit("compare needs --base")
        base_data = args.base_data or os.path.join(args.base, "..", "velldata")
        builds = {"base": (args.base, base_data), "new": (args.new, new_data)}
        for page in args.pages:
            cpu = {"base": [], "new": []}
            for i in range(args.runs):
                for name in ("base", "new") if i % 2 == 0 else ("new", "base"):
                    build, data = builds[name]
                    cpu[name].append(run(command_of(build, data, page, extra), args.core)[1])
            b, n = statistics.median(cpu["base"]), statistics.median(cpu["new"])
            print(f"{os.path.basename(page)}: base min {min(cpu['base']):.3f} median {b:.3f} s, "
                  f"new min {min(cpu['new']):.3f} median {n:.3f} s, saving {100 * (1 - n / b):.1f} %"
                  f" (load {os.getloadavg()[0]:.1f})", flush=True)
    else:
        for page in args.pages:
            times = {1: [], 2: [], 4: []}
            for i in range(args.runs):
                for threads in (1, 2, 4) if i % 2 == 0 else (4, 2, 1):
                    command = command_of(args.new, new_data, page, extra + ["--threads", str(threads)])
                    times[threads].append(run(command, args.cores))
            one = statistics.median(w for w, _ in times[1])
            parts = []
            for threads in (1, 2, 4):
                wall = statistics.median(w for w, _ in times[threads])
                cpu = statistics.median(c for _, c in times[threads])
                parts.append(f"{threads} threads: wall {wall:.3f} s, CPU {cpu:.3f} s, {one / wall:.2f}x")
            print(f"{os.path.basename(page)}: " + "; ".join(parts) +
                  f" (load {os.getloadavg()[0]:.1f})", flush=True)


if __name__ == "__main__":
    main()
