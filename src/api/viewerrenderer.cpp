// The HTML viewer: one self-contained file showing every page image with the recognised text
// laid over it.
//
//   ViewerDocumentHead / ViewerPageSection / ViewerDocumentTail   the document, written page by
//                                                                 page as recognition goes
//   Base64, Sha256                                                encoders the document needs
//   VellViewerRenderer                                            OUTPUTBASE.html
//
// Notes:
//   (1) Nothing leaves the file: the page images are data: URIs, style and script are inline,
//       and a Content-Security-Policy forbids every fetch; the script may run only because its
//       SHA-256 digest is in that policy, so text that slipped past escaping could not run.
//   (2) Words are absolutely placed in percent of the page, so the page scales with the window;
//       their font size is in container width units for the same reason. The script only fits
//       each word's width to its box, shows the hover box and switches the view.
//   (3) The document order of the words is the reading order; copying a selection gives the
//       words of a line joined by spaces, lines by newlines, paragraphs by an empty line. Each
//       word carries its separator as text, so the browser's own reading of a selection agrees
//       with the script's copy handler (which also cuts partly selected words).
#include <allheaders.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <vellacore/baseapi.h>
#include <vellacore/vellconfig.h>

#include "api/renderers.h"
#include "ccutil/tprintf.h"

namespace vellacore {

// ---- Encoders ----

std::string Base64(const std::string& bytes) {
  // Every three input bytes become four characters from this table, indexed by six bits at a time:
  // "Man" gives "TWFu". The order of the alphabet is fixed by the encoding, since both readers of
  // the result, the data: URI of a page image and the script digest in the policy, are decoded or
  // compared by the browser.
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // This is the exact output length with padding, so appending a large image never reallocates: 3
  // bytes need 5 / 3 * 4 = 4 characters, 4 bytes need 6 / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // The bound is written as i + 2 < size because size is unsigned: size - 2 would wrap to a huge
  // value for an input of 0 or 1 bytes. The loop leaves 0, 1 or 2 bytes for the tail below.
  for (; i + 2 < bytes.size(); i += 3) {
    // Each char goes through uint8_t first; where char is signed, a byte from 0x80 up would
    // otherwise extend its sign over the other two bytes of the group.
    const uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) |
                       (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                       static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes are left over and the missing ones count as zero bits. One byte fills two
  // characters and takes "==" ("M" gives "TQ=="), two bytes fill three and take "=" ("Ma" gives
  // "TWE="). An empty input, or a length divisible by three, skips this and gets no padding.
  if (i < bytes.size()) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Returns the digest as 32 raw bytes, not as hexadecimal text, which is the form
// ViewerDocumentHead needs for Base64. The whole input is copied and padded in memory, which is
// fine for the short script but costs a second copy of anything large.
std::string Sha256(const std::string& bytes) {
  // One constant for each of the 64 rounds. A single altered digit still yields a digest, but one
  // the browser does not agree with, and it would then refuse to run the viewer script.
  static const uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
      0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
      0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
      0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
      0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
      0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
      0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
      0xc67178f2};
  // The running state: each 64-byte chunk starts from what the chunk before it left here, so the
  // chunks must be handled in order.
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::string message = bytes;
  // The length is that of the input alone, in bits, and so is taken from bytes and not from
  // message, which grows during padding.
  const uint64_t bit_length = static_cast<uint64_t>(bytes.size()) * 8;
  // Padding is one 0x80 byte, then zeros until 8 bytes are missing from a full chunk, then the
  // length. An input of 3 bytes grows to 4, 56 and finally 64 bytes; one of 56 bytes has no room
  // left in its chunk and runs on to 120 and 128. Even an empty input fills one chunk.
  message += '\x80';
  while (message.size() % 64 != 56) message += '\0';
  // The length goes in with its highest byte first, whatever the byte order of the machine.
  for (int shift = 56; shift >= 0; shift -= 8) {
    message += static_cast<char>((bit_length >> shift) & 0xFF);
  }
  // Only valid for n from 1 to 31, as n = 0 would shift by 32 bits, which is undefined in C++. The
  // calls below use 2 to 25.
  auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (size_t chunk = 0; chunk < message.size(); chunk += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      const size_t p = chunk + 4 * i;
      // The first 16 words are the chunk itself, read with the high byte first. The widening to
      // uint32_t comes before the shift because a byte of 0x80 or more shifted by 24 does not fit
      // a signed int.
      w[i] = (static_cast<uint32_t>(static_cast<uint8_t>(message[p])) << 24) |
             (static_cast<uint32_t>(static_cast<uint8_t>(message[p + 1])) << 16) |
             (static_cast<uint32_t>(static_cast<uint8_t>(message[p + 2])) << 8) |
             static_cast<uint32_t>(static_cast<uint8_t>(message[p + 3]));
    }
    // The other 48 words are mixed from earlier ones, the oldest 16 places back, so they have to
    // be filled in rising order. Sums here and in the rounds wrap modulo 2^32, which the algorithm
    // relies on and unsigned arithmetic guarantees.
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
      const uint32_t choice = (e & f) ^ (~e & g);
      const uint32_t t1 = hh + s1 + choice + k[i] + w[i];
      const uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
      const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
      const uint32_t t2 = s0 + majority;
      // The assignments run left to right and each variable takes its neighbour's value before
      // that neighbour is overwritten. Moving a = t1 + t2 to the front, for example, would hand
      // the new a on to b.
      hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    // The chunk's result is added to the state it started from, not stored in its place.
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
  }
  // The bytes may include zeros, so the digest has to travel as a std::string with its length and
  // not as a C string.
  std::string digest;
  for (uint32_t word : h) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      digest += static_cast<char>((word >> shift) & 0xFF);
    }
  }
  return digest;
}

