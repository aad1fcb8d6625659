"""vellacore: optical character recognition from Python.

    import vellacore
    print(vellacore.image_to_text("page.png", lang="eng", psm=3))

    with vellacore.Engine(lang="eng", timeout=30) as engine:   # at most 30 s per page
        engine.set_image("page.png")          # a path, encoded bytes or a NumPy array
        print(engine.text())
        for word in engine.words():
            print(word.text, word.confidence, word.box)
        pdf = engine.pdf()                    # bytes of a one-page searchable PDF

The module calls the shared library libvellacore through ctypes; nothing is compiled. It looks
for the library in this order: the file named by the environment variable VELLACORE_LIBRARY;
the library of the installation this module belongs to (found relative to this file); the
system's library search path.

An Engine serves one thread at a time (its methods take a lock, so sharing one is safe but
serialised); separate engines run in parallel in separate threads, since the library releases
the interpreter lock while it works. Parameters of the global registry are shared by all
engines of the process. Diagnostics go to standard error; variables={"debug_file": "/dev/null"}
silences them.
"""

import ctypes
import ctypes.util
import os
import threading
from collections import namedtuple

try:
    from . import _build
except ImportError:  # running from a source tree
    _build = None

__all__ = ["Engine", "VellacoreError", "VellacoreTimeout", "Word", "image_to_text", "version",
           "LEVELS", "FORMATS"]

# Iterator levels and output formats, as in vellacore/capi.h.
LEVELS = {"block": 0, "para": 1, "textline": 2, "word": 3, "symbol": 4}
FORMATS = {"text": 0, "hocr": 1, "tsv": 2, "alto": 3, "page": 4, "pdf": 5, "box": 6,
           "lstmbox": 7, "wordstrbox": 8, "unlv": 9, "overlay": 10, "viewer": 11}

Word = namedtuple("Word", "text confidence box")
Word.__doc__ = "A recognised word: its text, confidence 0..100 and box (left, top, right, bottom)."


class VellacoreError(RuntimeError):
    """A failed library call; `status` is the library's status code."""

    def __init__(self, status, what):
        self.status = status
        super().__init__("%s: %s" % (what, _lib().vc_status_message(status).decode()))


class VellacoreTimeout(VellacoreError, TimeoutError):
    """Recognition of a page ran out of the time the engine allows (Engine.set_timeout)."""


_TIMEOUT_STATUS = -10


def _error(status, what):
    return (VellacoreTimeout if status == _TIMEOUT_STATUS else VellacoreError)(status, what)


def _candidates():
    explicit = os.environ.get("VELLACORE_LIBRARY")
    if explicit:
        yield explicit
        return
    if _build is not None:
        here = os.path.dirname(os.path.abspath(__file__))
        yield os.path.normpath(os.path.join(here, _build.LIBRARY_RELATIVE_DIR, _build.LIBRARY_NAME))
        yield _build.LIBRARY_NAME
    found = ctypes.util.find_library("vellacore")
    if found:
        yield found


_library = None
_library_lock = threading.Lock()


