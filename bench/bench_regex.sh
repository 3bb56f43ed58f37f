#!/usr/bin/env bash
# Content regular expressions: quillmere-cli --content-regex against rg -uuu -il -e PATTERN on the
# text corpus of bench_content.sh, warm page cache, side by side in one hyperfine run per pattern.
# Both sides ignore case. Before timing, both lists are checked against a truth made by Python's
# re over every file decoded as UTF-8 with undecodable bytes dropped (cached in the corpus's
# truth folder). Peak memory (max RSS) of each regex run is put beside a keyword run's.
# Needs QM_CLI (set by bench/run.sh, or point it at a Release build). BENCH_CHECK_ONLY=1 checks
# the lists only.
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

TEN='Quillfeather|harpsichord|zeppelin|marmalade|trombone|avalanche|gazebo|quokka|xylophone|tambourine'
status=0
printf '| Pattern | Tool | Mean [s] | Min [s] | User+Sys [s] | Mean / rg | Max RSS [MB] |\n|---|---|---:|---:|---:|---:|---:|\n' \
  > "$OUT/regex_table.md"
keyword_rss=$( { /usr/bin/time -f %M "$CLI" --mask '*' --content Quillfeather "$T" >/dev/null; } 2>&1 | tail -1)
echo "keyword run (--content Quillfeather): max RSS ${keyword_rss} KB"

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

scenario() {
  local id=$1 pattern=$2
  echo "== $id: $pattern"
  local t
  t=$(truth "$id" "$pattern")
  local qm=("$CLI" --mask '*' --content-regex --content "$pattern" "$T")
  local rg=(rg -uuu -il -e "$pattern" "$T")
  check quillmere-cli "$t" "${qm[@]}"
  check rg "$t" "${rg[@]}"
  [ -n "${BENCH_CHECK_ONLY:-}" ] && return
  local rss
  rss=$( { /usr/bin/time -f %M "${qm[@]}" >/dev/null; } 2>&1 | tail -1)
  echo "  max RSS: ${rss} KB (keyword run ${keyword_rss} KB)"
  hyperfine -i --warmup 1 --runs "$RUNS" --export-json "$OUT/regex_$id.json" \
    -n quillmere-cli "$(printf '%q ' "${qm[@]}")" -n rg "$(printf '%q ' "${rg[@]}")" >/dev/null
  python3 - "$OUT/regex_$id.json" "$pattern" "$rss" <<'PY' | tee -a "$OUT/regex_table.md"
import json, sys
rows = json.load(open(sys.argv[1]))["results"]
rg = next(r for r in rows if r["command"] == "rg")
for r in rows:
    cpu = r["user"] + r["system"]
    rss = f"{int(sys.argv[3]) / 1024:.0f}" if r["command"] != "rg" else ""
    print(f"| `{sys.argv[2]}` | {r['command']} | {r['mean']:.3f} ± {r['stddev']:.3f} | {r['min']:.3f} | {cpu:.2f} "
          f"| {r['mean'] / rg['mean']:.2f} | {rss} |")
PY
}

scenario invoice '[A-Z]{3}-[0-9]{4}'
scenario email '\w+@\w+\.(com|org)'
scenario ten "$TEN"
exit $status
