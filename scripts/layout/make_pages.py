#!/usr/bin/env python3
"""Renders the layout test pages of testdata/layout with their exact truth.

Every text line is rendered on its own (pango-view, no anti-aliasing) and pasted at a known
place on a 1-bit page, so the truth (line, paragraph and block boxes, block kinds, text in
reading order) comes from what was drawn, not from any recognition. Pages, rules, tables and
pictures are drawn here.

Outputs per page NAME (in the output directory, default testdata/layout):
  NAME.png           1-bit page with its resolution
  NAME.truth.json    page size and dpi; blocks in reading order (kind, box, text, paragraphs
                     of lines); boxes are [left, top, right, bottom] in image pixels, origin
                     top-left, right and bottom exclusive
  NAME.columns.json  rectangles cutting the page by hand into its columns in reading order
  NAME.lines.tsv     the paragraph page only: one row per text line
                     (paragraph number from 1, paragraph style, line box, line text)

Usage: make_pages.py [--out DIR] [--corpus DIR] [--pages a,b,...]
"""

import argparse
import json
import math
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pnglite  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))

SERIF = "DejaVu Serif"
SANS = "Liberation Sans"
HEAD = "DejaVu Sans Bold"
ITALIC = "Liberation Serif Italic"


class Style:
    def __init__(self, family, points, dpi):
        self.family, self.points, self.dpi = family, points, dpi

    def font(self):
        return f"{self.family} {self.points}"


class Renderer:
    """Line images from pango-view, cached; widths estimated from glyph advances."""

    def __init__(self, workdir):
        self.workdir = workdir
        self.cache = {}
        self.advances = {}

    def render(self, text, style):
        key = (text, style.font(), style.dpi)
        if key not in self.cache:
            path = os.path.join(self.workdir, "line.png")
            subprocess.run(["pango-view", "--no-display", "-q", f"--dpi={style.dpi}", "--margin=0",
                            "--antialias=none", "--hinting=full", f"--font={style.font()}",
                            f"--text={text}", "-o", path], check=True)
            self.cache[key] = pnglite.read_png(path)
        return self.cache[key]

    def width(self, text, style):
        return self.render(text, style)[0]

    def estimate(self, text, style):
        total = 0
        for ch in text:
            key = (ch, style.font(), style.dpi)
            if key not in self.advances:
                if ch == " ":
                    self.advances[key] = self.width("n n", style) - self.width("nn", style)
                else:
                    self.advances[key] = self.width(ch, style)
            total += self.advances[key]
        return total

    def fits(self, text, style, avail):
        guess = self.estimate(text, style)
        if guess < 0.93 * avail:
            return True
        if guess > 1.07 * avail:
            return False
        return self.width(text, style) <= avail

    def line_height(self, style):
        return self.render("Xg", style)[1]


def ink_extent(rows):
    top = left = 10 ** 9
    bottom = right = -1
    for y, row in enumerate(rows):
        if 1 in row:
            top = min(top, y)
            bottom = y + 1
            left = min(left, row.index(1))
            right = max(right, len(row) - row[::-1].index(1))
    if bottom < 0:
        return None
    return [left, top, right, bottom]


def union(boxes):
    boxes = [b for b in boxes if b]
    return [min(b[0] for b in boxes), min(b[1] for b in boxes),
            max(b[2] for b in boxes), max(b[3] for b in boxes)]


