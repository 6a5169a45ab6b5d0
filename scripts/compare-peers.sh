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
# Then the whole job as a person runs it, against convert doing the same:
# a 12 MP JPEG (quality 92) to JPEG quality 90 through the README's command
# (Wine already started), a batch of 8 such files with -o, and a 64 x 48
# PNG; times in s, the best of RUNS runs; each goal's ratio beside it.
# Usage: [RUNS=n] scripts/compare-peers.sh [WIDTHxHEIGHT ...]   (default 1155x866 4000x3000;
# the native column needs one of 1155x866, 4000x3000, 8000x6000)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh cross >/dev/null
bash scripts/build.sh bench >/dev/null
bash scripts/build.sh tool >/dev/null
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

seconds() {  # the best of RUNS runs of the command given, in s
  local times=() start
  for _ in $(seq "$runs"); do
    start=$(date +%s%N); "$@" >/dev/null 2>&1; times+=($((($(date +%s%N) - start) / 1000000)))
  done
  awk -v ms="$(best "${times[@]}")" 'BEGIN {printf "%.2f", ms / 1000}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

convert samples/coffee.png -resize '4000x3000!' -quality 92 "$work/big.jpg"
convert samples/coffee.png -resize '64x48!' "$work/tiny.png"
mkdir -p "$work/batch"
for i in 1 2 3 4 5 6 7 8; do cp "$work/big.jpg" "$work/batch/p$i.jpg"; done
sample=(bash scripts/charcoal-sample.sh)
"${sample[@]}" "$work/tiny.png" "$work/warm.png" >/dev/null  # Wine started
ours=$(seconds "${sample[@]}" --quality 90 "$work/big.jpg" "$work/ours.jpg")
one=$(seconds convert "$work/big.jpg" -charcoal 1 -quality 90 "$work/peer.jpg")
unset MAGICK_THREAD_LIMIT
all=$(seconds convert "$work/big.jpg" -charcoal 1 -quality 90 "$work/peer.jpg")
batch=$(seconds "${sample[@]}" --quality 90 "$work/batch" -o "$work/batch-out")
peer_batch=$(seconds sh -c 'for f in "$0"/*.jpg; do convert "$f" -charcoal 1 -quality 90 "$0/../peer-out.jpg"; done' "$work/batch")
tiny=$(seconds "${sample[@]}" "$work/tiny.png" "$work/tiny-out.png")
echo
printf '%-34s %7s %7s   %s\n' "whole job" ours convert "ours / convert (goal)"
printf '%-34s %7s %7s   %s\n' "12 MP JPEG, convert on 1 thread" "$ours" "$one" "$(ratio "$ours" "$one") (at most 0.5)"
printf '%-34s %7s %7s   %s\n' "12 MP JPEG, convert on all cores" "$ours" "$all" "$(ratio "$ours" "$all") (at most 1)"
printf '%-34s %7s %7s   %s\n' "8 such files with -o" "$batch" "$peer_batch" "$(ratio "$batch" "$peer_batch") (at most 0.2)"
printf '%-34s %7s %7s   %s\n' "64 x 48 PNG" "$tiny" - "(at most 0.4 s)"