// ---- Document ----

namespace {

// The words are placed in percent of .layer, their nearest positioned ancestor; giving .block,
// .layer p or .line a position would move every word. container-type on .sheet is what makes the
// cqw font sizes follow the page width. --ascent is a fallback until the script has measured the
// font. The data-mode values must match those in the document head and the script. The text goes
// unescaped into a style element, so it must not contain that element's end tag.
const char kViewerStyle[] = R"(
:root { color-scheme: light; font-family: sans-serif; }
body { margin: 0; background: #6b6b6b; }
#bar { position: sticky; top: 0; z-index: 3; display: flex; gap: 1em; align-items: center;
  padding: 6px 12px; background: #262626; color: #eee; font-size: 14px; }
#bar .title { font-weight: bold; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
#bar button { font: inherit; padding: 2px 10px; border: 1px solid #888; background: #3a3a3a;
  color: #eee; border-radius: 3px; cursor: pointer; }
#bar button[aria-pressed="true"] { background: #e0e0e0; color: #111; }
#pages { position: fixed; left: 0; top: 34px; bottom: 0; width: 92px; overflow-y: auto;
  background: #333; padding: 8px 0; font-size: 13px; z-index: 2; }
#pages a { display: block; color: #ddd; padding: 3px 12px; text-decoration: none; }
#pages a:hover { background: #555; }
body:has(#pages) main { margin-left: 92px; }
main { padding: 12px; }
.page { margin: 0 auto 16px; }
.page h2 { color: #eee; font-size: 13px; font-weight: normal; margin: 0 0 4px; }
.sheet { position: relative; max-width: 100%; background: #fff; container-type: inline-size;
  box-shadow: 0 1px 6px rgba(0,0,0,.5); }
.scan { position: absolute; left: 0; top: 0; width: 100%; height: 100%; user-select: none; }
.layer { position: absolute; left: 0; top: 0; width: 100%; height: 100%; margin: 0; }
.layer p { margin: 0; }
:root { --ascent: 0.9; }
.w { position: absolute; font-family: serif; white-space: pre; }
.t { position: absolute; left: 0; white-space: pre; line-height: 1; transform-origin: 0 0; }
.w:hover { outline: 2px solid var(--c, #00a0c8); background: color-mix(in srgb, var(--c, #00a0c8) 18%, transparent); }
body[data-mode="image"] .t { color: transparent; }
body[data-mode="text"] .scan { visibility: hidden; }
body[data-mode="text"] .t { color: #000; }
body[data-mode="both"] .scan { opacity: .45; }
body[data-mode="both"] .t { color: #c8002a; }
::selection { background: rgba(0, 110, 255, .35); }
#tip { position: fixed; z-index: 4; display: none; pointer-events: none; background: #111;
  color: #fff; padding: 3px 7px; border-radius: 3px; font-size: 13px; white-space: pre; }
)";

// Kept byte for byte: the policy names its digest.
const char kViewerScript[] = R"(
(function () {
  'use strict';
  var body = document.body;
  var words = Array.prototype.slice.call(document.querySelectorAll('.w'));
  // The word texts hang from the line's baseline: measure where the baseline of the font
  // lies below the top of a line box one em high.
  var probe = document.createElement('span');
  probe.className = 'w';
  probe.style.cssText = 'visibility:hidden;font-size:100px;left:0;top:0';
  probe.innerHTML = '<span class="t">Hg<i style="display:inline-block;width:0;height:0"></i></span>';
  document.querySelector('main').appendChild(probe);
  var ascent = (probe.querySelector('i').getBoundingClientRect().bottom -
                probe.firstChild.getBoundingClientRect().top) / 100;
  probe.parentNode.removeChild(probe);
  if (ascent > 0 && ascent < 2) document.documentElement.style.setProperty('--ascent', ascent.toFixed(4));
  if (!document.title) {
    var first = document.querySelector('.page');
    if (first && first.getAttribute('data-name')) document.title = first.getAttribute('data-name');
    document.querySelector('#bar .title').textContent = document.title;
  }
  // Fit every word's text to its box: the ratio stays right at every zoom, since font size and
  // box both follow the page width.
  var natural = words.map(function (w) { return w.firstChild.getBoundingClientRect().width; });
  words.forEach(function (w, i) {
    var width = w.getBoundingClientRect().width;
    if (natural[i] > 0 && width > 0) {
      w.firstChild.style.transform = 'scaleX(' + (width / natural[i]).toFixed(4) + ')';
    }
    var conf = parseFloat(w.getAttribute('data-conf'));
    w.style.setProperty('--c', 'hsl(' + Math.round(1.2 * Math.max(0, Math.min(100, conf))) +
                        ', 85%, 40%)');
  });
  var buttons = Array.prototype.slice.call(document.querySelectorAll('#bar button[data-mode]'));
  function setMode(mode) {
    body.setAttribute('data-mode', mode);
    buttons.forEach(function (b) {
      b.setAttribute('aria-pressed', b.getAttribute('data-mode') === mode ? 'true' : 'false');
    });
  }
  buttons.forEach(function (b) {
    b.addEventListener('click', function () { setMode(b.getAttribute('data-mode')); });
  });
  document.addEventListener('keydown', function (e) {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    var mode = { i: 'image', t: 'text', b: 'both' }[e.key];
    if (mode) setMode(mode);
  });
  var tip = document.getElementById('tip');
  document.addEventListener('mouseover', function (e) {
    var w = e.target.closest ? e.target.closest('.w') : null;
    if (!w) { tip.style.display = 'none'; return; }
    var conf = parseFloat(w.getAttribute('data-conf'));
    tip.textContent = w.firstChild.textContent + '\u2003' + conf.toFixed(1) + '%';
    var r = w.getBoundingClientRect();
    tip.style.left = Math.max(0, r.left) + 'px';
    tip.style.top = (r.bottom + 4) + 'px';
    tip.style.display = 'block';
  });
  // The selected words in reading order: spaces within a line, a newline between lines, an
  // empty line between paragraphs.
  function selectedText() {
    var selection = window.getSelection();
    if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return null;
    var range = selection.getRangeAt(0);
    var out = '', previous = null;
    words.forEach(function (w) {
      if (!range.intersectsNode(w)) return;
      var node = w.firstChild.firstChild;
      var text = node ? node.nodeValue : '';
      var start = 0, end = text.length;
      if (node && range.startContainer === node) start = range.startOffset;
      if (node && range.endContainer === node) end = range.endOffset;
      text = text.slice(start, end);
      if (previous) {
        var line = w.parentNode, par = line.parentNode;
        if (line === previous.parentNode) out += ' ';
        else if (par === previous.parentNode.parentNode) out += '\n';
        else out += '\n\n';
      }
      out += text;
      previous = w;
    });
    return previous ? out : null;
  }
  document.addEventListener('copy', function (e) {
    var text = selectedText();
    if (text === null || !e.clipboardData) return;
    e.clipboardData.setData('text/plain', text);
    e.preventDefault();
  });
  window.vellViewer = { setMode: setMode, selectedText: selectedText };
})();
)";

// Gives value as a share of total for a CSS length: 150 of 1200 becomes "12.5000%". A total of
// zero or less gives "0.0000%" instead of a division by zero. The factor 100.0 makes the product a
// double, so large coordinates do not overflow, and even the largest int over a total of 1 fits
// the buffer.
std::string Percent(int value, int total) {
  char text[32];
  snprintf(text, sizeof(text), "%.4f%%", total > 0 ? 100.0 * value / total : 0.0);
  // snprintf takes the decimal sign from the process locale, and a comma would make the CSS value
  // invalid.
  for (char* p = text; *p != '\0'; ++p) {
    if (*p == ',') *p = '.';
  }
  return text;
}

// Like Percent, but for a plain number with a chosen count of decimals. The comma matters for
// data-conf too: the script's parseFloat would stop at it and lose the fraction.
std::string Fixed(double value, int decimals) {
  char text[32];
  snprintf(text, sizeof(text), "%.*f", decimals, value);
  for (char* p = text; *p != '\0'; ++p) {
    if (*p == ',') *p = '.';
  }
  return text;
}

// The order is left, top, right, bottom in page image coordinates, with y growing downwards; these
// are two corners, not a width and height.
std::string BoxAttribute(const PageBox& box) {
  return std::to_string(box.left) + " " + std::to_string(box.top) + " " +
         std::to_string(box.right) + " " + std::to_string(box.bottom);
}

}  // namespace

// Writes everything up to the open main element; the page sections follow directly and
// ViewerDocumentTail closes it. With an empty title the script later takes the name of the first
// page for both the window and the bar.
std::string ViewerDocumentHead(const char* title) {
  const std::string escaped_title = XmlEscape(title != nullptr ? title : "");
  // The digest must cover exactly what stands between the script tags, so it is taken from the
  // same constant that ViewerDocumentTail writes. It is 32 bytes long, hence 44 characters with
  // one "=" at the end.
  const std::string script_hash = Base64(Sha256(kViewerScript));
  // Inline styles have to be allowed by the policy because each word carries its position in a
  // style attribute. The starting view is stated twice, by data-mode on the body and by
  // aria-pressed on the button, and the two must agree, since the script sets them only on a click
  // or key press.
  std::string head =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "img-src data:; style-src 'unsafe-inline'; script-src 'sha256-" +
      script_hash +
      "'; base-uri 'none'; form-action 'none'\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"generator\" content=\"vellacore " VELLACORE_VERSION_STR "\">\n"
      "<link rel=\"icon\" href=\"data:,\">\n<title>" +
      escaped_title + "</title>\n<style>" + kViewerStyle +
      "</style>\n</head>\n<body data-mode=\"both\">\n<header id=\"bar\"><span class=\"title\">" +
      escaped_title +
      "</span><span role=\"group\" aria-label=\"View\">"
      "<button type=\"button\" data-mode=\"image\" aria-pressed=\"false\" title=\"Image (i)\">"
      "Image</button> "
      "<button type=\"button\" data-mode=\"text\" aria-pressed=\"false\" title=\"Text (t)\">"
      "Text</button> "
      "<button type=\"button\" data-mode=\"both\" aria-pressed=\"true\" title=\"Both (b)\">"
      "Both</button></span></header>\n<main>\n";
  return head;
}

std::string ViewerPageSection(const PageSummary& page, const std::string& png, int page_number) {
  // Page numbers arrive counted from 0 and are shown from 1. The id "page-N" built from this is
  // the target of the links in ViewerDocumentTail, which adds 1 in the same way.
  const std::string number = std::to_string(page_number + 1);
  // At least 1 in both directions keeps the font size division and the aspect ratio valid for a
  // page without a size.
  const int width = page.width > 0 ? page.width : 1;
  const int height = page.height > 0 ? page.height : 1;
  const std::string name = XmlEscape(page.name);
  std::string out =
      "<section class=\"page\" id=\"page-" + number + "\" data-name=\"" + name +
      "\" style=\"max-width:" + std::to_string(width) + "px\">\n<h2>Page " + number +
      (name.empty() ? "" : " \xE2\x80\x94 " + name) + "</h2>\n<div class=\"sheet\" data-width=\"" +
      std::to_string(width) + "\" data-height=\"" + std::to_string(height) +
      "\" style=\"width:" + std::to_string(width) + "px;aspect-ratio:" + std::to_string(width) +
      "/" + std::to_string(height) + "\">\n";
  // Without an image the section is still written: the sheet keeps its shape through the aspect
  // ratio, and the text layer stays readable and selectable.
  if (!png.empty()) {
    out += "<img class=\"scan\" alt=\"Page " + number + "\" src=\"data:image/png;base64,";
    out += Base64(png);
    out += "\">\n";
  }
  out += "<div class=\"layer\">\n";
  for (const PageBlock& block : page.blocks) {
    if (block.paragraphs.empty()) continue;  // pictures and rules hold no text
    out += "<div class=\"block\" data-box=\"" + BoxAttribute(block.box) + "\">\n";
    for (const PageParagraph& paragraph : block.paragraphs) {
      out += "<p data-box=\"" + BoxAttribute(paragraph.box) + "\">\n";
      // One font size for the paragraph, from its median line height (a line without
      // ascenders or descenders is lower than its type), in percent of the page width.
      std::vector<int> line_heights;
      for (const PageLine& line : paragraph.lines) {
        line_heights.push_back(line.box.bottom - line.box.top);
      }
      // Puts the median in the middle position without sorting the rest; for an even count it is
      // the upper of the two middle values. With no lines the range is empty and nothing happens,
      // and the check below avoids reading an element that is not there.
      std::nth_element(line_heights.begin(), line_heights.begin() + line_heights.size() / 2,
                       line_heights.end());
      const int type_height = line_heights.empty() ? 0 : line_heights[line_heights.size() / 2];
      for (const PageLine& line : paragraph.lines) {
        // Lines lower than the median are raised to it, higher ones keep their own height. With
        // heights 20, 28 and 30 on a page 1000 wide, the first two lines get 0.85 * 100 * 28 /
        // 1000 = 2.38 and the third 2.55, in cqw.
        const double font_size = 0.85 * 100.0 *
                                 std::max(type_height, line.box.bottom - line.box.top) /
                                 static_cast<double>(width);
        out += "<span class=\"line\" data-box=\"" + BoxAttribute(line.box) +
               "\" style=\"font-size:" + Fixed(font_size, 3) + "cqw\">";
        for (size_t w = 0; w < line.words.size(); ++w) {
          const PageWord& word = line.words[w];
          const PageBox& b = word.box;
          // The text's baseline sits on the line's baseline below the word's middle.
          const double baseline = line.BaselineAt(0.5 * (b.left + b.right)) - b.top;
          const int box_height = b.bottom - b.top;
          // The baseline as a share of the word's box, from its top: a box from 100 to 140 with
          // the baseline at 130 gives 75. The style then moves the text up by the font's ascent,
          // so that the letters stand on that point. A box without height uses its lower edge.
          const double baseline_percent = box_height > 0 ? 100.0 * baseline / box_height : 100.0;
          // What follows the word when the page's text is taken without the script: a space,
          // or a newline at the end of a line (a paragraph's element adds the empty line).
          const char* separator = w + 1 < line.words.size() ? " " : "\n";
          // The script depends on this nesting. The text span must be the word's first child, with
          // no blank before it, because firstChild is measured and scaled; the copy handler finds
          // the line as the word's parent and the paragraph as the parent of that. The separator
          // stays outside the text span, so it does not count towards the fitted width.
          out += "<span class=\"w\" data-box=\"" + BoxAttribute(b) + "\" data-conf=\"" +
                 Fixed(word.confidence, 2) + "\" style=\"left:" + Percent(b.left, width) +
                 ";top:" + Percent(b.top, height) + ";width:" + Percent(b.right - b.left, width) +
                 ";height:" + Percent(box_height, height) +
                 "\"><span class=\"t\" style=\"top:calc(" + Fixed(baseline_percent, 2) +
                 "% - var(--ascent) * 1em)\">" + XmlEscape(word.text) + "</span>" + separator +
                 "</span>";
        }
        out += "</span>\n";
      }
      out += "</p>\n";
    }
    out += "</div>\n";
  }
  out += "</div>\n</div>\n</section>\n";
  return out;
}

// Takes the 0-based numbers of the pages that were really written, so a page that failed gets no
// dead link: 0 and 2 give "Page 1" and "Page 3". The list can only come at the end, when the pages
// are known; the style sheet fixes it to the left edge and makes room for it.
std::string ViewerDocumentTail(const std::vector<int>& page_numbers) {
  std::string out = "</main>\n";
  if (page_numbers.size() > 1) {
    out += "<nav id=\"pages\" aria-label=\"Pages\">\n";
    for (int page_number : page_numbers) {
      const std::string number = std::to_string(page_number + 1);
      out += "<a href=\"#page-" + number + "\">Page " + number + "</a>\n";
    }
    out += "</nav>\n";
  }
  // The script runs as soon as it is parsed, so the hover box and all words must precede it in the
  // document.
  out += "<div id=\"tip\" role=\"tooltip\"></div>\n<script>";
  // Nothing may be added on either side of the script text, not even a line end, or it no longer
  // matches the digest in the head.
  out += kViewerScript;
  out += "</script>\n";
  out += "</body>\n</html>\n";
  return out;
}

// ---- Renderer ----

bool VellViewerRenderer::OnStartDocument() {
  // Page indexes start again at 0 with each document, so numbers kept from an earlier one would
  // give wrong links.
  pages_written_.clear();
  const std::string head = ViewerDocumentHead(GetTitle());
  WriteBytes(head.data(), head.size());
  return IsHealthy();
}

bool VellViewerRenderer::PicturePage(VellBaseAPI* api, PicturePageInput* input) {
  return PicturePageFromFacade(api, input);
}

// A page that cannot be had writes nothing, but its index is already used up, so later pages keep
// their true numbers. A page whose image cannot be encoded is still written and linked with its
// text, yet reported as failed, so the base class does not count it among the pages added.
bool VellViewerRenderer::OnAddPage(VellBaseAPI* api) {
  PicturePageInput input;
  if (!PicturePage(api, &input)) return false;
  const std::string png = EncodePng(input.image);
  if (png.empty()) tprintf("Error, could not encode the image of page %d\n", GetPageIndex() + 1);
  const std::string section = ViewerPageSection(input.summary, png, GetPageIndex());
  WriteBytes(section.data(), section.size());
  pages_written_.push_back(GetPageIndex());
  return !png.empty() && IsHealthy();
}

// The base class calls this only while the output is healthy. A document without pages still
// becomes a complete HTML file, with an empty main element and no page list.
bool VellViewerRenderer::OnFinishDocument() {
  const std::string tail = ViewerDocumentTail(pages_written_);
  WriteBytes(tail.data(), tail.size());
  return IsHealthy();
}

}  // namespace vellacore
