#!/usr/bin/env bash
# Compiles every Windows source of platform/ with the mingw-w64 cross compiler (syntax and
# types only), so that the Windows code path cannot rot unseen on Linux machines.
set -euo pipefail
cd "$(dirname "$0")/.."
CXX=x86_64-w64-mingw32-g++-posix
command -v $CXX >/dev/null || CXX=x86_64-w64-mingw32-g++
shopt -s nullglob
files=(platform/*_win.cpp)
if [ ${#files[@]} -eq 0 ]; then echo "check-windows: no Windows sources"; exit 0; fi
for f in "${files[@]}"; do
  echo "check-windows: $f"
  $CXX -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror -DUNICODE -D_UNICODE -I. "$f"
done
echo "check-windows: ${#files[@]} files compiled"
