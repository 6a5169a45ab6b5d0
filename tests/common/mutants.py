"""Mutants of small picture files for the sweeps of the host program and of
the charcoal command: each seed file in turn is truncated, has a few bits
flipped (mostly in its headers), or has a size made larger by the suite's
own rule for its format. The same seed gives the same mutants."""
import os
import random


def mutate(seed, count, source, target, enlarge):
    """count mutants of the files in source into target, named STEM-NNN.EXT;
    enlarge(rng, data) changes a size in the bytearray data in place."""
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
        else:
            enlarge(rng, data)
        stem, ext = os.path.splitext(name)
        with open(os.path.join(target, "%s-%03d%s" % (stem, n, ext)), "wb") as f:
            f.write(data)