class Page:
    def __init__(self, name, width, height, dpi, renderer):
        self.name, self.width, self.height, self.dpi = name, width, height, dpi
        self.rows = [bytearray(width) for _ in range(height)]
        self.renderer = renderer
        self.blocks = []
        self.line_table = False

    def inch(self, value):
        return int(round(value * self.dpi))

    def style(self, family, points):
        return Style(family, points, self.dpi)

    def paste(self, image, x, y):
        width, height, rows = image
        for dy in range(height):
            if not 0 <= y + dy < self.height:
                continue
            target = self.rows[y + dy]
            for dx, ink in enumerate(rows[dy]):
                if ink and 0 <= x + dx < self.width:
                    target[x + dx] = 1
        box = ink_extent(rows)
        return [box[0] + x, box[1] + y, box[2] + x, box[3] + y] if box else None

    def fill(self, box):
        left, top, right, bottom = box
        for y in range(top, bottom):
            self.rows[y][left:right] = b"\x01" * (right - left)

    # Text setting ----------------------------------------------------------------------------

    def wrap(self, text, style, width, first_indent=0, rest_indent=0):
        lines, current = [], []
        for word in text.split():
            avail = width - (first_indent if not lines else rest_indent)
            candidate = " ".join(current + [word])
            if not current or self.renderer.fits(candidate, style, avail):
                current.append(word)
            else:
                lines.append(" ".join(current))
                current = [word]
        if current:
            lines.append(" ".join(current))
        return lines

    def set_lines(self, lines, style, x, y, width, kind, first_indent=0, rest_indent=0,
                  align="left", leading=1.0):
        """Draws the given lines; returns (paragraph record, y below the paragraph)."""
        pitch = int(round(self.renderer.line_height(style) * leading))
        records = []
        for index, text in enumerate(lines):
            image = self.renderer.render(text, style)
            if align == "center":
                left = x + (width - image[0]) // 2
            else:
                left = x + (first_indent if index == 0 else rest_indent)
            box = self.paste(image, left, y)
            records.append({"box": box, "text": text})
            y += pitch
        return {"style": kind, "box": union([r["box"] for r in records]), "lines": records}, y

    def paragraph(self, text, style, x, y, width, kind="plain", first_indent=0, rest_indent=0,
                  align="left", leading=1.0):
        lines = self.wrap(text, style, width, first_indent, rest_indent)
        return self.set_lines(lines, style, x, y, width, kind, first_indent, rest_indent, align,
                              leading)

    def paragraph_height(self, text, style, width, first_indent=0, leading=1.0):
        lines = self.wrap(text, style, width, first_indent, 0)
        return len(lines) * int(round(self.renderer.line_height(style) * leading))

    def add_block(self, kind, paragraphs=None, box=None, text=None, **extra):
        paragraphs = paragraphs or []
        if box is None:
            box = union([p["box"] for p in paragraphs])
        if text is None:
            text = "\n".join(line["text"] for p in paragraphs for line in p["lines"])
        block = {"kind": kind, "box": box, "text": text}
        if paragraphs:
            block["paragraphs"] = paragraphs
        block.update(extra)
        self.blocks.append(block)
        return block

    def column(self, texts, style, x, y, width, bottom, indent, gap):
        """Fills one column with whole paragraphs from texts (consumed from the front)."""
        paragraphs = []
        while texts:
            height = self.paragraph_height(texts[0], style, width, indent)
            if y + height > bottom:
                break
            para, y = self.paragraph(texts.pop(0), style, x, y, width, "indented", indent)
            paragraphs.append(para)
            y += gap
        return paragraphs

    def columns(self, texts, style, left, top, bottom, count, gutter, indent=None):
        width = (self.width - 2 * left - (count - 1) * gutter) // count
        indent = self.inch(0.25) if indent is None else indent
        gap = self.renderer.line_height(style) // 3
        blocks = []
        for index in range(count):
            x = left + index * (width + gutter)
            paras = self.column(texts, style, x, top, width, bottom, indent, gap)
            blocks.append(self.add_block("text", paras))
        return blocks, width

    # Drawing ---------------------------------------------------------------------------------

    def rule(self, left, top, right, bottom):
        box = [left, top, right, bottom]
        self.fill(box)
        return self.add_block("rule", box=box, text="")

    def picture(self, box):
        """A photo-like area: a smooth scene printed through a clustered-dot screen."""
        left, top, right, bottom = box
        cell = 6
        # Clustered-dot thresholds: dots grow from the cell centre outwards.
        order = sorted(((i - cell / 2 + 0.5) ** 2 + (j - cell / 2 + 0.5) ** 2, i, j)
                       for i in range(cell) for j in range(cell))
        threshold = [[0.0] * cell for _ in range(cell)]
        for rank, (_, i, j) in enumerate(order):
            threshold[i][j] = (rank + 0.5) / (cell * cell)
        w, h = right - left, bottom - top
        for y in range(h):
            row = self.rows[top + y]
            v = y / h
            for x in range(w):
                u = x / w
                # Sky gradient, a dark hill, a bright sun.
                darkness = 0.15 + 0.35 * v
                if v > 0.55 + 0.15 * math.sin(u * 5.0):
                    darkness = 0.65 + 0.2 * math.sin(u * 17.0) * math.cos(v * 11.0)
                sun = math.hypot(u - 0.72, (v - 0.28) * h / w)
                if sun < 0.09:
                    darkness = 0.03
                if darkness > threshold[y % cell][x % cell]:
                    row[left + x] = 1
        return self.add_block("image", box=list(box), text="")

    # Output ----------------------------------------------------------------------------------

    def rotate(self, degrees):
        """Rotates the page about its centre (positive: counter-clockwise as seen)."""
        angle = math.radians(degrees)
        c, s = math.cos(angle), math.sin(angle)
        cx, cy = self.width / 2, self.height / 2
        source = self.rows
        rows = []
        for y in range(self.height):
            row = bytearray(self.width)
            dy = y - cy
            # Inverse map: the source of (x, y) is rotated back by the angle.
            sx0, sy0 = cx + (-cx) * c - dy * s, cy + (-cx) * s + dy * c
            for x in range(self.width):
                sx = int(sx0 + x * c)
                sy = int(sy0 + x * s)
                if 0 <= sx < self.width and 0 <= sy < self.height and source[sy][sx]:
                    row[x] = 1
            rows.append(row)
        self.rows = rows

        def forward(box):
            if not box:
                return box
            xs, ys = [], []
            for px, py in ((box[0], box[1]), (box[2], box[1]), (box[0], box[3]),
                           (box[2], box[3])):
                dx, dy = px - cx, py - cy
                xs.append(cx + dx * c + dy * s)
                ys.append(cy - dx * s + dy * c)
            return [max(0, int(math.floor(min(xs)))), max(0, int(math.floor(min(ys)))),
                    min(self.width, int(math.ceil(max(xs)))),
                    min(self.height, int(math.ceil(max(ys))))]

        for block in self.blocks:
            block["box"] = forward(block["box"])
            for para in block.get("paragraphs", []):
                para["box"] = forward(para["box"])
                for line in para["lines"]:
                    line["box"] = forward(line["box"])
        return forward

    def save(self, out_dir, columns, rotation=0.0):
        pnglite.write_png(os.path.join(out_dir, self.name + ".png"), self.width, self.height,
                          self.rows, self.dpi)
        truth = {"page": self.name, "width": self.width, "height": self.height, "dpi": self.dpi,
                 "rotation_degrees": rotation, "blocks": self.blocks}
        with open(os.path.join(out_dir, self.name + ".truth.json"), "w") as f:
            json.dump(truth, f, indent=1)
            f.write("\n")
        with open(os.path.join(out_dir, self.name + ".columns.json"), "w") as f:
            json.dump({"page": self.name, "columns": columns}, f, indent=1)
            f.write("\n")
        if self.line_table:
            # The paragraph truth again as plain lines, for readers without a JSON parser.
            with open(os.path.join(out_dir, self.name + ".lines.tsv"), "w") as f:
                f.write("paragraph\tstyle\tleft\ttop\tright\tbottom\ttext\n")
                number = 0
                for block in self.blocks:
                    for para in block.get("paragraphs", []):
                        number += 1
                        for line in para["lines"]:
                            f.write("%d\t%s\t%d\t%d\t%d\t%d\t%s\n" % (
                                number, para["style"], *line["box"], line["text"]))


