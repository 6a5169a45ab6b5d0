#!/usr/bin/env python3
"""The charcoal command as users install it.

Usage: package_cases.py CASE --tool CHARCOAL --build TOOL_BUILD --source TOP --work DIR

Installed runs get a fresh empty HOME, no XDG_CACHE_HOME, and a WINEPREFIX
of the user's that must stay untouched; their drawing of the golden picture
must be the build tree's, byte for byte, and the golden pixels.
"""
import argparse
import gzip
import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import settings_table  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("case")
parser.add_argument("--tool", required=True)
parser.add_argument("--build", required=True)
parser.add_argument("--source", required=True)
parser.add_argument("--work", required=True)
ARGS = parser.parse_args()
WORK = ARGS.work
GOLDEN = os.path.join(ARGS.source, "tests/golden")
MAKING = "making its Wine prefix"
WAITING = "waiting for the Wine prefix that another run is making"
# The manual page as the build made it from its template and the settings table.
MANUAL = os.path.join(ARGS.build, "charcoal/installed/charcoal.1")

# What an install holds, under its prefix.
LAYOUT = {
    "bin/charcoal",
    "lib/charcoal/wine-run",
    "lib/charcoal/bin/zpihost.exe",
    "lib/charcoal/bin/z32base.dll",
    "lib/charcoal/bin/z32comm.dll",
    "lib/charcoal/bin/z32feui.dll",
    "lib/charcoal/bin/z32Clips.dll",
    "lib/charcoal/bin/charcoal.zpi",
    "lib/gimp/2.0/plug-ins/charcoal/charcoal",
    "libexec/charcoal/charcoal",
    "share/bash-completion/completions/charcoal",
    "share/doc/charcoal/README.md",
    "share/doc/charcoal/copyright",
}


def check(condition, message):
    if not condition:
        sys.exit(message)


def run(args, **options):
    return subprocess.run(args, capture_output=True, text=True, timeout=300, **options)


def tool(*args):
    done = run(list(args), cwd=WORK)
    check(done.returncode == 0, f"{args}: exit {done.returncode}\n{done.stdout}{done.stderr}")
    return done.stdout


def raw_pixels(path):
    raw = os.path.join(WORK, "pixels.raw")
    tool("vips", "rawsave", path, raw)
    with open(raw, "rb") as f:
        return f.read()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def fresh_home(name):
    """A user's environment: an empty home, no cache folder named, a Wine
    prefix of their own that charcoal must leave alone."""
    home = os.path.join(WORK, name)
    os.makedirs(home)
    env = {k: v for k, v in os.environ.items()
           if k not in ("XDG_CACHE_HOME", "CHARCOAL_HOST_DIR", "CHARCOAL_WINEPREFIX")}
    env.update(HOME=home, WINEPREFIX=os.path.join(WORK, name + "-own-wine"),
               TAG=f"{WORK}/{name}:{os.getpid()}")  # unique: other builds on the machine run this too
    return home, env


def golden_input():
    """The golden picture as PNG (by libvips) and the build tree's drawing of it."""
    tool("vips", "copy", os.path.join(GOLDEN, "chelsea_eye_64x48.ppm"), "in.png")
    tool(ARGS.tool, "in.png", "build-tree.png")
    check(raw_pixels("build-tree.png") ==
          raw_pixels(os.path.join(GOLDEN, "chelsea_eye_64x48_default.expected.ppm")),
          "the build tree's drawing is not the golden picture")
    return read(os.path.join(WORK, "build-tree.png"))


def check_drawn(output, expected):
    check(read(os.path.join(WORK, output)) == expected,
          f"{output} differs from the build tree's drawing")


def check_one_prefix(home, env, makers):
    cache = os.path.join(home, ".cache/charcoal")
    check(sorted(os.listdir(cache)) == ["wine", "wine.lock"],
          f"the cache holds {sorted(os.listdir(cache))}")
    check(os.path.exists(os.path.join(cache, "wine/.charcoal-ready")), "no complete prefix")
    check(not os.path.exists(os.path.join(cache, "wine/.charcoal-making")), "prefix marked half-made")
    check(sorted(os.listdir(home)) == [".cache"], f"the home holds {sorted(os.listdir(home))}")
    check(not os.path.exists(env["WINEPREFIX"]), "the user's own WINEPREFIX was used")
    check(makers == 1, f"the prefix was made {makers} times")


def check_no_build_paths(top):
    """Nothing installed holds a path of the build machine."""
    paths = {os.path.realpath(p).encode() for p in (ARGS.source, ARGS.build)}
    paths |= {os.path.realpath(os.path.join(ARGS.build, "lib/charcoal")).encode()}
    for folder, _, files in os.walk(top):
        for name in files:
            data = read(os.path.join(folder, name))
            for path in paths:
                check(path not in data, f"{os.path.join(folder, name)} holds {path.decode()}")


# A path of these sources, as a user's document must not name one: their
# folders, and their files by extension.
SOURCE_PATH = re.compile(r"(?<![\w/.~-])(?:scripts|build|exchange|tests|packaging|cmake|charcoal|"
                         r"zpihost|standin|engine|dialog|driver|plugin|fuzz|docs|samples|gimp)/"
                         r"|\b\w+\.(?:cpp|h|sh|py|cmake)\b")


