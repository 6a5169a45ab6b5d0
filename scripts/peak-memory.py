#!/usr/bin/env python3
"""Runs a command and prints the peak of the memory of the whole job.

Usage: peak-memory.py [--errors FILE] [--prefix WINEPREFIX] [--warm] COMMAND...
Prints one line: EXIT MS PEAK COMMAND OTHERS SHARED BOUND, the time in ms and
sizes in MiB:
  PEAK     the largest sum, over one sample, of the resident sizes (VmRSS) of
           every process the run started: the command, its host programs and
           any Wine process a host started (a wineserver, services.exe and
           the like when Wine was not running yet);
  COMMAND  and OTHERS, the command's own part of that sample and the rest;
  SHARED   how much a wineserver of WINEPREFIX that was running before the run
           (shared with other runs, so not in PEAK) grew during it, or "-";
  BOUND    the sum of each process's own peak (VmHWM, as last seen), which
           PEAK cannot exceed: two processes seldom peak at once.
With --warm, the hosts kept warm count as the run's own, whoever started
them: every warm-host service and warm starter of this user's that COMMAND's
program runs (the same binary: for the charcoal launcher, the program beside
it in ../libexec/charcoal) when the run starts, the processes below them,
and the wineserver of WINEPREFIX (then in full in PEAK, not in SHARED).
With or without it, a child of a warm starter (the process that draws a run
the charcoal launcher handed over, with what it starts) is the run's own,
and counts in COMMAND with the launcher.
The command's standard output is thrown away; its standard error goes to
FILE (default: this script's).

Resident sizes are sampled every 2 ms. A process's resident size counts the
library pages it shares with others in full, so the sum is what `ps` or `top`
added up would say, not what the machine would get back. We become a child
subreaper, so that processes which daemonise (a wineserver, Wine's services)
stay below us and are counted. A cgroup's peak would miss nothing between
samples, but here the memory controller is cgroup v1's only, whose counter
also charges the page cache of the pictures read and written and of whatever
library a run happens to load first.
"""
import ctypes
import os
import shutil
import subprocess
import sys
import time

PR_SET_CHILD_SUBREAPER = 36


def resident_mib(pid):
    """The resident size of PID now and its largest yet (0, 0 for a zombie)."""
    sizes = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(("VmRSS:", "VmHWM:")):
                sizes[line[:5]] = int(line.split()[1]) / 1024
    return sizes.get("VmRSS", 0), sizes.get("VmHWM", 0)


def children(pid):
    found = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                found += [int(child) for child in f.read().split()]
    except OSError:
        pass
    return found


def children_by_parent():
    """For kernels without /proc/PID/task/TID/children: every process's parent."""
    found = {}
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % entry) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        found.setdefault(parent, []).append(int(entry))
    return lambda pid: found.get(pid, [])


def tree(root):
    """Every process below ROOT."""
    if os.path.exists("/proc/self/task/%d/children" % os.getpid()):
        below = children
    else:
        below = children_by_parent()
    pids, todo = [], below(root)
    while todo:
        pid = todo.pop()
        pids.append(pid)
        todo += below(pid)
    return pids


def shared_servers(prefix):
    """wineserver processes of PREFIX already running: not the run's own."""
    wanted = ("WINEPREFIX=%s" % prefix).encode()
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                if b"wineserver" not in f.read().split(b"\0")[0]:
                    continue
            with open("/proc/%s/environ" % entry, "rb") as f:
                if wanted in f.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            continue
    return found


def warm_services(program, words=(b"--warm-host-service", b"--job-starter")):
    """This user's warm-host services and starters (words) of PROGRAM's
    binary running now."""
    path = os.path.realpath(shutil.which(program) or program)
    beside = os.path.join(os.path.dirname(os.path.dirname(path)), "libexec", "charcoal", "charcoal")
    wanted = os.path.realpath(beside) if os.path.exists(beside) else path
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.stat("/proc/%s" % entry).st_uid != os.getuid():
                continue
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                word = f.read().split(b"\0")[1:2]
                if not word or word[0] not in words:
                    continue
            if os.path.realpath("/proc/%s/exe" % entry) == wanted:
                found.append(int(entry))
        except OSError:
            continue
    return found


def main(argv):
    errors, prefix, warm = None, None, False
    while argv and argv[0] in ("--errors", "--prefix", "--warm"):
        if argv[0] == "--warm":
            warm = True
            argv = argv[1:]
            continue
        if argv[0] == "--errors":
            errors = open(argv[1], "w")
        else:
            prefix = os.path.abspath(argv[1])
        argv = argv[2:]
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    servers = shared_servers(prefix) if prefix else []
    kept = []
    if warm:
        kept, servers = warm_services(argv[0]) + servers, []
    server_start = sum(resident_mib(pid)[0] for pid in servers)
    server_peak = server_start
    peak = (0, 0, 0)
    largest = {}
    start = time.monotonic()
    # Those that may be handed the run (one this run starts is not).
    starters = warm_services(argv[0], (b"--job-starter",))
    process = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=errors)
    while process.poll() is None:
        own = others = 0
        workers = set(p for s in starters for p in children(s))
        run = tree(os.getpid()) + [p for w in workers for p in [w] + tree(w)]
        for pid in set(run + kept + [p for k in kept for p in tree(k)]):
            try:
                size, largest_yet = resident_mib(pid)
            except OSError:
                continue  # ended between the listing and the reading
            largest[pid] = max(largest.get(pid, 0), largest_yet)
            if pid == process.pid or pid in workers:
                own += size
            else:
                others += size
        if own + others > peak[0]:
            peak = (own + others, own, others)
        if servers:
            try:
                server_peak = max(server_peak, sum(resident_mib(pid)[0] for pid in servers))
            except OSError:
                pass
        time.sleep(0.002)
    ms = (time.monotonic() - start) * 1000
    shared = "%.0f" % (server_peak - server_start) if servers else "-"
    bound = sum(largest.values())
    print("%d %.0f %.0f %.0f %.0f %s %.0f" % (process.returncode, ms, *peak, shared, bound))


if __name__ == "__main__":
    main(sys.argv[1:])
