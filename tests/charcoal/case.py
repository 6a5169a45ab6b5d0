#!/usr/bin/env python3
"""One run of the charcoal command in a fresh folder, checked afterwards.

  case.py --tool CHARCOAL --made DIR --dir CASE_DIR [checks] -- ARGS...

  --input A            copy fixture A (or sub/A, into folder sub) from DIR
  --setup KIND:A[:B]   before the run: hard:A:B, sym:A:B (B links to A), dir:A,
                       mode:A:OCTAL, old:A (modified 2001-02-03 04:05:06 UTC),
                       umask:OCTAL (the run's umask), fifo:A (a named pipe),
                       text:A (a small file), owner:A:UID (A, a link itself,
                       given to UID), char:A (a character device, as /dev/null),
                       sparse:A:BYTES (a file of that size that takes no room),
                       empty:A (an empty file, hidden or not), files:SOFT[:HARD]
                       (the run's open-file limit, ulimit -n)
  --as-user UID        run as UID (the case's folder given to it first)
  --stdin A            the run's standard input is file A of the case's folder
  --env NAME=VALUE     for the run (NAME= alone removes NAME)
  --rc N               the exit code
  --stdout RE --stderr RE --stderr-not RE   Python regexes, DOTALL
  --one-line           stderr is exactly one line
  --output NAME[:WxHxFRAMES]   an output that must be there (and its size)
  --props NAME:RE      what pictures.py inspect says of NAME matches RE
  --same-colours NAME:REF      NAME shows REF's colours (at level 0; through their profiles)
  --stat NAME:mode=OCTAL  NAME's permission bits afterwards
  --stat NAME:mtime=A  NAME was modified when A was (to the nanosecond)
  --stat NAME:kind=K   NAME is still a K: fifo or char
  --unchanged A        input A still holds its bytes
  --changed A          input A was written over (a drawing now)
  --needs FILE         skip the case (exit 77) when FILE, or fixture FILE, is missing
  --display            skip the case when there is no display (the host opens windows)

The folder must afterwards hold the inputs, the setup's files and exactly the
outputs, and no hidden file anywhere but the setup's: a failing run that
leaves a result or a temporary fails the case. Setups that make devices or
give files away, and --as-user, need root: without it the case skips."""
import argparse
import os
import re
import resource
import shutil
import stat
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pictures  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--tool", required=True)
parser.add_argument("--made", required=True)
parser.add_argument("--dir", required=True)
for name in ("input", "setup", "env", "output", "props", "same-colours", "unchanged", "changed",
             "needs", "stat"):
    parser.add_argument("--" + name, action="append", default=[])
for name in ("rc", "stdout", "stderr", "stderr-not", "stdin"):
    parser.add_argument("--" + name)
parser.add_argument("--one-line", action="store_true")
parser.add_argument("--display", action="store_true")
parser.add_argument("--as-user", type=int)
parser.add_argument("args", nargs="*")
case = parser.parse_args()

for need in case.needs:
    if not os.path.exists(os.path.join(case.made, need)):
        why = os.path.join(case.made, need + ".skip")
        print("SKIP: " + (open(why).read() if os.path.exists(why) else "%s is not here" % need))
        sys.exit(77)
if case.display and not os.environ.get("DISPLAY"):
    print("SKIP: the host's windows need a display (run the tests under xvfb-run -a)")
    sys.exit(77)
if (case.as_user is not None or any(e.split(":")[0] in ("owner", "char") for e in case.setup)) \
        and os.geteuid() != 0:
    print("SKIP: giving files to another user and making devices need root")
    sys.exit(77)
work = case.dir
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
expected = set()
made_hidden = set()  # hidden files of the setup's own
limit = None  # the run's open-file limit
for entry in case.input:
    sub = os.path.dirname(entry)
    os.makedirs(os.path.join(work, sub), exist_ok=True)
    shutil.copy2(os.path.join(case.made, os.path.basename(entry)), os.path.join(work, entry))
    expected.add(entry.split("/")[0])
for entry in case.setup:
    kind, first, *rest = entry.split(":")
    if kind == "hard":
        os.link(os.path.join(work, first), os.path.join(work, rest[0]))
    elif kind == "sym":
        os.symlink(first, os.path.join(work, rest[0]))
    elif kind == "dir":
        os.makedirs(os.path.join(work, first))
    elif kind == "fifo":
        os.mkfifo(os.path.join(work, first))
    elif kind == "sparse":
        with open(os.path.join(work, first), "wb") as f:
            f.truncate(int(rest[0]))
    elif kind == "mode":
        os.chmod(os.path.join(work, first), int(rest[0], 8))
    elif kind == "old":
        os.utime(os.path.join(work, first), ns=(981173106 * 10**9, 981173106 * 10**9 + 5))
    elif kind == "umask":
        os.umask(int(first, 8))
        continue
    elif kind == "text":
        with open(os.path.join(work, first), "w") as f:
            f.write("a file of the user's\n")
        made_hidden.add(first)
    elif kind == "owner":
        os.lchown(os.path.join(work, first), int(rest[0]), int(rest[0]))
        continue
    elif kind == "char":
        os.mknod(os.path.join(work, first), 0o666 | stat.S_IFCHR, os.makedev(1, 3))
    elif kind == "empty":
        open(os.path.join(work, first), "wb").close()
        made_hidden.add(first)
    elif kind == "files":
        limit = (int(first), int(rest[0] if rest else first))
        continue
    else:
        raise SystemExit("bad --setup " + entry)
    expected.add((rest[0] if rest and kind in ("hard", "sym") else first).split("/")[0])
