"""vellacore-batch: recognise many documents at once, one task per page, on a dask.distributed
cluster (a LocalCluster of worker processes on this machine, or a running cluster of many).

    vellacore-batch scans/ reports.pdf more.txt -o out --formats text,pdf --workers 8
    vellacore-batch scans/ -o out --scheduler tcp://head-node:8786

Inputs and outputs:
    a folder         every image and PDF below it, by extension; out/ mirrors its tree
    a list file      a text file naming one input (image, PDF or folder) per line
    an image         one page; a multi-page TIFF is one document of several pages
    a PDF            its pages rasterised with poppler's pdftoppm (300 dpi by default)
Every input document gets OUT/NAME.EXT per format (NAME: the file name without its
extension, under the folder's relative path for folder inputs): txt, hocr, tsv, xml (ALTO),
page.xml, pdf (a searchable PDF of the whole document), unlv, box.

Defines:
    main(argv)                    the command line; returns the exit status
    run_batch(inputs, out, ...)   the same from Python; returns a BatchSummary
    recognise_page(job)           the task a worker runs for one page

Notes:
  (1) Only this process writes files. A worker returns the page's parts of each output (the
      hOCR page element, the page text, the one-page PDF, ...); this process stores them as a
      fragment in OUT/.vellacore-batch/work/DOCUMENT/, and when all pages of a document are
      there it assembles the document's outputs in page order. Every file is written under a
      temporary name, synced and renamed, so a killed run leaves only whole files: a rerun
      skips documents whose outputs all exist, reuses the fragments of pages already done and
      recognises only the rest. A document's fragments are keyed by the input's path, size,
      modification time and the recognition settings, so changed settings never mix.
  (2) The multi-page searchable PDF is the one-page PDFs concatenated by qpdf, which rebuilds
      the object numbering and cross-reference table of the merged file; hOCR, ALTO and TSV
      are the head of page 0's one-page document, every page's element and its tail.
  (3) Workers read the inputs themselves, so on a cluster of several machines every worker
      must see the input files under the same path; only this machine needs the output folder.
  (4) A page that fails (an unreadable image, a corrupt PDF page, a worker that died on it) is
      recorded in the manifest (JSON lines, OUT/manifest.jsonl) with its error; its document
      is not written (no output silently lacks a page), the batch goes on, and the exit status
      is 1. A rerun tries failed pages again.
"""

import argparse
import collections
import concurrent.futures
import contextlib
import errno
import fcntl
import hashlib
import json
import logging
import os
import re
import resource
import struct
import subprocess
import sys
import threading
import time

from distributed.diagnostics.plugin import WorkerPlugin

import vellacore

PROGRAM = "vellacore-batch"
WORK_FOLDER = ".vellacore-batch"
PDF_DPI = 300
# A PDF page rasterised to more pixels than this fails instead of exhausting a worker's memory.
MAX_PAGE_PIXELS = 1 << 28
PLUGIN_NAME = "vellacore-batch-engines"

IMAGE_EXTENSIONS = {".png", ".tif", ".tiff", ".pnm", ".pbm", ".pgm", ".ppm", ".bmp", ".jpg",
                    ".jpeg", ".gif", ".webp", ".jp2", ".j2k"}

# How each format's document is made from its pages:
#   joined   page texts with the page separator between them (plain text)
#   wrapped  the head of a one-page document, every page's element, the tail (hOCR, ALTO, TSV)
#   concat   page texts one after another (UNLV, box files)
#   perpage  one complete file per page, numbered when the document has several (PAGE XML)
#   pdf      one-page PDFs concatenated
Output = collections.namedtuple("Output", "extension assembly alternative")
OUTPUTS = {
    "text": Output("txt", "joined", None),
    "hocr": Output("hocr", "wrapped", None),
    "alto": Output("xml", "wrapped", None),
    "tsv": Output("tsv", "wrapped", None),
    "page": Output("page.xml", "perpage", None),
    "pdf": Output("pdf", "pdf", None),
    "unlv": Output("unlv", "concat", None),
    "box": Output("box", "concat", "char.box"),
    "lstmbox": Output("box", "concat", "lstm.box"),
    "wordstrbox": Output("box", "concat", "wordstr.box"),
}


class UsageError(Exception):
    """A wrong option or input, reported before any work starts."""


# ---- settings ----

Settings = collections.namedtuple(
    "Settings", "lang datapath oem psm configs variables formats pdf_dpi timeout")


