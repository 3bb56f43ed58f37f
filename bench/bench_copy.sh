#!/usr/bin/env bash
# Copying matches: quillmere-cli --copy-to against cp -r on one tree of about 2 GB (four files
# of 384 MiB and 5,000 small files of 1 to 200 KiB), side by side in one hyperfine run. Each
# run starts from an empty target with dirty pages flushed.
# Needs QM_CLI (set by bench/run.sh, or point it at a Release build). Data goes to BENCH_DATA.
set -euo pipefail
cd "$(dirname "$0")/.."
CLI=${QM_CLI:?set QM_CLI to the quillmere-cli to measure}
DATA=${BENCH_DATA:-/tmp/qm-bench-copy}
RUNS=${BENCH_RUNS:-5}
OUT=bench/out
SRC=$DATA/src
DEST=$DATA/dest
mkdir -p "$OUT" "$SRC/large"
for i in 1 2 3 4; do
  [ -s "$SRC/large/big$i.bin" ] || head -c 384M /dev/urandom >"$SRC/large/big$i.bin"
done
if [ ! -e "$SRC/.small-done" ]; then
  python3 - "$SRC" <<'PY'
import os, random, sys
rng = random.Random(11)
root = sys.argv[1]
for i in range(5000):
    d = os.path.join(root, f"d{i % 50:02d}")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, f"f{i:04d}.dat"), "wb") as f:
        f.write(rng.randbytes(rng.randint(1024, 200 * 1024)))
PY
  touch "$SRC/.small-done"
fi
echo "-- source: $(du -sh --exclude=.small-done "$SRC" | cut -f1)"

echo "-- both copy every byte"
rm -rf "$DEST"; mkdir -p "$DEST"
"$CLI" --mask '*.bin,*.dat' --copy-to "$DEST/q" "$SRC" >/dev/null 2>&1
cp -r "$SRC" "$DEST/cp"
echo "quillmere-cli $(find "$DEST/q" -type f | wc -l) files $(du -sb "$DEST/q" | cut -f1) bytes;" \
     "cp $(find "$DEST/cp" -type f -name '*.*' ! -name '.*' | wc -l) files $(du -sb --exclude=.small-done "$DEST/cp" | cut -f1) bytes"

hyperfine -N --warmup 1 --runs "$RUNS" --export-markdown "$OUT/copy_peers.md" \
  --prepare "sh -c 'rm -rf $DEST && mkdir -p $DEST && sync'" \
  -n quillmere-cli "$CLI --mask '*.bin,*.dat' --copy-to $DEST/q $SRC" \
  -n "cp -r" "cp -r $SRC $DEST/cp"
rm -rf "$DEST"
