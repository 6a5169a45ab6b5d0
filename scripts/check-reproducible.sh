#!/usr/bin/env bash
# Builds the module twice, from copies of this tree at two different paths,
# and checks that both builds give the same bytes: charcoal.zpi, its debug
# file and the release archive. Builds only the module and its archive.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d "${TMPDIR:-/tmp}/charcoal-reproducible.XXXXXX")
# The archive's time stamp: the commit's, as the release takes it.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 1767225600)
export SOURCE_DATE_EPOCH

# The tree as it is now: in git, the tracked files and the new ones it does
# not ignore; elsewhere everything but the build folders.
copy_tree() {
  mkdir -p "$1"
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' file; do
        if [ -e "$file" ]; then printf '%s\0' "$file"; fi
      done | tar --null -T - -cf - | tar -xf - -C "$1"
  else
    tar --exclude=./build --exclude=./out -cf - . | tar -xf - -C "$1"
  fi
}

first=$work/one/charcoal
second=$work/a-second-and-longer-folder/elsewhere/charcoal-copy
for tree in "$first" "$second"; do
  copy_tree "$tree"
  echo "Building the module in $tree"
  (cd "$tree" && cmake --preset cross >/dev/null &&
    cmake --build --preset cross --target charcoal_release >/dev/null)
done

different=0
for file in bin/charcoal.zpi bin/charcoal.zpi.debug release/charcoal-*-win32.zip; do
  a=$(echo "$first"/build/cross/$file)
  b=$(echo "$second"/build/cross/$file)
  if cmp -s "$a" "$b"; then
    echo "same:      $(basename "$a") ($(stat -c %s "$a") bytes, SHA-256 $(sha256sum "$a" | cut -c1-16)...)"
  else
    echo "DIFFERENT: $(basename "$a"): $(cmp -l "$a" "$b" 2>/dev/null | wc -l) bytes differ" >&2
    different=1
  fi
done
if [ "$different" -ne 0 ]; then
  echo "Two builds of the same tree differ; both are kept in $work" >&2
  exit 1
fi
rm -rf "$work"
echo "Two builds in different folders gave the same module, debug file and archive."
