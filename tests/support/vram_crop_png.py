#!/usr/bin/env python3
"""Converts VRAM crops dumped by the GPU tests (ZEVRIK_GPU_DUMP=folder) to PNG
files for a look by eye. Each .raw file holds u32 width, u32 height and then
the BGR555 halfwords row by row. Pixels with the mask bit are drawn as they
are; the picture is scaled up by an integer factor for viewing.

usage: vram_crop_png.py folder [zoom]
"""
import os
import struct
import sys
import zlib

from png_chunks import SIG, chunk, ihdr


def convert(path, zoom):
    raw = open(path, "rb").read()
    width, height = struct.unpack_from("<II", raw)
    pixels = struct.unpack_from("<%dH" % (width * height), raw, 8)
    rows = []
    for y in range(height):
        line = bytearray()
        for x in range(width):
            p = pixels[y * width + x]
            r, g, b = (p & 31) * 255 // 31, (p >> 5 & 31) * 255 // 31, (p >> 10 & 31) * 255 // 31
            line += bytes((r, g, b)) * zoom
        rows.extend([b"\x00" + bytes(line)] * zoom)
    png = SIG + ihdr(width * zoom, height * zoom, 8, 2)
    png += chunk(b"IDAT", zlib.compress(b"".join(rows)))
    png += chunk(b"IEND", b"")
    with open(os.path.splitext(path)[0] + ".png", "wb") as f:
        f.write(png)


def main():
    folder = sys.argv[1]
    zoom = int(sys.argv[2]) if len(sys.argv) > 2 else 2
    for name in sorted(os.listdir(folder)):
        if name.endswith(".raw"):
            convert(os.path.join(folder, name), zoom)


if __name__ == "__main__":
    main()
