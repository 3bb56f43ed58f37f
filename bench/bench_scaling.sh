#!/usr/bin/env bash
# How the runs that read files scale with the processors: each content, hex, regex, archive and
# cache case at 1, 2 and 4 processors and at all the process may use (taskset -c over the first
# N of its own processors), ours and the peer under the same set, in alternating rounds
# (bench/pairs.py). Every pair of lists is checked first, at the largest set; then per row the
# futex calls of one run of each (strace -f -c -e futex; strace slows every system call, so the
# counts show the hand-offs and the waits, not the time). A row asking for more processors than
# the process may use is skipped and says so.
# Needs QM_CLI (set by bench/run.sh). The text corpus is bench/gen_corpus.py's (BENCH_CORPUS), the
# archives bench/gen_archives.py's (BENCH_DATA, as bench_archive.sh); BENCH_ROUNDS rounds per row
# (default 5); BENCH_SCALING_SETS overrides the processor counts (e.g. "2 4 8 12").
set -euo pipefail
cd "$(dirname "$0")/.."
CLI=${QM_CLI:?set QM_CLI to the quillmere-cli to measure}
CORPUS=${BENCH_CORPUS:-/tmp/qm-corpus}
DATA=${BENCH_DATA:-/tmp/qm-bench-archives}
ROUNDS=${BENCH_ROUNDS:-5}
OUT=bench/out
mkdir -p "$OUT"
MD=$OUT/scaling.md
export LC_ALL=C.UTF-8
XDG_CACHE_HOME=$(mktemp -d)
export XDG_CACHE_HOME
trap 'rm -rf "$XDG_CACHE_HOME"' EXIT
status=0

[ -f "$CORPUS/truth/ci.txt" ] || python3 bench/gen_corpus.py "$CORPUS"
[ -d "$DATA" ] || python3 bench/gen_archives.py "$DATA"
T=$CORPUS/tree
find "$T" "$DATA" -type f -exec cat {} + >/dev/null  # warm the page cache

# The processors this process may use, in order; a row takes the first N of them.
mapfile -t CPUS < <(python3 -c 'import os; print("\n".join(map(str, sorted(os.sched_getaffinity(0)))))')
ALL=${#CPUS[@]}
SETS=${BENCH_SCALING_SETS:-"1 2 4 $ALL"}
cpu_set() { local n=$1; local IFS=,; echo "${CPUS[*]:0:n}"; }

# The cases: name, ours, the peer's name and command, and a filter that turns the peer's list
# into ours (archive members: "a{m}" against "a > m").
CASES=(
  "content-absent|$CLI --mask '*' --content Vrzlquorpt $T|rg|rg -uuu -il Vrzlquorpt $T|cat"
  "content-planted|$CLI --mask '*' --content Quillfeather $T|rg|rg -uuu -il Quillfeather $T|cat"
  "hex|$CLI --mask '*' --hex --content '4D 5A 90 00' $T|rg|rg -uuu -l -a '(?-u)\\x4D\\x5A\\x90\\x00' $T|cat"
  "regex|$CLI --mask '*' --content-regex --content '[A-Z]{3}-[0-9]{4}' $T|rg|rg -uuu -il -e '[A-Z]{3}-[0-9]{4}' $T|cat"
  "cache-second|$CLI --cache --mask '*' --content Vrzlquorpt $T|rg|rg -uuu -il Vrzlquorpt $T|cat"
  "archives|$CLI --archives --mask '*' --content zephyrine $DATA|ugrep|ugrep -z -ril zephyrine $DATA|sed -E 's/[{](.*)[}]\$/ > \\1/'"
)

listed() { (taskset -c "$1" sh -c "$2" 2>/dev/null || true) | sh -c "$3" | sort; }
futexes() {  # futex calls of one run of COMMAND under SET
  local f
  f=$(mktemp)
  taskset -c "$1" strace -f -c -e trace=futex -o "$f" sh -c "exec $2" 2>/dev/null | cat >/dev/null || true
  awk '$NF == "futex" { print $4 }' "$f" | grep . || echo 0
  rm -f "$f"
}

echo "== the lists, at $ALL processors"
for c in "${CASES[@]}"; do
  IFS='|' read -r name ours peer peer_cmd filter <<<"$c"
  [ "$name" = cache-second ] && sh -c "$ours" >/dev/null 2>&1 || true  # the first run fills the cache
  a=$(listed "$(cpu_set "$ALL")" "$ours" cat)
  b=$(listed "$(cpu_set "$ALL")" "$peer_cmd" "$filter")
  if [ "$a" != "$b" ]; then
    echo "  DIFF $name: ours $(printf '%s' "$a" | grep -c . || true), $peer $(printf '%s' "$b" | grep -c . || true)"
    diff <(printf '%s\n' "$a") <(printf '%s\n' "$b") | head -5 || true
    status=1
  else
    echo "  ok   $name: $(printf '%s' "$a" | grep -c . || true) files, both"
  fi
done
[ "$status" = 0 ] || exit $status

printf '| case | processors | tool | median wall [s] | min wall [s] | median CPU [s] | median wall / peer |\n' >"$MD"
printf '|---|---:|---|---:|---:|---:|---:|\n' >>"$MD"
FUTEX=$OUT/scaling_futex.md
printf '| case | processors | futex calls, ours | futex calls, peer | ours / peer |\n|---|---:|---:|---:|---:|\n' >"$FUTEX"
for n in $SETS; do
  if [ "$n" -gt "$ALL" ]; then
    echo "== $n processors: skipped, this process may use $ALL" | tee -a "$MD"
    continue
  fi
  set_=$(cpu_set "$n")
  for c in "${CASES[@]}"; do
    IFS='|' read -r name ours peer peer_cmd _ <<<"$c"
    echo "== $name at $n processors ($set_)"
    # Both write into a pipe: ugrep stops at its first match when its output is /dev/null.
    python3 bench/pairs.py --rounds "$ROUNDS" --label "$name" --peer "$peer" \
      "quillmere-cli=taskset -c $set_ $ours | cat >/dev/null" "$peer=taskset -c $set_ $peer_cmd | cat >/dev/null" |
      sed -n '3,4p' | sed -E "s/^\| $name \|/| $name | $n |/" | tee -a "$MD"
    fo=$(futexes "$set_" "$ours")
    fp=$(futexes "$set_" "$peer_cmd")
    ratio=$(python3 -c "import sys; o, p = map(int, sys.argv[1:]); print(f'{o / p:.2f}' if p else '-')" "$fo" "$fp")
    echo "| $name | $n | $fo | $fp | $ratio |" | tee -a "$FUTEX"
  done
done
echo "(wall and CPU: $ROUNDS alternating rounds per row; futex: one run each under strace)" >>"$MD"
cat "$FUTEX" >>"$MD"
exit $status
