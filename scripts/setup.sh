#!/usr/bin/env bash
# Installs what the builds and tests need on Debian 12, as root. Idempotent:
# quiet and quick when everything is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ python3
  g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 zip
  wine wine32:i386 xvfb xauth imagemagick
  googletest libbenchmark-dev clang-format clang libclang-rt-14-dev
  libvips-dev libvips-tools libgif-dev pkg-config libimage-exiftool-perl
  xdotool lintian groff-base dpkg-dev bash-completion
  gimp libgimp2.0-dev
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
