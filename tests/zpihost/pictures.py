#!/usr/bin/env python3
"""Small pictures for the zpihost tests, crafted byte by byte, and a reader
that tells what an output holds. Standard library only.

  pictures.py make DIR [PHOTO.ppm]  writes the crafted fixtures into DIR
  pictures.py inspect FILE          one line: size, frames, delays, alpha, ...
  pictures.py psnr A.png B.png      how close the colours of two PNGs are, in dB
  pictures.py exif IN OUT N         a copy of JPEG IN with EXIF orientation N
  pictures.py mutate SEED N SRC DST N mutants of the files in SRC into DST
"""
import os
import random
import struct
import sys
import zlib

# ---------------------------------------------------------------- writing


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png(width, height, rows, colour_type, extra=b""):
    """rows: bytes per row without the filter byte; colour_type 2 or 6."""
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    data = zlib.compress(b"".join(b"\0" + row for row in rows))
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + extra +
            png_chunk(b"IDAT", data) + png_chunk(b"IEND", b""))


def icc_profile():
    """A small matrix/TRC RGB profile made here (libpng keeps only profiles
    with the usual tags): description, white point, primaries, gamma 2.2."""
    def xyz(x, y, z):
        return struct.pack(">4sIiii", b"XYZ ", 0, round(x * 65536), round(y * 65536), round(z * 65536))
    text = b"zpihost test profile\0"
    tags = [(b"desc", struct.pack(">4sII", b"desc", 0, len(text)) + text + b"\0" * 79),
            (b"wtpt", xyz(0.9642, 1.0, 0.8249)),
            (b"rXYZ", xyz(0.4361, 0.2225, 0.0139)), (b"gXYZ", xyz(0.3851, 0.7169, 0.0971)),
            (b"bXYZ", xyz(0.1431, 0.0606, 0.7141))]
    tags += [(name, struct.pack(">4sIIH", b"curv", 0, 1, 0x0233) + b"\0\0")
             for name in (b"rTRC", b"gTRC", b"bTRC")]
    table, data = b"", b""
    at = 132 + 12 * len(tags)
    for name, body in tags:
        body += b"\0" * (-len(body) % 4)
        table += struct.pack(">4sII", name, at + len(data), len(body))
        data += body
    header = bytearray(128)
    struct.pack_into(">I", header, 0, 132 + len(table) + len(data))
    struct.pack_into(">I", header, 8, 0x02100000)
    header[12:16], header[16:20], header[20:24] = b"mntr", b"RGB ", b"XYZ "
    header[36:40] = b"acsp"
    header[68:80] = xyz(0.9642, 1.0, 0.8249)[8:]
    return bytes(header) + struct.pack(">I", len(tags)) + table + data


