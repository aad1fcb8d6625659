#!/usr/bin/env python3
"""Automatic layout against hand-cut columns on the layout test pages.

For each page NAME of the data folder (NAME.png, NAME.truth.json, NAME.columns.json, made by
scripts/layout/make_pages.sh) the program is run twice:
  auto     the whole page with --psm 3 (automatic layout);
  columns  the page with a zone file NAME.uzn made from NAME.columns.json (the page cut by
           hand into its columns, in reading order), --psm 6.
Both texts are compared with the truth text in reading order (the text, heading and table
blocks of NAME.truth.json, in order). Printed per page:
  CER of auto and of columns, auto minus columns (what layout analysis costs);
  order: whether the text blocks came out in reading order in the auto text (each block is
         placed at the median output position of its anchor words: words of four letters or
         more, or of two or more in a block of under six words, that occur once in the truth
         and once in the output, two of them or all it has); "yes", "no (2 1 3)" with
         the blocks in the order found, "mixed (1 2)" when two blocks' words interleave (text
         read across columns), or "n/a" when fewer than two blocks were placed;
  nontext: words of the auto run (from its TSV output) whose box centre lies inside a
           picture block or on a rule line ("-" on pages without either).

Scores: whitespace runs fold to one space, ends trimmed; CER = character edit distance /
truth characters. Needs only python3 and the built program; run from anywhere.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from eval import edit_distance  # noqa: E402  (the line evaluation's bit-parallel distance)

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
TEXT_KINDS = ("text", "heading", "table")


def fold(text):
    return re.sub(r"\s+", " ", text).strip()


def cer(output, truth):
    truth = fold(truth)
    return edit_distance(fold(output), truth) / max(1, len(truth))


def words_of(text):
    return [w for w in re.sub(r"[^a-z0-9']+", " ", text.lower()).split() if w]


def anchor_positions(truth_blocks, output):
    """Per truth block: (anchor words it has, sorted output positions of those found).

    Anchors are words of four letters or more that occur once in the truth; a short block
    (under six words, a form field) uses every word of two letters or more instead.
    An anchor is found when it occurs exactly once in the output.
    """
    all_truth = words_of(" ".join(b["text"] for b in truth_blocks))
    out_words = words_of(output)
    truth_count, out_pos = {}, {}
    for w in all_truth:
        truth_count[w] = truth_count.get(w, 0) + 1
    for i, w in enumerate(out_words):
        out_pos.setdefault(w, []).append(i)
    result = []
    for block in truth_blocks:
        words = words_of(block["text"])
        shortest = 2 if len(words) < 6 else 4
        anchors = {w for w in words if len(w) >= shortest and truth_count.get(w) == 1}
        result.append((len(anchors), sorted(out_pos[w][0] for w in anchors
                                            if len(out_pos.get(w, [])) == 1)))
    return result


def order_verdict(truth_blocks, output):
    """"yes" when the placed blocks follow the truth order without interleaving."""
    placed = [(positions[len(positions) // 2], number, positions)
              for number, (anchors, positions) in
              enumerate(anchor_positions(truth_blocks, output), 1)
              if positions and len(positions) >= min(2, anchors)]
    if len(placed) < 2:
        return "n/a"
    placed.sort()
    found = [number for _, number, _ in placed]
    if found != sorted(found):
        return "no (%s)" % " ".join(map(str, found))
    # Text read across columns keeps the medians in order but mixes the blocks' words: most of
    # each block must come before most of the next.
    for (_, a, first), (_, b, second) in zip(placed, placed[1:]):
        if first[(len(first) * 9) // 10] > second[len(second) // 10]:
            return "mixed (%d %d)" % (a, b)
    if len(found) < len(truth_blocks):
        return "yes (%d of %d)" % (len(found), len(truth_blocks))
    return "yes"


def read_tsv_words(path):
    words = []
    if not os.path.exists(path):
        return words
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            cols = line.rstrip("\n").split("\t")
            if len(cols) < 12 or cols[0] != "5" or not cols[11].strip():
                continue
            left, top, width, height = map(int, cols[6:10])
            words.append((left + width / 2, top + height / 2, cols[11]))
    return words


def nontext_words(truth, tsv_words):
    regions = []
    for block in truth["blocks"]:
        left, top, right, bottom = block["box"]
        if block["kind"] == "image":
            regions.append((left, top, right, bottom))
        elif block["kind"] == "rule":
            # A word read from a rule line sits on it; real text stays clear of it.
            regions.append((left - 3, top - 3, right + 3, bottom + 3))
    if not regions:
        return None
    return [text for x, y, text in tsv_words
            if any(l <= x < r and t <= y < b for l, t, r, b in regions)]


def run(binary, image, base, psm, velldata, extra, timeout):
    cmd = [binary, image, base, "--psm", str(psm)]
    if velldata:
        cmd += ["--velldata-dir", velldata]
    cmd += ["-l", "eng"] + extra
    try:
        proc = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return "", f"timed out after {timeout} s"
    text = ""
    if os.path.exists(base + ".txt"):
        with open(base + ".txt", encoding="utf-8", errors="replace") as f:
            text = f.read()
    return text, "" if proc.returncode == 0 else f"exit {proc.returncode}: {proc.stderr[-200:]}"


def evaluate(name, data, binary, velldata, work, timeout):
    with open(os.path.join(data, name + ".truth.json"), encoding="utf-8") as f:
        truth = json.load(f)
    with open(os.path.join(data, name + ".columns.json"), encoding="utf-8") as f:
        columns = json.load(f)["columns"]
    text_blocks = [b for b in truth["blocks"] if b["kind"] in TEXT_KINDS]
    truth_text = "\n".join(b["text"] for b in text_blocks)

    auto_dir = os.path.join(work, name, "auto")
    cols_dir = os.path.join(work, name, "columns")
    os.makedirs(auto_dir)
    os.makedirs(cols_dir)
    # Separate folders: a zone file beside the image would also steer the automatic run.
    auto_image = os.path.join(auto_dir, name + ".png")
    cols_image = os.path.join(cols_dir, name + ".png")
    shutil.copy(os.path.join(data, name + ".png"), auto_image)
    shutil.copy(os.path.join(data, name + ".png"), cols_image)
    with open(os.path.join(cols_dir, name + ".uzn"), "w") as f:
        for column in columns:
            left, top, right, bottom = column["box"]
            f.write(f"{left} {top} {right - left} {bottom - top} Text\n")

    auto_base = os.path.join(auto_dir, "out")
    auto_text, auto_err = run(binary, auto_image, auto_base, 3, velldata, ["txt", "tsv"],
                              timeout)
    cols_text, cols_err = run(binary, cols_image, os.path.join(cols_dir, "out"), 6, velldata,
                              ["txt"], timeout)
    nontext = nontext_words(truth, read_tsv_words(auto_base + ".tsv"))
    return {
        "page": name,
        "auto": cer(auto_text, truth_text),
        "columns": cer(cols_text, truth_text),
        "order": order_verdict(text_blocks, auto_text) if len(text_blocks) > 1 else "-",
        "blocks": [(b["kind"], anchors, positions) for b, (anchors, positions) in
                   zip(text_blocks, anchor_positions(text_blocks, auto_text))],
        "nontext": nontext,
        "errors": "; ".join(e for e in (auto_err and "auto " + auto_err,
                                        cols_err and "columns " + cols_err) if e),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binary", default=os.path.join(REPO, "build", "bin", "vellacore"),
                        help="the vellacore program (default build/bin/vellacore)")
    parser.add_argument("--pages", default="", help="comma-separated page names (default all)")
    parser.add_argument("--data", default=os.path.join(REPO, "testdata", "layout"),
                        help="folder of the pages and truth files")
    parser.add_argument("--velldata-dir", default=os.path.join(REPO, "velldata"))
    parser.add_argument("--timeout", type=int, default=300, help="seconds per run")
    parser.add_argument("--keep", help="keep the outputs in this folder (must not exist)")
    parser.add_argument("--blocks", action="store_true",
                        help="also print, per truth block, where its anchors fell in the auto text")
    args = parser.parse_args()

    if not os.access(args.binary, os.X_OK):
        sys.exit(f"layout_eval: no program at {args.binary} (give --binary)")
    names = sorted(f[:-len(".truth.json")] for f in os.listdir(args.data)
                   if f.endswith(".truth.json"))
    if args.pages:
        wanted = args.pages.split(",")
        missing = [p for p in wanted if p not in names]
        if missing:
            sys.exit("layout_eval: no such page: " + ", ".join(missing))
        names = wanted
    work = args.keep or tempfile.mkdtemp(prefix="layout_eval-")
    if args.keep:
        os.makedirs(work)
    try:
        print(f"{'page':<14} {'auto':>7} {'columns':>7} {'diff':>7}  {'order':<14} nontext")
        totals = []
        for name in names:
            r = evaluate(name, args.data, args.binary, args.velldata_dir, work, args.timeout)
            totals.append(r)
            if r["nontext"] is None:
                nontext = "-"
            else:
                nontext = str(len(r["nontext"]))
                if r["nontext"]:
                    nontext += " (" + " ".join(r["nontext"][:6]) + ")"
            print(f"{name:<14} {r['auto']:7.2%} {r['columns']:7.2%} "
                  f"{r['auto'] - r['columns']:+7.2%}  {r['order']:<14} {nontext}"
                  + (f"  [{r['errors']}]" if r["errors"] else ""), flush=True)
            if args.blocks:
                for number, (kind, anchors, positions) in enumerate(r["blocks"], 1):
                    where = (f"output words {positions[0]}-{positions[-1]}, median "
                             f"{positions[len(positions) // 2]}" if positions else "not found")
                    print(f"  block {number} ({kind}): {len(positions)} of {anchors} anchors, "
                          f"{where}")
        if totals:
            auto = sum(r["auto"] for r in totals) / len(totals)
            cols = sum(r["columns"] for r in totals) / len(totals)
            print(f"{'mean':<14} {auto:7.2%} {cols:7.2%} {auto - cols:+7.2%}")
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
