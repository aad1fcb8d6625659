#!/usr/bin/env python3
"""Character and word error rates of OCR commands on line images and PDF pages.

Sets:
  lines  a folder of NAME.png images with NAME.gt.txt transcriptions (default
         /work/shared/eval/uw3-dev), each run as a single text line;
  pages  pages of a PDF (plain or .gz) rendered at 300 dpi with pdftoppm and
         compared with pdftotext of the same page.

Systems: the vellacore command line (from --build-dir), and any command given
with --system NAME=COMMAND, where COMMAND may use {image} (PNG path), {pnm}
(the same image as PNM, for programs that read only that) and {stem} (path
without extension). --compare ocrad,gocr adds those two programs from Debian
(apt-get install ocrad gocr); --compare ppocrv4 adds the PP-OCRv4 detector and
recogniser on ONNX Runtime (bench/eval/install-ppocr.sh installs it from npm;
VELLACORE_PPOCR_DIR names its folder), which gets a 12-pixel white border on
line images, as its detector needs.

Scores: whitespace runs fold to one space and ends are trimmed on both sides;
CER = character edit distance / ground-truth characters, WER likewise on words,
both summed over the set. A command that fails or times out scores as empty output.
"""

import argparse
import gzip
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

DEFAULT_LINES = "/work/shared/eval/uw3-dev"
DEFAULT_PDF = "/usr/share/doc/bzip2/manual.pdf.gz"
PPOCR_SCRIPT = shlex.quote(os.path.join(os.path.dirname(os.path.abspath(__file__)), "ppocr.mjs"))
# name: (line command, page command, program that must be installed, how to install it)
COMPARE = {
    "ocrad": ("ocrad {pnm}", "ocrad {pnm}", "ocrad", "apt-get install ocrad"),
    "gocr": ("gocr -i {pnm}", "gocr -i {pnm}", "gocr", "apt-get install gocr"),
    "ppocrv4": ("node " + PPOCR_SCRIPT + " --border 12 {image}", "node " + PPOCR_SCRIPT + " {image}",
                "node", "bench/eval/install-ppocr.sh"),
}


def fold(text):
    return re.sub(r"\s+", " ", text).strip()


def edit_distance(a, b):
    """Levenshtein distance between two sequences (characters or words).

    Bit-parallel (Myers, in Hyyrö's formulation for the global distance) with
    Python's long integers as bit vectors, so whole pages stay fast.
    """
    if len(a) < len(b):
        a, b = b, a
    if not b:
        return len(a)
    # b is the pattern (the shorter), a the text.
    mask = (1 << len(b)) - 1
    high = 1 << (len(b) - 1)
    peq = {}
    for i, item in enumerate(b):
        peq[item] = peq.get(item, 0) | (1 << i)
    pv, mv, distance = mask, 0, len(b)
    for item in a:
        eq = peq.get(item, 0)
        xv = eq | mv
        xh = (((eq & pv) + pv) ^ pv) | eq
        ph = mv | (~(xh | pv) & mask)
        mh = pv & xh
        if ph & high:
            distance += 1
        elif mh & high:
            distance -= 1
        ph = ((ph << 1) | 1) & mask
        mh = (mh << 1) & mask
        pv = mh | (~(xv | ph) & mask)
        mv = ph & xv
    return distance


def score(truth, output):
    """(char errors, chars, word errors, words) of one item after folding."""
    truth, output = fold(truth), fold(output)
    return (edit_distance(truth, output), len(truth),
            edit_distance(truth.split(), output.split()), len(truth.split()))


def to_pnm(image, workdir):
    """PNM copy of a PNG (alpha flattened on white), made once per image."""
    stem = os.path.splitext(os.path.basename(image))[0]
    out = os.path.join(workdir, stem + ".pnm")
    if os.path.exists(out):
        return out
    if shutil.which("pngtopnm"):
        with open(out, "wb") as f:
            done = subprocess.run(["pngtopnm", "-mix", "-background", "white", image],
                                  stdout=f, stderr=subprocess.DEVNULL)
        if done.returncode == 0 and os.path.getsize(out) > 0:
            return out
    if shutil.which("convert"):
        subprocess.run(["convert", image, "-background", "white", "-flatten", out],
                       stderr=subprocess.DEVNULL)
    return out


def run_command(template, image, workdir, timeout):
    fields = {"image": shlex.quote(image), "stem": shlex.quote(os.path.splitext(image)[0])}
    if "{pnm}" in template:
        fields["pnm"] = shlex.quote(to_pnm(image, workdir))
    command = template.format(**fields)
    start = time.monotonic()
    try:
        done = subprocess.run(command, shell=True, capture_output=True, timeout=timeout)
        text = done.stdout.decode("utf-8", errors="replace") if done.returncode == 0 else ""
        ok = done.returncode == 0
    except subprocess.TimeoutExpired:
        text, ok = "", False
    return text, ok, time.monotonic() - start


def line_items(folder):
    items = []
    for name in sorted(os.listdir(folder)):
        if name.endswith(".png"):
            gt = os.path.join(folder, name[:-4] + ".gt.txt")
            if os.path.exists(gt):
                with open(gt, encoding="utf-8") as f:
                    items.append((os.path.join(folder, name), f.read()))
    return items


def parse_pages(pages_text):
    pages = []
    for part in pages_text.split(","):
        if "-" in part:
            low, high = part.split("-", 1)
            pages += range(int(low), int(high) + 1)
        elif part:
            pages.append(int(part))
    return pages


