#!/usr/bin/python3
"""Whole-run measurements of vellacore-batch on pages of a Debian PDF (the valgrind manual):

  scaling   24 pages with 1 and with 4 workers on the same fixed cores: pages/s (from the
            manifest), each page's text against the command line's, and a rerun that must
            recognise nothing
  resume    24 pages, 4 workers, the run's process group killed after some pages, a rerun
            that must recognise exactly the rest; outputs complete and equal to the
            uninterrupted run's
  memory    a long run (200 pages by default): peak and resident memory of every worker per
            page, from the manifest, and the growth from the first pages to the last

    bench/batch/bench_batch.py scaling --cores 8-11
    bench/batch/bench_batch.py memory --pages 200 --workers 2

Uses the build tree (BUILD/libvellacore.so, BUILD/bin/vellacore) and the source tree's
python/ and velldata/; work files go to --work (default /tmp/vellacore-batch-bench).
"""
import argparse
import gzip
import json
import os
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
MANUAL = "/usr/share/doc/valgrind/valgrind_manual.pdf.gz"


def environment(build):
    env = dict(os.environ)
    env["VELLACORE_LIBRARY"] = os.path.join(build, "libvellacore.so")
    env["PYTHONPATH"] = os.path.join(SOURCE, "python")
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    env["LC_ALL"] = "C.UTF-8"
    return env


def make_pdf(work, first, count):
    """Pages first .. first+count-1 of the valgrind manual as one PDF."""
    manual = os.path.join(work, "valgrind_manual.pdf")
    if not os.path.exists(manual):
        with gzip.open(MANUAL) as source, open(manual, "wb") as target:
            shutil.copyfileobj(source, target)
    folder = os.path.join(work, "in-%d-%d" % (first, count))
    path = os.path.join(folder, "valgrind-%d-%d.pdf" % (first, count))
    if not os.path.exists(path):
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["qpdf", manual, "--pages", ".", "%d-%d" % (first, first + count - 1),
                        "--", path], check=True)
    return folder, path


def batch(inputs, out, workers, extra=(), cores=None):
    command = [sys.executable, "-m", "vellacore.batch", inputs, "-o", out, "--workers",
               str(workers), "--velldata-dir", os.path.join(SOURCE, "velldata"),
               "--no-progress"] + list(extra)
    if cores:
        command = ["taskset", "-c", cores] + command
    return command


def records(out):
    with open(os.path.join(out, "manifest.jsonl"), encoding="utf-8") as f:
        return [json.loads(line) for line in f]


def last_run(out):
    found = records(out)
    starts = [i for i, r in enumerate(found) if r.get("status") == "started"]
    return found[starts[-1]:]


def load():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def cli_texts(args, pdf, count, work):
    """Every page's text from the command line, on pages rasterised as the batch does."""
    folder = os.path.join(work, "cli-pages")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    subprocess.run(["pdftoppm", "-r", "300", "-png", pdf, os.path.join(folder, "page")],
                   check=True)
    texts = []
    for name in sorted(os.listdir(folder)):
        done = subprocess.run([os.path.join(args.build, "bin", "vellacore"),
                               os.path.join(folder, name), "stdout", "--velldata-dir",
                               os.path.join(SOURCE, "velldata")], capture_output=True,
                              text=True, check=True, env=environment(args.build))
        texts.append(done.stdout)
    assert len(texts) == count, (len(texts), count)
    return texts


def scaling(args):
    folder, pdf = make_pdf(args.work, args.first, args.pages)
    env = environment(args.build)
    rows = []
    for repeat in range(args.repeats):
        for workers in (1, 4):
            out = os.path.join(args.work, "out-scaling-%d-%d" % (workers, repeat))
            shutil.rmtree(out, ignore_errors=True)
            before = load()
            started = time.time()
            subprocess.run(batch(folder, out, workers, cores=args.cores), env=env,
                           check=True, stderr=subprocess.DEVNULL)
            wall = time.time() - started
            finished = last_run(out)[-1]
            rows.append((workers, repeat, finished["pages_per_second"], wall, before, load()))
            print("workers %d run %d: %.3f pages/s, %.1f s whole command, load %.1f -> %.1f" %
                  (workers, repeat, finished["pages_per_second"], wall, before, load()),
                  flush=True)
            again = subprocess.run(batch(folder, out, workers, cores=args.cores),
                                   env=env, check=True, stderr=subprocess.DEVNULL)
            rerun = last_run(out)
            assert again.returncode == 0
            redone = [r for r in rerun if "page" in r]
            print("  rerun: %d pages recognised, %d documents skipped" %
                  (len(redone), rerun[-1]["skipped"]), flush=True)
    expected = cli_texts(args, pdf, args.pages, args.work)
    for workers in (1, 4):
        out = os.path.join(args.work, "out-scaling-%d-0" % workers)
        with open(os.path.join(out, os.path.basename(pdf)[:-4] + ".txt")) as f:
            pages = f.read().split("\f")
        same = sum(a == b for a, b in zip(pages, expected))
        print("workers %d: %d of %d pages have the command line's text" %
              (workers, same, len(expected)), flush=True)
    for repeat in range(args.repeats):
        one = [r[2] for r in rows if r[0] == 1 and r[1] == repeat][0]
        four = [r[2] for r in rows if r[0] == 4 and r[1] == repeat][0]
        print("run %d: 4 workers / 1 worker = %.2f" % (repeat, four / one))