def _declare(lib):
    c_int, c_char_p, c_void_p = ctypes.c_int, ctypes.c_char_p, ctypes.c_void_p
    P = ctypes.POINTER
    signatures = {
        "vc_version": (c_char_p, []),
        "vc_status_message": (c_char_p, [c_int]),
        "vc_free": (None, [c_void_p]),
        "vc_engine_new": (c_void_p, []),
        "vc_engine_delete": (None, [c_void_p]),
        "vc_engine_init": (c_int, [c_void_p, c_char_p, c_char_p, c_int, P(c_char_p), c_int,
                                   P(c_char_p), P(c_char_p), c_int]),
        "vc_engine_data_directory": (c_char_p, [c_void_p]),
        "vc_engine_loaded_languages": (c_void_p, [c_void_p]),
        "vc_engine_available_languages": (c_void_p, [c_void_p]),
        "vc_engine_set_variable": (c_int, [c_void_p, c_char_p, c_char_p]),
        "vc_engine_get_variable_text": (c_void_p, [c_void_p, c_char_p]),
        "vc_engine_set_page_seg_mode": (c_int, [c_void_p, c_int]),
        "vc_engine_get_page_seg_mode": (c_int, [c_void_p]),
        "vc_engine_set_image_file": (c_int, [c_void_p, c_char_p]),
        "vc_engine_set_image_memory": (c_int, [c_void_p, c_void_p, ctypes.c_size_t]),
        "vc_engine_set_image_raw": (c_int, [c_void_p, c_void_p, c_int, c_int, c_int, c_int]),
        "vc_engine_set_source_resolution": (c_int, [c_void_p, c_int]),
        "vc_engine_set_rectangle": (c_int, [c_void_p, c_int, c_int, c_int, c_int]),
        "vc_engine_clear": (c_int, [c_void_p]),
        "vc_engine_recognize": (c_int, [c_void_p]),
        "vc_engine_set_timeout": (c_int, [c_void_p, c_int]),
        "vc_engine_get_text": (c_int, [c_void_p, c_int, c_int, P(c_void_p)]),
        "vc_engine_render_page": (c_int, [c_void_p, c_int, c_char_p, P(c_void_p),
                                          P(ctypes.c_size_t)]),
        "vc_engine_render_document": (c_int, [c_void_p, c_char_p, c_char_p, P(c_int), c_int]),
        "vc_engine_get_iterator": (c_int, [c_void_p, P(c_void_p)]),
        "vc_iterator_delete": (None, [c_void_p]),
        "vc_iterator_next": (c_int, [c_void_p, c_int]),
        "vc_iterator_is_empty": (c_int, [c_void_p, c_int]),
        "vc_iterator_get_text": (c_void_p, [c_void_p, c_int]),
        "vc_iterator_get_confidence": (ctypes.c_float, [c_void_p, c_int]),
        "vc_iterator_bounding_box": (c_int, [c_void_p, c_int, P(c_int), P(c_int), P(c_int),
                                             P(c_int)]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes


def _lib():
    global _library
    with _library_lock:
        if _library is None:
            errors = []
            for candidate in _candidates():
                try:
                    lib = ctypes.CDLL(candidate)
                except OSError as error:
                    errors.append(str(error))
                    continue
                _declare(lib)
                _library = lib
                break
            else:
                raise OSError("vellacore: cannot load libvellacore (%s)" %
                              ("; ".join(errors) or "not found"))
        return _library


def _encode(text):
    if text is None:
        return None
    return os.fsencode(text) if isinstance(text, os.PathLike) else str(text).encode("utf-8")


def _take_string(pointer):
    """Copies a library string (void pointer) into a Python str and frees it."""
    if not pointer:
        return None
    try:
        return ctypes.string_at(pointer).decode("utf-8", errors="replace")
    finally:
        _lib().vc_free(pointer)


def version():
    """The library's version text (major.minor.patch), as `vellacore --version` prints it."""
    return _lib().vc_version().decode()


class Engine:
    """One recognition engine with its languages and the current page."""

    def __init__(self, lang="eng", datapath=None, oem=3, psm=3, configs=(), variables=None,
                 timeout=None):
        """Loads `lang` ("eng", "eng+deu") from `datapath` (None: VELLDATA_PREFIX, then the
        installation's data). `variables` maps parameter names to values; `timeout` (seconds,
        None for no limit) bounds the recognition of each page."""
        lib = _lib()
        self._lock = threading.Lock()
        self._handle = lib.vc_engine_new()
        if not self._handle:
            raise MemoryError("vellacore: cannot create an engine")
        variables = dict(variables or {})
        names = (ctypes.c_char_p * max(1, len(variables)))(*[_encode(k) for k in variables])
        values = (ctypes.c_char_p * max(1, len(variables)))(
            *[_encode(_text_value(v)) for v in variables.values()])
        configs = list(configs)
        config_array = (ctypes.c_char_p * max(1, len(configs)))(*[_encode(c) for c in configs])
        status = lib.vc_engine_init(self._handle, _encode(datapath), _encode(lang), int(oem),
                                    config_array, len(configs), names, values, len(variables))
        if status != 0:
            self.close()
            raise VellacoreError(status, "initialising languages %r" % lang)
        self.set_page_seg_mode(psm)
        if timeout is not None:
            self.set_timeout(timeout)

    # ---- life cycle ----

    def close(self):
        """Releases the engine; the object is unusable afterwards."""
        lock = getattr(self, "_lock", None)
        if lock is None:
            return
        with lock:
            if self._handle:
                _lib().vc_engine_delete(self._handle)
                self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    def _call(self, what, function, *args):
        with self._lock:
            if not self._handle:
                raise ValueError("vellacore: the engine is closed")
            status = function(self._handle, *args)
        if status != 0:
            raise _error(status, what)

    # ---- settings ----

    @property
    def data_directory(self):
        with self._lock:
            return _lib().vc_engine_data_directory(self._handle).decode()

    def loaded_languages(self):
        with self._lock:
            text = _take_string(_lib().vc_engine_loaded_languages(self._handle))
        return (text or "").split()

    def available_languages(self):
        with self._lock:
            text = _take_string(_lib().vc_engine_available_languages(self._handle))
        return (text or "").split()

    def set_variable(self, name, value):
        self._call("setting %s" % name, _lib().vc_engine_set_variable, _encode(name),
                   _encode(_text_value(value)))

    def get_variable(self, name):
        """The parameter's value as text, or None when there is no such parameter."""
        with self._lock:
            return _take_string(_lib().vc_engine_get_variable_text(self._handle, _encode(name)))

    def set_timeout(self, seconds):
        """Bounds the recognition of each later page to `seconds` (None or 0: no limit); a page
        that runs out raises VellacoreTimeout."""
        milliseconds = 0 if not seconds else max(1, int(round(seconds * 1000)))
        self._call("setting the time limit", _lib().vc_engine_set_timeout, milliseconds)

    def set_page_seg_mode(self, psm):
        self._call("page segmentation mode %r" % psm, _lib().vc_engine_set_page_seg_mode,
                   int(psm))

    # ---- page image ----

    def set_image(self, image, resolution=None):
        """Sets the page: a file path (str or path-like), encoded image bytes, or a NumPy
        array of uint8 (height x width grey, or height x width x 3 or 4 RGB / RGBA)."""
        if isinstance(image, (str, os.PathLike)):
            self._call("reading %s" % os.fspath(image), _lib().vc_engine_set_image_file,
                       _encode(image))
        elif isinstance(image, (bytes, bytearray, memoryview)):
            data = bytes(image)
            self._call("decoding image bytes", _lib().vc_engine_set_image_memory, data, len(data))
        elif hasattr(image, "__array_interface__"):
            self._set_array(image)
        else:
            raise TypeError("vellacore: an image is a path, bytes or a NumPy array, not %s" %
                            type(image).__name__)
        if resolution is not None:
            self._call("setting the resolution", _lib().vc_engine_set_source_resolution,
                       int(resolution))

    def _set_array(self, array):
        import numpy

        array = numpy.asarray(array)
        if array.dtype == numpy.bool_:
            array = numpy.where(array, 255, 0).astype(numpy.uint8)
        if array.dtype != numpy.uint8:
            raise TypeError("vellacore: image arrays must hold uint8, not %s" % array.dtype)
        if array.ndim == 3 and array.shape[2] == 1:
            array = array[:, :, 0]
        if array.ndim == 2:
            channels = 1
        elif array.ndim == 3 and array.shape[2] in (3, 4):
            channels = array.shape[2]
        else:
            raise ValueError("vellacore: image arrays are HxW, HxWx3 or HxWx4, not %r" %
                             (array.shape,))
        array = numpy.ascontiguousarray(array)
        height, width = array.shape[0], array.shape[1]
        self._call("setting image pixels", _lib().vc_engine_set_image_raw,
                   array.ctypes.data_as(ctypes.c_void_p), width, height, channels,
                   width * channels)

    def set_rectangle(self, left, top, width, height):
        self._call("setting the rectangle", _lib().vc_engine_set_rectangle, int(left), int(top),
                   int(width), int(height))

    def clear(self):
        self._call("clearing the page", _lib().vc_engine_clear)

    # ---- results ----

    def recognize(self):
        self._call("recognising the page", _lib().vc_engine_recognize)

    def _text(self, format_name, page_number=0):
        out = ctypes.c_void_p()
        self._call("getting %s" % format_name, _lib().vc_engine_get_text,
                   FORMATS[format_name], int(page_number), ctypes.byref(out))
        return _take_string(out.value)

    def text(self):
        """Plain text of the page in reading order."""
        return self._text("text")

    def page_text(self, format_name, page_number=0):
        """The page as one page of a longer document of the format: for "hocr" and "alto" the
        page element, for "tsv" and the box formats the page's rows, for "text", "unlv" and
        "page" the page's text; page_number counts from 0 and numbers the ids and rows.
        Documents of several pages are assembled from these (see vellacore.batch)."""
        return self._text(format_name, page_number)

    def tsv(self, page_number=0):
        """TSV rows of the page (no header line): level, page, block, paragraph, line, word,
        left, top, width, height, confidence, text; tab-separated, no quoting."""
        return self._text("tsv", page_number)

    def box(self, page_number=0):
        return self._text("box", page_number)

    def render(self, format_name, title=""):
        """The page as a complete one-page document: "hocr", "alto", "page", "tsv", "text",
        "viewer" ... as str, "pdf" and "overlay" (PNG) as bytes."""
        data = ctypes.c_void_p()
        size = ctypes.c_size_t()
        self._call("rendering %s" % format_name, _lib().vc_engine_render_page,
                   FORMATS[format_name], _encode(title), ctypes.byref(data), ctypes.byref(size))
        try:
            raw = ctypes.string_at(data.value, size.value) if size.value else b""
        finally:
            _lib().vc_free(data.value)
        if format_name in ("pdf", "overlay"):
            return raw
        return raw.decode("utf-8", errors="replace")

    def hocr(self, title=""):
        return self.render("hocr", title)

    def alto(self, title=""):
        return self.render("alto", title)

    def page_xml(self, title=""):
        return self.render("page", title)

    def pdf(self, title=""):
        return self.render("pdf", title)

    def words(self, level="word"):
        """The recognised units of one level in reading order, as Word tuples."""
        lib = _lib()
        code = LEVELS[level]
        result = []
        with self._lock:
            if not self._handle:
                raise ValueError("vellacore: the engine is closed")
            handle = ctypes.c_void_p()
            status = lib.vc_engine_get_iterator(self._handle, ctypes.byref(handle))
            if status != 0:
                raise _error(status, "iterating over the page")
            iterator = handle.value
            if not iterator:
                return result
            try:
                left, top, right, bottom = (ctypes.c_int() for _ in range(4))
                while True:
                    if not lib.vc_iterator_is_empty(iterator, code):
                        text = _take_string(lib.vc_iterator_get_text(iterator, code))
                        confidence = lib.vc_iterator_get_confidence(iterator, code)
                        box = None
                        if lib.vc_iterator_bounding_box(iterator, code, ctypes.byref(left),
                                                        ctypes.byref(top), ctypes.byref(right),
                                                        ctypes.byref(bottom)) == 0:
                            box = (left.value, top.value, right.value, bottom.value)
                        result.append(Word(text if text is not None else "", confidence, box))
                    if not lib.vc_iterator_next(iterator, code):
                        break
            finally:
                lib.vc_iterator_delete(iterator)
        return result

    def process(self, input_path, output_base, formats=("text",)):
        """Recognises every page of a file (an image, a multi-page TIFF or a list of images)
        and writes output_base + "." + extension for each format."""
        codes = (ctypes.c_int * len(formats))(*[FORMATS[f] for f in formats])
        self._call("processing %s" % input_path, _lib().vc_engine_render_document,
                   _encode(input_path), _encode(output_base), codes, len(formats))


def _text_value(value):
    if isinstance(value, bool):
        return "1" if value else "0"
    return str(value)


def image_to_text(image, lang="eng", psm=3, datapath=None, oem=3, variables=None):
    """The plain text of one image (a path, encoded bytes or a NumPy array)."""
    with Engine(lang=lang, datapath=datapath, oem=oem, psm=psm, variables=variables) as engine:
        engine.set_image(image)
        return engine.text()
