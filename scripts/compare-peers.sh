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
# Then the whole job a person runs, back to back as a user runs it (the
# hosts kept warm between runs, as they are for a user), against the peer
# and the floor, in pairs: each round runs ours and the other one after the
# other, and the table gives the median of each over RUNS rounds (5 unless
# set) and the median of the rounds' ratios; memory in MiB, the largest peak
# that scripts/peak-memory.py sampled: the resident sizes of every process
# the run starts added up (the command, its hosts and their Wine processes,
# and a warm-host service the run starts: a first round is run and thrown
# away, so the hosts kept warm are counted as the run's own when it starts
# them); for convert, its own:
#   a 12 MP JPEG to JPEG at quality 90, against convert on one thread, on
#     all threads, and the floor: vips copy at the same quality (decoding
#     and encoding alone);
#   a batch of 32 such files with -o, against convert over them in parallel
#     (xargs -P$(nproc));
#   a 64 x 48 PNG, against convert, 21 rounds;
#   the 12 MP job five times back to back: the slowest against the quickest;
#   the 12 MP job with no warm host and Wine not running.
# With --goals, one round each (they are slow): a 100 MP JPEG (its memory,
# with the hosts a 12 MP run left warm and their service counted in full),
# a 32000 x 32000 JPEG, a 300-frame 640 x 360 GIF to GIF, 1000 back-to-back
# runs of a 320 x 240 JPEG (failures, and the 99th percentile against the
# median), and a user's first run (a new Wine prefix: its time and size).
# Usage: [RUNS=n] scripts/compare-peers.sh [--goals] [--whole-job] [WIDTHxHEIGHT ...]
#   (default sizes 1155x866 4000x3000; the native column needs one of 1155x866,
#   4000x3000, 8000x6000; --whole-job leaves out the table of the effect alone)
set -euo pipefail
cd "$(dirname "$0")/.."
trap 'echo "compare-peers.sh: line $LINENO failed (exit $?)" >&2' ERR
goals= effect_table=1
while [ $# -gt 0 ]; do
  case $1 in
    --goals) goals=1 ;;
    --whole-job) effect_table= ;;
    *) break ;;
  esac
  shift
done
bash scripts/setup.sh
bash scripts/build.sh cross >/dev/null
[ -z "$effect_table" ] || bash scripts/build.sh bench >/dev/null
bash scripts/build.sh tool >/dev/null
runs=${RUNS:-3}
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1155x866 4000x3000)
work=$(mktemp -d)
export WINEPREFIX=$PWD/build/cross/wineprefix
# The server of a prefix of charcoal's keeps its folder in the prefix, where
# Wine looks with TMPDIR so.
server() { TMPDIR=$WINEPREFIX wineserver "$@" 2>/dev/null || true; }
trap 'server -k; rm -rf "$work"' EXIT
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
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print NR ? v[int((NR + 1) / 2)] : "-"}'; }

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
      --stroke-length "$2" "$1" "$work/ours.bmp" | sed -n 's/.*took \([0-9]*\).*/\1/p'))
  done
  best "${times[@]}"
}

ours_native_ms() {  # WIDTH HEIGHT STROKE LEAN
  build/bench/bin/engine_benchmark --benchmark_format=csv --benchmark_repetitions="$runs" \
    --benchmark_filter="BM_ApplyEffect/width:$1/height:$2/stroke:$3/lean:$4/real_time\$" 2>/dev/null |
    awk -F, '/_min|real_time",/ {print int($3 + 0.5)}' | sort -n | head -1
}

