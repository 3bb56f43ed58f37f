#!/usr/bin/env bash
# The content test, the product's hot path: quillmere-cli --mask '*' --content KEYWORD against
# rg -uuu -il, ugrep -ril and grep -ril on a corpus of real text (bench/gen_corpus.py), warm page
# cache, side by side in one hyperfine run per scenario. Before timing, every tool's file list is
# checked against the planted truth.
# Needs QM_CLI (set by bench/run.sh, or point it at a Release build). The corpus goes to
# BENCH_CORPUS (about 800 MB with its UTF-16 copy). BENCH_CHECK_ONLY=1 checks the lists only.
set -euo pipefail
cd "$(dirname "$0")/.."
CLI=${QM_CLI:?set QM_CLI to the quillmere-cli to measure}
CORPUS=${BENCH_CORPUS:-/tmp/qm-corpus}
RUNS=${BENCH_RUNS:-5}
OUT=bench/out
mkdir -p "$OUT"
[ -f "$CORPUS/truth/ci.txt" ] || python3 bench/gen_corpus.py "$CORPUS"
T=$CORPUS/tree
T16=$CORPUS/tree16
TRUTH=$CORPUS/truth
export LC_ALL=C.UTF-8
# Warm the page cache.
find "$T" "$T16" -type f -exec cat {} + >/dev/null

status=0
# check NAME TRUTH-FILE COMMAND...: the command's sorted file list must equal the truth.
check() {
  local name=$1 truth=$2
  shift 2
  local got
  got=$("$@" 2>/dev/null | sort || true)
  if [ "$got" == "$(cat "$truth")" ]; then
    echo "  ok   $name: $(grep -c . "$truth" || true) files"
  else
    echo "  DIFF $name: $(printf '%s' "$got" | grep -c . || true) files, expected $(grep -c . "$truth" || true)"
    diff <(printf '%s\n' "$got") "$truth" | head -5  || true
    status=1
  fi
}

# scenario ID TRUTH QM-ARGS RG-ARGS UGREP-ARGS GREP-COMMAND(or -) DIR
scenario() {
  local id=$1 truth=$2 qm=$3 rg=$4 ug=$5 gr=$6 dir=$7
  echo "== $id"
  check quillmere-cli "$truth" sh -c "$CLI --mask '*' $qm $dir"
  check rg "$truth" sh -c "rg -uuu -l $rg $dir"
  check ugrep "$truth" sh -c "ugrep -rl $ug $dir"
  local cmds=(-n quillmere-cli "$CLI --mask '*' $qm $dir" -n rg "rg -uuu -l $rg $dir" -n ugrep "ugrep -rl $ug $dir")
  if [ "$gr" != "-" ]; then
    check grep "$truth" sh -c "$gr $dir"
    cmds+=(-n grep "$gr $dir")
  fi
  [ -n "${BENCH_CHECK_ONLY:-}" ] && return
  hyperfine -i --warmup 1 --runs "$RUNS" --export-json "$OUT/content_$id.json" "${cmds[@]}" >/dev/null
  python3 - "$OUT/content_$id.json" "$id" <<'PY' | tee -a "$OUT/content_table.md"
import json, sys
rows = json.load(open(sys.argv[1]))["results"]
rg = next(r for r in rows if r["command"] == "rg")
for r in rows:
    cpu = r["user"] + r["system"]
    print(f"| {sys.argv[2]} | {r['command']} | {r['mean']:.3f} ± {r['stddev']:.3f} | {r['min']:.3f} | {cpu:.2f} "
          f"| {r['mean'] / rg['mean']:.2f} | {r['min'] / rg['min']:.2f} | {cpu / (rg['user'] + rg['system']):.2f} |")
PY
}

# Where the peers' rules differ: rg -uuu turns NUL bytes into line ends in binary data, so a hex
# pattern holding 00 needs -a; ugrep 3.11's -i misses capitalised non-ASCII letters (its list is
# checked and shown, not fixed).
printf '| Scenario | Tool | Mean [s] | Min [s] | User+Sys [s] | Mean / rg | Min / rg | CPU / rg |\n|---|---|---:|---:|---:|---:|---:|---:|\n' \
  > "$OUT/content_table.md"