def cut(page, blocks, pad):
    """Hand-cut rectangles around blocks, grown by pad and kept on the page."""
    out = []
    for block in blocks:
        b = block["box"]
        out.append({"kind": block["kind"],
                    "box": [max(0, b[0] - pad), max(0, b[1] - pad), min(page.width, b[2] + pad),
                            min(page.height, b[3] + pad)]})
    return out


# Text ----------------------------------------------------------------------------------------

def load_paragraphs(corpus):
    """Whole prose paragraphs of the novel: 250-650 characters, ASCII, no chapter furniture."""
    with open(os.path.join(corpus, "tom-sawyer.txt"), encoding="utf-8") as f:
        body = f.read()
    start = body.find("Chapter I\n")
    body = body[start:]
    out = []
    for chunk in re.split(r"\n\s*\n", body):
        text = re.sub(r"(\w)- (\w)", r"\1-\2", " ".join(chunk.split()).replace("_", ""))
        if not 250 <= len(text) <= 650 or not text.isascii():
            continue
        if re.search(r"Chapter|\[|\*|-\d+-", text):
            continue
        # Whole paragraphs only: a capital or a quote first, a full stop last.
        if not re.match(r"^[A-Z\"]", text) or not re.search(r"[.!?]\"?$", text):
            continue
        out.append(text)
    return out


