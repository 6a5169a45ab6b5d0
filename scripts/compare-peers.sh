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
# Then the whole job a person runs, against the same peer, with Wine already
# started (a wineserver kept for the run); times in ms, the best of RUNS
# runs; memory in MiB, the largest over those runs of the peak that
# scripts/peak-memory.py samples: the resident sizes of every process the
# run starts added up (the command, its host programs and their Wine
# processes; not the wineserver kept running, which is shared and whose
# growth it prints apart); for convert, its own:
#   a 12 MP JPEG to JPEG at quality 90 through the README's command and the
#     built command, against convert on one thread and on all cores;
#   a batch of 8 such files with -o, against convert over the same files one
#     after another on all cores;
#   a 64 x 48 picture;
#   the 12 MP job with Wine not running: the run starts the wineserver and
#     Wine's services, and they are counted.
# With --goals, one run each (they are slow) of a 100 MP JPEG to JPEG and of a
# 300-frame 640 x 360 GIF to GIF, against convert on one thread; a job the
# command refuses shows its message.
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
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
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
declare -A ms mib bound split said
shared_growth=0
warm() { :; }
cold() { wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true; }
# measure NAME N START COMMAND...: N runs of COMMAND under peak-memory.py, each
# after START (warm or cold); ms[NAME] is the best time, mib[NAME] the largest
# peak and split[NAME] the command's and the other processes' part of it,
# bound[NAME] the largest sum of each process's own peak, said[NAME] the last
# line of a failed run's standard error.
measure() {
  local name=$1 n=$2 start=$3 rc took peak own others shared most times=() peaks=() bounds=()
  shift 3
  for _ in $(seq "$n"); do
    "$start"
    read -r rc took peak own others shared most < <(python3 scripts/peak-memory.py \
      --errors "$work/errors" --prefix "$WINEPREFIX" "$@")
    if [ "$rc" != 0 ]; then
      said[$name]=$(tail -1 "$work/errors" | sed "s|$work/||g")
      [[ ${said[$name]} == *"too large"* ]] && ms[$name]=refused || ms[$name]=failed
      mib[$name]=-
      return
    fi
    times+=("$took") peaks+=("$peak") bounds+=("$most")
    [ "$peak" -lt "$(printf '%s\n' "${peaks[@]}" | sort -n | tail -1)" ] ||
      split[$name]="the command $own MiB, the rest $others MiB"
    [ "$shared" = - ] || [ "$shared" -le "$shared_growth" ] || shared_growth=$shared
  done
  ms[$name]=$(best "${times[@]}")
  mib[$name]=$(printf '%s\n' "${peaks[@]}" | sort -n | tail -1)
  bound[$name]=$(printf '%s\n' "${bounds[@]}" | sort -n | tail -1)
}

# Wine kept running, as after a first use: the goals count from there. A
# server left by the runs above would end a few seconds after them, and
# `wineserver -p` refuses to start beside it. A fresh build has no prefix
# yet: the first use makes it.
[ -d "$WINEPREFIX" ] || build/cross/wine-run cmd /c exit >/dev/null 2>&1 || true
cold
wineserver -p
build/cross/wine-run cmd /c exit >/dev/null 2>&1 || true
readme=(bash scripts/charcoal-sample.sh)
built=(build/tool/bin/charcoal)
convert samples/coffee.png -resize '4000x3000!' -quality 92 "$work/big.jpg"
convert samples/coffee.png -resize '64x48!' "$work/small.png"
mkdir -p "$work/batch" "$work/peer_out"
for n in 1 2 3 4 5 6 7 8; do cp "$work/big.jpg" "$work/batch/p$n.jpg"; done
"${readme[@]}" --quiet "$work/small.png" "$work/warm.png" >/dev/null  # builds, if anything is missing

# Each job through the README's command and through the built command that
# the README names for repeated use.
for way in readme built; do
  declare -n ours=$way
  measure "big $way" "$runs" warm "${ours[@]}" --quiet --quality 90 "$work/big.jpg" "$work/ours.jpg"
  measure "batch $way" "$runs" warm "${ours[@]}" --quiet --quality 90 "$work/batch" -o "$work/ours_out"
  measure "small $way" "$runs" warm "${ours[@]}" --quiet "$work/small.png" "$work/small_out.png"
  unset -n ours
