#!/usr/bin/env bash
# Installs a built tree into a temporary prefix the way `cmake --install` does for a user, and
# checks what lands there: the programs run and tell the version set in CMake, a small search
# works from the installed path, the manual page covers every option of --help, and (with the
# window) the menu entry, the icons and the AppStream metadata are in place and accepted by
# desktop-file-validate and appstreamcli (each when installed; scripts/install-deps.sh brings both).
# Usage: check-install.sh BUILD_DIR VERSION [WITH_WINDOW=1]
set -euo pipefail
BUILD=$1 VERSION=$2 WINDOW=${3:-1}
ID=net.corvane.quillmere
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
P=$WORK/prefix
fail() { echo "check-install: $*" >&2; exit 1; }

cmake --install "$BUILD" --prefix "$P" >/dev/null
[ -x "$P/bin/quillmere-cli" ] || fail "bin/quillmere-cli missing"
[ -f "$P/share/doc/quillmere/copyright" ] || fail "share/doc/quillmere/copyright missing"
head -1 "$P/share/doc/quillmere/copyright" | grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
  fail "the copyright file is not in the machine-readable format"
[ -f "$P/share/doc/quillmere/LICENSE.txt" ] || fail "LICENSE.txt missing"
grep -q "^Copyright (c) 2026 The Quillmere developers$" "$P/share/doc/quillmere/LICENSE.txt" ||
  fail "LICENSE.txt lacks the copyright line"
head -1 "$P/share/doc/quillmere/LICENSE.txt" | grep -qx "MIT License" || fail "LICENSE.txt is not the MIT licence"

got=$("$P/bin/quillmere-cli" --version)
[ "$got" = "quillmere-cli $VERSION" ] || fail "--version printed '$got', CMake says $VERSION"

mkdir -p "$WORK/tree/sub"
echo hello >"$WORK/tree/a.txt"
echo hello >"$WORK/tree/sub/b.txt"
echo hello >"$WORK/tree/c.log"
got=$(cd / && "$P/bin/quillmere-cli" --mask "*.txt" --content hello "$WORK/tree" 2>/dev/null | sort)
want=$(printf '%s\n' "$WORK/tree/a.txt" "$WORK/tree/sub/b.txt")
[ "$got" = "$want" ] || fail "installed search found '$got', wanted '$want'"

MAN=$P/share/man/man1/quillmere-cli.1
[ -f "$MAN" ] || fail "manual page missing"
grep -q "@" "$MAN" && fail "manual page has an unreplaced @VARIABLE@"
grep -q "^\.TH QUILLMERE-CLI 1 .*\"Quillmere $VERSION\"" "$MAN" || fail "manual page lacks version $VERSION"
man_text=$(sed 's/\\-/-/g' "$MAN")
for opt in $("$P/bin/quillmere-cli" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
  grep -qF -- "$opt" <<<"$man_text" || fail "manual page does not describe $opt"
done
if command -v man >/dev/null && command -v groff >/dev/null; then
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$MAN" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "manual page: $warnings"
fi

# The PDF helper (built where poppler was found) sits in the private folder, off the PATH, and
# the installed programs find it there: a PDF's text is searched.
if [ -e "$BUILD/cli/quillmere-pdftext" ]; then
  [ ! -e "$P/bin/quillmere-pdftext" ] || fail "the PDF helper is on the PATH in bin/"
  [ -x "$P/libexec/quillmere/quillmere-pdftext" ] || fail "libexec/quillmere/quillmere-pdftext missing"
  python3 "$(dirname "$0")/../bench/gen_documents.py" "$WORK/docs"
  got=$(cd / && "$P/bin/quillmere-cli" --documents --mask "*.pdf" --content zephyrine "$WORK/docs" 2>/dev/null | sort)
  want=$(grep '\.pdf$' "$WORK/docs/truth.txt" | sort)
  [ -n "$want" ] && [ "$got" = "$want" ] || fail "the installed quillmere-cli did not read the PDF files"
fi

if [ "$WINDOW" = 1 ] || [ "$WINDOW" = ON ]; then
  [ -x "$P/bin/quillmere" ] || fail "bin/quillmere missing"
  [ -f "$P/share/doc/quillmere/help.html" ] || fail "the help page F1 opens is missing"
  WMAN=$P/share/man/man1/quillmere.1
  [ -f "$WMAN" ] || fail "the window's manual page missing"
  grep -q "@" "$WMAN" && fail "the window's manual page has an unreplaced @VARIABLE@"
  grep -q "^\.TH QUILLMERE 1 .*\"Quillmere $VERSION\"" "$WMAN" || fail "the window's manual page lacks version $VERSION"
  got=$(env -u DISPLAY -u WAYLAND_DISPLAY "$P/bin/quillmere" --version)
  [ "$got" = "quillmere $VERSION" ] || fail "quillmere --version printed '$got', CMake says $VERSION"
  if command -v man >/dev/null && command -v groff >/dev/null; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$WMAN" 2>&1 >/dev/null || true)
    [ -z "$warnings" ] || fail "the window's manual page: $warnings"
  fi
  DESKTOP=$P/share/applications/$ID.desktop
  META=$P/share/metainfo/$ID.metainfo.xml
  [ -f "$DESKTOP" ] || fail "menu entry missing"
  [ -f "$META" ] || fail "AppStream metadata missing"
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$DESKTOP")
  [ -x "$P/bin/$exec_name" ] || fail "the menu entry starts '$exec_name', which is not installed"
  grep -q "^Icon=$ID$" "$DESKTOP" || fail "the menu entry names another icon"
  grep -q "<release version=\"$VERSION\"" "$META" || fail "AppStream release is not $VERSION"
  # Each PNG must have the size of the folder it sits in, or desktops scale it badly.
  python3 - "$P/share/icons/hicolor" "$ID" <<'PY' || fail "icons"
import pathlib, struct, sys, xml.dom.minidom
root, icon = pathlib.Path(sys.argv[1]), sys.argv[2]
sizes = (16, 24, 32, 48, 64, 128, 256)
for n in sizes:
    png = root / f"{n}x{n}" / "apps" / f"{icon}.png"
    data = png.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", png
    w, h = struct.unpack(">II", data[16:24])
    assert (w, h) == (n, n), f"{png}: {w}x{h}"
svg = xml.dom.minidom.parse(str(root / "scalable" / "apps" / f"{icon}.svg"))
assert svg.documentElement.tagName == "svg"
PY
  if command -v desktop-file-validate >/dev/null; then
    out=$(desktop-file-validate "$DESKTOP" 2>&1) || fail "desktop-file-validate: $out"
    [ -z "$out" ] || fail "desktop-file-validate: $out"
  fi
  if command -v appstreamcli >/dev/null; then
    out=$(appstreamcli validate --no-net --pedantic "$META" 2>&1) || fail "appstreamcli validate: $out"
    out=$(appstreamcli validate-tree --no-net "$P" 2>&1) || fail "appstreamcli validate-tree: $out"
  fi
fi
echo "check-install: ok ($P)"