def page_items(pdf, pages, workdir):
    if pdf.endswith(".gz"):
        plain = os.path.join(workdir, os.path.basename(pdf)[:-3])
        with gzip.open(pdf, "rb") as src, open(plain, "wb") as dst:
            shutil.copyfileobj(src, dst)
        pdf = plain
    items = []
    for page in pages:
        base = os.path.join(workdir, f"page-{page:04d}")
        subprocess.run(["pdftoppm", "-r", "300", "-gray", "-png", "-singlefile", "-f", str(page),
                        "-l", str(page), pdf, base], check=True)
        text = subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), pdf, "-"],
                              check=True, capture_output=True).stdout.decode("utf-8", "replace")
        items.append((base + ".png", text))
    return items


def evaluate(name, template, items, workdir, jobs, timeout):
    def one(item):
        image, truth = item
        output, ok, seconds = run_command(template, image, workdir, timeout)
        return (image, truth, output, ok, seconds) + score(truth, output)

    with ThreadPoolExecutor(max_workers=jobs) as pool:
        results = list(pool.map(one, items))
    char_errors = sum(r[5] for r in results)
    chars = sum(r[6] for r in results)
    word_errors = sum(r[7] for r in results)
    words = sum(r[8] for r in results)
    return {
        "system": name,
        "items": len(results),
        "failures": sum(not r[3] for r in results),
        "cer": 100.0 * char_errors / max(chars, 1),
        "wer": 100.0 * word_errors / max(words, 1),
        "seconds": sum(r[4] for r in results),
        "results": results,
    }


def print_table(rows, out=sys.stdout):
    header = f"{'set':<10} {'system':<12} {'items':>6} {'fail':>5} {'CER %':>8} {'WER %':>8} {'time s':>8}"
    print(header, file=out)
    print("-" * len(header), file=out)
    for set_name, row in rows:
        print(f"{set_name:<10} {row['system']:<12} {row['items']:>6} {row['failures']:>5} "
              f"{row['cer']:>8.2f} {row['wer']:>8.2f} {row['seconds']:>8.1f}", file=out)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog=__doc__.split("\n\n", 1)[1])
    parser.add_argument("--build-dir", default=os.path.join(os.path.dirname(__file__), "../../build"),
                        help="build folder whose bin/vellacore is evaluated")
    parser.add_argument("--build", action="store_true", help="build the vellacore target first")
    parser.add_argument("--no-vellacore", action="store_true", help="do not evaluate vellacore")
    parser.add_argument("--system", action="append", default=[], metavar="NAME=COMMAND",
                        help="another OCR command to evaluate (repeatable)")
    parser.add_argument("--compare", default="", help="comma list of: ocrad, gocr, ppocrv4")
    parser.add_argument("--lines", default=DEFAULT_LINES, help="folder of line images ('' to skip)")
    parser.add_argument("--pdf", default="", help=f"PDF for the page set, e.g. {DEFAULT_PDF}")
    parser.add_argument("--pages", default="2-3", help="pages of --pdf, e.g. 1-3,7")
    parser.add_argument("--page-psm", type=int, default=None,
                        help="page segmentation mode for vellacore on pages (default: its own)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--timeout", type=float, default=120.0, help="seconds per image")
    parser.add_argument("--worst", type=int, default=0, help="list the N worst items per system")
    args = parser.parse_args(argv)

    line_systems, page_systems = [], []
    if not args.no_vellacore:
        cli = os.path.realpath(os.path.join(args.build_dir, "bin", "vellacore"))
        if args.build:
            subprocess.run(["cmake", "--build", args.build_dir, "--target", "vellacore",
                            f"-j{args.jobs}"], check=True)
        if not os.path.exists(cli):
            print(f"no vellacore program at {cli} (use --build-dir, --build or --no-vellacore)",
                  file=sys.stderr)
            return 2
        line_systems.append(("vellacore", shlex.quote(cli) + " {image} - --psm 7"))
        page_psm = "" if args.page_psm is None else f" --psm {args.page_psm}"
        page_systems.append(("vellacore", shlex.quote(cli) + " {image} -" + page_psm))
    for name in filter(None, args.compare.split(",")):
        if name not in COMPARE:
            print(f"unknown comparison program {name}", file=sys.stderr)
            return 2
        line_command, page_command, program, install = COMPARE[name]
        if not shutil.which(program):
            print(f"{name} needs {program} ({install})", file=sys.stderr)
            return 2
        line_systems.append((name, line_command))
        page_systems.append((name, page_command))
    for entry in args.system:
        if "=" not in entry:
            print(f"--system needs NAME=COMMAND, got {entry}", file=sys.stderr)
            return 2
        name, command = entry.split("=", 1)
        line_systems.append((name, command))
        page_systems.append((name, command))
    if not line_systems:
        print("nothing to evaluate", file=sys.stderr)
        return 2

    rows = []
    with tempfile.TemporaryDirectory(prefix="vellacore-eval-") as workdir:
        sets = []
        if args.lines:
            items = line_items(args.lines)
            if not items:
                print(f"no NAME.png with NAME.gt.txt in {args.lines}", file=sys.stderr)
                return 2
            sets.append(("lines", items, line_systems))
        if args.pdf:
            sets.append(("pages", page_items(args.pdf, parse_pages(args.pages), workdir),
                         page_systems))
        for set_name, items, systems in sets:
            for name, template in systems:
                row = evaluate(name, template, items, workdir, args.jobs, args.timeout)
                rows.append((set_name, row))
                if args.worst:
                    worst = sorted(row["results"], key=lambda r: -r[5])[:args.worst]
                    for image, truth, output, _, _, errors, chars, _, _ in worst:
                        print(f"{name} {os.path.basename(image)}: {errors}/{chars}\n"
                              f"  truth:  {fold(truth)[:200]}\n  output: {fold(output)[:200]}")
    print_table(rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