originals = {}
for name in case.unchanged + case.changed:
    with open(os.path.join(work, name), "rb") as f:
        originals[name] = f.read()

env = dict(os.environ)
for entry in case.env:
    name, _, value = entry.partition("=")
    if value:
        env[name] = value
    else:
        env.pop(name, None)
command, args = case.tool, case.args
if case.as_user is not None:
    subprocess.run(["chown", "-R", "-h", "%d:%d" % (case.as_user, case.as_user), work], check=True)
    ids = str(case.as_user)
    command, args = "setpriv", ["--reuid", ids, "--regid", ids, "--clear-groups", "--",
                                case.tool, *case.args]


def limited():
    if limit is not None:
        resource.setrlimit(resource.RLIMIT_NOFILE, limit)


code, out, err = pictures.run(command, args, work, env=env, preexec=limited,
                              stdin=os.path.join(work, case.stdin) if case.stdin else None)


def fail(message):
    sys.exit("%s\n--- exit code: %s\n--- stdout:\n%s\n--- stderr:\n%s" % (message, code, out, err))


if case.rc is not None and code != int(case.rc):
    fail("exit code %d, expected %s" % (code, case.rc))
for text, regex, what in ((out, case.stdout, "stdout"), (err, case.stderr, "stderr")):
    if regex is not None and not re.search(regex, text, re.S):
        fail("%s does not match %s" % (what, regex))
if case.stderr_not is not None and re.search(case.stderr_not, err, re.S):
    fail("stderr matches %s" % case.stderr_not)
if case.one_line and (err.count("\n") != 1 or not err.endswith("\n")):
    fail("stderr is not one line")

for entry in case.output:
    expected.add(entry.split(":")[0].split("/")[0])
present = set(os.listdir(work))
if present != expected:
    fail("the folder holds [%s], expected [%s]" % (" ".join(sorted(present)), " ".join(sorted(expected))))
hidden = [os.path.join(top, name) for top, folders, files in os.walk(work)
          for name in folders + files
          if name.startswith(".") and os.path.relpath(os.path.join(top, name), work) not in made_hidden]
if hidden:
    fail("left behind: %s" % " ".join(hidden))
for name, data in originals.items():
    with open(os.path.join(work, name), "rb") as f:
        if (f.read() == data) != (name in case.unchanged):
            fail("%s was %s" % (name, "changed" if name in case.unchanged else "left as it was"))

for entry in case.output:
    name, _, geometry = entry.partition(":")
    path = os.path.join(work, name)
    if not os.path.isfile(path):
        fail("no output %s" % name)
    if geometry:
        props = pictures.inspect(path)
        found = "%sx%d" % (props["size"], props["frames"])
        if found != geometry:
            fail("%s is %s, expected %s" % (name, found, geometry))
for entry in case.stat:
    name, _, check = entry.partition(":")
    key, _, value = check.partition("=")
    found = os.stat(os.path.join(work, name))
    if key == "mode" and found.st_mode & 0o7777 != int(value, 8):
        fail("%s has mode %o, expected %s" % (name, found.st_mode & 0o7777, value))
    if key == "mtime" and found.st_mtime_ns != os.stat(os.path.join(work, value)).st_mtime_ns:
        fail("%s was not modified when %s was" % (name, value))
    kinds = {"fifo": stat.S_ISFIFO, "char": stat.S_ISCHR}
    if key == "kind" and not kinds[value](os.lstat(os.path.join(work, name)).st_mode):
        fail("%s is no longer a %s" % (name, value))
for entry in case.props:
    name, _, regex = entry.partition(":")
    line = " ".join("%s=%s" % item for item in pictures.inspect(os.path.join(work, name)).items())
    if not re.search(regex, line):
        fail("%s: [%s] does not match %s" % (name, line, regex))
for entry in case.same_colours:
    name, _, reference = entry.partition(":")
    ratio = pictures.psnr(os.path.join(work, name), os.path.join(case.made, reference), shown=True)
    if ratio < 30:
        fail("%s's colours are not %s's (PSNR %.1f dB)" % (name, reference, ratio))
