#!/usr/bin/env python3
"""Orientation of turned pages: --psm 0 rotation and --psm 1 text against the upright text.

Pages: the layout fixtures of testdata/layout and pages of PDF manuals installed by
Debian packages (gnucobol3, nettle-dev, zlib1g-dev, fonts-sil-andika), rendered at
300 dpi with pdftoppm. Each page is turned by 0, 90, 180 and 270 degrees clockwise with
ImageMagick; --psm 0 must name the rotation that undoes the turn ("Rotate: " is the
clockwise rotation that makes the page upright, so turn + rotate = 0 mod 360), and the
--psm 1 text of every turned copy is scored (character edit distance, whitespace folded)
against the --psm 3 text of the upright page. Then the rendered paragraphs of testdata/osd
(one per trained script, texts.tsv) are turned the same way and --psm 0 must name their
rotation and script; and the joined scripts (Arabic, Devanagari) are rendered more ways with
pango-view (their fixture paragraph and the day and month names of the locale data, three
faces, 9, 12 and 16 pt, binarised) and turned.

  bench/eval/osd_eval.py [--build-dir build] [--out DIR] [--jobs 4]

Images go to --out (default build/osd-eval, outside git).
"""

import argparse
import gzip
import os
import re
import shutil
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
import eval as ev  # noqa: E402

DOC = "/usr/share/doc"
PDF_PAGES = [
    (DOC + "/gnucobol3/gnucobol.pdf.gz", [3, 6, 10, 20, 30, 45, 60, 75]),
    (DOC + "/nettle-dev/nettle.pdf.gz", [2, 9, 15, 25, 40]),
    (DOC + "/zlib1g-dev/crc-doc.1.0.pdf.gz", [2, 3]),
    (DOC + "/fonts-sil-andika/documentation/pdf/about.pdf.gz", [1]),
    (DOC + "/fonts-sil-andika/documentation/pdf/faq.pdf.gz", [1]),
]
TURNS = [0, 90, 180, 270]


def run(cmd):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def pages(out):
    items = []
    layout = os.path.join(ROOT, "testdata", "layout")
    for name in sorted(os.listdir(layout)):
        if name.endswith(".png"):
            items.append((name[:-4], os.path.join(layout, name)))
    for pdf_gz, numbers in PDF_PAGES:
        if not os.path.exists(pdf_gz):
            print("missing", pdf_gz, file=sys.stderr)
            continue
        base = os.path.basename(pdf_gz).split(".")[0]
        pdf = os.path.join(out, base + ".pdf")
        if not os.path.exists(pdf):
            with gzip.open(pdf_gz, "rb") as src, open(pdf, "wb") as dst:
                shutil.copyfileobj(src, dst)
        for n in numbers:
            stem = os.path.join(out, "%s-%d" % (base, n))
            if not os.path.exists(stem + ".png"):
                run(["pdftoppm", "-r", "300", "-gray", "-png", "-singlefile", "-f", str(n),
                     "-l", str(n), pdf, stem])
            if os.path.exists(stem + ".png"):
                items.append(("%s-%d" % (base, n), stem + ".png"))
    return items


def ocr(binary, datadir, image, psm, outbase):
    start = time.perf_counter()
    run([binary, image, outbase, "--psm", str(psm), "--velldata-dir", datadir])
    seconds = time.perf_counter() - start
    ext = ".osd" if psm == 0 else ".txt"
    try:
        with open(outbase + ext, encoding="utf-8") as f:
            return f.read(), seconds
    except OSError:
        return "", seconds


def one_page(args, binary, datadir, name, image):
    rows = []
    upright, _ = ocr(binary, datadir, image, 3, os.path.join(args.out, name + "-upright"))
    for turn in TURNS:
        turned = os.path.join(args.out, "%s-t%d.png" % (name, turn))
        if not os.path.exists(turned):
            run(["convert", image, "-rotate", str(turn), turned])
        osd, seconds = ocr(binary, datadir, turned, 0, turned[:-4])
        found = re.search(r"Rotate: (\d+)", osd)
        rotate = int(found.group(1)) if found else None
        script = re.search(r"Script: (\S+)", osd)
        text, _ = ocr(binary, datadir, turned, 1, turned[:-4] + "-psm1")
        errors, chars, _, _ = ev.score(upright, text)
        base_cer = 100.0 * errors / max(1, chars)
        rows.append((name, turn, rotate, script.group(1) if script else "-",
                     rotate is not None and (turn + rotate) % 360 == 0, base_cer, seconds))
    return rows


def script_rows(args, binary, datadir):
    """--psm 0 on the rendered paragraphs of testdata/osd (one per trained script), turned."""
    rows = []
    fixtures = os.path.join(ROOT, "testdata", "osd")
    with open(os.path.join(fixtures, "texts.tsv"), encoding="utf-8") as f:
        cases = [line.split("\t")[:2] for line in f if line.strip()]
    for name, script in cases:
        # The Korean paragraph's script table entry is Hangul; the votes add up as Korean.
        expected = "Korean" if script == "Hangul" else script
        for turn in TURNS:
            turned = os.path.join(args.out, "script-%s-t%d.png" % (name, turn))
            if not os.path.exists(turned):
                run(["convert", os.path.join(fixtures, name + ".png"), "-rotate", str(turn),
                     turned])
            osd, _ = ocr(binary, datadir, turned, 0, turned[:-4])
            found = re.search(r"Rotate: (\d+)", osd)
            rotate = int(found.group(1)) if found else None
            named = re.search(r"Script: (\S+)", osd)
            named = named.group(1) if named else "-"
            rows.append((name, turn, rotate, named,
                         rotate is not None and (turn + rotate) % 360 == 0, named == expected))
    return rows


