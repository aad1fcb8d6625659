#!/usr/bin/env python3
"""The HTML viewer in a real browser.

Runs the vellacore program with the tsv and viewer outputs on a two-column page and on a
two-page list, opens each viewer in headless Chromium driven over the DevTools protocol
(--remote-debugging-pipe: no port, no websocket) and checks, against the TSV of the same run:
  - every TSV word is found by a hit test at its box, with its text, and its text fits the box;
  - the view toggle, the hover box with text and confidence, the copied text in reading order
    and the page list of a multi-page document;
  - a screenshot shows the page image;
  - no console message, script error or failed policy, and no request but the file itself and
    its data: URIs; a fetch tried from the page is refused by the document's own policy.
Fails (never skips) when Chromium cannot be found or started. Chromium is looked up in
$VELLACORE_CHROMIUM, then on PATH (chromium, chromium-browser, google-chrome).

Usage: viewer_browser_test.py --vellacore BIN --source-dir DIR --work-dir DIR
"""
import argparse
import base64
import fcntl
import json
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

TIMEOUT = 30.0  # seconds for any one browser step


class Failure(Exception):
    pass


def find_chromium():
    named = os.environ.get("VELLACORE_CHROMIUM")
    if named:
        found = shutil.which(named)
        if not found:
            raise Failure("VELLACORE_CHROMIUM=%s is not an executable" % named)
        return found
    for name in ("chromium", "chromium-browser", "google-chrome", "google-chrome-stable"):
        found = shutil.which(name)
        if found:
            return found
    raise Failure("Chromium not found on PATH (install the Debian package chromium, "
                  "or set VELLACORE_CHROMIUM)")


class Browser:
    """Headless Chromium over --remote-debugging-pipe: NUL-terminated JSON on fds 3 and 4."""

    def __init__(self, executable, profile_dir):
        to_child_read, self._to_child = os.pipe()
        self._from_child, from_child_write = os.pipe()
        # Moved above 10 so that the child's dup2 onto 3 and 4 cannot clobber them.
        child_in = os_dup_above(to_child_read, 10)
        child_out = os_dup_above(from_child_write, 10)
        os.close(to_child_read)
        os.close(from_child_write)

        def child_fds():
            os.dup2(child_in, 3)
            os.dup2(child_out, 4)

        args = [executable, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-extensions", "--disable-default-apps", "--mute-audio",
                "--user-data-dir=" + profile_dir, "--remote-debugging-pipe",
                "--window-size=1280,900", "--hide-scrollbars"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # the sandbox refuses to run as root
        args.append("about:blank")
        self._process = subprocess.Popen(args, preexec_fn=child_fds, pass_fds=(3, 4),
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
        os.close(child_in)
        os.close(child_out)
        self._buffer = b""
        self._next_id = 0
        self.events = []
        self.session = None

    def close(self):
        try:
            self.send("Browser.close", session=False, wait=False)
        except Exception:
            pass
        try:
            self._process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()
        for fd in (self._to_child, self._from_child):
            try:
                os.close(fd)
            except OSError:
                pass

    def _read_message(self, deadline):
        while b"\0" not in self._buffer:
            if time.time() > deadline:
                raise Failure("the browser did not answer in time")
            ready, _, _ = select.select([self._from_child], [], [], 0.5)
            if not ready:
                if self._process.poll() is not None:
                    raise Failure("the browser ended (status %d)" % self._process.returncode)
                continue
            chunk = os.read(self._from_child, 1 << 20)
            if not chunk:
                raise Failure("the browser closed the pipe")
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message.decode("utf-8"))

    def send(self, method, params=None, session=True, wait=True):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self._to_child, json.dumps(message).encode("utf-8") + b"\0")
        if not wait:
            return None
        deadline = time.time() + TIMEOUT
        while True:
            reply = self._read_message(deadline)
            if reply.get("id") == self._next_id:
                if "error" in reply:
                    raise Failure("%s failed: %s" % (method, reply["error"]))
                return reply.get("result", {})
            self.events.append(reply)

    def wait_for(self, method, deadline_seconds=TIMEOUT):
        deadline = time.time() + deadline_seconds
        for i, event in enumerate(self.events):
            if event.get("method") == method:
                del self.events[i]
                return event
        while True:
            event = self._read_message(deadline)
            if event.get("method") == method:
                return event
            self.events.append(event)

    def drain(self, seconds):
        """Collects the events that arrive within `seconds`."""
        deadline = time.time() + seconds
        try:
            while True:
                self.events.append(self._read_message(deadline))
        except Failure as failure:
            if "in time" not in str(failure):
                raise

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True})
        if "exceptionDetails" in result:
            raise Failure("page script failed: %s" % json.dumps(result["exceptionDetails"])[:2000])
        return result["result"].get("value")


