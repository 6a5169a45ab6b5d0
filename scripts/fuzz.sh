#!/usr/bin/env bash
# Fuzzes the command's reading path with a fresh seed for as long as asked
# (CI's run is a fixed set of inputs): bash scripts/fuzz.sh [SECONDS] [WORKERS].
# What it finds lands in build/tool-asan/fuzz/open/crashes/; a finding goes
# into fuzz/regressions/picture/ once it is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
workers=${2:-$(nproc)}
bash scripts/build.sh tool-asan >/dev/null
ctest --preset tool-asan -R '^charcoal\.make_fixtures$' >/dev/null
top=$PWD
build=$top/build/tool-asan
work=$build/fuzz/open
mkdir -p "$work/corpus" "$work/crashes"
# Each worker's log (fuzz-N.log) lands beside its findings.
cd "$work"
LSAN_OPTIONS=suppressions=$build/fuzz/leaks.supp:print_suppressions=0 \
  exec "$build/bin/picture_fuzz" -timeout=20 -rss_limit_mb=3072 \
  -max_total_time="$seconds" -jobs="$workers" -workers="$workers" -print_final_stats=1 \
  -artifact_prefix="$work/crashes/" "$work/corpus" "$build/tests/charcoal/made/seeds" \
  "$top/fuzz/regressions/picture"
