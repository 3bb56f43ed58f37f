# Archive decoders that the archive's own header sizes: a 7z whose LZMA2 folder declares a
# 1.5 GiB dictionary over 400 MB of text (1 MB on disk, so the decompression budget would let
# all of it through, filling the dictionary as it goes), alone and three at once. The folder is
# listed as skipped ("compression needs too much memory") without a byte of it decoded; the
# plain file beside it is still found. Measured: 0.00 s and 7 MB each (before the cap: 389 MB alone,
# 768 MB three at once). Sourced by bench_hostile.sh, which gives CASE_DIR.
#
# 7-Zip sizes a dictionary down to the data it compresses and would need some 16 GB to compress
# with 1.5 GiB, so the archive is made with 64 MiB and its coder's property byte then set to 37
# (3 << 29 bytes), the header's checksums made anew; `7z l -slt` must then show LZMA2:1536m.
sevenzip=$(command -v 7z || command -v 7zz || true)
if [ -z "$sevenzip" ]; then
  echo "archives.sh: no 7z (package 7zip); its cases are left out" >&2
else
  big=$CASE_DIR/src/dict1536m.7z
  if [ ! -s "$big" ]; then
    mkdir -p "$CASE_DIR/src"
    python3 - "$CASE_DIR/src/text.txt" <<'EOF'
import random, sys
# 400 MB of text that LZMA takes down about 400 times: a page of blanks, eight random letters.
r = random.Random(7)
page = b" " * 4095 + b"\n"
with open(sys.argv[1], "wb") as out:
    for _ in range(400_000_000 // 4104):
        out.write(page)
        out.write(bytes(r.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(8)))
    out.write(b"NEEDLE42\n")
EOF
    (cd "$CASE_DIR/src" && "$sevenzip" a -mx1 -m0=lzma2:d=64m -mhc=off -mmt=1 dict64m.7z text.txt >/dev/null)
    rm -f "$CASE_DIR/src/text.txt"
    python3 - "$CASE_DIR/src/dict64m.7z" "$big" <<'EOF'
import struct, sys, zlib
b = bytearray(open(sys.argv[1], "rb").read())
offset, size, _ = struct.unpack_from("<QQI", b, 12)
header = 32 + offset
at = b.find(b"\x21\x21\x01", header, header + size)  # coder flags, LZMA2's id, one property byte
assert b[header] == 0x01 and at > 0, "a plain header with an LZMA2 coder"
b[at + 3] = 37
struct.pack_into("<I", b, 28, zlib.crc32(b[header:header + size]))
struct.pack_into("<I", b, 8, zlib.crc32(b[12:32]))
open(sys.argv[2], "wb").write(b)
EOF
    rm -f "$CASE_DIR/src/dict64m.7z"
  fi
  listing=$("$sevenzip" l -slt "$big")
  if [[ $listing != *"Method = LZMA2:1536m"* ]]; then
    echo "archives.sh: $big does not declare a 1.5 GiB dictionary" >&2
    status=1
  else
    for n in 1 3; do
      dir=$CASE_DIR/dict-$n
      mkdir -p "$dir"
      for i in $(seq 1 $n); do ln -f "$big" "$dir/d$i.7z"; done
      printf 'NEEDLE42\n' >"$dir/after.txt"
      printf '%s\n' "$dir/after.txt" >"$CASE_DIR/dict-$n.want"
      hostile "7z-1536m-dictionary-x$n" 2 40 "$CASE_DIR/dict-$n.want" -- --archives --content NEEDLE42 "$dir"
    done
  fi
fi
