#!/usr/bin/env python3
"""Development pages of one language: one PDF of text pages the corpus never saw.

Pages: the first two pages of the three longest manual pages of the language
that lang_corpus.py holds out, typeset with `man -Tpdf`, and three pages of
chapter 12 of the language's Debian Reference (also kept out of the corpus).
The PDF's text layer is the ground truth; measure with

  python3 bench/eval/eval.py --no-vellacore --lines '' --pdf OUT/dev-LANG.pdf \\
      --pages 1-N --system 'deu=build/bin/vellacore {image} - -l deu'

(N is printed). Writes OUT/dev-LANG.pdf and OUT/dev-LANG.txt (what each page is).
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lang_corpus as lc  # noqa: E402


def pdf_pages(path):
    out = subprocess.run(["pdfinfo", path], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"^Pages:\s+(\d+)", out, re.M).group(1))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--lang", required=True, choices=sorted(lc.LANGS))
    parser.add_argument("--out", required=True)
    parser.add_argument("--man-pages", type=int, default=3)
    parser.add_argument("--reference-pages", type=int, default=3)
    args = parser.parse_args(argv)
    conventions = lc.LANGS[args.lang]
    os.makedirs(args.out, exist_ok=True)
    parts, notes = [], []
    with tempfile.TemporaryDirectory() as tmp:
        # Character tables (iso_8859-5 and the like) are not text of the language.
        tables = re.compile(r"^(iso_8859|iso-8859|koi8|cp125|ascii|charsets|armscii|latin\d)")
        held = [p for p in lc.man_page_paths(conventions["man"])
                if lc.dev_man_page(p) and not tables.match(os.path.basename(p))]
        held.sort(key=lambda p: (-os.path.getsize(p), p))
        for path in held[:args.man_pages]:
            pdf = os.path.join(tmp, os.path.basename(path) + ".pdf")
            env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
            with open(pdf, "wb") as f:
                subprocess.run(["man", "-Tpdf", "-l", path], stdout=f, env=env, check=True)
            count = min(2, pdf_pages(pdf))
            parts += [pdf, f"1-{count}"]
            notes.append(f"{os.path.basename(path)} pages 1-{count} (man -Tpdf)")
        ref = f"/usr/share/debian-reference/debian-reference.{conventions['ref']}.pdf" if conventions["ref"] else ""
        if ref and os.path.exists(ref):
            text = subprocess.run(["pdftotext", ref, "-"], capture_output=True, text=True,
                                  check=True).stdout
            pages = text.split("\f")
            start = next((i + 1 for i, p in enumerate(pages)
                          if re.search(r"^\S+ 12\s*$", p, re.M)), None)
            if start:
                last = start + args.reference_pages
                parts += [ref, f"{start + 1}-{last}"]
                notes.append(f"{os.path.basename(ref)} pages {start + 1}-{last} (chapter 12)")
        out_pdf = os.path.join(args.out, f"dev-{args.lang}.pdf")
        subprocess.run(["qpdf", "--empty", "--pages", *parts, "--", out_pdf], check=True)
    total = pdf_pages(out_pdf)
    with open(os.path.join(args.out, f"dev-{args.lang}.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(notes) + "\n")
    print(f"{out_pdf}: {total} pages: " + "; ".join(notes))
    return 0


if __name__ == "__main__":
    sys.exit(main())
