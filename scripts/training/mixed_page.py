#!/usr/bin/env python3
"""A page mixing paragraphs of one language with English ones, and how it reads.

German (or French, ...) paragraphs come from the language's held-out manual
pages (those the corpus never saw, after the ones used for the development
pages), English paragraphs from section 7 manual pages (which the English
corpus does not use). They alternate, typeset with groff -ms into one PDF page,
rendered at 300 dpi. The page is then read with -l LANG, -l eng, -l LANG+eng
and -l eng+LANG, and the CER is given for the whole page and for the
paragraphs of each language (every ground-truth character is attributed to its
paragraph through the alignment of the reading with the ground truth).

  python3 scripts/training/mixed_page.py --lang deu --out /work/dev-pages --build-dir build
"""

import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import build_corpus as bc  # noqa: E402
import lang_corpus as lc  # noqa: E402

ENGLISH_PAGES = ["glob.7.gz", "regex.7.gz", "hier.7.gz", "signal.7.gz", "environ.7.gz"]


def man_text(path):
    env = dict(os.environ, MANWIDTH="200", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    out = subprocess.run(["man", "-P", "cat", "-l", path], capture_output=True, env=env)
    return out.stdout.decode("utf-8", errors="replace")


def prose(paths, wanted):
    found = []
    for path in paths:
        for para in bc.paragraphs(bc.normalise_text(man_text(path))):
            letters = sum(ch.isalpha() or ch == " " for ch in para)
            heading = re.match(r"^[A-ZÄÖÜÉ]{3,}\b", para) or "--" in para
            if (220 <= len(para) <= 480 and letters >= 0.9 * len(para) and para.endswith(".")
                    and not heading):
                found.append(para)
                break
        if len(found) == wanted:
            break
    return found


def fold(text):
    return re.sub(r"\s+", " ", text).strip()


def align_errors(truth, read):
    """Per ground-truth character, the edit cost attributed to it (insertions go to the next)."""
    n, m = len(truth), len(read)
    prev = list(range(m + 1))
    back = [bytearray(m + 1) for _ in range(n + 1)]
    for j in range(1, m + 1):
        back[0][j] = 2
    for i in range(1, n + 1):
        cur = [i] + [0] * m
        back[i][0] = 1
        ti = truth[i - 1]
        for j in range(1, m + 1):
            sub = prev[j - 1] + (ti != read[j - 1])
            dele = prev[j] + 1
            ins = cur[j - 1] + 1
            best = min(sub, dele, ins)
            cur[j] = best
            back[i][j] = 0 if best == sub else (1 if best == dele else 2)
        prev = cur
    cost = [0] * (n + 1)
    i, j = n, m
    while i > 0 or j > 0:
        step = back[i][j]
        if step == 0:
            cost[i - 1] += truth[i - 1] != read[j - 1]
            i, j = i - 1, j - 1
        elif step == 1:
            cost[i - 1] += 1
            i -= 1
        else:
            cost[min(i, n - 1) if n else 0] += 1
            j -= 1
    return cost[:n]


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--lang", required=True, choices=sorted(lc.LANGS))
    parser.add_argument("--out", required=True)
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--paragraphs", type=int, default=3, help="paragraphs of each language")
    args = parser.parse_args(argv)
    conventions = lc.LANGS[args.lang]
    os.makedirs(args.out, exist_ok=True)
    tables = re.compile(r"^(iso_8859|iso-8859|koi8|cp125|ascii|charsets|armscii|latin\d)")
    held = [p for p in lc.man_page_paths(conventions["man"])
            if lc.dev_man_page(p) and not tables.match(os.path.basename(p))]
    held.sort(key=lambda p: (-os.path.getsize(p), p))
    native = prose(held[3:], args.paragraphs)
    english = prose([f"/usr/share/man/man7/{n}" for n in ENGLISH_PAGES], args.paragraphs)
    paras = []
    for a, b in zip(native, english):
        paras += [(args.lang, a), ("eng", b)]
    stem = os.path.join(args.out, f"mixed-{args.lang}-eng")
    lines = [".nr PS 11", ".nr VS 14", ".nr PD 0.6v"]
    for _, text in paras:
        body = text.replace("\\", "\\e")
        lines += [".PP", ("\\&" + body) if body[:1] in ".'" else body]
    with open(stem + ".ms", "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    with open(stem + ".pdf", "wb") as f:
        subprocess.run(["groff", "-k", "-ms", "-Tpdf", stem + ".ms"], stdout=f, check=True)
    subprocess.run(["pdftoppm", "-r", "300", "-gray", "-png", "-f", "1", "-l", "1", "-singlefile",
                    stem + ".pdf", stem], check=True)
    truth = subprocess.run(["pdftotext", "-f", "1", "-l", "1", stem + ".pdf", "-"],
                           capture_output=True, text=True, check=True).stdout
    truth = fold(truth)
    with open(stem + ".gt.txt", "w", encoding="utf-8") as f:
        f.write(truth + "\n")
    # Language of every ground-truth character: from where a paragraph's first words are found
    # to where the next paragraph's are.
    owner = [""] * len(truth)
    starts = []
    pos = 0
    for lang, text in paras:
        head = " ".join(fold(text).split(" ")[:3])
        k = truth.find(head, pos)
        if k < 0:
            continue
        starts.append((k, lang))
        pos = k + len(head)
    for n, (k, lang) in enumerate(starts):
        stop = starts[n + 1][0] if n + 1 < len(starts) else len(truth)
        for i in range(k, stop):
            owner[i] = lang
    covered = sum(1 for o in owner if o)
    cli = os.path.join(args.build_dir, "bin", "vellacore")
    print(f"{stem}.png: {len(truth)} characters, {len(paras)} paragraphs, "
          f"{len(starts)} found in the text layer ({covered} characters)")
    print(f"{'languages':<12} {'page CER':>9} {args.lang + ' part':>10} {'eng part':>9}")
    for langs in (args.lang, "eng", f"{args.lang}+eng", f"eng+{args.lang}"):
        read = subprocess.run([cli, stem + ".png", "-", "-l", langs], capture_output=True,
                              text=True).stdout
        read = fold(read)
        with open(f"{stem}.{langs}.txt", "w", encoding="utf-8") as f:
            f.write(read + "\n")
        cost = align_errors(truth, read)
        parts = {}
        for c, o in zip(cost, owner):
            e, n = parts.get(o, (0, 0))
            parts[o] = (e + c, n + 1)
        cer = lambda key: 100.0 * parts[key][0] / parts[key][1] if key in parts else float("nan")
        total = 100.0 * sum(cost) / max(1, len(truth))
        print(f"{langs:<12} {total:8.2f}% {cer(args.lang):9.2f}% {cer('eng'):8.2f}%")
    return 0


if __name__ == "__main__":
    sys.exit(main())
