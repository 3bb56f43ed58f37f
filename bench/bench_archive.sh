#!/usr/bin/env bash
# Content search inside archives: quillmere-cli --archives against ugrep -z, on three corpora
# from bench/gen_archives.py, each with 100 or 20 plain text files beside the archives:
#   plain:  200 ZIP and 200 .tar.gz archives with 20 to 50 text members each
#   7z:     200 .7z archives (solid LZMA2, made by 7zz) of the same kind
#   nested: 200 ZIPs, each holding a .tar.gz that holds two ZIPs, members at every level
# Every list is first checked against the corpus's truth (DEST/.truth, written by the
# generator): ours always, the peer's where it can read the format. ugrep 3.x cannot read 7z,
# so on the 7z corpus the peer is 7zz extracting every archive into a scratch folder followed by
# ugrep -ril over it: the same decompression and search, its list checked as well.
# Timing: bench/pairs.py (alternating rounds, medians, per-round ratios; warm cache), and
# hyperfine for the plain corpus as before. Needs QM_CLI (set by bench/run.sh). Data goes to
# BENCH_DATA (default /tmp/qm-bench-archives, with -7z and -nested beside it).
set -euo pipefail
cd "$(dirname "$0")/.."
CLI=${QM_CLI:?set QM_CLI to the quillmere-cli to measure}
DATA=${BENCH_DATA:-/tmp/qm-bench-archives}
RUNS=${BENCH_RUNS:-10}
ROUNDS=${BENCH_ROUNDS:-7}
OUT=bench/out
MD="$OUT/archive_pairs.md"
mkdir -p "$OUT"
python3 bench/gen_archives.py "$DATA"
python3 bench/gen_archives.py "$DATA-7z" --zips 0 --tars 0 --texts 20 --sevens 200
python3 bench/gen_archives.py "$DATA-nested" --zips 0 --tars 0 --texts 20 --nested 200
MASK="*.zip,*.gz,*.txt,*.7z"
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT

# The peer on the 7z corpus: every archive extracted, then one search over all of them.
cat >"$SCRATCH/seven_peer.sh" <<'PEER'
#!/bin/sh
# $1 corpus, $2 scratch folder; prints "archive{member}" like ugrep -z
rm -rf "$2" && mkdir -p "$2"
for f in "$1"/*.7z; do 7zz x -bd -y -o"$2/$(basename "$f")" "$f" >/dev/null || exit 2; done
cd "$2" && ugrep -ril zephyrine . | sed -E "s|^(\./)?([^/]*)/(.*)$|$1/\2{\3}|"
ugrep -ril zephyrine "$1"/*.txt
PEER
chmod +x "$SCRATCH/seven_peer.sh"

# "archive > a > b" (ours and the truth) against ugrep's "archive{a:b}".
braces() { sed -E 's/ > /{/; s/ > /:/g; /\{/ s/$/}/' | sort; }

check() {  # name, our list command, peer list command (may be empty), truth file
  local name=$1 ours=$2 peer=$3 truth=$4
  eval "$ours" 2>/dev/null | braces >"$OUT/archive_${name}_ours.txt" || true
  braces <"$truth" >"$OUT/archive_${name}_truth.txt"
  if ! diff -q "$OUT/archive_${name}_ours.txt" "$OUT/archive_${name}_truth.txt" >/dev/null; then
    echo "MISMATCH ($name, ours against the truth):"; diff "$OUT/archive_${name}_ours.txt" "$OUT/archive_${name}_truth.txt" | head -20; exit 1
  fi
  if [ -n "$peer" ]; then
    eval "$peer" 2>/dev/null | sort >"$OUT/archive_${name}_peer.txt" || true
    if ! diff -q "$OUT/archive_${name}_peer.txt" "$OUT/archive_${name}_truth.txt" >/dev/null; then
      echo "MISMATCH ($name, peer against the truth):"; diff "$OUT/archive_${name}_peer.txt" "$OUT/archive_${name}_truth.txt" | head -20; exit 1
    fi
  fi
  echo "$name: same $(wc -l <"$OUT/archive_${name}_truth.txt") members as the truth"
}

OURS_PLAIN="$CLI --archives --mask '$MASK' --content zephyrine $DATA"
UGREP_PLAIN="ugrep -z -ril zephyrine $DATA"
OURS_7Z="$CLI --archives --mask '$MASK' --content zephyrine $DATA-7z"
PEER_7Z="$SCRATCH/seven_peer.sh $DATA-7z $SCRATCH/x"
OURS_NESTED="$CLI --archives --archive-depth 3 --mask '$MASK' --content zephyrine $DATA-nested"
UGREP_NESTED="ugrep -z --zmax=3 -ril zephyrine $DATA-nested"

echo "-- members per tool (checked against the truth)"
check plain "$OURS_PLAIN" "$UGREP_PLAIN" "$DATA/.truth"
check 7z "$OURS_7Z" "$PEER_7Z" "$DATA-7z/.truth"
check nested "$OURS_NESTED" "$UGREP_NESTED" "$DATA-nested/.truth"
# What ugrep -z makes of the 7z corpus: the plain files only.
echo "ugrep -z on the 7z corpus lists $(ugrep -z -ril zephyrine "$DATA-7z" 2>/dev/null | wc -l) matches"

echo "-- side by side (load average now: $(cut -d' ' -f1 /proc/loadavg))"
python3 bench/pairs.py --rounds "$ROUNDS" --label plain --peer ugrep --md "$MD" \
  "quillmere-cli=$OURS_PLAIN" "ugrep=$UGREP_PLAIN"
python3 bench/pairs.py --rounds "$ROUNDS" --label 7z --peer 7zz+ugrep --md "$MD" \
  "quillmere-cli=$OURS_7Z" "7zz+ugrep=$PEER_7Z" "ugrep -z (reads no 7z)=ugrep -z -ril zephyrine $DATA-7z"
python3 bench/pairs.py --rounds "$ROUNDS" --label nested --peer ugrep --md "$MD" \
  "quillmere-cli=$OURS_NESTED" "ugrep=$UGREP_NESTED"

hyperfine -N --warmup 2 --runs "$RUNS" --export-markdown "$OUT/archive_peers.md" \
  -n quillmere-cli "$OURS_PLAIN" \
  -n ugrep "$UGREP_PLAIN"
