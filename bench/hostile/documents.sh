# Hostile documents (sourced by bench_hostile.sh): one huge XML token in a .docx. A tag whose
# attribute runs to 64 MB or 1.5 GB (a few MB compressed) must end its document as unreadable
# within the token bound, in time and memory bounded whatever the token's size; tags just under
# the bound must still be read, each at a cost in proportion to its size.
python3 - "$CASE_DIR" <<'EOF'
import os, sys, zipfile

case = sys.argv[1]
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
BOUND = 8 << 20  # the longest token a part may hold


def docx(path, tags):
    """A .docx whose document.xml holds, before the word "needle", a tag per entry of `tags`
    with an attribute value of that many bytes."""
    if os.path.exists(path):
        return
    part = path + ".part"
    with zipfile.ZipFile(part, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types/>')
        with z.open("word/document.xml", "w", force_zip64=True) as out:
            out.write(('<w:document %s><w:body><w:p>' % W).encode())
            block = b"A" * (1 << 20)
            for size in tags:
                out.write(b'<w:r w:rsidR="')
                for _ in range(size >> 20):
                    out.write(block)
                out.write(b"A" * (size & ((1 << 20) - 1)))
                out.write(b'"><w:t>x</w:t></w:r>')
            out.write(b"<w:r><w:t>needle</w:t></w:r></w:p></w:body></w:document>")
    os.replace(part, path)


# The tags, and the files the run must find. Seven tags under the bound stay under the 64 MiB
# that any package may decompress to.
cases = {
    "t64": ([64 << 20], ["plain.txt"]),
    "t1500": ([1500 << 20], ["plain.txt"]),
    "near": ([BOUND - 64] * 7, ["doc.docx", "plain.txt"]),
}
for name, (tags, found) in cases.items():
    folder = os.path.join(case, name)
    os.makedirs(folder, exist_ok=True)
    docx(os.path.join(folder, "doc.docx"), tags)
    with open(os.path.join(folder, "plain.txt"), "w") as f:
        f.write("needle\n")
    with open(os.path.join(case, name + ".want"), "w") as f:
        f.writelines(os.path.join(folder, n) + "\n" for n in found)
EOF
hostile doc-token-64mb 1 150 "$CASE_DIR/t64.want" -- --documents --content needle "$CASE_DIR/t64"
hostile doc-token-1500mb 1 150 "$CASE_DIR/t1500.want" -- --documents --content needle "$CASE_DIR/t1500"
hostile doc-tokens-under-bound 2 250 "$CASE_DIR/near.want" -- --documents --content needle "$CASE_DIR/near"