def check_user_documents(doc, manual):
    """The installed README and manual page are a user's: they name no path
    of the sources."""
    for path in (doc, manual):
        opener = gzip.open if path.endswith(".gz") else open
        with opener(path, "rt") as f:
            found = sorted(set(m.group(0) for m in SOURCE_PATH.finditer(f.read())))
        check(not found, f"{path} names the sources: {found}")


def files_under(top):
    return {os.path.relpath(os.path.join(folder, name), top)
            for folder, _, files in os.walk(top) for name in files}


def tagged(tag):
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if f"TAG={tag}".encode() in f.read().split(b"\0"):
                    found.append(int(pid))
        except OSError:
            pass
    return found


def case_manual_page():
    # Every long option --help lists is in the page, which renders without a warning.
    usage = tool(ARGS.tool, "--help")
    options = set()
    for line in usage.splitlines():
        if re.match(r"  -", line):
            options |= set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", line.split("  ")[1]))
    check("--balance" in options and "--dialog" in options, "no options found in --help")
    page = open(MANUAL).read()
    missing = sorted(o for o in options if o.replace("-", "\\-") not in page)
    check(not missing, "charcoal.1 lacks " + " ".join(missing))
    done = run(["groff", "-man", "-Tutf8", "-ww", "-z", MANUAL])
    check(done.returncode == 0 and done.stderr == "", "groff warns:\n" + done.stderr)


def case_completion():
    # Options from --help, short ones too, each once; values by option,
    # numbers in their order; pictures and folders as operands. What is
    # compared is what readline shows: sorted, unless nosort was asked.
    for name in ("a.jpg", "b.PNG", "notes.txt"):
        open(os.path.join(WORK, name), "w").close()
    os.mkdir(os.path.join(WORK, "folder"))
    script = (
        "source /usr/share/bash-completion/bash_completion\n"
        f"source {ARGS.build}/charcoal/installed/charcoal.bash-completion\n"
        'compopt() { [[ $* == *nosort* ]] && nosort=1; return 0; }\n'
        'complete() { COMP_WORDS=(charcoal "$@"); COMP_CWORD=$#; COMP_LINE="charcoal $*";\n'
        '  COMP_POINT=${#COMP_LINE}; COMPREPLY=(); nosort=; _charcoal charcoal "${COMP_WORDS[-1]}"\n'
        '  "${COMP_WORDS[-2]}"; printf "%s|" "$*"; order=sort; [ -n "$nosort" ] && order=cat\n'
        '  printf "%s " $(printf "%s\\n" "${COMPREPLY[@]}" | $order); echo; }\n'
        "complete --stro\ncomplete --vers\ncomplete --format w\ncomplete --balance 1\n"
        "complete --fr\ncomplete --level ''\ncomplete -\n"
        "complete ''\n"
        "complete -o ''\n")
    env = dict(os.environ, PATH=os.path.dirname(ARGS.tool) + ":" + os.environ["PATH"])
    done = run(["bash", "-c", script], cwd=WORK, env=env)
    got = dict(line.split("|") for line in done.stdout.splitlines())

    def values(name, start=""):
        # A setting's values from its row of the table, step by step, that begin with start.
        s = settings_table.SETTINGS[name]
        return "".join(f"{v} " for v in range(s.minimum, s.maximum + 1, s.step)
                       if str(v).startswith(start))
    table = {
        "--stro": "--stroke-length ",
        "--vers": "--version ",
        "--format w": "webp ",
        "--balance 1": values("balance", "1"),
        "--fr": "--frames ",
        "--level ": values("level"),
        "": "a.jpg b.PNG folder ",
        "-o ": "folder ",
    }
    for words, expected in table.items():
        check(got.get(words) == expected, f"charcoal {words}<Tab>: {got.get(words)!r}\n{done.stderr}")
    # Every short spelling --help gives, and no option twice.
    offered = got.get("-", "").split()
    usage = tool(ARGS.tool, "--help")
    shorts = set(re.findall(r"^  (-[a-z]),", usage, re.M))
    check(shorts >= {"-o", "-r", "-u", "-n", "-v", "-h"} and shorts <= set(offered)
          and len(offered) == len(set(offered)), f"charcoal -<Tab>: {offered}")


