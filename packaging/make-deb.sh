#!/usr/bin/env bash
# Makes charcoal_<version>_<arch>.deb from the install rules of a tool build
# (whose cross build must be built): installed under /usr into a staging
# folder, the manual page and changelog compressed as Debian does, Depends
# from the libraries the command links plus Wine, Recommends from those the
# GIMP plug-in links (GIMP brings them: without GIMP the plug-in lies
# unused, and the command needs none of them), then dpkg-deb. The same
# commit gives the same bytes: owners are root, and every time is the
# commit's (SOURCE_DATE_EPOCH if set).
# Usage: make-deb.sh TOOL_BUILD_FOLDER OUTPUT_FOLDER; prints the package's path.
set -euo pipefail
build=$(realpath "${1:?usage: make-deb.sh TOOL_BUILD_FOLDER OUTPUT_FOLDER}")
out=$(realpath -m "${2:?usage: make-deb.sh TOOL_BUILD_FOLDER OUTPUT_FOLDER}")
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$here" log -1 --format=%ct 2>/dev/null || date +%s)
fi
export SOURCE_DATE_EPOCH

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root=$stage/source/debian/charcoal
umask 022
# dpkg-shlibdeps finds the package's files in debian/PACKAGE of a source
# folder with a control file.
mkdir -p "$root/DEBIAN"
printf 'Source: charcoal\n\nPackage: charcoal\nArchitecture: any\n' >"$stage/source/debian/control"
DESTDIR=$root cmake --install "$build" --prefix /usr --strip >/dev/null
# As Debian strips its programs.
plugin=usr/lib/gimp/2.0/plug-ins/charcoal/charcoal
strip --remove-section=.comment --remove-section=.note "$root/usr/bin/charcoal" \
  "$root/usr/libexec/charcoal/charcoal" "$root/$plugin"
doc=$root/usr/share/doc/charcoal
gzip -9n "$root/usr/share/man/man1/charcoal.1"
gzip -9n <"$here/changelog" >"$doc/changelog.gz"
# The copyright file holds the licence; Debian keeps it there alone.
rm "$doc/LICENSE"

version=$("$root/usr/bin/charcoal" --version | cut -d' ' -f2)
logged=$(sed -n '1s/^charcoal (\([^)]*\)).*/\1/p' "$here/changelog")
if [ "$version" != "$logged" ]; then
  echo "make-deb.sh: the command is $version, packaging/changelog's last entry $logged" >&2
  exit 1
fi
arch=$(dpkg --print-architecture)
shlibs=$(cd "$stage/source" && dpkg-shlibdeps -O debian/charcoal/usr/bin/charcoal \
  debian/charcoal/usr/libexec/charcoal/charcoal \
  -dRecommends "debian/charcoal/$plugin")
depends=$(sed -n 's/^shlibs:Depends=//p' <<<"$shlibs")
recommends=$(sed -n 's/^shlibs:Recommends=//p' <<<"$shlibs")
size=$(du -sk --apparent-size "$root" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" \
  -e "s/@DEPENDS@/$depends/" -e "s/@RECOMMENDS@/$recommends/" "$here/control.in" \
  >"$root/DEBIAN/control"
(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

mkdir -p "$out"
package=$out/charcoal_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$package" >/dev/null
echo "$package"
