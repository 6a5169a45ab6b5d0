#!/usr/bin/env python3
"""A seeded sweep of mutated pictures through zpihost in one batch run.

  mutation_sweep.py SEED COUNT WINE_RUN ZPIHOST SEEDS WORKDIR

COUNT mutants of the small files in SEEDS (truncated, bytes flipped, sizes
enlarged) go through `zpihost IN -o OUT`. The run must end with 0 or 1 (no
crash) within its time; every input must give either exactly one line
"cannot read NAME: ..." or an output under its name; no hidden file may be
left; and every output must read back."""
import os
import re
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pictures  # noqa: E402

seed, count, emulator, host, seeds, work = int(sys.argv[1]), int(sys.argv[2]), *sys.argv[3:7]
shutil.rmtree(work, ignore_errors=True)
inputs, outputs, back = (os.path.join(work, name) for name in ("in", "out", "back"))
pictures.mutate(seed, count, seeds, inputs)
os.makedirs(outputs)
os.makedirs(back)


started = time.time()
code, _, err = pictures.run_host(emulator, host, ["--quiet", "in", "-o", "out"], work)
seconds = time.time() - started
problems = []
if code not in (0, 1):
    problems.append("exit code %d (a crash?)" % code)
failed = {}
for line in err.splitlines():
    match = re.match(r"^zpihost: cannot read in[/\\](.+?): (.+)$", line)
    if match:
        failed[match.group(1)] = failed.get(match.group(1), 0) + 1
    elif not re.match(r"^zpihost: \d+ of \d+ files failed$", line):
        problems.append("unexpected line: %s" % line)
names = sorted(os.listdir(inputs))
made = set(os.listdir(outputs))
for name in names:
    if failed.get(name, 0) + (name in made) != 1:
        problems.append("%s: %d error lines, output %s" % (name, failed.get(name, 0), name in made))
hidden = [n for n in made if n.startswith(".")]
if hidden:
    problems.append("left behind: %s" % " ".join(hidden))
if made - set(names):
    problems.append("outputs without an input: %s" % " ".join(sorted(made - set(names))))
if made:
    code, _, err = pictures.run_host(emulator, host, ["--quiet", "--level", "0", "out", "-o", "back"],
                                     work)
    if code != 0:
        problems.append("outputs do not read back:\n" + err)
print("%d mutants, %d read, %d refused, %.1f s" % (len(names), len(made), len(failed), seconds))
if problems:
    sys.exit("\n".join(problems[:40]))
