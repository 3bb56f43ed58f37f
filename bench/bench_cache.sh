#!/usr/bin/env bash
# Repeat searches through the tree cache (--cache), side by side with the peer in alternating
# rounds (bench/pairs.py); every list is checked first: the cached run's against the peer's and
# the truth, and against the same run without the cache.
#  - content over the text corpus (bench/gen_corpus.py), second run against rg: a keyword that
#    occurs nowhere, one planted in 42 files, and a regular expression;
#  - ZIP members (bench/gen_archives.py, 300 ZIPs and 20 text files), second run against ugrep -z;
#  - names over bench/gen_million.py's tree (1,000,000 files), second run against fd: "*.log"
#    (about 18% of the files), "*.txt" (36%) and a mask that matches nothing;
#  - first runs: the cache emptied before every run (--clear-cache) against the same run without
#    the cache, for the content and the "*.log" name search;
#  - the cache's size against the bytes the first content run read.
# Needs QM_CLI (set by bench/run.sh). The cache goes to a folder of its own (XDG_CACHE_HOME), removed
# at the end. BENCH_ROUNDS (default 5) rounds per case; BENCH_SKIP_MANY=1 skips the million files.
set -euo pipefail
cd "$(dirname "$0")/.."
CLI=${QM_CLI:?set QM_CLI to the quillmere-cli to measure}
TREES=${BENCH_TREES:-/tmp/qm-bench}
CORPUS=${BENCH_CORPUS:-/tmp/qm-corpus}
ROUNDS=${BENCH_ROUNDS:-5}
OUT=bench/out
mkdir -p "$OUT" "$TREES"
MD=$OUT/cache.md
printf '| case | tool | median wall [s] | min wall [s] | median CPU [s] | median wall / peer |\n|---|---|---:|---:|---:|---:|\n' >"$MD"
export LC_ALL=C.UTF-8
XDG_CACHE_HOME=$(mktemp -d)
export XDG_CACHE_HOME
trap 'rm -rf "$XDG_CACHE_HOME"' EXIT
status=0
source bench/lib.sh
QC="$CLI --cache"

[ -f "$CORPUS/truth/ci.txt" ] || python3 bench/gen_corpus.py "$CORPUS"
C=$CORPUS/tree
find "$C" -type f -exec cat {} + >/dev/null  # warm the page cache
planted=$(grep -c . "$CORPUS/truth/ci.txt")

echo "== content, first run with the cache: emptied before every run, against no cache"
same "content, no cache" "$planted" "$CLI --mask '*' --content Quillfeather $C" "rg -uuu -l -i Quillfeather $C"
pairs content-first no-cache "cache-first=$CLI --clear-cache --cache --mask '*' --content Vrzlquorpt $C" \
  "no-cache=$CLI --mask '*' --content Vrzlquorpt $C"