# Joined scripts rendered more ways: the fixture's paragraph and the day and month names of the
# Debian locale data, in three faces and three sizes, binarised, each turned four ways.
JOINED = [
    ("Arabic", "arabic", "/usr/share/i18n/locales/ar_SA", "\u0600", "\u06ff",
     ["Noto Sans Arabic", "DejaVu Sans", "Noto Naskh Arabic"]),
    ("Devanagari", "devanagari", "/usr/share/i18n/locales/hi_IN", "\u0900", "\u097f",
     ["Noto Sans Devanagari", "Noto Serif Devanagari", "FreeSerif"]),
]


def locale_words(path, low, high):
    with open(path, encoding="utf-8", errors="ignore") as f:
        text = f.read()
    words = []
    for quoted in re.findall(r'"((?:<U[0-9A-Fa-f]{4}>)+)"', text):
        word = re.sub(r"<U([0-9A-Fa-f]{4})>", lambda m: chr(int(m.group(1), 16)), quoted)
        if len(word) > 1 and any(low <= c <= high for c in word):
            words.append(word)
    return " ".join(words * 2)


def joined_rows(args, binary, datadir):
    rows = []
    fixtures = {}
    with open(os.path.join(ROOT, "testdata", "osd", "texts.tsv"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) >= 4:
                fixtures[fields[0]] = fields[3]
    for script, fixture, locale, low, high, faces in JOINED:
        if not os.path.exists(locale):
            print("missing", locale, file=sys.stderr)
            continue
        texts = {"paragraph": fixtures.get(fixture, ""), "names": locale_words(locale, low, high)}
        for label, text in texts.items():
            source = os.path.join(args.out, "joined-%s-%s.txt" % (fixture, label))
            with open(source, "w", encoding="utf-8") as f:
                f.write(text)
            for face in faces:
                for size in (9, 12, 16):
                    stem = os.path.join(args.out, "joined-%s-%s-%s-%d" %
                                        (fixture, label, face.replace(" ", ""), size))
                    run(["pango-view", "--font=%s %d" % (face, size), "--dpi=300", "--width=450",
                         "--wrap=word", "-q", "-o", stem + ".png", source])
                    run(["convert", stem + ".png", "-alpha", "off", "-colorspace", "gray",
                         "-threshold", "50%", stem + ".png"])
                    for turn in TURNS:
                        turned = "%s-t%d.png" % (stem, turn)
                        run(["convert", stem + ".png", "-rotate", str(turn), turned])
                        osd, _ = ocr(binary, datadir, turned, 0, turned[:-4])
                        found = re.search(r"Rotate: (\d+)", osd)
                        named = re.search(r"Script: (\S+)", osd)
                        rotate = int(found.group(1)) if found else None
                        rows.append((script, label, face, size, turn, osd != "",
                                     rotate is not None and (turn + rotate) % 360 == 0 and
                                     named is not None and named.group(1) == script))
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    parser.add_argument("--out", default=None)
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()
    args.out = args.out or os.path.join(args.build_dir, "osd-eval")
    os.makedirs(args.out, exist_ok=True)
    binary = os.path.join(args.build_dir, "bin", "vellacore")
    datadir = os.path.join(ROOT, "velldata")
    items = pages(args.out)
    with ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(lambda item: one_page(args, binary, datadir, *item), items))
    rows = [row for page in results for row in page]
    print("%-24s %5s %6s %-10s %3s %8s %6s" % ("page", "turn", "rotate", "script", "ok",
                                               "cer-diff", "osd-s"))
    for name, turn, rotate, script, ok, cer, seconds in rows:
        print("%-24s %5d %6s %-10s %3s %8.2f %6.2f" % (name, turn, rotate, script,
                                                     "yes" if ok else "NO", cer, seconds))
    right = sum(1 for row in rows if row[4])
    within = sum(1 for row in rows if row[5] <= 3.0)
    print("turned pages: %d, right orientations: %d (%.1f %%), psm 1 text within 3 CER points "
          "of upright: %d" % (len(rows), right, 100.0 * right / max(1, len(rows)), within))
    scripts = script_rows(args, binary, datadir)
    print("%-24s %5s %6s %-10s %3s %6s" % ("paragraph", "turn", "rotate", "script", "ok",
                                          "script"))
    for name, turn, rotate, named, ok, script_ok in scripts:
        print("%-24s %5d %6s %-10s %3s %6s" % (name, turn, rotate, named, "yes" if ok else "NO",
                                              "yes" if script_ok else "NO"))
    print("script paragraphs turned: %d, right orientations: %d, right scripts: %d" %
          (len(scripts), sum(1 for r in scripts if r[4]), sum(1 for r in scripts if r[5])))
    joined = joined_rows(args, binary, datadir)
    for script in sorted(set(r[0] for r in joined)):
        mine = [r for r in joined if r[0] == script]
        print("%s rendered %d ways and turned: %d right (orientation and script), %d skipped "
              "with too few characters" % (script, len(mine), sum(1 for r in mine if r[6]),
                                           sum(1 for r in mine if not r[5])))
        for r in mine:
            if not r[6]:
                print("  wrong: %s %s %d pt turned %d%s" % (r[1], r[2], r[3], r[4],
                                                          "" if r[5] else " (skipped)"))
    all_right = right == len(rows) and all(r[4] and r[5] for r in scripts)
    return 0 if all_right else 1


if __name__ == "__main__":
    sys.exit(main())
