#!/usr/bin/env python3
"""Renders the layout test pages and their truth files with ImageMagick.

Each page is 300 dpi, bilevel, drawn word by word at known baselines so that the truth
(word ink boxes and row baselines, in image coordinates: x right, y down) is exact.
Run from this directory; it rewrites the *.png and *.truth files beside it.

Truth file lines:
  page <width> <height> <font>
  row <baseline y>                       (image row just below the ink of the row)
  word <left> <top> <right> <bottom>     (right and bottom exclusive), belonging to the last row
"""
import re
import subprocess

FONTS = {
    "serif": "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
    "sans": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "mono": "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
}
LINES = [
    "The quick brown fox jumps over the lazy dog.",
    "Pack my box with five dozen liquor jugs now.",
    "How vexingly quick daft zebras jump at night!",
    "Sphinx of black quartz, judge my solemn vow.",
    "Jackdaws love my big sphinx of quartz today.",
    "Crazy Fredrick bought many very exquisite gems.",
    "We promptly judged antique ivory buckles here.",
    "Both fickle dwarves jinx my pig quiz again.",
]
WIDTH, HEIGHT = 1500, 80 + 75 * len(LINES)
LEFT, FIRST_BASELINE, LINE_STEP, WORD_GAP = 60, 90, 75, 16
MONO_PITCH = 30  # Liberation Mono advance at 12 pt, 300 dpi: 1229/2048 em of 50 px


def ink_box(font, text, x, y):
    out = subprocess.run(
        ["convert", "-size", f"{WIDTH}x{HEIGHT}", "xc:white", "+antialias", "-density", "300",
         "-font", font, "-pointsize", "12", "-fill", "black", "-annotate", f"+{x}+{y}", text,
         "-trim", "info:"], capture_output=True, text=True, check=True).stdout
    m = re.search(r" (\d+)x(\d+) \d+x\d+\+(\d+)\+(\d+)", out)
    w, h, left, top = map(int, m.groups())
    return left, top, left + w, top + h


def render(name, font):
    draws, truth = [], [f"page {WIDTH} {HEIGHT} {name}"]
    for index, line in enumerate(LINES):
        baseline = FIRST_BASELINE + index * LINE_STEP
        truth.append(f"row {baseline}")
        if name == "mono":
            draws += ["-annotate", f"+{LEFT}+{baseline}", line]
            column = 0
            for word in line.split(" "):
                box = ink_box(font, word, LEFT + column * MONO_PITCH, baseline)
                truth.append("word %d %d %d %d" % box)
                column += len(word) + 1
            continue
        x = LEFT
        for word in line.split(" "):
            # Place the word so that its ink starts at x.
            probe = ink_box(font, word, 200, baseline)
            draw_x = x - (probe[0] - 200)
            draws += ["-annotate", f"+{draw_x}+{baseline}", word]
            box = ink_box(font, word, draw_x, baseline)
            truth.append("word %d %d %d %d" % box)
            x = box[2] + WORD_GAP
    subprocess.run(["convert", "-size", f"{WIDTH}x{HEIGHT}", "xc:white", "+antialias",
                    "-density", "300", "-units", "PixelsPerInch", "-font", font, "-pointsize",
                    "12", "-fill", "black", *draws, "-type", "bilevel", f"page_{name}.png"],
                   check=True)
    with open(f"page_{name}.truth", "w") as f:
        f.write("\n".join(truth) + "\n")


def render_small():
    sans = FONTS["sans"]
    # One line, one word, one character (with holes), and an underlined word that touches
    # its underline (one blob with holes).
    jobs = [
        ("line", "900x90", ["-annotate", "+20+60", "Seven words make a short line."]),
        ("word", "260x90", ["-annotate", "+20+60", "Bookkeeper"]),
        ("char_o", "80x90", ["-annotate", "+20+60", "O"]),
        ("char_8", "80x90", ["-annotate", "+20+60", "8"]),
        ("underlined", "300x90", ["-annotate", "+20+60", "Boggy", "-draw",
                                  "rectangle 18,60 160,63"]),
        # Light letters cut out of a dark box: the letters are the holes of one blob.
        ("inverse", "300x110", ["-draw", "rectangle 10,10 280,95", "-fill", "white",
                                "-annotate", "+30+70", "Boggy"]),
        # Two words on one underline that touches their bottoms and crosses the descenders,
        # then a word without underline.
        ("underlined_words", "540x90", ["-annotate", "+20+60", "Boggy hedge", "-draw",
                                        "rectangle 18,60 352,63", "-annotate", "+400+60",
                                        "plain"]),
        # The short line with specks of dirt after its end.
        ("dirt", "1100x90", ["-annotate", "+20+60", "Seven words make a short line.",
                               "-draw", "rectangle 880,48 885,53", "-draw",
                               "rectangle 960,40 966,46", "-draw", "rectangle 1040,52 1044,57"]),
        # Two lines of Japanese set solid at the font's 50 px pitch (one full-width space in
        # the first); several characters are made of separate strokes.
        ("cjk", "640x180", ["-font", "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
                            "-annotate", "+20+60", "川口三人\u3000八小山田中木", "-annotate",
                            "+20+140", "小川三郎は山田の八人目"]),
        ("blank", "200x90", []),
        # A contents line: words, leader dots, a page number.
        ("leader", "900x90", ["-annotate", "+20+60", "Chapter one", "-annotate", "+800+60", "17",
                              *sum([["-draw", f"rectangle {x},56 {x + 4},60"]
                                    for x in range(360, 780, 16)], [])]),
    ]
    for name, size, ops in jobs:
        subprocess.run(["convert", "-size", size, "xc:white", "+antialias", "-density", "300",
                        "-units", "PixelsPerInch", "-font", sans, "-pointsize", "12", "-fill",
                        "black", *ops, "-type", "bilevel", f"{name}.png"], check=True)


def render_touching():
    # A monospace line set 3 px tighter than the font's 30 px pitch: in "rammed", "mammoth" and
    # "hammer" the two m's touch, so one blob covers two character cells.
    bold = "/usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf"
    subprocess.run(["convert", "-size", "860x90", "xc:white", "+antialias", "-density", "300",
                    "-units", "PixelsPerInch", "-font", bold, "-pointsize", "12", "-kerning", "-3",
                    "-fill", "black", "-annotate", "+20+60", "Summer rammed a mammoth hammer",
                    "-type", "bilevel", "mono_touch.png"], check=True)


if __name__ == "__main__":
    for name, font in FONTS.items():
        render(name, font)
    render_small()
    render_touching()
