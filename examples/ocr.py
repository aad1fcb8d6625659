#!/usr/bin/env python3
"""Prints the text of the image named on the command line, then its words with boxes."""
import sys

import vellacore

if len(sys.argv) < 2:
    sys.exit("usage: ocr.py IMAGE [LANG]")
lang = sys.argv[2] if len(sys.argv) > 2 else "eng"
with vellacore.Engine(lang=lang, psm=3) as engine:
    engine.set_image(sys.argv[1])
    print(engine.text(), end="")
    for word in engine.words():
        print("%s\t%.1f\t%s" % (word.text, word.confidence, word.box))
