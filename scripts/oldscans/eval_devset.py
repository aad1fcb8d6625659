#!/usr/bin/env python3
"""Reads the old-book development pages (make_devset.py) and scores them against their text.

For each NAME.png with NAME.gt.txt in the folder the program is run with automatic layout
(--psm 3 by default) and any -c settings given. Printed per page and in total:
  CER      character edit distance / truth characters (whitespace runs folded to one space);
  missing  share of truth words (with their counts) absent from the output;
  lost     truth lines whose best match anywhere in the output has an edit distance above half
           the line's length (the line, or most of it, is gone);
  cut      truth lines whose best match is off by more than 15 % and at least 3 characters
           (a lost end, a split line).

Usage: eval_devset.py [--data DIR] [--binary PATH] [--velldata-dir DIR] [--psm N]
                      [-c name=value ...] [--pages a,b] [--keep DIR]
"""

import argparse
import collections
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "bench", "eval"))
from eval import edit_distance  # noqa: E402


def fold(text):
    return re.sub(r"\s+", " ", text).strip()


def substring_distance(pattern, text):
    """Smallest edit distance between pattern and any substring of text (Myers, search mode)."""
    if not pattern:
        return 0
    m = len(pattern)
    mask = (1 << m) - 1
    high = 1 << (m - 1)
    peq = {}
    for i, item in enumerate(pattern):
        peq[item] = peq.get(item, 0) | (1 << i)
    pv, mv, score, best = mask, 0, m, m
    for item in text:
        eq = peq.get(item, 0)
        xv = eq | mv
        xh = (((eq & pv) + pv) ^ pv) | eq
        ph = mv | (~(xh | pv) & mask)
        mh = pv & xh
        if ph & high:
            score += 1
        elif mh & high:
            score -= 1
        best = min(best, score)
        ph = (ph << 1) & mask
        mh = (mh << 1) & mask
        pv = mh | (~(xv | ph) & mask)
        mv = ph & xv
    return best


def words(text):
    return collections.Counter(re.findall(r"\S+", text))


def score(output, truth_lines):
    truth = fold(" ".join(truth_lines))
    out = fold(output)
    errors = edit_distance(out, truth)
    truth_words = words(truth)
    missing = sum((truth_words - words(out)).values())
    lost = cut = 0
    for line in truth_lines:
        line = fold(line)
        if not line:
            continue
        d = substring_distance(line, out)
        lost += d > 0.5 * len(line)
        cut += d > 0.15 * len(line) and d >= 3
    return errors, len(truth), missing, sum(truth_words.values()), lost, cut, len(truth_lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--data", default=os.path.join(REPO, "build", "oldscans-dev"))
    parser.add_argument("--binary", default=os.path.join(REPO, "build", "bin", "vellacore"))
    parser.add_argument("--velldata-dir", default=os.path.join(REPO, "velldata"))
    parser.add_argument("--psm", default="3")
    parser.add_argument("-c", action="append", default=[], help="name=value for the program")
    parser.add_argument("--pages", default="", help="comma-separated page names (default all)")
    parser.add_argument("--keep", default="", help="folder for the output texts")
    args = parser.parse_args()
    wanted = set(filter(None, args.pages.split(",")))
    if not os.path.isdir(args.data):
        sys.exit(f"eval_devset.py: no folder {args.data} (make it with make_devset.py)")
    names = sorted(f[:-7] for f in os.listdir(args.data) if f.endswith(".gt.txt"))
    names = [n for n in names if not wanted or n in wanted]
    if not names:
        sys.exit(f"eval_devset.py: no pages in {args.data}")
    totals = [0] * 7
    print("page          CER     missing  lost  cut  lines")
    with tempfile.TemporaryDirectory() as tmp:
        out_dir = args.keep or tmp
        os.makedirs(out_dir, exist_ok=True)
        for name in names:
            base = os.path.join(out_dir, name)
            cmd = [args.binary, os.path.join(args.data, name + ".png"), base, "--psm", args.psm,
                   "--velldata-dir", args.velldata_dir]
            for setting in args.c:
                cmd += ["-c", setting]
            proc = subprocess.run(cmd, capture_output=True, text=True)
            if proc.returncode != 0:
                sys.exit(f"eval_devset.py: {name}: status {proc.returncode}: {proc.stderr}")
            with open(base + ".txt", encoding="utf-8") as f:
                output = f.read()
            with open(os.path.join(args.data, name + ".gt.txt"), encoding="utf-8") as f:
                truth_lines = [line for line in f.read().split("\n") if line.strip()]
            r = score(output, truth_lines)
            totals = [a + b for a, b in zip(totals, r)]
            print("%-12s %6.2f %% %6.1f %%  %4d %4d %6d" % (
                name, 100.0 * r[0] / r[1], 100.0 * r[2] / r[3], r[4], r[5], r[6]))
    print("%-12s %6.2f %% %6.1f %%  %4d %4d %6d" % (
        "all", 100.0 * totals[0] / totals[1], 100.0 * totals[2] / totals[3], totals[4],
        totals[5], totals[6]))


if __name__ == "__main__":
    main()