def settings_key(settings):
    """A stable digest of everything that changes a page's fragments (the time limit does not:
    a page that runs out of time keeps no fragment)."""
    text = json.dumps(list(settings._replace(timeout=None)), sort_keys=True, default=list)
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def extensions(formats):
    """Output extension per format; the first box format takes "box", later ones their own."""
    result, box_taken = {}, False
    for name in formats:
        output = OUTPUTS[name]
        if output.extension == "box":
            result[name] = output.alternative if box_taken else "box"
            box_taken = True
        else:
            result[name] = output.extension
    return result


# ---- inputs ----

Document = collections.namedtuple("Document", "source name kind base")
# source: absolute path; name: as the user gave it (for messages and the manifest);
# kind: "image", "tiff", "pdf", or None for an input that is neither; base: the output path
# relative to the output folder, without extension.


def _sniff(path):
    """The kind of a file from its first bytes, or None."""
    try:
        with open(path, "rb") as f:
            head = f.read(16)
    except OSError:
        return None
    if head.startswith(b"%PDF-"):
        return "pdf"
    if head[:4] in (b"II*\0", b"MM\0*", b"II+\0", b"MM\0+"):
        return "tiff"
    if (head.startswith(b"\x89PNG\r\n\x1a\n") or head.startswith(b"\xff\xd8\xff") or
            head.startswith(b"GIF8") or head.startswith(b"BM") or
            (head[:4] == b"RIFF" and head[8:12] == b"WEBP") or
            re.match(rb"P[1-7]\s", head) or head.startswith(b"\0\0\0\x0cjP  ")):
        return "image"
    return None


def _kind_by_extension(path):
    extension = os.path.splitext(path)[1].lower()
    if extension == ".pdf":
        return "pdf"
    if extension in (".tif", ".tiff"):
        return "tiff"
    if extension in IMAGE_EXTENSIONS:
        return "image"
    return None


def _stem(path):
    return os.path.splitext(os.path.basename(path))[0]


def _walk(folder, shown, output):
    """The documents below a folder, sorted; hidden entries and the output folder skipped."""
    found = []
    for root, dirs, files in os.walk(folder):
        dirs[:] = sorted(d for d in dirs if not d.startswith(".") and
                         os.path.realpath(os.path.join(root, d)) != output)
        for file in sorted(files):
            if file.startswith("."):
                continue
            path = os.path.join(root, file)
            kind = _kind_by_extension(path)
            if kind is None or not os.path.isfile(path):
                continue
            relative = os.path.relpath(path, folder)
            found.append(Document(os.path.abspath(path), os.path.join(shown, relative),
                                  _sniff(path) or kind,
                                  os.path.splitext(relative)[0].replace(os.sep, "/")))
    return sorted(found, key=lambda document: document.base)


