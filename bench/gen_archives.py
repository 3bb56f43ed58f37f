#!/usr/bin/env python3
"""Builds a deterministic corpus for the archive benchmark.

Usage: gen_archives.py DEST [--zips N] [--tars N] [--texts N] [--seed S]

DEST gets N ZIP archives (deflate) and N .tar.gz archives with 20 to 50 text members each,
plus a number of plain .txt files. About one member in eight holds the keyword
"zephyrine", in a random letter case. A corpus already built with the same arguments is
left as it is.
"""
import argparse
import io
import os
import random
import tarfile
import zipfile

WORDS = ("alpha beta gamma delta river stone cloud ember forest meadow lantern harbor copper "
         "violet thunder quiet amber willow marble falcon").split()
KEYWORD = "zephyrine"


def text(rng, with_keyword):
    words = [rng.choice(WORDS) for _ in range(rng.randint(300, 3000))]
    if with_keyword:
        k = "".join(c.upper() if rng.random() < 0.3 else c for c in KEYWORD)
        words.insert(rng.randrange(len(words)), k)
    lines = [" ".join(words[i:i + 12]) for i in range(0, len(words), 12)]
    return ("\n".join(lines) + "\n").encode()


def members(rng, n):
    for i in range(n):
        folder = rng.choice(["", "docs/", "notes/", "src/deep/"])
        yield f"{folder}m{i:02d}.txt", text(rng, rng.random() < 0.125)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dest")
    ap.add_argument("--zips", type=int, default=200)
    ap.add_argument("--tars", type=int, default=200)
    ap.add_argument("--texts", type=int, default=100)
    ap.add_argument("--seed", type=int, default=7)
    a = ap.parse_args()
    stamp = os.path.join(a.dest, ".corpus")
    key = f"{a.zips} {a.tars} {a.texts} {a.seed}\n"
    if os.path.exists(stamp) and open(stamp).read() == key:
        return
    rng = random.Random(a.seed)
    os.makedirs(a.dest, exist_ok=True)
    for i in range(a.zips):
        with zipfile.ZipFile(os.path.join(a.dest, f"pack{i:03d}.zip"), "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in members(rng, rng.randint(20, 50)):
                z.writestr(name, data)
    for i in range(a.tars):
        with tarfile.open(os.path.join(a.dest, f"bundle{i:03d}.tar.gz"), "w:gz") as t:
            for name, data in members(rng, rng.randint(20, 50)):
                info = tarfile.TarInfo(name)
                info.size = len(data)
                info.mtime = 1700000000
                t.addfile(info, io.BytesIO(data))
    for i in range(a.texts):
        with open(os.path.join(a.dest, f"plain{i:03d}.txt"), "wb") as f:
            f.write(text(rng, rng.random() < 0.125))
    with open(stamp, "w") as f:
        f.write(key)


if __name__ == "__main__":
    main()
