#!/usr/bin/env python3
"""Builds a deterministic tree of empty files for the walk benchmarks.

Usage: gen_tree.py DEST [--files N] [--folders M] [--seed S]

The same arguments always give the same tree. Names mix common extensions, upper-case
extensions, names without a dot and hidden names. A tree already built with the same
arguments is left as it is.
"""
import argparse
import os
import random
import sys

SYLLABLES = ["ka", "lo", "mi", "ne", "ru", "sa", "to", "vi", "be", "do", "fa", "gu", "ha", "ji", "po", "ze"]
# (extension, weight); "" means no dot at all.
EXTENSIONS = [
    (".txt", 12), (".log", 5), (".LOG", 1), (".c", 8), (".h", 8), (".py", 6), (".js", 6), (".json", 4),
    (".md", 4), (".jpg", 8), (".JPG", 2), (".png", 6), (".pdf", 3), (".PDF", 1), (".docx", 2), (".tar.gz", 1),
    (".zip", 1), (".o", 5), (".html", 4), (".css", 2), ("", 6),
]
BARE = ["Makefile", "README", "LICENSE", "CHANGELOG", "Dockerfile", "configure"]
HIDDEN = [".gitignore", ".env", ".editorconfig", ".hidden.log", ".cache.txt"]


def word(rng, parts):
    return "".join(rng.choice(SYLLABLES) for _ in range(parts))


def file_name(rng, ext_pool):
    r = rng.random()
    if r < 0.03:
        return rng.choice(HIDDEN) if rng.random() < 0.5 else "." + word(rng, 2)
    ext = rng.choice(ext_pool)
    if ext == "":
        return rng.choice(BARE) if rng.random() < 0.3 else word(rng, 3)
    stem = word(rng, rng.randint(1, 4))
    if rng.random() < 0.2:
        stem += "_" + str(rng.randint(0, 9999))
    return stem + ext


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dest")
    ap.add_argument("--files", type=int, default=200_000)
    ap.add_argument("--folders", type=int, default=20_000)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()

    stamp = f"files={a.files} folders={a.folders} seed={a.seed}\n"
    marker = a.dest.rstrip("/") + ".stamp"  # beside the tree, so the tree holds exactly N files
    if os.path.exists(marker) and open(marker).read() == stamp:
        return 0
    if os.path.exists(a.dest) and os.listdir(a.dest):
        sys.exit(f"gen_tree: {a.dest} exists and was built differently; remove it first")

    rng = random.Random(a.seed)
    ext_pool = [e for e, w in EXTENSIONS for _ in range(w)]
    folders = [(a.dest, 0)]
    os.makedirs(a.dest, exist_ok=True)
    while len(folders) < a.folders:
        # Mostly recent folders as parents: gives depth without a single deep chain.
        lo = max(0, len(folders) - 200)
        parent, depth = folders[rng.randrange(lo, len(folders))] if rng.random() < 0.8 else rng.choice(folders)
        if depth >= 9:
            parent, depth = folders[0]
        path = os.path.join(parent, word(rng, 2) + ("_" + str(len(folders)) if rng.random() < 0.5 else ""))
        if os.path.exists(path):
            continue
        os.mkdir(path)
        folders.append((path, depth + 1))

    made = 0
    while made < a.files:
        folder, _ = folders[rng.randrange(len(folders))]
        path = os.path.join(folder, file_name(rng, ext_pool))
        if os.path.exists(path):
            continue
        open(path, "wb").close()
        made += 1

    with open(marker, "w") as f:
        f.write(stamp)
    return 0


if __name__ == "__main__":
    sys.exit(main())
