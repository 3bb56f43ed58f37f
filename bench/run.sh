#!/usr/bin/env bash
# Builds an optimised tree and runs every bench/bench_*.sh in turn. Each script compares
# quillmere-cli with its peers side by side (hyperfine) and appends its figures to bench/out/.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build-bench
cmake -S . -B $BUILD -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_BUILD_UI=OFF -DQM_BUILD_BENCH=ON >/dev/null
cmake --build $BUILD -j "$(nproc)"
export QM_CLI="$PWD/$BUILD/cli/quillmere-cli" QM_BUILD="$PWD/$BUILD"
mkdir -p bench/out
for s in bench/bench_*.sh; do
  [ -e "$s" ] || continue
  if [ -n "${BENCH_ONLY:-}" ] && [[ "$s" != *"$BENCH_ONLY"* ]]; then continue; fi
  echo "== $s"
  bash "$s"
done