def case_installed_moved():
    # cmake --install into a prefix, moved elsewhere; two first runs side by
    # side on a fresh home: both draw, one prefix is made, in that home's cache,
    # and a run that waits for it says so.
    expected = golden_input()
    stage = os.path.join(WORK, "stage")
    tool("cmake", "--install", ARGS.build, "--prefix", stage)
    moved = os.path.join(WORK, "moved/opt/charcoal")
    os.makedirs(os.path.dirname(moved))
    os.rename(stage, moved)
    check(files_under(moved) == LAYOUT | {"share/man/man1/charcoal.1", "share/doc/charcoal/LICENSE"},
          f"installed: {sorted(files_under(moved))}")
    check_no_build_paths(moved)
    check_user_documents(os.path.join(moved, "share/doc/charcoal/README.md"),
                         os.path.join(moved, "share/man/man1/charcoal.1"))
    home, env = fresh_home("home")
    runs = [subprocess.Popen([os.path.join(moved, "bin/charcoal"), "in.png", f"out-{i}.png"],
                             cwd=WORK, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True) for i in (1, 2)]
    makers = 0
    for i, started in enumerate(runs, 1):
        out, err = started.communicate(timeout=300)
        check(started.returncode == 0, f"run {i}: exit {started.returncode}\n{out}{err}")
        check_drawn(f"out-{i}.png", expected)
        makers += err.count(MAKING)
        check(err.count("\n") == err.count(MAKING) + err.count(WAITING),
              f"run {i} says more:\n{err}")
    check_one_prefix(home, env, makers)
    # CHARCOAL_WINEPREFIX names the prefix, whatever the cache.
    prefix = os.path.join(home, ".cache/charcoal/wine")
    os.rename(prefix, os.path.join(WORK, "named-wine"))
    env.update(CHARCOAL_WINEPREFIX=os.path.join(WORK, "named-wine"),
               XDG_CACHE_HOME=os.path.join(WORK, "other-cache"))
    done = run([os.path.join(moved, "bin/charcoal"), "in.png", "named.png"], cwd=WORK, env=env)
    check(done.returncode == 0 and done.stderr == "", f"exit {done.returncode}\n{done.stderr}")
    check_drawn("named.png", expected)
    check(not os.path.exists(prefix) and not os.path.exists(env["XDG_CACHE_HOME"]),
          "CHARCOAL_WINEPREFIX was not the prefix used")


def case_debian_package():
    # The package: the same bytes each time, its layout, lintian, and the
    # command unpacked under another root, whose first run is killed while it
    # makes the prefix: the next one makes it again and draws.
    expected = golden_input()
    package = tool(os.path.join(ARGS.source, "packaging/make-deb.sh"), ARGS.build,
                   os.path.join(WORK, "deb")).strip()
    check(os.path.basename(package).endswith("_amd64.deb"), package)
    time.sleep(1)  # another second on every clock: the same bytes
    again = tool(os.path.join(ARGS.source, "packaging/make-deb.sh"), ARGS.build,
                 os.path.join(WORK, "deb-again")).strip()
    check(read(package) == read(again), "two packages of one build differ")
    listed = {line.split()[-1][len("./usr/"):] for line in tool("dpkg-deb", "-c", package).splitlines()
              if not line.startswith("d")}
    check(listed == LAYOUT | {"share/man/man1/charcoal.1.gz", "share/doc/charcoal/changelog.gz"},
          f"package: {sorted(listed)}")
    fields = tool("dpkg-deb", "-f", package, "Depends", "Recommends", "Enhances", "Section")
    check(re.search(r"libvips42.*, wine, wine32\nRecommends: .*libgimp2\.0.*\nEnhances: gimp\n"
                    r"Section: graphics", fields), fields)
    done = run(["lintian", "--fail-on", "error,warning", package])
    check(done.returncode == 0, "lintian:\n" + done.stdout + done.stderr)
    root = os.path.join(WORK, "root")
    tool("dpkg-deb", "-x", package, root)
    check_no_build_paths(root)
    check_user_documents(os.path.join(root, "usr/share/doc/charcoal/README.md"),
                         os.path.join(root, "usr/share/man/man1/charcoal.1.gz"))
    command = os.path.join(root, "usr/bin/charcoal")

    home, env = fresh_home("home")
    making = os.path.join(home, ".cache/charcoal/wine/.charcoal-making")
    first = subprocess.Popen([command, "in.png", "killed.png"], cwd=WORK, env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 60
    while not os.path.exists(making) and time.time() < deadline:
        time.sleep(0.05)
    check(os.path.exists(making), "the first run made no prefix")
    time.sleep(1.5)  # into wineboot
    # All of it, Wine's server too, as a machine that stops would: again
    # until no process of the run is left (one may be starting meanwhile).
    deadline = time.time() + 10
    while tagged(env["TAG"]) and time.time() < deadline:
        for pid in tagged(env["TAG"]):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.1)
    first.wait(timeout=30)
    check(not os.path.exists(os.path.join(WORK, "killed.png")), "the killed run wrote")
    check(not os.path.exists(os.path.join(home, ".cache/charcoal/wine/.charcoal-ready")),
          "killed before the prefix was complete, yet it is marked complete")
    # Whatever the killed run left is not used: the next run starts afresh.
    leftover = os.path.join(home, ".cache/charcoal/wine/left-by-the-killed-run")
    open(leftover, "w").close()
    done = run([command, "in.png", "out.png"], cwd=WORK, env=env)
    check(not os.path.exists(leftover), "the half-made prefix was used")
    check(done.returncode == 0, f"the run after: exit {done.returncode}\n{done.stdout}{done.stderr}")
    check_drawn("out.png", expected)
    check_one_prefix(home, env, done.stderr.count(MAKING))


shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
globals()["case_" + ARGS.case]()
