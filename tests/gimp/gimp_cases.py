#!/usr/bin/env python3
"""GIMP 2.10 itself runs the Charcoal plug-in, in batch mode (Script-Fu) or
under Xvfb, and what it draws is held against the charcoal command's drawing
of the same pixels with the same settings.

Usage: gimp_cases.py CASE --gimp GIMP --plug-ins SYSTEM_PLUG_INS --plugin-folder DIR
                          --charcoal CHARCOAL --build TOOL_BUILD --source TOP --work DIR

  batch    one GIMP runs every row of BATCH_CASES in turn; then each output is
           checked against the command's drawing of the same pixels
  errors   no host side, no Wine: GIMP says why in one sentence, the picture
           stays as it was
  cancel   the plug-in killed as GIMP's cancel kills it, while its command
           runs: the command gets SIGINT, the picture stays as it was
  dialog   the dialog under Xvfb, for a selection: it opens with the last
           values, its preview shows what OK gives there before and after a
           change, OK applies, one Ctrl+Z undoes it all
  installed  cmake --install into a prefix moved elsewhere: GIMP finds the
           plug-in there, and it its prefix's command

GIMP finds the plug-in through a plug-in-path of its own (gimprc) that holds
only Script-Fu, the PNG plug-in, file-glob and a link to the build's plug-in folder: the
plug-in then finds the build's command as an installed one finds its
prefix's. Every GIMP has a fresh HOME of the test's.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "charcoal"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import pictures  # noqa: E402
import settings_table  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("case")
for option in ("--gimp", "--plug-ins", "--plugin-folder", "--charcoal", "--build", "--source",
               "--work"):
    parser.add_argument(option, required=True)
ARGS = parser.parse_args()
WORK = ARGS.work
SETTINGS = (4, 6, 80)
ERROR = "GIMP-Error: (Calling|Execution) error for procedure 'plug-in-charcoal':\n"


def at(*names):
    return os.path.join(WORK, *names)


def check(condition, message):
    if not condition:
        sys.exit(message)


# ---------------------------------------------------------------- pictures


def pixels(name):
    """Width, height, bands and the bytes of a picture, as libvips reads it."""
    fields = pictures.header(at(name))
    raw = at(name + ".raw")
    pictures.tool("vips", "rawsave", at(name), raw)
    with open(raw, "rb") as f:
        data = f.read()
    os.remove(raw)
    return int(fields["width"]), int(fields["height"]), int(fields["bands"]), data


def check_same(got, expected, what):
    first, second = pixels(got), pixels(expected)
    check(first[:3] == second[:3], f"{what}: {got} is {first[:3]}, {expected} {second[:3]}")
    differ = sum(a != b for a, b in zip(first[3], second[3]))
    check(differ == 0, f"{what}: {differ} of {len(first[3])} samples of {got} differ from {expected}")


def draw(name, output, settings=SETTINGS, crop=None):
    """The command's drawing of a picture (or of a crop x, y, w, h of it)."""
    source = name
    if crop is not None:
        source = "crop-" + output
        pictures.tool("vips", "crop", at(name), at(source), *map(str, crop))
    balance, stroke, level = settings
    pictures.tool(ARGS.charcoal, "--balance", str(balance), "--stroke-length", str(stroke),
                  "--level", str(level), at(source), at(output))


def pasted(name, drawing, rect):
    """Writes name: eye.png with the drawing of rect (x, y, w, h) put in its
    place, as a rectangle selection leaves it; returns that rectangle of it."""
    width, height, bands, data = pixels("eye.png")
    x0, y0, w, h = rect
    whole = bytearray(data)
    inside = pixels(drawing)[3]
    for y in range(h):
        start = ((y0 + y) * width + x0) * bands
        whole[start:start + w * bands] = inside[y * w * bands:(y + 1) * w * bands]
    pictures.raw_png(WORK, name, width, height, whole, bands)
    return w, h, bands, bytes(inside)


def make_inputs():
    golden = os.path.join(ARGS.source, "tests/golden/chelsea_eye_64x48.ppm")
    pictures.tool("vips", "copy", golden, at("eye.png"))
    # Alpha from 255 down to 0 by rows, over the photograph's colours.
    pictures.tool("convert", golden, "(", "-size", "64x48", "gradient:", ")", "-compose",
                  "CopyOpacity", "-composite", "PNG32:" + at("eye-rgba.png"))
    pictures.tool("vips", "colourspace", at("eye.png"), at("eye-grey.png"), "b-w")


