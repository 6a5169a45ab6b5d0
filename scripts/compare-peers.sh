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
# Then the whole job a person runs, against the same peer, best of RUNS runs
# in ms, with Wine already started (a wineserver kept for the run):
#   a 12 MP JPEG to JPEG at quality 90 through the README's command, against
#     convert on one thread and on all cores;
#   a batch of 8 such files with -o, against convert over the same files one
#     after another on all cores;
#   a 64 x 48 picture through the README's command;
#   the memory of one 12 MP run of the charcoal command: the largest resident
#     size of the command, of its host processes, and of both together.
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

# ---- the whole job -----------------------------------------------------------
all_cores() { env -u MAGICK_THREAD_LIMIT "$@"; }

time_ms() {  # COMMAND...: the best of RUNS runs, output thrown away; "failed" if one fails
  local times=() start
  for _ in $(seq "$runs"); do
    start=$(now_ms)
    "$@" >/dev/null 2>&1 || { echo failed; return; }
    times+=($(($(now_ms) - start)))
  done
  best "${times[@]}"
}

peer_batch() {  # convert over the batch, one file after another, all cores
  for file in "$work"/batch/*.jpg; do
    all_cores convert "$file" -charcoal 1 -quality 90 "$work/peer_out/$(basename "$file")"
  done
}

# Wine kept running, as after a first use: the goals count from there.
wineserver -p
build/cross/wine-run cmd /c exit >/dev/null 2>&1 || true
readme=(bash scripts/charcoal-sample.sh)
declare -A big batch small
convert samples/coffee.png -resize '4000x3000!' -quality 92 "$work/big.jpg"
convert samples/coffee.png -resize '64x48!' "$work/small.png"
mkdir -p "$work/batch" "$work/peer_out"
for n in 1 2 3 4 5 6 7 8; do cp "$work/big.jpg" "$work/batch/p$n.jpg"; done
"${readme[@]}" --quiet "$work/small.png" "$work/warm.png" >/dev/null  # builds, if anything is missing

# Each job through the README's command and through the built command that
# the README names for repeated use.
built=(build/tool/bin/charcoal)
for way in readme built; do
  declare -n ours=$way
  big[$way]=$(time_ms "${ours[@]}" --quiet --quality 90 "$work/big.jpg" "$work/ours.jpg")
  batch[$way]=$(time_ms "${ours[@]}" --quiet --quality 90 "$work/batch" -o "$work/ours_out")
  small[$way]=$(time_ms "${ours[@]}" --quiet "$work/small.png" "$work/small_out.png")
  unset -n ours
done
peer_one=$(time_ms convert "$work/big.jpg" -charcoal 1 -quality 90 "$work/peer.jpg")
peer_all=$(time_ms all_cores convert "$work/big.jpg" -charcoal 1 -quality 90 "$work/peer.jpg")
peer_batch_ms=$(time_ms peer_batch)

# Memory: resident sizes sampled every 5 ms over one run of the command and
# the processes it starts (the shared wineserver left out).
memory=$(python3 - build/tool/bin/charcoal --quiet --quality 90 "$work/big.jpg" "$work/mem.jpg" <<'SAMPLER'
import os, subprocess, sys, time
process = subprocess.Popen(sys.argv[1:], start_new_session=True)
peak = {"command": 0, "hosts": 0, "both": 0}
def resident(pid):
    with open("/proc/%s/status" % pid) as f:
        return next(int(l.split()[1]) for l in f if l.startswith("VmRSS:")) // 1024
while process.poll() is None:
    command = hosts = 0
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.getsid(int(pid)) != process.pid:
                continue
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if b"wineserver" in f.read():
                    continue
            size = resident(pid)
        except (OSError, StopIteration):
            continue
        if int(pid) == process.pid:
            command = size
        else:
            hosts += size
    peak = {"command": max(peak["command"], command), "hosts": max(peak["hosts"], hosts),
            "both": max(peak["both"], command + hosts)}
    time.sleep(0.005)
print("%(command)d MiB command, %(hosts)d MiB host processes, %(both)d MiB together" % peak)
SAMPLER
)

ratio() { [[ $1$2 =~ ^[0-9]+$ ]] || { echo -; return; }; awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
row() {  # JOB OURS_MAP PEER GOAL
  local -n times=$2
  printf '%-46s %8s %8s %8s %7s %7s  %s\n' "$1" "${times[readme]}" "${times[built]}" "$3" \
    "$(ratio "${times[readme]}" "$3")" "$(ratio "${times[built]}" "$3")" "$4"
}
echo
echo "The whole job (ms, best of $runs, Wine already started; ours through the README's script"
echo "and through build/tool/bin/charcoal; ratios ours / peer):"
printf '%-46s %8s %8s %8s %7s %7s  %s\n' job script command peer "ratio" "ratio" goal
row "12 MP JPEG to JPEG q90, convert on one thread" big "$peer_one" "ratio at most 0.50"
row "12 MP JPEG to JPEG q90, convert on all cores" big "$peer_all" "ratio at most 1.00"
row "batch of 8 with -o, convert one after another" batch "$peer_batch_ms" "ratio at most 0.20"
row "64 x 48 picture" small - "at most 400 ms"
echo "memory of a 12 MP run: $memory (goal: at most the four host buffers and two copies of the picture, 6 x 34 MiB = 206 MiB)"
