#!/usr/bin/env python3
"""Development pages with tables of contents, code listings and formulas.

Renders a fixed list of pages from PDF manuals installed by Debian packages
(gnucobol3, nettle-dev, zlib1g-dev) at 300 dpi in grey with pdftoppm, takes the
truth of each page from pdftotext, and scores the vellacore command line and,
with --compare, the peers of bench/eval/eval.py on them, per error class.

  scripts/quality/devpages.py [--out DIR] [--build-dir build] [--compare ppocrv4]

The images go to --out (default build/devpages, outside git); running again
regenerates the same files. The page list is in PAGES below.

Scoring is that of eval.py (whitespace folded, character and word edit
distance over the whole page, so text out of reading order costs errors), with
two more foldings on both sides: a run of three or more dots, spaced or not,
becomes "...", because the number of dots in a leader carries no text; and a
hyphen followed by white space between two letters goes with the space, since
pdftotext joins words hyphenated at line ends. The truth of a table of contents
is pdftotext -layout (rows in page order), of the other pages plain pdftotext.
"""

import argparse
import gzip
import os
import re
import shlex
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench", "eval"))
import eval as ev  # noqa: E402

DOC = "/usr/share/doc"
# (class, name, PDF, page): tables of contents with dot leaders, code and
# shell listings, and running text with formulas.
PAGES = [
    ("toc", "nettle-2", DOC + "/nettle-dev/nettle.pdf.gz", 2),
    ("toc", "nettle-3", DOC + "/nettle-dev/nettle.pdf.gz", 3),
    ("toc", "gnucobol-3", DOC + "/gnucobol3/gnucobol.pdf.gz", 3),
    ("toc", "crc-2", DOC + "/zlib1g-dev/crc-doc.1.0.pdf.gz", 2),
    ("code", "nettle-9", DOC + "/nettle-dev/nettle.pdf.gz", 9),
    ("code", "gnucobol-6", DOC + "/gnucobol3/gnucobol.pdf.gz", 6),
    ("code", "gnucobol-7", DOC + "/gnucobol3/gnucobol.pdf.gz", 7),
    ("math", "crc-3", DOC + "/zlib1g-dev/crc-doc.1.0.pdf.gz", 3),
    ("math", "crc-4", DOC + "/zlib1g-dev/crc-doc.1.0.pdf.gz", 4),
]

LEADER = re.compile(r"\.(?:\s*\.){2,}")
HYPHEN_BREAK = re.compile(r"(\w)-\s+(\w)")


def fold_leaders(text):
    """Leader runs become "..."; a word hyphenated across lines is joined, as pdftotext joins it."""
    return HYPHEN_BREAK.sub(r"\1\2", LEADER.sub(" ... ", text))


def plain_pdf(pdf, out):
    if not pdf.endswith(".gz"):
        return pdf
    plain = os.path.join(out, os.path.basename(pdf)[:-3])
    if not os.path.exists(plain):
        with gzip.open(pdf, "rb") as src, open(plain + ".tmp", "wb") as dst:
            shutil.copyfileobj(src, dst)
        os.replace(plain + ".tmp", plain)
    return plain


def make_pages(out):
    """Writes NAME.png and NAME.gt.txt for every page; returns (class, png, truth)."""
    os.makedirs(out, exist_ok=True)
    items = []
    for cls, name, pdf, page in PAGES:
        if not os.path.exists(pdf):
            print(f"missing {pdf} (install its Debian package)", file=sys.stderr)
            sys.exit(2)
        plain = plain_pdf(pdf, out)
        base = os.path.join(out, name)
        if not os.path.exists(base + ".png"):
            subprocess.run(["pdftoppm", "-r", "300", "-gray", "-png", "-singlefile", "-f", str(page),
                            "-l", str(page), plain, base], check=True)
        # A table of contents is read row by row: its truth keeps the rows of the page, where
        # the plain mode lists some pages' number column after all the titles.
        layout = ["-layout"] if cls == "toc" else []
        truth = subprocess.run(["pdftotext"] + layout + ["-f", str(page), "-l", str(page), plain,
                                                         "-"],
                               check=True, capture_output=True).stdout.decode("utf-8", "replace")
        with open(base + ".gt.txt", "w", encoding="utf-8") as f:
            f.write(truth)
        items.append((cls, base + ".png", truth))
    return items


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog=__doc__.split("\n\n", 1)[1])
    parser.add_argument("--out", default=os.path.join(HERE, "..", "..", "build", "devpages"))
    parser.add_argument("--build-dir", default=os.path.join(HERE, "..", "..", "build"))
    parser.add_argument("--psm", type=int, default=3, help="vellacore page segmentation mode")
    parser.add_argument("--compare", default="", help="comma list of eval.py peers, e.g. ppocrv4")
    parser.add_argument("--no-vellacore", action="store_true")
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--timeout", type=float, default=300.0)
    parser.add_argument("--show", action="store_true", help="print each page's folded output")
    args = parser.parse_args(argv)

    items = make_pages(os.path.realpath(args.out))
    systems = []
    if not args.no_vellacore:
        cli = os.path.realpath(os.path.join(args.build_dir, "bin", "vellacore"))
        if not os.path.exists(cli):
            print(f"no vellacore program at {cli}", file=sys.stderr)
            return 2
        systems.append(("vellacore", shlex.quote(cli) + f" {{image}} - --psm {args.psm}"))
    for name in filter(None, args.compare.split(",")):
        if name not in ev.COMPARE:
            print(f"unknown comparison program {name}", file=sys.stderr)
            return 2
        systems.append((name, ev.COMPARE[name][1]))

    print(f"{'class':<6} {'system':<10} {'pages':>5} {'chars':>7} {'CER %':>7} {'WER %':>7}")
    for name, template in systems:
        totals = {}
        folded = [(png, fold_leaders(truth)) for _, png, truth in items]
        row = ev.evaluate(name, template, folded, args.out, args.jobs, args.timeout)
        for (cls, _, _), result in zip(items, row["results"]):
            image, truth, output = result[0], result[1], fold_leaders(result[2])
            ce, nc, we, nw = ev.score(truth, output)
            for key in (cls, "all"):
                t = totals.setdefault(key, [0, 0, 0, 0, 0])
                t[0] += ce
                t[1] += nc
                t[2] += we
                t[3] += nw
                t[4] += 1
            print(f"  {os.path.basename(image)}: {name} CER {100.0 * ce / max(nc, 1):.2f} %",
                  file=sys.stderr)
            if args.show:
                print(f"--- {os.path.basename(image)} {name}\n{ev.fold(output)}\n", file=sys.stderr)
        for key in ("toc", "code", "math", "all"):
            if key in totals:
                ce, nc, we, nw, n = totals[key]
                print(f"{key:<6} {name:<10} {n:>5} {nc:>7} {100.0 * ce / max(nc, 1):>7.2f} "
                      f"{100.0 * we / max(nw, 1):>7.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
