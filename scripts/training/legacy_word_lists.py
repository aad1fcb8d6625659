#!/usr/bin/env python3
"""Frequent-word and word-pair lists of a corpus for the legacy engine's word graphs.

  legacy_word_lists.py --text FILE --freq OUT --bigram OUT [--freq-words N]
                       [--bigram-min-count N] [--bigram-max N]

Words are the corpus tokens with leading and trailing punctuation removed that consist of
letters (and inner apostrophes or hyphens). --freq receives the N most frequent words (case as
written), one per line. --bigram receives the pairs of neighbouring words of a line seen at least
--bigram-min-count times (at most --bigram-max, the most frequent first), as "first second"
with every digit written as "?"; words of digits count as words here.
"""

import argparse
import collections
import re

PUNCT = '.,;:!?"\'()[]{}<>«»“”‘’—–-…*/\\'
WORD = re.compile(r"^[^\W\d_]+(?:['’\-][^\W\d_]+)*$")
PAIR_WORD = re.compile(r"^(?:[^\W_]+(?:['’\-][^\W_]+)*)$")


def tokens(line):
    for raw in line.split():
        token = raw.strip(PUNCT)
        if token:
            yield token


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--text', required=True)
    ap.add_argument('--freq', required=True)
    ap.add_argument('--bigram', required=True)
    ap.add_argument('--freq-words', type=int, default=5000)
    ap.add_argument('--bigram-min-count', type=int, default=3)
    ap.add_argument('--bigram-max', type=int, default=200000)
    args = ap.parse_args()
    words = collections.Counter()
    pairs = collections.Counter()
    with open(args.text, encoding='utf-8', errors='replace') as f:
        for line in f:
            previous = None
            for token in tokens(line):
                if WORD.match(token):
                    words[token] += 1
                if not PAIR_WORD.match(token):
                    previous = None
                    continue
                token = re.sub(r'\d', '?', token)
                if previous is not None:
                    pairs[(previous, token)] += 1
                previous = token
    with open(args.freq, 'w', encoding='utf-8') as f:
        for word, _ in words.most_common(args.freq_words):
            f.write(word + '\n')
    kept = [(p, n) for p, n in pairs.most_common(args.bigram_max) if n >= args.bigram_min_count]
    with open(args.bigram, 'w', encoding='utf-8') as f:
        for (a, b), _ in kept:
            f.write(f'{a} {b}\n')


if __name__ == '__main__':
    main()
