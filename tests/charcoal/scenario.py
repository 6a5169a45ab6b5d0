#!/usr/bin/env python3
"""Runs of the charcoal command that a table row cannot say.

  scenario.py NAME [PARAMETERS] CHARCOAL MADE WORKDIR [EXTRA]

  golden EXPECTED.ppm          a PNG of the golden photograph gives the golden
                               model's pixels; an alpha channel beside them stays
  direct_host CROSS_BUILD      a PNG with alpha: the colours of the host program's
                               own run on the same pixels, the alpha unchanged
  sample_script SCRIPT         the README's script from another folder
  dash                         - as standard input and output (in the input's format,
                               unless --format), or one line saying no
  broken_pipe                  standard output's reader gone: quiet, ended by SIGPIPE
  dry_run_no_host              --dry-run starts no host and writes nothing
  pipe IN OUT                  photo.IN on standard input, OUT on standard output
  signal_write TERM|HUP        stopped while writing: nothing left
  interrupt_batch INT|TERM running|SECONDS
                               Ctrl+C or SIGTERM in a batch run by four hosts, once
                               they run, or SECONDS after the start (to the command)
  dialog_interrupt             Ctrl+C while the settings dialog waits for a person
  batch_order                  outputs and messages in input order with --jobs
  jpeg_quality                 --quality takes effect; lossless outputs are exact;
                               --save-options Q= wins over the default
  captured_output PREFIX       $(charcoal ... 2>&1) returns when the run ends
  long_folder                  a working folder of 400 characters works
  private_temporaries          temporaries lie in private folders; a kill -9's are swept
  full_disk                    a full disk is named, the old output stays, nothing is left
  mutation_sweep SEED COUNT    mutated pictures: a line or an output each, no crash
  stray_done_code              a host's done code outside the known ones is said with it
  closed_output                a closed standard output does not end up in a picture
  sweep_other_namespace        a run in another PID namespace leaves a live run's
                               private folder alone
  swapped_private_folder SHIM  another user swapping the private folder for their own
                               cannot turn a TIFF's write against a file of the caller's
  bands_match_whole            frames drawn in bands give the bytes of the whole frame's run
  band_host_dies               a host that dies in a band fails its picture alone
  shortened_while_read SHIM    a multi-page TIFF shortened while it is read, at several
                               moments: one line, exit 1, nothing written
  warm_starter                 a run handed to the warm starter is the caller's: its
                               descriptors, folder, umask, limits and niceness, its exit,
                               its output, its signals; a rebuilt program gets another
  server_killed drawing|starting|dialog HOST_DIR
                               the Wine server killed while a picture is drawn, as the
                               hosts start it, or under the settings dialog: the command
                               ends, a picture drawn or failed in one line each
  first_run_interrupted HOST_DIR
                               Ctrl+C while the first run makes the prefix and a second
                               waits for it: no process of the first left, the second
                               makes it again; no wine-* folder left in TMPDIR
  prefix_private HOST_DIR      under umask 000 the prefix and its folders are the user's alone
  home_unset HOST_DIR          no HOME: the system's home for the user, or one line for a
                               batch when it names none

HOST_DIR is a host side that runs as the installed one does, in the prefix
CHARCOAL_WINEPREFIX or the cache names: these scenarios make one of their own.
"""
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import threading
import time
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import pictures  # noqa: E402
import settings_table  # noqa: E402

PARAMETERS = {"signal_write": 1, "interrupt_batch": 2, "mutation_sweep": 2, "pipe": 2,
              "server_killed": 1}
name = sys.argv[1]
count = PARAMETERS.get(name, 0)
parameters = sys.argv[2:2 + count]
charcoal, made, work, *extra = sys.argv[2 + count:]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
problems = []


def at(*names):
    return os.path.join(work, *names)


def copy(name, target=None):
    shutil.copy(os.path.join(made, name), at(target or name))


def run(*args, **options):
    return pictures.run(charcoal, list(args), work, **options)


def succeed(*args):
    code, out, err = run(*args)
    if code != 0:
        sys.exit("charcoal %s: exit %d\n%s%s" % (" ".join(args), code, out, err))
    return out, err


def leftovers(folder, allowed):
    return sorted(set(os.listdir(folder)) - set(allowed))


# ---------------------------------------------------------------- host processes

MARK = "CHARCOAL_TEST_RUN"


def every_marked(mark):
    """(process id, command line, state) of every process started under this
    run's mark: the environment is inherited through Wine, by the services
    and the wineserver a run starts too."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                if ("%s=%s" % (MARK, mark)).encode() not in f.read().split(b"\0"):
                    continue
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                command = f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
            with open("/proc/%s/stat" % entry) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        found.append((int(entry), command, state))
    return found


def marked_processes(mark):
    """Host processes started under this run's mark: zpihost.exe and what
    starts it. Wine's own services (wineserver, explorer, services.exe, ...)
    serve every Wine process of the prefix and stay a few seconds by design."""
    return ["%d %s" % (pid, command) for pid, command, state in every_marked(mark)
            if ("zpihost" in command or "wine-run" in command) and state != "Z"]


def ended_within(process, seconds):
    """The process ended within seconds; if not, it is killed."""
    try:
        process.wait(seconds)
        return True
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return False


def start(args, mark, **options):
    env = dict(os.environ, **{MARK: mark})
    return subprocess.Popen([charcoal, *args], cwd=work, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=open(at("..", os.path.basename(work) + ".err"), "wb"),
                            **options)


def hosts_gone(mark, within):
    deadline = time.time() + within
    while time.time() < deadline:
        left = marked_processes(mark)
        if not left:
            return []
        time.sleep(0.05)
    return left


def wine_server(prefix, option, timeout):
    """wineserver -k or -w for one of charcoal's prefixes, whose server's
    folder lies in the prefix: Wine finds it through TMPDIR."""
    subprocess.run(["wineserver", option], env=dict(os.environ, WINEPREFIX=prefix, TMPDIR=prefix),
                   capture_output=True, timeout=timeout)


# ---------------------------------------------------------------- scenarios


def golden(expected):
    """Decoded pixels equal the golden model's, byte for byte."""
    copy("photo.png")
    succeed("--quiet", "photo.png", "out.png")
    width, height, want = pictures.samples(expected, 0, 3)
    got = pictures.samples(at("out.png"), 0, 3)
    if got != (width, height, want):
        differ = sum(a != b for a, b in zip(got[2], want))
        problems.append("out.png is not the golden picture (%d of %d bytes differ)" % (differ, len(want)))
    # The same photograph with an alpha channel made by ImageMagick.
    subprocess.run(["convert", at("photo.png"), "(", "-size", "%dx%d" % (width, height),
                    "gradient:white-#010101", ")", "-alpha", "off", "-compose", "CopyOpacity",
                    "-composite", "PNG32:" + at("alpha.png")], check=True)
    if pictures.samples(at("alpha.png"), 0, 3)[2] != pictures.samples(at("photo.png"), 0, 3)[2]:
        sys.exit("ImageMagick changed the colours beside the alpha channel")
    succeed("--quiet", "alpha.png", "alpha_out.png")
    if pictures.samples(at("alpha_out.png"), 0, 3) != (width, height, want):
        problems.append("alpha_out.png's colours are not the golden picture")
    if pictures.samples(at("alpha_out.png"), 3, 1) != pictures.samples(at("alpha.png"), 3, 1):
        problems.append("alpha_out.png's alpha channel is not alpha.png's")


def direct_host(cross_build):
    """The colours of a PNG with alpha (odd sizes, a plasma) equal those of
    the host program's own run on the same pixels as a plain BMP, with no
    libvips between; the alpha channel comes back unchanged."""
    copy("plasma.bmp")
    copy("plasma_alpha.png")
    done = subprocess.run([os.path.join(cross_build, "wine-run"),
                           os.path.join(cross_build, "bin", "zpihost.exe"), "--quiet", "plasma.bmp",
                           "direct.bmp"], cwd=work, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=60)
    if done.returncode != 0:
        sys.exit("the host program's own run failed (%d): %s" % (done.returncode, done.stderr.decode()))
    succeed("--quiet", "plasma_alpha.png", "out.png")
    if pictures.inspect(at("out.png"))["bands"] != "4":
        problems.append("out.png lost the alpha channel")
    elif pictures.samples(at("out.png"), 3, 1) != pictures.samples(at("plasma_alpha.png"), 3, 1):
        problems.append("out.png's alpha channel is not plasma_alpha.png's")
    if pictures.samples(at("out.png"), 0, 3) != pictures.samples(at("direct.bmp"), 0, 3):
        problems.append("out.png's colours are not those of the host program's direct run")


def sample_script(script):
    """Relative paths are the caller's: the input is found there and the
    output lands there, nowhere else."""
    os.makedirs(at("here"))
    copy("tiny.png", "here/in.png")
    done = subprocess.run(["bash", script, "--quiet", "in.png", "out.png"], cwd=at("here"),
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=100)
    if done.returncode != 0:
        sys.exit("the script failed (%d): %s" % (done.returncode, done.stderr.decode()))
    if sorted(os.listdir(at("here"))) != ["in.png", "out.png"]:
        problems.append("the caller's folder holds %s" % os.listdir(at("here")))
    elif pictures.inspect(at("here", "out.png"))["size"] != "7x5":
        problems.append("out.png is not the 7 x 5 drawing")


def dash():
    """- reads standard input or writes standard output, as ImageMagick's
    users expect, in the input's own format unless --format says another;
    or the command says in one line that it does not."""
    copy("tiny.png")
    with open(at("tiny.png"), "rb") as picture:
        done = subprocess.run([charcoal, "--quiet", "-", "from_stdin.png"], cwd=work, stdin=picture,
                              capture_output=True, timeout=30)
    err = done.stderr.decode("utf-8", "replace")
    if done.returncode == 0:
        if pictures.inspect(at("from_stdin.png"))["size"] != "7x5":
            problems.append("- as input: from_stdin.png is not the 7 x 5 drawing")
    elif done.returncode != 2 or err.count("\n") != 1 or "unknown option" in err or \
            not re.search(r"standard input|stdin|'-'|\b-\b", err):
        problems.append("- as input: exit %d, %r" % (done.returncode, err))
    copy("photo.jpg")
    for args, loader in ((["tiny.png", "-"], "pngload"), (["photo.jpg", "-"], "jpegload"),
                         (["--format", "webp", "tiny.png", "-"], "webpload")):
        done = subprocess.run([charcoal, "--quiet", *args], cwd=work, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=30)
        err = done.stderr.decode("utf-8", "replace")
        if done.returncode != 0:
            problems.append("%s: exit %d, %r" % (" ".join(args), done.returncode, err))
            continue
        with open(at("to_stdout"), "wb") as f:
            f.write(done.stdout)
        props = pictures.inspect(at("to_stdout"))
        if props["size"] != pictures.inspect(at(args[-2]))["size"] or props["loader"] != loader:
            problems.append("%s: standard output holds %s" % (" ".join(args), props))
    left = leftovers(work, ["tiny.png", "photo.jpg", "from_stdin.png", "to_stdout"])
    if left:
        problems.append("left behind: %s" % " ".join(left))