# ---------------------------------------------------------------- GIMP


def gimp_environment(plugin_folder=ARGS.plugin_folder, **extra):
    home = at("home")
    os.makedirs(home, exist_ok=True)
    plug_ins = at("plug-ins")
    if not os.path.isdir(plug_ins):
        os.makedirs(plug_ins)
        for name in ("script-fu", "file-png", "file-glob"):
            os.symlink(os.path.join(ARGS.plug_ins, name), os.path.join(plug_ins, name))
        os.symlink(plugin_folder, os.path.join(plug_ins, "charcoal"))
        with open(at("gimprc"), "w") as f:
            f.write(f'(plug-in-path "{plug_ins}")\n')
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("XDG_") and k not in ("GIMP2_DIRECTORY", "CHARCOAL_COMMAND")}
    if "ASAN_OPTIONS" in env:
        # libgimp's libraries (GEGL, babl's modules) keep what they load for
        # the process's life, in frames LeakSanitizer cannot name; the
        # drawing tests find our own code's leaks. Any other report fails.
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    env.update(HOME=home, **extra)
    return env


def check_no_sanitizer_report(output):
    found = re.search(r"ERROR: (Address|Leak)Sanitizer|runtime error:", output)
    check(not found, "the plug-in under the sanitizers:\n" + output[found.start() - 200:] if found else "")


def gimp_command(*batch, interface=False):
    words = [ARGS.gimp, "-d", "-f", "--no-splash", "--gimprc", at("gimprc")]
    if not interface:
        words.append("-i")
    for command in batch:
        words += ["-b", command]
    return words


SCHEME_HELPERS = r"""
(define (in-work name) (string-append "WORK/" name))
(define (open-picture name) (car (gimp-file-load RUN-NONINTERACTIVE (in-work name) name)))
(define (layer-of image) (car (gimp-image-get-active-drawable image)))
(define (save image layer name)
  (file-png-save2 RUN-NONINTERACTIVE image layer (in-work name) name 0 9 0 0 0 0 0 0 1))
(define (charcoal image layer balance stroke level)
  (plug-in-charcoal RUN-NONINTERACTIVE image layer balance stroke level))
(define (run-case name body)
  (gimp-message (string-append "case " name))
  (catch (gimp-message (string-append "case " name " stopped")) (body)))
"""


def run_gimp(scheme, env, timeout=300):
    """One GIMP in batch mode that loads the scheme file and quits; its output."""
    with open(at("cases.scm"), "w") as f:
        f.write(SCHEME_HELPERS.replace("WORK", WORK) + scheme)
    started = time.monotonic()
    done = subprocess.run(gimp_command(f'(load "{at("cases.scm")}")', "(gimp-quit 0)"),
                          cwd=WORK, env=env, capture_output=True, text=True, timeout=timeout)
    print(f"GIMP ran {time.monotonic() - started:.1f} s")
    check(done.returncode == 0, f"gimp: exit {done.returncode}\n{done.stdout}{done.stderr}")
    check_no_sanitizer_report(done.stdout + done.stderr)
    return done.stdout + done.stderr


def said_in_case(output, name):
    """What GIMP said between the case's own line and the next one."""
    found = re.search(rf"case {name}\n(.*?)(?=script-fu-Warning: case |\Z)", output, re.S)
    check(found, f"no case {name} in GIMP's output:\n{output}")
    return found.group(1)


def check_refused(output, name, sentence):
    said = said_in_case(output, name)
    found = re.search(ERROR + "(.*)\n", said)
    check(found, f"{name}: GIMP said no error:\n{said}")
    check(re.fullmatch(r"[A-Z][^\n]*\.", found.group(2)), f"{name}: not one sentence: {found.group(2)}")
    check(re.search(sentence, found.group(2)), f"{name}: GIMP said {found.group(2)!r}")


# ---------------------------------------------------------------- batch

# name, the Script-Fu of the case (it saves what check reads), check.
# Every drawing is with SETTINGS unless said.
BATCH_CASES = []


def batch_case(name, scheme):
    def register(check_case):
        BATCH_CASES.append((name, scheme, check_case))
        return check_case
    return register


