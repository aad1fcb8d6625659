#!/usr/bin/env python3
"""Builds the English text-line corpus for training the line recogniser.

Sources: the public-domain books in /work/shared/corpus, prose from
/usr/share/doc (READMEs, NEWS, changelogs, plain and gzipped), manual pages
rendered with `man -P cat`, and the wamerican/wbritish word lists. On top of
the prose, synthetic lines supply what documents have and novels lack: dates,
prices, percentages, URLs, e-mail addresses, identifiers, references like
"[Joh89]", formulas, list bullets and typographic punctuation. With
--document-lines, also table-of-contents entries with dot leaders, code and
markup listings, formulas with superscripts and subscripts, and short lines.

Output (in --out): train.txt and heldout.txt, one UTF-8 line of 15-70
characters per line (document lines: 1-70), deduplicated, shuffled; stats.txt with counts.
The result depends only on --seed, the options and the installed files.
Held-out lines are chosen by a hash of their paragraph, so near-identical
neighbours of a held-out line never land in the training set.

Never point this at the evaluation data (/work/shared/eval): it refuses.
"""

import argparse
import gzip
import hashlib
import os
import random
import re
import subprocess
import sys
import unicodedata
from concurrent.futures import ThreadPoolExecutor

MIN_LEN = 15
MAX_LEN = 70

# Characters a line may contain after normalisation; lines with anything else
# are dropped rather than silently mangled.
ALLOWED = set(chr(c) for c in range(0x20, 0x7F))
ALLOWED.update("’‘“”–—…•·°±×÷§¶©®£€¢¥½¼¾′″−≤≥≠→←µ¹²³")
ALLOWED.update("àáâäãåæçèéêëìíîïñòóôöõøœùúûüýÿßÀÁÂÄÃÅÆÇÈÉÊËÌÍÎÏÑÒÓÔÖÕØŒÙÚÛÜÝ")

# Compatibility forms folded to what a reader sees on paper.
FOLD = {
    "\u00a0": " ", "\u2009": " ", "\u202f": " ", "\u2002": " ", "\u2003": " ",
    "\u2010": "-", "\u2011": "-", "\u00ad": "", "\ufb01": "fi", "\ufb02": "fl",
    "\ufb00": "ff", "\ufb03": "ffi", "\ufb04": "ffl", "\u201a": ",", "\u2032": "′",
    "\u02bc": "’", "\u2212": "−", "\t": " ",
}

GUTENBERG_START = re.compile(r"^\s*\*\*\*\s*START OF (THE|THIS) PROJECT GUTENBERG.*$", re.I | re.M)
GUTENBERG_END = re.compile(
    r"^\s*(\*\*\*\s*END OF (THE|THIS) PROJECT GUTENBERG|End of (the )?Project Gutenberg).*$",
    re.I | re.M)
NAV_LINE = re.compile(r"^\s*(Next|Up|Previous|Contents|Index)\b:?", re.I)
OVERSTRIKE = re.compile(r".\x08")
ITALIC_MARK = re.compile(r"(?<![\w_])_([^_\n]{1,80})_(?![\w_])")


def strip_gutenberg(text):
    """Removes a Project Gutenberg header and licence, if present."""
    start = GUTENBERG_START.search(text)
    if start:
        text = text[start.end():]
    end = GUTENBERG_END.search(text)
    if end:
        text = text[:end.start()]
    return text


def normalise_text(text):
    """Line ends to LF, overstrikes and control characters removed, NFC."""
    text = text.replace("\r\n", "\n").replace("\r", "\n")
    text = OVERSTRIKE.sub("", text)
    text = unicodedata.normalize("NFC", text)
    text = "".join(FOLD.get(ch, ch) for ch in text)
    return "".join(ch for ch in text if ch == "\n" or unicodedata.category(ch)[0] != "C")


def paragraphs(text):
    """Splits on blank lines and reflows each paragraph into one line of words.

    A hyphen at a line end followed by a lower-case word is a broken word and is
    joined; navigation lines of HTML-derived texts are skipped.
    """
    result = []
    for block in re.split(r"\n\s*\n", text):
        lines = [ln.strip() for ln in block.split("\n") if ln.strip() and not NAV_LINE.match(ln)]
        if not lines:
            continue
        joined = lines[0]
        for ln in lines[1:]:
            if joined.endswith("-") and len(joined) > 1 and joined[-2].isalpha() and ln[:1].islower():
                joined = joined[:-1] + ln
            else:
                joined += " " + ln
        joined = ITALIC_MARK.sub(r"\1", joined)
        joined = re.sub(r"\s+", " ", joined).strip()
        if len(joined) >= MIN_LEN:
            result.append(joined)
    return result


def typographic(line, rng):
    """Turns straight quotes, double hyphens and dots into typographic forms."""
    line = re.sub(r"(?<=\w)'(?=\w)", "’", line)
    line = re.sub(r"(^|[\s(\[])'", r"\1‘", line)
    line = line.replace("'", "’")
    line = re.sub(r'(^|[\s(\[])"', r"\1“", line)
    line = line.replace('"', "”")
    line = line.replace("...", "…")
    dash = "—" if rng.random() < 0.6 else " – "
    line = re.sub(r"\s*--\s*", dash, line)
    return line


def wrap(paragraph, rng, hyphenate=0.05):
    """Cuts a paragraph into lines of MIN_LEN..MAX_LEN characters at spaces.

    Target lengths vary so that short and long lines are both common; a long
    word at a line end is hyphenated now and then, as typeset text is.
    """
    words = paragraph.split(" ")
    lines = []
    current = ""
    target = rng.randint(MIN_LEN + 10, MAX_LEN)
    for word in words:
        if len(word) > MAX_LEN:
            continue
        candidate = word if not current else current + " " + word
        if len(candidate) <= target:
            current = candidate
            continue
        room = target - len(current) - 2
        if current and room >= 3 and len(word) >= 8 and word.isalpha() and rng.random() < hyphenate:
            cut = rng.randint(3, min(room, len(word) - 3))
            lines.append(current + " " + word[:cut] + "-")
            current = word[cut:]
        else:
            if current:
                lines.append(current)
            current = word
        target = rng.randint(MIN_LEN + 10, MAX_LEN)
    if current:
        lines.append(current)
    return [ln for ln in lines if MIN_LEN <= len(ln) <= MAX_LEN]