def _read_list(path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        raise UsageError("%s is neither an image, a PDF nor a list of inputs" % path)
    return [line.strip("\r") for line in text.split("\n") if line.strip()]


def discover(inputs, output):
    """The documents of the command line's inputs, in order, each once. Raises UsageError for
    a missing input or two documents that would write the same outputs."""
    output = os.path.realpath(output)
    documents = []

    def add_file(path):
        kind = _sniff(path) or _kind_by_extension(path)
        documents.append(Document(os.path.abspath(path), path, kind, _stem(path)))
        return kind

    def add_folder(folder):
        if os.path.realpath(folder) == output:
            raise UsageError("the output folder %s cannot also be an input" % folder)
        documents.extend(_walk(folder, folder, output))

    for argument in inputs:
        if os.path.isdir(argument):
            add_folder(argument)
        elif os.path.isfile(argument):
            kind = _sniff(argument) or _kind_by_extension(argument)
            if kind is not None:
                add_file(argument)
                continue
            for entry in _read_list(argument):
                if os.path.isdir(entry):
                    add_folder(entry)
                else:  # missing or unreadable entries fail in the manifest, like corrupt ones
                    add_file(entry)
        else:
            raise UsageError("cannot read input %s: %s" %
                             (argument, os.strerror(errno.ENOENT)))
    unique, seen, bases = [], set(), {}
    for document in documents:
        real = os.path.realpath(document.source)
        if real in seen:
            continue
        seen.add(real)
        other = bases.get(document.base)
        if other is not None:
            raise UsageError("%s and %s would both write %s.*: rename one, or give them "
                             "separate output folders" %
                             (other.name, document.name, os.path.join(output, document.base)))
        bases[document.base] = document
        unique.append(document)
    return unique


# ---- pages of a document ----

def tiff_directories(data):
    """Offsets of the image directories of a TIFF in page order. Raises ValueError when the
    header or the chain of directories is broken."""
    byte_order = {b"II": "<", b"MM": ">"}.get(data[:2])
    if byte_order is None or len(data) < 8:
        raise ValueError("not a TIFF file")
    version = struct.unpack(byte_order + "H", data[2:4])[0]
    if version == 42:
        offset = struct.unpack(byte_order + "I", data[4:8])[0]
        count_format, entry_size, next_format = "H", 12, "I"
    elif version == 43 and len(data) >= 16:
        offset = struct.unpack(byte_order + "Q", data[8:16])[0]
        count_format, entry_size, next_format = "Q", 20, "Q"
    else:
        raise ValueError("not a TIFF file")
    count_size = struct.calcsize(count_format)
    next_size = struct.calcsize(next_format)
    offsets, seen = [], set()
    while offset != 0:
        if offset in seen or offset + count_size > len(data):
            raise ValueError("broken chain of TIFF directories")
        seen.add(offset)
        count = struct.unpack(byte_order + count_format, data[offset:offset + count_size])[0]
        next_at = offset + count_size + count * entry_size
        if next_at + next_size > len(data):
            raise ValueError("truncated TIFF directory")
        offsets.append(offset)
        offset = struct.unpack(byte_order + next_format, data[next_at:next_at + next_size])[0]
    if not offsets:
        raise ValueError("TIFF file without images")
    return offsets


def tiff_page(data, index):
    """A TIFF whose first image is page `index` of `data`: the same bytes with the header's
    first-directory offset moved (every other offset in the file stays valid)."""
    offset = tiff_directories(data)[index]
    byte_order = "<" if data[:2] == b"II" else ">"
    if struct.unpack(byte_order + "H", data[2:4])[0] == 42:
        return data[:4] + struct.pack(byte_order + "I", offset) + data[8:]
    return data[:8] + struct.pack(byte_order + "Q", offset) + data[16:]


def _pdf_pages(path, dpi):
    """The page count of a PDF and the pages too large to rasterise (index -> message)."""
    try:
        done = subprocess.run(["pdfinfo", "-f", "1", "-l", "1000000000", path],
                              capture_output=True, timeout=600)
    except (OSError, subprocess.SubprocessError) as error:
        raise ValueError("pdfinfo failed: %s" % error)
    text = done.stdout.decode("utf-8", errors="replace")
    found = re.search(r"^Pages:\s+(\d+)", text, re.M)
    if done.returncode != 0 or found is None:
        message = done.stderr.decode("utf-8", errors="replace").strip().splitlines()
        raise ValueError("not a readable PDF (%s)" % (message[-1] if message else "pdfinfo failed"))
    too_large = {}
    for number, width, height in re.findall(
            r"^Page\s+(\d+) size:\s+([\d.]+) x ([\d.]+)", text, re.M):
        pixels = (float(width) / 72 * dpi) * (float(height) / 72 * dpi)
        if pixels > MAX_PAGE_PIXELS:
            too_large[int(number) - 1] = ("page too large: %.0f million pixels at %d dpi" %
                                          (pixels / 1e6, dpi))
    return int(found.group(1)), too_large


def count_pages(document, dpi):
    """(page count, {page index: error}) of a document; raises ValueError when it cannot be
    read at all."""
    if document.kind is None:
        if not os.path.exists(document.source):
            raise ValueError(os.strerror(errno.ENOENT))
        raise ValueError("neither an image nor a PDF")
    if not os.access(document.source, os.R_OK):
        raise ValueError(os.strerror(errno.EACCES))
    if document.kind == "pdf":
        return _pdf_pages(document.source, dpi)
    if document.kind == "tiff":
        with open(document.source, "rb") as f:
            return len(tiff_directories(f.read())), {}
    return 1, {}


# ---- on a worker ----

class EnginePool(WorkerPlugin):
    """The engines of one worker: one per thread that asks, made with the batch's settings and
    kept for the worker's life (loading the languages costs more than a page)."""

    name = PLUGIN_NAME

    def __init__(self, settings):
        self.settings = settings

    def setup(self, worker=None):
        self._lock = threading.Lock()
        self._idle = []
        self._all = []
        self._idle.append(self._new_engine())  # fails here, visibly, on bad settings

    def teardown(self, worker=None):
        with self._lock:
            for engine in self._all:
                engine.close()
            self._all, self._idle = [], []

    def _new_engine(self):
        s = self.settings
        engine = vellacore.Engine(lang=s.lang, datapath=s.datapath, oem=s.oem, psm=s.psm,
                                  configs=s.configs, variables=dict(s.variables),
                                  timeout=s.timeout)
        with self._lock:
            self._all.append(engine)
        return engine

    @contextlib.contextmanager
    def engine(self):
        with self._lock:
            engine = self._idle.pop() if self._idle else None
        if engine is None:
            engine = self._new_engine()
        try:
            yield engine
        finally:
            with self._lock:
                self._idle.append(engine)


def _rasterise(path, page, dpi):
    """Page `page` (from 0) of a PDF as PPM bytes."""
    try:
        done = subprocess.run(["pdftoppm", "-f", str(page + 1), "-l", str(page + 1), "-r",
                               str(dpi), path], capture_output=True, timeout=600)
    except (OSError, subprocess.SubprocessError) as error:
        raise RuntimeError("pdftoppm failed: %s" % error)
    if done.returncode != 0 or not done.stdout:
        message = done.stderr.decode("utf-8", errors="replace").strip().splitlines()
        raise RuntimeError("cannot rasterise the page (%s)" %
                           (message[-1] if message else "pdftoppm status %d" % done.returncode))
    return done.stdout


def _load_page(engine, job):
    source, page = job["source"], job["page"]
    if job["kind"] == "pdf":
        engine.set_image(_rasterise(source, page, job["dpi"]), resolution=job["dpi"])
    elif job["kind"] == "tiff":
        with open(source, "rb") as f:
            engine.set_image(tiff_page(f.read(), page))
    else:
        engine.set_image(source)


def _split_document(document, page, what):
    at = document.find(page) if page else -1
    if at < 0:
        raise RuntimeError("cannot find the page in the one-page %s document" % what)
    return [document[:at], document[at + len(page):]]


def _page_parts(engine, job):
    page = job["page"]
    title = engine.get_variable("document_title") or ""
    texts, parts, pdf = {}, {}, None
    for name in job["formats"]:
        assembly = OUTPUTS[name].assembly
        if assembly == "pdf":
            pdf = engine.pdf(title)
        elif assembly == "perpage":
            texts[name] = engine.render(name, title)
        else:
            texts[name] = engine.page_text(name, page)
            if assembly == "wrapped" and page == 0:
                parts[name] = _split_document(engine.render(name, title), texts[name], name)
    if page == 0 and "text" in job["formats"]:
        separator = engine.get_variable("page_separator")
        parts["separator"] = "\f" if separator is None else separator
    return texts, parts, pdf


def _cpu_seconds():
    """CPU time of this process and of its finished children (pdftoppm)."""
    own, children = resource.getrusage(resource.RUSAGE_SELF), resource.getrusage(
        resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime


def _memory_mb():
    with open("/proc/self/statm") as f:
        resident_pages = int(f.read().split()[1])
    return resident_pages * os.sysconf("SC_PAGE_SIZE") / 2**20


def recognise_page(job):
    """Recognises one page on a dask worker. Returns {"texts", "parts", "pdf", ...} or
    {"error": message}; never raises for a bad page."""
    from distributed import get_worker

    start = time.perf_counter()
    cpu_start = _cpu_seconds()
    worker = get_worker()
    result = {"worker": worker.address}
    try:
        pool = worker.plugins.get(PLUGIN_NAME)
        if pool is None:
            raise RuntimeError("the worker has no engines (plugin not set up)")
        with pool.engine() as engine:
            try:
                _load_page(engine, job)
                result["texts"], result["parts"], result["pdf"] = _page_parts(engine, job)
            finally:
                engine.clear()
    except Exception as error:  # the page fails, the worker goes on
        result["error"] = str(error) or type(error).__name__
    result["seconds"] = round(time.perf_counter() - start, 3)
    result["cpu_seconds"] = round(_cpu_seconds() - cpu_start, 3)
    result["rss_mb"] = round(_memory_mb(), 1)
    result["peak_rss_mb"] = round(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024, 1)
    return result


# ---- files ----

def write_atomically(path, data):
    """Writes bytes or text to a temporary name beside `path`, syncs and renames it."""
    if isinstance(data, str):
        data = data.encode("utf-8")
    folder = os.path.dirname(path) or "."
    os.makedirs(folder, exist_ok=True)
    temporary = os.path.join(folder, "." + os.path.basename(path) + ".part")
    with open(temporary, "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.replace(temporary, path)


def _sync_and_rename(temporary, path):
    with open(temporary, "rb") as f:
        os.fsync(f.fileno())
    os.replace(temporary, path)


class Manifest:
    """The JSON-lines record of a batch: one line per page recognised or failed, per document
    written or failed, and per run. Each line goes out in one append."""

    def __init__(self, path):
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        self.path = path
        self._fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)

    def write(self, **record):
        record = dict(time=time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()), **record)
        os.write(self._fd, (json.dumps(record, ensure_ascii=False) + "\n").encode("utf-8"))

    def close(self):
        if self._fd is not None:
            os.close(self._fd)
            self._fd = None


class DocumentWork:
    """One document's state in this run: its outputs, its work folder of page fragments, and
    which pages are still to do."""

    def __init__(self, document, out, settings):
        self.document = document
        self.settings = settings
        self.pages = 0
        self.failed = {}  # page index -> error
        stat = os.stat(document.source)
        key = json.dumps([document.source, stat.st_size, stat.st_mtime_ns, settings_key(settings)])
        self.folder = os.path.join(out, WORK_FOLDER, "work",
                                   hashlib.sha256(key.encode("utf-8")).hexdigest()[:24])
        self.base = os.path.join(out, document.base)
        self.extensions = extensions(settings.formats)

    def outputs(self):
        paths = []
        for name in self.settings.formats:
            extension = self.extensions[name]
            if OUTPUTS[name].assembly == "perpage" and self.pages > 1:
                paths += ["%s.%d.%s" % (self.base, i + 1, extension) for i in range(self.pages)]
            else:
                paths.append(self.base + "." + extension)
        return paths

    def fragment(self, page, extension="json"):
        return os.path.join(self.folder, "p%05d.%s" % (page, extension))

    def is_written(self):
        return all(os.path.isfile(path) for path in self.outputs())

    def pages_to_do(self):
        return [page for page in range(self.pages) if not os.path.isfile(self.fragment(page))]

    def store(self, page, result):
        """Keeps a page's result as its fragment: the PDF first, the JSON (which marks the page
        done) last."""
        if result.get("pdf") is not None:
            write_atomically(self.fragment(page, "pdf"), result["pdf"])
        write_atomically(self.fragment(page), json.dumps(
            {"document": self.document.name, "page": page + 1, "texts": result["texts"],
             "parts": result["parts"]}, ensure_ascii=False))

    def assemble(self):
        """Writes the document's outputs from its fragments; returns their paths."""
        fragments = []
        for page in range(self.pages):
            with open(self.fragment(page), encoding="utf-8") as f:
                fragments.append(json.load(f))
        parts = fragments[0]["parts"]
        for name in self.settings.formats:
            assembly = OUTPUTS[name].assembly
            path = self.base + "." + self.extensions[name]
            texts = [fragment["texts"].get(name) for fragment in fragments]
            if assembly == "joined":
                write_atomically(path, parts["separator"].join(texts))
            elif assembly == "wrapped":
                head, tail = parts[name]
                write_atomically(path, head + "".join(texts) + tail)
            elif assembly == "concat":
                write_atomically(path, "".join(texts))
            elif assembly == "perpage":
                if self.pages == 1:
                    write_atomically(path, texts[0])
                else:
                    for page, text in enumerate(texts):
                        write_atomically("%s.%d.%s" % (self.base, page + 1,
                                                       self.extensions[name]), text)
            elif assembly == "pdf":
                self._assemble_pdf(path)
        return self.outputs()

    def _assemble_pdf(self, path):
        pages = [self.fragment(page, "pdf") for page in range(self.pages)]
        if len(pages) == 1:
            with open(pages[0], "rb") as f:
                write_atomically(path, f.read())
            return
        os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
        temporary = os.path.join(os.path.dirname(path) or ".",
                                 "." + os.path.basename(path) + ".part")
        # The first page's file is the primary input: the merged file keeps its document
        # information. The page list goes through an argument file, so any count fits.
        arguments = self.fragment(0, "qpdf-arguments")
        with open(arguments, "w", encoding="utf-8") as f:
            f.write("\n".join(["--warning-exit-0", pages[0], "--pages", "."] + pages[1:] +
                              ["--", temporary]) + "\n")
        done = subprocess.run(["qpdf", "@" + arguments], capture_output=True)
        if done.returncode != 0:
            raise RuntimeError("qpdf could not merge the pages: %s" %
                               done.stderr.decode("utf-8", errors="replace").strip())
        _sync_and_rename(temporary, path)

    def remove_folder(self):
        if not os.path.isdir(self.folder):
            return
        for name in os.listdir(self.folder):
            os.unlink(os.path.join(self.folder, name))
        os.rmdir(self.folder)


# ---- the batch ----

BatchSummary = collections.namedtuple(
    "BatchSummary", "documents written skipped failed pages_done pages_failed seconds")


@contextlib.contextmanager
def _exclusive(out):
    os.makedirs(os.path.join(out, WORK_FOLDER), exist_ok=True)
    fd = os.open(os.path.join(out, WORK_FOLDER, "lock"), os.O_WRONLY | os.O_CREAT, 0o644)
    try:
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            raise UsageError("another %s run is writing to %s" % (PROGRAM, out))
        yield
    finally:
        os.close(fd)


@contextlib.contextmanager
def _cluster(workers, scheduler):
    """A dask client: of the running cluster at `scheduler`, else of a LocalCluster of
    `workers` single-threaded processes bound to 127.0.0.1 (no dashboard)."""
    import dask
    from distributed import Client, LocalCluster

    if scheduler:
        with Client(scheduler, timeout="60s") as client:
            yield client
        return
    with dask.config.set({"distributed.scheduler.allowed-failures": 2}):
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                          host="127.0.0.1", dashboard_address=None,
                          silence_logs=logging.ERROR) as cluster:
            with Client(cluster) as client:
                yield client


