#!/usr/bin/env python3
"""Independent reference model of the Charcoal effect, and the golden fixtures made from it.

A picture is a list of rows, each row a list of (b0, b1, b2) tuples in buffer memory order.
Every pass is written the plain way (closed forms, no running sums) so that it can stand as a
second opinion against the engine, which is written for speed.

    python3 charcoal_reference.py --self-test        worked values and edge cases
    python3 charcoal_reference.py --self-test --stride N   sweep every Nth colour only
    python3 charcoal_reference.py --write-golden     fixtures and cases.txt beside this file
"""

import multiprocessing
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
import settings_table  # noqa: E402

kHueUndefined = 32767
kEdgeCut = 230  # edge-map values above this are light before the edge strokes

# Setting ranges, the settings table's: out-of-range values are clamped
# before anything is derived.
kBalanceRange, kStrokeLengthRange, kLevelRange = (
    (s.minimum, s.maximum) for s in settings_table.SETTINGS.values())


def clamp(value, low, high):
    return max(low, min(high, value))


def derive_settings(balance, stroke_length, level):
    """Clamped settings -> (toneThreshold, strokeWindow K, halfWindow H, level)."""
    balance = clamp(balance, *kBalanceRange)
    stroke_length = clamp(stroke_length, *kStrokeLengthRange)
    level = clamp(level, *kLevelRange)
    tone_threshold = (21 * balance + 20) & 0xFF
    window = 2 * stroke_length - 1
    return tone_threshold, window, window // 2, level


# ---------------------------------------------------------------- pass 1 and 2: tone, threshold

def tone_of(pixel):
    average = (pixel[0] + pixel[1] + pixel[2]) // 3
    stretched = max(0, average - 50) * 255 // 155
    return min(255, 15 + stretched)


def tone_plane(source):
    return [[tone_of(p) for p in row] for row in source]


def threshold_mask(tones, tone_threshold):
    return [[255 if t > tone_threshold else 0 for t in row] for row in tones]


# ---------------------------------------------------------------- moving average along diagonals

def window_mean(values, j, window, half):
    """Centred mean of `window` cells, pushed inward at the ends; plain mean of a short line."""
    count = len(values)
    if count <= window:
        return sum(values) // count
    start = min(max(j - half, 0), count - window)
    return sum(values[start:start + window]) // window


def anti_diagonals(width, height):
    """Cell lists with x + y constant, each in order of increasing x."""
    lines = []
    for t in range(width + height - 1):
        lines.append([(x, t - x) for x in range(max(0, t - height + 1), min(width - 1, t) + 1)])
    return lines


def main_diagonals(width, height):
    """Cell lists with x - y constant, each in order of increasing x."""
    lines = []
    for d in range(-(height - 1), width):
        lines.append([(x, x - d) for x in range(max(0, d), min(width - 1, height - 1 + d) + 1)])
    return lines


def smear(plane, lines, window, half):
    height, width = len(plane), len(plane[0])
    out = [[None] * width for _ in range(height)]
    for cells in lines:
        values = [plane[y][x] for x, y in cells]
        for j, (x, y) in enumerate(cells):
            out[y][x] = window_mean(values, j, window, half)
    assert all(v is not None for row in out for v in row)
    return out


# ---------------------------------------------------------------- pass 4: edge map

def edge_map(tones):
    height, width = len(tones), len(tones[0])
    out = [[255] * width for _ in range(height)]
    for y in range(height):
        up = max(y - 1, 0)
        down = min(y + 1, height - 1)
        for x in range(1, width - 1):
            centre = tones[y][x]
            neighbours = (tones[up][x - 1] + tones[up][x] + tones[up][x + 1]
                          + tones[y][x - 1] + tones[y][x + 1]
                          + tones[down][x - 1] + tones[down][x] + tones[down][x + 1])
            out[y][x] = clamp(8 * centre - neighbours + 255, 0, 255)
    return out


def binarise(plane, cut):
    return [[255 if v > cut else 0 for v in row] for row in plane]


# ---------------------------------------------------------------- colour model

