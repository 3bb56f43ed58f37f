#!/usr/bin/env bash
# Load run: quillmere-cli over a generated tree of 1,000,000 small files (1,000 folders of
# 1,000), and over one of 100,000 for comparison, measured with GNU time: the quick walk by
# name, the quick walk reporting every file, the pooled walk with a content test, and the pooled
# walk by name (forced with --archives). Checks each run's matches against the generator's
# truth file and prints files scanned, matches, wall time and peak RSS.
#
# Needs QM_CLI (set by bench/run.sh, or point it at a Release build) and about 5 GB free where
# the trees go: BENCH_LOAD_DIR (default /dev/shm/qm-load, a tmpfs, so the walk measures the
# program and not the disk). The trees are removed at the end unless BENCH_KEEP=1.
# BENCH_SKIP_LOAD=1 skips this script (it takes several minutes); BENCH_LOAD_FILES changes the
# large tree's file count, BENCH_LOAD_RUNS the runs of each command (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${BENCH_SKIP_LOAD:-0}" = 1 ]; then echo "bench_load: skipped (BENCH_SKIP_LOAD=1)"; exit 0; fi
CLI=${QM_CLI:?set QM_CLI to the quillmere-cli to measure}
DIR=${BENCH_LOAD_DIR:-/dev/shm/qm-load}
BIG=${BENCH_LOAD_FILES:-1000000}
SMALL=$((BIG / 10))
RUNS=${BENCH_LOAD_RUNS:-3}
KEYWORD=Quixzotl  # bench/gen_million.py plants it
OUT=bench/out
mkdir -p "$OUT" "$DIR"

avail_kb=$(df -Pk "$DIR" | awk 'NR == 2 {print $4}')
need_kb=$((BIG * 5 + SMALL * 5))  # a 4 KiB page per small file on tmpfs, and the inodes
if [ -z "$(ls -A "$DIR")" ] && [ "$avail_kb" -lt "$need_kb" ]; then
  echo "bench_load: skipped, $DIR has $((avail_kb / 1024)) MiB free and the trees need about $((need_kb / 1024)) MiB"
  exit 0
fi
if [ "${BENCH_KEEP:-0}" != 1 ]; then trap 'rm -rf "$DIR"' EXIT; fi

# One measured run: prints "files scanned, matches, wall s, user s, sys s, peak RSS KiB".
# The matched paths go to $OUT/load_paths.txt for the caller to check.
measure() {
  local log=$OUT/load_time.txt err=$OUT/load_stderr.txt
  /usr/bin/time -v -o "$log" "$CLI" "$@" >"$OUT/load_paths.txt" 2>"$err" || [ $? -eq 1 ]
  local scanned wall
  scanned=$(sed -n 's/.*Scanned: \([0-9]*\).*/\1/p' "$err" | tail -1)
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$log")
  printf '%s %s %s %s %s %s\n' "$scanned" "$(wc -l <"$OUT/load_paths.txt")" "$wall" \
    "$(awk -F': ' '/User time/ {print $2}' "$log")" "$(awk -F': ' '/System time/ {print $2}' "$log")" \
    "$(awk -F': ' '/Maximum resident/ {print $2}' "$log")"
}

status=0
check() {  # check LABEL WANT GOT
  if [ "$2" != "$3" ]; then echo "bench_load: $1: expected $2, got $3" >&2; status=1; fi
}

printf '| tree | run | scanned | matches | best wall [s] | user [s] | sys [s] | peak RSS [KiB] |\n|---|---|---:|---:|---:|---:|---:|---:|\n' \
  >"$OUT/load.md"
for n in "$SMALL" "$BIG"; do
  tree=$DIR/tree-$n
  echo "-- generating $n files in $tree"
  python3 bench/gen_million.py "$tree" --files "$n"
  truth=$tree.truth
  txt=$(awk '$1 == "txt" {print $2}' "$truth")
  tail -n +4 "$truth" >"$OUT/load_planted.txt"

  for run in quick-txt quick-all pooled-content pooled-txt; do
    case $run in
      quick-txt) args=(--mask '*.txt') want=$txt ;;
      quick-all) args=(--mask '*') want=$n ;;
      pooled-content) args=(--mask '*' --content "$KEYWORD") want=$(wc -l <"$OUT/load_planted.txt") ;;
      pooled-txt) args=(--archives --mask '*.txt') want=$txt ;;
    esac
    # Each run is checked; the table keeps the fastest run's times (the others lost time to
    # whatever else the machine was doing) and the highest peak RSS of all runs.
    best=""
    peak=0
    for ((r = 1; r <= RUNS; r++)); do
      read -r scanned matches wall user sys rss < <(measure "${args[@]}" "$tree")
      check "$run on $n files: scanned" "$n" "$scanned"
      check "$run on $n files: matches" "$want" "$matches"
      if [ "$run" = pooled-content ] && ! sort "$OUT/load_paths.txt" | cmp -s - "$OUT/load_planted.txt"; then
        echo "bench_load: $run on $n files: the matches are not the planted files" >&2
        status=1
      fi
      echo "$n $run #$r: scanned $scanned, matches $matches (want $want), wall $wall s, user $user s, sys $sys s, peak RSS $rss KiB"
      if [ -z "$best" ] || awk -v a="$wall" -v b="${best%% *}" 'BEGIN {exit !(a < b)}'; then best="$wall $user $sys"; fi
      [ "$rss" -gt "$peak" ] && peak=$rss
    done
    read -r wall user sys <<<"$best"
    shown=""
    for a in "${args[@]}"; do [[ $a == *'*'* ]] && shown+=" '$a'" || shown+=" $a"; done
    echo "| $n | \`quillmere-cli$shown TREE\` | $scanned | $matches | $wall | $user | $sys | $peak |" >>"$OUT/load.md"
  done
done
echo "-- table in $OUT/load.md"
cat "$OUT/load.md"
exit $status