def load_entries(corpus):
    """Dictionary entries "WORD, n. definition" of one paragraph each, 120-330 characters."""
    with open(os.path.join(corpus, "devils-dictionary.txt"), encoding="utf-8") as f:
        body = f.read().replace("\r\n", "\n")
    out = []
    for chunk in re.split(r"\n\s*\n", body):
        text = re.sub(r"(\w)- (\w)", r"\1-\2", " ".join(chunk.split()))
        if re.match(r"^[A-Z]{4,}, (n|v|adj)\.", text) and 120 <= len(text) <= 330 and \
                text.isascii() and "_" not in text:
            out.append(text)
    return out


# Pages ---------------------------------------------------------------------------------------

def two_column(r, prose, name="two_column", dpi=300, count=2, family=SERIF, points=10,
               heading="The Glorious Whitewasher", skip=0, margin=0.75, gutter=0.4):
    page = Page(name, int(8.5 * dpi), 11 * dpi, dpi, r)
    texts = prose[skip:]
    head_style = page.style(HEAD, 18)
    top = page.inch(margin)
    head, y = page.paragraph(heading, head_style, page.inch(margin), top,
                             page.width - 2 * page.inch(margin), "heading", align="center")
    page.add_block("heading", [head])
    y += page.inch(0.25)
    blocks, _ = page.columns(texts, page.style(family, points), page.inch(margin), y,
                             page.height - page.inch(margin), count, page.inch(gutter))
    return page, page.blocks


def three_column(r, prose):
    return two_column(r, prose, "three_column", 200, 3, SANS, 9, "News From St. Petersburg",
                      skip=20, margin=0.6, gutter=0.3)


def picture_page(r, prose):
    page = Page("picture", 1700, 2200, 200, r)
    style = page.style(SERIF, 11)
    left, width = page.inch(1.0), page.width - 2 * page.inch(1.0)
    texts = prose[50:]
    y = page.inch(0.9)
    first = []
    for _ in range(2):
        para, y = page.paragraph(texts.pop(0), style, left, y, width, "indented", page.inch(0.3))
        first.append(para)
        y += 8
    page.add_block("text", first)
    y += page.inch(0.25)
    pic_w, pic_h = page.inch(4.5), page.inch(2.8)
    pic_left = (page.width - pic_w) // 2
    page.picture([pic_left, y, pic_left + pic_w, y + pic_h])
    y += pic_h + page.inch(0.12)
    caption, y = page.paragraph("Figure 1. The hill above the village at sunrise, seen from "
                                "the river road.", page.style(ITALIC, 11), left, y, width,
                                "caption", align="center")
    page.add_block("text", [caption])
    y += page.inch(0.3)
    rest = []
    while texts and y + page.paragraph_height(texts[0], style, width, page.inch(0.3)) < \
            page.height - page.inch(0.9):
        para, y = page.paragraph(texts.pop(0), style, left, y, width, "indented", page.inch(0.3))
        rest.append(para)
        y += 8
    page.add_block("text", rest)
    return page, [b for b in page.blocks if b["kind"] != "image"]