def pipe(source, target):
    """A raw converter's pipeline: the picture comes on standard input and
    the drawing goes to standard output, in the format --format names."""
    with open(os.path.join(made, "photo." + source), "rb") as picture:
        done = subprocess.run([charcoal, "--quiet", "--format", target, "-", "-"], cwd=work,
                              stdin=picture, capture_output=True, timeout=30)
    if done.returncode != 0:
        sys.exit("exit %d: %s" % (done.returncode, done.stderr.decode("utf-8", "replace")))
    with open(at("out." + target), "wb") as f:
        f.write(done.stdout)
    props = pictures.inspect(at("out." + target))
    loader = {"ppm": "ppmload", "pgm": "ppmload", "jxl": "jxlload"}[target]
    if props["size"] != "64x48" or props["loader"] != loader:
        problems.append("standard output holds %s" % props)


def broken_pipe():
    """Standard output's reader gone (as after | head): the run ends at once,
    quietly and by SIGPIPE, as cat does, and leaves nothing; whether it was
    writing the drawing or a dry run's lines."""
    copy("tiny.png")
    for args in (["tiny.png", "-"], ["--dry-run", "tiny.png", "-o", "out"]):
        reader, writer = os.pipe()
        os.close(reader)
        done = subprocess.run([charcoal, *args], cwd=work, stdin=subprocess.DEVNULL, stdout=writer,
                              stderr=subprocess.PIPE, timeout=60)
        os.close(writer)
        if done.returncode != -signal.SIGPIPE or done.stderr:
            problems.append("%s: exit %d, %r" % (" ".join(args), done.returncode, done.stderr))
    left = leftovers(work, ["tiny.png"])
    if left:
        problems.append("left behind: %s" % " ".join(left))


def signal_write(signal_name):
    """A thousand frames into numbered PNGs keep the command writing for a
    while; the signal comes as soon as something is being written, and
    afterwards nothing is left, of the outputs or their temporaries."""
    copy("tiny.png", "in.png")
    mark = uuid.uuid4().hex
    process = start(["--quiet", "--frames", "1000", "in.png", "out.png"], mark)
    deadline, seen = time.time() + 60, []
    while time.time() < deadline and process.poll() is None and not seen:
        seen = leftovers(work, ["in.png"])
        time.sleep(0.002)
    if not seen:
        process.kill()
        sys.exit("nothing was written while the command ran (exit %s)" % process.poll())
    time.sleep(0.05)  # a few more, so that several are on their way at once
    process.send_signal(getattr(signal, "SIG" + signal_name))
    process.wait(30)
    left = leftovers(work, ["in.png"])
    if left:
        problems.append("after SIG%s (exit %s), left behind: %s" % (signal_name, process.returncode,
                                                                    " ".join(left[:10])))
    if signal_name == "TERM" and process.returncode != 3:
        problems.append("SIGTERM: exit %s, expected 3 (cancelled)" % process.returncode)
    hosts = hosts_gone(mark, 2)
    if hosts:
        problems.append("host processes left: %s" % "; ".join(hosts))
    print("SIG%s with %s on its way: exit %s" % (signal_name, seen[0], process.returncode))


def complete(path):
    """The whole picture decodes, with no error on the way."""
    done = subprocess.run(["vips", "avg", path + "[fail=true]"], capture_output=True)
    return done.returncode == 0


def interrupt_batch(signal_name, moment):
    """Ctrl+C (SIGINT to the whole foreground group, as a terminal sends it)
    or SIGTERM (to the command) in the middle of a batch run by four hosts,
    once they run: exit 3 within a second or two, no temporary and nothing
    half-written, and every host process gone. With SECONDS for the moment,
    the signal goes to the command alone that long after the start, while
    hosts are still starting Wine (which are not killed, since that can leave
    a cold prefix stuck: they end by themselves once up, at the end of their
    input), over eight 12 MP photographs: exit 3 within a second."""
    os.makedirs(at("in"))
    if moment == "running":
        shutil.copytree(os.path.join(made, "batch"), at("in"), dirs_exist_ok=True)
        limit = 2.5
    else:
        subprocess.run(["vips", "gaussnoise", at("in", "p1.jpg"), "4000", "3000"], check=True)
        for n in range(2, 9):
            os.link(at("in", "p1.jpg"), at("in", "p%d.jpg" % n))
        limit = 1.0
    inputs = sorted(os.listdir(at("in")))
    mark = uuid.uuid4().hex
    began = time.time()
    process = start(["--quiet", "--jobs", "4", "in", "-o", "out"], mark, start_new_session=True)
    hosts = []
    if moment == "running":
        deadline = time.time() + 60
        while time.time() < deadline and process.poll() is None:
            hosts = [h for h in marked_processes(mark) if "zpihost" in h]
            if len(hosts) >= 4 and os.path.isdir(at("out")) and os.listdir(at("out")):
                break
            time.sleep(0.01)
        if len(hosts) < 4:
            problems.append("%d host processes ran the batch with --jobs 4" % len(hosts))
    else:
        time.sleep(float(moment))
    if process.poll() is not None:
        sys.exit("the batch ended (exit %s) before the signal: make it longer" % process.returncode)
    written = len(os.listdir(at("out"))) if os.path.isdir(at("out")) else 0
    signalled = time.time()
    if signal_name == "INT" and moment == "running":
        os.killpg(process.pid, signal.SIGINT)
    else:
        process.send_signal(getattr(signal, "SIG" + signal_name))
    if not ended_within(process, 10):
        problems.append("still running 10 s after SIG%s" % signal_name)
    took = time.time() - signalled
    if process.returncode != 3:
        problems.append("exit %s after SIG%s, expected 3" % (process.returncode, signal_name))
    if took > limit:
        problems.append("took %.1f s to stop after SIG%s" % (took, signal_name))
    left = hosts_gone(mark, limit - min(took, limit) + 0.5 if moment == "running" else 3)
    if left:
        problems.append("host processes left: %s" % "; ".join(left))
    made_now = sorted(os.listdir(at("out"))) if os.path.isdir(at("out")) else []
    for entry in made_now:
        if entry.startswith(".") or entry not in inputs:
            problems.append("left behind: out/%s" % entry)
        elif not complete(at("out", entry)):
            problems.append("half-written: out/%s" % entry)
    with open(at("..", os.path.basename(work) + ".err"), "rb") as f:
        err = f.read().decode("utf-8", "replace")
    if "cancelled" not in err:
        problems.append("no word of the cancel: %r" % err[-300:])
    elif not err.endswith("charcoal: cancelled\n"):
        problems.append("said after the cancel: %r" % err[err.rindex("cancelled"):][:300])
    print("SIG%s after %.1f s, with %d of %d in out/: exit %s in %.2f s, %d outputs kept" % (
        signal_name, signalled - began, written, len(inputs), process.returncode, took, len(made_now)))


def dialog_interrupt():
    """Ctrl+C while the effect's settings dialog is open and waiting: the
    command ends within a second or two with exit 3, writes nothing, and
    leaves no host process."""
    if not os.environ.get("DISPLAY"):
        print("SKIP: the dialog needs a display (run the tests under xvfb-run -a)")
        sys.exit(77)
    copy("photo.png")
    mark = uuid.uuid4().hex
    process = start(["--dialog", "photo.png", "out.png"], mark, start_new_session=True)
    deadline = time.time() + 30
    while time.time() < deadline and process.poll() is None and not marked_processes(mark):
        time.sleep(0.05)
    time.sleep(3)  # the picture window and the dialog come up, and wait
    if process.poll() is not None:
        sys.exit("the dialog ended by itself (exit %s)" % process.returncode)
    signalled = time.time()
    os.killpg(process.pid, signal.SIGINT)
    if not ended_within(process, 10):
        problems.append("still running 10 s after Ctrl+C")
    took = time.time() - signalled
    if process.returncode != 3:
        problems.append("exit %s after Ctrl+C, expected 3" % process.returncode)
    if took > 2.5:
        problems.append("took %.1f s to stop after Ctrl+C" % took)
    left = hosts_gone(mark, 2)
    if left:
        problems.append("host processes left: %s" % "; ".join(left))
    if leftovers(work, ["photo.png"]):
        problems.append("left behind: %s" % " ".join(leftovers(work, ["photo.png"])))
    print("Ctrl+C with the dialog open: exit %s in %.2f s" % (process.returncode, took))


def batch_order():
    """A slow picture first and quick ones after it, four hosts: the bar
    lines and the error lines come in input order, and so do the outputs."""
    os.makedirs(at("in"))
    copy("batch/p01.jpg", "in/a_slow.jpg")
    names = ["a_slow.jpg"]
    for n, source in enumerate(["tiny.png", "damaged.png", "plain.png", "text.png", "rgba.png",
                                "tiny.png", "empty.png", "plain.png"]):
        names.append("%s_%d%s" % (chr(ord("b") + n), n, os.path.splitext(source)[1]))
        copy(source, "in/" + names[-1])
    code, out, err = run("--bar", "--jobs", "4", *["in/" + n for n in names], "-o", "out")
    if code != 1:
        problems.append("exit %d, expected 1 (three inputs fail)" % code)
    order = []
    for line in re.split(r"[\r\n]", err):
        for n in names:
            if n in line and n not in order:
                order.append(n)
    if order != names:
        problems.append("messages in the order %s, the inputs were %s" % (order, names))
    written = [n for n in names if os.path.exists(at("out", n))]
    times = [os.stat(at("out", n)).st_mtime_ns for n in written]
    if len(written) != 6 or times != sorted(times):
        problems.append("outputs %s written in the order %s" % (
            written, sorted(written, key=lambda n: os.stat(at("out", n)).st_mtime_ns)))
    print(err)


def quantizer(path):
    """The first entry of a JPEG's luminance quantization table."""
    with open(path, "rb") as f:
        data = f.read()
    spot = 2
    while spot + 4 <= len(data) and data[spot] == 0xFF:
        marker, length = data[spot + 1], int.from_bytes(data[spot + 2:spot + 4], "big")
        if marker == 0xDB:
            return data[spot + 5]
        spot += 2 + length
    return None


