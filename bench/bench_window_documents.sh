#!/usr/bin/env bash
# Documents in the window against the command line: the same request (--documents, masks
# *.pdf,*.docx, one keyword) over COPIES copies of bench/gen_documents.py's PDF and DOCX files,
# run by bench/ui/window_run (a fresh window, offscreen, START to done) and by quillmere-cli,
# side by side in one hyperfine run. Both must find the same number of files.
# Needs QM_CLI and QM_WINDOW_RUN (a build with -DQM_BUILD_BENCH=ON), each with quillmere-pdftext
# beside it. Data goes to BENCH_DATA.
set -euo pipefail
cd "$(dirname "$0")/.."
CLI=${QM_CLI:?set QM_CLI to the quillmere-cli to measure}
WINDOW=${QM_WINDOW_RUN:?set QM_WINDOW_RUN to bench/ui/window_run of the same build}
DATA=${BENCH_DATA:-/tmp/qm-bench-window-documents}
COPIES=${BENCH_COPIES:-30}
RUNS=${BENCH_RUNS:-5}
for program in "$CLI" "$WINDOW"; do
  [ -x "$(dirname "$program")/quillmere-pdftext" ] || { echo "no quillmere-pdftext beside $program"; exit 1; }
done
python3 bench/gen_documents.py "$DATA/source"
for i in $(seq -w 1 "$COPIES"); do
  [ -d "$DATA/tree/set$i" ] || { mkdir -p "$DATA/tree/set$i" && cp -r "$DATA/source/pdf" "$DATA/source/docx" "$DATA/tree/set$i/"; }
done
export QT_QPA_PLATFORM=offscreen
ours=$("$CLI" --documents --mask '*.pdf,*.docx' --content zephyrine "$DATA/tree" 2>/dev/null | wc -l)
window=$("$WINDOW" "$DATA/tree" zephyrine '*.pdf,*.docx' --documents 2>/dev/null | sed -n 's/ rows.*//p')
[ "$ours" = "$window" ] || { echo "MISMATCH: the command line finds $ours files, the window $window"; exit 1; }
echo "both find $ours files"
hyperfine -N --warmup 1 --runs "$RUNS" \
  -n window "$WINDOW $DATA/tree zephyrine *.pdf,*.docx --documents" \
  -n quillmere-cli "$CLI --documents --mask *.pdf,*.docx --content zephyrine $DATA/tree"
