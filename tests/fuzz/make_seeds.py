#!/usr/bin/env python3
"""Writes small seed corpora for the fuzz targets into DIR/<target>/ (deterministic)."""
import gzip, io, lzma, os, random, struct, sys, tarfile, zipfile, zlib

out = sys.argv[1]
rnd = random.Random(1234)

def put(target, name, data):
    d = os.path.join(out, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)

put("ini_fuzz", "basic", b"[Settings]\r\npath = C:\\data\r\nmasks = *.txt, *.log\r\n\r\n")
put("ini_fuzz", "cont", b"[A]\nkey: first\n  second line\n; comment\n# other\n[B]\nX=1\n")
put("lang_json_fuzz", "merge", '{"English": {"report_found": "Hits"}, "Klingon": {"btn_start": "Q"}}'.encode())
put("lang_json_fuzz", "bom", b"\xef\xbb\xbf" + b'{"Deutsch": {"x": "y"}}')
put("lang_json_fuzz", "bad", b'{"English": "not a table"}')
put("wildcard_fuzz", "set", b"\x06*.[a-c]?file.txt")
put("wildcard_fuzz", "bang", b"\x05[!a]*b.txt")
put("wildcard_fuzz", "kelvin", b"\x06*.kogx.\xe2\x84\xaaog")  # a Kelvin sign folds to k
put("hex_keyword_fuzz", "mz", b"4D 5A 90 00")
put("hex_keyword_fuzz", "tab", b"4d5a\t90\n00")
put("text_codecs_fuzz", "mixed", "Příliš žluťoučký kůň".encode("utf-8") + b"\xff\xfe\x00\xd8" + "İ".encode("utf-16"))
put("text_codecs_fuzz", "cp1250", "ěščřžýáíé".encode("cp1250") + bytes([0x81, 0x83, 0x88, 0x90, 0x98]))

def zip_bytes(method, names):
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w", compression=method) as z:
        for n in names:
            z.writestr(n, ("keyword %s " % n) * 40)
    return b.getvalue()

# archive_stream_fuzz: the first byte picks the formats (0 tar, 1 any, 2 a compressed file);
# tar_fuzz: the name the file is opened under (0 .tar, 1 .7z, 2 .gz, 3 .cpio).
STREAM_TAR, STREAM_ANY, STREAM_COMPRESSED = b"\x00", b"\x01", b"\x02"
NAME_TAR, NAME_7Z, NAME_GZ, NAME_CPIO = b"\x00", b"\x01", b"\x02", b"\x03"

for name, data in (("stored.zip", zip_bytes(zipfile.ZIP_STORED, ["a.txt", "dir/b.txt"])),
                   ("deflate.zip", zip_bytes(zipfile.ZIP_DEFLATED, ["a.txt", "ä/ü.txt"])),
                   ("bzip2.zip", zip_bytes(zipfile.ZIP_BZIP2, ["a.txt"])),
                   ("lzma.zip", zip_bytes(zipfile.ZIP_LZMA, ["a.txt"]))):
    put("zip_fuzz", name, data)
    put("archive_stream_fuzz", name, STREAM_ANY + data)

def zip_one(name, method, payload, data):
    """A ZIP of one member whose data `payload` is in `method`, unpacking to `data`."""
    n = name.encode()
    crc = zlib.crc32(data)
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 63, 0, method, 0, 0x5821, crc, len(payload), len(data), len(n), 0)
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, 63, 0, method, 0, 0x5821, crc, len(payload),
                          len(data), len(n), 0, 0, 0, 0, 0, 0)
    body = local + n + payload
    return body + central + n + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central) + len(n), len(body), 0)

ppmd_text = b"a ppmd needle\n" * 100  # PPMd order 4 in 1 MiB, as 7-Zip writes it
put("zip_fuzz", "ppmd.zip", zip_one("p.txt", 98, bytes.fromhex("030060bf160fe9b649fc651f5378dce4855000000814b9ac4500"),
                                    ppmd_text))
put("zip_fuzz", "xz.zip", zip_one("x.txt", 95, lzma.compress(b"keyword in xz " * 20), b"keyword in xz " * 20))

