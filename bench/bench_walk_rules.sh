#!/usr/bin/env bash
# What narrowing the walk costs, side by side in one hyperfine run each (warm cache):
#  1. a search that leaves out a heavy subtree (--exclude-dir node_modules: 150,000 files in
#     15,000 folders beside a 50,000-file src) against the same search of a tree that holds only
#     that src, and against the heavy tree searched whole;
#  2. two roots in one run against the two single runs one after the other.
# Every list is checked against the truth (find, or the single runs) before anything is timed.
# Needs QM_CLI (set by bench/run.sh, or point it at a Release build). Trees go to BENCH_TREES.
set -euo pipefail
cd "$(dirname "$0")/.."
CLI=${QM_CLI:?set QM_CLI to the quillmere-cli to measure}
TREES=${BENCH_TREES:-/tmp/qm-bench}
RUNS=${BENCH_RUNS:-10}
OUT=bench/out
mkdir -p "$OUT" "$TREES"
HEAVY=$TREES/rules-heavy
LEAN=$TREES/rules-lean
python3 bench/gen_tree.py "$HEAVY/src" --files 50000 --folders 5000 --seed 7
python3 bench/gen_tree.py "$HEAVY/node_modules" --files 150000 --folders 15000 --seed 8
python3 bench/gen_tree.py "$LEAN/src" --files 50000 --folders 5000 --seed 7
ROOT_A=$TREES/rules-root-a
ROOT_B=$TREES/rules-root-b
python3 bench/gen_tree.py "$ROOT_A" --files 100000 --folders 10000 --seed 3
python3 bench/gen_tree.py "$ROOT_B" --files 100000 --folders 10000 --seed 4

fail() {
  echo "MISMATCH: $1" >&2
  exit 1
}

echo "-- lists against the truth"
"$CLI" --mask '*.log' --exclude-dir node_modules "$HEAVY" 2>/dev/null | sed "s|^$HEAVY/||" | sort >"$OUT/rules_excl.txt" || true
find "$HEAVY" -name node_modules -prune -o -type f -iname '*.log' -print | sed "s|^$HEAVY/||" | sort >"$OUT/rules_find.txt"
"$CLI" --mask '*.log' "$LEAN" 2>/dev/null | sed "s|^$LEAN/||" | sort >"$OUT/rules_lean.txt" || true
cmp -s "$OUT/rules_excl.txt" "$OUT/rules_find.txt" || fail "--exclude-dir differs from find -prune"
cmp -s "$OUT/rules_excl.txt" "$OUT/rules_lean.txt" || fail "--exclude-dir differs from the tree without the subtree"
"$CLI" --mask '*.log' "$ROOT_A" "$ROOT_B" 2>/dev/null | sort >"$OUT/rules_two.txt" || true
{ "$CLI" --mask '*.log' "$ROOT_A" 2>/dev/null || true; "$CLI" --mask '*.log' "$ROOT_B" 2>/dev/null || true; } | sort >"$OUT/rules_one_by_one.txt"
cmp -s "$OUT/rules_two.txt" "$OUT/rules_one_by_one.txt" || fail "two roots differ from the single runs"
echo "excluded: $(wc -l <"$OUT/rules_excl.txt") files, as find and the lean tree; two roots: $(wc -l <"$OUT/rules_two.txt") files, as the single runs"

echo "-- a heavy subtree left out, against a tree without it"
hyperfine -N --warmup 2 --runs "$RUNS" --export-markdown "$OUT/walk_exclude.md" \
  -n excluded "$CLI --mask '*.log' --exclude-dir node_modules $HEAVY" \
  -n lean-tree "$CLI --mask '*.log' $LEAN" \
  -n whole-heavy-tree "$CLI --mask '*.log' $HEAVY"

echo "-- two roots in one run, against the two single runs"
# Both through the shell, so that each pays for one shell start.
hyperfine --warmup 2 --runs "$RUNS" --export-markdown "$OUT/walk_roots.md" \
  -n two-roots "$CLI --mask '*.log' $ROOT_A $ROOT_B >/dev/null" \
  -n single-runs "$CLI --mask '*.log' $ROOT_A >/dev/null; $CLI --mask '*.log' $ROOT_B >/dev/null"
