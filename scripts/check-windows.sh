#!/usr/bin/env bash
# Keeps the Windows code path from rotting unseen on Linux machines. First every Windows source
# of platform/ is compiled with the mingw-w64 cross compiler (syntax and types); then the test
# program tests/windows/platform_win_test.cpp is linked statically with the Windows sources it
# covers and, when wine64 is installed, run under it in a throw-away wine prefix.
# QM_WIN_BUILD sets where the program goes (default build-windows/).
set -euo pipefail
cd "$(dirname "$0")/.."
CXX=x86_64-w64-mingw32-g++-posix
command -v $CXX >/dev/null || CXX=x86_64-w64-mingw32-g++
FLAGS=(-std=c++20 -Wall -Wextra -Wpedantic -Werror -DUNICODE -D_UNICODE -I.)
shopt -s nullglob
files=(platform/*_win.cpp)
if [ ${#files[@]} -eq 0 ]; then echo "check-windows: no Windows sources"; exit 0; fi
for f in "${files[@]}"; do
  echo "check-windows: $f"
  $CXX "${FLAGS[@]}" -fsyntax-only "$f"
done
echo "check-windows: ${#files[@]} files compiled"

OUT=${QM_WIN_BUILD:-build-windows}
mkdir -p "$OUT"
EXE=$OUT/platform_win_test.exe
echo "check-windows: linking $EXE"
$CXX "${FLAGS[@]}" -O1 -static -o "$EXE" tests/windows/platform_win_test.cpp \
  platform/dir_listing_win.cpp platform/file_info_win.cpp platform/file_stamp_win.cpp platform/mapped_file_win.cpp platform/mapped_file.cpp platform/regular_file_win.cpp \
  platform/file_copy_win.cpp platform/join_path_win.cpp platform/join_path.cpp platform/paths_win.cpp platform/paths.cpp platform/local_time_win.cpp \
  platform/local_time.cpp platform/tls_trust_win.cpp platform/scratch_file_win.cpp platform/helper_process_win.cpp \
  platform/folder_watch_win.cpp

# Debian's wine64 package puts the loader outside PATH (the "wine" package adds the link).
WINE=$(command -v wine64 || true)
if [ -z "$WINE" ] && [ -x /usr/lib/wine/wine64 ]; then WINE=/usr/lib/wine/wine64; fi
if [ -z "$WINE" ]; then
  echo "check-windows: wine64 not installed, $EXE linked but not run (skipped)"
  exit 0
fi

PREFIX_ROOT=$(mktemp -d)
export WINEPREFIX=$PREFIX_ROOT/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINESERVER=$(dirname "$WINE")/wineserver
cleanup() {
  # Stops only this prefix's wine server, which would otherwise linger for a few seconds.
  "$WINESERVER" -k 2>/dev/null || true
  rm -rf "$PREFIX_ROOT"
}
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY
echo "check-windows: creating a wine prefix"
# The first start builds the prefix; its messages (no 32-bit part, and the like) go to a log.
if ! timeout 300 "$WINE" wineboot --init >"$PREFIX_ROOT/wineboot.log" 2>&1; then
  cat "$PREFIX_ROOT/wineboot.log"
  echo "check-windows: wine could not create its prefix"
  exit 1
fi
echo "check-windows: running $EXE under $WINE"
timeout 300 "$WINE" "$EXE"