def acceptable(line):
    if not (MIN_LEN <= len(line) <= MAX_LEN):
        return False
    if any(ch not in ALLOWED for ch in line):
        return False
    letters = sum(ch.isalnum() for ch in line)
    return letters >= len(line) * 0.4


# ---------------------------------------------------------------- synthetic text
MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August",
          "September", "October", "November", "December"]
TLDS = ["com", "org", "net", "edu", "io", "de", "co.uk", "gov", "info"]
UNITS = ["kg", "mm", "cm", "km", "MB", "GB", "ms", "Hz", "kHz", "V", "mA", "dB", "px", "°C"]
BULLETS = ["•", "-", "*", "·", "–", "1.", "2.", "3.", "a)", "b)", "(i)", "(ii)", "iv."]
OPS = ["=", "+", "−", "-", "×", "/", "<", ">", "≤", "≥", "≠", "±", "*", "^"]


def pick_words(rng, words, n):
    return [rng.choice(words) for _ in range(n)]


def synth_line(rng, words, names):
    """One document-like line; a mix of templates filled with random values."""
    w = lambda: rng.choice(words)
    cap = lambda s: s[:1].upper() + s[1:]
    num = lambda: str(rng.choice([rng.randint(0, 99), rng.randint(100, 9999), rng.randint(10000, 999999)]))
    kind = rng.randrange(16)
    if kind == 0:  # dates
        fmt = rng.randrange(4)
        d, m, y = rng.randint(1, 28), rng.randint(1, 12), rng.randint(1890, 2039)
        date = [f"{y:04d}-{m:02d}-{d:02d}", f"{d} {MONTHS[m-1]} {y}", f"{MONTHS[m-1]} {d}, {y}",
                f"{d:02d}/{m:02d}/{y}"][fmt]
        return f"{cap(w())} {w()} on {date}, at {rng.randint(0,23):02d}:{rng.randint(0,59):02d}"
    if kind == 1:  # prices
        cur = rng.choice(["$", "£", "€", "USD ", "EUR "])
        return (f"{cap(w())} {w()}: {cur}{rng.randint(1, 9999):,}.{rng.randint(0,99):02d} "
                f"({rng.choice(['incl.', 'excl.', 'plus'])} {rng.randint(5,25)}% VAT)")
    if kind == 2:  # percentages and statistics
        return (f"{cap(w())} rose {rng.uniform(0.1, 99):.1f}% to {rng.randint(1, 99999):,} "
                f"(n = {rng.randint(10, 5000)}, p < 0.0{rng.randint(1,5)})")
    if kind == 3:  # URLs
        host = f"{rng.choice(['www.', 'ftp.', 'docs.', ''])}{w().lower()}.{rng.choice(TLDS)}"
        path = "/".join(pick_words(rng, words, rng.randint(1, 3))).lower()
        tail = rng.choice(["", ".html", ".pdf", f"?id={rng.randint(1, 99999)}", "/"])
        return f"See {rng.choice(['https', 'http', 'ftp'])}://{host}/{path}{tail}"
    if kind == 4:  # e-mail addresses
        user = rng.choice(names).lower() + rng.choice([".", "_", ""]) + w().lower()
        return f"{rng.choice(names)} <{user}@{w().lower()}.{rng.choice(TLDS)}>"
    if kind == 5:  # identifiers and code
        ident = "_".join(pick_words(rng, words, rng.randint(1, 3))).lower()
        return rng.choice([f"{ident}({rng.randint(0,9)}, &{w().lower()}[{rng.randint(0,63)}]);",
                           f"int {ident} = 0x{rng.randint(0, 0xFFFF):04X};",
                           f"{cap(w())}Error: {ident} at line {rng.randint(1, 9999)}",
                           f"ISBN 0-{rng.randint(100,999)}-{rng.randint(10000,99999)}-{rng.randint(0,9)}",
                           f"v{rng.randint(0,9)}.{rng.randint(0,20)}.{rng.randint(0,99)}-r{rng.randint(1,9999)}"])
    if kind == 6:  # citations
        name = rng.choice(names)
        ref = f"[{name[:3]}{rng.randint(0,99):02d}]"
        return f"{cap(w())} {w()} {w()} {ref}, {rng.choice(['pp.', 'p.', 'vol.'])} {rng.randint(1, 400)}"
    if kind == 7:  # formulas
        a, b = w()[:1] or "x", rng.choice("xyzabnk")
        return (f"{a} {rng.choice(OPS)} {rng.randint(0, 99)}{b} {rng.choice(OPS)} "
                f"({rng.randint(1, 9)}/{rng.randint(2, 9)}) {rng.choice(OPS)} {rng.uniform(0, 9):.3f}")
    if kind == 8:  # list items
        return f"{rng.choice(BULLETS)} {cap(' '.join(pick_words(rng, words, rng.randint(2, 7))))}"
    if kind == 9:  # quotations with typographic marks
        q = " ".join(pick_words(rng, words, rng.randint(2, 6)))
        return rng.choice([f"“{cap(q)},” said {rng.choice(names)}.", f"‘{cap(q)}’ — {rng.choice(names)}",
                           f"\"{cap(q)}\", he wrote…", f"{rng.choice(names)}’s {w()} – “{q}”"])
    if kind == 10:  # measurements
        return (f"{cap(w())}: {rng.uniform(0, 999):.2f} {rng.choice(UNITS)} ± {rng.uniform(0, 9):.1f} "
                f"{rng.choice(UNITS)}")
    if kind == 11:  # phone numbers, addresses
        return (f"Tel. +{rng.randint(1, 99)} ({rng.randint(10, 999)}) {rng.randint(100, 999)}-"
                f"{rng.randint(1000, 9999)}, {rng.randint(1, 999)} {cap(w())} St.")
    if kind == 12:  # table rows
        return "  ".join([cap(w())] + [num() for _ in range(rng.randint(2, 5))])
    if kind == 13:  # section headings and figure references
        return (f"{rng.randint(1, 12)}.{rng.randint(1, 9)}.{rng.randint(1, 9)} {cap(w())} {w()} "
                f"(see Fig. {rng.randint(1, 40)} and Table {rng.choice('IVX')}{rng.randint(1, 3)})")
    if kind == 14:  # word salad with mixed case
        ws = pick_words(rng, words, rng.randint(3, 9))
        ws = [x.upper() if rng.random() < 0.1 else cap(x) if rng.random() < 0.3 else x for x in ws]
        return " ".join(ws) + rng.choice([".", ",", ";", ":", "!", "?", ""])
    # brackets and punctuation
    return (f"{cap(w())} ({w()}; {w()}) [{rng.randint(1, 99)}] {{{w()}}} — "
            f"{w()}/{w()} & {w()}!")