def os_dup_above(fd, minimum):
    return fcntl.fcntl(fd, fcntl.F_DUPFD, minimum)


def read_tsv_words(path):
    """Words of the TSV: page, block, paragraph, line, box (left, top, width, height), text."""
    words = []
    with open(path, encoding="utf-8") as tsv:
        next(tsv)
        for row in tsv:
            fields = row.rstrip("\n").split("\t")
            # A rule's stand-in word (a blank) has nothing to show or copy.
            if fields[0] != "5" or not fields[11].strip():
                continue
            words.append({"page": int(fields[1]), "block": int(fields[2]), "par": int(fields[3]),
                          "line": int(fields[4]), "left": int(fields[6]), "top": int(fields[7]),
                          "width": int(fields[8]), "height": int(fields[9]),
                          "conf": float(fields[10]), "text": fields[11]})
    return words


def expected_copy(words, page):
    """A page's text as the viewer copies it: spaces, newlines between lines, empty lines
    between paragraphs."""
    out, previous = "", None
    for word in words:
        if word["page"] != page:
            continue
        if previous is not None:
            if (word["block"], word["par"], word["line"]) == previous:
                out += " "
            elif (word["block"], word["par"]) == previous[:2]:
                out += "\n"
            else:
                out += "\n\n"
        out += word["text"]
        previous = (word["block"], word["par"], word["line"])
    return out


