#!/usr/bin/env python3
"""Pictures for the charcoal command's tests, made by other programs
(ImageMagick's convert, libvips' vips, exiftool) and never by ours, and a
reader that tells what an output holds, through vipsheader and exiftool.

  pictures.py make DIR SAMPLES PHOTO.ppm  writes the fixtures into DIR
  pictures.py inspect FILE                one line: size, frames, delays, metadata, ...
"""
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import mutants  # noqa: E402
import zlib



def tool(*args, cwd=None):
    if shutil.which(args[0]) is None:
        raise SystemExit("%s is not installed here (scripts/setup.sh installs it)" % args[0])
    done = subprocess.run(args, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True)
    if done.returncode != 0:
        raise SystemExit("%s failed (%d): %s" % (" ".join(args), done.returncode,
                                                 done.stderr.decode("utf-8", "replace")))
    return done.stdout


# ---------------------------------------------------------------- making


def raw_png(folder, name, width, height, pixels, channels):
    """A PNG of the given bytes, encoded by convert (8 bits a sample)."""
    raw = os.path.join(folder, name + ".raw")
    with open(raw, "wb") as f:
        f.write(bytes(pixels))
    kind = {1: "gray", 3: "rgb", 4: "rgba"}[channels]
    prefix = {1: "PNG8", 3: "PNG24", 4: "PNG32"}[channels] if channels != 1 else "PNG"
    tool("convert", "-size", "%dx%d" % (width, height), "-depth", "8", "%s:%s" % (kind, raw),
         "%s:%s" % (prefix, os.path.join(folder, name)))
    os.remove(raw)


def gradient(width, height):
    return [v for y in range(height) for x in range(width)
            for v in ((x * 40) % 256, (y * 60) % 256, (x * y * 17) % 256)]


ALPHA_ROW = [0, 255, 128, 255, 0, 64]


def rgba_pixels():
    """6 x 4, bright colours under transparent pixels, partial alpha."""
    return [v for y in range(4) for x in range(6) for v in (250, 20 * x, 40 * y, ALPHA_ROW[x])]


def patch_png_size(data, width, height):
    header = struct.pack(">II", width, height) + data[24:29]
    return (data[:16] + header + struct.pack(">I", zlib.crc32(b"IHDR" + header)) + data[33:])


def grey_profile(description="Plain grey"):
    """A minimal ICC grey profile (v2: description, white point, a gamma of
    2.2), written here: no profile of this machine is needed."""
    def padded(body):
        return body + bytes(-len(body) % 4)

    text = description.encode() + b"\0"
    tags = [(b"desc", b"desc" + bytes(4) + struct.pack(">I", len(text)) + text + bytes(78)),
            (b"wtpt", b"XYZ " + bytes(4) + struct.pack(">iii", 0xF6D6, 0x10000, 0xD32D)),
            (b"kTRC", b"curv" + bytes(4) + struct.pack(">IH", 1, 0x0233)),
            (b"cprt", b"text" + bytes(4) + b"No copyright\0")]
    table, body = struct.pack(">I", len(tags)), b""
    for signature, data in tags:
        table += signature + struct.pack(">II", 128 + 4 + 12 * len(tags) + len(body), len(data))
        body += padded(data)
    header = (struct.pack(">I", 128 + len(table) + len(body)) + bytes(4) +
              struct.pack(">I", 0x02100000) + b"mntrGRAYXYZ " + struct.pack(">6H", 2024, 1, 1, 0, 0, 0) +
              b"acsp" + bytes(28) + struct.pack(">iii", 0xF6D6, 0x10000, 0xD32D) + bytes(48))
    return header + table + body


def tiff_pages(data):
    """Offsets of each page's width and height values (little-endian TIFF)."""
    assert data[:4] == b"II*\0", "not a little-endian TIFF"
    ifd, pages = struct.unpack_from("<I", data, 4)[0], []
    while ifd:
        count = struct.unpack_from("<H", data, ifd)[0]
        found = {}
        for i in range(count):
            tag, kind = struct.unpack_from("<HH", data, ifd + 2 + 12 * i)
            if tag in (256, 257):
                found[tag] = (ifd + 10 + 12 * i, "<H" if kind == 3 else "<I")
        pages.append(found)
        ifd = struct.unpack_from("<I", data, ifd + 2 + 12 * count)[0]
    return pages