effect_rows() {  # the table of the effect alone, by size and stroke length
  printf '%-11s %6s | %10s %10s | %10s %10s | %8s | %11s %11s\n' size stroke \
    "lean Wine" "check Wine" "lean nat." "check nat." peer "peer/lean" "peer/check"
  for size in "${sizes[@]}"; do
    width=${size%x*} height=${size#*x}
    convert samples/coffee.png -resize "${size}!" "$work/in.png"
    convert "$work/in.png" "$work/in.ppm"
    convert "$work/in.png" "BMP3:$work/in.bmp"  # what the host program reads on its own
    peer=$(peer_ms "$work/in.ppm")
    for stroke in 1 5 10; do
      lean=$(ours_cross_ms "$work/in.bmp" "$stroke")
      check=$(ours_cross_ms "$work/in.bmp" "$stroke" --check)
      native_lean=$(ours_native_ms "$width" "$height" "$stroke" 1)
      native_check=$(ours_native_ms "$width" "$height" "$stroke" 0)
      printf '%-11s %6s | %10s %10s | %10s %10s | %8s | %11s %11s\n' "$size" "$stroke" \
        "$lean" "$check" "${native_lean:--}" "${native_check:--}" "$peer" \
        "$(awk -v p="$peer" -v o="$lean" 'BEGIN {printf "%.1f", p / o}')" \
        "$(awk -v p="$peer" -v o="$check" 'BEGIN {printf "%.1f", p / o}')"
    done
  done
}
[ -z "$effect_table" ] || effect_rows

# ---- the whole job -----------------------------------------------------------
declare -A ms mib said
# sample NAME COMMAND...: one run under peak-memory.py; its time in ms (or
# "failed") in took, its peak kept in mib[NAME], the last line of a failed
# run's standard error in said[NAME].
sample() {
  local name=$1 rc peak rest
  shift
  read -r rc took peak rest < <(python3 scripts/peak-memory.py --errors "$work/errors" \
    --prefix "$WINEPREFIX" ${count_warm:+--warm} "$@")
  if [ "$rc" != 0 ]; then
    said[$name]=$(tail -1 "$work/errors" | sed "s|$work/||g")
    took=failed
    return
  fi
  [ "${mib[$name]:-0}" -ge "$peak" ] || mib[$name]=$peak
}
# pair NAME ROUNDS OURS... -- OTHER...: ROUNDS rounds of ours then the other;
# ms[NAME ours], ms[NAME other] the medians, ms[NAME ratio] the median ratio.
pair() {
  local name=$1 rounds=$2 ours=() other=() a b times_a=() times_b=() ratios=()
  shift 2
  while [ "$1" != -- ]; do ours+=("$1"); shift; done
  shift
  other=("$@")
  for _ in $(seq "$rounds"); do
    sample "$name ours" "${ours[@]}"
    a=$took
    count_warm='' sample "$name other" "${other[@]}"
    b=$took
    [ "$a" != failed ] && [ "$b" != failed ] || { ms[$name ours]=$a ms[$name other]=$b; return; }
    times_a+=("$a") times_b+=("$b")
    ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.3f", a / b}')")
  done
  ms[$name ours]=$(median "${times_a[@]}")
  ms[$name other]=$(median "${times_b[@]}")
  ms[$name ratio]=$(median "${ratios[@]}")
}

# The README's command builds what is missing and makes the Wine prefix.
bash scripts/charcoal-sample.sh --quiet samples/coffee.png "$work/warm.png" >/dev/null
built=(build/tool/bin/charcoal --quiet)
all_threads=(env -u MAGICK_THREAD_LIMIT)
convert samples/coffee.png -resize '4000x3000!' -quality 92 "$work/big.jpg"
convert samples/coffee.png -resize '64x48!' "$work/small.png"
mkdir -p "$work/batch" "$work/peer_out"
for n in $(seq 32); do cp "$work/big.jpg" "$work/batch/p$n.jpg"; done
# A first run, thrown away: what a user's earlier run leaves warm.
"${built[@]}" "$work/big.jpg" "$work/ours.jpg"
pair big1 "$runs" "${built[@]}" --quality 90 "$work/big.jpg" "$work/ours.jpg" -- \
  convert "$work/big.jpg" -charcoal 1 -quality 90 "$work/peer.jpg"
pair bigall "$runs" "${built[@]}" --quality 90 "$work/big.jpg" "$work/ours.jpg" -- \
  "${all_threads[@]}" convert "$work/big.jpg" -charcoal 1 -quality 90 "$work/peer.jpg"
pair floor "$runs" "${built[@]}" --quality 90 "$work/big.jpg" "$work/ours.jpg" -- \
  vips copy "$work/big.jpg" "$work/floor.jpg[Q=90]"
pair batch "$runs" "${built[@]}" --quality 90 "$work/batch" -o "$work/ours_out" -- \
  bash -c 'ls "$1"/batch/*.jpg | xargs -P"$(nproc)" -I{} sh -c \
    '\''convert "$1" -charcoal 1 -quality 90 "$2/peer_out/${1##*/}"'\'' - {} "$1"' - "$work"
pair small 21 "${built[@]}" "$work/small.png" "$work/small_out.png" -- \
  convert "$work/small.png" -charcoal 1 "$work/small_peer.png"
five=()
for _ in 1 2 3 4 5; do
  sample five "${built[@]}" "$work/big.jpg" "$work/ours.jpg"
  five+=("$took")