def newc(entries):
    """cpio -H newc: (name, inode, links, data); a file's names share its inode, and its data
    comes with the last of them."""
    out = b""
    def header(name, ino, mode, nlink, size):
        n = name.encode() + b"\0"
        h = b"070701" + b"".join(b"%08X" % v for v in (ino, mode, 0, 0, nlink, 1700000000, size, 0, 0, 0, 0, len(n), 0))
        h += n
        return h + b"\0" * (-len(h) % 4)
    for name, ino, nlink, data in entries:
        out += header(name, ino, 0o100644, nlink, len(data)) + data + b"\0" * (-len(data) % 4)
    out += header("TRAILER!!!", 0, 0, 1, 0)
    return out + b"\0" * (-len(out) % 512)

def number_7z(v):
    for n in range(8):
        if v < 1 << (7 * (n + 1)):
            return bytes([((0xFF00 >> n) & 0xFF) | (v >> (8 * n))]) + v.to_bytes(8, "little")[:n]
    return b"\xff" + v.to_bytes(8, "little")

def seven_zip(folders, empty):
    """A 7z of one coder per folder, (method, properties, [(name, data)]); LZMA2 data is
    compressed with a 64 KiB dictionary whatever the properties declare. `empty`: names of
    files without data."""
    num = number_7z
    packed = [lzma.compress(b"".join(d for _, d in f), format=lzma.FORMAT_RAW,
                            filters=[{"id": lzma.FILTER_LZMA2, "dict_size": 1 << 16}])
              if m == b"\x21" else b"".join(d for _, d in f) for m, _, f in folders]
    h = b"\x01\x04\x06" + num(0) + num(len(folders)) + b"\x09" + b"".join(num(len(p)) for p in packed) + b"\x00"
    h += b"\x07\x0b" + num(len(folders)) + b"\x00"
    for m, props, _ in folders:
        h += num(1) + bytes([len(m) | (0x20 if props else 0)]) + m + (num(len(props)) + props if props else b"")
    h += b"\x0c" + b"".join(num(sum(len(d) for _, d in f)) for _, _, f in folders) + b"\x00"
    h += b"\x08\x0d" + b"".join(num(len(f)) for _, _, f in folders) + b"\x09"
    h += b"".join(num(len(d)) for _, _, f in folders for _, d in f[:-1]) + b"\x00\x00"
    names = [n for _, _, f in folders for n, _ in f] + empty
    h += b"\x05" + num(len(names))
    if empty:
        bits = [i >= len(names) - len(empty) for i in range(len(names))]
        vec = bytes(sum(0x80 >> j for j in range(8) if i + j < len(bits) and bits[i + j]) for i in range(0, len(bits), 8))
        h += b"\x0e" + num(len(vec)) + vec
    text = b"\x00" + b"".join(n.encode("utf-16-le") + b"\0\0" for n in names)
    h += b"\x11" + num(len(text)) + text + b"\x00\x00"
    body = b"".join(packed)
    start = struct.pack("<QQI", len(body), len(h), zlib.crc32(h))
    return b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", zlib.crc32(start)) + start + body + h

links = newc([("a.txt", 7, 3, b""), ("d/b.txt", 7, 3, b""), ("c.txt", 7, 3, b"keyword shared\n"), ("e.txt", 8, 1, b"x")])
zero_led = b"\0" * 1024 + b"keyword after zeros\n"
seven = seven_zip([(b"\x00", b"", [("a.txt", b"keyword a")]),
                   (b"\x21", b"\x28", [("big.txt", b"keyword declared 4 GiB")]),
                   (b"\x04\x01\x09", b"", [("d64.txt", b"not deflate64 at all")]),
                   (b"\x21", b"\x10", [("b.txt", b"keyword b"), ("c.txt", b"keyword c")])], ["dir", "empty.txt"])
put("tar_fuzz", "links.cpio", NAME_CPIO + links)
put("tar_fuzz", "zero_led.gz", NAME_GZ + gzip.compress(zero_led, mtime=1600000000))
put("tar_fuzz", "zero_led.xz", NAME_GZ + lzma.compress(zero_led))
put("tar_fuzz", "folders.7z", NAME_7Z + seven)
put("archive_stream_fuzz", "links.cpio", STREAM_ANY + links)
nested = io.BytesIO()
with tarfile.open(fileobj=nested, mode="w") as t:
    ti = tarfile.TarInfo("in.7z"); ti.size = len(seven)
    t.addfile(ti, io.BytesIO(seven))
put("archive_stream_fuzz", "seven_in.tar", STREAM_TAR + nested.getvalue())
put("archive_stream_fuzz", "zero_led.gz", STREAM_COMPRESSED + gzip.compress(zero_led))
put("archive_stream_fuzz", "zero_led.xz", STREAM_COMPRESSED + lzma.compress(zero_led))