def rules_page(r, prose):
    page = Page("rules", 1700, 2200, 200, r)
    margin, gutter = page.inch(0.8), page.inch(0.5)
    width = page.width - 2 * margin
    head, y = page.paragraph("Notes on the Cave", page.style(HEAD, 16), margin, page.inch(0.8),
                             width, "heading")
    page.add_block("heading", [head])
    y += page.inch(0.12)
    page.rule(margin, y, page.width - margin, y + 4)
    y += 4 + page.inch(0.2)
    texts = prose[60:]
    style = page.style(SERIF, 10)
    col_bottom = page.inch(8.6)
    column_top = y
    blocks, col_w = page.columns(texts, style, margin, y, col_bottom, 2, gutter)
    # The vertical rule sits in the middle of the gutter, over the columns' height.
    mid = margin + col_w + gutter // 2
    col_bottom = max(b["box"][3] for b in blocks)
    page.rule(mid - 1, column_top, mid + 2, col_bottom)
    y = col_bottom + page.inch(0.2)
    page.rule(margin, y, page.width - margin, y + 3)
    y += 3 + page.inch(0.2)
    foot, y = page.paragraph(texts.pop(0), style, margin, y, width, "indented", page.inch(0.25))
    page.add_block("text", [foot])
    return page, [b for b in page.blocks if b["kind"] != "rule"]


def table_page(r, prose):
    page = Page("table", 1700, 2200, 200, r)
    margin = page.inch(1.0)
    width = page.width - 2 * margin
    style = page.style(SERIF, 11)
    texts = prose[75:]
    y = page.inch(0.9)
    para, y = page.paragraph(texts.pop(0), style, margin, y, width, "indented", page.inch(0.3))
    page.add_block("text", [para])
    y += page.inch(0.3)
    cells = [["Item", "Owner", "Traded for", "Count"],
             ["kite", "Ben Rogers", "apple", "1"],
             ["dead rat", "Johnny Miller", "string", "2"],
             ["marbles", "Billy Fisher", "kite", "12"],
             ["jews-harp", "Tom Sawyer", "ticket", "3"],
             ["tadpoles", "Joe Harper", "chalk", "4"]]
    col_w = [page.inch(1.4), page.inch(1.9), page.inch(1.5), page.inch(0.9)]
    cell_style, head_style = page.style(SANS, 11), page.style(SANS + " Bold", 11)
    row_h = r.line_height(cell_style) + page.inch(0.12)
    table_w = sum(col_w)
    left = (page.width - table_w) // 2
    top = y
    line = 3
    for i in range(len(cells) + 1):
        yy = top + i * row_h
        page.fill([left, yy, left + table_w + line, yy + line])
    x = left
    for w in col_w + [0]:
        page.fill([x, top, x + line, top + len(cells) * row_h + line])
        x += w
    rows = []
    for i, row in enumerate(cells):
        x = left
        boxes = []
        for j, text in enumerate(row):
            image = r.render(text, head_style if i == 0 else cell_style)
            ty = top + i * row_h + (row_h - image[1]) // 2 + line
            boxes.append({"box": page.paste(image, x + page.inch(0.08) + line, ty), "text": text})
            x += col_w[j]
        rows.append(boxes)
    table_box = [left, top, left + table_w + line, top + len(cells) * row_h + line]
    page.add_block("table", box=table_box, text="\n".join(" ".join(row) for row in cells),
                   cells=rows)
    y = table_box[3] + page.inch(0.3)
    para, y = page.paragraph(texts.pop(0), style, margin, y, width, "indented", page.inch(0.3))
    page.add_block("text", [para])
    para, y = page.paragraph(texts.pop(0), style, margin, y + 8, width, "indented",
                             page.inch(0.3))
    page.blocks[-1]["paragraphs"].append(para)
    page.blocks[-1]["box"] = union([page.blocks[-1]["box"], para["box"]])
    page.blocks[-1]["text"] += "\n" + "\n".join(line["text"] for line in para["lines"])
    return page, page.blocks


def skew_pages(r, prose):
    out = []
    for name, angle in (("skew_0", 0.0), ("skew_2", 2.0)):
        page, blocks = two_column(r, prose, name, 150, 2, SERIF, 11, "A Night in the Graveyard",
                                  skip=85, margin=0.8, gutter=0.6)
        if angle:
            page.rotate(angle)
        out.append((page, blocks, angle))
    return out


