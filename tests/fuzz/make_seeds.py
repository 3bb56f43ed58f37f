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
xml_seeds = [
    (0, 7, '<w:document %s><w:body><w:p><w:r><w:t>Reve</w:t></w:r><w:r><w:t xml:space="preserve">nue </w:t>'
           '<w:tab/><w:br/></w:r></w:p></w:body></w:document>' % W),
    (1, 13, '<sst xmlns="s"><si><t>Alpha</t><rPh><t>kana</t></rPh></si><si><r><t>rich</t></r></si></sst>'),
    (2, 3, '<p:sld xmlns:p="p" xmlns:a="a"><a:p><a:r><a:t>Roadmap &amp; plan</a:t></a:r><a:br/></a:p></p:sld>'),
    (3, 29, '<office:document-content xmlns:office="o" %s><text:p>Dear <text:span>Sir</text:span><text:s '
            'text:c="3"/><text:tab/><text:line-break/></text:p><text:h>Title</text:h></office:document-content>' % T),
    (0, 1, '<!DOCTYPE w [<!ENTITY a "x">]><w:t %s>&a;</w:t>' % W),
]
for i, (dialect, piece, xml) in enumerate(xml_seeds):
    put("xml_text_fuzz", "s%d" % i, bytes([dialect, piece]) + xml.encode("utf-8"))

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
