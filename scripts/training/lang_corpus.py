#!/usr/bin/env python3
"""Builds the text-line corpus of one language other than English.

Sources, all from Debian packages: the translated manual pages of the
language (/usr/share/man/LL, rendered with `man -P cat`), the language's
Debian Reference (/usr/share/debian-reference/debian-reference.LL.txt.gz),
and the language's word list (/usr/share/dict/...), which also fills the
synthetic lines: dates, numbers, prices, quotations, questions, URLs and
references written in the language's own conventions (decimal comma, „…“,
« … », ¿…?).

Kept out, for development pages (see make_dev_pages.sh): the Debian
Reference's chapter 12 and every manual page whose name hashes into the
held-out share (dev_man_page() below). TeX Live's documentation is never read.

Lines are set as the typeset documents show them, now and then: manual pages as groff
sets them for print (’ in elisions, ‘…’ for `…'), the Debian Reference as its PDF does
(”…” on both sides, • bullets, …). A share of language-neutral document lines (code,
shell, leaders, formulas, short lines; build_corpus.document_line) is mixed in.

Output (in --out): train.txt, heldout.txt (held out by paragraph, as for
English), stats.txt, and words.txt (the word list used for the synthetic
lines, one word a line). Deterministic for --seed and the installed files.
"""

import argparse
import gzip
import hashlib
import os
import random
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import build_corpus as bc  # noqa: E402

# Per language: manual-page folder, Debian Reference code, word list, extra letters and
# punctuation of its text, month names, quotation styles, and a few words for templates.
LANGS = {
    "deu": dict(
        man="de", ref="de", words="/usr/share/dict/ngerman",
        letters="äöüßÄÖÜẞ„‚»«›‹",
        months="Januar Februar März April Mai Juni Juli August September Oktober November Dezember",
        quotes=[("„", "“"), ("»", "«"), ("‚", "‘"), ("“", "”")],
        date="{d}. {month} {y}", numeric_date="{d:02d}.{m:02d}.{y}", decimal=",", thousands=".",
        words_for=dict(on="am", at="um", see="Siehe", page="S.", said="sagte", fig="Abb.",
                       table="Tab.", vat="MwSt.", incl="inkl.", tel="Tel.", street="Straße"),
    ),
    "fra": dict(
        man="fr", ref="fr", words="/usr/share/dict/french",
        letters="àâæçéèêëîïôœùûüÿÀÂÆÇÉÈÊËÎÏÔŒÙÛÜŸ«»‹›",
        months="janvier février mars avril mai juin juillet août septembre octobre novembre "
               "décembre",
        quotes=[("« ", " »"), ("“", "”"), ("‹ ", " ›"), ("«", "»")],
        date="{d} {month} {y}", numeric_date="{d:02d}/{m:02d}/{y}", decimal=",", thousands=" ",
        words_for=dict(on="le", at="à", see="Voir", page="p.", said="dit", fig="fig.",
                       table="tableau", vat="TVA", incl="TTC", tel="Tél.", street="rue"),
    ),
    "spa": dict(
        man="es", ref="es", words="/usr/share/dict/spanish",
        letters="áéíóúüñÁÉÍÓÚÜÑ¿¡«»ºª",
        months="enero febrero marzo abril mayo junio julio agosto septiembre octubre noviembre "
               "diciembre",
        quotes=[("«", "»"), ("“", "”"), ("‘", "’")],
        date="{d} de {month} de {y}", numeric_date="{d:02d}/{m:02d}/{y}", decimal=",",
        thousands=".",
        words_for=dict(on="el", at="a las", see="Véase", page="pág.", said="dijo", fig="fig.",
                       table="tabla", vat="IVA", incl="incl.", tel="Tel.", street="calle"),
    ),
    "ita": dict(
        man="it", ref="it", words="/usr/share/dict/italian",
        letters="àèéìíîòóùúÀÈÉÌÒÙ«»",
        months="gennaio febbraio marzo aprile maggio giugno luglio agosto settembre ottobre "
               "novembre dicembre",
        quotes=[("«", "»"), ("“", "”"), ("‘", "’")],
        date="{d} {month} {y}", numeric_date="{d:02d}/{m:02d}/{y}", decimal=",", thousands=".",
        words_for=dict(on="il", at="alle", see="Vedi", page="pag.", said="disse", fig="fig.",
                       table="tab.", vat="IVA", incl="incl.", tel="Tel.", street="via"),
    ),
    "por": dict(
        man="pt_BR", ref="pt", words="/usr/share/dict/portuguese",
        letters="áâãàçéêíóôõúüÁÂÃÀÇÉÊÍÓÔÕÚÜ«»ºª",
        months="janeiro fevereiro março abril maio junho julho agosto setembro outubro novembro "
               "dezembro",
        quotes=[("“", "”"), ("«", "»"), ("‘", "’")],
        date="{d} de {month} de {y}", numeric_date="{d:02d}/{m:02d}/{y}", decimal=",",
        thousands=".",
        words_for=dict(on="em", at="às", see="Veja", page="p.", said="disse", fig="fig.",
                       table="tabela", vat="IVA", incl="incl.", tel="Tel.", street="rua"),
    ),
    "nld": dict(
        man="nl", ref=None, words="/usr/share/dict/dutch",
        letters="áéëíïóöúüèÉËÏÖÜ„",
        months="januari februari maart april mei juni juli augustus september oktober november "
               "december",
        quotes=[("„", "”"), ("‘", "’"), ("“", "”")],
        date="{d} {month} {y}", numeric_date="{d:02d}-{m:02d}-{y}", decimal=",", thousands=".",
        words_for=dict(on="op", at="om", see="Zie", page="blz.", said="zei", fig="fig.",
                       table="tabel", vat="btw", incl="incl.", tel="Tel.", street="straat"),
    ),
}