EMPTY=$(mktemp)
scenario ascii-absent "$EMPTY" "--content Vrzlquorpt" "-i Vrzlquorpt" "-i Vrzlquorpt" "grep -rli Vrzlquorpt" "$T"
scenario ascii-planted "$TRUTH/ci.txt" "--content Quillfeather" "-i Quillfeather" "-i Quillfeather" "grep -rli Quillfeather" "$T"
scenario nonascii-absent "$EMPTY" "--content Vřeskoun" "-i Vřeskoun" "-i Vřeskoun" "grep -rli Vřeskoun" "$T"
scenario nonascii-planted "$TRUTH/nonascii.txt" "--content Žluťoučký" "-i Žluťoučký" "-i Žluťoučký" "grep -rli Žluťoučký" "$T"
scenario case "$TRUTH/case.txt" "--case --content Quillfeather" "Quillfeather" "Quillfeather" "grep -rl Quillfeather" "$T"
scenario whole "$TRUTH/whole.txt" "--whole --content Quillfeather" "-iw Quillfeather" "-iw Quillfeather" "grep -rliw Quillfeather" "$T"
scenario hex "$TRUTH/hex.txt" "--hex --content '4D 5A 90 00'" "-a '(?-u)\\x4D\\x5A\\x90\\x00'" "-U '\\x4D\\x5A\\x90\\x00'" \
  "env LC_ALL=C grep -rlaP '\\x4D\\x5A\\x90\\x00'" "$T"
# grep cannot read UTF-16; rg and ugrep decode it by its byte-order mark.
scenario utf16 "$TRUTH/utf16.txt" "--encoding UTF-16 --content Quillfeather" "-i Quillfeather" "-i Quillfeather" - "$T16"
rm -f "$EMPTY"

# The whole content run's peak memory beside rg's: the lists were checked above (ascii-planted);
# the two alternate, round after round, and each line gives the lowest, median and highest peak.
echo "== peak RSS of the content run over the corpus (KiB), $RUNS alternating rounds"
: > "$OUT/run_rss.txt"
for _ in $(seq "$RUNS"); do
  /usr/bin/time -f "quillmere-cli %M" -a -o "$OUT/run_rss.txt" "$CLI" --mask '*' --content Quillfeather "$T" >/dev/null 2>&1 || true
  /usr/bin/time -f "rg %M" -a -o "$OUT/run_rss.txt" rg -uuu -l -i Quillfeather "$T" >/dev/null 2>&1 || true
done
python3 - "$OUT/run_rss.txt" <<'PY' | tee "$OUT/content_run_rss.md"
import statistics, sys
peaks = {}
for line in open(sys.argv[1]):
    tool, _, kib = line.rpartition(" ")
    if kib.strip().isdigit():
        peaks.setdefault(tool, []).append(int(kib))
print("| Tool | Min [KiB] | Median [KiB] | Max [KiB] | Median / rg |\n|---|---:|---:|---:|---:|")
rg = statistics.median(peaks["rg"])
for tool in ("quillmere-cli", "rg"):
    p = peaks[tool]
    print(f"| {tool} | {min(p)} | {statistics.median(p):.0f} | {max(p)} | {statistics.median(p) / rg:.2f} |")
PY

echo "== peak RSS of one content test (KiB): a 1 MiB file against a 512 MiB file"
BIG=$CORPUS/big
mkdir -p "$BIG"
[ -f "$BIG/large.txt" ] || python3 -c "
import sys
block = open('$T/include/stdio.h', 'rb').read()
with open('$BIG/large.txt', 'wb') as f:
    while f.tell() < 512 << 20: f.write(block)"
head -c 1048576 "$BIG/large.txt" > "$BIG/small.txt"
for f in small.txt large.txt; do
  /usr/bin/time -f "%M" -o "$OUT/rss.txt" "$CLI" --mask "$f" --content Vrzlquorpt "$BIG" >/dev/null 2>&1 || true
  echo "$f: $(tail -1 "$OUT/rss.txt")"
done | tee "$OUT/content_rss.txt"
exit $status