echo "== the cache's size against the bytes read"
$CLI --clear-cache >/dev/null 2>&1
$QC --mask '*' --content Vrzlquorpt "$C" >/dev/null 2>&1 || true
read_bytes=$(find "$C" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
cache_bytes=$(find "$XDG_CACHE_HOME" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')
python3 -c "import sys; r, c = map(int, sys.argv[1:]); print(f'cache {c:,} bytes for {r:,} bytes read: {100 * c / r:.2f}%')" \
  "$read_bytes" "$cache_bytes" | tee "$OUT/cache_size.txt"

echo "== content, second run with the cache, against rg"
same "keyword nowhere, cached" 0 "$QC --mask '*' --content Vrzlquorpt $C" "rg -uuu -l -i Vrzlquorpt $C"
same "keyword in $planted files, cached" "$planted" "$QC --mask '*' --content Quillfeather $C" \
  "rg -uuu -l -i Quillfeather $C"
same "keyword in $planted files, cached against no cache" "$planted" "$QC --mask '*' --content Quillfeather $C" \
  "$CLI --mask '*' --content Quillfeather $C"
pairs content-absent-second rg "quillmere-cli --cache=$QC --mask '*' --content Vrzlquorpt $C" \
  "rg=rg -uuu -l -i Vrzlquorpt $C"
pairs content-planted-second rg "quillmere-cli --cache=$QC --mask '*' --content Quillfeather $C" \
  "rg=rg -uuu -l -i Quillfeather $C"

echo "== a regular expression, second run with the cache, against rg"
RE='Quill(feather|pen)'
same "pattern, cached" "$planted" "$QC --content-regex --mask '*' --content '$RE' $C" "rg -uuu -l -i '$RE' $C"
pairs regex-second rg "quillmere-cli --cache=$QC --content-regex --mask '*' --content '$RE' $C" \
  "rg=rg -uuu -l -i '$RE' $C"

echo "== ZIP members, second run with the cache, against ugrep -z"
Z=$TREES/cache-zips
python3 bench/gen_archives.py "$Z" --zips 300 --tars 0 --texts 20 >/dev/null
zt=$(grep -c . "$Z/.truth")
# "archive > member" (ours and the truth) against ugrep's "archive{member}".
braces() { sed -E 's/ > /{/; s/ > /:/g; /\{/ s/$/}/' | sort; }
if [ "$(braces <"$Z/.truth" | md5sum)" != "$(ugrep -z -ril zephyrine "$Z" | sort | md5sum)" ]; then
  echo "$(basename "$0"): ugrep's list of the ZIP corpus differs from the truth" >&2
  status=1
fi
$QC --archives --mask '*' --content zephyrine "$Z" >/dev/null 2>&1 || true
same "zephyrine in ZIP members, cached against no cache" "$zt" "$QC --archives --mask '*' --content zephyrine $Z" \
  "$CLI --archives --mask '*' --content zephyrine $Z"
same "zephyrine in ZIP members, no cache against the truth" "$zt" "$CLI --archives --mask '*' --content zephyrine $Z" \
  "cat $Z/.truth"
pairs zip-planted-second ugrep "quillmere-cli --cache=$QC --archives --mask '*' --content zephyrine $Z" \
  "ugrep=ugrep -z -ril zephyrine $Z"
pairs zip-absent-second ugrep "quillmere-cli --cache=$QC --archives --mask '*' --content Vrzlquorpt $Z" \
  "ugrep=ugrep -z -ril Vrzlquorpt $Z"

if [ "${BENCH_SKIP_MANY:-0}" != 1 ]; then
  M=$TREES/million
  python3 bench/gen_million.py "$M"
  txt=$(awk '$1 == "txt" {print $2}' "$M.truth")
  log=$(python3 -c 'import os, sys; print(sum(f.endswith(".log") for _, _, fs in os.walk(sys.argv[1]) for f in fs))' "$M")
  echo "== names over 1,000,000 files"
  same "*.log, no cache" "$log" "$CLI --mask '*.log' $M" "fdfind -u -g '*.log' $M"
  pairs names-first no-cache "cache-first=$CLI --clear-cache --cache --mask '*.log' $M" \
    "no-cache=$CLI --mask '*.log' $M"
  $QC --mask '*.log' "$M" >/dev/null 2>&1
  same "*.log, cached" "$log" "$QC --mask '*.log' $M" "fdfind -u -g '*.log' $M"
  same "*.txt, cached" "$txt" "$QC --mask '*.txt' $M" "fdfind -u -g '*.txt' $M"
  same "nothing, cached" 0 "$QC --mask '*.none' $M" "fdfind -u -g '*.none' $M"
  pairs names-log-second fd "quillmere-cli --cache=$QC --mask '*.log' $M" "fd=fdfind -u -g '*.log' $M"
  pairs names-txt-second fd "quillmere-cli --cache=$QC --mask '*.txt' $M" "fd=fdfind -u -g '*.txt' $M"
  pairs names-none-second fd "quillmere-cli --cache=$QC --mask '*.none' $M" "fd=fdfind -u -g '*.none' $M"
fi
echo "-- table in $MD"
cat "$MD"
exit $status
