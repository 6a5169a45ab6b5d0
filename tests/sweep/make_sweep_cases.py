#!/usr/bin/env python3
"""Cases of the fault sweep with what the independent model says of them.

    python3 make_sweep_cases.py OUT

One line a case: name, width, height, balance, strokeLength, level, then the run's
script (progress start and end, the Esc poll that answers pressed, the buf32Alloc and
GlobalAlloc that fail; 0 for none), then the source and four planes of the model: the
tone plane, the edge strokes (one byte a pixel), the charcoal picture before the level
blend and the result (three bytes a pixel). Seeded: the same file on every machine.
"""

import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "golden"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import charcoal_reference as model  # noqa: E402
import settings_table  # noqa: E402

kInt32Min, kInt32Max = -2 ** 31, 2 ** 31 - 1
kRandomRuns = 300


def planes_of(source, balance, stroke_length, level):
    p = model.charcoal_planes(source, balance, stroke_length, level)
    flat1 = lambda plane: [v for row in plane for v in row]
    flat3 = lambda picture: [c for row in picture for pixel in row for c in pixel]
    return [flat3(source), flat1(p["tones"]), flat1(p["edge_strokes"]), flat3(p["charcoal"]),
            flat3(p["result"])]


def line(name, source, settings, script=(0, 100, 0, 0, 0)):
    height, width = len(source), len(source[0])
    head = [name, width, height, *settings, *script]
    return " ".join(str(v) for v in head + [v for plane in planes_of(source, *settings)
                                              for v in plane])


def random_setting(rng, low, high):
    kind = rng.random()
    if kind < 0.7:
        return rng.randint(low, high)
    if kind < 0.9:
        return rng.randint(low - 5, high + 5)
    return rng.choice([kInt32Min, kInt32Max, -1, high + 1])


def random_picture(rng, width, height):
    if rng.random() < 0.5:
        return model.synthetic(width, height)
    return [[tuple(rng.randrange(256) for _ in range(3)) for _ in range(width)]
            for _ in range(height)]


def random_script(rng, height):
    start = rng.choice([0, 0, 100, -50, kInt32Min, rng.randint(-1000, 1000)])
    end = rng.choice([100, 100, 0, 50, kInt32Max, rng.randint(-1000, 1000)])
    fault = rng.random()
    esc = rng.randint(1, 7 * height) if fault < 0.25 else 0
    fail_buffer = rng.randint(1, 3) if 0.25 <= fault < 0.35 else 0
    fail_global = rng.randint(1, 2) if 0.35 <= fault < 0.4 else 0
    return (start, end, esc, fail_buffer, fail_global)


def main(argv):
    lines = [
        # Esc at every counted row, and the frames of a frame run.
        line("esc_6x5", model.synthetic(6, 5), (5, 5, 50)),
        line("frame_4x3", model.synthetic(4, 3), (3, 2, 80)),
        # Settings at the ends of int32, and the defaults a missing record stands for.
        line("lowest", model.synthetic(5, 4), (kInt32Min, kInt32Min, kInt32Min)),
        line("highest", model.synthetic(5, 4), (kInt32Max, kInt32Max, kInt32Max)),
        line("crossed", model.synthetic(5, 4), (kInt32Min, kInt32Max, kInt32Min)),
        line("defaults", model.synthetic(5, 4), settings_table.DEFAULTS),
    ]
    rng = random.Random(20261222)
    for i in range(kRandomRuns):
        width, height = rng.randint(1, 12), rng.randint(1, 12)
        settings = tuple(random_setting(rng, *r) for r in
                         (model.kBalanceRange, model.kStrokeLengthRange, model.kLevelRange))
        lines.append(line("random%03d" % i, random_picture(rng, width, height), settings,
                          random_script(rng, height)))
    with open(argv[0], "w") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
