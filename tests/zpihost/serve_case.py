#!/usr/bin/env python3
"""zpihost --serve spoken to as the charcoal command speaks to it.

  serve_case.py CASE WINE_RUN ZPIHOST GOLDEN_DIR CARELESS_PLUGIN SCRIPTED_PLUGIN WORK_DIR

Each case starts one host, writes a stream of pictures to its standard input,
closes it and reads every reply from its standard output. Standard output
must hold reply records and nothing else; every picture must end with
exactly one kReplyDone, its frames before it."""
import concurrent.futures
import os
import re
import select
import struct
import subprocess
import sys
import threading
import time

KINDS = {1: "progress", 2: "output", 3: "error", 4: "frame", 5: "done", 6: "ready"}


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = data.split(maxsplit=4)
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[len(data) - width * height * 3:]


def picture(name, width, height, frames):
    name = name.encode("utf-8")
    return b"ZPIC" + struct.pack("<4I", width, height, len(frames), len(name)) + name + b"".join(frames)


def header(width, height, frame_count, name_bytes, magic=b"ZPIC"):
    return magic + struct.pack("<4I", width, height, frame_count, name_bytes)


def parse_replies(out):
    """The replies grouped by picture: a list of (events, done code), and the
    replies after the last kReplyDone."""
    pictures, events, at = [], [], 0
    while at < len(out):
        if len(out) - at < 8:
            raise AssertionError("%d stray bytes at the end of stdout" % (len(out) - at))
        kind, size = struct.unpack_from("<2I", out, at)
        at += 8
        if kind not in KINDS or len(out) - at < size:
            raise AssertionError("not a reply record at byte %d: kind %d, %d bytes" % (at - 8, kind, size))
        payload = out[at:at + size]
        at += size
        # Said once, first, before any picture is read.
        if KINDS[kind] == "ready":
            if at != 8 or size != 0:
                raise AssertionError("a ready reply at byte %d, of %d bytes" % (at - 8 - size, size))
            continue
        if KINDS[kind] in ("progress", "done"):
            if size != 4:
                raise AssertionError("%s reply of %d bytes" % (KINDS[kind], size))
            payload = struct.unpack("<i", payload)[0]
        elif KINDS[kind] in ("output", "error"):
            payload = payload.decode("utf-8")
            if "\n" in payload:
                raise AssertionError("a line reply holds a newline: %r" % payload)
        if KINDS[kind] == "done":
            pictures.append((events, payload))
            events = []
        else:
            events.append((KINDS[kind], payload))
    return pictures, events


