#!/usr/bin/env bash
# The walk by name: quillmere-cli's quick walk against find and fd on a generated tree of
# 200,000 files in 20,000 folders (warm cache, side by side in one hyperfine run); the pooled
# walk (forced with --archives on a tree without archives) against the quick walk; and peak
# memory at 50,000 and 200,000 files.
# Needs QM_CLI (set by bench/run.sh, or point it at a Release build). Trees go to BENCH_TREES.
set -euo pipefail
cd "$(dirname "$0")/.."
CLI=${QM_CLI:?set QM_CLI to the quillmere-cli to measure}
TREES=${BENCH_TREES:-/tmp/qm-bench}
RUNS=${BENCH_RUNS:-10}
OUT=bench/out
mkdir -p "$OUT" "$TREES"
T50=$TREES/tree-50k
T200=$TREES/tree-200k
python3 bench/gen_tree.py "$T50" --files 50000 --folders 5000
python3 bench/gen_tree.py "$T200" --files 200000 --folders 20000

echo "-- matches per tool (must agree)"
q=$("$CLI" --mask '*.log' "$T200" 2>/dev/null | wc -l)
f=$(find "$T200" -iname '*.log' -type f | wc -l)
d=$(fdfind -u -g '*.log' "$T200" | wc -l)
echo "quillmere-cli $q, find $f, fdfind $d"
if [ "$q" != "$f" ] || [ "$q" != "$d" ]; then
  echo "MISMATCH: the tools report different numbers of files" >&2
  exit 1
fi

echo "-- quick walk against find and fd"
hyperfine -N --warmup 2 --runs "$RUNS" --export-markdown "$OUT/walk_peers.md" \
  -n quillmere-cli "$CLI --mask '*.log' $T200" \
  -n find "find $T200 -iname '*.log'" \
  -n fd "fdfind -u -g '*.log' $T200" \
  -n fd-j1 "fdfind -u -j1 -g '*.log' $T200"

echo "-- pooled walk (forced by --archives) against the quick walk"
hyperfine -N --warmup 2 --runs "$RUNS" --export-markdown "$OUT/walk_pooled.md" \
  -n quick "$CLI --mask '*.log' $T200" \
  -n pooled "$CLI --archives --mask '*.log' $T200"

echo "-- peak RSS (KiB): every file reported ('*'), and none ('*.none')"
for t in "$T50" "$T200"; do
  for mode in "" "--archives"; do
    for mask in '*' '*.none'; do
      /usr/bin/time -v -o "$OUT/time.txt" "$CLI" $mode --mask "$mask" "$t" >/dev/null 2>&1 || true
      rss=$(awk -F': ' '/Maximum resident/ {print $2}' "$OUT/time.txt")
      echo "$(basename "$t") ${mode:-quick} --mask '$mask': $rss"
    done
  done
done | tee "$OUT/walk_rss.txt"