def same_case(name, what, scheme, got, expected):
    """A case whose output must be the expected picture, sample for sample."""
    batch_case(name, scheme)(lambda output: check_same(got, expected, what))


# The Script-Fu call gives the command's very pixels.
same_case("plain", "a plain RGB layer", """
  (let* ((image (open-picture "eye.png")) (layer (layer-of image)))
    (charcoal image layer 4 6 80) (save image layer "plain.png"))""", "plain.png", "expected.png")
# Filters > Repeat: the settings of the last run, not those given, not the defaults.
same_case("last_values", "RUN-WITH-LAST-VALS after a run", """
  (let* ((image (open-picture "eye.png")) (layer (layer-of image)))
    (plug-in-charcoal RUN-WITH-LAST-VALS image layer 0 1 0) (save image layer "last.png"))""",
          "last.png", "expected.png")


@batch_case("ellipse", """
  (let* ((image (open-picture "eye.png")) (layer (layer-of image)))
    (gimp-context-set-antialias FALSE) (gimp-context-set-feather FALSE)
    (gimp-image-select-ellipse image CHANNEL-OP-REPLACE 10 8 40 30)
    (charcoal image layer 4 6 80) (save image layer "ellipse.png"))""")
def check_ellipse(output):
    # Outside the selection's bounds the picture is as it was; inside them
    # each pixel is the drawing of the bounds (the ellipse) or as it was (its
    # corners), merged through the selection's mask.
    width, _, _, before = pixels("eye.png")
    _, _, _, after = pixels("ellipse.png")
    crop_width, _, _, drawn = pixels("expected-ellipse.png")
    kinds = {"drawn": 0, "kept": 0}
    for y in range(48):
        for x in range(64):
            i = (y * width + x) * 3
            inside = 10 <= x < 50 and 8 <= y < 38
            pixel, old = after[i:i + 3], before[i:i + 3]
            if not inside:
                check(pixel == old, f"ellipse: ({x}, {y}) outside the selection changed")
                continue
            j = ((y - 8) * crop_width + x - 10) * 3
            check(pixel in (old, drawn[j:j + 3]), f"ellipse: ({x}, {y}) is neither drawn nor kept")
            if pixel != old:
                kinds["drawn"] += 1
            elif old != drawn[j:j + 3]:
                kinds["kept"] += 1
    check(kinds["drawn"] > 800 and kinds["kept"] > 100, f"ellipse: {kinds}")
    corner = (8 * width + 10) * 3
    check(after[corner:corner + 3] == before[corner:corner + 3], "ellipse: its bounds' corner changed")


# A layer at (10, 12) of its image, a selection in the image's coordinates:
# the layer's (0, 0, 30, 18) is drawn, the rest kept.
same_case("offset_layer", "a layer at an offset", """
  (let* ((image (open-picture "eye.png")) (layer (layer-of image)))
    (gimp-image-resize image 100 80 10 12)
    (gimp-image-select-rectangle image CHANNEL-OP-REPLACE 0 0 40 30)
    (charcoal image layer 4 6 80) (save image layer "offset.png"))""", "offset.png",
          "expected-offset.png")


# The alpha kept, the colours under it the command's, transparent ones too.
same_case("rgba", "an RGBA layer", """
  (let* ((image (open-picture "eye-rgba.png")) (layer (layer-of image)))
    (charcoal image layer 4 6 80) (save image layer "rgba.png"))""", "rgba.png",
          "expected-rgba.png")


@batch_case("grey", """
  (let* ((image (open-picture "eye-grey.png")) (layer (layer-of image)))
    (charcoal image layer 4 6 80) (save image layer "grey.png"))
  (let* ((image (open-picture "expected-grey-rgb.png")) (layer (layer-of image)))
    (gimp-image-convert-grayscale image) (save image layer "expected-grey.png"))""")
def check_grey(output):
    # Drawn from its RGB, the drawing made grey as GIMP makes RGB grey.
    check(pixels("grey.png")[2] == 1, "the grey layer did not stay grey")
    check_same("grey.png", "expected-grey.png", "a grey layer")


