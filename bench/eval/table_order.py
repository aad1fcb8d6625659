#!/usr/bin/env python3
"""Development pages of a language scored against three orders of their text layer.

  bench/eval/table_order.py --binary build/bin/vellacore [--pages-dir /work/dev-pages] [--langs deu,fra,spa]

For each dev-LANG.pdf made by scripts/training/make_dev_pages.py (man pages 1-6, Debian
Reference pages 7-9) every page is rendered at 300 dpi in grey, read with --psm 3 -l LANG, and
scored (bench/eval/eval.py's folding and edit distance) against:
  plain   pdftotext of the page: the text layer's own order, which lists a table column by
          column;
  layout  pdftotext -layout: the physical lines of the page, top down, so a table runs row by
          row but a cell of two lines is cut around its neighbours' lines;
  cells   the text layer's lines (pdftotext -bbox-layout) chained into bands by vertical
          overlap (more than a quarter of the lower line), bands top down; a band is cut into
          cells at gaps wider than twice its tallest line, cells left to right, a cell's lines
          top down: a table read row by row, cell by cell.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import eval as ev  # noqa: E402


def pdftotext(pdf, page, *options):
    return subprocess.run(["pdftotext", *options, "-f", str(page), "-l", str(page), pdf, "-"],
                          capture_output=True, check=True).stdout.decode("utf-8", "replace")


def cell_order(pdf, page):
    xml = re.sub(r'xmlns="[^"]+"', "", pdftotext(pdf, page, "-bbox-layout"), count=1)
    lines = []
    for line in ET.fromstring(xml).iter("line"):
        words = [w.text or "" for w in line.iter("word")]
        if words:
            lines.append((float(line.get("xMin")), float(line.get("yMin")),
                          float(line.get("xMax")), float(line.get("yMax")), " ".join(words)))
    lines.sort(key=lambda l: (l[1], l[0]))
    used = [False] * len(lines)
    out = []
    for i, line in enumerate(lines):
        if used[i]:
            continue
        band, top, bottom = [i], line[1], line[3]
        used[i] = True
        grown = True
        while grown:
            grown = False
            for k, other in enumerate(lines):
                overlap = min(bottom, other[3]) - max(top, other[1])
                if not used[k] and 4 * overlap > min(bottom - top, other[3] - other[1]):
                    band.append(k)
                    used[k] = grown = True
                    top, bottom = min(top, other[1]), max(bottom, other[3])
        height = max(lines[k][3] - lines[k][1] for k in band)
        by_left = sorted(band, key=lambda k: lines[k][0])
        cells, right = [[by_left[0]]], lines[by_left[0]][2]
        for k in by_left[1:]:
            if lines[k][0] - right <= 2 * height:
                cells[-1].append(k)
                right = max(right, lines[k][2])
            else:
                cells.append([k])
                right = lines[k][2]
        for cell in cells:
            out += [lines[k][4] for k in sorted(cell, key=lambda k: (lines[k][1], lines[k][0]))]
    return "\n".join(out)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "..", "build", "bin", "vellacore"))
    parser.add_argument("--pages-dir", default="/work/dev-pages")
    parser.add_argument("--langs", default="deu,fra,spa")
    parser.add_argument("--velldata-dir", default=os.path.join(HERE, "..", "..", "velldata"))
    args = parser.parse_args(argv)
    env = dict(os.environ, VELLDATA_PREFIX=os.path.realpath(args.velldata_dir))
    langs = args.langs.split(",")
    with tempfile.TemporaryDirectory() as tmp:
        def one(job):
            lang, page = job
            pdf = os.path.join(args.pages_dir, f"dev-{lang}.pdf")
            base = os.path.join(tmp, f"{lang}-{page}")
            subprocess.run(["pdftoppm", "-r", "300", "-gray", "-png", "-singlefile", "-f", str(page),
                            "-l", str(page), pdf, base], check=True)
            output = subprocess.run([args.binary, base + ".png", "-", "-l", lang, "--psm", "3"],
                                    capture_output=True, env=env).stdout.decode("utf-8", "replace")
            truths = (pdftotext(pdf, page), pdftotext(pdf, page, "-layout"), cell_order(pdf, page))
            return lang, page, [ev.score(t, output) for t in truths]

        jobs = [(lang, page) for lang in langs for page in range(1, 10)]
        with ThreadPoolExecutor(3) as pool:
            results = list(pool.map(one, jobs))
    print(f"{'lang':<5} {'pages':<12} {'chars':>6} {'plain %':>8} {'layout %':>9} {'cells %':>8}")
    for lang in langs:
        for name, pages in (("1-6 man", range(1, 7)), ("7-9 ref", range(7, 10))):
            rows = [r for r in results if r[0] == lang and r[1] in pages]
            cer = [100.0 * sum(r[2][t][0] for r in rows) / max(1, sum(r[2][t][1] for r in rows))
                   for t in range(3)]
            print(f"{lang:<5} {name:<12} {sum(r[2][0][1] for r in rows):>6} {cer[0]:>8.2f} "
                  f"{cer[1]:>9.2f} {cer[2]:>8.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
