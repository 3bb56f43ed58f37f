#!/usr/bin/env bash
# The Debian package as a user meets it: builds it from the build folder (default build/),
# installs it with apt-get, runs the installed quillmere-cli (--version, a small search),
# starts the installed window offscreen for a few seconds as an ordinary user with a fresh
# home folder and checks which settings folder it reads, then removes the package again.
# Needs root (apt-get); refuses to touch a quillmere package that was installed before.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
fail() { echo "check-package: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "run as root: the package is installed with apt-get"
if dpkg-query -W -f='${Status}' quillmere 2>/dev/null | grep -q "install ok installed"; then
  fail "a quillmere package is installed already; remove it first"
fi
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
[ -n "$VERSION" ] || fail "no configured build in $BUILD"

# The PDF text helper is built only where poppler was found; the package holds it then.
targets=(quillmere quillmere-cli)
cmake --build "$BUILD" --target help | grep -q '^quillmere-pdftext: ' && targets+=(quillmere-pdftext)
cmake --build "$BUILD" --target "${targets[@]}" >/dev/null
rm -f "$BUILD"/quillmere_*.deb
(cd "$BUILD" && cpack -G DEB >/dev/null)
debs=("$BUILD"/quillmere_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single package"
echo "check-package: built $(basename "${debs[0]}")"
# Opening files and the help page goes through xdg-open; the package says it wants it.
dpkg-deb -f "${debs[0]}" Recommends | grep -qw xdg-utils || fail "the package does not recommend xdg-utils"

WORK=$(mktemp -d)
chmod 755 "$WORK"
cleanup() {
  [ -n "${WINDOW_PID:-}" ] && kill -- -"$WINDOW_PID" 2>/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq quillmere >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT
(cd "$BUILD" && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ./"$(basename "${debs[0]}")" >/dev/null)

[ "$(command -v quillmere-cli)" = /usr/bin/quillmere-cli ] || fail "quillmere-cli is not /usr/bin/quillmere-cli"
got=$(quillmere-cli --version)
[ "$got" = "quillmere-cli $VERSION" ] || fail "--version printed '$got', wanted $VERSION"
mkdir -p "$WORK/tree/sub"
printf 'needle\n' >"$WORK/tree/a.txt"
printf 'needle\n' >"$WORK/tree/sub/b.md"
printf 'hay\n' >"$WORK/tree/c.txt"
got=$(quillmere-cli --content needle "$WORK/tree" 2>/dev/null | sort)
want=$(printf '%s\n' "$WORK/tree/a.txt" "$WORK/tree/sub/b.md")
[ "$got" = "$want" ] || fail "installed search found '$got', wanted '$want'"
man -w quillmere-cli >/dev/null || fail "man does not find quillmere-cli(1)"
man -w quillmere >/dev/null || fail "man does not find quillmere(1)"
[ -f /usr/share/doc/quillmere/copyright ] || fail "/usr/share/doc/quillmere/copyright missing"
[ -f /usr/share/doc/quillmere/help.html ] || fail "/usr/share/doc/quillmere/help.html (F1) missing"
# The PDF helper is private to the package: not on the PATH, found by the programs all the same.
if [[ " ${targets[*]} " == *" quillmere-pdftext "* ]]; then
  [ ! -e /usr/bin/quillmere-pdftext ] || fail "the PDF helper is on the PATH in /usr/bin"
  [ -x /usr/libexec/quillmere/quillmere-pdftext ] || fail "/usr/libexec/quillmere/quillmere-pdftext missing"
  python3 bench/gen_documents.py "$WORK/docs"
  got=$(quillmere-cli --documents --mask '*.pdf' --content zephyrine "$WORK/docs" 2>/dev/null | sort)
  [ "$got" = "$(grep '\.pdf$' "$WORK/docs/truth.txt" | sort)" ] || fail "the installed quillmere-cli did not read the PDF files"
fi
# The About tab opens the licence from <bin>/../share/doc/quillmere.
head -1 /usr/share/doc/quillmere/LICENSE.txt | grep -qx "MIT License" ||
  fail "/usr/share/doc/quillmere/LICENSE.txt is not the MIT licence"

# Root may write /usr/bin, so the window is started as an ordinary user, whose settings belong
# in the per-user folder. Settings are written only when the user saves, so the check is what
# the window opens: the per-user folder's files, and nothing beside the program.
HOME_DIR=$WORK/home
mkdir -p "$HOME_DIR"
chown nobody:nogroup "$HOME_DIR"
TRACE=$WORK/trace
# setsid gives the tracer and the window a process group of their own, ended as one.
setsid env -i PATH=/usr/bin:/bin HOME="$HOME_DIR" QT_QPA_PLATFORM=offscreen \
  strace -f -qq -e trace=%file -o "$TRACE" \
  setpriv --reuid=nobody --regid=nogroup --clear-groups /usr/bin/quillmere >"$WORK/window.log" 2>&1 &
WINDOW_PID=$!
sleep 4
kill -0 "$WINDOW_PID" 2>/dev/null || { cat "$WORK/window.log" >&2; fail "the installed window ended early"; }
kill -- -"$WINDOW_PID"
wait "$WINDOW_PID" 2>/dev/null || true
WINDOW_PID=
USER_DIR=$HOME_DIR/.config/quillmere
for f in config.ini history.ini lang.json; do
  grep -q "\"$USER_DIR/$f\"" "$TRACE" || fail "the window did not look for $USER_DIR/$f"
done
grep -q '"/usr/bin/\(config.ini\|history.ini\|lang.json\|profiles\)"' "$TRACE" &&
  fail "the window used the program folder /usr/bin"
[ ! -e "$USER_DIR" ] || fail "starting alone made $USER_DIR (it is made on the first save)"
echo "check-package: ok (quillmere $VERSION installed, run and removed)"