# A 32-bit linear layer is drawn from its 8-bit colours and gets the drawing back.
same_case("linear_float", "a 32-bit linear layer", """
  (let* ((image (open-picture "eye.png")) (layer (layer-of image)))
    (gimp-image-convert-precision image PRECISION-FLOAT-LINEAR)
    (charcoal image layer 4 6 80)
    (gimp-image-convert-precision image PRECISION-U8-GAMMA) (save image layer "float.png"))""",
          "float.png", "expected.png")


LEVEL = settings_table.SETTINGS["level"]


@batch_case("out_of_range", f"""
  (let* ((image (open-picture "eye.png")) (layer (layer-of image)))
    (catch #f (charcoal image layer 4 6 {LEVEL.maximum + 1})) (save image layer "refused-range.png"))""")
def check_out_of_range(output):
    check_refused(output, "out_of_range", rf"^The level must be between {LEVEL.minimum} and "
                  rf"{LEVEL.maximum} \({LEVEL.maximum + 1} given\)\.$")
    check_same("refused-range.png", "eye.png", "a refused level")


@batch_case("indexed", """
  (let* ((image (open-picture "eye.png")) (layer (layer-of image)))
    (gimp-image-convert-indexed image CONVERT-DITHER-NONE CONVERT-PALETTE-GENERATE 255 FALSE FALSE "")
    (save image layer "indexed-before.png")
    (catch #f (charcoal image layer 4 6 80)) (save image layer "indexed-after.png"))""")
def check_indexed(output):
    check_refused(output, "indexed", r"RGB and grey")
    check_same("indexed-after.png", "indexed-before.png", "an indexed layer")


def check_registered():
    """What GIMP keeps of the procedure: its menu entry under Filters >
    Artistic, for RGB and grey layers, and its arguments with their ranges."""
    with open(at("home/.config/GIMP/2.10/pluginrc"), encoding="utf-8", errors="replace") as f:
        found = re.search(r'\(proc-def "plug-in-charcoal".*?\)\)\)', f.read(), re.S)
    check(found, "GIMP has no plug-in-charcoal")
    entry = found.group(0)
    helps = [f'"{name}" "{s.help}, {s.minimum}..{s.maximum}, default {s.default}"'
             for name, s in settings_table.SETTINGS.items()]
    for expected in ['"_Charcoal..."', '(menu-path "<Image>/Filters/Artistic")', '"RGB*, GRAY*"',
                     *helps]:
        check(expected in entry, f"plug-in-charcoal as GIMP has it lacks {expected}:\n{entry}")


def case_batch():
    make_inputs()
    draw("eye.png", "expected.png")
    draw("eye.png", "expected-ellipse.png", crop=(10, 8, 40, 30))
    draw("eye.png", "drawn-offset.png", crop=(0, 0, 30, 18))
    pasted("expected-offset.png", "drawn-offset.png", (0, 0, 30, 18))
    draw("eye-rgba.png", "expected-rgba.png")
    draw("eye-grey.png", "expected-grey-rgb.png")
    # The settings make a difference: a run that took others would show.
    least = tuple(s.minimum for s in settings_table.SETTINGS.values())
    for other in (least, settings_table.DEFAULTS):
        draw("eye.png", "other.png", other)
        check(pixels("other.png")[3] != pixels("expected.png")[3], f"{other} draws as {SETTINGS}")
    scheme = "".join(f'\n(run-case "{name}" (lambda () {body}))' for name, body, _ in BATCH_CASES)
    output = run_gimp(scheme, gimp_environment())
    check_registered()
    failures = []
    for name, _, check_case in BATCH_CASES:
        if f"case {name} stopped" in output:
            failures.append(f"{name}: its Script-Fu stopped:\n{said_in_case(output, name)}")
            continue
        try:
            check_case(output)
        except SystemExit as failure:
            failures.append(str(failure))
    check(not failures, "\n".join(failures))


# ---------------------------------------------------------------- errors and cancel

REFUSED = """
(run-case "refused" (lambda ()
  (let* ((image (open-picture "eye.png")) (layer (layer-of image)))
    (catch #f (charcoal image layer 4 6 80)) (save image layer "after.png"))))"""