def _register_engines(client, settings):
    try:
        replies = client.register_worker_plugin(EnginePool(settings), name=PLUGIN_NAME)
    except Exception as error:  # raised on a worker: the languages or configs do not load
        text = str(error)
        wrapped = re.match(r"^\w+\([\"'](.*)[\"']\)$", text, re.S)  # dask's copy of the error
        raise UsageError("the engine cannot start: %s" % (wrapped.group(1) if wrapped else text))
    for address, reply in (replies or {}).items():
        if isinstance(reply, dict) and reply.get("status") == "error":
            raise UsageError("the engine cannot start on worker %s: %s" %
                             (address, reply.get("exception_text") or reply.get("text") or
                              reply.get("exception")))


def _plan(documents, out, settings, manifest, log):
    """Counts the pages of every document (in parallel: pdfinfo is a process per PDF) and
    returns the DocumentWork of those not written yet; documents that cannot be read are
    recorded as failed."""

    def count(document):
        try:
            work = DocumentWork(document, out, settings)
        except OSError as error:
            return document, None, error.strerror or str(error)
        try:
            work.pages, work.failed = count_pages(document, settings.pdf_dpi)
        except (OSError, ValueError) as error:
            return document, None, getattr(error, "strerror", None) or str(error)
        return document, work, None

    todo, skipped, failed = [], 0, 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        for document, work, error in pool.map(count, documents):
            if work is None:
                manifest.write(document=document.name, status="failed", error=error)
                log("%s: %s" % (document.name, error))
                failed += 1
            elif work.is_written():
                work.remove_folder()  # left by a run stopped between writing and cleaning up
                skipped += 1
            else:
                todo.append(work)
    return todo, skipped, failed


