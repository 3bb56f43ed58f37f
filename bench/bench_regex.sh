#!/usr/bin/env bash
# Content regular expressions: quillmere-cli --content-regex against rg -uuu -il -e PATTERN on the
# text corpus of bench_content.sh, warm page cache, side by side in alternating rounds
# (bench/pairs.py) per pattern. Both sides ignore case. Before anything is timed, every list is
# checked against a truth made by Python's re over every file decoded as UTF-8 with undecodable
# bytes dropped (cached in the corpus's truth folder). Peak memory (max RSS) of each regex run is
# put beside a keyword run's, medians of alternating rounds.
# Needs QM_CLI (set by bench/run.sh, or point it at a Release build). BENCH_CHECK_ONLY=1 checks
# the lists only.
set -euo pipefail
cd "$(dirname "$0")/.."
CLI=${QM_CLI:?set QM_CLI to the quillmere-cli to measure}
CORPUS=${BENCH_CORPUS:-/tmp/qm-corpus}
RUNS=${BENCH_RUNS:-7}
OUT=bench/out
mkdir -p "$OUT"
[ -f "$CORPUS/truth/ci.txt" ] || python3 bench/gen_corpus.py "$CORPUS"
T=$CORPUS/tree
export LC_ALL=C.UTF-8
find "$T" -type f -exec cat {} + >/dev/null

TEN='Quillfeather|harpsichord|zeppelin|marmalade|trombone|avalanche|gazebo|quokka|xylophone|tambourine'
status=0
MD=$OUT/regex_table.md
printf '| case | tool | median wall [s] | min wall [s] | median CPU [s] | median wall / rg |\n|---|---|---:|---:|---:|---:|\n' \
  > "$MD"
# max_rss ARGS...: the peak RSS in KiB of one run of quillmere-cli with ARGS over the corpus.
max_rss() {
  /usr/bin/time -o "$OUT/regex_rss.txt" -f %M "$CLI" --mask '*' "$@" "$T" >/dev/null 2>&1 || true
  cat "$OUT/regex_rss.txt"
}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# truth ID PATTERN: the files whose decoded text matches, ignoring case.
truth() {
  local file=$CORPUS/truth/regex_$1.txt
  [ -f "$file" ] || python3 - "$T" "$2" > "$file" <<'PY'
import os, re, sys
root, pattern = sys.argv[1], re.compile(sys.argv[2], re.IGNORECASE)
hits = []
for d, _, names in os.walk(root):
    for n in names:
        p = os.path.join(d, n)
        with open(p, "rb") as f:
            if pattern.search(f.read().decode("utf-8", "ignore")):
                hits.append(p)
print("\n".join(sorted(hits)))
PY
  echo "$file"
}

check() {
  local name=$1 truth=$2
  shift 2
  local got
  got=$("$@" 2>/dev/null | sort || true)
  if [ "$got" == "$(cat "$truth")" ]; then
    echo "  ok   $name: $(grep -c . "$truth" || true) files"
  else
    echo "  DIFF $name: $(printf '%s' "$got" | grep -c . || true) files, expected $(grep -c . "$truth" || true)"
    diff <(printf '%s\n' "$got") "$truth" | head -5 || true
    status=1
  fi
}

qm_cmd() { printf '%q ' "$CLI" --mask '*' --content-regex --content "$1" "$T"; }
rg_cmd() { printf '%q ' rg -uuu -il -e "$1" "$T"; }

SCENARIOS=(invoice '[A-Z]{3}-[0-9]{4}' email '\w+@\w+\.(com|org)' ten "$TEN")

# Every list against the truth first; nothing is timed unless all of them agree.
for ((i = 0; i < ${#SCENARIOS[@]}; i += 2)); do
  id=${SCENARIOS[i]} pattern=${SCENARIOS[i + 1]}
  echo "== $id: $pattern"
  t=$(truth "$id" "$pattern")
  check quillmere-cli "$t" "$CLI" --mask '*' --content-regex --content "$pattern" "$T"
  check rg "$t" rg -uuu -il -e "$pattern" "$T"
done
[ "$status" -eq 0 ] || { echo "lists differ from the truth: not timed"; exit 1; }
[ -n "${BENCH_CHECK_ONLY:-}" ] && exit 0

# Alternating rounds (bench/pairs.py): a change in the machine's load falls on both sides.
for ((i = 0; i < ${#SCENARIOS[@]}; i += 2)); do
  id=${SCENARIOS[i]} pattern=${SCENARIOS[i + 1]}
  : > "$OUT/regex_rss_kw.txt"
  : > "$OUT/regex_rss_rx.txt"
  for ((r = 0; r < RUNS; r++)); do
    max_rss --content Quillfeather >> "$OUT/regex_rss_kw.txt"
    max_rss --content-regex --content "$pattern" >> "$OUT/regex_rss_rx.txt"
  done
  echo "== $id: max RSS median of $RUNS alternating rounds: regex $(median < "$OUT/regex_rss_rx.txt") KiB," \
    "keyword run (--content Quillfeather) $(median < "$OUT/regex_rss_kw.txt") KiB"
  python3 bench/pairs.py --rounds "$RUNS" --peer rg --label "$id" --md "$MD" \
    "quillmere-cli=$(qm_cmd "$pattern")" "rg=$(rg_cmd "$pattern")"
done
exit $status