def case_errors():
    # Each in a GIMP of its own, whose environment says what is missing.
    make_inputs()
    os.makedirs(at("empty"))
    missing = {
        "no host side": ({"CHARCOAL_HOST_DIR": at("empty")},
                         r"^Cannot find the host program: .*/empty/wine-run is missing"),
        "no Wine": ({"PATH": at("empty")}, r"^Wine is not installed"),
    }
    for what, (environment, sentence) in missing.items():
        output = run_gimp(REFUSED, gimp_environment(**environment))
        check_refused(output, "refused", sentence)
        check_same("after.png", "eye.png", what)


def process_parent(pid):
    with open(f"/proc/{pid}/stat") as f:
        return int(f.read().rsplit(")", 1)[1].split()[1])


def wait_for(condition, what, seconds=60):
    deadline = time.monotonic() + seconds
    while not condition():
        check(time.monotonic() < deadline, f"{what} did not come in {seconds} s")
        time.sleep(0.05)


def case_cancel():
    # GIMP's cancel kills the plug-in (SIGKILL after GP_QUIT); a command
    # that stands in for charcoal says when it starts and when SIGINT comes.
    make_inputs()
    mark = at("command-mark")
    env = gimp_environment(CHARCOAL_COMMAND=os.path.join(ARGS.source, "tests/gimp/waiting_command.sh"),
                           CHARCOAL_TEST_MARK=mark)
    with open(at("cases.scm"), "w") as f:
        f.write(SCHEME_HELPERS.replace("WORK", WORK) + REFUSED)
    gimp = subprocess.Popen(gimp_command(f'(load "{at("cases.scm")}")', "(gimp-quit 0)"), cwd=WORK,
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    command = None
    try:
        wait_for(lambda: os.path.exists(mark + ".pid"), "the command's start")
        with open(mark + ".pid") as f:
            command = int(f.read())
        plugin = process_parent(command)
        check(os.path.realpath(f"/proc/{plugin}/exe") ==
              os.path.realpath(os.path.join(ARGS.plugin_folder, "charcoal")),
              f"the command's parent is {os.path.realpath(f'/proc/{plugin}/exe')}, not the plug-in")
        os.kill(plugin, signal.SIGKILL)
        wait_for(lambda: os.path.exists(mark), "SIGINT to the command")
        output, _ = gimp.communicate(timeout=120)
    finally:
        if gimp.poll() is None:
            gimp.kill()
        if command is not None and not os.path.exists(mark):
            os.kill(command, signal.SIGKILL)  # a stand-in the death signal missed
    check(gimp.returncode == 0, f"gimp: exit {gimp.returncode}\n{output}")
    check_no_sanitizer_report(output)
    check_same("after.png", "eye.png", "a cancelled run")


# ---------------------------------------------------------------- the dialog

SCREEN = (1280, 1024)


def start_display():
    """A display of the test's own: nothing else draws over what it reads."""
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                               "%dx%d" % SCREEN + "x24", "-nolisten", "tcp"],
                              pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        number = f.readline().strip()
    check(number.isdigit(), "Xvfb gave no display")
    return server, ":" + number


def screen_bytes(display):
    done = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"],
                          env=dict(os.environ, DISPLAY=display), capture_output=True)
    check(done.returncode == 0, "import: " + done.stderr.decode())
    return done.stdout


def shown_at(screen, picture):
    """Where the picture's pixels are on the screen, exactly; None if nowhere."""
    width, height, _, data = picture
    row = width * 3
    start = screen.find(data[:row])
    while start >= 0:
        if all(screen[start + y * SCREEN[0] * 3:start + y * SCREEN[0] * 3 + row] ==
               data[y * row:(y + 1) * row] for y in range(height)):
            return start
        start = screen.find(data[:row], start + 1)
    return None


def xdotool(display, *words):
    done = subprocess.run(["xdotool", *words], env=dict(os.environ, DISPLAY=display),
                          capture_output=True, text=True)
    return done.stdout.strip()


DIALOG = """
(define (wait-for name) (if (= 0 (car (file-glob (in-work name) 0))) (wait-for name)))
(run-case "dialog" (lambda ()
  (let* ((image (open-picture "eye.png")) (layer (layer-of image)))
    (charcoal image layer 4 6 80))
  (let* ((image (open-picture "eye.png")) (layer (layer-of image)))
    (gimp-image-select-rectangle image CHANNEL-OP-REPLACE 10 8 40 30)
    (gimp-image-clean-all image) (gimp-display-new image)
    (plug-in-charcoal RUN-INTERACTIVE image layer 0 1 0)
    (save image layer "dialog.png")
    (wait-for "undone")
    (save image layer "undone.png"))))
(gimp-quit 1)"""
SELECTED = (10, 8, 40, 30)


