# Hostile content expressions (sourced by bench_hostile.sh): `(a+)+b` backtracks exponentially on
# a run of a's that no b follows. An 88 KB file of 2,000 such lines (each holding the literals)
# must be settled within the per-term budget: a match past the first hostile attempts is still
# found, and a file without one is skipped as "expression too complex" (no match, and no match of
# --not either, so both lists stay empty). A folder of such files costs that budget per file.
python3 - "$CASE_DIR" <<'EOF'
import os, sys

case = sys.argv[1]
lines = {
    "match": "a" * 40 + " c xx ab yy\n",  # an attempt reaches the match limit, "ab" matches later
    "undecided": "a" * 40 + " c xx b yy\n",  # every start reaches it or fails: no answer
}
for name, line in lines.items():
    folder = os.path.join(case, name)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "lines.txt"), "w") as f:
        f.write(line * 2000)
folder = os.path.join(case, "many")
os.makedirs(folder, exist_ok=True)
for i in range(64):
    with open(os.path.join(folder, "f%02d.txt" % i), "w") as f:
        f.write(lines["undecided"] * 2000)
with open(os.path.join(case, "match.want"), "w") as f:
    f.write(os.path.join(case, "match", "lines.txt") + "\n")
open(os.path.join(case, "none.want"), "w").close()
EOF
hostile regex-limit-match 1 20 "$CASE_DIR/match.want" -- --content-regex --content '(a+)+b' "$CASE_DIR/match"
hostile regex-limit-undecided 1 20 "$CASE_DIR/none.want" -- --content-regex --content '(a+)+b' "$CASE_DIR/undecided"
hostile regex-limit-undecided-not 1 20 "$CASE_DIR/none.want" -- --content-regex --not --content '(a+)+b' \
  "$CASE_DIR/undecided"
hostile regex-limit-64-files 10 25 "$CASE_DIR/none.want" -- --content-regex --not --content '(a+)+b' "$CASE_DIR/many"
