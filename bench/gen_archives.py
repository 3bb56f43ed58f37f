#!/usr/bin/env python3
"""Builds a deterministic corpus for the archive benchmark.

Usage: gen_archives.py DEST [--zips N] [--tars N] [--texts N] [--sevens N] [--nested N] [--seed S]

DEST gets N ZIP archives (deflate) and N .tar.gz archives with 20 to 50 text members each,
plus a number of plain .txt files. About one member in eight holds the keyword
"zephyrine", in a random letter case. --sevens adds N .7z archives of the same kind (made with
7zz); --nested adds N ZIPs that each hold a .tar.gz holding two ZIPs, with members at every
level. DEST/.truth lists every member holding the keyword, as "archive > member > ...". A
corpus already built with the same arguments is left as it is.
"""
import argparse
import io
import os
import random
import shutil
import subprocess
import tarfile
import tempfile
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


TRUTH = []


def members(rng, n, where):
    for i in range(n):
        folder = rng.choice(["", "docs/", "notes/", "src/deep/"])
        hit = rng.random() < 0.125
        if hit:
            TRUTH.append(f"{where} > {folder}m{i:02d}.txt")
        yield f"{folder}m{i:02d}.txt", text(rng, hit)


def zip_bytes(rng, n, where):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members(rng, n, where):
            z.writestr(name, data)
    return buf.getvalue()


def add_to_tar(t, name, data):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    info.mtime = 1700000000
    t.addfile(info, io.BytesIO(data))


def seven(rng, path, n):
    with tempfile.TemporaryDirectory() as tmp:
        for name, data in members(rng, n, path):
            os.makedirs(os.path.join(tmp, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(tmp, name), "wb") as f:
                f.write(data)
        subprocess.run(["7zz", "a", "-bd", "-y", os.path.abspath(path), "."], cwd=tmp, check=True,
                       stdout=subprocess.DEVNULL)


def nested(rng, path):
    inner = io.BytesIO()
    with tarfile.open(fileobj=inner, mode="w:gz") as t:
        for j in range(2):
            add_to_tar(t, f"in{j}.zip", zip_bytes(rng, rng.randint(10, 25), f"{path} > mid.tar.gz > in{j}.zip"))
        for name, data in members(rng, rng.randint(5, 10), f"{path} > mid.tar.gz"):
            add_to_tar(t, name, data)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("mid.tar.gz", inner.getvalue())
        for name, data in members(rng, rng.randint(5, 10), path):
            z.writestr(name, data)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dest")
    ap.add_argument("--zips", type=int, default=200)
    ap.add_argument("--tars", type=int, default=200)
    ap.add_argument("--texts", type=int, default=100)
    ap.add_argument("--sevens", type=int, default=0)
    ap.add_argument("--nested", type=int, default=0)
    ap.add_argument("--seed", type=int, default=7)
    a = ap.parse_args()
    stamp = os.path.join(a.dest, ".corpus")
    key = f"{a.zips} {a.tars} {a.texts} {a.sevens} {a.nested} {a.seed}\n"
    if os.path.exists(stamp) and open(stamp).read() == key:
        return
    rng = random.Random(a.seed)
    if os.path.exists(a.dest):
        shutil.rmtree(a.dest)
    os.makedirs(a.dest)
    for i in range(a.zips):
        path = os.path.join(a.dest, f"pack{i:03d}.zip")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in members(rng, rng.randint(20, 50), path):
                z.writestr(name, data)
    for i in range(a.tars):
        path = os.path.join(a.dest, f"bundle{i:03d}.tar.gz")
        with tarfile.open(path, "w:gz") as t:
            for name, data in members(rng, rng.randint(20, 50), path):
                add_to_tar(t, name, data)
    for i in range(a.sevens):
        seven(rng, os.path.join(a.dest, f"seven{i:03d}.7z"), rng.randint(20, 50))
    for i in range(a.nested):
        nested(rng, os.path.join(a.dest, f"nest{i:03d}.zip"))
    for i in range(a.texts):
        path = os.path.join(a.dest, f"plain{i:03d}.txt")
        hit = rng.random() < 0.125
        if hit:
            TRUTH.append(path)
        with open(path, "wb") as f:
            f.write(text(rng, hit))
    with open(os.path.join(a.dest, ".truth"), "w") as f:
        f.write("".join(sorted(t + "\n" for t in TRUTH)))
    with open(stamp, "w") as f:
        f.write(key)


if __name__ == "__main__":
    main()
