#!/usr/bin/env python3
"""Builds hostile archives for trying the archive limits by hand (not part of `make bench`).

Usage: gen_hostile.py DEST [--base-gib N]

DEST gets:
  nest42.zip   42.zip-style nesting: 16 copies per level, 5 levels, N GiB of zeros (default 4)
               in each file at the bottom, deflated twice (about 16^5 * N GiB in all)
  claim.zip    a member whose central directory record (ZIP64) claims 2^41 bytes
  claim.tar    a member whose header (base-256 size) claims 2^41 bytes
  after.txt    a plain file beside them, holding the word "needle"
The 10 GB members come from the shell, once:
  head -c 10G /dev/zero | gzip -1 > zeros.bin.gz
"""
import argparse
import io
import os
import struct
import tarfile
import zipfile
import zlib

HUGE = 1 << 41


def deflated_zeros_zip(gib):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        with z.open("0.bin", "w", force_zip64=True) as out:
            block = bytes(1 << 20)
            for _ in range(gib << 10):
                out.write(block)
    return buf.getvalue()


def nest42(gib):
    level = deflated_zeros_zip(gib)
    for depth in range(4):
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
            for i in range(16):
                z.writestr(f"lib{depth}_{i:x}.zip", level)
        level = buf.getvalue()
    # The top level: 16 copies too.
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for i in range(16):
            z.writestr(f"top_{i:x}.zip", level)
    return buf.getvalue()


def claim_zip():
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("claim.txt", b"needle claimed")
        z.writestr("b.txt", b"needle b")
    data = bytearray(buf.getvalue())
    # Rewrite the first central record: sizes 0xFFFFFFFF and a ZIP64 extra with the claim.
    cd = data.find(b"PK\x01\x02")
    name_len, extra_len = struct.unpack_from("<HH", data, cd + 28)
    assert extra_len == 0
    comp = struct.unpack_from("<I", data, cd + 20)[0]
    struct.pack_into("<II", data, cd + 20, 0xFFFFFFFF, 0xFFFFFFFF)
    extra = struct.pack("<HHQQ", 1, 16, HUGE, comp)
    struct.pack_into("<H", data, cd + 30, len(extra))
    at = cd + 46 + name_len
    data[at:at] = extra
    # The end record's central directory size grows by the extra.
    eocd = data.rfind(b"PK\x05\x06")
    size = struct.unpack_from("<I", data, eocd + 12)[0]
    struct.pack_into("<I", data, eocd + 12, size + len(extra))
    return bytes(data)


def claim_tar():
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=tarfile.USTAR_FORMAT) as t:
        for name, body in (("claim.txt", b"needle claimed"), ("b.txt", b"needle b")):
            info = tarfile.TarInfo(name)
            info.size = len(body)
            t.addfile(info, io.BytesIO(body))
    data = bytearray(buf.getvalue())
    data[124:136] = b"\x80" + HUGE.to_bytes(11, "big")
    data[148:156] = b" " * 8
    data[148:156] = b"%06o\0 " % sum(data[:512])
    return bytes(data)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dest")
    ap.add_argument("--base-gib", type=int, default=4)
    a = ap.parse_args()
    os.makedirs(a.dest, exist_ok=True)
    for name, make in (("claim.zip", claim_zip), ("claim.tar", claim_tar), ("nest42.zip", lambda: nest42(a.base_gib))):
        with open(os.path.join(a.dest, name), "wb") as f:
            f.write(make())
    with open(os.path.join(a.dest, "after.txt"), "w") as f:
        f.write("needle\n")


if __name__ == "__main__":
    main()