def form_page(r, prose):
    page = Page("form", 1275, 1650, 150, r)
    head, _ = page.paragraph("Application for a Library Card", page.style(HEAD, 16),
                             page.inch(0.8), page.inch(0.8), page.width - page.inch(1.6),
                             "heading", align="center")
    page.add_block("heading", [head])
    style = page.style(SANS, 12)
    fields = [(0.9, 2.0, "Name: Rebecca Thatcher"), (4.9, 2.0, "Age: 12"),
              (0.9, 3.1, "Street: Main Street 14"), (4.9, 3.1, "Town: St. Petersburg"),
              (0.9, 4.6, "School: Dobbins"), (4.9, 4.6, "Grade: 6"),
              (0.9, 6.5, "Books wanted: 3"), (2.9, 8.3, "Signed: J. Thatcher"),
              (5.6, 9.6, "Date: May 1845")]
    for x, y, text in fields:
        para, _ = page.paragraph(text, style, page.inch(x), page.inch(y), page.inch(3.5), "plain")
        page.add_block("text", [para])
    return page, page.blocks


def paragraph_page(r, prose, entries):
    # Short paragraphs, so that recognising the whole page stays quick in tests.
    page = Page("paragraphs", 1275, 1100, 150, r)
    page.line_table = True
    style = page.style(SERIF, 11)
    left, width = page.inch(0.9), page.width - 2 * page.inch(0.9)
    indent, hang = page.inch(0.35), page.inch(0.35)
    y = page.inch(0.7)
    paras = []
    short = [p for p in prose[100:] if len(p) <= 260]
    entries3 = [e for e in entries if 230 <= len(e) <= 300]

    def add(para_y):
        para, y_next = para_y
        paras.append(para)
        return y_next

    y = add(page.paragraph(short[0], style, left, y, width, "indented", indent))
    y = add(page.paragraph(short[1], style, left, y, width, "indented", indent))
    y += page.inch(0.15)
    y = add(page.set_lines(["The sun went down upon the river,", "The boys lay waiting on the sand,",
                            "And no one came to call them home."], style, left, y, width,
                           "centered", align="center"))
    y += page.inch(0.15)
    y = add(page.paragraph(entries3[0], style, left, y, width, "hanging", 0, hang))
    y = add(page.paragraph(entries3[1], style, left, y, width, "hanging", 0, hang))
    y += page.inch(0.1)
    items = ["Paint the fence along the whole of the front garden before the sun is high, "
             "and give it a second coat where the boards are old.",
             "Fetch water from the town pump and do not stop to talk on the way back, "
             "not even to the new boy in the fine clothes.",
             "Learn two verses for the Sunday school and say them to Aunt Polly without a "
             "single slip before supper."]
    number_w = r.width("0. ", style)
    for number, item in enumerate(items, 1):
        text = f"{number}. {item}"
        lines = page.wrap(text, style, width - indent, 0, number_w)
        y = add(page.set_lines(lines, style, left + indent, y, width - indent, "list", 0,
                               number_w))
    y += page.inch(0.1)
    y = add(page.paragraph(short[2], style, left, y, width, "indented", indent))
    page.add_block("text", paras)
    return page, page.blocks


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", default=os.path.join(REPO, "testdata", "layout"))
    parser.add_argument("--corpus", default=os.path.join(REPO, "..", "shared", "corpus"))
    parser.add_argument("--pages", default="", help="comma-separated page names (default all)")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    prose = load_paragraphs(args.corpus)
    entries = load_entries(args.corpus)
    wanted = set(filter(None, args.pages.split(",")))
    with tempfile.TemporaryDirectory() as tmp:
        r = Renderer(tmp)
        makers = {
            "two_column": lambda: [two_column(r, prose) + (0.0,)],
            "three_column": lambda: [three_column(r, prose) + (0.0,)],
            "picture": lambda: [picture_page(r, prose) + (0.0,)],
            "rules": lambda: [rules_page(r, prose) + (0.0,)],
            "table": lambda: [table_page(r, prose) + (0.0,)],
            "skew": lambda: skew_pages(r, prose),
            "form": lambda: [form_page(r, prose) + (0.0,)],
            "paragraphs": lambda: [paragraph_page(r, prose, entries) + (0.0,)],
        }
        for key, make in makers.items():
            if wanted and key not in wanted:
                continue
            for page, column_blocks, angle in make():
                pad = page.inch(0.05)
                page.save(args.out, cut(page, column_blocks, pad), angle)
                print(f"{page.name}: {page.width}x{page.height} at {page.dpi} dpi, "
                      f"{len(page.blocks)} blocks")


if __name__ == "__main__":
    main()
