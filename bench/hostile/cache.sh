# Tree cache: a tree file whose checksum was made to fit after the root folder's record count was
# inflated. Nothing may be sized from the count: the file is refused as damaged and the search
# answers as without it. Two counts: every bit set (an index of 32 GiB) and 2^31 - 1 (16 GiB).
# Sourced by bench/bench_hostile.sh with CASE_DIR and CLI set.
tree=$CASE_DIR/tree
rm -rf "$tree" "$CASE_DIR"/cache-*
mkdir -p "$tree"
for i in 1 2 3 4 5 6; do
  if [ $((i % 2)) = 0 ]; then echo "a needle in file $i" >"$tree/f$i.txt"; else echo "straw $i" >"$tree/f$i.txt"; fi
done
printf '%s\n' "$tree/f2.txt" "$tree/f4.txt" "$tree/f6.txt" >"$CASE_DIR/want"
# The cache keeps the root's listing only once its times lie 2 s back; a listing served from the
# file is what makes a run look its records up.
sleep 3
for count in 4294967295 2147483647; do
  cache=$CASE_DIR/cache-$count
  "$CLI" --cache --cache-dir "$cache" --mask '*' --content needle "$tree" >/dev/null 2>&1 || true
  python3 - "$cache" "$count" <<'PY'
import glob, struct, sys, zlib
cache, count = sys.argv[1], int(sys.argv[2])
[path] = glob.glob(cache + "/*.qmtc")
data = bytearray(open(path, "rb").read())
at = 12 + struct.unpack_from("<I", data, 8)[0]  # past the header and the root
folders = struct.unpack_from("<I", data, at)[0]
at += 4
def skip_text(at):
    return at + 4 + struct.unpack_from("<I", data, at)[0]
for _ in range(folders):
    relative = bytes(data[at + 4:skip_text(at)])
    at = skip_text(at) + 1 + 4 * 8
    at = skip_text(skip_text(at))
    if relative == b"":
        struct.pack_into("<I", data, at, count)
    at += 4 + 8 + struct.unpack_from("<Q", data, at + 4)[0]
payload = data[8:-12]
data[-12:] = struct.pack("<QI", len(payload), zlib.crc32(payload))
open(path, "wb").write(data)
PY
  hostile "cache-inflated-count-$count" 2 30 "$CASE_DIR/want" -- --cache --cache-dir "$cache" --mask '*' \
    --content needle "$tree"
done
