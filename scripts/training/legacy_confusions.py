#!/usr/bin/env python3
"""Counts the legacy engine's confusions on rendered lines and writes an ambiguity table.

Each line image NAME.png in --lines has its transcription in NAME.gt.txt; --ocr holds the
engine's reading of it in NAME.txt. Truth and reading are aligned character by character
(edit distance); every run of differences inside one word is one confusion, read text ->
true text. Confusions seen at least --min-count times, whose two sides have at most
--max-length characters each, become lines "wrong correct 0" (dangerous: the word search
checks whether the true text would make a dictionary word, it never replaces blindly).
Lines read too badly (character error rate above --max-cer) say nothing about single
confusions and are skipped.

  legacy_confusions.py --lines DIR --ocr DIR --out FILE [--min-count N] [--charset FILE]

--charset: a character-set file; confusions with characters outside it are dropped.
"""

import argparse
import collections
import os
import sys


def align(truth, read):
    """Edit-distance alignment; returns a list of (truth_char or '', read_char or '')."""
    n, m = len(truth), len(read)
    dist = [[0] * (m + 1) for _ in range(n + 1)]
    for i in range(n + 1):
        dist[i][0] = i
    for j in range(m + 1):
        dist[0][j] = j
    for i in range(1, n + 1):
        row, prev = dist[i], dist[i - 1]
        for j in range(1, m + 1):
            cost = 0 if truth[i - 1] == read[j - 1] else 1
            row[j] = min(prev[j - 1] + cost, prev[j] + 1, row[j - 1] + 1)
    pairs = []
    i, j = n, m
    while i > 0 or j > 0:
        if i > 0 and j > 0 and dist[i][j] == dist[i - 1][j - 1] + (truth[i - 1] != read[j - 1]):
            pairs.append((truth[i - 1], read[j - 1]))
            i, j = i - 1, j - 1
        elif i > 0 and dist[i][j] == dist[i - 1][j] + 1:
            pairs.append((truth[i - 1], ''))
            i -= 1
        else:
            pairs.append(('', read[j - 1]))
            j -= 1
    pairs.reverse()
    return pairs, dist[n][m]


def confusions(truth, read):
    """(wrong, correct) runs of differences; a run never crosses a space."""
    pairs, _ = align(truth, read)
    found = []
    wrong, correct = '', ''
    for t, r in pairs:
        if t == r:
            if wrong or correct:
                found.append((wrong, correct))
            wrong, correct = '', ''
            continue
        if t == ' ' or r == ' ':
            # Space errors belong to word segmentation, not to the classifier.
            wrong, correct = '', ''
            continue
        wrong += r
        correct += t
    if wrong or correct:
        found.append((wrong, correct))
    return found


def load_charset(path):
    chars = set()
    with open(path, encoding='utf-8') as f:
        lines = f.read().split('\n')
    for line in lines[1:]:
        if line:
            chars.add(line.split(' ')[0])
    return chars


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--lines', required=True)
    ap.add_argument('--ocr', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--min-count', type=int, default=3)
    ap.add_argument('--max-length', type=int, default=3)
    ap.add_argument('--max-cer', type=float, default=0.25)
    ap.add_argument('--charset')
    args = ap.parse_args()
    charset = load_charset(args.charset) if args.charset else None
    counts = collections.Counter()
    used = 0
    for name in sorted(os.listdir(args.lines)):
        if not name.endswith('.gt.txt'):
            continue
        stem = name[:-len('.gt.txt')]
        ocr_path = os.path.join(args.ocr, stem + '.txt')
        if not os.path.exists(ocr_path):
            continue
        with open(os.path.join(args.lines, name), encoding='utf-8') as f:
            truth = ' '.join(f.read().split())
        with open(ocr_path, encoding='utf-8', errors='replace') as f:
            read = ' '.join(f.read().split())
        if not truth:
            continue
        _, distance = align(truth, read)
        if distance > args.max_cer * len(truth):
            continue
        used += 1
        for wrong, correct in confusions(truth, read):
            if not wrong or not correct:
                continue
            if len(wrong) > args.max_length or len(correct) > args.max_length:
                continue
            if charset is not None and not all(c in charset for c in wrong + correct):
                continue
            counts[(wrong, correct)] += 1
    kept = [(w, c, n) for (w, c), n in counts.items() if n >= args.min_count]
    kept.sort(key=lambda x: (-x[2], x[0], x[1]))
    with open(args.out, 'w', encoding='utf-8') as f:
        f.write('v2\n')
        for wrong, correct, _ in kept:
            f.write(f'{wrong} {correct} 0\n')
    print(f'{used} lines, {sum(counts.values())} confusions, {len(kept)} kept', file=sys.stderr)
    for wrong, correct, n in kept[:40]:
        print(f'  {n:5d}  {wrong} -> {correct}', file=sys.stderr)


if __name__ == '__main__':
    main()