def jpeg_quality():
    """Each row's JPEG of a photograph (at level 0, the untouched picture)
    has the row's first luminance quantizer (the IJG scaling), chroma kept
    whole, and reads back within the row's band of PSNR; a higher quality
    is a larger file. The lossless outputs read back exactly."""
    rows = [(100, 1, 44, 99), (95, 2, 38, 99), (75, 8, 32, 40), (50, 16, 29, 36), (10, 80, 20, 29)]
    copy("photo.png")
    sizes = []
    for quality, first, low, high in rows:
        out = "q%d.jpg" % quality
        succeed("--quiet", "--level", "0", "--quality=%d" % quality, "photo.png", out)
        props = pictures.inspect(at(out))
        ratio = pictures.psnr(at(out), at("photo.png"))
        sizes.append(os.path.getsize(at(out)))
        print("quality %d: q0=%s %s psnr=%.1f bytes=%d" % (quality, quantizer(at(out)), props, ratio,
                                                           sizes[-1]))
        if quantizer(at(out)) != first or props.get("subsample") != "4:4:4":
            problems.append("quality %d: q0=%s %s" % (quality, quantizer(at(out)), props))
        if not low <= ratio <= high:
            problems.append("quality %d: PSNR %.1f outside %d..%d" % (quality, ratio, low, high))
    if sizes != sorted(sizes, reverse=True):
        problems.append("sizes do not fall with the quality: %s" % sizes)
    # The saver's own Q, given with the default --quality, is the quality.
    succeed("--quiet", "--level", "0", "--save-options", "Q=30", "photo.png", "q30.jpg")
    found = subprocess.run(["identify", "-format", "%Q", at("q30.jpg")], capture_output=True,
                           text=True).stdout
    print("--save-options Q=30: identify says %s" % found)
    if found != "30":
        problems.append("--save-options Q=30 wrote quality %r" % found)
    for out in ("exact.png", "exact.tif", "exact.bmp", "exact.webp"):
        options = ["--quality=100"] if out.endswith("webp") else []
        succeed("--quiet", "--level", "0", *options, "photo.png", out)
        ratio = pictures.psnr(at(out), at("photo.png"))
        print("%s: psnr=%.1f" % (out, ratio))
        if ratio != 99.0 and not out.endswith("webp"):
            problems.append("%s does not read back exactly (PSNR %.1f)" % (out, ratio))


def pipe_holders(pipe):
    """The processes but this one that hold the pipe named pipe
    ("pipe:[INODE]"), with their command lines."""
    holders = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            for descriptor in os.listdir("/proc/%s/fd" % entry):
                if os.readlink("/proc/%s/fd/%s" % (entry, descriptor)) == pipe and \
                        int(entry) != os.getpid():
                    with open("/proc/%s/cmdline" % entry, "rb") as f:
                        holders.append("%s %s" % (entry, f.read().replace(b"\0", b" ").decode()))
        except OSError:
            continue
    return holders


def captured_output(prefix):
    """A script's $(charcoal a.png b.png 2>&1) reads to the end of the
    command's output: no process the command started (Wine's services
    among them) holds that pipe once the command has ended, nor another the
    caller gave it. The services of the host's prefix are let end first, so
    that this run starts them."""
    copy("tiny.png", "a.png")
    for attempt in range(2):
        wine_server(prefix, "-w", 30)
        process = subprocess.Popen([charcoal, "a.png", "b.png"], cwd=work, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        ended = {}

        def drain():
            ended["text"] = process.stdout.read()
            ended["at"] = time.time()

        pipe = os.readlink("/proc/self/fd/%d" % process.stdout.fileno())
        reader = threading.Thread(target=drain)
        reader.start()
        process.wait(60)
        exited = time.time()
        holders = pipe_holders(pipe)
        reader.join(30)
        if process.returncode != 0 or "at" not in ended:
            sys.exit("exit %s, output %r" % (process.returncode, ended.get("text")))
        lag = ended["at"] - exited
        print("run %d: the output ended %.2f s after the command" % (attempt + 1, lag))
        if holders:
            problems.append("the captured output was held after the command by %s" % holders)
    # Nor any other descriptor the caller gave it: a pipe given as 3, to a
    # run that starts its own hosts (and so Wine's services), is held by no
    # process once the command has ended.
    wine_server(prefix, "-w", 30)
    reader, writer = os.pipe()
    pipe = os.readlink("/proc/self/fd/%d" % writer)
    code, out, err = pictures.run(charcoal, ["a.png", "c.png"], work, pass_fds=(writer,),
                                  env=dict(os.environ, CHARCOAL_WARM_SECONDS="0"))
    os.close(writer)
    holders = pipe_holders(pipe)
    os.close(reader)
    if code != 0 or holders:
        problems.append("a pipe given as 3: exit %d, %r; held after the run by %s" %
                        (code, err, holders))


def long_folder():
    """From a working folder of about 400 characters the host still starts:
    it runs in a folder of its own, and a plug-in named relative to the
    caller is still found."""
    deep = os.path.join(work, *["folder-%02d-%s" % (n, "x" * 40) for n in range(8)])
    os.makedirs(deep)
    shutil.copy(os.path.join(made, "tiny.png"), os.path.join(deep, "in.png"))
    code, out, err = pictures.run(charcoal, ["--quiet", "in.png", "out.png"], deep)
    print("working folder of %d characters: exit %d %s" % (len(deep), code, err.strip()))
    if code != 0 or err:
        problems.append("exit %d, %r" % (code, err))
    elif pictures.inspect(os.path.join(deep, "out.png"))["size"] != "7x5":
        problems.append("out.png is not the 7 x 5 drawing")
    code, out, err = pictures.run(charcoal, ["--plugin", "nosuch.zpi", "in.png", "o.png"], deep)
    if code != 1 or "nosuch.zpi: cannot load the plug-in" not in err:
        problems.append("--plugin nosuch.zpi: exit %d, %r" % (code, err))


def private_temporaries():
    """While numbered frames are written, every temporary lies in a folder
    of mode 700 beside the outputs, so no other user can put a link in its
    place; a run killed with SIGKILL leaves its temporaries, and the next run
    into that folder removes them."""
    copy("tiny.png", "in.png")
    os.makedirs(at("out"))
    process = start(["--quiet", "--frames", "1000", "in.png", "out/o.png"], uuid.uuid4().hex)
    deadline, seen, written = time.time() + 60, {}, set()
    while time.time() < deadline and process.poll() is None and len(written) < 3:
        for entry in os.listdir(at("out")):
            try:
                if entry.startswith(".") and entry not in seen:
                    seen[entry] = os.lstat(at("out", entry))
                # Drawings on their way, not the empty probe of a name before the run.
                if entry.startswith("."):
                    written.update(entry + "/" + f for f in os.listdir(at("out", entry))
                                   if f != "lock" and os.path.getsize(at("out", entry, f)) > 0)
            except OSError:
                pass
        time.sleep(0.001)
    process.kill()
    process.wait()
    if not seen:
        sys.exit("no temporary seen while the command wrote (exit %s)" % process.returncode)
    for entry, status in sorted(seen.items()):
        if not stat.S_ISDIR(status.st_mode) or stat.S_IMODE(status.st_mode) != 0o700:
            problems.append("out/%s: mode %o, not a private folder" % (entry, status.st_mode))
    left = [e for e in os.listdir(at("out")) if e.startswith(".")]
    print("%d temporaries seen; after SIGKILL %d left: %s" % (len(seen), len(left), left[:3]))
    if not left:
        sys.exit("SIGKILL left no temporary: kill it later")
    succeed("--quiet", "in.png", "out/again.png")
    left = [e for e in os.listdir(at("out")) if e.startswith(".")]
    if left:
        problems.append("after the next run, left behind: %s" % " ".join(left[:5]))


def full_disk():
    """Into a small tmpfs, filled but for a little: the message names the
    full device, the output that was there keeps its bytes, and nothing
    else is left on the disk."""
    disk = at("disk")
    os.makedirs(disk)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", disk],
                      capture_output=True).returncode != 0:
        print("SKIP: cannot mount a tmpfs here (not root?)")
        sys.exit(77)
    try:
        copy("chelsea_turned.jpg", "photo.jpg")
        shutil.copy(os.path.join(made, "tiny.png"), os.path.join(disk, "out.tif"))
        filler = os.open(os.path.join(disk, "filler"), os.O_WRONLY | os.O_CREAT, 0o644)
        try:
            while True:
                os.write(filler, b"\0" * 4096)
        except OSError:
            pass
        os.close(filler)
        os.truncate(os.path.join(disk, "filler"), os.path.getsize(os.path.join(disk, "filler")) -
                    8192)
        for output in ("out.tif", "out.png"):
            if output == "out.png":
                shutil.copy(os.path.join(made, "tiny.png"), os.path.join(disk, "out.png"))
            with open(os.path.join(disk, output), "rb") as f:
                before = f.read()
            code, out, err = run("--quiet", "photo.jpg", "disk/" + output)
            print("%s: exit %d %s" % (output, code, err.strip()))
            if code != 1 or not re.match(r"^charcoal: cannot write disk/%s: no space left on the "
                                         r"device\n$" % output, err):
                problems.append("%s: exit %d, %r" % (output, code, err))
            with open(os.path.join(disk, output), "rb") as f:
                if f.read() != before:
                    problems.append("the old %s was changed" % output)
            left = sorted(set(os.listdir(disk)) - {"filler", "out.tif", "out.png"})
            if left:
                problems.append("left on the disk: %s" % " ".join(left))
    finally:
        subprocess.run(["umount", "-l", disk])


def mutation_sweep(seed, count):
    """COUNT mutants of the seeds (truncated, bytes flipped, sizes enlarged)
    through `charcoal IN -o OUT`: exit 0 or 1 within the time, exactly one
    line "cannot read in/NAME: ..." or an output for each input, no other
    line, nothing hidden left, and every output reads back."""
    pictures.mutate(int(seed), int(count), os.path.join(made, "seeds"), at("in"))
    started = time.time()
    code, _, err = run("--quiet", "in", "-o", "out", timeout=60)
    seconds = time.time() - started
    if code not in (0, 1):
        problems.append("exit code %d (a crash?)" % code)
    failed = {}
    for line in err.splitlines():
        match = re.match(r"^charcoal: cannot read in/(.+?): (.+)$", line)
        if match:
            failed[match.group(1)] = failed.get(match.group(1), 0) + 1
        elif not re.match(r"^charcoal: \d+ of \d+ files failed$", line):
            problems.append("unexpected line: %s" % line)
    names = sorted(os.listdir(at("in")))
    written = set(os.listdir(at("out"))) if os.path.isdir(at("out")) else set()
    for entry in names:
        outputs = sum(1 for w in written if os.path.splitext(w)[0] in (
            os.path.splitext(entry)[0], *("%s-%d" % (os.path.splitext(entry)[0], i) for i in range(1, 99))))
        if failed.get(entry, 0) + (outputs > 0) != 1:
            problems.append("%s: %d error lines, %d outputs" % (entry, failed.get(entry, 0), outputs))
    hidden = [n for n in written if n.startswith(".")]
    if hidden:
        problems.append("left behind: %s" % " ".join(hidden))
    for entry in sorted(written - set(hidden)):
        if not complete(at("out", entry)):
            problems.append("out/%s does not read back" % entry)
    print("%d mutants, %d outputs, %d refused, %.1f s" % (len(names), len(written), len(failed), seconds))


