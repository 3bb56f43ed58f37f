#!/usr/bin/env bash
# Builds the screenshot program and writes PNGs of every tab in both palettes, the window at
# its minimum size, and the date picker. Usage: scripts/screenshots.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
OUT=${2:-build/screenshots}
[ -f "$BUILD/CMakeCache.txt" ] || cmake -S . -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD" --target quillmere_screenshots
QT_QPA_PLATFORM=offscreen "$BUILD/app/quillmere_screenshots" "$OUT"
