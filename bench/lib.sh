# Shared by the bench scripts that time pairs in alternating rounds. Expects ROUNDS, MD and a
# `status` variable set by the caller.

# same LABEL WANT-COUNT COMMAND-A COMMAND-B: both sorted lists equal, with WANT-COUNT lines.
same() {
  local label=$1 want=$2 a b
  # quillmere-cli ends with status 1 when nothing matched: the lists decide here.
  a=$( (sh -c "$3" 2>/dev/null || true) | sort | md5sum)
  b=$( (sh -c "$4" 2>/dev/null || true) | sort | md5sum)
  local n
  n=$( (sh -c "$3" 2>/dev/null || true) | wc -l)
  if [ "$a" != "$b" ] || [ "$n" != "$want" ]; then
    echo "$(basename "$0"): $label: the lists differ or hold $n lines instead of $want" >&2
    status=1
    return 1
  fi
  echo "  ok   $label: $n files, both"
}

pairs() {  # pairs LABEL PEER [--prepare CMD] NAME=COMMAND...
  local label=$1 peer=$2
  shift 2
  python3 bench/pairs.py --rounds "$ROUNDS" --label "$label" --peer "$peer" --md "$MD" "$@"
}
