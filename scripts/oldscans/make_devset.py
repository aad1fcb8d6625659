#!/usr/bin/env python3
"""Builds the development set of old-book scans: clean book pages with their exact text,
degraded as colour scans of an old book (degrade_page).

Each page is one column of novel paragraphs under a heading, 8.5 x 11 inches at 300 dpi, in a
book face. Page i shows page i+1 through the paper (the back of the leaf), and degrade_page
draws its mix (yellowed paper, stains, uneven light, fading ink, curl) from seed i + 1, so the
set is the same on every run with the same fonts and programs. The last --hard pages (default
2) have strong show-through (0.45) and fading ink (0.5) whatever their seed draws.

Outputs per page NAME (default folder build/oldscans-dev; big images stay out of git):
  NAME.png          the degraded colour page
  NAME.clean.png    the clean 1-bit page it was made from
  NAME.truth.json   the layout truth of the clean page (as scripts/layout/make_pages.py writes)
  NAME.gt.txt       the text in reading order, one text line per line
  NAME.mix.txt      the degradations drawn for the page

Usage: make_devset.py [--out DIR] [--corpus DIR] [--tool PATH/degrade_page] [--count N]
                      [--hard N]
Needs python3, pango-view (Debian pango1.0-tools) and the fonts named in FACES
(fonts-ebgaramond, fonts-linuxlibertine, fonts-urw-base35, fonts-adf-baskervald,
fonts-dejavu-core; scripts/install-deps.sh --training installs them). Run by hand, not in CI:
ten pages take about four minutes.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "scripts", "layout"))
import make_pages  # noqa: E402

FACES = [("EB Garamond 12", 12), ("Linux Libertine O", 11), ("C059", 10),
         ("Baskervald ADF Std", 11), ("DejaVu Serif", 10)]
HEADINGS = ["Chapter the First", "Of the Fence", "The Cave", "A Letter", "The Island",
            "At the School", "The Trial", "Treasure", "Sunday Morning", "The Storm"]


def book_page(r, prose, index):
    family, points = FACES[index % len(FACES)]
    name = "oldscan_%02d" % index
    page, _ = make_pages.two_column(r, list(prose), name, 300, 1, family, points,
                                    HEADINGS[index % len(HEADINGS)], skip=index * 7,
                                    margin=0.9, gutter=0.4)
    return page


def text_lines(page):
    lines = []
    for block in page.blocks:
        if block["kind"] not in ("text", "heading"):
            continue
        for para in block.get("paragraphs", []):
            lines.extend(line["text"] for line in para["lines"])
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", default=os.path.join(REPO, "build", "oldscans-dev"))
    corpus = os.path.join(REPO, "..", "shared", "corpus")
    if not os.path.isdir(corpus):  # a worktree one level deeper than the checkout
        corpus = os.path.join(REPO, "..", "..", "shared", "corpus")
    parser.add_argument("--corpus", default=corpus)
    parser.add_argument("--tool", default=os.path.join(REPO, "build", "bin", "degrade_page"))
    parser.add_argument("--count", type=int, default=8, help="pages with the drawn mix")
    parser.add_argument("--hard", type=int, default=2, help="further pages, strongly degraded")
    args = parser.parse_args()
    if not os.access(args.tool, os.X_OK):
        sys.exit(f"make_devset.py: no degrade_page at {args.tool} (build it or pass --tool)")
    os.makedirs(args.out, exist_ok=True)
    prose = make_pages.load_paragraphs(args.corpus)
    with tempfile.TemporaryDirectory() as tmp:
        r = make_pages.Renderer(tmp)
        total = args.count + args.hard
        pages = [book_page(r, prose, i) for i in range(total + 1)]
        for page in pages:
            make_pages.pnglite.write_png(os.path.join(tmp, page.name + ".png"), page.width,
                                         page.height, page.rows, page.dpi)
        for i in range(total):
            page, back = pages[i], pages[i + 1]
            base = os.path.join(args.out, page.name)
            clean = os.path.join(tmp, page.name + ".png")
            with open(clean, "rb") as src, open(base + ".clean.png", "wb") as dst:
                dst.write(src.read())
            command = [args.tool, clean, base + ".png", "--back",
                       os.path.join(tmp, back.name + ".png"), "--seed", str(i + 1)]
            if i >= args.count:
                command += ["--bleed", "0.45", "--fade", "0.5"]
            mix = subprocess.run(command, check=True, capture_output=True, text=True).stdout
            with open(base + ".mix.txt", "w") as f:
                f.write(mix)
            truth = {"page": page.name, "width": page.width, "height": page.height,
                     "dpi": page.dpi, "rotation_degrees": 0.0, "blocks": page.blocks}
            with open(base + ".truth.json", "w") as f:
                json.dump(truth, f, indent=1)
                f.write("\n")
            lines = text_lines(page)
            with open(base + ".gt.txt", "w") as f:
                f.write("\n".join(lines) + "\n")
            print(f"{page.name}: {len(lines)} lines; {mix.strip()}")


if __name__ == "__main__":
    main()
