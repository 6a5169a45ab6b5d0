#!/usr/bin/env python3
"""A seeded sweep of mutated BMP files through zpihost, one run each.

  mutation_sweep.py SEED COUNT WINE_RUN ZPIHOST SEEDS WORKDIR

COUNT mutants of the small files in SEEDS (truncated, bytes flipped, sizes
enlarged or turned negative) go through `zpihost IN OUT`, several runs side
by side. Each run must end with 0 or 1 (no crash) within its time: 1 with
exactly the one line "cannot read IN: ..." and no output, or 0 with a
complete BMP output; no hidden file may be left."""
import concurrent.futures
import os
import re
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pictures  # noqa: E402

seed, count, emulator, host, seeds, work = int(sys.argv[1]), int(sys.argv[2]), *sys.argv[3:7]
shutil.rmtree(work, ignore_errors=True)
inputs, outputs = (os.path.join(work, name) for name in ("in", "out"))
pictures.mutate(seed, count, seeds, inputs)
os.makedirs(outputs)


def run_one(name):
    """What went wrong with one mutant, or None; and whether it was read."""
    try:
        code, out, err = pictures.run_host(emulator, host, ["--quiet", "in/" + name, "out/" + name],
                                           work, timeout=60)
    except Exception as error:  # a hang is a timeout
        return "%s: %s" % (name, error), False
    written = os.path.exists(os.path.join(outputs, name))
    if code == 1 and not written and re.fullmatch(r"zpihost: cannot read in/%s: [^\n]+\n" % re.escape(name), err):
        return None, False
    if code == 0 and written and not err:
        with open(os.path.join(outputs, name), "rb") as f:
            if pictures.bmp_complete(f.read()):
                return None, True
        return "%s: the output is no complete BMP" % name, True
    return "%s: exit %d, output %s, stdout %r, stderr %r" % (name, code, written, out, err), written


started = time.time()
names = sorted(os.listdir(inputs))
with concurrent.futures.ThreadPoolExecutor(8) as pool:
    results = list(pool.map(run_one, names))
problems = [problem for problem, _ in results if problem]
hidden = [n for folder in (inputs, outputs) for n in os.listdir(folder) if n.startswith(".")]
if hidden:
    problems.append("left behind: %s" % " ".join(hidden))
read = sum(1 for _, was_read in results if was_read)
print("%d mutants, %d read, %d refused, %.1f s" % (len(names), read, len(names) - read, time.time() - started))
if problems:
    sys.exit("\n".join(problems[:40]))