def process_state(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return "gone"


def shortened_while_read(shim):
    """Another program shortens a multi-page TIFF while the command reads
    it, at several moments: before the command's Nth read of it (the
    preloaded shim stops the command there until SIGCONT), from among its
    headers to among its pages' pixels. Each time the command says so in one
    line and exits 1, leaving nothing; a moment past its last read is not
    reached, and the picture is drawn."""
    subprocess.run(["vips", "black", at("pages.v"), "256", "1536", "--bands", "3"], check=True)
    subprocess.run(["vips", "copy", at("pages.v"), at("whole.tif") + "[page-height=256]"],
                   check=True)
    os.remove(at("pages.v"))
    size = os.path.getsize(at("whole.tif"))
    stopped = 0
    # Its reads: some 40 of its headers, then about a thousand of its pixels.
    for moment in (1, 8, 34, 100, 300, 600, 900):
        shutil.copy(at("whole.tif"), at("pages.tif"))
        env = dict(os.environ, LD_PRELOAD=shim, CHARCOAL_TEST_STOP_AT_READ=str(moment))
        with open(at("..", "shortened.err"), "w+b") as err:
            process = subprocess.Popen([charcoal, "--quiet", "pages.tif", "out.tif"], cwd=work,
                                       env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=err,
                                       start_new_session=True)
            deadline = time.time() + 60
            while time.time() < deadline and process_state(process.pid) not in ("T", "Z", "gone"):
                time.sleep(0.01)
            state = process_state(process.pid)
            if state == "T":
                stopped += 1
                os.truncate(at("pages.tif"), size // 2)
                os.kill(process.pid, signal.SIGCONT)
            try:
                code = process.wait(60)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                sys.exit("read %d: still running 60 s on" % moment)
            err.seek(0)
            text = err.read().decode("utf-8", "replace")
        print("read %d: %s, exit %d, %r" % (moment, "shortened" if state == "T" else "not reached",
                                             code, text))
        if state != "T":
            if code != 0:
                problems.append("read %d, the file whole: exit %d, %r" % (moment, code, text))
            os.remove(at("out.tif"))
            continue
        if code != 1 or not re.match(r"^charcoal: cannot read pages\.tif: [^\n]*\n$", text):
            problems.append("read %d: exit %d, %r" % (moment, code, text))
        left = leftovers(work, ["pages.tif", "whole.tif"])
        if left:
            problems.append("read %d: left behind: %s" % (moment, " ".join(left)))
    if stopped < 4:
        problems.append("only %d of the moments were reached" % stopped)


# A host program that takes a picture and ends it with code 7, which no host
# gives for a picture.
STRAY_HOST = """#!/usr/bin/env python3
import struct, sys
if sys.argv[1:] == ["--prepare"]:
    sys.exit(0)
sys.stdout.buffer.write(struct.pack("<2I", 6, 0))
sys.stdout.buffer.flush()
record = sys.stdin.buffer.read(20)
width, height, frames, name = struct.unpack("<4I", record[4:])
sys.stdin.buffer.read(name + width * height * 3 * frames)
sys.stdout.buffer.write(struct.pack("<2Ii", 1, 4, 0) + struct.pack("<2Ii", 5, 4, 7))
sys.stdout.buffer.flush()
sys.stdin.buffer.read()
"""


def fake_host(script):
    """A host folder whose wine-run is the script given: no Wine at all."""
    host = at("host")
    os.makedirs(os.path.join(host, "bin"))
    for file in ("bin/zpihost.exe", "bin/charcoal.zpi"):
        open(os.path.join(host, file), "wb").close()
    with open(os.path.join(host, "wine-run"), "w") as f:
        f.write(script)
    os.chmod(os.path.join(host, "wine-run"), 0o755)
    return host


def stray_done_code():
    host = fake_host(STRAY_HOST)
    copy("tiny.png")
    code, out, err = run("--quiet", "tiny.png", "out.png", env=dict(os.environ, CHARCOAL_HOST_DIR=host))
    if code != 1 or err != "charcoal: tiny.png: the host program ended the picture with the unknown code 7\n":
        problems.append("exit %d, stderr %r" % (code, err))
    if os.path.exists(at("out.png")):
        problems.append("out.png written")


def dry_run_no_host():
    """A dry run lists what it would write and starts no host: the host
    here would leave a mark."""
    host = fake_host("#!/bin/sh\ntouch \"$CHARCOAL_TEST_MARK\"\nexit 1\n")
    copy("tiny.png")
    mark = at("host-started")
    env = dict(os.environ, CHARCOAL_HOST_DIR=host, CHARCOAL_TEST_MARK=mark)
    code, out, err = pictures.run(charcoal, ["--dry-run", "tiny.png", "out.png"], work, env=env)
    if code != 0 or out != "tiny.png -> out.png\n" or err:
        problems.append("exit %d, stdout %r, stderr %r" % (code, out, err))
    left = leftovers(work, ["tiny.png", "host"])
    if left:
        problems.append("left behind: %s" % " ".join(left))


def closed_output():
    """Standard output closed by the caller: the first file opened would take
    descriptor 1, and --trace's lines would go into the picture."""
    copy("tiny.png")
    process = subprocess.run([charcoal, "--trace", "tiny.png", "out.png"], cwd=work,
                             stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             preexec_fn=lambda: os.close(1), timeout=60)
    if process.returncode != 0:
        sys.exit("exit %d: %s" % (process.returncode, process.stderr.decode()))
    try:
        props = pictures.inspect(at("out.png"))
    except SystemExit as why:
        sys.exit("out.png is not a picture: %s" % why)
    if props["size"] != "7x5":
        problems.append("out.png is %s" % props["size"])


def skip_without_root(why):
    if os.geteuid() != 0:
        print("SKIP: %s needs root" % why)
        sys.exit(77)


def sweep_other_namespace():
    """A live run's private folder, whose process number means nothing in
    another PID namespace (a container, another machine over NFS): a run
    there sweeping the folder leaves it alone while its lock is held. The
    live run is played by this script, which holds the lock."""
    skip_without_root("a PID namespace")
    import fcntl
    copy("tiny.png")
    os.makedirs(at("out"))
    live = at("out", ".charcoal-%d-Ab12Cd" % os.getpid())
    os.mkdir(live, 0o700)
    lock = os.open(os.path.join(live, "lock"), os.O_RDWR | os.O_CREAT, 0o600)
    fcntl.flock(lock, fcntl.LOCK_EX)
    os.write(lock, b"\1")
    with open(os.path.join(live, "1.png"), "wb") as f:
        f.write(b"a drawing on its way")
    # The other run needs no Wine: it sweeps before it starts its host.
    host = fake_host("#!/bin/sh\nexit 1\n")
    env = dict(os.environ, CHARCOAL_HOST_DIR=host)
    code, out, err = pictures.run("unshare", ["--pid", "--fork", "--mount-proc", charcoal, "--quiet",
                                              "tiny.png", "out/other.png"], work, env=env)
    if "unshare" in err and code != 1:
        print("SKIP: unshare cannot make a PID namespace here: %s" % err.strip())
        sys.exit(77)
    if not os.path.exists(os.path.join(live, "1.png")):
        problems.append("the live run's temporary was swept from another namespace (exit %d: %s)"
                        % (code, err.strip()))
    # Once its run is gone, the same folder is a leftover.
    os.close(lock)
    copy("tiny.png", "again.png")
    code, out, err = pictures.run("unshare", ["--pid", "--fork", "--mount-proc", charcoal, "--quiet",
                                              "again.png", "out/other.png"], work, env=env)
    if os.path.exists(live):
        problems.append("a dead run's private folder was left: %s" % os.listdir(live))


def swapped_private_folder(shim):
    """In a shared folder that is not sticky, another user exchanges the
    run's private folder with one of their own that holds links, under every
    name the temporary may have, to a file of the caller's, just as libtiff
    opens the temporary by name (the preloaded shim makes the exchange at
    that moment). The file is never written, and the output is."""
    skip_without_root("another user's folder")
    copy("pages.tif")
    os.makedirs(at("secret"), 0o700)
    copy("plain.png", "secret/victim.png")
    with open(at("secret", "victim.png"), "rb") as f:
        victim = f.read()
    os.makedirs(at("shared"))
    os.chmod(at("shared"), 0o777)
    bait = at("shared", "bait")
    os.makedirs(bait)
    for number in list(range(1, 100)) + ["drawing"]:
        os.symlink(at("secret", "victim.png"), os.path.join(bait, "%s.tif" % number))
    subprocess.run(["chown", "-R", "-h", "12345:12345", bait], check=True)
    env = dict(os.environ, LD_PRELOAD=shim, CHARCOAL_TEST_BAIT=bait)
    code, out, err = run("--quiet", "pages.tif", "shared/drawing.tif", env=env)
    with open(at("secret", "victim.png"), "rb") as f:
        if f.read() != victim:
            problems.append("the caller's file was written through the swapped folder")
    if code != 0 or pictures.inspect(at("shared", "drawing.tif"))["frames"] != 3:
        problems.append("exit %d, %r" % (code, err))


def bands_match_whole():
    """Pictures of awkward sizes and an animation, drawn in bands of a few
    rows (some fewer than the margin, one exactly the frame) and whole, over
    the settings' extremes and a seeded sweep: the same bytes every time."""
    import random
    sizes = ["1x1", "1x700", "700x1", "3x2000", "2000x3", "997x1009", "5000x40", "64x9"]
    for size in sizes:
        subprocess.run(["convert", "-seed", "3", "-size", size, "plasma:fractal", "-depth", "8",
                        "PNG24:" + at("p%s.png" % size)], check=True)
    subprocess.run(["convert", "-seed", "4", "-size", "90x70", "plasma:", "plasma:", "plasma:",
                    "-depth", "8", at("anim.gif")], check=True)
    inputs = ["p%s.png" % size for size in sizes] + ["anim.gif"]
    # Each stroke length, balance and level of the extremes (the settings
    # table's) at least once, with bands fewer rows than the margin and many more.
    balance, stroke, level = (settings_table.SETTINGS[name]
                              for name in ("balance", "stroke-length", "level"))
    runs = [(stroke.minimum, balance.minimum, 80, 2), (6, balance.maximum, level.maximum, 5),
            (stroke.maximum, balance.minimum, level.minimum, 9),
            (stroke.maximum, balance.maximum, 80, 23), (6, balance.minimum, level.minimum, 64)]
    draw = random.Random(20270102)
    runs += [(draw.randint(stroke.minimum, stroke.maximum),
              draw.randint(balance.minimum, balance.maximum),
              draw.randint(level.minimum, level.maximum), draw.randint(1, 80)) for _ in range(2)]
    for number, (stroke, balance, level, band) in enumerate(runs):
        settings = ["--stroke-length", str(stroke), "--balance", str(balance), "--level", str(level)]
        for kind, options in (("whole", ["--whole"]), ("bands", ["--band-rows", str(band)])):
            succeed("--quiet", *settings, *options, *inputs, "-o", "%s%d/" % (kind, number))
        outputs = sorted(os.listdir(at("whole%d" % number)))
        if outputs != sorted(os.listdir(at("bands%d" % number))):
            problems.append("run %d: the outputs differ in name" % number)
        for output in outputs:
            with open(at("whole%d" % number, output), "rb") as f:
                whole = f.read()
            with open(at("bands%d" % number, output), "rb") as f:
                if f.read() != whole:
                    problems.append("%s in bands of %d rows, stroke %d, balance %d, level %d: "
                                    "not the whole frame's bytes" % (output, band, stroke,
                                                                     balance, level))
        shutil.rmtree(at("whole%d" % number))
        shutil.rmtree(at("bands%d" % number))


IDENTITY_HOST = r"""#!/usr/bin/env python3
# Gives every picture back unchanged, and ends without a word in the middle
# of any picture named dies.png.
import os, struct, sys
source, replies = sys.stdin.buffer, sys.stdout.buffer
replies.write(struct.pack("<2I", 6, 0))
replies.flush()
while True:
    record = source.read(20)
    if len(record) < 20:
        break
    width, height, frames, name = struct.unpack("<4I", record[4:])
    label = source.read(name)
    replies.write(struct.pack("<2Ii", 1, 4, 0))
    replies.flush()
    for frame in range(frames):
        pixels = source.read(width * height * 3)
        if label == b"dies.png":
            os._exit(9)
        replies.write(struct.pack("<2I", 4, len(pixels)) + pixels)
    replies.write(struct.pack("<2Ii", 5, 4, 0))
    replies.flush()
"""


def band_host_dies():
    """Bands of three pictures over four hosts; every host given a band of
    the second dies with it. That picture fails in one line and writes
    nothing; the others are drawn; no host is left."""
    host = fake_host(IDENTITY_HOST)
    for name in ("a.png", "dies.png", "c.png"):
        copy("photo.png", name)
    mark = uuid.uuid4().hex
    env = dict(os.environ, CHARCOAL_HOST_DIR=host, **{MARK: mark})
    code, out, err = pictures.run(charcoal, ["--quiet", "--jobs", "4", "--band-rows", "8", "a.png",
                                             "dies.png", "c.png", "-o", "out"], work, env=env)
    expected = ("charcoal: dies.png: the host program stopped before the picture was done\n"
                "charcoal: 1 of 3 files failed\n")
    if code != 1 or err != expected:
        problems.append("exit %d, stderr %r" % (code, err))
    if sorted(os.listdir(at("out"))) != ["a.png", "c.png"]:
        problems.append("out holds %s" % sorted(os.listdir(at("out"))))
    left = hosts_gone(mark, 10)
    if left:
        problems.append("hosts left: %s" % left)


def warm_env(folder, seconds):
    """A user's environment with warm hosts, in a runtime folder of the
    test's own (a link to it: the folder of a socket must be short)."""
    os.makedirs(folder, mode=0o700, exist_ok=True)
    return dict(os.environ, XDG_RUNTIME_DIR=short_name(folder), CHARCOAL_WARM_SECONDS=str(seconds))


SHORT_NAMES = {}


def short_name(folder):
    """A short name for folder, a link in /tmp that goes with the test."""
    import atexit
    import tempfile
    if folder not in SHORT_NAMES:
        link = os.path.join(tempfile.mkdtemp(prefix="charcoal-test-"), "run")
        os.symlink(folder, link)
        atexit.register(shutil.rmtree, os.path.dirname(link), True)
        SHORT_NAMES[folder] = link
    return SHORT_NAMES[folder]


def warm_hosts_listed(env):
    """The warm hosts as --hosts lists them: pid -> runs served."""
    code, out, err = pictures.run(charcoal, ["--hosts"], work, env=env)
    hosts = {}
    for line in out.splitlines():
        found = re.match(r"^host (\d+): .*, (\d+) runs? served", line)
        if found:
            hosts[int(found.group(1))] = int(found.group(2))
    return hosts


def services(folder):
    """The warm-host services whose socket lies in folder: their pids."""
    folder = SHORT_NAMES.get(folder, folder)
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                words = f.read().split(b"\0")
        except OSError:
            continue
        if b"--warm-host-service" in words and any(w.startswith(folder.encode()) for w in words):
            found.append(int(entry))
    return found


def warm_hosts():
    """Runs of a user one after another take the hosts the first one left
    warm; a run short of memory ends those it cannot use; a host or service
    killed, or a host side rebuilt, is not used; the
    bytes are those of runs without warm hosts; after the idle time nothing
    is left but the folder."""
    copy("photo.png", "a.png")
    copy("tiny.png", "b.png")
    runtime = at("runtime")
    env = warm_env(runtime, 30)
    cold = dict(os.environ, CHARCOAL_WARM_SECONDS="0")
    code, out, err = pictures.run(charcoal, ["--quiet", "a.png", "b.png", "-o", "cold"], work, env=cold)
    if code != 0:
        sys.exit("a cold run: exit %d: %s" % (code, err))

    began = time.time()

    def draw(folder, environment=env):
        print("%5.1f s: %s" % (time.time() - began, folder))
        code, out, err = pictures.run(charcoal, ["--quiet", "--jobs", "2", "a.png", "b.png", "-o",
                                                 folder], work, env=environment)
        if code != 0:
            problems.append("%s: exit %d: %s" % (folder, code, err))
        for name in ("a.png", "b.png"):
            with open(at("cold", name), "rb") as f, open(at(folder, name), "rb") as g:
                if f.read() != g.read():
                    problems.append("%s/%s: not the bytes of a run without warm hosts" % (folder, name))

    draw("first")
    first = warm_hosts_listed(env)
    draw("second")
    second = warm_hosts_listed(env)
    reused = [pid for pid in first if second.get(pid, 0) > first[pid]]
    if not first or not reused:
        problems.append("the second run took no host of the first's: %s then %s" % (first, second))
    # Two runs side by side share the service.
    together = [subprocess.Popen([charcoal, "--quiet", "--jobs", "2", "a.png", "b.png", "-o", name],
                                 cwd=work, env=env, stdin=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE) for name in ("side1", "side2")]
    for process in together:
        if process.wait(60) != 0:
            problems.append("side by side: exit %d: %s" % (process.returncode,
                                                          process.stderr.read().decode()))
    for name in ("side1", "side2"):
        for picture in ("a.png", "b.png"):
            with open(at("cold", picture), "rb") as f, open(at(name, picture), "rb") as g:
                if f.read() != g.read():
                    problems.append("%s/%s: not the bytes of a cold run" % (name, picture))
    # A run whose memory holds fewer hosts than are warm ends the idle ones it
    # cannot use (they would hold what it counted as its own): ten warm, then
    # six bands of 2 MP each, about five hosts' worth of the drawing budget.
    os.makedirs(at("many"))
    for index in range(10):
        copy("tiny.png", os.path.join("many", "%d.png" % index))
    code, out, err = pictures.run(charcoal, ["--quiet", "--jobs", "10", "many", "-o", "many_out"],
                                  work, env=env)
    subprocess.run(["convert", "-size", "4000x3000", "gradient:red-blue", at("wide.png")], check=True)
    warm_before = len(warm_hosts_listed(env))
    code, out, err = pictures.run(charcoal, ["--quiet", "--band-rows", "500", "wide.png",
                                             "wide_out.png"], work, env=env)
    warm_after = len(warm_hosts_listed(env))
    print("warm hosts: %d before the tight run, %d after" % (warm_before, warm_after))
    if code != 0 or warm_after > 6:
        problems.append("the tight run: exit %d, %d warm hosts before it, %d after: %s" %
                        (code, warm_before, warm_after, err))
    # A host killed while idle is not lent again.
    hosts = warm_hosts_listed(env)
    victim = next(iter(hosts))
    os.kill(victim, signal.SIGKILL)
    time.sleep(0.2)
    draw("after_host")
    if victim in warm_hosts_listed(env):
        problems.append("host %d, killed, is still listed" % victim)
    # A service killed: the next run starts another, and nothing stale stays.
    for pid in services(runtime):
        os.kill(pid, signal.SIGKILL)
    draw("after_service")
    if len(services(runtime)) != 1:
        problems.append("after the service was killed: %d services" % len(services(runtime)))
    # Host files rebuilt (the plug-in's time changed): another service, new hosts.
    # A copy of the host side: its launcher, host program, plug-in and libraries.
    host = at("host")
    real = os.path.realpath(os.path.join(os.path.dirname(charcoal), "..", "lib", "charcoal"))
    os.makedirs(os.path.join(host, "bin"))
    shutil.copy2(os.path.join(real, "wine-run"), host)
    for name in os.listdir(os.path.join(real, "bin")):
        if name in ("zpihost.exe", "charcoal.zpi") or name.endswith(".dll"):
            shutil.copy2(os.path.join(real, "bin", name), os.path.join(host, "bin"))
    rebuilt = dict(env, CHARCOAL_HOST_DIR=host)
    draw("copy", rebuilt)
    before = warm_hosts_listed(rebuilt)
    os.utime(os.path.join(host, "bin", "charcoal.zpi"), (1, 1))
    draw("rebuilt", rebuilt)
    after = warm_hosts_listed(rebuilt)
    if any(after.get(pid, 0) > runs for pid, runs in before.items()):
        problems.append("a host of the old host files served the rebuilt ones")
    # Ended on asking, and by itself after the idle time: nothing left.
    pictures.run(charcoal, ["--end-hosts"], work, env=env)
    time.sleep(0.5)
    if services(runtime) or warm_hosts_listed(env):
        problems.append("--end-hosts left %s" % services(runtime))
    short = warm_env(runtime, 1)
    draw("short", short)
    # The service's lock stays (its runs start it under it); the warm
    # starters leave nothing.
    def kept(name):
        return name.startswith("hosts-") and name.endswith(".lock")

    deadline = time.time() + 20
    while time.time() < deadline and (services(runtime) or
                                      [n for n in os.listdir(os.path.join(runtime, "charcoal"))
                                       if not kept(n)]):
        time.sleep(0.2)
    print("%5.1f s: the idle time over" % (time.time() - began))
    left = [n for n in os.listdir(os.path.join(runtime, "charcoal")) if not kept(n)]
    if services(runtime) or left:
        problems.append("after the idle time: services %s, files %s" % (services(runtime), left))


def warm_hosts_other_user():
    """Another user's run finds nothing of this user's in its own folder,
    and a connection to this user's sockets is refused by their folder, and
    dropped by the service and the starter before a byte is read."""
    skip_without_root("another user")
    copy("tiny.png", "b.png")
    runtime = at("runtime")
    env = warm_env(runtime, 30)
    code, out, err = pictures.run(charcoal, ["--quiet", "b.png", "out.png"], work, env=env)
    if code != 0:
        sys.exit("exit %d: %s" % (code, err))
    # The warm hosts' service and the warm starter of the command's runs
    # (which the run starts on its way, and binds its socket in a moment).
    deadline = time.time() + 10
    while True:
        sockets = sorted(n for n in os.listdir(os.path.join(runtime, "charcoal"))
                         if not n.endswith(".lock"))
        if len(sockets) >= 2 or time.time() > deadline:
            break
        time.sleep(0.05)
    if [n.split("-")[0] for n in sockets] != ["hosts", "jobs"]:
        sys.exit("warm hosts left other sockets: %s" % sockets)
    probe = r"""
import socket, sys
link = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
try:
    link.connect(sys.argv[1])
except OSError as why:
    print("refused: %s" % why.strerror)
    sys.exit(0)
link.settimeout(5)
try:
    link.send(b"\1" + bytes(19))
    print("answered" if link.recv(64) else "dropped")
except OSError:
    print("dropped")
"""
    # Through the folder (mode 700), and past it: the socket itself, opened up.
    for opened in (False, True):
        for name in sockets:
            socket_path = os.path.join(runtime, "charcoal", name)
            if opened:
                os.chmod(runtime, 0o755)
                os.chmod(os.path.join(runtime, "charcoal"), 0o755)
                os.chmod(socket_path, 0o777)
            result = subprocess.run(["setpriv", "--reuid", "12345", "--regid", "12345",
                                     "--clear-groups", "--", sys.executable, "-c", probe,
                                     socket_path], capture_output=True, text=True, timeout=30)
            said = result.stdout.strip()
            if said != "dropped" and not said.startswith("refused"):
                problems.append("another user's connection to %s (folder %s): %r %r"
                                % (name, "opened" if opened else "700", said, result.stderr))
    pictures.run(charcoal, ["--end-hosts"], work, env=env)


def starters(folder):
    """The warm starters whose socket lies in folder: pid -> runs started,
    as --hosts lists them."""
    found = {}
    code, out, err = pictures.run(charcoal, ["--hosts"], work, env=warm_env(folder, 30))
    for line in out.splitlines():
        seen = re.match(r"^starter (\d+): (\d+) runs? started", line)
        if seen:
            found[int(seen.group(1))] = int(seen.group(2))
    return found


def children_of(parent):
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % entry) as f:
                if entry.isdigit() and int(f.read().rsplit(")", 1)[1].split()[1]) == parent:
                    found.append(int(entry))
        except (OSError, ValueError):
            continue
    return found


def no_new_privileges():
    """In a child before its program: prctl(PR_SET_NO_NEW_PRIVS), as every
    sandbox of an ordinary user sets it."""
    import ctypes
    if ctypes.CDLL(None, use_errno=True).prctl(38, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "PR_SET_NO_NEW_PRIVS")


LANDLOCK_WRITES = sum(1 << bit for bit in (1, 4, 5, 6, 7, 8, 9, 10, 11, 12))


def landlock_abi():
    """The kernel's Landlock ABI, 0 when it has none."""
    import ctypes
    version = ctypes.CDLL(None, use_errno=True).syscall(444, None, 0, 1)
    return max(version, 0)


def landlocked(allowed):
    """A preexec: no new privileges, and no file made or written but
    beneath allowed (a Landlock domain, which no file of /proc shows)."""
    import ctypes

    class Ruleset(ctypes.Structure):
        _fields_ = [("handled_access_fs", ctypes.c_uint64)]

    class Beneath(ctypes.Structure):
        _pack_ = 1
        _fields_ = [("allowed_access", ctypes.c_uint64), ("parent_fd", ctypes.c_int32)]

    def confine():
        libc = ctypes.CDLL(None, use_errno=True)
        no_new_privileges()
        ruleset = Ruleset(LANDLOCK_WRITES)
        domain = libc.syscall(444, ctypes.byref(ruleset), ctypes.sizeof(ruleset), 0)
        # A file takes the rights of files alone: writing it.
        rights = LANDLOCK_WRITES if os.path.isdir(allowed) else 1 << 1
        rule = Beneath(rights, os.open(allowed, os.O_PATH | os.O_CLOEXEC))
        if domain < 0 or libc.syscall(445, domain, 1, ctypes.byref(rule), 0) != 0 or \
                libc.syscall(446, domain, 0) != 0:
            raise OSError(ctypes.get_errno(), "landlock")
    return confine


def warm_starter():
    """After a first run, the user's runs are handed to a warm starter of the
    program, each drawn in a child of its own that has the caller's standard
    descriptors, working folder, umask and open-file limit (a run under nice
    reaches a starter under nice); what it
    says, writes and exits with is a cold run's; Ctrl+C reaches it, and the
    launcher killed ends it at once; a program rebuilt gets a starter of its
    own; --end-hosts ends them."""
    import resource
    copy("tiny.png")
    subprocess.run(["convert", "-size", "6000x4000", "gradient:red-blue", at("wide.png")], check=True)
    runtime = at("runtime")
    env = warm_env(runtime, 30)
    cold = dict(env, CHARCOAL_WARM_SECONDS="0")
    # The first run starts the warm service and the starter, detached: they
    # keep nothing the caller gave it (the reader of a pipe given beside the
    # standard three sees its end with the run's, not with their idle time).
    reader, writer = os.pipe()
    code, out, err = pictures.run(charcoal, ["--quiet", "tiny.png", "first.png"], work, env=env,
                                  pass_fds=(writer,))
    os.close(writer)
    os.set_blocking(reader, False)
    try:
        held = os.read(reader, 1) != b""
    except BlockingIOError:
        held = True
    os.close(reader)
    deadline = time.time() + 10
    while not starters(runtime) and time.time() < deadline:
        time.sleep(0.05)
    starter = list(starters(runtime))
    if code != 0 or len(starter) != 1:
        sys.exit("the first run: exit %d, %r; starters %s" % (code, err, starter))
    starter = starter[0]
    if held:
        problems.append("a descriptor the first run was given is held after it: %s" %
                        ["%s: %s" % (pid, sorted(os.listdir("/proc/%d/fd" % pid), key=int))
                         for pid in [starter] + services(runtime)])

    # Handed over: a child of the starter draws, with the caller's context.
    hard_files = resource.getrlimit(resource.RLIMIT_NOFILE)[1]

    def caller():
        os.umask(0o027)
        resource.setrlimit(resource.RLIMIT_NOFILE, (600, hard_files))

    launcher = subprocess.Popen([charcoal, "--quiet", "-", "piped.png"], cwd=work, env=env,
                                stdin=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=caller)
    deadline = time.time() + 10
    while not children_of(starter) and time.time() < deadline:
        time.sleep(0.01)
    workers = children_of(starter)
    if len(workers) != 1:
        problems.append("a run's children of the starter: %s" % workers)
    else:
        child = workers[0]
        with open("/proc/%d/status" % child) as f:
            umask = re.search(r"Umask:\s*(\d+)", f.read()).group(1)
        with open("/proc/%d/limits" % child) as f:
            files = re.search(r"Max open files\s+(\d+)\s+(\d+)", f.read()).groups()
        context = {"cwd": os.path.realpath("/proc/%d/cwd" % child),
                   "stdin": os.readlink("/proc/%d/fd/0" % child), "umask": umask,
                   "open files": files}
        wanted = {"cwd": os.path.realpath(work), "stdin": os.readlink("/proc/%d/fd/0" % launcher.pid),
                  "umask": "0027", "open files": ("600", str(hard_files))}
        if context != wanted:
            problems.append("the child's context %s, the caller's %s" % (context, wanted))
    with open(at("tiny.png"), "rb") as f:
        launcher.stdin.write(f.read())
    launcher.stdin.close()
    if launcher.wait(60) != 0:
        problems.append("the piped run: exit %d, %r" % (launcher.returncode, launcher.stderr.read()))
    elif stat.S_IMODE(os.stat(at("piped.png")).st_mode) != 0o640:
        problems.append("piped.png: mode %o under umask 027" % os.stat(at("piped.png")).st_mode)

    # What a child could lower but not raise again names a starter of its
    # own: runs under nice reach one started under nice, whose child has
    # that niceness, and the user's other runs are still handed to theirs.
    def niced():
        os.nice(3)

    ours = starters(runtime)
    nice_starter, nice_runs, niceness = None, None, None
    for attempt in range(2):
        launcher = subprocess.Popen([charcoal, "--quiet", "-", "niced.png"], cwd=work, env=env,
                                    stdin=subprocess.PIPE, stderr=subprocess.PIPE,
                                    preexec_fn=niced)
        if nice_starter is not None:
            deadline = time.time() + 10
            while not children_of(nice_starter) and time.time() < deadline:
                time.sleep(0.01)
            for child in children_of(nice_starter):
                with open("/proc/%d/stat" % child) as f:
                    niceness = int(f.read().rsplit(")", 1)[1].split()[16])
        with open(at("tiny.png"), "rb") as f:
            launcher.stdin.write(f.read())
        launcher.stdin.close()
        if launcher.wait(60) != 0:
            problems.append("a niced run: exit %d, %r" % (launcher.returncode,
                                                          launcher.stderr.read()))
        deadline = time.time() + 10
        while nice_starter is None and time.time() < deadline:
            new = [pid for pid in starters(runtime) if pid not in ours]
            nice_starter = new[0] if new else None
            time.sleep(0.05)
    os.remove(at("niced.png"))
    nice_runs = starters(runtime).get(nice_starter)
    print("starter %s under nice: %s runs, its child's niceness %s" %
          (nice_starter, nice_runs, niceness))
    if nice_runs != 1 or niceness != 3:
        problems.append("runs under nice: starter %s, %s runs, niceness %s; starters %s" %
                        (nice_starter, nice_runs, niceness, starters(runtime)))

    # What a run says, writes and exits with, through the starter and cold;
    # a descriptor it is given beside the standard three is open in it at
    # its number (the picture named /dev/fd/N).
    given = os.open(at("tiny.png"), os.O_RDONLY)
    for args in (["--bogus"], ["nosuch.png", "x.png"], ["--version"], ["tiny.png", "-"],
                 ["--quiet", "tiny.png", "out.png"], ["--quiet", "/dev/fd/%d" % given, "out.png"]):
        results = []
        for environment in (env, cold):
            code, out, err = pictures.run(charcoal, args, work, env=environment, pass_fds=(given,))
            written = None
            if os.path.exists(at("out.png")):
                with open(at("out.png"), "rb") as f:
                    written = f.read()
                os.remove(at("out.png"))
            results.append((code, out, err, written))
        if results[0] != results[1]:
            problems.append("%s: through the starter %r, cold %r" % (args, results[0][:3],
                                                                     results[1][:3]))
    os.close(given)
    # Standard input a terminal: no picture comes from one, and nothing typed
    # there is taken from the shell (a run handed over is in no terminal's
    # session, and would not be stopped for reading it in the background).
    for environment in (env, cold):
        terminal, typing = os.openpty()
        os.write(terminal, b"typed\n")
        code, out, err = pictures.run(charcoal, ["--quiet", "-", "out.png"], work, env=environment,
                                      stdin=os.ttyname(typing), timeout=10)
        os.set_blocking(typing, False)
        try:
            left = os.read(typing, 64)
        except BlockingIOError:
            left = b""
        os.close(terminal)
        os.close(typing)
        if (code, err, left, os.path.exists(at("out.png"))) != (
                1, "charcoal: cannot read standard input: it is a terminal (give the picture on "
                   "it as - < FILE, or name the file)\n", b"typed\n", False):
            problems.append("standard input a terminal%s: exit %d, %r, left typed %r" % (
                "" if environment is env else " (cold)", code, err, left))
    # The same environment in another order (as each shell exports its
    # own) is the same run's.
    reordered = dict(reversed(list(env.items())))
    known = starters(runtime).get(starter, 0)
    code, out, err = pictures.run(charcoal, ["--version"], work, env=reordered)
    before = starters(runtime)
    if known < 8 or before.get(starter, 0) != known + 2:
        problems.append("the runs were not handed to the starter: %d, then %s" % (known, before))

    # Ctrl+Z: the run stops by the terminal's signal, as the shell reports
    # the program stopped, and goes on with SIGCONT (fg).
    for environment in (env, cold):
        launcher = subprocess.Popen([charcoal, "--quiet", "--whole", "wide.png", "paused.png"],
                                    cwd=work, env=environment, stdin=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, process_group=0)
        deadline = time.time() + 10
        while environment is env and not children_of(starter) and time.time() < deadline:
            time.sleep(0.01)
        time.sleep(0.3)
        if launcher.poll() is not None:
            sys.exit("Ctrl+Z: the run ended before it: make wide.png larger")
        os.kill(launcher.pid, signal.SIGTSTP)
        _, status = os.waitpid(launcher.pid, os.WUNTRACED)
        stopped = os.WSTOPSIG(status) if os.WIFSTOPPED(status) else None
        os.kill(launcher.pid, signal.SIGCONT)
        code = launcher.wait(60)
        if (stopped, code) != (signal.SIGTSTP, 0) or not os.path.exists(at("paused.png")):
            problems.append("Ctrl+Z%s: stopped by %s, then exit %d, %r" % (
                "" if environment is env else " (cold)", stopped, code, launcher.stderr.read()))
        if os.path.exists(at("paused.png")):
            os.remove(at("paused.png"))

    # Ctrl+C reaches the run; a launcher killed ends its run; nothing is left.
    # The starter killed under a run: the run still takes Ctrl+C, and the
    # launcher says that how it ended is not known.
    unknown = "charcoal: the run's warm starter ended before it; how it ended is not known\n"
    for case, wanted, said_wanted in (("SIGINT", 3, "charcoal: cancelled\n"),
                                      ("SIGKILL", -signal.SIGKILL, ""),
                                      ("starter killed, SIGINT", 1, "charcoal: cancelled\n" + unknown)):
        launcher = subprocess.Popen([charcoal, "--quiet", "--whole", "wide.png", "stopped.png"],
                                    cwd=work, env=env, stdin=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE)
        deadline = time.time() + 10
        while not children_of(starter) and time.time() < deadline:
            time.sleep(0.01)
        workers = children_of(starter)
        time.sleep(0.3)
        if case.startswith("starter killed"):
            os.kill(starter, signal.SIGKILL)
            time.sleep(0.1)
        if launcher.poll() is not None:
            sys.exit("%s: the run ended before the signal: make wide.png larger" % case)
        launcher.send_signal(signal.SIGKILL if case == "SIGKILL" else signal.SIGINT)
        code = launcher.wait(30)
        said = launcher.stderr.read().decode()
        deadline = time.time() + 10
        while any(os.path.exists("/proc/%d" % pid) for pid in workers) and time.time() < deadline:
            time.sleep(0.05)
        # A run killed leaves its private folder, as the program killed
        # would: the next run sweeps it.
        left = [name for name in leftovers(work, ["tiny.png", "wide.png", "first.png", "piped.png",
                                                  "runtime"])
                if wanted != -signal.SIGKILL or not name.startswith(".charcoal-")]
        running = [pid for pid in workers if os.path.exists("/proc/%d" % pid)]
        if (code, said) != (wanted, said_wanted) or left or running:
            problems.append("%s: exit %d, %r, left %s, running %s" % (case, code, said, left, running))

    # A rebuilt program gets a starter of its own: a copy of the command,
    # its program touched once its starter has served a run.
    real = os.path.dirname(os.path.dirname(os.path.realpath(charcoal)))
    for part in ("bin/charcoal", "libexec/charcoal/charcoal"):
        os.makedirs(at("copy", os.path.dirname(part)), exist_ok=True)
        shutil.copy2(os.path.join(real, part), at("copy", part))
    os.makedirs(at("copy", "lib"))
    os.symlink(os.path.join(real, "lib", "charcoal"), at("copy", "lib", "charcoal"))
    copied = at("copy", "bin", "charcoal")

    def copy_runs(starting):
        """A run of the copy; the copy's starters once as many as starting
        bind their sockets (a starter starts on the run's way)."""
        code, out, err = pictures.run(copied, ["--quiet", "tiny.png", "copied.png"], work, env=env)
        if code != 0:
            problems.append("the copy: exit %d, %r" % (code, err))
        deadline = time.time() + 10
        while True:
            found = {pid: runs for pid, runs in starters(runtime).items() if pid not in before}
            if len(found) >= starting or time.time() > deadline:
                return found
            time.sleep(0.05)

    copy_runs(1)
    old = copy_runs(1)
    os.utime(at("copy", "libexec", "charcoal", "charcoal"), (1, 1))
    copy_runs(2)
    new = copy_runs(2)
    print("the copy's starters: %s, after it was rebuilt %s" % (old, new))
    served = [pid for pid in old if new.get(pid) != old[pid]]
    if len(old) != 1 or list(old.values()) != [1] or served or len(new) != 2:
        problems.append("the copy's starters %s, after it was rebuilt %s" % (old, new))
    # Its program replaced as an upgrade replaces files (here the same file
    # under a new name, so that the starter's name still fits it): the
    # starter that has it loaded serves no more runs and ends, and the run is
    # drawn all the same, by the program as it is now.
    program = at("copy", "libexec", "charcoal", "charcoal")
    os.link(program, program + ".new")
    os.unlink(program)
    os.rename(program + ".new", program)
    serving = [pid for pid in new if pid not in old]
    replaced = copy_runs(2)
    deadline = time.time() + 10
    while (any(pid in replaced for pid in serving) or len(replaced) != 2) and \
            time.time() < deadline:
        time.sleep(0.05)
        replaced = {pid: runs for pid, runs in starters(runtime).items() if pid not in before}
    print("after the program was replaced: %s" % replaced)
    if any(pid in replaced for pid in serving) or len(replaced) != 2:
        problems.append("the copy's starters after its program was replaced: %s (was %s)" %
                        (replaced, new))

    # A run confined by Landlock is not drawn by a starter outside its
    # confinement (its socket named the same: nothing in /proc shows one): it
    # is refused the folder it may not write, as it is cold. (Ordinary users'
    # confined runs set no new privileges; so does the run that starts that
    # starter.)
    if landlock_abi() == 0:
        print("Landlock: none in this kernel, not checked")
    else:
        os.makedirs(at("closed"))
        known = starters(runtime)
        code, out, err = pictures.run(charcoal, ["--quiet", "tiny.png", "free.png"], work, env=env,
                                      preexec=no_new_privileges)
        deadline = time.time() + 10
        while time.time() < deadline and len(starters(runtime)) <= len(known):
            time.sleep(0.05)
        if code != 0 or len(starters(runtime)) <= len(known):
            problems.append("a run without new privileges: exit %d, %r, starters %s" %
                            (code, err, starters(runtime)))
        for confined in (env, cold):
            code, out, err = pictures.run(charcoal, ["--quiet", "tiny.png", "closed/x.png"], work,
                                          env=confined, preexec=landlocked("/dev/null"))
            written = os.listdir(at("closed"))
            for name in written:
                os.remove(at("closed", name))
            if (code, err, written) != \
                    (1, "charcoal: cannot write closed/x.png: permission denied\n", []):
                problems.append("a confined run%s: exit %d, %r, closed/ holds %s" % (
                    "" if confined is env else " (cold)", code, err, written))
        os.remove(at("free.png"))

    # Ended on asking: no starter answers (the one killed above left its
    # socket, as a program killed would, for the next to replace).
    def answering():
        import socket
        found = []
        for name in os.listdir(os.path.join(runtime, "charcoal")):
            if name.startswith("jobs-") and not name.endswith(".lock"):
                with socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET) as link:
                    if link.connect_ex(os.path.join(runtime, "charcoal", name)) == 0:
                        found.append(name)
        return found

    pictures.run(charcoal, ["--end-hosts"], work, env=env)
    deadline = time.time() + 10
    while time.time() < deadline and answering():
        time.sleep(0.1)
    if answering():
        problems.append("--end-hosts left %s" % answering())


