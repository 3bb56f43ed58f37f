#!/usr/bin/env bash
# Builds the Qt-free modules' tests with AddressSanitizer + UndefinedBehaviorSanitizer and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build-asan
cmake -S . -B $BUILD -G Ninja -DQM_BUILD_UI=OFF -DQM_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug >/dev/null
targets=$(for t in test_engine test_i18n test_settings test_platform test_cli; do
  grep -q "build $t:" $BUILD/build.ninja 2>/dev/null && echo $t; done)
cmake --build $BUILD -j "$(nproc)" --target $targets
cd $BUILD
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$(nproc)" -L 'engine|i18n|settings|platform|cli'
