#!/usr/bin/env bash
# Hits counted and listed in the content test's own pass: quillmere-cli --count and
# --line-number beside rg -c and rg -n on the text corpus (bench/gen_corpus.py), for a planted
# keyword (few files) and a common one (many hits), warm page cache, side by side in one
# hyperfine run per scenario. Before timing, each pair's lists are compared per file: counts of
# matching lines and of hits, and the PATH:LINE pairs of -n. Files rg takes for binary (a NUL
# byte) are left out of the line comparisons: a lone CR ends a line here, as in the preview, and
# rg counts LF only; their hit counts are compared all the same.
# With QM_CLI_OLD (a build without hit counting), the content run without the new flags is
# timed old against new, so that a cost to runs that count nothing shows.
# Needs QM_CLI (set by bench/run.sh). BENCH_CHECK_ONLY=1 checks the lists only.
set -euo pipefail
cd "$(dirname "$0")/.."
CLI=${QM_CLI:?set QM_CLI to the quillmere-cli to measure}
CORPUS=${BENCH_CORPUS:-/tmp/qm-corpus}
RUNS=${BENCH_RUNS:-5}
OUT=bench/out
mkdir -p "$OUT"
[ -f "$CORPUS/truth/ci.txt" ] || python3 bench/gen_corpus.py "$CORPUS"
T=$CORPUS/tree
export LC_ALL=C.UTF-8
find "$T" -type f -exec cat {} + >/dev/null
BIN=$(mktemp)
grep -rlaP '\x00' "$T" | sort >"$BIN" || true
WORK=$(mktemp -d)
trap 'rm -rf "$WORK" "$BIN"' EXIT

status=0
# compare NAME TEXT-ONLY(0/1) QM-COMMAND RG-COMMAND: sorted outputs (cut to PATH:N or PATH:LINE)
# must be equal; with TEXT-ONLY, lines of binary files are left out first.
compare() {
  local name=$1 text_only=$2
  sh -c "$3" 2>/dev/null | cut -d: -f1,2 | sort >"$WORK/qm" || true
  sh -c "$4" 2>/dev/null | cut -d: -f1,2 | sort >"$WORK/rg" || true
  if [ "$text_only" = 1 ]; then
    for f in qm rg; do
      awk -F: 'NR == FNR { bin[$0] = 1; next } !($1 in bin)' "$BIN" "$WORK/$f" >"$WORK/$f.text"
      mv "$WORK/$f.text" "$WORK/$f"
    done
  fi
  if cmp -s "$WORK/qm" "$WORK/rg"; then
    echo "  ok   $name: $(grep -c . "$WORK/qm" || true) lines"
  else
    echo "  DIFF $name: $(grep -c . "$WORK/qm" || true) lines, rg $(grep -c . "$WORK/rg" || true)"
    diff "$WORK/qm" "$WORK/rg" | head -5 || true
    status=1
  fi
}

table() {
  python3 - "$1" "$2" "$3" <<'PY' | tee -a "$OUT/hits_table.md"
import json, sys
rows = json.load(open(sys.argv[1]))["results"]
peer = next(r for r in rows if r["command"] == sys.argv[3])
for r in rows:
    cpu = r["user"] + r["system"]
    print(f"| {sys.argv[2]} | {r['command']} | {r['mean']:.3f} ± {r['stddev']:.3f} | {r['min']:.3f} | {cpu:.2f} "
          f"| {r['mean'] / peer['mean']:.2f} | {r['min'] / peer['min']:.2f} |")
PY
}

# scenario ID KEYWORD: --count, --count-matches and -n beside rg, lists first.
scenario() {
  local id=$1 word=$2
  local qc="$CLI --mask '*' --content $word --count $T"
  local qn="$CLI --mask '*' --content $word -n --max-count 1000000000 $T"
  local rc="rg -uuu -i -c $word $T" rn="rg -uu -a -i -n --no-heading $word $T"
  echo "== $id ($word)"
  compare "count-matches" 0 "$CLI --mask '*' --content $word --count-matches $T" "rg -uuu -i --count-matches $word $T"
  compare "count" 1 "$qc" "$rc"
  compare "line-number" 1 "$qn" "$rn"
  [ -n "${BENCH_CHECK_ONLY:-}" ] && return
  hyperfine -i --warmup 1 --runs "$RUNS" --export-json "$WORK/c.json" -n quillmere-cli "$qc" -n rg "$rc" >/dev/null
  table "$WORK/c.json" "$id --count" rg
  hyperfine -i --warmup 1 --runs "$RUNS" --export-json "$WORK/n.json" -n quillmere-cli "$qn" -n rg "$rn" >/dev/null
  table "$WORK/n.json" "$id -n" rg
}

printf '| Scenario | Tool | Mean [s] | Min [s] | User+Sys [s] | Mean / peer | Min / peer |\n|---|---|---:|---:|---:|---:|---:|\n' \
  >"$OUT/hits_table.md"
scenario planted Quillfeather
scenario many-hits return

if [ -n "${QM_CLI_OLD:-}" ] && [ -z "${BENCH_CHECK_ONLY:-}" ]; then
  for word in Quillfeather Vrzlquorpt; do
    echo "== no hit flags, old against new ($word)"
    hyperfine -i --warmup 1 --runs "$RUNS" --export-json "$WORK/o.json" \
      -n old "$QM_CLI_OLD --mask '*' --content $word $T" -n new "$CLI --mask '*' --content $word $T" >/dev/null
    table "$WORK/o.json" "no flags $word" old
  done
fi
exit $status