HELD_OUT_MAN_SHARE = 0.03


def dev_man_page(path):
    """True for a manual page kept out of the corpus (development pages come from these)."""
    name = os.path.basename(path)
    return bc.in_heldout("dev-man:" + name, HELD_OUT_MAN_SHARE)


def man_page_paths(folder):
    paths = []
    for section in ("1", "5", "8", "3", "7", "2", "4", "6"):
        d = os.path.join("/usr/share/man", folder, f"man{section}")
        if os.path.isdir(d):
            paths += [os.path.join(d, n) for n in sorted(os.listdir(d)) if n.endswith(".gz")]
    return paths


def render_man_pages(paths, threads):
    def render(path):
        env = dict(os.environ, MANWIDTH="200", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        try:
            out = subprocess.run(["man", "-P", "cat", "-l", path], capture_output=True, env=env,
                                 timeout=30)
            return out.stdout.decode("utf-8", errors="replace")
        except (OSError, subprocess.SubprocessError):
            return ""

    with ThreadPoolExecutor(max_workers=threads) as pool:
        return list(pool.map(render, paths))


def without_held_out_chapters(text):
    """The Debian Reference's text up to its chapter 12 (which, with the appendix after it, is
    kept for development pages)."""
    kept = []
    for line in text.split("\n"):
        if re.match(r"^\S+ 12\. \S", line):
            break
        kept.append(line)
    return "\n".join(kept)


def reference_text(code):
    """The language's Debian Reference without its held-out chapters, or empty text."""
    if not code:
        return ""
    path = f"/usr/share/debian-reference/debian-reference.{code}.txt.gz"
    if not os.path.exists(path):
        return ""
    with gzip.open(path, "rb") as f:
        return without_held_out_chapters(f.read().decode("utf-8", errors="replace"))


# groff prints an option's dashes and the dash of a NAME line as minus signs, which the
# page's text layer names "-"; the renderer labels the minus back (--label-fold).
PRINTED_MINUS = "−"


def print_typography(line):
    """A manual-page line as groff sets it for print: ’ inside words, ‘…’ for `…', minus
    signs for the dashes of options."""
    line = re.sub(r"(?:(?<=^)|(?<=[\s\[(|,]))-{1,2}(?=[\w\[])",
                  lambda m: PRINTED_MINUS * len(m.group(0)), line)
    line = re.sub(r"(?<=\w) - (?=\w)", f" {PRINTED_MINUS} ", line)
    line = re.sub(r"(?<=\w)'(?=\w)", "’", line)
    line = re.sub(r"``(.*?)''", r"‘‘\1’’", line)
    return re.sub(r"`([^`']*)'", r"‘\1’", line)


def reference_typography(line):
    """A Debian Reference line as its PDF sets it: "x" as ”x”, * items as • items, … ."""
    if line.count('"') % 2 == 0:
        line = line.replace('"', "”")
    line = re.sub(r"(^|\s)\* ", r"\1• ", line)
    return line.replace("...", "…")


def charset_characters(path):
    """The characters of a character set file (text form), or None without a file."""
    if not path:
        return None
    chars = {" "}
    with open(path, encoding="utf-8") as f:
        next(f, None)
        for entry in f:
            field = entry.split(" ", 1)[0]
            if field and field not in ("NULL", "Joined") and not field.startswith("|"):
                chars.update(field)
    return chars


def read_words(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8", errors="replace") as f:
        return sorted({w.strip() for w in f if w.strip() and " " not in w.strip()})


def number(rng, conventions, decimals=None):
    value = rng.choice([rng.randint(0, 99), rng.randint(100, 9999), rng.randint(10000, 9999999)])
    text = f"{value:,}".replace(",", conventions["thousands"])
    if decimals:
        text += conventions["decimal"] + f"{rng.randint(0, 10 ** decimals - 1):0{decimals}d}"
    return text


def synth_line(rng, conventions, words, names):
    """A document-like line in the language's conventions."""
    w = lambda: rng.choice(words)
    cap = lambda s: s[:1].upper() + s[1:]
    t = conventions["words_for"]
    months = conventions["months"].split()
    kind = rng.randrange(14)
    if kind == 0:
        d, m, y = rng.randint(1, 28), rng.randint(1, 12), rng.randint(1890, 2039)
        date = rng.choice([conventions["date"], conventions["numeric_date"]]).format(
            d=d, m=m, y=y, month=months[m - 1])
        return f"{cap(w())} {w()} {t['on']} {date}, {t['at']} {rng.randint(0, 23)}:{rng.randint(0, 59):02d}"
    if kind == 1:
        cur = rng.choice(["€", "EUR", "$", "£"])
        amount = number(rng, conventions, 2)
        price = f"{amount} {cur}" if rng.random() < 0.7 else f"{cur} {amount}"
        return f"{cap(w())} {w()}: {price} ({t['incl']} {rng.randint(5, 25)} % {t['vat']})"
    if kind == 2:
        pct = f"{rng.uniform(0.1, 99):.1f}".replace(".", conventions["decimal"])
        return f"{cap(w())} {w()} {pct} % ({number(rng, conventions)} {w()})"
    if kind in (3, 4):
        open_q, close_q = rng.choice(conventions["quotes"])
        q = " ".join(rng.choice(words) for _ in range(rng.randint(2, 6)))
        return rng.choice([f"{open_q}{cap(q)}{close_q}, {t['said']} {rng.choice(names)}.",
                           f"{cap(w())} {w()} {open_q}{q}{close_q} {w()}.",
                           f"{rng.choice(names)}: {open_q}{cap(q)}!{close_q}"])
    if kind == 5:
        q = " ".join(rng.choice(words) for _ in range(rng.randint(2, 6)))
        if "¿" in conventions["letters"]:
            return rng.choice([f"¿{cap(q)}?", f"¡{cap(q)}!", f"{cap(w())}, ¿{q}?"])
        return f"{cap(q)}?" if rng.random() < 0.6 else f"{cap(q)}!"
    if kind == 6:
        host = f"{rng.choice(['www.', 'ftp.', ''])}{w().lower()}.{rng.choice(['de', 'fr', 'es', 'it', 'pt', 'nl', 'org', 'com'])}"
        return f"{t['see']} https://{host}/{w().lower()}{rng.choice(['', '.html', '/'])}"
    if kind == 7:
        return (f"{cap(w())} {w()} [{rng.choice(names)[:3]}{rng.randint(0, 99):02d}], "
                f"{t['page']} {rng.randint(1, 400)}")
    if kind == 8:
        return (f"{rng.randint(1, 12)}.{rng.randint(1, 9)} {cap(w())} {w()} "
                f"({t['fig']} {rng.randint(1, 40)}, {t['table']} {rng.randint(1, 9)})")
    if kind == 9:
        return (f"{t['tel']} +{rng.randint(30, 49)} {rng.randint(10, 999)} {rng.randint(100000, 9999999)}, "
                f"{cap(w())}{t['street'] if conventions is LANGS['deu'] else ' ' + t['street']} {rng.randint(1, 200)}")
    if kind == 10:
        value = f"{rng.uniform(0, 999):.2f}".replace(".", conventions["decimal"])
        return f"{cap(w())}: {value} {rng.choice(['kg', 'mm', 'cm', 'km', 'MB', 'GB', 'ms', '°C', 'm²'])} ± {rng.randint(1, 9)}"
    if kind == 11:
        return f"{rng.choice(['•', '–', '-', '1.', '2.', 'a)', 'b)'])} {cap(' '.join(rng.choice(words) for _ in range(rng.randint(2, 7))))}"
    if kind == 12:
        return "  ".join([cap(w())] + [number(rng, conventions, rng.choice([0, 0, 2])) for _ in range(rng.randint(2, 4))])
    ws = [rng.choice(words) for _ in range(rng.randint(3, 9))]
    ws = [x.upper() if rng.random() < 0.08 else cap(x) if rng.random() < 0.3 else x for x in ws]
    return " ".join(ws) + rng.choice([".", ",", ";", ":", "!", "?", ""])


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--lang", required=True, choices=sorted(LANGS))
    parser.add_argument("--out", required=True, help="output folder (outside the repository)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--max-lines-per-doc", type=int, default=400)
    parser.add_argument("--synthetic", type=float, default=0.3)
    parser.add_argument("--typographic", type=float, default=0.3)
    parser.add_argument("--heldout-fraction", type=float, default=0.03)
    parser.add_argument("--print-typography", type=float, default=0.5,
                        help="share of manual-page lines set as groff prints them")
    parser.add_argument("--reference-typography", type=float, default=0.6,
                        help="share of Debian Reference lines set as its PDF shows them")
    parser.add_argument("--document-lines", type=float, default=0.08,
                        help="share of code, shell, leader, formula and short lines")
    parser.add_argument("--charset", help="keep only lines within this character set (a "
                        "refinement of a model whose character set must not change)")
    args = parser.parse_args(argv)
    conventions = LANGS[args.lang]
    bc.ALLOWED.update(conventions["letters"])

    pages = [p for p in man_page_paths(conventions["man"]) if not dev_man_page(p)]
    texts = [(t, args.max_lines_per_doc) for t in render_man_pages(pages, args.threads)]
    ref_texts = []
    ref = reference_text(conventions["ref"])
    if ref:
        # The reference is cut into chapter-sized pieces so that the per-document cap still
        # lets most of it in.
        pieces = re.split(r"\n(?=\d+\.\d+\. )", ref)
        ref_texts = [(p, args.max_lines_per_doc) for p in pieces]
    words = [w for w in read_words(conventions["words"]) if w.isalpha() and len(w) >= 2]
    names = [w for w in words if w[:1].isupper() and len(w) >= 3] or ["Müller", "Dupont"]
    lower = [w for w in words if w.islower()] or words

    class Args:
        pass
    build_args = Args()
    build_args.seed = args.seed
    build_args.typographic = 0.0  # the English quotes of typographic() do not fit here
    build_args.heldout_fraction = args.heldout_fraction
    build_args.synthetic = 0.0
    # Held-out lines are chosen by paragraph before any typography, so the split does not
    # depend on it.
    train, heldout = bc.build(texts, [], build_args)
    print_rng = random.Random(args.seed + 31)
    for lines in (train, heldout):
        for i, line in enumerate(lines):
            if print_rng.random() < args.print_typography:
                lines[i] = print_typography(line)
    if ref_texts:
        ref_train, ref_heldout = bc.build(ref_texts, [], build_args)
        for lines in (ref_train, ref_heldout):
            for i, line in enumerate(lines):
                if print_rng.random() < args.reference_typography:
                    lines[i] = reference_typography(line)
        train += ref_train
        heldout += ref_heldout

    rng = random.Random(args.seed + 17)
    seen = set(train) | set(heldout)
    wanted = int((len(train) + len(heldout)) * args.synthetic / (1.0 - args.synthetic))
    made = attempts = 0
    while made < wanted and attempts < wanted * 4 and lower:
        attempts += 1
        line = re.sub(r"\s+", " ", synth_line(rng, conventions, lower, names)).strip()
        if len(line) > bc.MAX_LEN:
            line = line[:bc.MAX_LEN].rsplit(" ", 1)[0]
        if not bc.acceptable(line) or line in seen:
            continue
        seen.add(line)
        made += 1
        (heldout if bc.in_heldout(line, args.heldout_fraction) else train).append(line)
    doc_rng = random.Random(args.seed + 53)
    prose = train[:20000]
    wanted = int((len(train) + len(heldout)) * args.document_lines / (1.0 - args.document_lines))
    made_doc = attempts = 0
    while made_doc < wanted and attempts < wanted * 4 and lower:
        attempts += 1
        line = bc.fit_document_line(bc.document_line(doc_rng, lower, prose, names))
        if not bc.acceptable_document_line(line) or line in seen:
            continue
        seen.add(line)
        made_doc += 1
        (heldout if bc.in_heldout(line, args.heldout_fraction) else train).append(line)
    # Prose quotes in the language's style now and then (man pages mostly use straight ones).
    open_q, close_q = conventions["quotes"][0]
    for lines in (train, heldout):
        for i, line in enumerate(lines):
            if '"' in line and rng.random() < args.typographic:
                parts = line.split('"')
                if len(parts) % 2 == 1:
                    lines[i] = "".join(p + (open_q if k % 2 == 0 else close_q)
                                       for k, p in enumerate(parts[:-1])) + parts[-1]
    allowed = charset_characters(args.charset)
    if allowed is not None:
        allowed |= bc.SCRIPT_MARKS | {PRINTED_MINUS}
        train = [line for line in train if set(line) <= allowed]
        heldout = [line for line in heldout if set(line) <= allowed]
    rng.shuffle(train)
    rng.shuffle(heldout)
    os.makedirs(args.out, exist_ok=True)
    for name, lines in (("train.txt", train), ("heldout.txt", heldout)):
        with open(os.path.join(args.out, name), "w", encoding="utf-8", newline="\n") as f:
            f.writelines(line + "\n" for line in lines)
    with open(os.path.join(args.out, "words.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.writelines(w + "\n" for w in words)
    chars = {}
    for line in train:
        for ch in line:
            chars[ch] = chars.get(ch, 0) + 1
    with open(os.path.join(args.out, "stats.txt"), "w", encoding="utf-8") as f:
        f.write(f"lang {args.lang}\nman pages {len(pages)}\nsynthetic {made}\n"
                f"document lines {made_doc}\n"
                f"train {len(train)}\nheldout {len(heldout)}\n")
        for ch, n in sorted(chars.items(), key=lambda kv: -kv[1]):
            f.write(f"{ord(ch):04X} {ch!r} {n}\n")
    print(f"{args.lang}: {len(train)} training lines, {len(heldout)} held-out lines in {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
