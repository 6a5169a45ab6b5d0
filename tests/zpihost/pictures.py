#!/usr/bin/env python3
"""Small BMP pictures for the zpihost tests, crafted byte by byte, and a
reader that tells what an output holds. Standard library only.

  pictures.py make DIR              writes the crafted fixtures into DIR
  pictures.py inspect FILE          one line: size, bits, alpha
  pictures.py mutate SEED N SRC DST N mutants of the files in SRC into DST
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import mutants  # noqa: E402

# ---------------------------------------------------------------- writing


def bmp(width, height, pixels, bits=24, alpha_mask=False, top_down=False, header_size=None):
    """pixels: rows top to bottom of (b, g, r[, a]) tuples."""
    if header_size is None:
        header_size = 108 if alpha_mask else 40
    stride = (width * bits // 8 + 3) & ~3
    data = b""
    for row in (pixels if top_down else reversed(pixels)):
        line = b"".join(bytes(p[:bits // 8]) for p in row)
        data += line + b"\0" * (stride - len(line))
    info = struct.pack("<IiiHHIIiiII", header_size, width, -height if top_down else height, 1, bits,
                       3 if alpha_mask else 0, len(data), 2835, 2835, 0, 0)
    if alpha_mask:
        info += struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, 0xFF000000)
    info += b"BGRs" + b"\0" * (header_size - len(info) - 4) if header_size > len(info) else b""
    return b"BM" + struct.pack("<IHHI", 14 + header_size + len(data), 0, 0, 14 + header_size) + info + data


def gradient(width, height):
    return [[((x * 40) % 256, (y * 60) % 256, (x * y * 17) % 256) for x in range(width)]
            for y in range(height)]


def make(folder):
    os.makedirs(folder, exist_ok=True)

    def write(name, data):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)

    write("tiny.bmp", bmp(7, 5, gradient(7, 5)))
    write("plain.bmp", bmp(6, 4, gradient(6, 4)))
    write("top_down.bmp", bmp(6, 4, gradient(6, 4), top_down=True))
    write("x32.bmp", bmp(5, 3, [[p + (7,) for p in row] for row in gradient(5, 3)], bits=32))
    big = bmp(2, 2, [[(1, 2, 3)] * 2] * 2)
    write("huge.bmp", big[:18] + struct.pack("<ii", 60000, 60000) + big[26:])
    # 1000 x 101: 1000 runs of it held at once are more than the host takes.
    write("wide.bmp", bmp(1000, 101, [[(90, 90, 90)] * 1000] * 101))
    tiny = bmp(7, 5, gradient(7, 5))
    write("damaged.bmp", tiny[:len(tiny) - 20])
    # 8 bits a pixel with a palette of 256 greys: a kind zpihost leaves to the command.
    palette_data = bytes(y * 60 + x for y in range(4) for x in range(8))
    palette_info = struct.pack("<IiiHHIIiiII", 40, 8, 4, 1, 8, 0, len(palette_data), 0, 0, 256, 0)
    palette_table = b"".join(bytes((i, i, i, 0)) for i in range(256))
    write("palette.bmp", b"BM" + struct.pack("<IHHI", 14 + 40 + 1024 + len(palette_data), 0, 0, 14 + 40 + 1024) +
          palette_info + palette_table + palette_data)
    write("text.bmp", b"not a picture, only a text with the extension of one\n")
    # Alpha: bright colours hidden under transparent pixels, partial alpha.
    alpha_row = [0, 255, 128, 255, 0, 64]
    write("alpha32.bmp", bmp(6, 4, [[(20 * x, 40 * y, 200, alpha_row[x]) for x in range(6)]
                                    for y in range(4)], bits=32, alpha_mask=True))
    # Names that are no ASCII, and one that starts with a dash.
    write("\u00e9t\u00e9 \u00f1.bmp", bmp(3, 2, gradient(3, 2)))
    write("-dash.bmp", bmp(3, 2, gradient(3, 2)))

# ---------------------------------------------------------------- reading


def bmp_read(data):
    assert data[:2] == b"BM", "not a BMP"
    offset, header = struct.unpack("<I", data[10:14])[0], struct.unpack("<I", data[14:18])[0]
    width, height, _, bits, compression = struct.unpack("<iiHHI", data[18:34])
    props = {"size": "%dx%d" % (width, abs(height)), "bits": bits}
    if bits == 32 and compression == 3 and header >= 56 and struct.unpack("<I", data[66:70])[0] == 0xFF000000:
        stride = width * 4
        rows = [data[offset + y * stride:offset + (y + 1) * stride] for y in range(abs(height))]
        if height > 0:
            rows.reverse()
        props["alpha"] = bytes(row[x * 4 + 3] for row in rows for x in range(width)).hex()
    return props


def bmp_complete(data):
    """1 when a 24- or 32-bit BMP holds all the rows its header declares."""
    props = bmp_read(data)
    offset = struct.unpack("<I", data[10:14])[0]
    width, height = (int(v) for v in props["size"].split("x"))
    return len(data) >= offset + ((width * props["bits"] // 8 + 3) & ~3) * height


def inspect(path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        return bmp_read(data)
    except (AssertionError, struct.error):
        raise SystemExit("%s: not a BMP picture" % path)

# ---------------------------------------------------------------- running


def run_host(emulator, host, args, cwd, timeout=100):
    """zpihost's exit code, stdout and stderr. Output goes through files, not
    pipes: a wineserver started by the run would hold a pipe open for its
    seconds of lingering after the program ends."""
    import subprocess
    import tempfile
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run(["sh", emulator, host, *args], cwd=cwd, stdin=subprocess.DEVNULL,
                              stdout=out, stderr=err, timeout=timeout).returncode
        texts = []
        for f in (out, err):
            f.seek(0)
            texts.append(f.read().decode("utf-8", "replace"))
    return code, texts[0], texts[1]

# ---------------------------------------------------------------- mutating


def enlarge_size(rng, data):
    """The BMP's width or height made larger, or negative."""
    at = rng.choice([18, 22])
    old = struct.unpack_from("<i", data, at)[0]
    new = rng.choice([old * rng.randrange(2, 9), 2 ** 31 - 1, -(2 ** 31), -old,
                      rng.randrange(2 ** 31)])
    struct.pack_into("<i", data, at, new)


def mutate(seed, count, source, target):
    """Mutants of the BMP files in source: truncated, bytes flipped (mostly
    in the headers), or a size made larger, a little or far beyond what the
    host takes."""
    mutants.mutate(seed, count, source, target, enlarge_size)


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    elif sys.argv[1] == "inspect":
        props = inspect(sys.argv[2])
        print(" ".join("%s=%s" % item for item in props.items()))
    elif sys.argv[1] == "mutate":
        mutate(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5])
    else:
        raise SystemExit(__doc__)