# ------------------------------------------------- tables of contents, code, formulas
# Lines of the kinds manuals are made of beside prose (--document-lines): table-of-contents
# entries with dot leaders and page numbers, code and shell listings, markup, formulas with
# superscripts and subscripts, and short lines (a lone brace, one word cut from a line).
# Only characters of the shipped model's character set are used, so a fine-tune can learn
# them. Superscripts and subscripts are spans between the renderer's marks (U+E000 raises,
# U+E001 lowers, U+E002 ends); the marks never reach the label.
# CODE (U+E003) opens a span the renderer draws in a monospaced family, as manuals set file
# names, options and listings, ITALIC (U+E004) one in the italic of the line's family; END
# closes them too.
SUP, SUB, END, CODE, ITALIC = "\ue000", "\ue001", "\ue002", "\ue003", "\ue004"
SCRIPT_MARKS = set(SUP + SUB + END + CODE + ITALIC)
C_TYPES = ["int", "unsigned", "char *", "const char *", "size_t", "uint8_t", "uint32_t", "void",
           "struct buffer *", "double", "static int", "long"]
SHELL = ["$ ", "# ", "% ", "> "]
COMMANDS = ["make", "gcc -O2 -c", "cobc -x", "ls -l", "cp -a", "grep -n", "sed -e", "tar xzf",
            "./configure --prefix=/usr", "apt-get install", "git log --oneline", "diff -u"]
TEX = ["\\input{%s}", "\\begin{%s}", "\\end{%s}", "\\section{%s}", "\\usepackage{%s}",
       "\\emph{%s}", "\\ref{%s}", "\\label{fig:%s}", "\\includegraphics[width=0.5\\textwidth]{%s}"]
HTML = ["<%s>", "</%s>", '<a href="%s.html">', '<div class="%s">', "<%s/>", "&lt;%s&gt;"]
GREEK = ["alpha", "beta", "gamma", "delta", "lambda", "sigma", "omega", "mu"]