# ---------------------------------------------------------------- a prefix of the scenario's own


def own_prefix_run(host_dir, mark, env):
    """The environment of runs through the installed host side, marked."""
    return dict(env, CHARCOAL_HOST_DIR=host_dir, **{MARK: mark})


def end_marked(mark, prefix):
    """Every process of the scenario's prefix ends (Wine's services of a
    killed server stay for ever), and the prefix goes."""
    for pid, _, _ in every_marked(mark):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    wine_server(prefix, "-k", 30)
    shutil.rmtree(prefix, ignore_errors=True)


def server_killed(moment, host_dir):
    """kill -9 of the prefix's wineserver, found as the one the scenario's
    runs started, and the command still ends (a minute is generous), with
    one line for each picture that failed and no process of a lost host
    left. While a 12 MP picture is drawn (the bar past 0%), the host loses
    its main thread and Wine's other threads keep its pipes: that picture
    fails, the two after it are drawn by a new host. As soon as two hosts
    have started a server (the first run's had ended), Wine says its own
    word on the broken connection, which the command leaves out: each
    picture is drawn or fails, in one line. While the settings
    dialog waits for a person, the host waits on a pipe of its own for a
    server that is gone: the picture fails."""
    if moment == "dialog" and not os.environ.get("DISPLAY"):
        print("SKIP: the dialog needs a display (run the tests under xvfb-run -a)")
        sys.exit(77)
    prefix = at("wine")
    mark = uuid.uuid4().hex
    env = own_prefix_run(host_dir, mark, dict(os.environ, CHARCOAL_WINEPREFIX=prefix))
    inputs = ["tiny.png"] if moment == "dialog" else ["big.jpg", "tiny.png", "plain.png"]
    copy("tiny.png")
    copy("plain.png")
    subprocess.run(["vips", "gaussnoise", at("big.jpg"), "4000", "3000"], check=True)
    try:
        code, _, err = pictures.run(charcoal, ["--quiet", "tiny.png", "first.png"], work, env=env,
                                    timeout=120)
        if code != 0:
            sys.exit("the run that makes the prefix: exit %d\n%s" % (code, err))
        os.remove(at("first.png"))
        if moment == "starting":
            wine_server(prefix, "-w", 60)
        err_path = at("..", os.path.basename(work) + ".err")
        args = {"drawing": ["--bar", "--jobs", "1", *inputs, "-o", "out"],
                "starting": ["--jobs", "2", *inputs, "-o", "out"],
                "dialog": ["--dialog", "tiny.png", "out/tiny.png"]}[moment]
        os.makedirs(at("out"))
        with open(err_path, "wb") as errors:
            process = subprocess.Popen([charcoal, *args], cwd=work, env=env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=errors)

        def servers():
            return [pid for pid, command, _ in every_marked(mark)
                    if "wineserver" in command.split(" ")[0]]

        def reached():
            if moment == "starting":
                return servers() != []
            if moment == "dialog":
                return subprocess.run(["xdotool", "search", "--name", "^Charcoal$"],
                                      capture_output=True).returncode == 0
            with open(err_path, "rb") as f:
                return re.search(rb"big.jpg [^\r\n]*\b[1-9][0-9]?%", f.read()) is not None

        deadline, there = time.time() + 60, False
        while time.time() < deadline and process.poll() is None and not there:
            there = reached()
            time.sleep(0.002)
        killed = servers()  # a server starting is two processes for a moment
        if not there or not killed:
            process.kill()
            sys.exit("not %s (exit %s), or no server" % (moment, process.poll()))
        for pid in killed:
            os.kill(pid, signal.SIGKILL)
        if not ended_within(process, 60):
            sys.exit("the command still ran a minute after its wineserver was killed")
        with open(err_path, "rb") as f:
            lines = [line for line in re.split(r"[\r\n]", f.read().decode("utf-8", "replace"))
                     if line.strip() and not re.search(r"\] +\d+%", line)]
        lines = [re.sub(r"^\x1b\[K", "", line) for line in lines]
        failed = [name for name in inputs
                  if "charcoal: %s: the host program stopped before the picture was done" % name
                  in lines]
        expected = ["charcoal: %s: the host program stopped before the picture was done" % name
                    for name in failed]
        if failed and len(inputs) > 1:
            expected.append("charcoal: %d of 3 files failed" % len(failed))
        print("wineserver %s killed: exit %d, %s" % (killed, process.returncode, lines))
        if lines != expected or process.returncode != (1 if failed else 0):
            problems.append("exit %d, stderr %r" % (process.returncode, lines))
        # As the hosts start, any picture may be one a host took before its
        # server went; once they draw, the picture drawn is the one that fails.
        if failed != {"drawing": ["big.jpg"], "dialog": ["tiny.png"]}.get(moment, failed):
            problems.append("failed: %s" % failed)
        written = sorted(os.listdir(at("out")))
        drawn = sorted(name for name in inputs if name not in failed)
        if written != drawn:
            problems.append("out/ holds %s, not %s" % (written, drawn))
        for entry in written:
            if not entry.startswith(".") and not complete(at("out", entry)):
                problems.append("out/%s does not read back" % entry)
        left = marked_processes(mark)
        if left:
            problems.append("host processes left: %s" % "; ".join(left))
    finally:
        end_marked(mark, prefix)