def png_rows(data):
    """Decodes an 8-bit RGB or RGBA PNG (as Chromium writes them) into rows of pixel tuples."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure("the screenshot is not a PNG")
    pos, idat, width, height, channels = 8, b"", 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour not in (2, 6):
                raise Failure("unexpected screenshot format %d/%d" % (depth, colour))
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            up_left = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + ((left + up) >> 1)) & 255
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else up_left)) & 255
        rows.append([tuple(line[i:i + 3]) for i in range(0, stride, channels)])
        previous = line
    return rows


# Runs inside the page: every TSV word of one page must be hit at its box's middle by a word
# element with its text, whose box is the TSV box scaled to the sheet and whose text fits it.
CHECK_WORDS = r"""
(function (words, page) {
  var sheet = document.querySelector('#page-' + page + ' .sheet');
  if (!sheet) return ['no sheet for page ' + page];
  var scale = sheet.getBoundingClientRect().width / parseInt(sheet.getAttribute('data-width'));
  var problems = [];
  words.forEach(function (word) {
    var s = sheet.getBoundingClientRect();
    var top = s.top + word.top * scale;
    window.scrollBy(0, top - 300);
    s = sheet.getBoundingClientRect();
    var expected = { left: s.left + word.left * scale, top: s.top + word.top * scale,
                     width: word.width * scale, height: word.height * scale };
    var hits = document.elementsFromPoint(expected.left + expected.width / 2,
                                          expected.top + expected.height / 2);
    var found = null;
    hits.forEach(function (e) {
      if (!found && e.classList && e.classList.contains('w') &&
          e.firstChild.textContent === word.text) found = e;
    });
    var label = JSON.stringify(word.text) + ' at ' + [word.left, word.top, word.width, word.height];
    if (!found) { problems.push('not found: ' + label); return; }
    var r = found.getBoundingClientRect();
    var slack = 1.5;
    if (Math.abs(r.left - expected.left) > slack || Math.abs(r.top - expected.top) > slack ||
        Math.abs(r.width - expected.width) > slack || Math.abs(r.height - expected.height) > slack) {
      problems.push('box of ' + label + ' is ' + [r.left, r.top, r.width, r.height] +
                    ', expected ' + [expected.left, expected.top, expected.width, expected.height]);
    }
    if (Math.abs(parseFloat(found.getAttribute('data-conf')) - word.conf) > 0.01) {
      problems.push('confidence of ' + label + ' is ' + found.getAttribute('data-conf'));
    }
    var t = found.firstChild.getBoundingClientRect();
    if (word.text.length > 0 && (Math.abs(t.left - r.left) > slack ||
        Math.abs(t.width - r.width) > Math.max(slack, 0.03 * r.width) ||
        t.bottom < r.top + 0.5 * r.height || t.top > r.top + 0.5 * r.height)) {
      problems.push('text of ' + label + ' does not fit its box: ' + [t.left, t.top, t.width, t.height]);
    }
  });
  window.scrollTo(0, 0);
  return problems;
})
"""

CHECK_CONTROLS = r"""
(function () {
  var problems = [];
  if (!window.vellViewer) return ['the viewer script did not run'];
  function style(selector) { return getComputedStyle(document.querySelector(selector)); }
  var expectations = {
    image: { scan: 'visible', text: 'rgba(0, 0, 0, 0)' },
    text: { scan: 'hidden', text: 'rgb(0, 0, 0)' },
    both: { scan: 'visible', text: null }
  };
  Object.keys(expectations).forEach(function (mode) {
    document.querySelector('#bar button[data-mode="' + mode + '"]').click();
    var want = expectations[mode];
    if (document.body.getAttribute('data-mode') !== mode) problems.push('mode ' + mode + ' not set');
    if (style('.scan').visibility !== want.scan) problems.push(mode + ': image ' + style('.scan').visibility);
    var colour = style('.t').color;
    if (want.text !== null && colour !== want.text) problems.push(mode + ': text colour ' + colour);
    if (want.text === null && (colour === 'rgba(0, 0, 0, 0)' || style('.scan').opacity === '1'))
      problems.push('both: text ' + colour + ', image opacity ' + style('.scan').opacity);
    var pressed = document.querySelectorAll('#bar button[aria-pressed="true"]');
    if (pressed.length !== 1 || pressed[0].getAttribute('data-mode') !== mode)
      problems.push(mode + ': pressed buttons wrong');
  });
  var image = document.querySelector('.scan');
  if (!image.complete || image.naturalWidth === 0) problems.push('page image not decoded');
  return problems;
})()
"""

SELECT_PAGE = r"""
(function (page) {
  var words = document.querySelectorAll('#page-' + page + ' .w');
  var range = document.createRange();
  range.setStartBefore(words[0]);
  range.setEndAfter(words[words.length - 1]);
  var selection = window.getSelection();
  selection.removeAllRanges();
  selection.addRange(range);
  window.__copied = null;
  document.addEventListener('copy', function (e) {
    window.__copied = e.clipboardData.getData('text/plain');
  }, { once: true });
  return words.length;
})
"""


def run_program(vellacore, image, base):
    result = subprocess.run([vellacore, image, base, "tsv", "viewer"], capture_output=True,
                            text=True, timeout=120)
    if result.returncode != 0:
        raise Failure("vellacore %s failed (%d): %s" % (image, result.returncode, result.stderr))


def static_checks(html):
    problems = []
    if not re.search(r'<meta http-equiv="Content-Security-Policy" content="default-src \'none\';',
                     html):
        problems.append("no Content-Security-Policy forbidding fetches")
    for match in re.finditer(r'\b(src|href|action|srcset|poster|data)\s*=\s*"([^"]*)"', html):
        value = match.group(2)
        if match.group(1) == "data" and not value.startswith(("http", "//")):
            continue
        if not (value.startswith("data:") or value.startswith("#")):
            problems.append("reference out of the file: %s=%s" % (match.group(1), value[:80]))
    if re.search(r'url\(\s*["\']?(?!data:)', html):
        problems.append("a style fetches a url()")
    if re.search(r'(https?:|ftp:)//', html) or "@import" in html:
        problems.append("an external address in the file")
    scripts = re.findall(r"<script[^>]*>", html)
    if scripts != ["<script>"]:
        problems.append("scripts other than the one inline script: %s" % scripts)
    return problems


def check_document(browser, html_path, words, pages, work_dir, name):
    problems = []
    url = "file://" + os.path.abspath(html_path)
    browser.events.clear()
    browser.send("Page.navigate", {"url": url})
    browser.wait_for("Page.loadEventFired")
    for page in pages:
        page_words = [w for w in words if w["page"] == page]
        if not page_words:
            problems.append("page %d has no words in the TSV" % page)
        found = browser.evaluate(CHECK_WORDS + "(%s, %d)" % (json.dumps(page_words), page))
        problems += ["page %d: %s" % (page, p) for p in found]
    problems += browser.evaluate(CHECK_CONTROLS)

    # Hover with the real mouse over the first word of page 1.
    browser.evaluate("window.scrollTo(0, 0)")
    box = browser.evaluate("(function(){var r=document.querySelector('#page-%d .w')"
                           ".getBoundingClientRect();return [r.left,r.top,r.width,r.height];})()"
                           % pages[0])
    browser.send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": box[0] + box[2] / 2,
                                              "y": box[1] + box[3] / 2})
    hover = browser.evaluate("(function(){var t=document.getElementById('tip');"
                             "var w=document.querySelector('#page-%d .w');"
                             "return [getComputedStyle(t).display,t.textContent,"
                             "getComputedStyle(w).outlineStyle,w.matches(':hover')];})()"
                             % pages[0])
    first = [w for w in words if w["page"] == pages[0]][0]
    tip_text, _, tip_conf = hover[1].partition("\u2003")
    if hover[0] != "block" or tip_text != first["text"] or not tip_conf.endswith("%") or \
            abs(float(tip_conf[:-1] or "nan") - first["conf"]) > 0.06:
        problems.append("hover tip %r for %r at %.2f" % (hover[:2], first["text"], first["conf"]))
    if hover[2] != "solid" or not hover[3]:
        problems.append("hovered word shows no box (%s, hover %s)" % (hover[2], hover[3]))

    # Copy a whole page with the keyboard: the text comes out in reading order.
    for page in pages:
        browser.evaluate(SELECT_PAGE + "(%d)" % page)
        want = expected_copy(words, page)
        # Without the script's help too, the selection reads in order with its separators.
        native = browser.evaluate("window.getSelection().toString()")
        if native.rstrip("\n") != want:
            at = next((i for i, (a, b) in enumerate(zip(native, want)) if a != b),
                      min(len(native), len(want)))
            problems.append("page %d selects ...%r..., expected ...%r..." % (
                page, native[max(0, at - 60):at + 60], want[max(0, at - 60):at + 60]))
        browser.send("Input.dispatchKeyEvent", {"type": "keyDown", "modifiers": 2, "key": "c",
                                                "code": "KeyC", "windowsVirtualKeyCode": 67,
                                                "commands": ["copy"]})
        browser.send("Input.dispatchKeyEvent", {"type": "keyUp", "modifiers": 2, "key": "c",
                                                "code": "KeyC", "windowsVirtualKeyCode": 67})
        copied = browser.evaluate("window.__copied")
        if copied != want:
            at = next((i for i, (a, b) in enumerate(zip(copied or "", want)) if a != b),
                      min(len(copied or ""), len(want)))
            problems.append("page %d copies ...%r..., expected ...%r..." % (
                page, (copied or "")[max(0, at - 60):at + 60], want[max(0, at - 60):at + 60]))
    browser.evaluate("window.getSelection().removeAllRanges()")

    # The page list: present only for several pages, one link per page, and it moves there.
    links = browser.evaluate("Array.prototype.map.call(document.querySelectorAll('#pages a'),"
                             "function(a){return a.getAttribute('href');})")
    want_links = ["#page-%d" % p for p in pages] if len(pages) > 1 else []
    if links != want_links:
        problems.append("page list %s, expected %s" % (links, want_links))
    if len(pages) > 1:
        browser.evaluate("document.querySelector('#pages a[href=\"#page-%d\"]').click()" % pages[-1])
        top = browser.evaluate("new Promise(function(r){setTimeout(function(){r(document"
                               ".getElementById('page-%d').getBoundingClientRect().top)},100)})"
                               % pages[-1])
        hash_now = browser.evaluate("location.hash")
        if not -1 <= top <= 800 or hash_now != "#page-%d" % pages[-1]:
            problems.append("the page list link left page %d at %s (%s)" % (pages[-1], top,
                                                                           hash_now))
        browser.evaluate("window.scrollTo(0, 0)")

    # The screenshot shows the page image: in image mode the sheet holds dark text pixels.
    browser.evaluate("window.vellViewer.setMode('image')")
    sheet = browser.evaluate("(function(){var r=document.querySelector('.sheet')"
                             ".getBoundingClientRect();return [r.left,r.top,r.width,"
                             "Math.min(r.height, innerHeight - r.top)];})()")
    shot = browser.send("Page.captureScreenshot", {"format": "png"})["data"]
    with open(os.path.join(work_dir, name + ".png"), "wb") as out:
        out.write(base64.b64decode(shot))
    small = browser.send("Page.captureScreenshot", {
        "format": "png", "clip": {"x": sheet[0], "y": sheet[1], "width": sheet[2],
                                  "height": sheet[3], "scale": 0.25}})["data"]
    rows = png_rows(base64.b64decode(small))
    pixels = [p for row in rows for p in row]
    dark = sum(1 for p in pixels if max(p) < 110)
    light = sum(1 for p in pixels if min(p) > 200)
    if not pixels or dark < 0.002 * len(pixels) or light < 0.5 * len(pixels):
        problems.append("the screenshot does not show the page (%d dark, %d light of %d)"
                        % (dark, light, len(pixels)))
    browser.evaluate("window.vellViewer.setMode('both')")

    # Messages and requests so far.
    browser.drain(0.2)
    problems += collect_event_problems(browser.events, url)

    # The document's own policy refuses a fetch, and no request goes out.
    directive = browser.evaluate(
        "new Promise(function(r){document.addEventListener('securitypolicyviolation',"
        "function(e){r(e.effectiveDirective)});fetch('http://127.0.0.1:9/x').catch(function(){});"
        "setTimeout(function(){r('no violation')},3000)})")
    if directive != "connect-src":
        problems.append("a fetch from the page was not refused by the policy: %s" % directive)
    browser.drain(0.2)
    for event in browser.events:
        if event.get("method") == "Network.requestWillBeSent" and \
                event["params"]["request"]["url"].startswith("http"):
            problems.append("a request left the page: %s" % event["params"]["request"]["url"])
    return problems


def collect_event_problems(events, url):
    problems = []
    for event in events:
        method, params = event.get("method"), event.get("params", {})
        if method == "Runtime.exceptionThrown":
            problems.append("script error: %s" % json.dumps(params)[:500])
        elif method == "Runtime.consoleAPICalled":
            problems.append("console %s: %s" % (params.get("type"),
                                                json.dumps(params.get("args"))[:500]))
        elif method == "Log.entryAdded" and params.get("entry", {}).get("level") in ("warning",
                                                                                  "error"):
            entry = params["entry"]
            problems.append("log %s: %s" % (entry.get("level"), entry.get("text")))
        elif method == "Network.requestWillBeSent":
            request = params["request"]["url"]
            if request != url and not request.startswith("data:"):
                problems.append("request to %s" % request)
        elif method == "Network.loadingFailed":
            problems.append("failed load: %s" % json.dumps(params)[:300])
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vellacore", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--work-dir", required=True)
    args = parser.parse_args()
    os.makedirs(args.work_dir, exist_ok=True)
    testdata = os.path.join(args.source_dir, "testdata")

    documents = []
    two_column = os.path.join(args.work_dir, "two_column")
    run_program(args.vellacore, os.path.join(testdata, "layout", "two_column.png"), two_column)
    documents.append(("two_column", two_column, [1]))
    listing = os.path.join(args.work_dir, "two_pages.list")
    with open(listing, "w") as out:
        out.write(os.path.join(testdata, "sample.png") + "\n")
        out.write(os.path.join(testdata, "autolayout", "two_columns.png") + "\n")
    two_pages = os.path.join(args.work_dir, "two_pages")
    run_program(args.vellacore, listing, two_pages)
    documents.append(("two_pages", two_pages, [1, 2]))

    problems = []
    for name, base, _ in documents:
        with open(base + ".html", encoding="utf-8") as html:
            problems += ["%s: %s" % (name, p) for p in static_checks(html.read())]

    chromium = find_chromium()
    profile = tempfile.mkdtemp(prefix="profile-", dir=args.work_dir)
    browser = Browser(chromium, profile)
    try:
        target = browser.send("Target.getTargets")["targetInfos"]
        pages = [t for t in target if t["type"] == "page"]
        if not pages:
            pages = [{"targetId": browser.send("Target.createTarget", {"url": "about:blank"})
                      ["targetId"]}]
        browser.session = browser.send("Target.attachToTarget", {
            "targetId": pages[0]["targetId"], "flatten": True})["sessionId"]
        for domain in ("Page", "Runtime", "Log", "Network"):
            browser.send(domain + ".enable")
        for name, base, page_numbers in documents:
            words = read_tsv_words(base + ".tsv")
            problems += ["%s: %s" % (name, p) for p in
                         check_document(browser, base + ".html", words, page_numbers,
                                        args.work_dir, name)]
    finally:
        browser.close()
        shutil.rmtree(profile, ignore_errors=True)

    if problems:
        for problem in problems[:60]:
            print("FAIL", problem)
        print("%d problems" % len(problems))
        return 1
    print("viewer checked in %s: %s" % (os.path.basename(chromium),
                                         ", ".join(d[0] for d in documents)))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        print("FAIL", failure)
        sys.exit(1)