done
all_cores=(env -u MAGICK_THREAD_LIMIT)
measure "big one thread" "$runs" warm convert "$work/big.jpg" -charcoal 1 -quality 90 "$work/peer.jpg"
measure "big all cores" "$runs" warm "${all_cores[@]}" convert "$work/big.jpg" -charcoal 1 -quality 90 "$work/peer.jpg"
measure "batch peer" "$runs" warm "${all_cores[@]}" bash -c \
  'for f in "$1"/batch/*.jpg; do convert "$f" -charcoal 1 -quality 90 "$1/peer_out/${f##*/}"; done' - "$work"
if [ -n "$goals" ]; then
  # 11548 x 8660 is 100.0 million pixels; 30 different frames, ten times over.
  convert samples/coffee.png -resize '11548x8660!' -quality 92 "$work/huge.jpg"
  convert samples/coffee.png -resize '640x10800!' -crop 640x360 +repage "$work/anim30.gif"
  convert "$work/anim30.gif" -duplicate 9,0--1 "$work/anim.gif"
  measure "huge built" 1 warm "${built[@]}" --quiet --quality 90 "$work/huge.jpg" "$work/huge_out.jpg"
  measure "huge peer" 1 warm convert "$work/huge.jpg" -charcoal 1 -quality 90 "$work/huge_peer.jpg"
  measure "anim built" 1 warm "${built[@]}" --quiet "$work/anim.gif" "$work/anim_out.gif"
  measure "anim peer" 1 warm convert "$work/anim.gif" -charcoal 1 "$work/anim_peer.gif"
fi
# Last, as it ends the shared wineserver before each run.
measure "cold built" "$runs" cold "${built[@]}" --quiet --quality 90 "$work/big.jpg" "$work/ours.jpg"

ratio() { [[ $1$2 =~ ^[0-9]+$ ]] || { echo -; return; }; awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
line() { printf '%-48s %8s %8s %8s %7s %7s %7s %7s  %s\n' "$@"; }
row() {  # LABEL OURS PEER GOAL: OURS names the measurements "OURS readme" and "OURS built"
  local script=${ms[$2 readme]:--} command=${ms[$2 built]} peer=${ms[$3]:--}
  line "$1" "$script" "$command" "$peer" "$(ratio "$script" "$peer")" "$(ratio "$command" "$peer")" \
    "${mib[$2 built]}" "${mib[$3]:--}" "$4"
  [ -z "${said[$2 built]:-}" ] || echo "  ${said[$2 built]}"
}
echo
echo "The whole job (ms, best of $runs unless said; ours through the README's script and"
echo "through build/tool/bin/charcoal; ratios ours / peer; MiB: the peak of every process"
echo "the run starts added up, ours for the built command):"
line job script command peer ratio ratio "ours" "peer" goal
line "" ms ms ms script command MiB MiB ""
row "12 MP JPEG to JPEG q90, convert on one thread" big "big one thread" \
  "ratio at most 0.30; at most 160 MiB"
row "12 MP JPEG to JPEG q90, convert on all cores" big "big all cores" "ratio at most 1.00"
row "batch of 8 with -o, convert one after another" batch "batch peer" "ratio at most 0.11"
row "64 x 48 picture" small - "at most 400 ms"
if [ -n "$goals" ]; then
  row "100 MP JPEG to JPEG q90, one run each" huge "huge peer" "works; at most 1024 MiB"
  row "300 frames 640 x 360, GIF to GIF, one run each" anim "anim peer" "works; at most 250 MiB"
fi
row "12 MP JPEG to JPEG q90, Wine not running" cold - "-"
echo "At the 12 MP job's peak: ${split[big built]:--}; at the batch's: ${split[batch built]:--}."
echo "Each process's own peak (VmHWM) added up, which the processes do not reach at once:"
echo "12 MP ${bound[big built]:--} MiB, the batch ${bound[batch built]:--} MiB, Wine not running ${bound[cold built]:--} MiB."
echo "The wineserver kept running (not counted above) grew by at most $shared_growth MiB in a run."