def run(host_args, stream, pieces=None):
    """The host's exit code, its replies by picture, the replies after the
    last picture and its stderr. The replies are read until the host has
    ended, not until the pipe closes: a wineserver started by the run holds
    the pipe open for its seconds of lingering. pieces: the sizes the stream
    is written in, one flushed write each, over and over."""
    process = subprocess.Popen(["sh", EMULATOR, HOST, "--serve", "--check"] + host_args,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def feed():
        try:
            at, turn = 0, 0
            while at < len(stream):
                size = pieces[turn % len(pieces)] if pieces else len(stream)
                process.stdin.write(stream[at:at + size])
                process.stdin.flush()
                at, turn = at + size, turn + 1
            process.stdin.close()
        except BrokenPipeError:  # the host stopped reading a broken stream
            pass
    writer = threading.Thread(target=feed)
    writer.start()
    out, err = process.stdout.fileno(), process.stderr.fileno()
    got, open_fds = {out: bytearray(), err: bytearray()}, [out, err]
    deadline = time.time() + 120
    while open_fds and time.time() < deadline:
        ended = process.poll() is not None
        ready = select.select(open_fds, [], [], 0.05)[0]
        for fd in ready:
            chunk = os.read(fd, 1 << 20)
            got[fd] += chunk
            if not chunk:
                open_fds.remove(fd)
        if ended and not ready:
            break
    if time.time() >= deadline:
        process.kill()
        raise AssertionError("the host did not end within 120 s")
    process.wait()
    writer.join()
    pictures, rest = parse_replies(bytes(got[out]))
    return process.returncode, pictures, rest, got[err].decode("utf-8", "replace")


def check_picture(events, code, want_code, want_frames, lines=()):
    """One picture's replies: a progress of 0 first (the host has the
    picture), exit code, result frames in order, progress rising and reaching
    100 only when done, and lines matching in order."""
    assert code == want_code, "exit code %d, not %d: %r" % (code, want_code, events)
    assert events[:1] == [("progress", 0)], "the first reply is %r, not progress 0" % events[:1]
    frames = [p for k, p in events if k == "frame"]
    assert len(frames) == len(want_frames), "%d frames, not %d" % (len(frames), len(want_frames))
    for i, (got, want) in enumerate(zip(frames, want_frames)):
        assert got == want, "frame %d differs from the expected result (%d bytes)" % (i + 1, len(got))
    progress = [p for k, p in events if k == "progress"]
    assert progress == sorted(progress) and all(0 <= p <= 100 for p in progress), progress
    assert (progress[-1:] == [100]) == (want_code == 0), "progress %r with exit %d" % (progress, code)
    text = "\n".join("%s: %s" % (k, p) for k, p in events if k in ("output", "error"))
    for pattern in lines:
        match = re.search(pattern, text)
        assert match, "no line matching %r in:\n%s" % (pattern, text)
        text = text[match.end():]


def pattern(width, height, k):
    """A frame of its own for each k, in every channel."""
    return bytes(v for y in range(height) for x in range(width)
                 for v in ((x * 7 + y * 3 + k * 50) % 256, (x * y + k * 31) % 256, (x ^ y ^ k) % 256))


def frames_of(events):
    return [p for kind, p in events if kind == "frame"]


def run_bmp(rgb, width, height, folder):
    """The frame drawn by the host program's own BMP run: no pipe, no strips."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import pictures as bmp_files
    os.makedirs(folder, exist_ok=True)
    rows = [[tuple(rgb[(y * width + x) * 3:(y * width + x) * 3 + 3][::-1]) for x in range(width)]
            for y in range(height)]
    with open(os.path.join(folder, "in.bmp"), "wb") as f:
        f.write(bmp_files.bmp(width, height, rows))
    done = subprocess.run(["sh", EMULATOR, HOST, "--check", "in.bmp", "out.bmp"], cwd=folder,
                          capture_output=True, timeout=120)
    assert done.returncode == 0, done.stderr
    with open(os.path.join(folder, "out.bmp"), "rb") as f:
        data = f.read()
    offset, stride = struct.unpack("<I", data[10:14])[0], (width * 3 + 3) & ~3
    rows = [data[offset + y * stride:offset + y * stride + width * 3] for y in range(height)][::-1]
    # BMP rows hold B, G, R.
    return b"".join(bytes(v for x in range(width) for v in row[x * 3:x * 3 + 3][::-1]) for row in rows)


def main():
    global EMULATOR, HOST, WORK
    case, EMULATOR, HOST, golden, careless, scripted, WORK = sys.argv[1:8]
    width, height, photo = read_ppm(golden + "/chelsea_eye_64x48.ppm")
    expected = read_ppm(golden + "/chelsea_eye_64x48_default.expected.ppm")[2]
    small = bytes(range(7 * 5 * 3))
    eye = picture("chelsea_eye.ppm", width, height, [photo])

    if case == "two_pictures":
        # A frame sequence of two after a picture, in one process: both
        # results are the golden ones, and the second picture's name is used.
        rc, pictures, rest, err = run(["--trace"], eye + picture("été.ppm", width, height, [photo, photo]))
        assert rc == 0 and not rest and len(pictures) == 2, (rc, len(pictures), rest, err)
        check_picture(*pictures[0], 0, [expected], [r"output: query 1005 -> 1", r"output: violations 0"])
        check_picture(*pictures[1], 0, [expected, expected],
                      [r"output: query 1005 -> 2\noutput: query 1006 -> 2 entries", r"output: violations 0"])
    elif case == "repeated_frames":
        rc, pictures, rest, err = run(["--frames", "3", "--time"], eye)
        assert rc == 0 and not rest and len(pictures) == 1, (rc, rest, err)
        check_picture(*pictures[0], 0, [expected] * 3, [r"output: the effect took [0-9.]+ ms"])
    elif case == "cancel":
        # Esc at the third poll: no result, exit 3; the host goes on serving.
        rc, pictures, rest, err = run(["--esc-at", "3"], eye + picture("b", 7, 5, [small]))
        assert rc == 0 and not rest and len(pictures) == 2, (rc, len(pictures), rest, err)
        check_picture(*pictures[0], 3, [], [r"error: chelsea_eye.ppm: cancelled$"])
        check_picture(*pictures[1], 3, [], [r"error: b: cancelled$"])
    elif case == "failure":
        # The effect refuses flags 0: each picture fails on its own, an
        # empty name is told by the picture's place in the stream.
        rc, pictures, rest, err = run(["--flags", "0"], picture("", 7, 5, [small]) + eye)
        assert rc == 0 and not rest and len(pictures) == 2, (rc, len(pictures), rest, err)
        check_picture(*pictures[0], 1, [], [r"error: picture 1: the effect failed \(error 3200, bad call\)$"])
        check_picture(*pictures[1], 1, [], [r"error: chelsea_eye.ppm: the effect failed \(error 3200"])
    elif case == "stand_in_check":
        # The stand-in's own lines come as error replies too, before the
        # host's verdict.
        rc, pictures, rest, err = run(["--plugin", careless], picture("tiny", 7, 5, [small]))
        assert rc == 0 and not rest and len(pictures) == 1, (rc, len(pictures), rest, err)
        check_picture(*pictures[0], 1, [],
                      [r"error: standin z32base: contract violation: ",
                       r"error: 1 image buffer left allocated after the run\n"
                       r"error: the stand-in saw 1 contract violation$"])
        assert "contract violation" not in err, "printed on stderr, not sent: " + err
    elif case == "dialog":
        # The settings dialog over the picture window, per picture: the
        # scripted plug-in's own lines (printed on its stdout) come as output
        # replies in order, then the settings line; its effect inverts.
        rc, pictures, rest, err = run(["--plugin", scripted, "--dialog", "--balance", "1"],
                                      picture("small", 7, 5, [small]))
        assert rc == 0 and not rest and len(pictures) == 1, (rc, len(pictures), rest, err)
        inverted = bytes(255 - v for v in small)
        events, code = pictures[0]
        assert code == 0 and [p for k, p in events if k == "frame"] == [inverted], events
        text = "\n".join("%s: %s" % (k, p) for k, p in events if k in ("output", "error"))
        assert re.search(r"output: dialog: frames 1\noutput: dialog: applied, owner shows destination\n"
                         r"(.*\n)*output: dialog: add 2\noutput: --balance 4 --stroke-length 6 --level 80$",
                         text), text
    elif case == "missing_plugin":
        rc, pictures, rest, err = run(["--plugin", "nosuch.zpi"], eye)
        assert rc == 1 and not pictures, (rc, pictures, err)
        assert len(rest) == 1 and re.match(r"nosuch.zpi: cannot load the plug-in", rest[0][1]), rest
    elif case == "frame_by_frame":
        # Frames drawn a group at a time (two of these fit a group, the third
        # goes alone) are each what the whole animation drawn in one action
        # gives (--frames 2 holds every frame at once, as the run did
        # before). Progress rises over the groups to 100.
        side = 600
        frames = [pattern(side, side, k) for k in range(3)]
        rc, pictures, rest, err = run(["--trace"], picture("anim", side, side, frames))
        assert rc == 0 and not rest and len(pictures) == 1, (rc, len(pictures), rest, err)
        rc, whole, rest, err = run(["--frames", "2"], picture("anim", side, side, frames))
        assert rc == 0 and not rest and len(whole) == 1, (rc, len(whole), rest, err)
        once = frames_of(whole[0][0])[:3]
        assert len(once) == 3 and once[0] != once[1], "the whole run gave %d frames" % len(once)
        check_picture(*pictures[0], 0, once,
                      [r"output: query 1005 -> 2\n", r"output: violations 0", r"output: query 1005 -> 1\n",
                       r"output: violations 0"])
    elif case == "odd_strips":
        # The stream written in pieces of odd sizes, and a frame whose rows
        # go through the host's strips in three (349, 349 and 2 rows): the
        # results are the golden one and what the host's own BMP run draws.
        width, height = 1000, 700
        tall = pattern(width, height, 5)
        rc, pictures, rest, err = run([], eye + picture("tall", width, height, [tall]), [1, 7, 61, 193, 4099])
        assert rc == 0 and not rest and len(pictures) == 2, (rc, len(pictures), rest, err)
        check_picture(*pictures[0], 0, [expected])
        check_picture(*pictures[1], 0, [run_bmp(tall, width, height, WORK + "/odd_strips")])
    elif case == "broken_streams":
        # A good picture, then a stream that breaks or asks too much: the
        # good one is answered (and what came whole before the break), then
        # one error line and the exit code, never a crash or a wait. Rows:
        # label, stream after the good picture, host options, message, exit
        # code, pictures done.
        side = 600
        two = [pattern(side, side, k) for k in range(2)]
        limits = r"more than the host takes \(at most 65535 pixels a side"
        broken = [
            ("ends inside pixels", picture("x", 7, 5, [small])[:-10], [], "the picture stream ends inside picture 2$", 1, 1),
            ("ends mid-row", picture("x", 7, 5, [small])[:-7 * 3 * 2 - 11], [], "the picture stream ends inside picture 2$", 1, 1),
            ("ends inside record", header(7, 5, 1, 1)[:11], [], "the picture stream ends inside picture 2$", 1, 1),
            ("ends inside name", header(7, 5, 1, 8) + b"abc", [], "the picture stream ends inside picture 2$", 1, 1),
            ("ends before frame 2", header(7, 5, 2, 0) + small, [], "the picture stream ends inside picture 2$", 1, 1),
            # The first group is drawn and sent before the stream breaks.
            ("ends in a later group", header(side, side, 3, 0) + b"".join(two) + two[0][:1000], [],
             "the picture stream ends inside picture 2$", 1, 1),
            ("frame bigger than announced", picture("x", 7, 5, [small + small]), [],
             "picture 3 has no picture record$", 1, 2),
            ("bad magic", header(7, 5, 1, 0, b"ZPIX") + small, [], "picture 2 has no picture record$", 1, 1),
            ("no width", header(0, 5, 1, 0), [], r"picture 2 is 0 x 5 in 1 frames, more than the host takes$", 1, 1),
            ("too wide", header(65536, 1, 1, 0), [], r"picture 2 is 65536 x 1 in 1 frames", 1, 1),
            ("no frames", header(7, 5, 0, 0), [], r"picture 2 is 7 x 5 in 0 frames", 1, 1),
            ("long name", header(7, 5, 1, 4097) + b"n" * 4097, [], r"picture 2 has a name of 4097 bytes$", 1, 1),
            # The limits: just under is taken (the stream then ends inside
            # the picture), just over refused at once with exit 4.
            ("pixels just under", header(20000, 10000, 1, 0), [], "the picture stream ends inside picture 2$", 1, 1),
            ("pixels just over", header(20000, 10001, 1, 0), [], r"picture 2 is 20000 x 10001 in 1 frames, " + limits, 4, 1),
            ("frames just under", header(1, 1, 100000, 0) + b"\x80" * 300000, [], None, 0, 2),
            ("frames just over", header(1, 1, 100001, 0), [], r"picture 2 is 1 x 1 in 100001 frames, " + limits, 4, 1),
            ("frames of a long animation", header(1, 1, 1200000, 0), [], r"picture 2 is 1 x 1 in 1200000 frames, ", 4, 1),
            ("at once just under", header(10000, 5000, 1, 0), ["--frames", "2"], "the picture stream ends inside picture 2$", 1, 1),
            ("at once just over", header(10000, 5001, 1, 0), ["--frames", "2"],
             r"picture 2 is 10000 x 5001 in 2 frames at once, more than the host takes \(at most 65535 pixels a side, 100000 frames and 100 million pixels in all frames\)$", 4, 1),
        ]
        def try_stream(row):
            label, tail, options, message, want_rc, done = row
            try:
                rc, pictures, rest, err = run(options, picture("a", 7, 5, [small]) + tail)
                assert rc == want_rc and len(pictures) == done, (rc, len(pictures), rest, err)
                assert all(code == 0 for _, code in pictures), pictures
                if message is None:
                    assert not rest, rest
                    return None
                assert rest[-1:] and rest[-1][0] == "error" and re.search(message, rest[-1][1]), rest
                # Only what came whole before the break: the first group's
                # progress and frames, never a frame of the broken one.
                assert all(kind in ("progress", "frame") for kind, _ in rest[:-1]), rest
                assert len(frames_of(rest)) in (0, 2), rest[:-1]
                return None
            except AssertionError as error:
                return "%s: %s" % (label, error)
        # Side by side: each is a Wine start.
        with concurrent.futures.ThreadPoolExecutor(len(broken)) as pool:
            failures = [f for f in pool.map(try_stream, broken) if f]
        assert not failures, "\n".join(failures)
    else:
        sys.exit("no case " + case)
    print(case + ": as expected")


if __name__ == "__main__":
    main()
