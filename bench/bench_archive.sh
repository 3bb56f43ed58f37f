#!/usr/bin/env bash
# Content search inside archives: quillmere-cli --archives against ugrep -z on a corpus of
# 200 ZIP and 200 .tar.gz archives with 20 to 50 text members each and 100 plain text files
# (warm cache, side by side in one hyperfine run). Both must report the same members.
# Needs QM_CLI (set by bench/run.sh, or point it at a Release build). Data goes to BENCH_DATA.
set -euo pipefail
cd "$(dirname "$0")/.."
CLI=${QM_CLI:?set QM_CLI to the quillmere-cli to measure}
DATA=${BENCH_DATA:-/tmp/qm-bench-archives}
RUNS=${BENCH_RUNS:-10}
OUT=bench/out
mkdir -p "$OUT"
python3 bench/gen_archives.py "$DATA"

echo "-- members per tool (must agree)"
# Ours prints "archive > member"; ugrep prints "archive{member}".
"$CLI" --archives --mask '*.zip,*.gz,*.txt' --content zephyrine "$DATA" 2>/dev/null |
  sed -E 's/^(.*) > (.*)$/\1{\2}/' | sort >"$OUT/archive_ours.txt" || true
ugrep -z -ril zephyrine "$DATA" | sort >"$OUT/archive_ugrep.txt" || true
if diff -q "$OUT/archive_ours.txt" "$OUT/archive_ugrep.txt" >/dev/null; then
  echo "same $(wc -l <"$OUT/archive_ours.txt") matches"
else
  echo "MISMATCH:"; diff "$OUT/archive_ours.txt" "$OUT/archive_ugrep.txt" | head -20; exit 1
fi

hyperfine -N --warmup 2 --runs "$RUNS" --export-markdown "$OUT/archive_peers.md" \
  -n quillmere-cli "$CLI --archives --mask '*.zip,*.gz,*.txt' --content zephyrine $DATA" \
  -n ugrep "ugrep -z -ril zephyrine $DATA"
