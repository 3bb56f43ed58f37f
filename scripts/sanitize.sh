#!/usr/bin/env bash
# Builds the Qt-free modules' tests with sanitizers and runs them.
#   scripts/sanitize.sh            AddressSanitizer + UndefinedBehaviorSanitizer (build-asan)
#   scripts/sanitize.sh thread     ThreadSanitizer (build-tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-address}
if [ "$mode" = thread ]; then
  BUILD=build-tsan; SAN=thread
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp"
else
  BUILD=build-asan; SAN=address,undefined
  export ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1"
fi
cmake -S . -B $BUILD -G Ninja -DQM_BUILD_UI=OFF -DQM_SANITIZE=$SAN -DCMAKE_BUILD_TYPE=Debug \
  -DQM_WERROR=${QM_WERROR_FLAG:-OFF} >/dev/null
cmake --build $BUILD -j "$(nproc)"
cd $BUILD
ctest --output-on-failure -j "$(nproc)" -L 'engine|request|i18n|settings|platform|cli'
