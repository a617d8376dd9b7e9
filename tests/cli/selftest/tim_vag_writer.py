#!/usr/bin/env python3
"""Writes TIM pictures and VAG sounds from the file formats, with the pixels
and samples they stand for, as fixtures for the decoders.

usage: tim_vag_writer.py OUTDIR

For each case NAME it writes NAME.tim or NAME.vag and NAME.expect: for a TIM
the width and height as two little-endian u32 followed by the RGBA words; for
a VAG the sample rate, loop flag, loop start and loop end (u32 each), the
sample count and the 16-bit samples, then the source signal the encoder was
given (same count, 16-bit)."""

import math
import os
import random
import struct
import sys


def bgr555_to_rgba(c):
    def ex(v):
        return (v << 3) | (v >> 2)
    stp = c & 0x8000
    if c & 0x7FFF == 0:
        alpha = 255 if stp else 0
    else:
        alpha = 180 if stp else 255
    return ex(c & 31) | ex((c >> 5) & 31) << 8 | ex((c >> 10) & 31) << 16 | alpha << 24


def block(x, y, w, h, payload):
    return struct.pack('<IHHHH', 12 + len(payload), x, y, w, h) + payload


def write_tim(out, name, mode, with_clut, units, rows, rng, clut_rows=1):
    flags = mode | (8 if with_clut else 0)
    data = struct.pack('<II', 0x10, flags)
    palette = []
    if with_clut:
        colours = 16 if mode == 0 else 256
        raw = [rng.randrange(0x10000) for _ in range(colours * clut_rows)]
        raw[0] = 0x0000
        if len(raw) > 1:
            raw[1] = 0x8000
        palette = [bgr555_to_rgba(c) for c in raw]
        data += block(0, 480, colours, clut_rows, struct.pack('<%dH' % len(raw), *raw))
    pixel_bytes = bytes(rng.randrange(256) for _ in range(2 * units * rows))
    data += block(640, 0, units, rows, pixel_bytes)

    def entry(i):
        return palette[i] if i < len(palette) else 0xFF000000

    pixels = []
    if mode == 0:
        width = 4 * units
        for b in pixel_bytes:
            pixels += [entry(b & 15), entry(b >> 4)]
    elif mode == 1:
        width = 2 * units
        pixels = [entry(b) for b in pixel_bytes]
    elif mode == 2:
        width = units
        pixels = [bgr555_to_rgba(v) for v in struct.unpack('<%dH' % (units * rows), pixel_bytes)]
    else:
        width = (2 * units) // 3
        count = width * rows
        for i in range(count):
            r, g, b = pixel_bytes[3 * i:3 * i + 3]
            pixels.append(r | g << 8 | b << 16 | 255 << 24)
    with open(os.path.join(out, name + '.tim'), 'wb') as f:
        f.write(data)
    with open(os.path.join(out, name + '.expect'), 'wb') as f:
        f.write(struct.pack('<II', width, rows))
        f.write(struct.pack('<%dI' % len(pixels), *pixels))


FILTERS = [(0.0, 0.0), (60 / 64, 0.0), (115 / 64, -52 / 64), (98 / 64, -55 / 64), (122 / 64, -60 / 64)]


def decode_nibble(t, shift, f, s1, s2):
    a, b = FILTERS[f]
    v = a * s1 + ((t << 12) >> shift) + b * s2
    sample = max(-32768, min(32767, int(v)))
    return sample, v


def encode_block(signal, s1, s2):
    """Picks the filter and shift with the least error for 28 samples;
    returns (header byte, 28 nibbles, new history)."""
    best = None
    for f in range(5):
        for shift in range(13):
            h1, h2 = s1, s2
            nibbles = []
            err = 0.0
            for x in signal:
                a, b = FILTERS[f]
                pred = a * h1 + b * h2
                scaled = (x - pred) * (1 << shift) / 4096.0
                t = max(-8, min(7, int(round(scaled))))
                sample, v = decode_nibble(t, shift, f, h1, h2)
                err += (sample - x) ** 2
                nibbles.append(t)
                h2, h1 = h1, v
            if best is None or err < best[0]:
                best = (err, f, shift, nibbles, h1, h2)
    _, f, shift, nibbles, h1, h2 = best
    return (f << 4) | shift, nibbles, h1, h2


def write_vag(out, name, rate, signal, loop_block=None, stored_name=b'fixture'):
    blocks = []
    s1 = s2 = 0.0
    count = len(signal) // 28
    for i in range(count):
        head, nibbles, s1, s2 = encode_block(signal[28 * i:28 * i + 28], s1, s2)
        flags = 0
        if loop_block is not None and i == loop_block:
            flags |= 4
        if i == count - 1:
            flags |= 1
        packed = bytes((nibbles[2 * k] & 15) | (nibbles[2 * k + 1] & 15) << 4 for k in range(14))
        blocks.append(bytes([head, flags]) + packed)
    body = b''.join(blocks)
    header = b'VAGp' + struct.pack('>III', 0x20, 0, len(body)) + struct.pack('>I', rate) + bytes(12)
    header += stored_name.ljust(16, b'\0')[:16]
    assert len(header) == 48

    # The samples these blocks stand for, decoded as the format defines.
    samples = []
    h1 = h2 = 0.0
    loop_start = 0
    loop_end = 0
    loop = False
    for i, blk in enumerate(blocks):
        shift = blk[0] & 15
        f = min((blk[0] >> 4) & 7, 4)
        if blk[1] & 4:
            loop = True
            loop_start = len(samples)
        if blk[1] & 1:
            loop_end = len(samples) + 28
        for k in range(28):
            byte = blk[2 + k // 2]
            t = (byte >> 4) if k & 1 else (byte & 15)
            if t >= 8:
                t -= 16
            sample, v = decode_nibble(t, shift, f, h1, h2)
            samples.append(sample)
            h2, h1 = h1, v
        if blk[1] & 1:
            break
    with open(os.path.join(out, name + '.vag'), 'wb') as f:
        f.write(header + body)
    with open(os.path.join(out, name + '.expect'), 'wb') as f:
        f.write(struct.pack('<IIIII', rate, 1 if loop else 0, loop_start, loop_end, len(samples)))
        f.write(struct.pack('<%dh' % len(samples), *samples))
        f.write(struct.pack('<%dh' % len(samples), *signal[:len(samples)]))


def main():
    out = sys.argv[1]
    rng = random.Random(2718)
    write_tim(out, 'tim4_clut', 0, True, 6, 5, rng)
    write_tim(out, 'tim4_bare', 0, False, 2, 3, rng)
    write_tim(out, 'tim8_clut', 1, True, 7, 4, rng)
    write_tim(out, 'tim8_two_rows', 1, True, 3, 2, rng, clut_rows=2)
    write_tim(out, 'tim8_bare', 1, False, 4, 2, rng)
    write_tim(out, 'tim15', 2, False, 9, 7, rng)
    write_tim(out, 'tim15_clut', 2, True, 5, 3, rng)
    write_tim(out, 'tim24', 3, False, 9, 4, rng)
    write_tim(out, 'tim24_odd', 3, False, 5, 3, rng)

    sine = [int(12000 * math.sin(2 * math.pi * 440 * i / 22050)) for i in range(28 * 40)]
    write_vag(out, 'sine', 22050, sine, loop_block=10, stored_name=b'sine440')
    noise = [rng.randrange(-20000, 20000) for _ in range(28 * 12)]
    write_vag(out, 'noise', 44100, noise, stored_name=b'sixteen-bytes-nm')


if __name__ == '__main__':
    main()
