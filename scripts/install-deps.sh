#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test, benchmark and fuzz.
# Idempotent: when everything is already present it only runs dpkg-query and exits.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev clang-format
  # libraries
  qt6-base-dev qt6-base-dev-tools libqt6dbus6 libqt6test6 libqt6svg6 qt6-qpa-plugins
  libgl-dev libxkbcommon-dev
  libpcre2-dev libicu-dev zlib1g-dev libbz2-dev liblzma-dev libzstd-dev
  libarchive-dev libcurl4-openssl-dev nlohmann-json3-dev libqrencode-dev
  libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev
  libexpat1-dev libpoppler-cpp-dev
  # tests: display, fonts, peers
  xvfb xauth fonts-noto-cjk fonts-noto-color-emoji fonts-dejavu-core
  python3 python3-aiosmtpd openssl ca-certificates
  zip unzip bzip2 xz-utils zstd
  # install rules and the Debian package: validators, dpkg-shlibdeps, strace for its check
  desktop-file-utils appstream dpkg-dev strace
  # benchmarks
  ripgrep ugrep fd-find hyperfine time 7zip poppler-utils
  # cross-compiling the Windows code path, and running its test program
  mingw-w64 wine64
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
