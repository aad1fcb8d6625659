"""The Python module over the C interface: images from paths, bytes and arrays, words,
documents, errors, and engines in parallel threads.

Run by ctest with VELLACORE_LIBRARY naming the built library and VELLACORE_TEST_SOURCE_DIR the
source tree."""
import os
import threading
import unittest

import vellacore

SOURCE = os.environ["VELLACORE_TEST_SOURCE_DIR"]
SAMPLE = os.path.join(SOURCE, "testdata", "sample.png")
DATA = os.path.join(SOURCE, "velldata")


def engine(**kwargs):
    return vellacore.Engine(lang="eng", datapath=DATA, psm=3, **kwargs)


class ImagesAndResults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with engine() as e:
            e.set_image(SAMPLE)
            cls.expected = e.text()

    def test_every_image_form_reads_the_same_text(self):
        self.assertTrue(self.expected.strip())
        self.assertEqual(vellacore.image_to_text(SAMPLE, datapath=DATA), self.expected)
        with open(SAMPLE, "rb") as f:
            data = f.read()
        self.assertEqual(vellacore.image_to_text(data, datapath=DATA), self.expected)
        try:
            import numpy
        except ImportError:
            self.skipTest("NumPy is not installed")
        # Decode the PNG through the library's own reader: a grey array of the page.
        grey = _grey_pixels(data)
        self.assertEqual(vellacore.image_to_text(grey, datapath=DATA), self.expected)
        rgb = numpy.repeat(grey[:, :, None], 3, axis=2)
        self.assertEqual(vellacore.image_to_text(rgb, datapath=DATA), self.expected)
        # A view with a stride wider than its rows is copied, not misread.
        wide = numpy.zeros((grey.shape[0], grey.shape[1] + 7), numpy.uint8)
        wide[:, :grey.shape[1]] = grey
        self.assertEqual(vellacore.image_to_text(wide[:, :grey.shape[1]], datapath=DATA),
                         self.expected)

    def test_words_documents_and_settings(self):
        with engine() as e:
            e.set_image(SAMPLE)
            words = e.words()
            self.assertEqual(" ".join(w.text for w in words), " ".join(self.expected.split()))
            for word in words:
                left, top, right, bottom = word.box
                self.assertTrue(0 <= left < right <= 1200 and 0 <= top < bottom <= 160, word)
                self.assertTrue(0 <= word.confidence <= 100, word)
            self.assertEqual(len(e.words("textline")), 1)
            self.assertTrue(e.pdf().startswith(b"%PDF-1.5"))
            for document, root in ((e.hocr(), "<html"), (e.alto(), "<alto"),
                                   (e.page_xml(), "<PcGts")):
                self.assertIn(root, document)
            self.assertIn("\t" + words[0].text + "\n", e.tsv())
            e.set_variable("velledit_char_blacklist", "xyz")
            self.assertEqual(e.get_variable("velledit_char_blacklist"), "xyz")
            self.assertIsNone(e.get_variable("no_such_parameter"))
            self.assertEqual(e.loaded_languages(), ["eng"])
            self.assertIn("eng", e.available_languages())

    def test_errors_are_exceptions(self):
        with self.assertRaises(vellacore.VellacoreError) as caught:
            vellacore.Engine(lang="no_such_language", datapath=DATA)
        self.assertEqual(caught.exception.status, -2)
        e = engine()
        with self.assertRaises(vellacore.VellacoreError):
            e.set_image("/no/such/image.png")
        with self.assertRaises(vellacore.VellacoreError):
            e.text()  # no image yet
        with self.assertRaises(vellacore.VellacoreError):
            e.set_variable("no_such_parameter", 1)
        with self.assertRaises(TypeError):
            e.set_image(12)
        e.close()
        with self.assertRaises(ValueError):
            e.set_image(SAMPLE)

    def test_a_time_limit_raises_a_timeout(self):
        try:
            import numpy
        except ImportError:
            self.skipTest("NumPy is not installed")
        with open(SAMPLE, "rb") as f:
            tall = numpy.tile(_grey_pixels(f.read()), (8, 1))  # layout alone takes over 1 ms
        with engine(timeout=0.001) as e:
            e.set_image(tall)
            with self.assertRaises(TimeoutError) as caught:
                e.text()
            self.assertIsInstance(caught.exception, vellacore.VellacoreTimeout)
            with self.assertRaises(vellacore.VellacoreTimeout):
                e.words()
            e.set_timeout(None)
            self.assertEqual(e.text().count("lazy dogs"), 8)


class Threads(unittest.TestCase):
    def test_one_engine_per_thread(self):
        expected = vellacore.image_to_text(SAMPLE, datapath=DATA)
        results, errors = [], []

        def work():
            try:
                with engine() as e:
                    for _ in range(3):
                        e.set_image(SAMPLE)
                        results.append(e.text())
            except Exception as error:  # reported below
                errors.append(error)

        threads = [threading.Thread(target=work) for _ in range(3)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [])
        self.assertEqual(results, [expected] * 9)


def _grey_pixels(png):
    """The PNG's pixels as a uint8 array, read with the standard library (8-bit grey only)."""
    import struct
    import zlib

    import numpy

    pos, chunks = 8, {}
    while pos < len(png):
        length, kind = struct.unpack(">I4s", png[pos:pos + 8])
        chunks.setdefault(kind, b"")
        chunks[kind] += png[pos + 8:pos + 8 + length]
        pos += 12 + length
    width, height, depth, colour = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
    assert depth == 8 and colour == 0, "the sample is an 8-bit grey PNG"
    raw = zlib.decompress(chunks[b"IDAT"])
    rows, previous = [], bytearray(width)
    for y in range(height):
        line = raw[y * (width + 1):(y + 1) * (width + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(width):
            a = row[x - 1] if x else 0
            b = previous[x]
            c = previous[x - 1] if x else 0
            if kind == 1:
                row[x] = (row[x] + a) & 255
            elif kind == 2:
                row[x] = (row[x] + b) & 255
            elif kind == 3:
                row[x] = (row[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(row))
        previous = row
    return numpy.frombuffer(b"".join(rows), numpy.uint8).reshape(height, width)


if __name__ == "__main__":
    unittest.main()