def run_batch(inputs, out, settings, workers=1, scheduler=None, manifest_path=None,
              progress=False, log=None):
    """Recognises the documents of `inputs` into the folder `out`; see the module notes."""
    log = log or (lambda message: print("%s: %s" % (PROGRAM, message), file=sys.stderr))
    out = os.path.abspath(out)
    os.makedirs(out, exist_ok=True)
    with _exclusive(out):
        documents = discover(inputs, out)
        manifest = Manifest(manifest_path or os.path.join(out, "manifest.jsonl"))
        manifest.write(status="started", documents=len(documents),
                       formats=list(settings.formats), lang=settings.lang,
                       cluster=scheduler or "local, %d workers" % workers)
        try:
            return _run(documents, out, settings, workers, scheduler, manifest, progress, log)
        finally:
            manifest.close()


class _Run:
    """One run over the documents: the pages to do, the tasks in flight, and what is done."""

    def __init__(self, out, settings, manifest, log):
        self.out, self.settings, self.manifest, self.log = out, settings, manifest, log
        self.jobs = collections.deque()  # (DocumentWork, page) not submitted yet
        self.remaining = {}  # DocumentWork -> pages not back yet
        self.written = self.skipped = self.failed = 0
        self.pages_done = self.pages_failed = 0

    def plan(self, documents):
        todo, self.skipped, self.failed = _plan(documents, self.out, self.settings,
                                                self.manifest, self.log)
        for work in todo:
            for page, error in work.failed.items():
                self.manifest.write(document=work.document.name, page=page + 1,
                                    status="failed", error=error)
                self.pages_failed += 1
            pages = [page for page in work.pages_to_do() if page not in work.failed]
            self.remaining[work] = len(pages)
            if not pages:  # every page was done before: only the assembly is left
                self.finish(work)
            self.jobs.extend((work, page) for page in pages)

    def job(self, work, page):
        kind = work.document.kind
        if kind == "tiff" and work.pages == 1:  # read like any image, by name
            kind = "image"
        return {"source": work.document.source, "kind": kind, "page": page,
                "dpi": self.settings.pdf_dpi, "formats": list(self.settings.formats)}

    def page_back(self, work, page, result):
        record = {key: result[key] for key in
                  ("seconds", "cpu_seconds", "worker", "rss_mb", "peak_rss_mb") if key in result}
        if "error" in result:
            work.failed[page] = result["error"]
            self.pages_failed += 1
            self.manifest.write(document=work.document.name, page=page + 1, status="failed",
                                error=result["error"], **record)
        else:
            work.store(page, result)
            self.pages_done += 1
            self.manifest.write(document=work.document.name, page=page + 1, status="done",
                                **record)
        self.remaining[work] -= 1
        if self.remaining[work] == 0:
            self.finish(work)

    def finish(self, work):
        name = work.document.name
        if work.failed:
            self.failed += 1
            self.manifest.write(document=name, status="failed", pages=work.pages,
                                failed_pages=sorted(page + 1 for page in work.failed))
            return
        try:
            outputs = work.assemble()
        except (OSError, RuntimeError, ValueError) as error:
            self.failed += 1
            self.manifest.write(document=name, status="failed", error=str(error))
            self.log("%s: %s" % (name, error))
            return
        self.manifest.write(document=name, status="written", pages=work.pages,
                            outputs=[os.path.relpath(path, self.out) for path in outputs])
        work.remove_folder()
        self.written += 1

    def recognise(self, client, progress):
        """Runs the pages on the cluster, a few tasks per worker thread at a time (so results
        come back in document order and memory stays bounded); returns the pages per second."""
        from distributed import as_completed

        _register_engines(client, self.settings)
        window = 2 * (sum(client.nthreads().values()) or 1) + 2
        bar = None
        if progress:
            from tqdm import tqdm

            bar = tqdm(total=len(self.jobs), unit="page", dynamic_ncols=True, file=sys.stderr)
        started, pages = time.time(), 0
        running, in_flight = as_completed(), {}

        def submit():
            while self.jobs and len(in_flight) < window:
                work, page = self.jobs.popleft()
                future = client.submit(recognise_page, self.job(work, page), pure=False,
                                       key="page-%s-%d" % (os.path.basename(work.folder), page))
                in_flight[future] = (work, page)
                running.add(future)

        try:
            submit()
            for future in running:
                work, page = in_flight.pop(future)
                try:
                    result = future.result()
                except Exception as error:  # the worker died on this page, more than once
                    result = {"error": "the worker was lost while recognising the page (%s)" %
                                       (str(error) or type(error).__name__)}
                future.release()
                submit()
                self.page_back(work, page, result)
                pages += 1
                if bar is not None:
                    bar.update(1)
        finally:
            if bar is not None:
                bar.close()
        seconds = time.time() - started
        return pages / seconds if seconds > 0 else 0.0


