# PNG building blocks written with python's zlib and struct only, an encoder
# independent of the program's. The scripts that write PNG files for the
# tests (tests/core/mods/png_writer.py, tests/core/util/png_fixtures.py) run
# after this text; vram_crop_png.py imports it.
import struct, zlib

SIG = b'\x89PNG\r\n\x1a\n'
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}

def chunk(kind, data, crc=None):
    if crc is None:
        crc = zlib.crc32(kind + data) & 0xFFFFFFFF
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', crc)

def ihdr(w, h, depth, ct, interlace=0):
    return chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, ct, 0, 0, interlace))

def pack_row(samples, depth):
    """One row of samples packed at `depth` bits, most significant first."""
    if depth == 16:
        return b''.join(struct.pack('>H', s) for s in samples)
    if depth == 8:
        return bytes(samples)
    per = 8 // depth
    row = bytearray()
    for i in range(0, len(samples), per):
        byte = 0
        for j, s in enumerate(samples[i:i + per]):
            byte |= s << (8 - depth * (j + 1))
        row.append(byte)
    return bytes(row)
