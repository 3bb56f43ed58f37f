#!/usr/bin/env bash
# Many matches, memory and the cold disk, each side by side with its peer in alternating rounds
# (bench/pairs.py: medians, and the median of the per-round ratios):
#  - many matches: the quick walk over bench/gen_million.py's tree (1,000,000 files, 363,736 of
#    them "*.txt") against fd, and the same walk matching nothing;
#  - memory: peak RSS of a content run over the text corpus (bench/gen_corpus.py) against rg;
#  - cold cache: the page cache dropped before every run (root only), the walk by name on the
#    200,000-file tree against fd, the content test on the corpus against rg.
# Every tool's list is checked against the truth before anything is timed.
# Needs QM_CLI (set by bench/run.sh). Trees go to BENCH_TREES (default /tmp/qm-bench, on disk:
# the cold runs need a real device), the corpus to BENCH_CORPUS. BENCH_ROUNDS (default 5) rounds
# per case; BENCH_SKIP_MANY=1 skips the million-file cases, BENCH_SKIP_COLD=1 the cold ones.
set -euo pipefail
cd "$(dirname "$0")/.."
CLI=${QM_CLI:?set QM_CLI to the quillmere-cli to measure}
TREES=${BENCH_TREES:-/tmp/qm-bench}
CORPUS=${BENCH_CORPUS:-/tmp/qm-corpus}
ROUNDS=${BENCH_ROUNDS:-5}
OUT=bench/out
mkdir -p "$OUT" "$TREES"
MD=$OUT/many.md
printf '| case | tool | median wall [s] | min wall [s] | median CPU [s] | median wall / peer |\n|---|---|---:|---:|---:|---:|\n' >"$MD"
export LC_ALL=C.UTF-8

status=0
source bench/lib.sh

if [ "${BENCH_SKIP_MANY:-0}" != 1 ]; then
  M=$TREES/million
  python3 bench/gen_million.py "$M"
  txt=$(awk '$1 == "txt" {print $2}' "$M.truth")
  echo "== many matches ($txt of 1,000,000) and none"
  same "many matches" "$txt" "$CLI --mask '*.txt' $M" "fdfind -u -g '*.txt' $M"
  same "no match" 0 "$CLI --mask '*.none' $M" "fdfind -u -g '*.none' $M"
  pairs many-matches fd "quillmere-cli=$CLI --mask '*.txt' $M" "fd=fdfind -u -g '*.txt' $M"
  pairs no-match fd "quillmere-cli=$CLI --mask '*.none' $M" "fd=fdfind -u -g '*.none' $M"
fi

[ -f "$CORPUS/truth/ci.txt" ] || python3 bench/gen_corpus.py "$CORPUS"
C=$CORPUS/tree
planted=$(grep -c . "$CORPUS/truth/ci.txt")
echo "== memory: peak RSS of a content run (KiB), the highest of $ROUNDS alternating runs each"
same "content" "$planted" "$CLI --mask '*' --content Quillfeather $C" "rg -uuu -l -i Quillfeather $C"
qm_rss=0
rg_rss=0
for ((r = 1; r <= ROUNDS; r++)); do
  /usr/bin/time -f %M -o "$OUT/rss.txt" "$CLI" --mask '*' --content Quillfeather "$C" >/dev/null 2>&1
  v=$(tail -1 "$OUT/rss.txt") && [ "$v" -gt "$qm_rss" ] && qm_rss=$v
  /usr/bin/time -f %M -o "$OUT/rss.txt" rg -uuu -l -i Quillfeather "$C" >/dev/null 2>&1
  v=$(tail -1 "$OUT/rss.txt") && [ "$v" -gt "$rg_rss" ] && rg_rss=$v
done
echo "quillmere-cli $qm_rss, rg $rg_rss" | tee "$OUT/many_rss.txt"

if [ "${BENCH_SKIP_COLD:-0}" != 1 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "== cold cache: skipped (dropping the page cache needs root)"
  else
    T200=$TREES/tree-200k
    python3 bench/gen_tree.py "$T200" --files 200000 --folders 20000
    drop="sync; echo 3 > /proc/sys/vm/drop_caches"
    echo "== cold cache (page cache dropped before every run)"
    # The truth: every file whose name ends in ".log" in any case, as the mask and fd's
    # all-lower-case pattern both read it.
    n=$(python3 -c 'import os, sys; print(sum(f.lower().endswith(".log") for _, _, fs in os.walk(sys.argv[1]) for f in fs))' "$T200")
    same "cold names" "$n" "$CLI --mask '*.log' $T200" "fdfind -u -g '*.log' $T200"
    pairs cold-names fd --prepare "$drop" "quillmere-cli=$CLI --mask '*.log' $T200" "fd=fdfind -u -g '*.log' $T200"
    pairs cold-content rg --prepare "$drop" "quillmere-cli=$CLI --mask '*' --content Quillfeather $C" \
      "rg=rg -uuu -l -i Quillfeather $C"
  fi
fi
echo "-- table in $MD"
cat "$MD"
exit $status
