#!/usr/bin/env python3
"""Builds a deterministic tree of many small text files for the load benchmark.

Usage: gen_million.py DEST [--files N] [--per-folder M] [--planted K] [--seed S]

DEST/gNN/fNNN/ folders of M files each (100 folders per group folder), N files in all, each
4 to 300 bytes of lower-case filler text. K files, picked by the seed, also hold the keyword
KEYWORD below; the filler never contains q, x or z, so no other file can match it, in any
case. The same arguments always give the same tree.

Beside the tree, DEST.truth lists what a search must find:
    files N
    txt T            (files whose name ends in ".txt")
    planted K
    then the K planted paths, one a line, sorted.
A tree already built with the same arguments is left as it is (DEST.stamp says how it was built).
"""
import argparse
import os
import random
import sys

KEYWORD = "Quixzotl"
SYLLABLES = ["ka", "lo", "mi", "ne", "ru", "sa", "to", "vi", "be", "do", "fa", "gu", "ha", "ji", "po", "we"]
# (extension, weight)
EXTENSIONS = [(".txt", 4), (".log", 2), (".c", 2), (".md", 1), (".dat", 1), ("", 1)]


def filler(rng, size):
    words = []
    n = 0
    while n < size:
        w = "".join(rng.choice(SYLLABLES) for _ in range(rng.randint(1, 4)))
        words.append(w)
        n += len(w) + 1
    return (" ".join(words) + "\n")[:size].encode()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dest")
    ap.add_argument("--files", type=int, default=1_000_000)
    ap.add_argument("--per-folder", type=int, default=1000)
    ap.add_argument("--planted", type=int, default=25)
    ap.add_argument("--seed", type=int, default=7)
    a = ap.parse_args()

    dest = a.dest.rstrip("/")
    stamp = f"files={a.files} per_folder={a.per_folder} planted={a.planted} seed={a.seed} keyword={KEYWORD}\n"
    marker = dest + ".stamp"
    if os.path.exists(marker) and open(marker).read() == stamp and os.path.exists(dest + ".truth"):
        return 0
    if os.path.exists(dest) and os.listdir(dest):
        sys.exit(f"gen_million: {dest} exists and was built differently; remove it first")

    rng = random.Random(a.seed)
    ext_pool = [e for e, w in EXTENSIONS for _ in range(w)]
    planted = set(rng.sample(range(a.files), a.planted))
    # A pool of filler blocks, so that building a million files costs file creation, not text.
    blocks = [filler(rng, 300) for _ in range(4096)]
    planted_paths = []
    txt = 0
    folder = None
    for i in range(a.files):
        if i % a.per_folder == 0:
            f = i // a.per_folder
            folder = os.path.join(dest, f"g{f // 100:02d}", f"f{f % 100:03d}")
            os.makedirs(folder, exist_ok=True)
        ext = rng.choice(ext_pool)
        name = f"{rng.choice(SYLLABLES)}{rng.choice(SYLLABLES)}_{i:07d}{ext}"
        size = rng.randint(4, 300)
        data = rng.choice(blocks)[:size]
        if i in planted:
            cut = rng.randint(0, len(data))
            data = data[:cut] + KEYWORD.encode() + data[cut:]
            planted_paths.append(os.path.join(folder, name))
        if ext == ".txt":
            txt += 1
        with open(os.path.join(folder, name), "wb") as fh:
            fh.write(data)

    with open(dest + ".truth", "w") as t:
        t.write(f"files {a.files}\ntxt {txt}\nplanted {len(planted_paths)}\n")
        t.writelines(p + "\n" for p in sorted(planted_paths))
    with open(marker, "w") as m:
        m.write(stamp)
    return 0


if __name__ == "__main__":
    sys.exit(main())