def leader_line(rng, words):
    cap = lambda s: s[:1].upper() + s[1:]
    depth = rng.choice([1, 2, 2, 3, 3, 4])
    number = ".".join(str(rng.randint(1, 12)) for _ in range(depth))
    if rng.random() < 0.1:
        number = rng.choice(["A", "B", "C", "D"]) + "." + number
    title = " ".join([cap(rng.choice(words))] + [rng.choice(words) for _ in range(rng.randint(0, 4))])
    page = str(rng.choice([rng.randint(1, 99), rng.randint(100, 499)]))
    if rng.random() < 0.05:
        page = rng.choice(["i", "ii", "iii", "iv", "v", "vi", "vii", "ix", "xi"])
    head = f"{number} {title}" if rng.random() < 0.85 else title
    room = MAX_LEN - len(head) - len(page) - 2
    if room < 6:
        return f"{head} {page}"
    style = rng.randrange(3)
    if style == 0:  # spaced dots, the commonest leader of typeset manuals
        dots = " ".join("." * (room // 2))
        return f"{head} {dots} {page}"
    if style == 1:  # packed dots
        return f"{head} {'.' * rng.randint(5, room)} {page}"
    return f"{head}{'.' * rng.randint(5, room)}{page}"


def code_line(rng, words):
    w = lambda: rng.choice(words)
    ident = lambda: "_".join(w() for _ in range(rng.randint(1, 2)))
    kind = rng.randrange(12)
    indent = " " * rng.choice([0, 0, 2, 4, 8])
    if kind == 0:
        return rng.choice(["#include <%s.h>" % w(), '#include "%s/%s.h"' % (w(), w()),
                           "#define %s_SIZE %d" % (w().upper(), rng.randint(1, 4096)),
                           "#ifdef HAVE_%s" % w().upper(), "#endif", "#else"])
    if kind == 1:
        return f"{rng.choice(C_TYPES)} {ident()}({rng.choice(C_TYPES)} {w()}, {rng.choice(C_TYPES)} {w()})"
    if kind == 2:
        return indent + rng.choice([f"for (i = 0; i < {w()}; i++)", f"if ({w()} != NULL) {{",
                                    f"while (*{w()}++ != '\\0')", f"return {ident()}({w()}, {rng.randint(0, 9)});",
                                    f"{w()}[{rng.randint(0, 63)}] = {w()} & 0x{rng.randint(0, 255):02x};",
                                    f'printf("%02x ", {w()}[i]);', f'printf("{w()}: %s\\n", {w()});',
                                    f"{ident()}(&{w()}, sizeof({w()}));", "} else {", "};", "}", "{"])
    if kind == 3:
        return rng.choice(SHELL) + rng.choice(COMMANDS) + " " + rng.choice(
            [f"{w()}.c", f"-o {w()} {w()}.o", f"/usr/share/{w()}/", f"{w()}.cob", f"| grep {w()}"])
    if kind == 4:
        return (rng.choice(TEX) % w()) + rng.choice(["", " % " + w(), "{" + w() + "}"])
    if kind == 5:
        return indent + (rng.choice(HTML) % w()) + rng.choice(["", w(), "</p>"])
    if kind == 6:  # COBOL and other upper-case listings
        return indent + rng.choice([f"{w().upper()} DIVISION.", f"PROGRAM-ID. {w()}.",
                                    f'DISPLAY "{w().capitalize()}, {w()}!".', "STOP RUN.",
                                    f"MOVE {rng.randint(0, 99)} TO {w().upper()}-{w().upper()}.",
                                    f"*> {w()} {w()}", "GOBACK.", "END-DISPLAY"])
    if kind == 7:  # rules drawn with dashes, equals and stars around a title
        ch = rng.choice("-=*#~")
        return f"{ch * rng.randint(2, 6)} {w()}.{rng.choice(['c', 'cob', 'h', 'txt'])} {ch * rng.randint(5, 40)}"
    if kind == 8:  # options of manuals
        return f"--{w()}-{w()}, -{rng.choice('abcdfhiklnoqrsvwxOW')} {rng.choice(['', 'FILE', '=N', w()])}"
    if kind == 9:  # Python and scripting
        return indent + rng.choice([f"def {ident()}(self, {w()}={rng.randint(0, 9)}):",
                                    f"{w()} = {{'{w()}': {rng.randint(0, 99)}, '{w()}': None}}",
                                    f"return [x for x in {w()} if x.{w()}]", f"# {w()} {w()}"])
    if kind == 10:  # make and configuration files
        return rng.choice([f"{w().upper()}_{w().upper()} = -I$(top_srcdir)/{w()}",
                           f"{w()}: {w()}.o {w()}.o", "    $(CC) -o $@ $^", f"[{w()}]",
                           f"{w()}.{w()} = {rng.choice(['true', 'false', str(rng.randint(0, 99))])}"])
    # words run together the way listings set file names and commands
    return f"{w()}.{rng.choice(['tex', 'c', 'h', 'pdf'])} {rng.choice(['for', 'in', 'to', 'and'])} \\{w()}"


def math_line(rng, words):
    # As mathematics is typeset, variables are mostly italic, digits, operators and
    # function names upright (when the line is not italic as a whole).
    slanted = rng.random() < 0.75
    it = lambda t: ITALIC + t + END if slanted else t
    v = lambda: it(rng.choice("abcdkmnpqtuvwxyzMNPQ"))
    X = it("x")
    sup = lambda t: SUP + t + END
    sub = lambda t: SUB + t + END
    n = lambda: str(rng.randint(0, 9))
    op = lambda: rng.choice(["+", "−", "·", "×", "=", "≠", "≤", "≥", "<", ">", "→", "±"])
    kind = rng.randrange(11)
    if kind == 0:
        x, y = v(), v()
        return f"{x}{sup(n())} {op()} {y}{sub(rng.choice(['k', 'i', 'j', 'n', '0', '1', 'k+1']))} mod {v()}({x})"
    if kind == 1:
        return (f"{v()}' = ({v()}' − {v()}){X}{sup('|' + rng.choice('abcdkmnpqtuvwxyzMNPQ') + '|')} + "
                f"{v()}{X}{sup('D')} {op()} {v()} mod {it('P')}")
    if kind == 2:
        return f"|{v()}| = {rng.randint(2, 64)}, where {v()}{sub('k')} = 0 or 1 and {it('k')} < |{v()}|"
    if kind == 3:
        x = v()
        return f"{x}({X}) = {x}{sub('0')} + {x}{sub('1')}{X} + ... + {x}{sub('N−1')}{X}{sup('N−1')}"
    if kind == 4:
        return (f"{v()}{sub(n())} = {v()}{sub(n())} ^ ({v()}{sub(n())} >> {rng.randint(1, 31)}) "
                f"{op()} {rng.randint(2, 999)}")
    if kind == 5:
        f = rng.choice(["CRC", it("f"), it("g"), it("h"), "Mul", it("P")])
        return f"{f}{sub(rng.choice(['u', 'v', '0', 'k']))}({v()}, {v()}{sup(chr(39))}) = {f}({v()}) {op()} {v()}{sup(n())}"
    if kind == 6:
        return f"Theorem {rng.randint(1, 9)}. For all {v()} ≥ {rng.randint(0, 3)}, {v()}{sup('2')} {op()} {v()}{sup('n−1')} holds."
    if kind == 7:  # polynomials
        terms = [f"{X}{sup(str(e))}" if e > 1 else X if e == 1 else "1"
                 for e in sorted(rng.sample(range(0, 12), rng.randint(2, 5)), reverse=True)]
        return f"{it(rng.choice('PQGM'))}({X}) = {' + '.join(terms)}" + rng.choice(["", ",", ".", " mod 2"])
    if kind == 8:  # function applications, spaced and not
        f, g = rng.choice(["CRC", "deg", "gcd", "max", "log"]), it(rng.choice("MPQv"))
        sp = rng.choice(["", " "])
        return (f"{f}{sub(rng.choice('uvk'))}({g}{sp}({X}), {it('v')}({X})) = {f}({it('P')}({X}))"
                f" · {X}{sup('D')}" + rng.choice(["", ",", "."]))
    if kind == 9:  # sets and sequences
        return (f"{v()}{sub('0')}, {v()}{sub('1')}, . . . , {v()}{sub('N−1')} with "
                f"{v()}{sub('k')} = {rng.choice(['{0, 1}', '[0, 1]', '(0, 1)'])}, |{v()}| = {rng.randint(1, 64)}")
    return f"{rng.choice(GREEK)}{sub(n())} = {rng.uniform(0, 9):.3f} ± {rng.uniform(0, 1):.3f} ({rng.choice(words)})"


def short_line(rng, words, prose_lines):
    """One to fourteen characters: a lone brace or keyword, or one word cut from a line."""
    if prose_lines and rng.random() < 0.6:
        line = rng.choice(prose_lines).split()
        if line:
            start = rng.randrange(len(line))
            return " ".join(line[start:start + rng.randint(1, 2)])[:14]
    return rng.choice(["}", "{", "};", "})", "fi", "done", "esac", "end", "else", "break;",
                       "return 0;", "#endif", "*/", "/*", "...", "etc.", rng.choice(words) + ".",
                       rng.choice(words) + ",", str(rng.randint(1, 999)), rng.choice(words)])


# ------------------------------------- spaced capitals, code in running text, tool output
AFFILIATIONS = ["Department of Computer Science", "Department of Mathematics", "Computer Laboratory",
                "Institute of Technology", "School of Engineering", "Bell Laboratories",
                "Research Center", "Faculty of Science", "Division of Applied Sciences"]
CAPS_JOINERS = ["AND", "and", "&", ","]


def caps_line(rng, words, names):
    """Names, affiliations and headings set in capitals, as title pages and papers set them."""
    cap = lambda s: s[:1].upper() + s[1:]
    name = lambda: rng.choice(names)
    initial = lambda: rng.choice("ABCDEFGHIJKLMNOPRSTVWZ") + "."
    kind = rng.randrange(5)
    if kind == 0:  # authors
        people = []
        for _ in range(rng.choice([1, 1, 2, 2, 3])):
            parts = [name()] if rng.random() < 0.3 else [cap(name()), name()]
            if rng.random() < 0.4:
                parts.insert(len(parts) - 1, initial())
            people.append(" ".join(parts))
        joiner = rng.choice(CAPS_JOINERS)
        text = (", " if joiner == "," else f" {joiner} ").join(people)
        return text.upper()
    if kind == 1:  # one surname or a short name: the hardest to read with wide tracking
        return " ".join(name() for _ in range(rng.choice([1, 1, 2]))).upper()
    if kind == 2:  # affiliations and section headings
        head = rng.choice(AFFILIATIONS) if rng.random() < 0.5 else " ".join(
            rng.choice(words) for _ in range(rng.randint(1, 4)))
        if rng.random() < 0.4:
            head = f"{rng.randint(1, 12)}. {head}"
        return head.upper()
    if kind == 3:  # a heading with a roman or arabic number
        return f"{rng.choice(['CHAPTER', 'SECTION', 'PART', 'APPENDIX', 'TABLE'])} " \
               f"{rng.choice(['I', 'II', 'III', 'IV', 'V', 'VI', 'IX', 'X', 'XII', str(rng.randint(1, 20))])}"
    # a running head: words in capitals and a page number
    return f"{rng.randint(1, 400)}  {' '.join(rng.choice(words) for _ in range(rng.randint(1, 3))).upper()}"


def code_word(rng, words):
    """A piece of code as manuals quote it in running text, punctuation attached."""
    w = lambda: rng.choice(words)
    lib = lambda: f"lib{w()[:6]}{rng.choice(['', str(rng.randint(1, 12)), 'X11', '_' + w()[:4]])}"
    version = lambda: ".".join(str(rng.randint(0, 12)) for _ in range(rng.randint(1, 3)))
    kind = rng.randrange(15)
    if kind == 0:
        return f"{lib()}.so" + rng.choice(["", "." + version()])
    if kind == 14:  # hidden files and bare extensions
        return rng.choice([f"~/.{w()}rc", f"./.{w()}", f".{w()[:5]}", f"~/.{w()}/{w()}",
                           f"$HOME/.{w()}", f"../{w()}.{rng.choice(['c', 'h', 'o'])}"])
    if kind == 1:
        return f"{rng.choice(['obj', 'fun', 'src', 'file', 'key', 'type', 'name'])}:" + rng.choice(
            ["", w(), f"/usr/lib/{lib()}.so.{version()}", f"{w()}_{w()}", "*"])
    if kind == 2:
        return ".".join(w() for _ in range(rng.randint(2, 4)))
    if kind == 3:
        return f"{w()}({rng.choice(['', w(), w() + ', ' + w()])})" + rng.choice(["", ":", ";", "."])
    if kind == 4:
        return f"{rng.choice([w().capitalize(), 'std', w()])}::{w()}" + rng.choice(["", "()", "<int>"])
    if kind == 5:
        return f"--{w()}" + rng.choice(["", f"-{w()}", f"={rng.choice(['yes', 'no', 'full', w()])}",
                                        f"=<{w()}>", f"=no|yes"])
    if kind == 6:
        return f"{w()}.{rng.choice(['c', 'h', 'cpp', 'py', 'txt', 'xml', 'so', 'o', 'conf'])}" + rng.choice(
            ["", f":{rng.randint(1, 999)}", f":{rng.randint(1, 999)}:{rng.randint(1, 80)}"])
    if kind == 7:
        return "/" + "/".join(w() for _ in range(rng.randint(1, 4))) + rng.choice(["", "/", ".h", ".so"])
    if kind == 8:
        return f"0x{rng.randint(0, 0xFFFFFFFF):0{rng.choice([4, 8])}{rng.choice('xX')}}"
    if kind == 9:
        return f"{w()}->{w()}" + rng.choice(["", f"[{rng.randint(0, 9)}]", "()"])
    if kind == 10:
        return f"{w().upper()}_{w().upper()}" + rng.choice(["", f"={rng.randint(0, 9)}"])
    if kind == 11:
        return f"{w()}[{rng.choice([str(rng.randint(0, 99)), ':' + w(), w()])}]"
    if kind == 12:
        return f"<{w()}>" if rng.random() < 0.5 else f"{w()}@{w()}.{rng.choice(TLDS)}"
    return f"{w()}_{w()}" + rng.choice(["", "()", ",", "."])


def inline_code_line(rng, words):
    """Running text quoting code: the spans in a monospaced face, the rest in the line's own."""
    w = lambda: rng.choice(words)
    parts = []
    budget = rng.randint(25, MAX_LEN)
    while not parts or len(" ".join(parts)) < budget - 20:
        parts.append(" ".join(w() for _ in range(rng.randint(1, 4))))
        code = code_word(rng, words)
        after = rng.choice(["", "", "", ",", ".", ";", ":", ")"])
        if after == ")":
            parts.append(f"({CODE}{code}{END})")
        elif rng.random() < 0.3:
            # punctuation inside the span, as in "obj:, fun:"
            parts.append(f"{CODE}{code}{after}{END}")
        else:
            parts.append(f"{CODE}{code}{END}{after}")
    visible = lambda ps: sum(ch not in SCRIPT_MARKS for ch in " ".join(ps))
    while len(parts) > 2 and visible(parts) > MAX_LEN:
        parts.pop()
    text = " ".join(parts)
    return text[:1].upper() + text[1:]


def tool_output_line(rng, words):
    """Listings of tool output and configuration: a whole line of monospaced code."""
    w = lambda: rng.choice(words)
    pid = f"=={rng.randint(100, 99999)}=="
    addr = f"0x{rng.randint(0, 0xFFFFFFF):0{rng.choice([7, 8])}X}"
    kind = rng.randrange(9)
    if kind == 0:
        return (f"{pid}    {rng.choice(['at', 'by'])} {addr}: {w()}{rng.choice(['', '_' + w()])} "
                f"({w()}.{rng.choice(['c', 'cpp', 'so'])}:{rng.randint(1, 999)})")
    if kind == 1:
        return f"{rng.choice(['   ', ''])}{code_word(rng, words)}" if rng.random() < 0.5 else \
            f"   {rng.choice(['obj', 'fun', 'src'])}:{rng.choice(['/usr/lib/', '/lib/', ''])}" \
            f"{code_word(rng, words).lstrip('/')}"
    if kind == 2:
        return f"{rng.choice(['Memcheck', 'Helgrind', 'DRD', 'Massif'])}:{rng.choice(['Value', 'Addr', 'Param', 'Leak', 'Cond'])}{rng.choice(['', '1', '4', '8'])}"
    if kind == 3:
        return (f"--{w()}-{w()}=<{rng.choice(['yes|no', 'no|yes', 'number', w()])}> "
                f"[default: {rng.choice(['yes', 'no', str(rng.randint(0, 100000)), w()])}]")
    if kind == 4:
        return f"{pid} {w().capitalize()} {w()} of size {rng.randint(1, 64)}"
    if kind == 5:
        return f"{w()}.{rng.choice(['c', 'h', 'cc'])}:{rng.randint(1, 999)}:{rng.randint(1, 80)}: " \
               f"{rng.choice(['error', 'warning', 'note'])}: {w()} {w()}"
    if kind == 6:
        return f"{rng.choice(SHELL)}{w()} {' '.join(code_word(rng, words) for _ in range(rng.randint(1, 3)))}"
    if kind == 7:
        return f"{w()}.{w()}.{w()} = {rng.choice(['true', 'false', str(rng.randint(0, 999)), w()])}"
    return f"{' ' * rng.choice([0, 2, 4])}{code_word(rng, words)} {code_word(rng, words)}"


def bracket_prose_line(rng, words, names):
    """Running text with parentheses, square brackets and run-together abbreviations."""
    w = lambda: rng.choice(words)
    name = lambda: rng.choice(names)
    pieces = [" ".join(w() for _ in range(rng.randint(1, 4)))]
    budget = rng.randint(25, MAX_LEN)
    while len(pieces) < 2 or len(" ".join(pieces)) < budget - 25:
        kind = rng.randrange(6)
        if kind == 0:
            pieces.append(f"({' '.join(w() for _ in range(rng.randint(1, 3)))})")
        elif kind == 1:
            pieces.append(f"[{name()} {rng.choice(['et al.', 'and ' + name(), ''])} {rng.randint(1950, 2030)}]"
                          .replace("  ", " ").replace(" ]", "]"))
        elif kind == 2:
            pieces.append(f"[{', '.join(str(rng.randint(1, 60)) for _ in range(rng.randint(1, 3)))}]")
        elif kind == 3:
            pieces.append(f"({rng.choice(['see', 'cf.', 'e.g.', 'i.e.'])} {rng.choice(['Section', 'Fig.', 'Table', 'p.'])} {rng.randint(1, 30)})")
        elif kind == 4:
            pieces.append(rng.choice(["Proc.", "J.", "Trans.", "Ann.", "Comm."]) +
                          "".join(f"{x.capitalize()[:rng.randint(3, 6)]}." for x in (w(), w())))
        else:
            pieces.append(f"({w()}-{w()})")
        pieces.append(" ".join(w() for _ in range(rng.randint(1, 3))))
    while len(pieces) > 2 and len(" ".join(pieces)) > MAX_LEN - 1:
        pieces.pop()
    text = " ".join(pieces) + rng.choice([".", ",", "", ";"])
    return text[:1].upper() + text[1:]


def inline_math_line(rng, words):
    """Running text with formulas in it: the scripts make the line taller than its words."""
    it = lambda t: ITALIC + t + END
    v = lambda: it(rng.choice("abcdkmnpqtuvwxyzMNPQ"))
    X = it("x")
    sup = lambda t: SUP + t + END
    sub = lambda t: SUB + t + END
    pieces = [" ".join(rng.choice(words) for _ in range(rng.randint(1, 4)))]
    budget = rng.randint(30, MAX_LEN)
    visible = lambda ps: sum(ch not in SCRIPT_MARKS for ch in " ".join(ps))
    while len(pieces) < 3 or visible(pieces) < budget - 15:
        formula = rng.choice([
            f"{rng.choice(['CRC', 'deg', 'f', 'P'])}{sub(rng.choice('uvk0'))}({v()}({X}), {v()}({X}))",
            f"{v()}{sub(rng.choice(['0', '1', 'k', 'N−1', 'i+1']))}",
            f"{X}{sup(rng.choice(['2', '3', 'D', 'N', '|M|', 'k−1']))}",
            f"{v()}({X}) · {X}{sup('D')}", f"|{v()}|", f"{v()}'({X})", f"{v()} ≤ {v()}{sub('k')}",
            f"{v()}{sub('k')} ∈ {{0, 1}}".replace("∈", "=")])
        pieces.append(formula + rng.choice(["", "", ",", ".", ";"]))
        pieces.append(" ".join(rng.choice(words) for _ in range(rng.randint(1, 4))))
    while len(pieces) > 2 and visible(pieces) > MAX_LEN:
        pieces.pop()
    text = " ".join(pieces)
    return text[:1].upper() + text[1:]


# Letters without ascenders: they stay within the x-height, descend, or carry a dot or a short stem.
X_HEIGHT_LETTERS = set("acemnorsuvwxzgpqyijt")
_x_height_words = {}


def x_height_line(rng, words):
    """One to three words of letters without ascenders ("none", "processors.", "summary")."""
    key = (id(words), len(words))
    if key not in _x_height_words:
        _x_height_words[key] = [w for w in words if len(w) >= 2 and set(w) <= X_HEIGHT_LETTERS]
    short = _x_height_words[key] or ["none"]
    text = " ".join(rng.choice(short) for _ in range(rng.choice([1, 1, 1, 2, 3])))
    return text + rng.choice(["", "", ".", ",", ":", ";"])


def document_line(rng, words, prose_lines, names=None):
    names = names or words
    kind = rng.random()
    if kind < 0.16:
        return leader_line(rng, words)
    if kind < 0.40:
        line = code_line(rng, words)
        # Most listings are set in a monospaced face; the rest keep the line's face.
        return CODE + line + END if rng.random() < 0.6 else line
    if kind < 0.50:
        return math_line(rng, words)
    if kind < 0.55:
        return inline_math_line(rng, words)
    if kind < 0.58:
        return short_line(rng, words, prose_lines)
    if kind < 0.63:
        return x_height_line(rng, words)
    if kind < 0.73:
        return caps_line(rng, words, names)
    if kind < 0.86:
        return inline_code_line(rng, words)
    if kind < 0.94:
        return CODE + tool_output_line(rng, words) + END
    return bracket_prose_line(rng, words, names)


def fit_document_line(line):
    """Cuts a marked line to MAX_LEN visible characters; an open span is closed."""
    visible = 0
    for i, ch in enumerate(line):
        if ch in SCRIPT_MARKS:
            continue
        visible += 1
        if visible > MAX_LEN:
            cut = line[:i].rstrip()
            opened = max(cut.rfind(m) for m in (SUP, SUB, CODE, ITALIC))
            return cut + END if opened > cut.rfind(END) else cut
    return line


def acceptable_document_line(line):
    plain = "".join(ch for ch in line if ch not in SCRIPT_MARKS)
    if not (1 <= len(plain) <= MAX_LEN) or not plain.strip():
        return False
    return all(ch in ALLOWED or ch in SCRIPT_MARKS for ch in line)


# ------------------------------------------------------------------ the sources
def read_file(path):
    opener = gzip.open if path.endswith(".gz") else open
    try:
        with opener(path, "rb") as f:
            return f.read(2_000_000).decode("utf-8", errors="replace")
    except (OSError, EOFError):
        return ""


def doc_files(limit):
    """Prose files under /usr/share/doc, in a stable order."""
    found = []
    root = "/usr/share/doc"
    if not os.path.isdir(root):
        return found
    pattern = re.compile(r"^(README|NEWS|changelog|FAQ|AUTHORS|THANKS|TODO)[\w.-]*?(\.txt)?(\.gz)?$", re.I)
    for pkg in sorted(os.listdir(root)):
        pdir = os.path.join(root, pkg)
        if not os.path.isdir(pdir):
            continue
        for name in sorted(os.listdir(pdir)):
            if pattern.match(name) and not name.endswith((".html.gz", ".html")):
                found.append(os.path.join(pdir, name))
    return found[:limit]


def man_pages(limit):
    names = []
    for section in ("1", "5", "8", "3"):
        d = f"/usr/share/man/man{section}"
        if os.path.isdir(d):
            names += [os.path.join(d, n) for n in sorted(os.listdir(d)) if n.endswith(".gz")]
    names = names[:limit]

    def render(path):
        env = dict(os.environ, MANWIDTH="200", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        try:
            out = subprocess.run(["man", "-P", "cat", "-l", path], capture_output=True,
                                 env=env, timeout=20)
            return out.stdout.decode("utf-8", errors="replace")
        except (OSError, subprocess.SubprocessError):
            return ""

    with ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
        return list(pool.map(render, names))


def word_list():
    words = []
    for path in ("/usr/share/dict/american-english", "/usr/share/dict/british-english"):
        if os.path.exists(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                words += [w.strip() for w in f if w.strip()]
    return sorted(set(words))


def in_heldout(key, fraction):
    digest = hashlib.sha1(key.encode("utf-8")).digest()
    return int.from_bytes(digest[:4], "little") / 2**32 < fraction


def build(texts, words, args):
    """Turns raw source texts into (train, heldout) line lists."""
    rng = random.Random(args.seed)
    train, heldout = [], []
    seen = set()
    seen_paragraphs = set()
    for text, cap in texts:
        kept = 0
        for para in paragraphs(normalise_text(strip_gutenberg(text))):
            if cap and kept >= cap:
                break
            if para in seen_paragraphs:
                continue
            seen_paragraphs.add(para)
            target = heldout if in_heldout(para, args.heldout_fraction) else train
            for line in wrap(para, rng):
                if rng.random() < args.typographic:
                    line = typographic(line, rng)
                if acceptable(line) and line not in seen:
                    seen.add(line)
                    target.append(line)
                    kept += 1
    if words and args.synthetic > 0:
        plain = [w for w in words if w.isalpha() and w.isascii()]
        names = [w for w in plain if w[:1].isupper() and len(w) >= 3] or ["Smith", "Jones"]
        lower = [w for w in plain if w.islower()] or plain
        wanted = int((len(train) + len(heldout)) * args.synthetic / (1.0 - args.synthetic))
        attempts = 0
        made = 0
        while made < wanted and attempts < wanted * 4:
            attempts += 1
            line = re.sub(r"\s+", " ", synth_line(rng, lower, names)).strip()
            if len(line) > MAX_LEN:
                line = line[:MAX_LEN].rsplit(" ", 1)[0]
            if not acceptable(line) or line in seen:
                continue
            seen.add(line)
            made += 1
            (heldout if in_heldout(line, args.heldout_fraction) else train).append(line)
    if words and args.document_lines > 0:
        # Drawn from a generator of their own, so the rest of the corpus stays as it was.
        doc_rng = random.Random(args.seed * 7919 + 17)
        plain = [w for w in words if w.isalpha() and w.isascii() and w.islower()] or words
        names = [w for w in words if w.isalpha() and w.isascii() and w[:1].isupper()
                 and w[1:].islower() and len(w) >= 3] or plain
        prose = train[:20000]
        wanted = int((len(train) + len(heldout)) * args.document_lines / (1.0 - args.document_lines))
        attempts = 0
        made = 0
        while made < wanted and attempts < wanted * 4:
            attempts += 1
            line = fit_document_line(document_line(doc_rng, plain, prose, names))
            if not acceptable_document_line(line) or line in seen:
                continue
            seen.add(line)
            made += 1
            (heldout if in_heldout(line, args.heldout_fraction) else train).append(line)
    rng.shuffle(train)
    rng.shuffle(heldout)
    return train, heldout


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", required=True, help="output folder (outside the repository)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--input", action="append", default=[],
                        help="extra text file (repeatable); with --only-inputs, the only source")
    parser.add_argument("--only-inputs", action="store_true",
                        help="use just --input files: no shared books, Debian texts or word lists")
    parser.add_argument("--shared", default="/work/shared/corpus", help="folder of source books")
    parser.add_argument("--doc-files", type=int, default=3000, help="max /usr/share/doc files")
    parser.add_argument("--man-pages", type=int, default=1500, help="max manual pages")
    parser.add_argument("--max-lines-per-doc", type=int, default=300,
                        help="cap on lines taken from one Debian document or manual page")
    parser.add_argument("--synthetic", type=float, default=0.3, help="fraction of synthetic lines")
    parser.add_argument("--document-lines", type=float, default=0.0,
                        help="fraction of table-of-contents, code, markup, formula and short "
                             "lines (0: the corpus of the shipped model)")
    parser.add_argument("--typographic", type=float, default=0.4,
                        help="fraction of prose lines given typographic quotes and dashes")
    parser.add_argument("--heldout-fraction", type=float, default=0.03)
    args = parser.parse_args(argv)

    sources = list(args.input)
    if not args.only_inputs and os.path.isdir(args.shared):
        sources += [os.path.join(args.shared, n) for n in sorted(os.listdir(args.shared))
                    if n.endswith(".txt")]
    for path in sources:
        if "/work/shared/eval" in os.path.realpath(path):
            print(f"refusing evaluation data as a source: {path}", file=sys.stderr)
            return 2
    # Books are taken whole; each Debian text is capped so that changelogs do
    # not drown the prose.
    texts = [(read_file(p), 0) for p in sources]
    words = []
    if not args.only_inputs:
        texts += [(read_file(p), args.max_lines_per_doc) for p in doc_files(args.doc_files)]
        texts += [(t, args.max_lines_per_doc) for t in man_pages(args.man_pages)]
        words = word_list()
    elif args.synthetic > 0 or args.document_lines > 0:
        words = sorted({w for t, _ in texts for w in re.findall(r"[A-Za-z]{3,}", t)})

    train, heldout = build(texts, words, args)
    os.makedirs(args.out, exist_ok=True)
    for name, lines in (("train.txt", train), ("heldout.txt", heldout)):
        with open(os.path.join(args.out, name), "w", encoding="utf-8", newline="\n") as f:
            f.writelines(line + "\n" for line in lines)
    chars = {}
    for line in train:
        for ch in line:
            chars[ch] = chars.get(ch, 0) + 1
    with open(os.path.join(args.out, "stats.txt"), "w", encoding="utf-8") as f:
        f.write(f"sources {len(texts)}\ntrain {len(train)}\nheldout {len(heldout)}\n")
        for ch, n in sorted(chars.items(), key=lambda kv: -kv[1]):
            f.write(f"{ord(ch):04X} {ch!r} {n}\n")
    print(f"{len(train)} training lines, {len(heldout)} held-out lines in {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