for mode, name in (("w", "plain.tar"), ("w:gz", "x.tar.gz"), ("w:bz2", "x.tar.bz2"), ("w:xz", "x.tar.xz")):
    b = io.BytesIO()
    with tarfile.open(fileobj=b, mode=mode) as t:
        for n in ("a.txt", "d/b.txt"):
            data = ("keyword %s " % n).encode() * 20
            ti = tarfile.TarInfo(n); ti.size = len(data)
            t.addfile(ti, io.BytesIO(data))
        li = tarfile.TarInfo("link"); li.type = tarfile.SYMTYPE; li.linkname = "a.txt"
        t.addfile(li)
    put("tar_fuzz", name, NAME_TAR + b.getvalue())
    put("archive_stream_fuzz", name, STREAM_TAR + b.getvalue())

words = ["keyword", "KEYWORD", "Straße", "İstanbul", "\u212a", "A+", "naïve", "x"]
for i in range(8):
    text = " ".join(rnd.choice(words) for _ in range(rnd.randint(1, 30)))
    put("content_fuzz", "t%d" % i, bytes([rnd.randint(0, 255)]) + text.encode("utf-8"))
    # Hit counting: the term (its length in the second byte) among lines of every kind.
    put("hit_count_fuzz", "t%d" % i, bytes([i * 37 % 256, 5]) + b"needl" +
        (text + "\r\nneedle\rx needl\n").encode("utf-8") + bytes([0x80, 0x0A, 0xC3]))

regex_words = words + ["ab-1", "me@web.org", "st\n ra", "cd", "\n", "ef"]
for i in range(8):
    text = " ".join(rnd.choice(regex_words) for _ in range(rnd.randint(1, 30)))
    # A zero pattern length picks one of the target's own pattern shapes.
    put("content_regex_fuzz", "t%d" % i, bytes([rnd.randint(0, 255), 0]) + text.encode("utf-8"))
# Patterns of the input's own (at most 15 bytes): classes whose line feed only the library knows of (POSIX classes,
# code points by \N{U+...}), over text with line feeds between their literals; the selector's
# bits 2..4 pick the encoding (5: Auto), here over UTF-16 big-endian text too.
for i, (pattern, text) in enumerate([
        (b"ab[[:ascii:]]cd", "ab\ncd ab cd"),
        (b"b[\\N{U+000A}]c", "xx ab\ncd"),
        (b"t[[:^alpha:]]r", "st\n ra st\nra"),
        (b"k\\N{U+0069}lo", "kilo KILO \u212Ailo"),
        (b"me[[:space:]]+@", "me \n @web.org")]):
    put("content_regex_fuzz", "p%d" % i, bytes([i * 4 + 1, len(pattern)]) + pattern + text.encode("utf-8"))
    put("content_regex_fuzz", "p%d-be" % i, bytes([5 << 2, len(pattern)]) + pattern + text.encode("utf-16-be"))

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
T = 'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"'
S = 'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"'
# (dialect, piece, token bound in steps of 16 bytes or 0 for the product's, part)
xml_seeds = [
    (0, 7, 0, '<w:document %s><w:body><w:p><w:r><w:t>Reve</w:t></w:r><w:r><w:t xml:space="preserve">nue </w:t>'
              '<w:tab/><w:br/></w:r></w:p></w:body></w:document>' % W),
    (1, 13, 0, '<sst xmlns="s"><si><t>Alpha</t><rPh><t>kana</t></rPh></si><si><r><t>rich</t></r></si></sst>'),
    (2, 3, 0, '<p:sld xmlns:p="p" xmlns:a="a"><a:p><a:r><a:t>Roadmap &amp; plan</a:t></a:r><a:br/></a:p></p:sld>'),
    (3, 29, 0, '<office:document-content xmlns:office="o" %s><text:p>Dear <text:span>Sir</text:span><text:s '
               'text:c="3"/><text:tab/><text:line-break/></text:p><text:h>Title</text:h></office:document-content>' % T),
    (0, 1, 0, '<!DOCTYPE w [<!ENTITY a "x">]><w:t %s>&a;</w:t>' % W),
    # Cell values: numbers, a binary fraction, truth values, formula results, a shared string's index.
    (1, 5, 0, '<worksheet xmlns="s"><sheetData><row><c><v>12345</v></c><c><f>A1*2</f><v>3.2999999999999998</v></c>'
              '<c t="b"><v>1</v></c><c t="str"><v>ab&amp;c</v></c><c t="s"><v>4</v></c><c t="e"><v>#N/A</v></c>'
              '<c t="inlineStr"><is><t>inline</t></is></c></row></sheetData></worksheet>'),
    # Headers and footers of master pages, one of them hidden.
    (4, 11, 0, '<office:document-styles xmlns:office="o" %s %s><office:master-styles><style:master-page>'
               '<style:header><text:p>Head<text:tab/>line</text:p></style:header><style:footer-left style:display='
               '"false"><text:p>hidden</text:p></style:footer-left><text:p>outside</text:p></style:master-page>'
               '</office:master-styles></office:document-styles>' % (S, T)),
]
# Tokens about the bound (8 steps: 128 bytes): a tag at it and over it, a comment over it, an
# unfinished tag, and text far longer than the bound, which is no token.
x = 'x' * 300
xml_seeds += [
    (0, 2, 8, '<w:t %s>a<w:br a="%s"/></w:t>' % (W, 'b' * 116)),
    (0, 3, 8, '<w:t %s>a<w:br a="%s"/></w:t>' % (W, 'b' * 117)),
    (0, 17, 8, '<w:t %s>a<!--%s--></w:t>' % (W, 'c' * 122)),
    (0, 5, 8, '<w:t %s>a<w:br a="%s' % (W, 'd' * 400)),
    (0, 1, 8, '<w:t %s>%s<![CDATA[%s]]></w:t>' % (W, x, x)),
]
for i, (dialect, piece, bound, xml) in enumerate(xml_seeds):
    put("xml_text_fuzz", "s%d" % i, bytes([dialect, piece, bound]) + xml.encode("utf-8"))

