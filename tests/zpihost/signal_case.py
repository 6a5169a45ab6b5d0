#!/usr/bin/env python3
"""zpihost stopped by a signal while it writes leaves no file behind.

  signal_case.py TERM|HUP WINE_RUN ZPIHOST PICTURE WORKDIR

A thousand frames into numbered BMPs keep the program writing for a while;
the signal comes as soon as the first temporary is there."""
import os
import shutil
import signal
import subprocess
import sys
import time

name, emulator, host, picture, work = sys.argv[1:6]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
shutil.copy(picture, os.path.join(work, "in.bmp"))
process = subprocess.Popen(["sh", emulator, host, "--quiet", "--frames", "1000", "in.bmp", "out.bmp"],
                           cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
deadline = time.time() + 60
seen = []
while time.time() < deadline and process.poll() is None and not seen:
    # Written temporaries, not the empty probes of the check before the run.
    for entry in os.listdir(work):
        try:
            if entry.startswith(".out-") and os.path.getsize(os.path.join(work, entry)) > 0:
                seen.append(entry)
        except FileNotFoundError:
            pass
    time.sleep(0.002)
if not seen:
    process.kill()
    sys.exit("no temporary appeared while the program ran (exit %s)" % process.poll())
# Let a few more be written so that several are open at once.
time.sleep(0.05)
process.send_signal(getattr(signal, "SIG" + name))
process.wait(30)
time.sleep(0.5)  # wineserver closes the dead process's files
left = sorted(n for n in os.listdir(work) if n != "in.bmp")
if left:
    sys.exit("after SIG%s (exit %s), left behind: %s" % (name, process.returncode, " ".join(left[:10])))
print("SIG%s with %s open: nothing left, exit %s" % (name, seen[0], process.returncode))
