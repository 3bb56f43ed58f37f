#!/usr/bin/env bash
# Starts the window, or says clearly why it cannot.
set -euo pipefail
BUILD=${1:-build}
if [ -x "$BUILD/app/quillmere" ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "quillmere: no display found (DISPLAY and WAYLAND_DISPLAY are not set)." >&2
    echo "Run it on a desktop, or under a virtual X server:  xvfb-run -a $BUILD/app/quillmere" >&2
    echo "The command-line front end needs no display:       $BUILD/cli/quillmere-cli --help" >&2
    exit 1
  fi
  exec "$BUILD/app/quillmere"
fi
exec "$BUILD/cli/quillmere-cli" --help