def resume(args):
    folder, pdf = make_pdf(args.work, args.first, args.pages)
    env = environment(args.build)
    reference = os.path.join(args.work, "out-resume-reference")
    shutil.rmtree(reference, ignore_errors=True)
    formats = ["--formats", "text,tsv,hocr,pdf"]
    subprocess.run(batch(folder, reference, 4, formats, cores=args.cores), env=env,
                   check=True, stderr=subprocess.DEVNULL)
    out = os.path.join(args.work, "out-resume")
    shutil.rmtree(out, ignore_errors=True)
    run = subprocess.Popen(batch(folder, out, 4, formats, cores=args.cores), env=env,
                           start_new_session=True, stderr=subprocess.DEVNULL)
    while run.poll() is None:
        if os.path.exists(os.path.join(out, "manifest.jsonl")):
            if sum("page" in r for r in records(out)) >= args.kill_after:
                break
        time.sleep(0.05)
    assert run.poll() is None, "the run ended before it was killed"
    os.killpg(run.pid, signal.SIGKILL)
    run.wait()
    work = os.path.join(out, ".vellacore-batch", "work")
    kept = set()
    for root, _, names in os.walk(work):
        for name in names:
            if name.endswith(".json"):
                with open(os.path.join(root, name)) as f:
                    kept.add(json.load(f)["page"])
    logged = {r["page"] for r in records(out) if "page" in r}
    print("killed after %d logged pages; %d page fragments kept" % (len(logged), len(kept)))
    subprocess.run(batch(folder, out, 4, formats, cores=args.cores), env=env, check=True,
                   stderr=subprocess.DEVNULL)
    resumed = [r["page"] for r in last_run(out) if "page" in r]
    print("rerun recognised %d pages; expected %d" % (len(resumed), args.pages - len(kept)))
    assert sorted(resumed) == sorted(set(range(1, args.pages + 1)) - kept), "wrong pages redone"
    assert not logged - kept, "a logged page lost its fragment"
    name = os.path.basename(pdf)[:-4]
    for extension in ("txt", "tsv", "hocr"):
        with open(os.path.join(out, name + "." + extension)) as a, \
                open(os.path.join(reference, name + "." + extension)) as b:
            assert a.read() == b.read(), extension + " differs from the uninterrupted run"

    def layer(path):
        return subprocess.run(["pdftotext", path, "-"], capture_output=True, check=True).stdout

    assert layer(os.path.join(out, name + ".pdf")) == layer(os.path.join(reference, name + ".pdf"))
    print("outputs equal to the uninterrupted run's (txt, tsv, hocr, pdf text layer)")


def memory(args):
    folder, pdf = make_pdf(args.work, args.first, args.pages)
    env = environment(args.build)
    out = os.path.join(args.work, "out-memory")
    shutil.rmtree(out, ignore_errors=True)
    started = time.time()
    subprocess.run(batch(folder, out, args.workers, ["--formats", "text,pdf"],
                         cores=args.cores), env=env, check=True, stderr=subprocess.DEVNULL)
    print("%d pages, %d workers: %.0f s" % (args.pages, args.workers, time.time() - started))
    pages = [r for r in last_run(out) if "page" in r and r["status"] == "done"]
    by_worker = {}
    for record in pages:
        by_worker.setdefault(record["worker"], []).append(record)
    # Resident memory after each page; the first pages grow the buffers and allocator pools to
    # the largest page seen, so growth is measured from pages 11-20 of each worker to its last 10.
    for worker, done in sorted(by_worker.items()):
        settled = [r["rss_mb"] for r in done[10:20]]
        last = [r["rss_mb"] for r in done[-10:]]
        print("worker %s: %d pages; resident after page 1 %.0f MB, pages 11-20 %.0f MB, last 10 "
              "%.0f MB (max %.0f); peak %.0f MB after page 1, %.0f MB at the end" %
              (worker, len(done), done[0]["rss_mb"], sum(settled) / len(settled),
               sum(last) / len(last), max(r["rss_mb"] for r in done), done[0]["peak_rss_mb"],
               done[-1]["peak_rss_mb"]))
    seconds = [r["seconds"] for r in pages]
    print("page time %.2f s mean, %.2f s max" % (sum(seconds) / len(seconds), max(seconds)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("what", choices=("scaling", "resume", "memory"))
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--work", default="/tmp/vellacore-batch-bench")
    parser.add_argument("--cores", help="taskset core list for the whole run, e.g. 8-11")
    parser.add_argument("--first", type=int, default=20, help="first page of the manual")
    parser.add_argument("--pages", type=int, default=None)
    parser.add_argument("--workers", type=int, default=4, help="(memory) workers")
    parser.add_argument("--repeats", type=int, default=2, help="(scaling) runs per count")
    parser.add_argument("--kill-after", type=int, default=8, help="(resume) pages")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    if args.pages is None:
        args.pages = 200 if args.what == "memory" else 24
    if args.what == "memory" and args.first == 20:
        args.first = 1
    os.makedirs(args.work, exist_ok=True)
    {"scaling": scaling, "resume": resume, "memory": memory}[args.what](args)


if __name__ == "__main__":
    main()