def _run(documents, out, settings, workers, scheduler, manifest, progress, log):
    started = time.time()
    run = _Run(out, settings, manifest, log)
    run.plan(documents)
    rate = None
    if run.jobs:
        with _cluster(workers, scheduler) as client:
            try:
                rate = run.recognise(client, progress)
            finally:
                if scheduler:  # the workers outlive the run: let them drop the engines
                    with contextlib.suppress(Exception):
                        client.unregister_worker_plugin(PLUGIN_NAME)
    summary = BatchSummary(len(documents), run.written, run.skipped, run.failed,
                           run.pages_done, run.pages_failed, round(time.time() - started, 3))
    manifest.write(status="finished", documents=summary.documents, written=summary.written,
                   skipped=summary.skipped, failed=summary.failed,
                   pages_done=summary.pages_done, pages_failed=summary.pages_failed,
                   seconds=summary.seconds, pages_per_second=round(rate or 0.0, 3))
    log("%d documents: %d written, %d already done, %d failed; %d pages recognised%s%s" %
        (summary.documents, summary.written, summary.skipped, summary.failed,
         summary.pages_done, " (%.2f pages/s)" % rate if rate is not None else "",
         ", %d pages failed (see %s)" % (summary.pages_failed, manifest.path)
         if summary.pages_failed else ""))
    return summary


