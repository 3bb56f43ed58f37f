#!/usr/bin/env bash
# Document text: quillmere-cli --documents against the peers' pipeline (pdftotext or unzip,
# then grep, per file, two at a time: bench/peer_documents.sh) on 150 .docx, 50 .odt and 60
# .pdf files (warm cache, side by side in one hyperfine run). Both lists must equal the truth.
# Needs QM_CLI (set by bench/run.sh), with quillmere-pdftext beside it. Data goes to BENCH_DATA.
set -euo pipefail
cd "$(dirname "$0")/.."
CLI=${QM_CLI:?set QM_CLI to the quillmere-cli to measure}
DATA=${BENCH_DATA:-/tmp/qm-bench-documents}
RUNS=${BENCH_RUNS:-5}
OUT=bench/out
mkdir -p "$OUT"
python3 bench/gen_documents.py "$DATA"
[ -x "$(dirname "$CLI")/quillmere-pdftext" ] || { echo "no quillmere-pdftext beside $CLI"; exit 1; }

echo "-- files per tool (must equal the truth)"
"$CLI" --documents --mask '*.docx,*.odt,*.pdf' --content zephyrine "$DATA" 2>/dev/null | sort >"$OUT/documents_ours.txt" || true
bash bench/peer_documents.sh "$DATA" zephyrine | sort >"$OUT/documents_peer.txt"
for list in ours peer; do
  if ! diff -q "$OUT/documents_$list.txt" "$DATA/truth.txt" >/dev/null; then
    echo "MISMATCH ($list):"; diff "$OUT/documents_$list.txt" "$DATA/truth.txt" | head -20; exit 1
  fi
done
echo "both find the $(wc -l <"$DATA/truth.txt") files of the truth"

hyperfine -N --warmup 1 --runs "$RUNS" --export-markdown "$OUT/documents_peers.md" \
  -n quillmere-cli "$CLI --documents --mask '*.docx,*.odt,*.pdf' --content zephyrine $DATA" \
  -n pdftotext/unzip+grep "bash bench/peer_documents.sh $DATA zephyrine"
