#!/usr/bin/env python3
"""Smoke cases of the charcoal command against the real host program.

Fixtures are made at test time by ImageMagick's convert and libvips' vips,
never by our own writer. Usage: smoke_cases.py CHARCOAL HOST_DIR WORK CASE
"""
import os
import signal
import subprocess
import sys
import time

CHARCOAL, HOST_DIR, WORK, CASE = sys.argv[1:5]


def run(*args, expect=0, stdin=None):
    done = subprocess.run([CHARCOAL, *args], cwd=WORK, capture_output=True, text=True,
                          stdin=stdin, timeout=120)
    if done.returncode != expect:
        sys.exit(f"{args}: exit {done.returncode}, expected {expect}\n{done.stdout}{done.stderr}")
    return done


def tool(*args):
    subprocess.run(args, cwd=WORK, check=True, capture_output=True)


def header(path, field):
    return subprocess.run(["vipsheader", "-f", field, path], cwd=WORK, check=True,
                          capture_output=True, text=True).stdout.strip()


def pixels(path, band=None):
    """The raw bytes of a picture's first frame (one band of it if asked)."""
    raw = os.path.join(WORK, "pixels.raw")
    source = path
    if band is not None:
        tool("vips", "extract_band", path, os.path.join(WORK, "band.v"), str(band))
        source = "band.v"
    tool("vips", "rawsave", source, raw)
    with open(raw, "rb") as f:
        return f.read()


def check(condition, message):
    if not condition:
        sys.exit(message)