def rgb_to_hsv(pixel):
    c0, c1, c2 = pixel
    if c2 > c0:
        largest, large_no, smallest, small_no = c2, 2, c0, 0
    else:
        largest, large_no, smallest, small_no = c0, 0, c2, 2
    if c1 < smallest:
        middle, middle_no = smallest, small_no
        smallest, small_no = c1, 1
    elif c1 <= largest:
        middle, middle_no = c1, 1
    else:
        middle, middle_no = largest, large_no
        largest, large_no = c1, 1
    value = largest
    delta = largest - smallest
    if delta == 0:
        return (kHueUndefined, 0, value)
    saturation = (255 * delta + largest // 2) // largest
    r = delta // 2
    up = (60 * (middle - smallest) + r) // delta
    down = (60 * (largest - middle) + r) // delta
    hue = {
        (0, 1): up,
        (1, 0): 60 + down,
        (1, 2): 120 + up,
        (2, 1): 180 + down,
        (2, 0): 240 + up,
        (0, 2): 300 + down,
    }[(large_no, middle_no)]
    return (min(hue, 359), saturation, value)


def hsv_to_rgb(hsv):
    hue, saturation, value = hsv
    if hue == kHueUndefined or saturation == 0:
        grey = value & 0xFF
        return (grey, grey, grey)
    if hue > 360:
        hue -= 360
    c = (value * saturation + 127) // 255
    m = value - c
    f = ((hue % 60) * c + 30) // 60
    sector = hue // 60
    if sector == 1:
        out = (value - f, value, m)
    elif sector == 2:
        out = (m, value, m + f)
    elif sector == 3:
        out = (m, value - f, value)
    elif sector == 4:
        out = (m + f, m, value)
    elif sector == 5:
        out = (value, m, value - f)
    else:
        out = (value, m + f, m)
    return tuple(v & 0xFF for v in out)


# ---------------------------------------------------------------- pass 6 and 7

def reapply_colour(source_pixel, edge_stroke, diagonal_stroke):
    grey = (edge_stroke + diagonal_stroke) // 2
    hue, saturation, value = rgb_to_hsv(source_pixel)
    tint = 0 if saturation < 30 else (saturation - 30) * value // 255
    return hsv_to_rgb((hue, tint, grey))


def blend(charcoal_pixel, source_pixel, level):
    return tuple((d * level + s * (100 - level)) // 100 for d, s in zip(charcoal_pixel, source_pixel))


# ---------------------------------------------------------------- the whole effect

def charcoal_planes(source, balance, stroke_length, level):
    """Every intermediate plane, for tests and hand checks."""
    tone_threshold, window, half, level = derive_settings(balance, stroke_length, level)
    height, width = len(source), len(source[0])
    tones = tone_plane(source)
    mask = threshold_mask(tones, tone_threshold)
    strokes = smear(mask, anti_diagonals(width, height), window, half)
    edges = edge_map(tones)
    edge_bits = binarise(edges, kEdgeCut)
    edge_strokes = smear(edge_bits, main_diagonals(width, height), window, half)
    charcoal = [[reapply_colour(source[y][x], edge_strokes[y][x], strokes[y][x])
                 for x in range(width)] for y in range(height)]
    result = [[blend(charcoal[y][x], source[y][x], level) for x in range(width)]
              for y in range(height)]
    return {
        "tones": tones, "mask": mask, "strokes": strokes, "edges": edges,
        "edge_bits": edge_bits, "edge_strokes": edge_strokes,
        "charcoal": charcoal, "result": result,
    }


def charcoal(source, balance, stroke_length, level):
    return charcoal_planes(source, balance, stroke_length, level)["result"]


# ---------------------------------------------------------------- PPM files

def write_ppm(path, picture):
    height, width = len(picture), len(picture[0])
    data = bytearray()
    for row in picture:
        for pixel in row:
            data.extend(pixel)
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        f.write(bytes(data))


def read_ppm(path):
    with open(path, "rb") as f:
        blob = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while blob[pos:pos + 1].isspace():
            pos += 1
        if blob[pos:pos + 1] == b"#":
            while blob[pos:pos + 1] not in (b"\n", b""):
                pos += 1
            continue
        start = pos
        while not blob[pos:pos + 1].isspace():
            pos += 1
        fields.append(blob[start:pos])
    pos += 1  # the one whitespace byte after maxval
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise ValueError("%s: not an 8-bit P6 file" % path)
    width, height = int(fields[1]), int(fields[2])
    data = blob[pos:pos + 3 * width * height]
    if len(data) != 3 * width * height:
        raise ValueError("%s: short pixel data" % path)
    return [[tuple(data[3 * (y * width + x):3 * (y * width + x) + 3]) for x in range(width)]
            for y in range(height)]


# ---------------------------------------------------------------- synthetic sources

def mix(x, y, salt):
    """A small fixed integer hash: the same noise on every machine."""
    h = (x * 374761393 + y * 668265263 + salt * 2246822519) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return (h ^ (h >> 16)) & 0xFF


def pattern_pixel(x, y, width, height):
    """Gradients, saturated patches, greys, black, white, dark lines and a little noise."""
    fx = x * 255 // max(width - 1, 1)
    fy = y * 255 // max(height - 1, 1)
    zone = (x * 5 // max(width, 1), y * 3 // max(height, 1))
    if (x + 2 * y) % 11 == 0 or x == width // 2:
        return (20 + mix(x, y, 1) % 20, 15, 30)                     # dark strokes
    if zone in ((0, 0), (4, 2)):
        return (255, 255, 255)                                      # white
    if zone in ((4, 0), (0, 2)):
        return (0, 0, 0)                                            # black
    if zone == (1, 0):
        return (255, fx // 4, 0)                                    # saturated red-orange
    if zone == (3, 0):
        return (0, 64 + fy // 2, 255)                               # saturated blue
    if zone == (1, 2):
        return (fy // 3, 200, 40)                                   # greenish
    if zone == (2, 1):
        g = 40 + fx * 180 // 255
        return (g, g, g)                                            # grey ramp
    n = mix(x, y, 7) % 24
    return (clamp(fx + n - 12, 0, 255), clamp(fy + n - 12, 0, 255), (fx + fy) // 2)


def synthetic(width, height):
    return [[pattern_pixel(x, y, width, height) for x in range(width)] for y in range(height)]


# Small pictures are written out so that a person can follow every value.
kTinySources = {
    "p1x1": [[(200, 100, 50)]],
    "p2x2": [[(255, 0, 0), (255, 255, 255)],
             [(0, 0, 0), (40, 30, 20)]],
    "p1x9": [[(255, 255, 255)], [(0, 0, 0)], [(255, 0, 0)], [(128, 128, 128)], [(30, 200, 90)],
             [(250, 250, 240)], [(10, 10, 60)], [(200, 100, 50)], [(180, 190, 255)]],
    "p9x1": [[(255, 255, 255), (240, 250, 255), (20, 15, 30), (255, 255, 255), (128, 128, 128),
              (255, 0, 0), (0, 64, 255), (0, 0, 0), (210, 220, 200)]],
}


# ---------------------------------------------------------------- golden fixtures

kExtremes = [
    ("stroke1", 5, 1, 50),
    ("stroke10", 5, 10, 50),
    ("balance0", 0, 5, 50),
    ("balance10", 10, 5, 50),
    ("level0", 5, 5, 0),
    ("level100", 5, 5, 100),
    ("clamped_low", -3, 0, 250),
    ("clamped_high", 11, 12, 60),
    ("clamped_negative_level", 4, 3, -7),
    ("mixed", 2, 3, 75),
]


def golden_pictures():
    """(name, picture, settings list) for every fixture picture."""
    pictures = [(name, kTinySources[name]) for name in ("p1x1", "p2x2", "p1x9", "p9x1")]
    for width, height in ((3, 7), (40, 23)):
        pictures.append(("p%dx%d" % (width, height), synthetic(width, height)))
    pictures.append(("chelsea_eye_64x48", read_ppm(os.path.join(HERE, "chelsea_eye_64x48.ppm"))))
    out = []
    for name, picture in pictures:
        settings = [("default", 5, 5, 50)]
        if name in ("p40x23", "chelsea_eye_64x48"):
            settings += kExtremes
        out.append((name, picture, settings))
    return out


def write_golden():
    lines = []
    for name, picture, settings in golden_pictures():
        height, width = len(picture), len(picture[0])
        source_file = name + ".ppm"
        if name != "chelsea_eye_64x48":  # the photograph is committed as ImageMagick made it
            write_ppm(os.path.join(HERE, source_file), picture)
        for label, balance, stroke_length, level in settings:
            case = "%s_%s" % (name, label)
            expected_file = case + ".expected.ppm"
            write_ppm(os.path.join(HERE, expected_file),
                      charcoal(picture, balance, stroke_length, level))
            lines.append("%s %d %d %d %d %d %s %s" % (case, width, height, balance,
                                                      stroke_length, level, source_file,
                                                      expected_file))
    with open(os.path.join(HERE, "cases.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print("wrote %d cases" % len(lines))


# ---------------------------------------------------------------- self-test

def running_mean_line(values, window, half):
    """The running-sum walk as the engine does it, only to cross-check window_mean."""
    count = len(values)
    n = min(window, count)
    total = sum(values[:n])
    out = [None] * count
    for j in range(min(half, count - 1) + 1):
        out[j] = total // n
    j = half + 1
    while j + half <= count - 1:
        total += values[j + half] - values[j - half - 1]
        out[j] = total // n
        j += 1
    for k in range(count):
        if out[k] is None:
            out[k] = total // n
    return out


def field(width, height, value, spot=None, spot_value=None):
    plane = [[value] * width for _ in range(height)]
    if spot:
        plane[spot[1]][spot[0]] = spot_value
    return plane


def _sweep_chunk(args):
    first, last, stride = args
    worst, bad = 0, []
    for c0 in range(first, last):
        for c1 in range(0, 256, stride):
            for c2 in range(0, 256, stride):
                back = hsv_to_rgb(rgb_to_hsv((c0, c1, c2)))
                err = max(abs(back[0] - c0), abs(back[1] - c1), abs(back[2] - c2))
                if err > worst:
                    worst = err
                if err > 3 and len(bad) < 5:
                    bad.append(((c0, c1, c2), back))
    return worst, bad


def sweep_colours(stride):
    """Round-trip of every colour (or of a grid of step `stride`), spread over the cores."""
    chunks = [(c0, c0 + 1, stride) for c0 in range(0, 256, stride)]
    with multiprocessing.Pool() as pool:
        results = pool.map(_sweep_chunk, chunks)
    worst = max(r[0] for r in results)
    bad = [b for r in results for b in r[1]]
    return worst, bad


def self_test(stride):
    started = time.time()

    # Settings and their clamp.
    for (b, s, l), want in [
        ((5, 5, 50), (125, 9, 4, 50)),
        ((0, 1, 0), (20, 1, 0, 0)),
        ((10, 10, 100), (230, 19, 9, 100)),
        ((-3, 0, 250), (20, 1, 0, 100)),
        ((11, 12, -7), (230, 19, 9, 0)),
        ((-2147483648, 2147483647, 2147483647), (20, 19, 9, 100)),
    ]:
        assert derive_settings(b, s, l) == want, (b, s, l)

    # Tone samples by average, and by pixel.
    for average, want in [(0, 15), (50, 15), (51, 16), (52, 18), (60, 31), (81, 66), (100, 97),
                          (128, 143), (150, 179), (180, 228), (190, 245), (195, 253), (196, 255),
                          (204, 255), (205, 255), (255, 255)]:
        assert tone_of((average, average, average)) == want, average
    for a in range(51, 205):  # the double form the engine may use agrees with the integer one
        assert int((a - 50) * 1.6451612903225807) == (a - 50) * 255 // 155, a
    for pixel, want in [((255, 255, 255), 255), ((0, 0, 0), 15), ((128, 128, 128), 143),
                        ((1, 1, 0), 15), ((255, 255, 254), 255), ((81, 81, 81), 66),
                        ((82, 81, 80), 66)]:
        assert tone_of(pixel) == want, pixel

    # Balance cut: threshold and lowest average that is white in the mask.
    cut_table = [(0, 20, 54), (1, 41, 67), (2, 62, 80), (3, 83, 92), (4, 104, 105), (5, 125, 118),
                 (6, 146, 131), (7, 167, 143), (8, 188, 156), (9, 209, 169), (10, 230, 182)]
    for balance, threshold, lowest in cut_table:
        t = derive_settings(balance, 5, 50)[0]
        assert t == threshold, balance
        white = [a for a in range(256) if threshold_mask([[tone_of((a, a, a))]], t)[0][0] == 255]
        assert white[0] == lowest and white == list(range(lowest, 256)), balance
    assert threshold_mask([[125, 126]], 125) == [[0, 255]]  # strict comparison

    # Moving average: worked diagonals, short lines, and the running-sum walk agrees.
    assert [window_mean([255, 0, 0, 0, 255], j, 3, 1) for j in range(5)] == [85, 85, 0, 85, 85]
    seven = [255, 0, 0, 255, 255, 0, 255]
    assert [window_mean(seven, j, 5, 2) for j in range(7)] == [153, 153, 153, 102, 153, 153, 153]
    assert [window_mean([255, 0, 0], j, 5, 2) for j in range(3)] == [85, 85, 85]
    for count in range(1, 11):
        for bits in range(1 << count):
            values = [255 * ((bits >> i) & 1) for i in range(count)]
            for stroke_length in (1, 2, 3, 5, 10):
                window, half = 2 * stroke_length - 1, stroke_length - 1
                closed = [window_mean(values, j, window, half) for j in range(count)]
                assert closed == running_mean_line(values, window, half), (values, window)
                assert closed == [window_mean(values[::-1], j, window, half)
                                  for j in range(count)][::-1]
    long_line = [255 * (mix(i, 3, 5) & 1) for i in range(60)]
    for window in range(1, 20, 2):
        assert [window_mean(long_line, j, window, window // 2) for j in range(60)] == \
            running_mean_line(long_line, window, window // 2)

    # Diagonal geometry covers every cell once, in increasing x, in both directions.
    for width, height in ((1, 1), (1, 9), (9, 1), (3, 7), (7, 3), (40, 23)):
        for lines, key in ((anti_diagonals(width, height), lambda c: c[0] + c[1]),
                           (main_diagonals(width, height), lambda c: c[0] - c[1])):
            cells = [c for line in lines for c in line]
            assert sorted(cells) == sorted((x, y) for x in range(width) for y in range(height))
            for line in lines:
                assert len({key(c) for c in line}) == 1
                assert [c[0] for c in line] == sorted(c[0] for c in line)
        assert len(anti_diagonals(width, height)) == width + height - 1
        assert anti_diagonals(width, height)[0] == [(0, 0)]
        assert anti_diagonals(width, height)[-1] == [(width - 1, height - 1)]
        assert [(width - 1, 0)] in main_diagonals(width, height)
        assert [(0, height - 1)] in main_diagonals(width, height)

    # Stroke passes: strokeLength 1 copies; one-pixel-wide or -high pictures copy; short lines
    # become uniform.
    mask = [[255 * (mix(x, y, 2) & 1) for x in range(6)] for y in range(5)]
    assert smear(mask, anti_diagonals(6, 5), 1, 0) == mask
    assert smear(mask, main_diagonals(6, 5), 1, 0) == mask
    column = [[255 * (y & 1)] for y in range(9)]
    assert smear(column, anti_diagonals(1, 9), 19, 9) == column
    assert smear(column, main_diagonals(1, 9), 19, 9) == column
    row = [[255 * (x % 3 == 0) for x in range(9)]]
    assert smear(row, anti_diagonals(9, 1), 19, 9) == row
    assert smear(row, main_diagonals(9, 1), 19, 9) == row
    small = smear(mask, main_diagonals(6, 5), 9, 4)  # no diagonal is longer than 5 <= 9
    for line in main_diagonals(6, 5):
        mean = sum(mask[y][x] for x, y in line) // len(line)
        assert all(small[y][x] == mean for x, y in line)
    lone = field(15, 15, 255, (7, 7), 0)  # a lone dark cell: a grey streak of K cells
    streak = smear(lone, main_diagonals(15, 15), 5, 2)
    assert [streak[i][i] for i in range(15)] == [255] * 5 + [204] * 5 + [255] * 5
    assert all(streak[y][x] == 255 for y in range(15) for x in range(15) if x != y)
    pushed = smear(field(9, 9, 255, (4, 4), 0), main_diagonals(9, 9), 5, 2)
    assert [pushed[i][i] for i in range(9)] == [204] * 9  # windows pushed inward at both ends

    # Edge map.
    assert edge_map(field(5, 4, 97)) == field(5, 4, 255)
    assert edge_map([[15, 255], [255, 15]]) == field(2, 2, 255)
    assert edge_map([[15], [255]]) == [[255], [255]]
    dark = edge_map(field(5, 5, 255, (2, 2), 15))
    assert dark == field(5, 5, 255, (2, 2), 0)
    light = edge_map(field(5, 5, 15, (2, 2), 255))
    for y in range(5):
        for x in range(1, 4):
            want = 255 if (x, y) == (2, 2) else 15 if abs(x - 2) <= 1 and abs(y - 2) <= 1 else 255
            assert light[y][x] == want, (x, y)
    assert [light[y][0] for y in range(5)] == [255] * 5 and [light[y][4] for y in range(5)] == [255] * 5
    one_row = [[15, 200, 60, 61, 255, 255, 15, 100]]
    got = edge_map(one_row)[0]
    t = one_row[0]
    assert got[0] == 255 and got[-1] == 255
    for x in range(1, len(t) - 1):
        assert got[x] == clamp(255 + 6 * t[x] - 3 * (t[x - 1] + t[x + 1]), 0, 255), x
    # First and last rows borrow themselves for the missing neighbours.
    top = [[100, 100, 100], [130, 130, 130], [130, 130, 130]]
    assert [row[1] for row in edge_map(top)] == [165, 255, 255]  # 800 - (500 + 390) + 255
    assert [row[1] for row in edge_map(top[::-1])] == [255, 255, 165]
    assert binarise([[229, 230, 231, 255, 0]], kEdgeCut) == [[0, 0, 255, 255, 0]]

    # Colour model spot values.
    for pixel, hsv, back in [
        ((200, 100, 50), (20, 191, 200), (200, 100, 50)),
        ((255, 0, 1), (359, 255, 255), (255, 0, 4)),
        ((10, 20, 30), (210, 170, 30), (10, 20, 30)),
        ((0, 255, 255), (180, 255, 255), (0, 255, 255)),
        ((255, 255, 0), (60, 255, 255), (255, 255, 0)),
        ((255, 0, 255), (300, 255, 255), (255, 0, 255)),
        ((1, 0, 0), (0, 255, 1), (1, 0, 0)),
        ((211, 0, 1), None, (211, 0, 4)),
    ]:
        if hsv is not None:
            assert rgb_to_hsv(pixel) == hsv, pixel
        assert hsv_to_rgb(rgb_to_hsv(pixel)) == back, pixel
    for c in (0, 1, 77, 128, 254, 255):
        assert rgb_to_hsv((c, c, c)) == (kHueUndefined, 0, c)
        assert hsv_to_rgb(rgb_to_hsv((c, c, c))) == (c, c, c)
    assert hsv_to_rgb((20, 135, 100)) == (100, 65, 47)
    assert hsv_to_rgb((90, 255, 255)) == (127, 255, 0)
    for hue in (0, 45, 200, 359, kHueUndefined):
        assert hsv_to_rgb((hue, 0, 99)) == (99, 99, 99)
    for saturation in (0, 1, 128, 255):
        assert hsv_to_rgb((kHueUndefined, saturation, 42)) == (42, 42, 42)
    for saturation, value in ((255, 255), (128, 200), (17, 3)):
        assert hsv_to_rgb((360, saturation, value)) == hsv_to_rgb((0, saturation, value))
        assert hsv_to_rgb((400, saturation, value)) == hsv_to_rgb((40, saturation, value))

    # Colour re-application and level blend.
    for source_pixel, edge_stroke, diagonal_stroke in [((128, 128, 128), 200, 100),
                                                       ((120, 112, 108), 255, 31),
                                                       ((255, 240, 225), 3, 250),
                                                       ((0, 0, 0), 90, 91)]:
        g = (edge_stroke + diagonal_stroke) // 2
        assert reapply_colour(source_pixel, edge_stroke, diagonal_stroke) == (g, g, g)
    assert rgb_to_hsv((120, 112, 108))[1] == 26 and rgb_to_hsv((255, 240, 225))[1] == 30
    assert reapply_colour((255, 0, 0), 255, 145) == (200, 24, 24)
    assert blend((200, 24, 24), (255, 0, 0), 50) == (227, 12, 12)
    assert reapply_colour((200, 100, 50), 100, 0) == (50, 33, 25)
    assert blend((50, 33, 25), (200, 100, 50), 50) == (125, 66, 37)
    assert reapply_colour((40, 30, 20), 255, 255) == (255, 248, 240)
    assert blend((1, 2, 3), (200, 100, 50), 100) == (1, 2, 3)
    assert blend((1, 2, 3), (200, 100, 50), 0) == (200, 100, 50)

    # Whole effect: pure, clamped, level 0 copies, level 100 is the charcoal picture.
    picture = synthetic(40, 23)
    copy = [list(row) for row in picture]
    planes = charcoal_planes(picture, 5, 5, 50)
    assert picture == copy
    assert charcoal(picture, 5, 5, 0) == picture
    assert charcoal(picture, 5, 5, 100) == planes["charcoal"]
    assert charcoal(picture, -3, 0, 250) == charcoal(picture, 0, 1, 100)
    assert charcoal(picture, 11, 12, 60) == charcoal(picture, 10, 10, 60)
    assert charcoal(picture, 4, 3, -7) == picture
    assert charcoal_planes(picture, 5, 1, 50)["strokes"] == charcoal_planes(picture, 5, 1, 50)["mask"]
    assert charcoal_planes(picture, 5, 1, 50)["edge_strokes"] == \
        charcoal_planes(picture, 5, 1, 50)["edge_bits"]
    assert all(15 <= t <= 255 for row in planes["tones"] for t in row)
    # The synthetic pattern exercises every pass: both mask colours, soft strokes, dark edges.
    for name in ("mask", "edge_bits"):
        assert {v for row in planes[name] for v in row} == {0, 255}, name
    for name in ("strokes", "edge_strokes"):
        assert len({v for row in planes[name] for v in row}) > 3, name
    assert len({rgb_to_hsv(p)[0] for row in planes["charcoal"] for p in row}) > 10

    # The two pictures worked by hand in README.md.
    assert charcoal(kTinySources["p1x1"], 5, 5, 50) == [[(163, 92, 57)]]
    hand = charcoal_planes(kTinySources["p2x2"], 5, 5, 50)
    assert hand["tones"] == [[72, 255], [15, 15]]
    assert hand["mask"] == [[0, 255], [0, 0]]
    assert hand["strokes"] == [[0, 127], [127, 0]]
    assert hand["edges"] == hand["edge_bits"] == hand["edge_strokes"] == field(2, 2, 255)
    assert hand["charcoal"] == [[(127, 15, 15), (191, 191, 191)], [(191, 191, 191), (127, 124, 120)]]
    assert hand["result"] == [[(191, 7, 7), (223, 223, 223)], [(95, 95, 95), (83, 77, 70)]]

    # PPM files round-trip.
    path = os.path.join(HERE, "__selftest.ppm")
    try:
        write_ppm(path, picture)
        assert read_ppm(path) == picture
    finally:
        os.remove(path)

    # The committed fixtures are what the model makes now.
    manifest = os.path.join(HERE, "cases.txt")
    if os.path.exists(manifest):
        with open(manifest) as f:
            for line in f:
                name, width, height, balance, stroke_length, level, src, expected = line.split()
                source_picture = read_ppm(os.path.join(HERE, src))
                assert (len(source_picture[0]), len(source_picture)) == (int(width), int(height))
                assert read_ppm(os.path.join(HERE, expected)) == charcoal(
                    source_picture, int(balance), int(stroke_length), int(level)), name

    checks_done = time.time()
    worst, bad = sweep_colours(stride)
    swept = len(range(0, 256, stride))
    assert not bad, bad
    assert worst <= 3
    print("self-test passed: spot checks %.1f s, colour sweep of %d colours (stride %d, worst "
          "error %d) %.1f s" % (checks_done - started, swept ** 3, stride, worst,
                                time.time() - checks_done))


def main(argv):
    if "--self-test" in argv:
        stride = int(argv[argv.index("--stride") + 1]) if "--stride" in argv else 1
        self_test(stride)
    elif "--write-golden" in argv:
        write_golden()
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
