# PNG files written with the shared test-side encoder (it runs before this
# text: tests/support/png_chunks.py), plus a small reader for pictures the
# program writes. Test scripts are appended to this text.
import json, os, random, struct, sys, zlib

def write_png(path, w, h, samples, ct=6, depth=8, plte=b'', trns=b''):
    """samples: flat list of w*h*channels sample values, rows top down."""
    os.makedirs(os.path.dirname(path) or '.', exist_ok=True)
    ch = CHANNELS[ct]
    raw = b''
    for y in range(h):
        raw += b'\x00' + pack_row(samples[y * w * ch:(y + 1) * w * ch], depth)
    data = SIG + ihdr(w, h, depth, ct)
    if plte:
        data += chunk(b'PLTE', plte)
    if trns:
        data += chunk(b'tRNS', trns)
    data += chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(data)

def write_rgba(path, w, h, rgba):
    write_png(path, w, h, list(rgba), 6, 8)

def read_png_rgba(path):
    """Reads an 8-bit RGBA, non-interlaced PNG: (w, h, bytes)."""
    data = open(path, 'rb').read()
    assert data[:8] == SIG
    pos, idat, w = 8, b'', None
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        assert struct.unpack('>I', data[pos + 8 + n:pos + 12 + n])[0] == zlib.crc32(kind + body) & 0xFFFFFFFF
        if kind == b'IHDR':
            w, h, depth, ct, _, _, lace = struct.unpack('>IIBBBBB', body)
            assert (depth, ct, lace) == (8, 6, 0)
        elif kind == b'IDAT':
            idat += body
        pos += 12 + n
    raw, out, prev, stride = zlib.decompress(idat), bytearray(), bytearray(w * 4), w * 4
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += line
        prev = line
    return w, h, bytes(out)

def read_vram(path):
    """1024 x 512 little-endian halfwords."""
    data = open(path, 'rb').read()
    return list(struct.unpack('<%dH' % (len(data) // 2), data))

def fnv1a32(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h

def vram_hash(vram, x, y, w, h):
    data = struct.pack('<HHHH', x & 0xFFFF, y & 0xFFFF, w & 0xFFFF, h & 0xFFFF)
    for i in range(h):
        for j in range(w):
            data += struct.pack('<H', vram[((y + i) & 511) * 1024 + ((x + j) & 1023)])
    return fnv1a32(data)