done
"${built[@]}" --end-hosts 2>/dev/null || true
server -k
server -w
CHARCOAL_WARM_SECONDS=0 sample cold "${built[@]}" "$work/big.jpg" "$work/ours.jpg"
cold=$took
if [ -n "$goals" ]; then
  # 11548 x 8660 is 100.0 million pixels; 30 different frames, ten times over.
  convert samples/coffee.png -resize '11548x8660!' -quality 92 "$work/huge.jpg"
  vips resize samples/coffee.png "$work/pano.v" 80 &&
    vips extract_area "$work/pano.v" "$work/pano.jpg[Q=92]" 0 0 32000 32000
  rm -f "$work/pano.v"
  convert samples/coffee.png -resize '640x10800!' -crop 640x360 +repage "$work/anim30.gif"
  convert "$work/anim30.gif" -duplicate 9,0--1 "$work/anim.gif"
  convert samples/coffee.png -resize '320x240!' -quality 90 "$work/loop.jpg"
  # The hosts a 12 MP run left warm are counted as the 100 MP run's own.
  "${built[@]}" "$work/big.jpg" "$work/ours.jpg"
  count_warm=1
  pair huge 1 "${built[@]}" --quality 90 "$work/huge.jpg" "$work/huge_out.jpg" -- \
    convert "$work/huge.jpg" -charcoal 1 -quality 90 "$work/huge_peer.jpg"
  count_warm=
  sample pano "${built[@]}" --quality 90 "$work/pano.jpg" "$work/pano_out.jpg"
  ms[pano]=$took
  pair anim 1 "${built[@]}" "$work/anim.gif" "$work/anim_out.gif" -- \
    convert "$work/anim.gif" -charcoal 1 "$work/anim_peer.gif"
  loop_failures=0 loop_times=()
  for _ in $(seq 1000); do
    start=$(date +%s%N)
    build/tool/bin/charcoal --quiet "$work/loop.jpg" "$work/loop_out.jpg" 2>>"$work/loop.err" ||
      loop_failures=$((loop_failures + 1))
    loop_times+=($((($(date +%s%N) - start) / 1000000)))
  done
  loop_median=$(median "${loop_times[@]}")
  loop_p99=$(printf '%s\n' "${loop_times[@]}" | sort -n | sed -n 990p)
  # A user's first run: the host side as installed, which makes the user's
  # own prefix in the cache of a fresh home.
  first_home=$(mktemp -d)
  first=(env HOME="$first_home" XDG_CACHE_HOME= CHARCOAL_WINEPREFIX=
    CHARCOAL_HOST_DIR="$PWD/build/tool/charcoal/installed" "${built[@]}")
  start=$(date +%s%N)
  "${first[@]}" "$work/small.png" "$work/first.png" 2>/dev/null
  first_ms=$((($(date +%s%N) - start) / 1000000))
  first_mb=$(du -sm "$first_home/.cache/charcoal" | cut -f1)
  "${first[@]}" --end-hosts 2>/dev/null || true
  WINEPREFIX=$first_home/.cache/charcoal/wine server -w
  rm -rf "$first_home"
fi

line() { printf '%-50s %8s %8s %7s %6s %6s  %s\n' "$@"; }
row() {  # LABEL NAME GOAL
  line "$1" "${ms[$2 ours]:--}" "${ms[$2 other]:--}" "${ms[$2 ratio]:--}" "${mib[$2 ours]:--}" \
    "${mib[$2 other]:--}" "$3"
  [ -z "${said[$2 ours]:-}" ] || echo "  ${said[$2 ours]}"
}
echo
echo "The whole job, back to back with the hosts warm (ms, the median of $runs rounds of ours"
echo "and the other one after the other; the ratio is the median of the rounds' ratios; MiB:"
echo "the largest peak of every process the run starts added up):"
line job ours other ratio ours other goal
line "" ms ms "" MiB MiB ""
row "12 MP JPEG to JPEG q90 / convert, one thread" big1 "ratio at most 0.12"
row "12 MP JPEG to JPEG q90 / convert, all threads" bigall "ratio at most 0.20"
row "12 MP JPEG to JPEG q90 / vips copy (the floor)" floor "ratio at most 1.5"
row "32 x 12 MP with -o / convert in parallel (xargs -P)" batch "ratio at most 0.20"
row "64 x 48 PNG to PNG / convert, 21 rounds" small "ratio at most 2"
echo "The 12 MP job five times back to back: $(printf '%s ' "${five[@]}")ms; slowest / quickest" \
  "$(awk -v a="$(printf '%s\n' "${five[@]}" | sort -n | tail -1)" \
    -v b="$(printf '%s\n' "${five[@]}" | sort -n | head -1)" 'BEGIN {printf "%.2f", a / b}')" \
  "(goal at most 1.5)."
echo "The 12 MP job with no host warm and Wine not running: $cold ms, ${mib[cold]:--} MiB."
echo "The 12 MP job, back to back: ${mib[five]:--} MiB at most."
if [ -n "$goals" ]; then
  row "100 MP JPEG to JPEG q90 / convert, one thread" huge "at most 400 MiB"
  echo "32000 x 32000 JPEG to JPEG q90: ${ms[pano]} ms, ${mib[pano]:--} MiB (goal: drawn, at most 1536 MiB)${said[pano]:+: ${said[pano]}}."
  row "300 frames 640 x 360, GIF to GIF / convert" anim "-"
  echo "1000 back-to-back runs of a 320 x 240 JPEG: $loop_failures failed; median $loop_median ms," \
    "99th percentile $loop_p99 ms (goal: no failure, at most 3 times the median)."
  echo "A user's first run (a new prefix) of a 64 x 48 PNG: $first_ms ms, a prefix of $first_mb MB" \
    "(goal at most 5 s and 100 MB)."
fi
