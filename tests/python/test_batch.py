"""vellacore-batch on a 2-worker LocalCluster (127.0.0.1): documents of images, a multi-page TIFF
and a PDF assembled as the command line writes them, corrupt inputs recorded and skipped, a
rerun that recognises nothing, and a run killed halfway that a rerun completes.

Run by ctest with VELLACORE_LIBRARY naming the built library, VELLACORE_TEST_SOURCE_DIR the source
tree and VELLACORE_TEST_CLI the command-line program."""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from vellacore import batch

SOURCE = os.environ["VELLACORE_TEST_SOURCE_DIR"]
CLI = os.environ["VELLACORE_TEST_CLI"]
DATA = os.path.join(SOURCE, "velldata")
LAYOUT = os.path.join(SOURCE, "testdata", "layout")
PARAGRAPHS = os.path.join(LAYOUT, "paragraphs.png")
FORM = os.path.join(LAYOUT, "form.png")
SKEW = os.path.join(LAYOUT, "skew_0.png")


def run_cli(image, base, *configs):
    subprocess.run([CLI, image, base, "--velldata-dir", DATA] + list(configs), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def batch_command(inputs, out, *options):
    return [sys.executable, "-m", "vellacore.batch"] + inputs + [
        "-o", out, "--workers", "2", "--velldata-dir", DATA, "--no-progress"] + list(options)


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def manifest(out):
    """The manifest's records (without a line still being written)."""
    with open(os.path.join(out, "manifest.jsonl"), encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.endswith("\n")]


def runs(records):
    """The manifest's records, one list per run."""
    result = []
    for record in records:
        if record.get("status") == "started":
            result.append([])
        result[-1].append(record)
    return result


def page_records(records, status="done"):
    return [(r["document"], r["page"]) for r in records
            if "page" in r and r["status"] == status]


class Documents(unittest.TestCase):
    """One batch over a folder of every kind of input, checked against the command line."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vellacore-batch-test-")
        tmp = cls.tmp
        inputs = os.path.join(tmp, "in")
        os.makedirs(os.path.join(inputs, "pages", "sub"))
        shutil.copy(PARAGRAPHS, os.path.join(inputs, "pages", "a.png"))
        shutil.copy(FORM, os.path.join(inputs, "pages", "sub", "b.png"))
        subprocess.run(["convert", PARAGRAPHS, SKEW, os.path.join(inputs, "two.tif")], check=True)
        # A two-page PDF (form, then paragraphs) made by the command line.
        with open(os.path.join(tmp, "pdf-pages.txt"), "w") as f:
            f.write(FORM + "\n" + PARAGRAPHS + "\n")
        run_cli(os.path.join(tmp, "pdf-pages.txt"), os.path.join(inputs, "doc"), "pdf")
        with open(PARAGRAPHS, "rb") as f:
            png = f.read()
        with open(os.path.join(inputs, "cut.png"), "wb") as f:
            f.write(png[:300])  # a truncated image
        with open(os.path.join(inputs, "broken.pdf"), "wb") as f:
            f.write(b"%PDF-1.4\nnot really a PDF\n")
        with open(os.path.join(inputs, "notes.txt"), "w") as f:
            f.write("not an input\n")
        cls.out = os.path.join(tmp, "out")
        command = batch_command([inputs], cls.out, "--formats", "text,hocr,alto,tsv,page,pdf",
                                "--pdf-dpi", "150")
        cls.first = subprocess.run(command, capture_output=True, text=True, timeout=300)
        cls.mtimes = cls.output_times()
        cls.second = subprocess.run(command, capture_output=True, text=True, timeout=300)

        # References from the command line: the images, the TIFF, and the PDF's pages
        # rasterised at the same resolution.
        ref = os.path.join(tmp, "ref")
        os.makedirs(ref)
        run_cli(PARAGRAPHS, os.path.join(ref, "a"))
        run_cli(FORM, os.path.join(ref, "b"))
        run_cli(os.path.join(inputs, "two.tif"), os.path.join(ref, "two"), "txt", "tsv", "hocr",
                "alto")
        subprocess.run(["pdftoppm", "-r", "150", "-png", os.path.join(inputs, "doc.pdf"),
                        os.path.join(ref, "doc")], check=True)
        with open(os.path.join(ref, "pdfpages.txt"), "w") as f:
            f.write("".join(os.path.join(ref, name) + "\n" for name in
                            sorted(os.listdir(ref)) if name.startswith("doc-")))
        run_cli(os.path.join(ref, "pdfpages.txt"), os.path.join(ref, "doc"), "txt", "pdf")
        cls.ref = ref

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def output_times(cls):
        """Modification times of the output files (not the manifest or the work folder)."""
        times = {}
        for root, dirs, names in os.walk(cls.out):
            dirs[:] = [d for d in dirs if not d.startswith(".")]
            for name in names:
                path = os.path.join(root, name)
                if name != "manifest.jsonl":
                    times[os.path.relpath(path, cls.out)] = os.stat(path).st_mtime_ns
        return times

    def output(self, name, mode="r"):
        return read(os.path.join(self.out, name), mode)

    def test_every_document_reads_as_on_the_command_line(self):
        self.assertEqual(self.first.returncode, 1, self.first.stderr)  # two inputs are corrupt
        self.assertEqual(self.output("pages/a.txt"), read(os.path.join(self.ref, "a.txt")))
        self.assertEqual(self.output("pages/sub/b.txt"), read(os.path.join(self.ref, "b.txt")))
        # Several pages: the text with its page separator, the TSV and the hOCR (but for the
        # image name, which the command line takes from the TIFF's file name) are the same files.
        two = read(os.path.join(self.ref, "two.txt"))
        self.assertIn("\f", two)
        self.assertEqual(self.output("two.txt"), two)
        self.assertEqual(self.output("two.tsv"), read(os.path.join(self.ref, "two.tsv")))

        def unnamed(hocr):
            return re.sub(r"image &quot;[^;]*&quot;|image \"[^\"]*\"", "image", hocr)

        self.assertEqual(unnamed(self.output("two.hocr")),
                         unnamed(read(os.path.join(self.ref, "two.hocr"))))
        self.assertEqual(self.output("two.hocr").count("class='ocr_page'"), 2)
        alto = re.compile(r"<fileName>[^<]*</fileName>")
        self.assertEqual(alto.sub("", self.output("two.xml")),
                         alto.sub("", read(os.path.join(self.ref, "two.xml"))))
        schema = os.path.join(SOURCE, "..", "shared", "schemas", "alto-3-0.xsd")
        if not os.path.exists(schema):
            schema = "/work/shared/schemas/alto-3-0.xsd"
        subprocess.run(["xmllint", "--noout", "--schema", schema,
                        os.path.join(self.out, "two.xml")], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # PAGE XML: one file per page when a document has several.
        self.assertTrue(os.path.isfile(os.path.join(self.out, "pages", "a.page.xml")))
        for page in (1, 2):
            self.assertIn("<PcGts", self.output("two.%d.page.xml" % page))
        self.assertFalse(os.path.exists(os.path.join(self.out, "two.page.xml")))

    def test_a_pdf_gives_one_searchable_pdf(self):
        self.assertEqual(self.output("doc.txt"), read(os.path.join(self.ref, "doc.txt")))
        pdf = os.path.join(self.out, "doc.pdf")
        pages = subprocess.run(["qpdf", "--show-npages", pdf], capture_output=True, text=True)
        self.assertEqual(pages.stdout.strip(), "2")
        subprocess.run(["qpdf", "--check", pdf], check=True, stdout=subprocess.DEVNULL)

        def layer(path):
            return subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True,
                                  check=True).stdout

        self.assertEqual(layer(pdf), layer(os.path.join(self.ref, "doc.pdf")))
        self.assertIn("Date: May 1845", layer(pdf))
        # Pages that would rasterise to absurd sizes fail before any worker tries them.
        source = os.path.join(self.tmp, "in", "doc.pdf")
        document = batch.Document(source, source, "pdf", "doc")
        self.assertEqual(batch.count_pages(document, 150), (2, {}))
        count, too_large = batch.count_pages(document, 2400)
        self.assertEqual((count, sorted(too_large)), (2, [0, 1]))
        self.assertIn("page too large", too_large[0])

    def test_corrupt_inputs_are_recorded_and_nothing_else_fails(self):
        first = runs(manifest(self.out))[0]
        failed = {r["document"] for r in first if r["status"] == "failed"}
        self.assertEqual({os.path.basename(d) for d in failed}, {"cut.png", "broken.pdf"})
        for record in first:
            if record["status"] == "failed" and "page" in record:
                self.assertTrue(record["error"], record)
        broken_pdf = [r for r in first if r.get("document", "").endswith("broken.pdf")]
        self.assertIn("not a readable PDF", broken_pdf[0]["error"])
        self.assertEqual(len(page_records(first)), 2 + 2 + 2)
        written = {r["document"] for r in first if r["status"] == "written"}
        self.assertEqual(len(written), 4)
        self.assertFalse(any(name.startswith(("cut", "broken")) for name in os.listdir(self.out)))
        self.assertNotIn("notes", " ".join(os.listdir(self.out)))
        self.assertEqual(first[-1]["pages_failed"], 1)

    def test_a_second_run_recognises_nothing_again(self):
        self.assertEqual(self.second.returncode, 1, self.second.stderr)
        second = runs(manifest(self.out))[1]
        self.assertEqual(page_records(second), [])
        self.assertEqual(second[-1]["skipped"], 4)
        self.assertEqual(self.output_times(), self.mtimes)
        # Nothing is left in the work folder of documents that are written.
        self.assertEqual(os.listdir(os.path.join(self.out, ".vellacore-batch", "work")), [])


class KilledRun(unittest.TestCase):
    def test_a_killed_run_resumes_without_losing_or_repeating_pages(self):
        tmp = tempfile.mkdtemp(prefix="vellacore-batch-kill-")
        self.addCleanup(shutil.rmtree, tmp, True)
        inputs = os.path.join(tmp, "in")
        os.makedirs(inputs)
        images = sorted(n for n in os.listdir(LAYOUT) if n.endswith(".png"))
        pages = {}
        for index in range(12):
            name = "p%02d.png" % index
            shutil.copy(os.path.join(LAYOUT, images[index % len(images)]),
                        os.path.join(inputs, name))
            pages[name] = 1
        subprocess.run(["convert", PARAGRAPHS, FORM, SKEW, os.path.join(inputs, "three.tif")],
                       check=True)
        pages["three.tif"] = 3
        out = os.path.join(tmp, "out")
        command = batch_command([inputs], out)
        run = subprocess.Popen(command, start_new_session=True, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        deadline = time.time() + 120
        records = []
        while time.time() < deadline and run.poll() is None:
            if os.path.exists(os.path.join(out, "manifest.jsonl")):
                records = manifest(out)
                if len(page_records(records)) >= 3:
                    break
            time.sleep(0.02)
        self.assertIsNone(run.poll(), "the run ended before it could be killed")
        os.killpg(run.pid, signal.SIGKILL)
        run.wait()
        # What the killed run finished: documents written whole, and page fragments.
        every_page = {(os.path.join(inputs, name), page + 1)
                      for name, count in pages.items() for page in range(count)}
        done = set()
        for name, count in pages.items():
            if os.path.exists(os.path.join(out, os.path.splitext(name)[0] + ".txt")):
                done |= {(os.path.join(inputs, name), page + 1) for page in range(count)}
        work = os.path.join(out, ".vellacore-batch", "work")
        for folder, _, names in os.walk(work):
            for name in names:
                if name.endswith(".json"):
                    fragment = json.loads(read(os.path.join(folder, name)))
                    done.add((fragment["document"], fragment["page"]))
        self.assertLess(len(done), len(every_page))
        self.assertGreaterEqual(len(done), 3)

        again = subprocess.run(command, capture_output=True, text=True, timeout=300)
        self.assertEqual(again.returncode, 0, again.stderr)
        killed, resumed = runs(manifest(out))
        self.assertEqual(resumed[-1]["status"], "finished")
        pages_killed, pages_resumed = page_records(killed), page_records(resumed)
        # The rerun recognised exactly the pages the killed run had not kept, each once.
        self.assertEqual(sorted(pages_resumed), sorted(every_page - done))
        self.assertLessEqual(set(pages_killed), done)
        self.assertEqual(len(pages_resumed), len(set(pages_resumed)))
        # Every document is complete and reads as on the command line.
        listed = os.path.join(tmp, "list.txt")
        with open(listed, "w") as f:
            f.write("".join(os.path.join(inputs, name) + "\n" for name in sorted(pages)
                            if name.endswith(".png")))
        run_cli(listed, os.path.join(tmp, "ref"))
        expected = read(os.path.join(tmp, "ref.txt")).split("\f")
        for name, text in zip(sorted(n for n in pages if n.endswith(".png")), expected):
            self.assertEqual(read(os.path.join(out, name[:-4] + ".txt")), text, name)
        run_cli(os.path.join(inputs, "three.tif"), os.path.join(tmp, "three"))
        self.assertEqual(read(os.path.join(out, "three.txt")),
                         read(os.path.join(tmp, "three.txt")))


class Pieces(unittest.TestCase):
    def test_tiff_pages_and_broken_tiffs(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp, True)
        path = os.path.join(tmp, "three.tif")
        subprocess.run(["convert", FORM, PARAGRAPHS, SKEW, path], check=True)
        data = read(path, "rb")
        self.assertEqual(len(batch.tiff_directories(data)), 3)
        for index in range(3):
            single = os.path.join(tmp, "page%d.tif" % index)
            with open(single, "wb") as f:
                f.write(batch.tiff_page(data, index))
            size = subprocess.run(["identify", "-format", "%w %h\n", single],
                                  capture_output=True, text=True, check=True).stdout.split("\n")
            expected = subprocess.run(["identify", "-format", "%w %h", (FORM, PARAGRAPHS,
                                       SKEW)[index]], capture_output=True, text=True).stdout
            self.assertEqual(size[0], expected)
        broken = [data[:6], data[:4] + b"\xff\xff\xff\x7f" + data[8:], b"GIF89a" + data[6:]]
        looped = bytearray(data)
        first = batch.tiff_directories(data)[0]
        count = int.from_bytes(data[first:first + 2], "little" if data[:2] == b"II" else "big")
        next_at = first + 2 + 12 * count
        looped[next_at:next_at + 4] = first.to_bytes(4, "little" if data[:2] == b"II" else "big")
        for bad in broken + [bytes(looped)]:
            with self.assertRaises(ValueError):
                batch.tiff_directories(bad)

    def test_inputs_and_their_output_names(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp, True)
        folder = os.path.join(tmp, "scans")
        os.makedirs(os.path.join(folder, "2026", ".hidden"))
        for name in ("2026/x.png", "2026/.hidden/y.png", "z.PDF", "readme.txt"):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(b"%PDF-1.4\n" if name.endswith("PDF") else b"")
        listed = os.path.join(tmp, "list.txt")
        with open(listed, "w") as f:
            f.write(os.path.join(folder, "z.PDF") + "\r\n\n" + os.path.join(tmp, "gone.png") +
                    "\n")
        out = os.path.join(folder, "out")  # inside the input folder: never an input
        os.makedirs(out)
        with open(os.path.join(out, "old.png"), "wb"):
            pass
        documents = batch.discover([folder, listed], out)
        self.assertEqual([(d.base, d.kind) for d in documents],
                         [("2026/x", "image"), ("z", "pdf"), ("gone", "image")])
        for inputs in ([os.path.join(tmp, "missing")], [out]):
            with self.assertRaises(batch.UsageError):
                batch.discover(inputs, out)
        other = os.path.join(tmp, "other")
        os.makedirs(other)
        with open(os.path.join(other, "z.png"), "wb"):
            pass
        with self.assertRaises(batch.UsageError) as caught:
            batch.discover([folder, os.path.join(other, "z.png")], out)
        self.assertIn("would both write", str(caught.exception))
        self.assertEqual(batch.extensions(["lstmbox", "text", "box", "wordstrbox"]),
                         {"lstmbox": "box", "text": "txt", "box": "char.box",
                          "wordstrbox": "wordstr.box"})

    def test_a_page_out_of_time_fails_alone(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp, True)
        shutil.copy(PARAGRAPHS, os.path.join(tmp, "slow.png"))
        out = os.path.join(tmp, "out")
        done = subprocess.run(batch_command([os.path.join(tmp, "slow.png")], out,
                                            "--page-timeout", "0.001"),
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 1, done.stderr)
        failed = [r for r in manifest(out) if r.get("page") == 1]
        self.assertEqual(failed[0]["status"], "failed")
        self.assertIn("time", failed[0]["error"])
        self.assertFalse(os.path.exists(os.path.join(out, "slow.txt")))

    def test_bad_options_are_refused(self):
        for options in (["--formats", "text,nonsense"], ["--workers", "0"], ["-c", "novalue"],
                        ["--psm", "14"], ["--page-timeout", "0"], ["-l", "no_such_language"]):
            tmp = tempfile.mkdtemp()
            self.addCleanup(shutil.rmtree, tmp, True)
            shutil.copy(FORM, os.path.join(tmp, "f.png"))
            done = subprocess.run(batch_command([os.path.join(tmp, "f.png")],
                                                os.path.join(tmp, "out"), *options),
                                  capture_output=True, text=True, timeout=120)
            self.assertEqual(done.returncode, 2, (options, done.stderr))
            self.assertIn("vellacore-batch: ", done.stderr)
            self.assertFalse(os.path.exists(os.path.join(tmp, "out", "f.txt")))


if __name__ == "__main__":
    unittest.main()