def webp_animation(still, frames):
    """An animated WebP of frames copies of a still lossless WebP's frame,
    written chunk by chunk (libvips' saver merges frames that repeat)."""
    with open(still, "rb") as f:
        data = f.read()
    at = data.find(b"VP8L")
    image = data[at:at + 8 + struct.unpack_from("<I", data, at + 4)[0]]

    def chunk(tag, body):
        return tag + struct.pack("<I", len(body)) + body + b"\0" * (len(body) % 2)

    frame = chunk(b"ANMF", bytes(12) + (100).to_bytes(3, "little") + b"\0" + chunk(b"VP8L", image[8:]))
    body = (b"WEBP" + chunk(b"VP8X", b"\x02" + bytes(9)) + chunk(b"ANIM", bytes(6)) +
            frame * frames)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def gif_animation(still, frames):
    """A GIF of frames copies of a still GIF's one image (its extensions and
    descriptor with its data), after its header and global colour table."""
    with open(still, "rb") as f:
        data = f.read()
    start = 13 + (3 << ((data[10] & 7) + 1) if data[10] & 0x80 else 0)
    return data[:start] + data[start:data.rindex(b"\x3b")] * frames + b"\x3b"


def make(folder, samples, photo):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)

    def path(name):
        return os.path.join(folder, name)

    def write(name, data):
        with open(path(name), "wb") as f:
            f.write(data)

    def read(name):
        with open(path(name), "rb") as f:
            return f.read()

    raw_png(folder, "tiny.png", 7, 5, gradient(7, 5), 3)
    raw_png(folder, "plain.png", 6, 4, gradient(6, 4), 3)
    raw_png(folder, "rgba.png", 6, 4, rgba_pixels(), 4)
    raw_png(folder, "grey.png", 6, 4, [(x * 40 + y * 9) % 256 for y in range(4) for x in range(6)], 1)
    # What a viewer shows of it on white and on black paper.
    for paper in ("white", "black"):
        tool("convert", path("rgba.png"), "-background", paper, "-flatten",
             "PNG24:" + path("rgba_on_%s.png" % paper))
    tool("convert", path("plain.png"), "-depth", "16", "PNG48:" + path("rgb16.png"))
    tool("vips", "colourspace", path("grey.png"), path("grey16.png"), "grey16")
    tool("convert", path("rgba.png"), "-depth", "16", "PNG64:" + path("rgba16.png"))
    tool("convert", path("plain.png"), "-colors", "8", "PNG8:" + path("palette.png"))
    for name in ("été ñ.png", "-dash.png"):
        raw_png(folder, name, 3, 2, gradient(3, 2), 3)
    write("text.png", b"This is a note, not a picture.\n")
    write("notes.txt", b"Shot at dusk, tripod.\n")
    write("empty.png", b"")
    tiny = read("tiny.png")
    idat = tiny.index(b"IDAT")
    write("damaged.png", tiny[:idat + 8] + bytes(b ^ 0x5A for b in tiny[idat + 8:idat + 40]))

    # The GIF that lost its delays to Wine's decoder: ImageMagick's, with the
    # application extension after each graphic control extension.
    for colour in ("red", "lime", "blue"):
        tool("convert", "-size", "7x5", "xc:" + colour, "-depth", "8", "PNG24:" + path(colour + ".png"))
    tool("convert", "-delay", "10", path("red.png"), "-delay", "20", path("lime.png"),
         "-delay", "30", path("blue.png"), "-loop", "3", path("anim.gif"))
    tool("vips", "copy", path("anim.gif") + "[n=-1]", path("anim.webp"))
    tool("convert", path("red.png"), path("lime.png"), path("blue.png"), path("pages.tif"))
    # GIF transparency: a diagonal band of transparent pixels.
    tool("convert", path("rgba.png"), "-channel", "A", "-threshold", "50%", path("transparent.gif"))
    # GIF frames to compose: red; a lime square "restored to background"
    # after it (cleared to transparent); a blue square reaching past the
    # screen's corner.
    tool("convert", "-dispose", "none", "-size", "4x3", "xc:red", "-dispose", "background",
         "-page", "4x3+0+0", "-size", "2x2", "xc:lime", "-dispose", "none", "-page", "4x3+3+2",
         "-size", "2x2", "xc:blue", path("cleared.gif"))
    # 5001 frames of one pixel, red and green in turn (libvips reads 4097):
    # a two-colour table, then each frame's control, descriptor and pixel.
    frame = b"\x21\xf9\x04\x04\x01\x00\x00\x00" + b"\x2c" + struct.pack("<HHHHB", 0, 0, 1, 1, 0)
    pixel = [b"\x02\x02\x44\x01\x00", b"\x02\x02\x4c\x01\x00"]
    write("long.gif", b"GIF89a" + struct.pack("<HHBBB", 1, 1, 0x80, 0, 0) + b"\xff\0\0\0\xff\0" +
          b"".join(frame + pixel[i % 2] for i in range(5001)) + b"\x3b")
    # A few kilobytes that declare a screen of 180 million pixels and 1000
    # frames, beyond the pixels a picture may have in all; and 111 frames of
    # it, within them (a comment makes the file large enough to hold them),
    # whose drawing one file a frame would take some 80 GB.
    screen = b"GIF89a" + struct.pack("<HHBBB", 60000, 3000, 0x80, 0, 0) + b"\xff\0\0\0\xff\0"
    write("vast_frames.gif", screen + b"".join(frame + pixel[i % 2] for i in range(1000)) + b"\x3b")
    comment = b"\x21\xfe" + (b"\xff" + b"c" * 255) * 80 + b"\0"
    write("vast_memory.gif",
          screen + comment + b"".join(frame + pixel[i % 2] for i in range(111)) + b"\x3b")

    # Odd sizes, every colour different: a plasma as a plain BMP for the host
    # program itself, and as a PNG with a gradient for alpha.
    tool("convert", "-seed", "7", "-size", "37x23", "plasma:fractal", "-depth", "8",
         "PNG24:" + path("plasma.png"))
    tool("convert", path("plasma.png"), "-type", "TrueColor", "BMP3:" + path("plasma.bmp"))
    tool("convert", path("plasma.png"), "(", "-size", "37x23", "gradient:", ")", "-alpha", "off",
         "-compose", "CopyOpacity", "-composite", "-depth", "8", "PNG32:" + path("plasma_alpha.png"))
    os.remove(path("plasma.png"))

    # A photograph crop, and its pixels as a PNG for the golden model.
    tool("convert", photo, "PNG24:" + path("photo.png"))
    tool("convert", path("photo.png"), "-quality", "92", path("photo.jpg"))
    # Colour profiles: a wide-gamut RGB one (kept), a CMYK JPEG (converted).
    tool("vips", "icc_transform", path("photo.png"), path("p3.png"), "p3")
    tool("vips", "icc_transform", path("photo.png"), path("p3.jpg") + "[Q=95]", "p3")
    tool("vips", "icc_transform", path("photo.png"), path("cmyk.jpg") + "[Q=95]", "cmyk")
    tool("vips", "icc_transform", path("cmyk.jpg"), path("cmyk_shown.png"), "srgb", "--embedded")
    # A grey profile on colour pixels (RGB, RGB with alpha, CMYK), which no
    # conversion fits, and on grey ones, which it fits.
    write("grey.icc", grey_profile())
    for source, target, options in (("photo.png", "grey_profile.jpg", ",Q=95"),
                                    ("rgba.png", "grey_profile.tif", ""),
                                    ("rgba.png", "grey_profile.webp", ",lossless"),
                                    ("cmyk.jpg", "grey_profile_cmyk.jpg", ",Q=95"),
                                    ("grey.png", "grey_profile_grey.jpg", ",Q=95")):
        tool("vips", "copy", path(source), path(target) + "[profile=%s%s]" % (path("grey.icc"), options))
    # Its pixels as they are (libwebp changes those that alpha hides).
    tool("vips", "copy", path("grey_profile.webp"), path("grey_profile_webp.png") + "[strip]")
    # EXIF (a camera maker and a date), XMP, and an orientation: turn the
    # stored 64 x 48 a quarter clockwise to show it.
    shutil.copy(path("photo.jpg"), path("tagged.jpg"))
    tag = ["exiftool", "-q", "-overwrite_original", "-Make=Ashgrove Optics",
           "-DateTimeOriginal=2024:05:06 07:08:09", "-XMP-dc:Title=Harbour at dusk"]
    tool(*tag, path("tagged.jpg"))
    shutil.copy(path("tagged.jpg"), path("oriented.jpg"))
    tool("exiftool", "-q", "-overwrite_original", "-Orientation#=6", path("oriented.jpg"))
    tool("convert", path("photo.png"), "-orient", "RightTop", path("oriented.tif"))
    shutil.copy(path("photo.png"), path("tagged.png"))
    tool(*tag, path("tagged.png"))
    tool("convert", path("photo.png"), "-units", "PixelsPerInch", "-density", "300", path("dpi.png"))
    # The sample photograph, turned by its EXIF orientation.
    tool("vips", "copy", os.path.join(samples, "chelsea.png"), path("chelsea_turned.jpg") + "[Q=90]")
    tool("exiftool", "-q", "-overwrite_original", "-Orientation#=6", path("chelsea_turned.jpg"))
    tool("convert", path("rgba.png"), path("alpha32.bmp"))
    tool("convert", path("photo.png"), path("photo.bmp"))
    # HEIF and AVIF, the tagged ones with the JPEG's EXIF and XMP.
    for name, source in (("photo.heic", "photo.png"), ("tagged.heic", "tagged.jpg"),
                         ("tagged.avif", "tagged.jpg")):
        try:
            tool("vips", "copy", path(source), path(name))
            tool("vipsheader", path(name))
        except SystemExit as why:
            if os.path.exists(path(name)):
                os.remove(path(name))
            # The cases that need it skip, and say why.
            write(name + ".skip", ("libheif cannot encode %s here: %s" % (name, why)).encode())

    # PNM as raw converters and Netpbm write it, and JPEG XL.
    tool("convert", path("photo.png"), path("photo.ppm"))
    tool("convert", path("plain.png"), path("plain.ppm"))
    tool("convert", path("grey.png"), path("grey.pgm"))
    tool("vips", "copy", path("photo.png"), path("photo.jxl"))
    tool("vips", "copy", path("plain.png"), path("plain.jxl"))

    # Headers that declare far more than the host takes, over a few bytes.
    tool("convert", "-size", "1x1", "xc:white", path("one.gif"))
    tool("vips", "copy", path("one.gif"), path("one.webp") + "[lossless,strip]")
    one = read("one.gif")
    write("wrap.gif", one[:6] + struct.pack("<HH", 65535, 21846) + one[10:])
    write("huge_screen.gif", one[:6] + struct.pack("<HH", 65535, 65535) + one[10:])
    os.remove(path("one.gif"))
    tool("convert", "-size", "2x2", "xc:gray", "BMP3:" + path("small.bmp"))
    small = read("small.bmp")
    write("huge.bmp", small[:18] + struct.pack("<ii", 60000, 60000) + small[26:])
    os.remove(path("small.bmp"))
    write("huge.png", patch_png_size(read("tiny.png"), 20000, 20000))
    # Within the host's limits, but more pixels than a file of their bytes
    # can hold: a PNG, and a GIF of five frames on a vast screen.
    tool("convert", "-size", "1x1", "xc:white", "-strip", "PNG24:" + path("one.png"))
    write("vast.png", patch_png_size(read("one.png"), 14000, 14000))
    os.remove(path("one.png"))
    write("vast_screen.gif", b"GIF89a" + struct.pack("<HHBBB", 14000, 14000, 0x80, 0, 0) +
          b"\xff\0\0\0\xff\0" + b"".join(frame + pixel[i % 2] for i in range(5)) + b"\x3b")
    # PNM headers over too few values: none at all, some, a vast size in a
    # few bytes, in ASCII; too few bytes in binary (grey, colour, bits).
    for name, data in (("header.pgm", b"P2\n4 3\n255\n"), ("few.ppm", b"P3\n2 2\n255\n1 2 3 4 5\n"),
                       ("few.pbm", b"P1\n8 2\n0 1 0 1\n"), ("vast.pgm", b"P2\n3000 3000\n255\n"),
                       ("vast.ppm", b"P3\n14000 14000\n255\n0\n"), ("short.ppm", b"P6\n4 3\n255\nabc"),
                       ("short.pbm", b"P4\n16 4\n\xff\0")):
        write(name, data)
    # ASCII PNM as ImageMagick writes it, values apart.
    tool("convert", path("plain.png"), "-compress", "none", path("ascii.ppm"))
    tool("convert", path("plain.png"), "-threshold", "50%", "-compress", "none", path("ascii.pbm"))
    tool("convert", "-size", "2x2", "xc:gray", "xc:white", "-compress", "none", path("two.tif"))
    data = bytearray(read("two.tif"))
    for tag in (256, 257):
        at, form = tiff_pages(bytes(data))[1][tag]
        struct.pack_into(form, data, at, 60000)
    write("huge_page.tif", bytes(data))
    os.remove(path("two.tif"))

    # Long sequences: a GIF of more frames than libvips reads, a TIFF of
    # pages that libvips alone reads in time growing with their square, a
    # WebP of one frame more than the command reads; and a TIFF whose pages
    # differ in size.
    tool("vips", "black", path("long.v"), "1", "5001")
    tool("vips", "copy", path("long.v"), path("long.gif") + "[page-height=1]")
    tool("vips", "black", path("pages.v"), "1", "3000")
    tool("vips", "copy", path("pages.v"), path("long.tif") + "[page-height=1]")
    for name in ("long.v", "pages.v"):
        os.remove(path(name))
    write("long.webp", webp_animation(path("one.webp"), 100001))
    os.remove(path("one.webp"))
    # Frames that one above another pass libvips' 10 million rows; a picture
    # wider than JPEG (65500) and WebP (16383) hold.
    tool("vips", "black", path("tall.v"), "1", "65535")
    tool("vips", "copy", path("tall.v"), path("tall.gif"))
    write("tall_frames.gif", gif_animation(path("tall.gif"), 153))
    tool("vips", "black", path("wide.png"), "65501", "1")
    for name in ("tall.v", "tall.gif"):
        os.remove(path(name))
    tool("convert", "-size", "7x5", "xc:red", "-size", "4x3", "xc:blue", "-size", "7x5", "xc:lime",
         path("mixed.tif"))
    # Pages whose last directories a cut left beyond the file's end.
    tool("vips", "black", path("cut.v"), "16", "48")
    tool("vips", "copy", path("cut.v"), path("cut_pages.tif") + "[page-height=16]")
    os.remove(path("cut.v"))
    write("cut_pages.tif", read("cut_pages.tif")[:len(read("cut_pages.tif")) * 3 // 5])
    # A scan of 12 A4 pages at 300 dpi, more pixels in all than the host
    # holds at once.
    tool("vips", "black", path("scan.tif") + "[page-height=3508,compression=deflate]", "2480",
         str(12 * 3508), "--bands", "3")

    # An output that exists and may not be written.
    shutil.copy(path("plain.png"), path("readonly.png"))
    os.chmod(path("readonly.png"), 0o444)

    # Seeds of every format for the mutation sweep.
    os.makedirs(path("seeds"))
    for name in ("tiny.png", "rgba.png", "palette.png", "grey16.png", "anim.gif", "anim.webp",
                 "pages.tif", "oriented.jpg", "cmyk.jpg", "alpha32.bmp", "transparent.gif",
                 "cleared.gif", "tagged.heic", "tagged.avif", "mixed.tif", "plain.ppm",
                 "grey.pgm", "plain.jxl", "grey_profile.tif", "grey_profile.webp", "ascii.ppm",
                 "ascii.pbm"):
        if os.path.exists(path(name)):
            shutil.copy(path(name), path("seeds"))
    # A batch of photographs large enough to be stopped in the middle.
    os.makedirs(path("batch"))
    tool("convert", os.path.join(samples, "coffee.png"), "-resize", "1600x1200!", "-quality", "90",
         path("batch/p01.jpg"))
    for n in range(2, 17):
        shutil.copy(path("batch/p01.jpg"), path("batch/p%02d.jpg" % n))

    # Long sequences for the sweep: a GIF of 64 frames, each its own colour
    # and delay, and a TIFF of 24 pages in three sizes.
    frames = []
    for n in range(64):
        frames += ["-delay", str(2 + n % 7), "-size", "5x4",
                   "xc:rgb(%d,%d,%d)" % (n * 4, 255 - n * 4, (n * 37) % 256)]
    # (+dither -colors: ImageMagick's own quantizing takes 0.1 s a frame)
    tool("convert", *frames, "-loop", "0", "+dither", "-colors", "64", path("frames64.gif"))
    pages = []
    for n in range(24):
        pages += ["-size", ("7x5", "3x2", "9x4")[n % 3], "xc:rgb(%d,%d,90)" % (n * 10, 250 - n * 10)]
    tool("convert", *pages, path("pages_mixed.tif"))
    for name in ("frames64.gif", "pages_mixed.tif"):
        shutil.copy(path(name), path("seeds"))


# ---------------------------------------------------------------- reading


def header(path):
    """vipsheader's fields of a file, as texts."""
    fields = {}
    for line in tool("vipsheader", "-a", path).decode("utf-8", "replace").splitlines():
        name, _, value = line.partition(": ")
        fields.setdefault(name.strip(), value.strip())
    return fields


def tags(path):
    out = tool("exiftool", "-j", "-n", "-Make", "-DateTimeOriginal", "-XMP:Title", "-Orientation",
               "-ICC_Profile:ProfileDescription", path)
    return json.loads(out)[0]


def samples(path, first, count, page=None):
    """Bytes of `count` bands from band `first`, of one page or all of them."""
    source = path + ("[page=%d]" % page if page is not None else "[n=-1]" if multi_page(path) else "")
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "bands.pnm")
        tool("vips", "extract_band", source, out, str(first), "--n", str(count))
        with open(out, "rb") as f:
            data = f.read()
    text = re.sub(rb"#[^\n]*\n", b"\n", data[:200])
    fields = text.split(None, 4)
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[-width * height * count:]


def multi_page(path):
    return int(header(path).get("n-pages", "1")) > 1


def inspect(path):
    fields = header(path)
    frames = int(fields.get("n-pages", "1"))
    height = int(fields.get("page-height", fields["height"])) if frames > 1 else int(fields["height"])
    props = {"size": "%sx%d" % (fields["width"], height), "frames": frames,
             "bands": fields["bands"], "format": fields["format"],
             "space": fields["interpretation"], "loader": fields.get("vips-loader", "?")}
    if 1 < frames <= 16 and props["loader"] == "tiffload":
        # A TIFF's pages may each have a size of their own.
        sizes = [header(path + "[page=%d]" % page) for page in range(frames)]
        props["pages"] = ",".join("%sx%s" % (size["width"], size["height"]) for size in sizes)
    if "delay" in fields:
        props["delays"] = ",".join(fields["delay"].split())
    if "loop" in fields:
        props["loop"] = fields["loop"]
    found = tags(path)
    for key, name in (("icc", "ProfileDescription"), ("make", "Make"), ("date", "DateTimeOriginal"),
                      ("title", "Title"), ("orientation", "Orientation")):
        if name in found:
            props[key] = str(found[name]).replace(" ", "_")
    if "jpeg-chroma-subsample" in fields:
        props["subsample"] = fields["jpeg-chroma-subsample"]
    xres = float(fields.get("xres", "0"))
    if fields.get("resolution-unit") == "in" or xres > 1.01:
        props["dpi"] = "%dx%d" % (round(xres * 25.4), round(float(fields["yres"]) * 25.4))
    bands = int(fields["bands"])
    if bands in (2, 4) and fields["format"] == "uchar" and fields["interpretation"] != "cmyk":
        _, _, alpha = samples(path, bands - 1, 1)
        props["alpha"] = alpha.hex() if len(alpha) <= 48 else "sha1-" + hashlib.sha1(alpha).hexdigest()[:12]
    return props


def shown(path):
    """The colours as a viewer shows them: sRGB through the file's profile."""
    with tempfile.TemporaryDirectory() as scratch:
        converted = os.path.join(scratch, "srgb.v")
        if "icc-profile-data" in header(path):
            tool("vips", "icc_transform", path, converted, "srgb", "--embedded")
        else:
            tool("vips", "colourspace", path, converted, "srgb")
        return samples(converted, 0, 3)[2]


def psnr(first, second, shown=False):
    """How close the colours of two pictures of one size are, in dB (99 when
    equal); with shown, as a viewer shows them."""
    import math
    a, b = (globals()["shown"](p) if shown else samples(p, 0, 3)[2] for p in (first, second))
    if len(a) != len(b):
        raise SystemExit("%s and %s differ in size" % (first, second))
    error = sum((x - y) ** 2 for x, y in zip(a, b)) / len(a)
    return 99.0 if error == 0 else 10 * math.log10(255 * 255 / error)


# ---------------------------------------------------------------- running


def run(command, args, cwd, timeout=30, env=None, stdin=None, preexec=None, pass_fds=()):
    """A program's exit code, stdout and stderr, its standard input the file
    stdin (or none), and the descriptors pass_fds open at their numbers. Output goes through files, not pipes: a wineserver
    started by the run would hold a pipe open for its seconds of lingering
    after the program ends. A run past its time is a hang: it is ended with
    everything it started, and the case fails. preexec runs in the child
    before the program (its limits, its user)."""
    import signal
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            open(stdin or os.devnull, "rb") as given:
        process = subprocess.Popen([command, *args], cwd=cwd, stdin=given, stdout=out,
                                   stderr=err, env=env, start_new_session=True,
                                   preexec_fn=preexec, pass_fds=pass_fds)
        try:
            code = process.wait(timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            code = None
        texts = []
        for f in (out, err):
            f.seek(0)
            texts.append(f.read().decode("utf-8", "replace"))
    if code is None:
        raise SystemExit("%s %s: still running after %d s (a hang?), ended\n--- stdout:\n%s\n"
                         "--- stderr:\n%s" % (command, " ".join(args), timeout, *texts))
    return code, texts[0], texts[1]


# ---------------------------------------------------------------- mutating


def size_offsets(data):
    """Where a file keeps its width and height, and their byte order."""
    if data[:4] == b"\x89PNG":
        return [(16, ">I"), (20, ">I")]
    if data[:3] == b"GIF":
        offsets = [(6, "<H"), (8, "<H")]
        at = data.find(b"\x2c", 13)
        if at > 0:
            offsets += [(at + 1, "<H"), (at + 3, "<H"), (at + 5, "<H"), (at + 7, "<H")]
        return offsets
    if data[:2] == b"BM":
        return [(18, "<i"), (22, "<i")]
    if data[:4] == b"II*\0":
        return [spot for page in tiff_pages(data) for spot in page.values()]
    if data[:2] == b"\xff\xd8":
        at = max(data.find(b"\xff\xc0"), data.find(b"\xff\xc2"))
        return [(at + 5, ">H"), (at + 7, ">H")] if at > 0 else []
    if data[:4] == b"RIFF":
        at = data.find(b"ANIM")
        return [(at + 12, "<H")] if at > 0 else []
    return []


def enlarge_pnm(rng, data):
    """PNM's width or height, written in decimal, made larger."""
    fields = list(re.finditer(rb"\d+", bytes(data[2:40])))[:2]
    if fields:
        field = rng.choice(fields)
        new = rng.choice([int(field.group()) * rng.randrange(2, 9), 2 ** 31 - 1, 10 ** 12])
        data[2 + field.start():2 + field.end()] = str(new).encode()


def enlarge_size(rng, data):
    """A size field made larger: a little, or far beyond what the host takes."""
    if data[:1] == b"P" and data[1:2] in b"123456F":
        return enlarge_pnm(rng, data)
    offsets = size_offsets(bytes(data))
    if offsets:
        at, form = rng.choice(offsets)
        if at + struct.calcsize(form) <= len(data):
            old = struct.unpack_from(form, data, at)[0]
            limit = 65535 if form[1] == "H" else 2 ** 31 - 1
            new = rng.choice([old * rng.randrange(2, 9), limit, rng.randrange(limit)])
            struct.pack_into(form, data, at, min(max(new, 0), limit))


def mutate(seed, count, source, target):
    mutants.mutate(seed, count, source, target, enlarge_size)


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "make":
        make(*sys.argv[2:5])
    elif len(sys.argv) == 3 and sys.argv[1] == "inspect":
        print(" ".join("%s=%s" % item for item in inspect(sys.argv[2]).items()))
    else:
        raise SystemExit(__doc__)