def case_dialog():
    # It opens with the last run's settings for a selection; its preview
    # shows what OK gives there; a changed level is drawn anew; OK applies
    # it; one Ctrl+Z in the image window gives the picture back.
    make_inputs()
    draw("eye.png", "drawn-80.png", crop=SELECTED)
    draw("eye.png", "drawn-30.png", (4, 6, 30), crop=SELECTED)
    first = pasted("expected.png", "drawn-80.png", SELECTED)
    changed = pasted("expected-30.png", "drawn-30.png", SELECTED)
    server, display = start_display()
    with open(at("cases.scm"), "w") as f:
        f.write(SCHEME_HELPERS.replace("WORK", WORK) + DIALOG)
    gimp = subprocess.Popen(gimp_command(f'(load "{at("cases.scm")}")', interface=True), cwd=WORK,
                            env=gimp_environment(DISPLAY=display), stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    try:
        wait_for(lambda: xdotool(display, "search", "--name", "^Charcoal$"), "the dialog", 120)
        dialog = xdotool(display, "search", "--name", "^Charcoal$").split()[0]
        wait_for(lambda: shown_at(screen_bytes(display), first) is not None,
                 "the preview of the last settings")
        place = shown_at(screen_bytes(display), first)
        xdotool(display, "windowfocus", "--sync", dialog, "key", "alt+l", "key", "ctrl+a",
                "type", "30")
        xdotool(display, "key", "Tab")
        started = time.monotonic()
        wait_for(lambda: shown_at(screen_bytes(display), changed) == place,
                 "the preview of level 30")
        print(f"the preview showed level 30 {time.monotonic() - started:.2f} s after the change")
        xdotool(display, "key", "alt+o")
        wait_for(lambda: os.path.exists(at("dialog.png")), "the drawing")
        check_same("dialog.png", "expected-30.png", "the dialog's OK")

        def image_title():
            return xdotool(display, "search", "--name", "eye.png", "getwindowname")
        # The title's * says the image is not as loaded (cleaned before the dialog).
        check(image_title().startswith("*"), f"no change in the image window: {image_title()}")
        window = xdotool(display, "search", "--name", "eye.png").split()[0]
        xdotool(display, "windowfocus", "--sync", window, "key", "ctrl+z")
        wait_for(lambda: not image_title().startswith("*"), "the picture as loaded after Ctrl+Z")
        open(at("undone"), "w").close()
        output, _ = gimp.communicate(timeout=120)
    except SystemExit:
        if gimp.poll() is not None:
            print(gimp.stdout.read())
        raise
    finally:
        if gimp.poll() is None:
            gimp.kill()
        server.kill()
    check("case dialog stopped" not in output, "the dialog case's Script-Fu stopped:\n" + output)
    check_no_sanitizer_report(output)
    check_same("undone.png", "eye.png", "one Ctrl+Z after OK")


# ---------------------------------------------------------------- installed


def case_installed():
    # The plug-in of an install finds the command beside it, whose drawing
    # is the build tree's; its Wine prefix is the cross build's, which is made.
    make_inputs()
    draw("eye.png", "expected.png")
    stage = at("stage")
    pictures.tool("cmake", "--install", ARGS.build, "--prefix", stage)
    moved = at("moved/opt/charcoal")
    os.makedirs(os.path.dirname(moved))
    os.rename(stage, moved)
    prefix = os.path.join(os.path.realpath(os.path.join(ARGS.build, "lib/charcoal")), "wineprefix")
    env = gimp_environment(os.path.join(moved, "lib/gimp/2.0/plug-ins/charcoal"),
                           CHARCOAL_WINEPREFIX=prefix)
    output = run_gimp("""
(run-case "installed" (lambda ()
  (let* ((image (open-picture "eye.png")) (layer (layer-of image)))
    (charcoal image layer 4 6 80) (save image layer "installed.png"))))""", env)
    check("case installed stopped" not in output, "the installed plug-in did not draw:\n" + output)
    check_same("installed.png", "expected.png", "the installed plug-in")


shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
globals()["case_" + ARGS.case]()
