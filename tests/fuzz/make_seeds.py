#!/usr/bin/env python3
"""Writes small seed corpora for the fuzz targets into DIR/<target>/ (deterministic)."""
import io, os, random, sys, tarfile, zipfile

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

for tgt in ("zip_fuzz", "archive_fuzz"):
    put(tgt, "stored.zip", zip_bytes(zipfile.ZIP_STORED, ["a.txt", "dir/b.txt"]))
    put(tgt, "deflate.zip", zip_bytes(zipfile.ZIP_DEFLATED, ["a.txt", "ä/ü.txt"]))
    put(tgt, "bzip2.zip", zip_bytes(zipfile.ZIP_BZIP2, ["a.txt"]))
    put(tgt, "lzma.zip", zip_bytes(zipfile.ZIP_LZMA, ["a.txt"]))
for mode, name in (("w", "plain.tar"), ("w:gz", "x.tar.gz"), ("w:bz2", "x.tar.bz2"), ("w:xz", "x.tar.xz")):
    b = io.BytesIO()
    with tarfile.open(fileobj=b, mode=mode) as t:
        for n in ("a.txt", "d/b.txt"):
            data = ("keyword %s " % n).encode() * 20
            ti = tarfile.TarInfo(n); ti.size = len(data)
            t.addfile(ti, io.BytesIO(data))
        li = tarfile.TarInfo("link"); li.type = tarfile.SYMTYPE; li.linkname = "a.txt"
        t.addfile(li)
    for tgt in ("tar_fuzz", "archive_fuzz"):
        put(tgt, name, b.getvalue())

words = ["keyword", "KEYWORD", "Straße", "İstanbul", "\u212a", "A+", "naïve", "x"]
for i in range(8):
    text = " ".join(rnd.choice(words) for _ in range(rnd.randint(1, 30)))
    put("content_fuzz", "t%d" % i, bytes([rnd.randint(0, 255)]) + text.encode("utf-8"))

regex_words = words + ["ab-1", "me@web.org", "st\n ra", "cd", "\n", "ef"]
for i in range(8):
    text = " ".join(rnd.choice(regex_words) for _ in range(rnd.randint(1, 30)))
    # A zero pattern length picks one of the target's own pattern shapes.
    put("content_regex_fuzz", "t%d" % i, bytes([rnd.randint(0, 255), 0]) + text.encode("utf-8"))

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
