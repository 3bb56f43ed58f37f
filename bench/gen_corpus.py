#!/usr/bin/env python3
"""Builds the content-search corpus: real text that nobody here wrote.

Copies /usr/include, /usr/share/doc and the Python standard library (without site-packages) into
OUT/tree, in sorted order, up to a size cap; plants rare keywords into a fixed set of text files;
makes a UTF-16 copy (little-endian, with byte-order mark) of part of the text in OUT/tree16; and
writes the expected file lists to OUT/truth/*.txt. The same machine always gives the same corpus.

Keywords (checked to be absent before planting):
  ASCII      "Quillfeather", planted as "Quillfeather", "QUILLFEATHER" (whole words) and
             "quillfeathery" (inside a word)
  non-ASCII  "Žluťoučký", planted as "žluťoučký" and "ŽLUŤOUČKÝ"
  hex        the bytes 4D 5A 90 00, planted into text files (natural occurrences count too)
"""
import os
import random
import shutil
import sys
import sysconfig

CAP = 520 * 1024 * 1024
UTF16_CAP = 150 * 1024 * 1024  # source bytes of text turned into UTF-16
PLANT_EVERY = 331
HEX = b"\x4d\x5a\x90\x00"
ASCII_KW = "quillfeather"
NONASCII_KW = "žluťoučký"


def sources():
    stdlib = sysconfig.get_paths()["stdlib"]
    return [("include", "/usr/include"), ("doc", "/usr/share/doc"), ("pystdlib", stdlib)]


def listing(root):
    out = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames if d != "site-packages")
        for name in sorted(filenames):
            path = os.path.join(dirpath, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            out.append(path)
    return out


def is_text(data):
    if b"\0" in data:
        return False
    try:
        data.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


def plant(data, word, rng):
    """Puts ` word ` at the start of a random line."""
    lines = data.split(b"\n")
    i = rng.randrange(len(lines))
    lines[i] = b" " + word.encode("utf-8") + b" " + lines[i]
    return b"\n".join(lines)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: gen_corpus.py OUT")
    out = os.path.abspath(sys.argv[1])
    tree, tree16, truth_dir = (os.path.join(out, d) for d in ("tree", "tree16", "truth"))
    for d in (tree, tree16, truth_dir):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    rng = random.Random(20241215)
    total = 0
    text_files = []
    files = []
    for prefix, root in sources():
        if total >= CAP:
            break
        for src in listing(root):
            try:
                with open(src, "rb") as f:
                    data = f.read()
            except OSError:
                continue
            if total + len(data) > CAP:
                total = CAP
                break
            if ASCII_KW.encode() in data.lower():
                continue
            if NONASCII_KW in data.decode("utf-8", "ignore").lower():
                continue
            dst = os.path.join(tree, prefix, os.path.relpath(src, root))
            files.append((dst, data))
            if is_text(data) and 200 <= len(data) <= 4 * 1024 * 1024:
                text_files.append(len(files) - 1)
            total += len(data)
    truth = {k: set() for k in ("ci", "case", "whole", "nonascii", "hex", "utf16")}
    variants = ["Quillfeather", "QUILLFEATHER", "quillfeathery"]
    for n, idx in enumerate(text_files):
        dst, data = files[idx]
        kind = n % PLANT_EVERY
        if kind == 0:
            v = variants[(n // PLANT_EVERY) % 3]
            data = plant(data, v, rng)
            truth["ci"].add(dst)
            if v == "Quillfeather":
                truth["case"].add(dst)
            if v != "quillfeathery":
                truth["whole"].add(dst)
        elif kind == 100:
            v = ["žluťoučký", "ŽLUŤOUČKÝ"][(n // PLANT_EVERY) % 2]
            data = plant(data, v, rng)
            truth["nonascii"].add(dst)
        elif kind == 200:
            pos = rng.randrange(len(data))
            data = data[:pos] + HEX + data[pos:]
        files[idx] = (dst, data)
    text16 = 0
    for dst, data in files:
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        with open(dst, "wb") as f:
            f.write(data)
        if HEX in data:
            truth["hex"].add(dst)
        if text16 < UTF16_CAP and is_text(data):
            text16 += len(data)
            dst16 = os.path.join(tree16, os.path.relpath(dst, tree))
            os.makedirs(os.path.dirname(dst16), exist_ok=True)
            with open(dst16, "wb") as f:
                f.write(b"\xff\xfe" + data.decode("utf-8").encode("utf-16-le"))
            if dst in truth["ci"]:
                truth["utf16"].add(dst16)
    for name, paths in truth.items():
        with open(os.path.join(truth_dir, name + ".txt"), "w") as f:
            f.writelines(p + "\n" for p in sorted(paths))
    print(f"corpus: {len(files)} files, {total / 2**20:.0f} MiB in {tree}; "
          f"UTF-16 copy of {text16 / 2**20:.0f} MiB of text in {tree16}; "
          + ", ".join(f"{k} {len(v)}" for k, v in truth.items()))


if __name__ == "__main__":
    main()
