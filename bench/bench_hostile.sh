#!/usr/bin/env bash
# Hostile inputs, each run once with its bounds: every bench/hostile/*.sh builds its files under
# HOSTILE_DIR/<its name>/ and calls `hostile NAME SECONDS MEGABYTES WANT -- ARGS...`. The case runs
# quillmere-cli ARGS under GNU time; its wall time and peak RSS are printed beside the bounds, and
# its sorted output must equal WANT (a file of expected lines, or "-" to check only the bounds).
# A case over a bound, or with another answer, fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
CLI=${QM_CLI:?set QM_CLI to the quillmere-cli to measure}
export HOSTILE_DIR=${BENCH_DATA:-/tmp/qm-bench-hostile}
OUT=bench/out
mkdir -p "$OUT" "$HOSTILE_DIR"
MD=$OUT/hostile.md
status=0
printf '| case | wall s | bound s | peak RSS MB | bound MB | answer |\n|---|---:|---:|---:|---:|---|\n' >"$MD"

hostile() {  # hostile NAME SECONDS MEGABYTES WANT -- ARGS...
  local name=$1 secs=$2 mb=$3 want=$4
  shift 5
  local log=$HOSTILE_DIR/$name.time out=$HOSTILE_DIR/$name.out
  # The run is cut off at twice its bound, so a hang shows as a failure, not a stuck bench.
  timeout -s KILL $((secs * 2 + 5)) /usr/bin/time -f '%e %M' -o "$log" \
    "$CLI" "$@" >"$out" 2>"$HOSTILE_DIR/$name.err" || true
  local wall rss answer=ok
  if [ -s "$log" ] && read -r wall rss < <(tail -1 "$log") && [[ $wall =~ ^[0-9.]+$ ]]; then
    rss=$((rss / 1024))
  else
    wall=killed rss=?
    answer=hang
  fi
  if [ "$want" != - ] && ! diff -q <(sort "$out") <(sort "$want") >/dev/null; then answer=differs; fi
  printf '| %s | %s | %s | %s | %s | %s |\n' "$name" "$wall" "$secs" "$rss" "$mb" "$answer" | tee -a "$MD"
  if [ "$answer" != ok ] || awk -v w="$wall" -v b="$secs" 'BEGIN{exit !(w > b)}' || [ "$rss" -gt "$mb" ]; then
    echo "bench_hostile: $name is over its bound or answered wrong" >&2
    status=1
  fi
}

for f in bench/hostile/*.sh; do
  [ -e "$f" ] || continue
  CASE_DIR=$HOSTILE_DIR/$(basename "$f" .sh)
  mkdir -p "$CASE_DIR"
  # shellcheck source=/dev/null
  source "$f"
done
exit $status
