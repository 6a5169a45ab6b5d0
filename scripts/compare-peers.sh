#!/usr/bin/env bash
# Our effect against the peer a user would pick instead, ImageMagick's
# `convert IN -charcoal 1 OUT` on one thread, on the same picture in the same
# run: samples/coffee.png scaled to each size. Prints one table row per size
# and stroke length; times in ms, the best of RUNS runs (3 unless set: a
# shared machine can slow any one run by a third).
#   ours lean / checked, cross: zpihost --time under Wine (the action only),
#     with the stand-in's lean host and with --check;
#   ours lean / checked, native: engine_benchmark (bench preset), no Wine;
#   peer: the charcoal command less the same command without the filter
#     (reading and writing the picture), on PPM files.
# Usage: [RUNS=n] scripts/compare-peers.sh [WIDTHxHEIGHT ...]   (default 1155x866 4000x3000;
# the native column needs one of 1155x866, 4000x3000, 8000x6000)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh cross >/dev/null
bash scripts/build.sh bench >/dev/null
runs=${RUNS:-3}
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1155x866 4000x3000)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MAGICK_THREAD_LIMIT=1
# Debian's resource policy holds ImageMagick to 256 MiB of memory and 1 GiB
# of disk, too little for 48 MP; room enough for it to work in memory (at
# 12 MP its time is the same either way).
cat >"$work/policy.xml" <<'POLICY'
<policymap>
  <policy domain="resource" name="memory" value="4GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="disk" value="16GiB"/>
</policymap>
POLICY
export MAGICK_CONFIGURE_PATH=$work

now_ms() { echo $(($(date +%s%N) / 1000000)); }
best() { printf '%s\n' "$@" | sort -n | head -1; }

peer_ms() {  # IN: charcoal time minus plain read and write time
  local times=() plain=() start
  for _ in $(seq "$runs"); do
    start=$(now_ms); convert "$1" "$work/plain.ppm"; plain+=($(($(now_ms) - start)))
    start=$(now_ms); convert "$1" -charcoal 1 "$work/peer.ppm"; times+=($(($(now_ms) - start)))
  done
  echo $(($(best "${times[@]}") - $(best "${plain[@]}")))
}

ours_cross_ms() {  # IN STROKE [--check]
  local times=()
  for _ in $(seq "$runs"); do
    times+=($(build/cross/wine-run build/cross/bin/zpihost.exe --time --quiet ${3:-} \
      --stroke-length "$2" "$1" "$work/ours.png" | sed -n 's/.*took \([0-9]*\).*/\1/p'))
  done
  best "${times[@]}"
}

ours_native_ms() {  # WIDTH HEIGHT STROKE LEAN
  build/bench/bin/engine_benchmark --benchmark_format=csv --benchmark_repetitions="$runs" \
    --benchmark_filter="BM_ApplyEffect/width:$1/height:$2/stroke:$3/lean:$4/real_time\$" 2>/dev/null |
    awk -F, '/_min|real_time",/ {print int($3 + 0.5)}' | sort -n | head -1
}

printf '%-11s %6s | %10s %10s | %10s %10s | %8s | %11s %11s\n' size stroke \
  "lean Wine" "check Wine" "lean nat." "check nat." peer "peer/lean" "peer/check"
for size in "${sizes[@]}"; do
  width=${size%x*} height=${size#*x}
  convert samples/coffee.png -resize "${size}!" "$work/in.png"
  convert "$work/in.png" "$work/in.ppm"
  peer=$(peer_ms "$work/in.ppm")
  for stroke in 1 5 10; do
    lean=$(ours_cross_ms "$work/in.png" "$stroke")
    check=$(ours_cross_ms "$work/in.png" "$stroke" --check)
    native_lean=$(ours_native_ms "$width" "$height" "$stroke" 1)
    native_check=$(ours_native_ms "$width" "$height" "$stroke" 0)
    printf '%-11s %6s | %10s %10s | %10s %10s | %8s | %11s %11s\n' "$size" "$stroke" \
      "$lean" "$check" "${native_lean:--}" "${native_check:--}" "$peer" \
      "$(awk -v p="$peer" -v o="$lean" 'BEGIN {printf "%.1f", p / o}')" \
      "$(awk -v p="$peer" -v o="$check" 'BEGIN {printf "%.1f", p / o}')"
  done
done