put("pdf_output_fuzz", "pages", "Invoice 42\nTotal due\n".encode("utf-8") + b"\x00end\n")
put("pdf_output_fuzz", "broken", b"caf\xc3 \xff\xfe text\x00end\n")
put("pdf_output_fuzz", "cut", b"page one\n")

# Summary seeds: options, one term of alphabet symbols, a plant byte (0x40: the term is put into
# the bytes in one of the encodings), its place, the add() splits, then the bytes.
for i in range(8):
    sel = rnd.randint(0, 255)
    term = bytes(rnd.randint(0, 31) for _ in range(rnd.randint(4, 9)))
    text = " ".join(rnd.choice(words) for _ in range(rnd.randint(1, 30))).encode("utf-8")
    put("summary_fuzz", "t%d" % i, bytes([sel, 0, len(term)]) + term + bytes([0x40 | i * 8, 3, rnd.randint(0, 255)]) + text)

# Tree files after their root (the target adds the header, the root, the length and the
# checksum): the folder count, then per folder its path below the root, the listed flag, its
# stamp, its packed subfolders and files, its record count, the records' length and the records;
# a record is its name, identity, metadata and summary. Numbers little-endian, as on the machines
# the cache runs on.
import struct

def text(b):
    return struct.pack("<I", len(b)) + b

def record(name, node, summary):
    return text(name) + struct.pack("<QQQqqQdI", 1, node, 5, 10**18, 10**18, 5, 1.0e9, 0) + text(summary)

def folder(relative, records, count=None, listed=True):
    body = b"".join(records)
    return (text(relative) + struct.pack("<BQQqq", listed, 1, 2, 10**18, 10**18) + text(b"sub\0" if listed else b"") +
            text(b"a.txt\0b.txt\0" if listed else b"") + struct.pack("<IQ", len(records) if count is None else count,
                                                                 len(body)) + body)

two = [record(b"a.txt", 7, b"r" + bytes(4 + 8)), record(b"b.txt", 8, b"")]
put("tree_file_fuzz", "valid", struct.pack("<I", 2) + folder(b"", two) + folder(b"sub", [record(b"c.txt", 9, b"x")]))
put("tree_file_fuzz", "twice", struct.pack("<I", 1) + folder(b"", two + [record(b"a.txt", 10, b"y")]))
# Record counts the bytes cannot hold, the checksum made to fit: nothing may be sized from them.
put("tree_file_fuzz", "inflated", struct.pack("<I", 1) + folder(b"", two, count=0xFFFFFFFF))
put("tree_file_fuzz", "inflated-half", struct.pack("<I", 1) + folder(b"sub", two, count=0x80000000, listed=False))
put("tree_file_fuzz", "folders-inflated", struct.pack("<I", 0xFFFFFFFF) + folder(b"", two))
