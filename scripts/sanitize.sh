#!/usr/bin/env bash
# Builds the Qt-free modules' tests with sanitizers (clang) and runs them.
#   scripts/sanitize.sh            AddressSanitizer + UndefinedBehaviorSanitizer (build-asan, which
#                                  also holds the fuzz targets: scripts/fuzz.sh reuses it)
#   scripts/sanitize.sh thread     ThreadSanitizer (build-tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-address}
if [ "$mode" = thread ]; then
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp"
else
  export ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1"
fi
# shellcheck source=scripts/sanitized_build.sh
source scripts/sanitized_build.sh
configure_sanitized "$mode"
cmake --build "$BUILD" -j "$(nproc)"
cd "$BUILD"
if [ "$mode" = thread ]; then
  # ThreadSanitizer looks at threads: the modules that start none (text, request, i18n, settings)
  # and the content differential tests, which compare one matcher with the plain answer on one
  # thread, run under the AddressSanitizer build and in `make test` instead.
  ctest --output-on-failure -j "$(nproc)" -L 'engine|platform|cli' -E '^ContentDifferential\.'
else
  ctest --output-on-failure -j "$(nproc)" -L 'text|engine|request|i18n|settings|platform|cli'
fi