def first_run_interrupted(host_dir):
    """Two runs on a prefix not yet made: the first says it makes it, the
    second that it waits for it. Ctrl+C of the first once Wine has started
    making it (wineboot running): it says it is cancelled and leaves no
    process of its own, Wine's wineboot, services and server included. The
    second then makes the prefix again and draws; neither leaves a wine-*
    folder in the temporary folder (TMPDIR, the scenario's own)."""
    prefix = at("wine")
    temporary = at("tmp")
    os.makedirs(temporary)
    copy("tiny.png")
    marks = [uuid.uuid4().hex, uuid.uuid4().hex]
    runs = []

    def said(index):
        with open(at("run%d.err" % index), "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait_for(what, within):
        deadline = time.time() + within
        while time.time() < deadline:
            if what():
                return True
            time.sleep(0.01)
        return False

    try:
        for index, mark in enumerate(marks):
            env = own_prefix_run(host_dir, mark, dict(os.environ, CHARCOAL_WINEPREFIX=prefix,
                                                      TMPDIR=temporary))
            with open(at("run%d.err" % index), "wb") as errors:
                runs.append(subprocess.Popen([charcoal, "tiny.png", "out%d.png" % index], cwd=work,
                                             env=env, stdin=subprocess.DEVNULL,
                                             stdout=subprocess.DEVNULL, stderr=errors))
            if not wait_for(lambda: "prefix" in said(index), 30):
                sys.exit("run %d said nothing of the prefix: %r" % (index, said(index)))
        if not wait_for(lambda: any("wineboot" in command
                                    for _, command, state in every_marked(marks[0])), 30):
            sys.exit("no wineboot of the first run's: %r" % said(0))
        runs[0].send_signal(signal.SIGINT)
        if not ended_within(runs[0], 10):
            problems.append("the first run still ran 10 s after Ctrl+C")
        left = ["%d %s" % (pid, command) for pid, command, state in every_marked(marks[0])
                if state != "Z"]
        first = said(0).splitlines()
        print("first run: exit %s, %r, left %s" % (runs[0].returncode, first, left))
        if runs[0].returncode != 3 or first != [
                "charcoal: making its Wine prefix in %s (first run only, a few seconds)" % prefix,
                "charcoal: cancelled"]:
            problems.append("first run: exit %s, %r" % (runs[0].returncode, first))
        if left:
            problems.append("processes of the first run left: %s" % "; ".join(left))
        if not ended_within(runs[1], 60):
            problems.append("the second run still ran a minute later")
        second = said(1).splitlines()
        print("second run: exit %s, %r" % (runs[1].returncode, second))
        if runs[1].returncode != 0 or second != [
                "charcoal: waiting for the Wine prefix that another run is making in %s" % prefix,
                "charcoal: making its Wine prefix in %s (first run only, a few seconds)" % prefix]:
            problems.append("second run: exit %s, %r" % (runs[1].returncode, second))
        if not complete(at("out1.png")) or os.path.exists(at("out0.png")):
            problems.append("outputs: %s" % sorted(os.listdir(work)))
        if not os.path.exists(os.path.join(prefix, ".charcoal-ready")):
            problems.append("the prefix is not marked made")
        found = sorted(name for name in os.listdir(temporary) if name.startswith("wine-"))
        if found:
            problems.append("left in TMPDIR: %s" % found)
    finally:
        for run in runs:
            if run.poll() is None:
                run.kill()
        for mark in marks:
            end_marked(mark, prefix)


def prefix_private(host_dir):
    """Under umask 000 the first run makes its prefix, the folders it makes
    for it and its lock the user's alone (another user's DLL in a
    world-writable prefix would run as this one); the drawing still gets
    the umask's mode."""
    home = at("home")
    os.makedirs(home)
    os.chmod(home, 0o755)
    mark = uuid.uuid4().hex
    env = {k: v for k, v in os.environ.items() if k not in ("XDG_CACHE_HOME", "CHARCOAL_WINEPREFIX")}
    env = own_prefix_run(host_dir, mark, dict(env, HOME=home))
    copy("tiny.png")
    prefix = os.path.join(home, ".cache/charcoal/wine")
    try:
        code, _, err = pictures.run(charcoal, ["--quiet", "tiny.png", "out.png"], work, env=env,
                                    timeout=120, preexec=lambda: os.umask(0))
        if code != 0:
            sys.exit("exit %d\n%s" % (code, err))
        for name, mode in ((".cache", 0o700), (".cache/charcoal", 0o700),
                           (".cache/charcoal/wine", 0o700), (".cache/charcoal/wine.lock", 0o600),
                           (".cache/charcoal/wine/drive_c", 0o700)):
            found = stat.S_IMODE(os.stat(os.path.join(home, name)).st_mode)
            print("~/%s: %o" % (name, found))
            if found != mode:
                problems.append("~/%s has mode %o, not %o" % (name, found, mode))
        found = stat.S_IMODE(os.stat(at("out.png")).st_mode)
        if found != 0o666:
            problems.append("out.png has mode %o, not 666 (umask 000)" % found)
    finally:
        end_marked(mark, prefix)


# A getent that names the scenario's own folder as the user's home.
HOME_GETENT = """#!/bin/sh
echo "user:x:%d:%d::%s:/bin/sh"
"""


def home_unset(host_dir):
    """Without HOME, the home the system names for the user holds the prefix:
    a batch of two draws, and says no more than that the prefix is made (a
    getent of the scenario's names that home, so that no real one is
    touched). A user whom the system names no home either (uid 12345, in no
    passwd: as root only) has no place for the prefix: the batch says so in
    one line, exit 1, and draws nothing."""
    for picture in ("tiny.png", "plain.png"):
        copy(picture)
    env = {k: v for k, v in os.environ.items()
           if k not in ("HOME", "XDG_CACHE_HOME", "CHARCOAL_WINEPREFIX")}
    env["CHARCOAL_HOST_DIR"] = host_dir
    os.makedirs(at("bin"))
    os.makedirs(at("home"))
    with open(at("bin", "getent"), "w") as f:
        f.write(HOME_GETENT % (os.getuid(), os.getgid(), at("home")))
    os.chmod(at("bin", "getent"), 0o755)
    mark = uuid.uuid4().hex
    named = own_prefix_run(host_dir, mark, dict(env, PATH=at("bin") + ":" + os.environ["PATH"]))
    try:
        for attempt in ("first", "second"):
            code, _, err = pictures.run(charcoal, ["--quiet", "tiny.png", "plain.png", "-o", attempt],
                                        work, env=named, timeout=120)
            said = "" if attempt == "second" else \
                "charcoal: making its Wine prefix in %s (first run only, a few seconds)\n" % \
                at("home", ".cache/charcoal/wine")
            print("%s run: exit %d, %r" % (attempt, code, err))
            drawn = sorted(os.listdir(at(attempt))) if os.path.isdir(at(attempt)) else []
            if code != 0 or err != said or drawn != ["plain.png", "tiny.png"]:
                problems.append("%s run without HOME: exit %d, %r" % (attempt, code, err))
    finally:
        end_marked(mark, at("home", ".cache/charcoal/wine"))
    if os.geteuid() != 0:
        print("as another user: not run (it needs root)")
        return
    os.chown(work, 12345, 12345)

    def other_user():
        os.setgroups([])
        os.setgid(12345)
        os.setuid(12345)

    code, out, err = pictures.run(charcoal, ["--quiet", "tiny.png", "plain.png", "-o", "out"], work,
                                  env=env, preexec=other_user)
    print("as uid 12345: exit %d, %s" % (code, err.strip()))
    if code != 1 or not re.match(r"charcoal: HOME is not set[^\n]*\n$", err):
        problems.append("exit %d, stderr %r" % (code, err))
    if os.path.isdir(at("out")) and os.listdir(at("out")):
        problems.append("out/ holds %s" % os.listdir(at("out")))


globals()[name](*parameters, *extra)
if problems:
    sys.exit("\n".join(problems[:40]))