def hosts_running(tag):
    """Processes started under this run's tag (inherited by the hosts and Wine)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if tag.encode() in f.read().split(b"\0"):
                    found.append(pid)
        except OSError:
            pass
    return found


def case_golden_png_alpha():
    # The colour of a PNG with alpha equals the host's own run on the same
    # pixels (plain BMP, no libvips between); alpha comes back unchanged.
    tool("convert", "-seed", "7", "-size", "37x23", "plasma:fractal", "-depth", "8", "colour.png")
    tool("convert", "colour.png", "-type", "TrueColor", "BMP3:colour.bmp")
    tool("convert", "colour.png", "(", "-size", "37x23", "gradient:", ")", "-alpha", "off",
         "-compose", "CopyOpacity", "-composite", "-depth", "8", "alpha.png")
    subprocess.run([os.path.join(HOST_DIR, "wine-run"), os.path.join(HOST_DIR, "bin/zpihost.exe"),
                    "--quiet", "colour.bmp", "direct.bmp"], cwd=WORK, check=True)
    run("alpha.png", "out.png")
    check(header("out.png", "bands") == "4", "alpha lost")
    check(pixels("out.png", 3) == pixels("alpha.png", 3), "alpha changed")
    tool("vips", "extract_band", "out.png", "colour-out.v", "0", "--n", "3")
    check(pixels("colour-out.v") == pixels("direct.bmp"), "colour differs from the direct run")


def case_gif_animation():
    # An ImageMagick GIF: each frame's delay and the loop count survive, and a
    # one-picture output gets a file a frame.
    for name, colour in (("a", "red"), ("b", "blue"), ("c", "green")):
        tool("convert", "-size", "20x10", f"xc:{colour}", f"{name}.png")
    tool("convert", "-delay", "10", "a.png", "-delay", "20", "b.png", "-delay", "30", "c.png",
         "-loop", "3", "anim.gif")
    run("anim.gif", "out.gif")
    check(header("out.gif", "n-pages") == "3", "frames lost")
    check(header("out.gif", "delay") == "100 200 300", "delays " + header("out.gif", "delay"))
    check(header("out.gif", "loop") == "3", "loop count lost")
    run("--frames", "2", "anim.gif", "out.png")
    check(all(os.path.exists(os.path.join(WORK, f"out-{i}.png")) for i in range(1, 7)),
          "not one file a frame")


def case_orientation_and_exif():
    tool("convert", "-size", "30x20", "gradient:red-blue", "turned.jpg")
    tool("exiftool", "-q", "-overwrite_original", "-Orientation#=6", "-Make=TestCam",
         "-DateTimeOriginal=2020:01:02 03:04:05", "turned.jpg")
    run("turned.jpg", "out.jpg")
    check((header("out.jpg", "width"), header("out.jpg", "height")) == ("20", "30"), "not upright")
    check(header("out.jpg", "orientation") == "1", "orientation kept")
    check(header("out.jpg", "exif-ifd0-Make").startswith("TestCam"), "camera maker lost")
    check(header("out.jpg", "exif-ifd2-DateTimeOriginal").startswith("2020:01:02"), "date lost")


def case_refusals():
    # One line each, in the user's terms, and nothing written.
    tool("convert", "-size", "8x6", "xc:gray", "in.png")
    open(os.path.join(WORK, "empty.png"), "wb").close()
    os.symlink("in.png", os.path.join(WORK, "link.png"))
    before = open(os.path.join(WORK, "in.png"), "rb").read()
    table = [
        (["in.png", "link.png"], 1, "it is one of the inputs"),
        (["in.png", "./in.png"], 1, "it is one of the inputs"),
        (["in.png", "-o", "."], 1, "it is one of the inputs"),
        (["empty.png", "out.png"], 1, "empty file"),
        (["in.png", "/proc/x.png"], 1, "takes no new files"),
        (["in.png", "drawings/"], 2, "give it with -o"),
        (["in.png", "-o", "in.png"], 1, "is a file, not a folder"),
        (["in.png", "-"], 2, "needs --format"),
        (["in.png", "out.xyz"], 2, "unsupported output format"),
    ]
    for args, code, text in table:
        done = run(*args, expect=code)
        lines = done.stderr.strip().splitlines()
        check(len(lines) == 1 and text in lines[0], f"{args}: {done.stderr!r}")
    check(open(os.path.join(WORK, "in.png"), "rb").read() == before, "the input changed")
    check(sorted(os.listdir(WORK)) == ["empty.png", "in.png", "link.png"], "something was written")
    run("--overwrite", "in.png", "link.png")
    check(open(os.path.join(WORK, "in.png"), "rb").read() != before, "--overwrite wrote nothing")
    run("in.png", "-o", "made/deeper")
    check(os.path.exists(os.path.join(WORK, "made/deeper/in.png")), "-o made no folder")


def case_interrupt_batch():
    # Ctrl+C in a batch with --jobs 4: exit 3 within a second, nothing
    # half-written, no temporary, and soon every host gone.
    os.mkdir(os.path.join(WORK, "in"))
    tool("vips", "gaussnoise", "in/p1.jpg", "4000", "3000")
    for i in range(2, 9):
        os.link(os.path.join(WORK, "in/p1.jpg"), os.path.join(WORK, f"in/p{i}.jpg"))
    for delay in (0.15, 0.8):
        out = os.path.join(WORK, f"out{delay}")
        tag = f"CHARCOAL_SMOKE_RUN={os.getpid()}-{delay}"
        environment = dict(os.environ, CHARCOAL_SMOKE_RUN=tag.split("=")[1])
        child = subprocess.Popen([CHARCOAL, "--jobs", "4", "in", "-o", out], cwd=WORK,
                                 stderr=subprocess.PIPE, text=True, env=environment)
        time.sleep(delay)
        check(hosts_running(tag) != [], "no host running to stop")
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        code = child.wait(timeout=10)
        took = time.monotonic() - sent
        check(code == 3, f"exit {code}: {child.stderr.read()}")
        check(took < 1.0, f"took {took:.2f} s to stop")
        # Pictures done before the signal stay, whole; nothing else does.
        for name in os.listdir(out):
            check(not name.startswith(".") and name.endswith(".jpg"), f"left {name}")
            tool("vips", "avg", os.path.join(out, name))
        # A host still starting Wine is not killed (that can leave a cold
        # prefix stuck); it ends by itself once up, at the end of its input.
        for _ in range(30):
            if hosts_running(tag) == []:
                break
            time.sleep(0.1)
        check(hosts_running(tag) == [], f"hosts left: {hosts_running(tag)}")


CASES = {name[5:]: value for name, value in globals().items() if name.startswith("case_")}
if __name__ == "__main__":
    CASES[CASE]()