def lzw_gif(indices, min_size):
    """GIF LZW, codes growing as decoders expect, table restarted when full."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    out, bits, count = bytearray(), 0, 0
    table, next_code, size = {}, end + 1, min_size + 1

    def put(code):
        nonlocal bits, count, size
        bits |= code << count
        count += size
        while count >= 8:
            out.append(bits & 255)
            bits >>= 8
            count -= 8
        if next_code >= (1 << size) and size < 12:
            size += 1

    put(clear)
    prefix = indices[0]
    for value in indices[1:]:
        key = (prefix, value)
        if key in table:
            prefix = table[key]
            continue
        put(prefix)
        prefix = value
        if next_code >= 4095:
            put(clear)
            table, next_code, size = {}, end + 1, min_size + 1
        else:
            table[key] = next_code
            next_code += 1
    put(prefix)
    put(end)
    if count:
        out.append(bits & 255)
    blocks = b"".join(bytes([len(out[i:i + 255])]) + out[i:i + 255] for i in range(0, len(out), 255))
    return bytes([min_size]) + blocks + b"\0"


def gif(width, height, palette, frames, loop=None):
    """frames: (left, top, w, h, indices, delay, disposal, transparent index or None)."""
    bits = max(1, (len(palette) - 1).bit_length())
    table = b"".join(bytes(c) for c in palette) + b"\0" * 3 * ((1 << bits) - len(palette))
    out = b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80 | 0x70 | (bits - 1), 0, 0) + table
    if loop is not None:
        out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01" + struct.pack("<H", loop) + b"\0"
    for left, top, w, h, indices, delay, disposal, transparent in frames:
        packed = disposal << 2 | (1 if transparent is not None else 0)
        out += b"\x21\xf9\x04" + struct.pack("<BHB", packed, delay, transparent or 0) + b"\0"
        out += b"\x2c" + struct.pack("<HHHHB", left, top, w, h, 0) + lzw_gif(indices, max(2, bits))
    return out + b";"


def bmp(width, height, pixels, bits=24, alpha_mask=False):
    """pixels: rows top to bottom of (b, g, r[, a]) tuples."""
    header_size = 108 if alpha_mask else 40
    stride = (width * bits // 8 + 3) & ~3
    data = b""
    for row in reversed(pixels):
        line = b"".join(bytes(p[:bits // 8]) for p in row)
        data += line + b"\0" * (stride - len(line))
    info = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, bits,
                       3 if alpha_mask else 0, len(data), 2835, 2835, 0, 0)
    if alpha_mask:
        info += struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, 0xFF000000) + b"BGRs" + b"\0" * 48
    return b"BM" + struct.pack("<IHHI", 14 + header_size + len(data), 0, 0, 14 + header_size) + info + data


def packbits(data, row_bytes):
    """PackBits row by row, literal stretches only: valid and simple."""
    out = b""
    for at in range(0, len(data), row_bytes):
        row = data[at:at + row_bytes]
        for start in range(0, len(row), 128):
            chunk = row[start:start + 128]
            out += bytes([len(chunk) - 1]) + chunk
    return out


def tiff(width, height, rgb, orientation=1, compression=1, dpi=(150, 150), base=0):
    """A little-endian RGB TIFF, one strip, uncompressed or PackBits; with
    base, the page alone (no header) for placing at that offset of a file."""
    if compression == 32773:
        rgb = packbits(rgb, width * 3)
    entries = [(256, 3, 1, width), (257, 3, 1, height), (258, 3, 3, 0), (259, 3, 1, compression),
               (262, 3, 1, 2), (273, 4, 1, 0), (274, 3, 1, orientation), (277, 3, 1, 3),
               (278, 3, 1, height), (279, 4, 1, len(rgb)), (282, 5, 1, 0), (283, 5, 1, 0),
               (296, 3, 1, 2)]
    ifd_size = 2 + 12 * len(entries) + 4
    ifd_at = base if base else 8
    extra_at = ifd_at + ifd_size
    bits_at, xres_at, yres_at, data_at = extra_at, extra_at + 6, extra_at + 14, extra_at + 22
    out = (b"" if base else b"II*\0" + struct.pack("<I", 8)) + struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        value = {258: bits_at, 273: data_at, 282: xres_at, 283: yres_at}.get(tag, value)
        packed = struct.pack("<HI", value, 0)[:4] if kind == 3 and count == 1 else struct.pack("<I", value)
        out += struct.pack("<HHI", tag, kind, count) + packed
    out += struct.pack("<I", 0) + struct.pack("<HHH", 8, 8, 8) + struct.pack("<IIII", dpi[0], 1, dpi[1], 1)
    return out + rgb


def exif_app1(orientation):
    tiff_part = b"MM\0*" + struct.pack(">I", 8) + struct.pack(">H", 1) + \
        struct.pack(">HHIHH", 274, 3, 1, orientation, 0) + struct.pack(">I", 0)
    body = b"Exif\0\0" + tiff_part
    return b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body


def add_exif_to_jpeg(jpeg, orientation):
    assert jpeg[:2] == b"\xff\xd8"
    return jpeg[:2] + exif_app1(orientation) + jpeg[2:]


def gradient(width, height):
    return [[((x * 40) % 256, (y * 60) % 256, (x * y * 17) % 256) for x in range(width)]
            for y in range(height)]


def read_ppm(path):
    with open(path, "rb") as f:
        fields = f.read().split(None, 4)  # P6, width, height, maximum, pixels
    width, height = int(fields[1]), int(fields[2])
    return width, height, fields[4][-width * height * 3:]


def photo_animation(ppm):
    """A photograph (palette of 3-3-2 bits) with a small square moving over
    it: what most of an animated GIF is, a still picture and small changes."""
    width, height, rgb = read_ppm(ppm)
    palette = [((i >> 5) * 255 // 7, (i >> 2 & 7) * 255 // 7, (i & 3) * 255 // 3) for i in range(256)]
    base = [(rgb[i * 3] >> 5) << 5 | (rgb[i * 3 + 1] >> 5) << 2 | rgb[i * 3 + 2] >> 6
            for i in range(width * height)]
    frames = [(0, 0, width, height, base, 8, 1, None)]
    for step, (left, top) in enumerate([(10, 10), (30, 20)]):
        frames.append((left, top, 6, 6, [0xFF] * 36, 8 + step, 1, None))
    return gif(width, height, palette, frames, loop=0)


def make(folder, ppm=None):
    os.makedirs(folder, exist_ok=True)

    def write(name, data):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)

    # A logical screen whose byte count wraps in 32 bits, with a 1 x 1 frame
    # at (0, 5): 35 bytes in all.
    write("wrap.gif", b"GIF89a" + struct.pack("<HHBBB", 65535, 21846, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff" +
          b"\x2c" + struct.pack("<HHHHB", 0, 5, 1, 1, 0) + b"\x02\x02\x44\x01\x00;")
    write("huge_screen.gif", b"GIF89a" + struct.pack("<HHBBB", 65535, 65535, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff" +
          b"\x2c" + struct.pack("<HHHHB", 0, 0, 1, 1, 0) + b"\x02\x02\x44\x01\x00;")
    big = bmp(2, 2, [[(1, 2, 3)] * 2] * 2)
    write("huge.bmp", big[:18] + struct.pack("<ii", 60000, 60000) + big[26:])
    # 20000 x 20000 of nothing but zeros: a few kilobytes that a decoder
    # would make 1.2 GB of.
    write("huge.png", png(20000, 20000, [b"\0" * 60000] * 1, 2)[:33] +
          png_chunk(b"IDAT", zlib.compress(b"\0" * 60001 * 64)) + png_chunk(b"IEND", b""))

    # Two pages, the second declaring 60000 x 60000 (a few bytes of data).
    first_page = tiff(2, 2, bytes(12))
    next_ifd_at = 8 + 2 + 12 * struct.unpack_from("<H", first_page, 8)[0]  # its link to the next
    first_page = first_page[:next_ifd_at] + struct.pack("<I", len(first_page)) + first_page[next_ifd_at + 4:]
    write("huge_page.tif", first_page + tiff(60000, 60000, bytes(12), base=len(first_page)))

    # Animation: full first frame, then two patches; delays, disposals, loop.
    palette = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]
    first = [((x // 4 + y // 4) % 4) + 1 for y in range(16) for x in range(24)]
    write("timed.gif", gif(24, 16, palette, [
        (0, 0, 24, 16, first, 10, 1, None),
        (4, 4, 8, 6, [2] * 48, 20, 2, None),
        (12, 2, 6, 6, [4 if i % 2 else 0 for i in range(36)], 35, 1, 0),
    ], loop=3))
    # Transparency: index 0 is transparent, a diagonal band of it.
    write("transparent.gif", gif(6, 4, palette, [
        (0, 0, 6, 4, [0 if (x + y) % 3 == 0 else 1 + (x % 4) for y in range(4) for x in range(6)], 0, 0, 0),
    ]))
    # RGBA: bright colours hidden under transparent pixels, partial alpha.
    alpha_row = [0, 255, 128, 255, 0, 64]
    write("rgba.png", png(6, 4, [bytes(v for x in range(6) for v in
                                       (250, 20 * x, 40 * y, alpha_row[x])) for y in range(4)], 6))
    write("alpha32.bmp", bmp(6, 4, [[(20 * x, 40 * y, 200, alpha_row[x]) for x in range(6)]
                                    for y in range(4)], bits=32, alpha_mask=True))
    # Profile and resolution (300 dpi = 11811 pixels a metre).
    profile = icc_profile()
    rows = [bytes(v for p in row for v in p) for row in gradient(7, 5)]
    write("profile.png", png(7, 5, rows, 2,
                             png_chunk(b"iCCP", b"zpih\0\0" + zlib.compress(profile)) +
                             png_chunk(b"pHYs", struct.pack(">IIB", 11811, 11811, 1))))
    # Orientation 6 (turn 90 degrees clockwise to show): stored 6 x 4, at
    # 150 dpi across and 75 down as stored.
    write("oriented.tif", tiff(6, 4, bytes(v for row in gradient(6, 4) for p in row for v in p), 6,
                               dpi=(150, 75)))
    write("packbits.tif", tiff(6, 4, bytes(v for row in gradient(6, 4) for p in row for v in p),
                               compression=32773))
    write("plain.png", png(6, 4, [bytes(v for p in row for v in p) for row in gradient(6, 4)], 2))
    # Names that are no ASCII.
    write("\u00e9t\u00e9 \u00f1.png", png(3, 2, [bytes(v for p in row for v in p) for row in gradient(3, 2)], 2))
    write("-dash.png", png(3, 2, [bytes(v for p in row for v in p) for row in gradient(3, 2)], 2))
    write("profile.icc", profile)
    if ppm:
        write("photo_anim.gif", photo_animation(ppm))

# ---------------------------------------------------------------- reading


def png_read(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, chunks, idat = 8, {}, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IDAT":
            idat += body
        else:
            chunks.setdefault(kind, body)
        at += 12 + length
    width, height, depth, colour = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
    channels = {2: 3, 6: 4, 0: 1, 4: 2}[colour]
    raw, stride = zlib.decompress(idat), width * channels
    rows, previous, at = [], bytearray(stride), 0
    global last_png_rows
    last_png_rows = (width, height, channels)
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b, c = previous[i], previous[i - channels] if i >= channels else 0
            if kind == 1: line[i] = (line[i] + a) & 255
            elif kind == 2: line[i] = (line[i] + b) & 255
            elif kind == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    last_png_rows += (rows,)
    alpha = bytes(row[x * 4 + 3] for row in rows for x in range(width)) if channels == 4 else None
    props = {"size": "%dx%d" % (width, height), "frames": 1}
    if alpha is not None:
        props["alpha"] = alpha.hex()
    if b"iCCP" in chunks:
        name_end = chunks[b"iCCP"].index(b"\0")
        props["icc"] = zlib.decompress(chunks[b"iCCP"][name_end + 2:]).hex()[:16] + "-%d" % len(
            zlib.decompress(chunks[b"iCCP"][name_end + 2:]))
    if b"pHYs" in chunks:
        x, y, unit = struct.unpack(">IIB", chunks[b"pHYs"])
        if unit == 1:
            props["dpi"] = "%dx%d" % (round(x * 0.0254), round(y * 0.0254))
    return props


def gif_lzw_decode(data, min_size, count):
    clear, end = 1 << min_size, (1 << min_size) + 1
    size, table, out, previous = min_size + 1, None, [], None
    bits, nbits, at = 0, 0, 0
    while True:
        while nbits < size and at < len(data):
            bits |= data[at] << nbits
            nbits += 8
            at += 1
        if nbits < size:
            break
        code = bits & ((1 << size) - 1)
        bits >>= size
        nbits -= size
        if code == clear:
            table = [[i] for i in range(clear)] + [None, None]
            size, previous = min_size + 1, None
            continue
        if code == end:
            break
        if previous is None:
            entry = table[code]
        else:
            entry = table[code] if code < len(table) else previous + previous[:1]
            table.append(previous + entry[:1])
            if len(table) == (1 << size) and size < 12:
                size += 1
        out.extend(entry)
        previous = entry
    return out[:count]


def gif_read(data):
    assert data[:6] in (b"GIF87a", b"GIF89a"), "not a GIF"
    width, height, packed = struct.unpack("<HHB", data[6:11])
    at, global_table = 13, None
    if packed & 0x80:
        n = 3 << ((packed & 7) + 1)
        global_table, at = data[13:13 + n], 13 + n
    loop, delays, disposals, rects = None, [], [], []
    screen = [None] * (width * height)
    control = (0, 0, None)
    composed = []
    while at < len(data) and data[at] != 0x3B:
        if data[at] == 0x21:
            label, at = data[at + 1], at + 2
            blocks = []
            while data[at]:
                blocks.append(data[at + 1:at + 1 + data[at]])
                at += 1 + data[at]
            at += 1
            if label == 0xF9:
                p, delay, index = struct.unpack("<BHB", blocks[0])
                control = ((p >> 2) & 7, delay, index if p & 1 else None)
            elif label == 0xFF and blocks[0] == b"NETSCAPE2.0":
                loop = struct.unpack("<H", blocks[1][1:3])[0]
        elif data[at] == 0x2C:
            left, top, w, h, p = struct.unpack("<HHHHB", data[at + 1:at + 10])
            at += 10
            table = global_table
            if p & 0x80:
                n = 3 << ((p & 7) + 1)
                table, at = data[at:at + n], at + n
            min_size, at = data[at], at + 1
            lzw = b""
            while data[at]:
                lzw += data[at + 1:at + 1 + data[at]]
                at += 1 + data[at]
            at += 1
            indices = gif_lzw_decode(lzw, min_size, w * h)
            disposal, delay, transparent = control
            saved = list(screen)
            for i, index in enumerate(indices):
                x, y = left + i % w, top + i // w
                if index != transparent and x < width and y < height:
                    screen[y * width + x] = bytes(table[index * 3:index * 3 + 3])
            composed.append(list(screen))
            delays.append(delay)
            disposals.append(disposal)
            rects.append("%d,%d,%d,%d" % (left, top, w, h))
            if disposal == 2:
                for y in range(top, min(top + h, height)):
                    for x in range(left, min(left + w, width)):
                        screen[y * width + x] = None
            elif disposal == 3:
                screen = saved
            control = (0, 0, None)
        else:
            raise ValueError("bad GIF block at %d" % at)
    props = {"size": "%dx%d" % (width, height), "frames": len(composed),
             "delays": ",".join(map(str, delays)), "disposals": ",".join(map(str, disposals)),
             "rects": ";".join(rects), "loop": "none" if loop is None else loop}
    if any(p is None for frame in composed for p in frame):
        props["alpha"] = "|".join(bytes(0 if p is None else 255 for p in frame).hex() for frame in composed)
    return props


def bmp_read(data):
    assert data[:2] == b"BM", "not a BMP"
    offset, header = struct.unpack("<I", data[10:14])[0], struct.unpack("<I", data[14:18])[0]
    width, height, _, bits, compression = struct.unpack("<iiHHI", data[18:34])
    xppm, yppm = struct.unpack("<ii", data[38:46])
    props = {"size": "%dx%d" % (width, abs(height)), "frames": 1, "bits": bits,
             "dpi": "%dx%d" % (round(xppm * 0.0254), round(yppm * 0.0254))}
    if bits == 32 and compression == 3 and header >= 56 and struct.unpack("<I", data[66:70])[0] == 0xFF000000:
        stride = width * 4
        rows = [data[offset + y * stride:offset + (y + 1) * stride] for y in range(abs(height))]
        if height > 0:
            rows.reverse()
        props["alpha"] = bytes(row[x * 4 + 3] for row in rows for x in range(width)).hex()
    return props


def tiff_read(data):
    big = data[:2] == b"MM"
    assert data[:4] in (b"II*\0", b"MM\0*"), "not a TIFF"
    e = ">" if big else "<"
    ifd, frames, props, icc = struct.unpack(e + "I", data[4:8])[0], 0, {}, b""
    while ifd and frames < 1000:
        count = struct.unpack(e + "H", data[ifd:ifd + 2])[0]
        tags = {}
        for i in range(count):
            tag, kind, n = struct.unpack(e + "HHI", data[ifd + 2 + i * 12:ifd + 10 + i * 12])
            raw = data[ifd + 10 + i * 12:ifd + 14 + i * 12]
            tags[tag] = struct.unpack(e + "H", raw[:2])[0] if kind == 3 else struct.unpack(e + "I", raw)[0]
            if tag == 34675 and frames == 0:
                icc = data[tags[tag]:tags[tag] + n] if n > 4 else raw[:n]
        if frames == 0:
            props = {"size": "%dx%d" % (tags.get(256, 0), tags.get(257, 0)),
                     "compression": tags.get(259, 1), "samples": tags.get(277, 1),
                     "orientation": tags.get(274, 1)}
        frames += 1
        ifd = struct.unpack(e + "I", data[ifd + 2 + count * 12:ifd + 6 + count * 12])[0]
    props["frames"] = frames
    if icc:
        props["icc"] = icc.hex()[:16] + "-%d" % len(icc)
    return props


def jpeg_read(data):
    assert data[:2] == b"\xff\xd8", "not a JPEG"
    at, props, icc = 2, {"frames": 1}, b""
    while at + 4 <= len(data) and data[at] == 0xFF:
        marker, length = data[at + 1], struct.unpack(">H", data[at + 2:at + 4])[0]
        body = data[at + 4:at + 2 + length]
        if marker in (0xC0, 0xC1, 0xC2):
            height, width = struct.unpack(">HH", body[1:5])
            props["size"] = "%dx%d" % (width, height)
            props["sampling"] = ",".join("%x" % body[7 + 3 * c] for c in range(body[5]))
        elif marker == 0xE0 and body[:5] == b"JFIF\0" and body[7] == 1:
            props["dpi"] = "%dx%d" % struct.unpack(">HH", body[8:12])
        elif marker == 0xE2 and body[:12] == b"ICC_PROFILE\0":
            icc += body[14:]
        elif marker == 0xE1 and body[:6] == b"Exif\0\0":
            props["exif"] = "yes"
        elif marker == 0xDB:
            props.setdefault("q0", body[1])  # the luminance table's first entry
        if marker == 0xDA:
            break
        at += 2 + length
    if icc:
        props["icc"] = icc.hex()[:16] + "-%d" % len(icc)
    return props


def shorten(props):
    """Long alpha planes by their digest, so that a test can name them."""
    import hashlib
    if len(props.get("alpha", "")) > 96:
        props["alpha"] = "sha1-" + hashlib.sha1(props["alpha"].encode()).hexdigest()[:12]
    return props


def inspect(path):
    with open(path, "rb") as f:
        data = f.read()
    for reader in (png_read, gif_read, bmp_read, tiff_read, jpeg_read):
        try:
            return shorten(reader(data))
        except (AssertionError, struct.error):
            continue
    raise SystemExit("%s: not a picture this script reads" % path)

def psnr(first, second):
    """Peak signal-to-noise ratio of the colours of two PNGs of one size."""
    colours = []
    for path in (first, second):
        with open(path, "rb") as f:
            png_read(f.read())
        width, height, channels, rows = last_png_rows
        colours.append([row[x * channels + c] for row in rows for x in range(width) for c in range(3)])
    import math
    error = sum((a - b) ** 2 for a, b in zip(*colours)) / len(colours[0])
    return 99.0 if error == 0 else 10 * math.log10(255 * 255 / error)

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
    if data[:2] == b"II":
        return [(18, "<H"), (30, "<H")]  # first two entries' values: width, height
    if data[:2] == b"\xff\xd8":
        at = max(data.find(b"\xff\xc0"), data.find(b"\xff\xc2"))
        return [(at + 5, ">H"), (at + 7, ">H")] if at > 0 else []
    return []


def mutate(seed, count, source, target):
    rng = random.Random(seed)
    os.makedirs(target, exist_ok=True)
    seeds = sorted(name for name in os.listdir(source) if not name.startswith("."))
    for n in range(count):
        name = seeds[n % len(seeds)]
        with open(os.path.join(source, name), "rb") as f:
            data = bytearray(f.read())
        kind = n // len(seeds) % 3
        if kind == 0:  # truncated
            data = data[:rng.randrange(1, len(data))]
        elif kind == 1:  # flipped bytes, mostly in the headers
            for _ in range(rng.randrange(1, 6)):
                at = rng.randrange(min(len(data), 64)) if rng.random() < 0.7 else rng.randrange(len(data))
                data[at] ^= 1 << rng.randrange(8)
        else:  # a size made larger: a little, or far beyond what the host takes
            offsets = size_offsets(bytes(data))
            if offsets:
                at, form = rng.choice(offsets)
                if at + struct.calcsize(form) <= len(data):
                    old = struct.unpack_from(form, data, at)[0]
                    limit = 65535 if form[1] == "H" else 2 ** 31 - 1
                    new = rng.choice([old * rng.randrange(2, 9), limit, rng.randrange(limit)])
                    struct.pack_into(form, data, at, min(max(new, 0), limit))
        stem, ext = os.path.splitext(name)
        with open(os.path.join(target, "%s-%03d%s" % (stem, n, ext)), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None)
    elif sys.argv[1] == "inspect":
        props = inspect(sys.argv[2])
        print(" ".join("%s=%s" % item for item in props.items()))
    elif sys.argv[1] == "psnr":
        print("psnr=%.1f" % psnr(sys.argv[2], sys.argv[3]))
    elif sys.argv[1] == "exif":
        with open(sys.argv[2], "rb") as f:
            jpeg = f.read()
        with open(sys.argv[3], "wb") as f:
            f.write(add_exif_to_jpeg(jpeg, int(sys.argv[4])))
    elif sys.argv[1] == "mutate":
        mutate(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5])
    else:
        raise SystemExit(__doc__)