# ---- command line ----

def _parser():
    parser = argparse.ArgumentParser(
        prog=PROGRAM,
        description="Recognise folders, lists, images and PDFs, one task per page, on the "
                    "cores of this machine or on a dask.distributed cluster. Outputs are "
                    "written per input document under the output folder; a rerun skips what "
                    "is done.")
    parser.add_argument("inputs", nargs="+", metavar="INPUT",
                        help="a folder, an image, a PDF, or a text file naming one per line")
    parser.add_argument("-o", "--output", required=True, metavar="FOLDER",
                        help="output folder (created if needed)")
    parser.add_argument("--formats", default="text", metavar="LIST",
                        help="comma-separated formats: %s (default: text)" % ",".join(OUTPUTS))
    parser.add_argument("-l", dest="lang", default="eng", metavar="LANG",
                        help="language(s), such as eng or eng+deu (default: eng)")
    parser.add_argument("--psm", type=int, default=3, metavar="NUM",
                        help="page segmentation mode (default: 3)")
    parser.add_argument("--oem", type=int, default=3, metavar="NUM",
                        help="engine mode (default: 3)")
    parser.add_argument("--velldata-dir", dest="datapath", metavar="PATH",
                        help="language data folder")
    parser.add_argument("-c", dest="variables", action="append", default=[],
                        metavar="NAME=VALUE", help="set a parameter (repeatable)")
    parser.add_argument("--config", dest="configs", action="append", default=[],
                        metavar="FILE", help="apply a configuration file (repeatable)")
    parser.add_argument("--pdf-dpi", type=int, default=PDF_DPI, metavar="DPI",
                        help="resolution for rasterising PDF pages (default: %d)" % PDF_DPI)
    parser.add_argument("--page-timeout", type=float, default=None, metavar="SECONDS",
                        help="a page whose recognition takes longer fails (default: no limit)")
    parser.add_argument("--workers", type=int, default=None, metavar="N",
                        help="worker processes of the local cluster (default: the usable cores)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="use the running dask cluster at ADDRESS (tcp://host:8786) "
                             "instead of a local one")
    parser.add_argument("--manifest", metavar="FILE",
                        help="JSON-lines record of pages and documents "
                             "(default: OUTPUT/manifest.jsonl)")
    bar = parser.add_mutually_exclusive_group()
    bar.add_argument("--progress", dest="progress", action="store_true", default=None,
                     help="show a progress bar (default: when standard error is a terminal)")
    bar.add_argument("--no-progress", dest="progress", action="store_false")
    return parser


def settings_from_arguments(args):
    formats = []
    for name in (part.strip() for part in args.formats.split(",")):
        if name not in OUTPUTS:
            raise UsageError("unknown format %r (known: %s)" % (name, ", ".join(OUTPUTS)))
        if name not in formats:
            formats.append(name)
    if not formats:
        raise UsageError("no output format")
    variables = []
    for assignment in args.variables:
        name, equals, value = assignment.partition("=")
        if not equals or not name:
            raise UsageError("-c needs NAME=VALUE, not %r" % assignment)
        variables.append((name, value))
    if "unlv" in formats:  # as the command line does when it writes UNLV
        variables.append(("unlv_tilde_crunching", "1"))
    if not 0 <= args.psm <= 13:
        raise UsageError("--psm must be 0 to 13")
    if not 0 <= args.oem <= 3:
        raise UsageError("--oem must be 0 to 3")
    if not 10 <= args.pdf_dpi <= 2400:
        raise UsageError("--pdf-dpi must be 10 to 2400")
    if args.page_timeout is not None and args.page_timeout <= 0:
        raise UsageError("--page-timeout must be above 0")
    configs = [os.path.abspath(c) if os.path.isfile(c) else c for c in args.configs]
    datapath = os.path.abspath(args.datapath) if args.datapath else None
    return Settings(args.lang, datapath, args.oem, args.psm, tuple(configs), tuple(variables),
                    tuple(formats), args.pdf_dpi, args.page_timeout)


def main(argv=None):
    args = _parser().parse_args(argv)
    try:
        settings = settings_from_arguments(args)
        workers = args.workers
        if workers is None:
            workers = len(os.sched_getaffinity(0))
        if workers < 1:
            raise UsageError("--workers must be at least 1")
        progress = sys.stderr.isatty() if args.progress is None else args.progress
        summary = run_batch(args.inputs, args.output, settings, workers=workers,
                            scheduler=args.scheduler, manifest_path=args.manifest,
                            progress=progress)
    except UsageError as error:
        print("%s: %s" % (PROGRAM, error), file=sys.stderr)
        return 2
    except OSError as error:  # the output folder cannot be written
        print("%s: %s" % (PROGRAM, error), file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("%s: interrupted; a rerun goes on from here" % PROGRAM, file=sys.stderr)
        return 130
    return 1 if summary.failed else 0


if __name__ == "__main__":
    sys.exit(main())
