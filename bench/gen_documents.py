#!/usr/bin/env python3
"""Writes a corpus of documents into DIR (deterministic; skipped when DIR/truth.txt exists):
150 .docx, 50 .odt and 60 .pdf files of a few pages of words each, every seventh one with the
planted keyword "zephyrine" in one of its paragraphs. DIR/truth.txt lists the files that hold it."""
import os, random, sys, zipfile

out = sys.argv[1]
if os.path.exists(os.path.join(out, "truth.txt")):
    sys.exit(0)
rnd = random.Random(4242)
WORDS = ("alpha beta gamma delta report budget quarter revenue meeting plan launch review market "
         "customer product design summary figure table invoice total").split()
KEYWORD = "zephyrine"

def paragraphs(n, planted):
    paras = [" ".join(rnd.choice(WORDS) for _ in range(rnd.randint(8, 30))) for _ in range(n)]
    if planted:
        i = rnd.randrange(n)
        words = paras[i].split()
        words.insert(rnd.randrange(len(words) + 1), KEYWORD)
        paras[i] = " ".join(words)
    return paras

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"

def docx(path, paras):
    body = "".join("<w:p><w:r><w:t>%s</w:t></w:r></w:p>" % p for p in paras)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
        z.writestr("word/document.xml", '<?xml version="1.0"?><w:document xmlns:w="%s"><w:body>%s</w:body></w:document>' % (W, body))

def odt(path, paras):
    body = "".join("<text:p>%s</text:p>" % p for p in paras)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.text")
        z.writestr("content.xml", '<?xml version="1.0"?><office:document-content '
                   'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
                   'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:text>%s'
                   '</office:text></office:body></office:document-content>' % body)

def pdf(path, paras, per_page=40):
    pages = [paras[i:i + per_page] for i in range(0, len(paras), per_page)]
    objs = ["<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % (4 + 2 * i) for i in range(len(pages))), len(pages)),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    for i, page in enumerate(pages):
        lines = "".join("(%s) Tj T* " % p[:110] for p in page)
        stream = "BT /F1 9 Tf 11 TL 36 760 Td %sET" % lines
        objs.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (5 + 2 * i))
        objs.append("<< /Length %d >>\nstream\n%s\nendstream" % (len(stream), stream))
    data = b"%PDF-1.4\n"
    offsets = []
    for i, o in enumerate(objs):
        offsets.append(len(data))
        data += ("%d 0 obj\n%s\nendobj\n" % (i + 1, o)).encode()
    xref = len(data)
    data += ("xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)).encode()
    data += "".join("%010d 00000 n \n" % off for off in offsets).encode()
    data += ("trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)).encode()
    with open(path, "wb") as f:
        f.write(data)

truth = []
n = 0
for kind, count, write, paras_n in (("docx", 150, docx, 400), ("odt", 50, odt, 400), ("pdf", 60, pdf, 120)):
    for i in range(count):
        sub = os.path.join(out, kind, "d%02d" % (i % 10))
        os.makedirs(sub, exist_ok=True)
        path = os.path.join(sub, "doc%04d.%s" % (i, kind))
        planted = n % 7 == 3
        n += 1
        # In a PDF only the first 110 characters of a line are written: plant there.
        paras = paragraphs(paras_n, planted)
        if planted and kind == "pdf":
            paras = [p for p in paras if KEYWORD not in p]
            paras.insert(rnd.randrange(len(paras)), KEYWORD + " " + " ".join(rnd.choice(WORDS) for _ in range(8)))
        write(path, paras)
        if planted:
            truth.append(path)
with open(os.path.join(out, "truth.txt"), "w") as f:
    f.write("".join(p + "\n" for p in sorted(truth)))
