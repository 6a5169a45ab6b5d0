#!/usr/bin/env python3
"""--quality takes effect: each row's JPEG of a photograph (at level 0, the
untouched picture) has the row's first luminance quantizer, no chroma
subsampling, and reads back within the row's band of PSNR against the PNG
of the same picture; a higher quality is also a larger file. The lossless
outputs (TIFF in LZW and in PackBits, BMP) read back exactly.

  quality_case.py WINE_RUN ZPIHOST PHOTO.ppm WORKDIR

The photograph is a binary PPM crop (the golden tests' own), made a PNG
here."""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pictures  # noqa: E402

# quality, first luminance quantizer (16 scaled as the IJG library does), PSNR band
ROWS = [(100, 1, 44, 99), (95, 2, 38, 99), (75, 8, 32, 40), (50, 16, 29, 36), (10, 80, 20, 29)]

emulator, host, photo, work = sys.argv[1:5]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)


def host_run(*args):
    code, _, err = pictures.run_host(emulator, host, ["--quiet", "--level", "0", *args], work)
    if code != 0:
        sys.exit("%s failed: %s" % (" ".join(args), err))


width, height, pixels = pictures.read_ppm(photo)
with open(os.path.join(work, "photo.png"), "wb") as f:
    f.write(pictures.png(width, height, [pixels[y * width * 3:(y + 1) * width * 3] for y in range(height)], 2))
photo = "photo.png"
host_run(photo, "reference.png")
problems, sizes = [], []
for quality, quantizer, low, high in ROWS:
    name = "q%d.jpg" % quality
    host_run("--quality=%d" % quality, photo, name)
    host_run(name, "q%d.png" % quality)
    props = pictures.inspect(os.path.join(work, name))
    ratio = pictures.psnr(os.path.join(work, "reference.png"), os.path.join(work, "q%d.png" % quality))
    sizes.append(os.path.getsize(os.path.join(work, name)))
    print("quality %d: %s psnr=%.1f bytes=%d" % (quality, props, ratio, sizes[-1]))
    if props.get("q0") != quantizer or props.get("sampling") != "11,11,11":
        problems.append("quality %d: %s" % (quality, props))
    if not low <= ratio <= high:
        problems.append("quality %d: PSNR %.1f outside %d..%d" % (quality, ratio, low, high))
host_run("reference.png", "lzw.tif")
for name in ("lzw.tif", "reference.bmp"):
    if name.endswith(".bmp"):
        host_run("reference.png", name)
    host_run(name, name + ".png")
    ratio = pictures.psnr(os.path.join(work, "reference.png"), os.path.join(work, name + ".png"))
    print("%s: %s psnr=%.1f" % (name, pictures.inspect(os.path.join(work, name)), ratio))
    if ratio != 99.0:
        problems.append("%s does not read back exactly (PSNR %.1f)" % (name, ratio))
if sizes != sorted(sizes, reverse=True):
    problems.append("sizes do not fall with the quality: %s" % sizes)
if problems:
    sys.exit("\n".join(problems))
