# Writes PNG fixtures with the shared test-side encoder (it runs before this
# text: tests/support/png_chunks.py), each with the pixels an 8-bit RGBA
# reader must return or the error it must report. Argument: <folder>; writes
# <name>.png, <name>.rgba and a manifest of "name<TAB>ok" or
# "name<TAB>error<TAB>message" lines.
import os, random, struct, sys, zlib

out = sys.argv[1]
rng = random.Random(7)
manifest = []

def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc: return a
    return b if pb <= pc else c

def filter_rows(rows, bpp_bits, kinds):
    step = max(1, bpp_bits // 8)
    prev = bytes(len(rows[0]))
    raw = b''
    for row, kind in zip(rows, kinds):
        f = bytearray()
        for i, x in enumerate(row):
            a = row[i - step] if i >= step else 0
            b = prev[i]
            c = prev[i - step] if i >= step else 0
            pred = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
            f.append((x - pred) & 0xFF)
        raw += bytes([kind]) + bytes(f)
        prev = row
    return raw

def expected_rgba(samples, ct, depth, plte, trns):
    ch = CHANNELS[ct]
    hi = (lambda s: s >> 8) if depth == 16 else (lambda s: s)
    px = bytearray()
    for i in range(0, len(samples), ch):
        s = samples[i:i + ch]
        if ct == 0:
            g = hi(s[0]) if depth >= 8 else s[0] * 255 // ((1 << depth) - 1)
            px += bytes([g, g, g, 255])
        elif ct == 2:
            px += bytes([hi(s[0]), hi(s[1]), hi(s[2]), 255])
        elif ct == 3:
            k = hi(s[0])
            px += plte[3 * k:3 * k + 3] + bytes([trns[k] if k < len(trns) else 255])
        elif ct == 4:
            g = hi(s[0])
            px += bytes([g, g, g, hi(s[1])])
        else:
            px += bytes([hi(s[0]), hi(s[1]), hi(s[2]), hi(s[3])])
    return bytes(px)

def picture(w, h, ct, depth, level=6, idat_parts=1, plte_entries=0, trns_len=0, extra=b''):
    ch = CHANNELS[ct]
    plte = bytes(rng.getrandbits(8) for _ in range(3 * plte_entries))
    trns = bytes(rng.getrandbits(8) for _ in range(trns_len))
    rows, samples = [], []
    for y in range(h):
        if ct == 3:
            top = min(plte_entries, 1 << min(depth, 8))
            rs = [rng.randrange(top) for _ in range(w)]
            if depth == 16:
                rs = [s << 8 | rng.getrandbits(8) for s in rs]
        else:
            rs = [rng.getrandbits(depth) for _ in range(w * ch)]
        samples += rs
        rows.append(pack_row(rs, depth))
    raw = filter_rows(rows, ch * depth, [y % 5 for y in range(h)])
    z = zlib.compress(raw, level)
    body = ihdr(w, h, depth, ct)
    if plte_entries: body += chunk(b'PLTE', plte)
    if trns_len: body += chunk(b'tRNS', trns)
    body += extra
    part = (len(z) + idat_parts - 1) // idat_parts
    for i in range(0, len(z), part):
        body += chunk(b'IDAT', z[i:i + part])
    return SIG + body + chunk(b'IEND', b''), expected_rgba(samples, ct, depth, plte, trns)

def good(name, data, rgba):
    open(os.path.join(out, name + '.png'), 'wb').write(data)
    open(os.path.join(out, name + '.rgba'), 'wb').write(rgba)
    manifest.append(name + '\tok')

def bad(name, data, message):
    open(os.path.join(out, name + '.png'), 'wb').write(data)
    manifest.append(name + '\terror\t' + message)

# Every colour type and depth the reader accepts; odd widths test bit packing.
for ct, depths in [(0, [1, 2, 4, 8, 16]), (2, [8, 16]), (3, [1, 2, 4, 8, 16]), (4, [8, 16]), (6, [8, 16])]:
    for depth in depths:
        entries = 200 if ct == 3 and depth >= 8 else (1 << depth if ct == 3 else 0)
        data, rgba = picture(13, 7, ct, depth, plte_entries=entries, trns_len=entries // 2 if ct == 3 else 0)
        good('ct%d_d%d' % (ct, depth), data, rgba)
data, rgba = picture(300, 200, 6, 8, level=9, idat_parts=5)
good('rgba_large_split', data, rgba)

def zstream(raw, adler=True, header=b'\x78\x9c'):
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    body = c.compress(raw) + c.flush()
    return header + body + (struct.pack('>I', zlib.adler32(raw)) if adler else b'')

def simple(ct=6, depth=8, w=2, h=2, raw=None, stream=None, pre=b'', post=b'', end=True):
    ch = CHANNELS[ct]
    row = (w * ch * depth + 7) // 8
    if raw is None: raw = b''.join(b'\x00' + bytes(range(y, y + row)) for y in range(h))
    if stream is None: stream = zstream(raw)
    data = SIG + ihdr(w, h, depth, ct) + pre + chunk(b'IDAT', stream) + post
    return data + (chunk(b'IEND', b'') if end else b'')

raw22 = b''.join(b'\x00' + bytes(range(y, y + 8)) for y in range(2))
rgba22 = bytes(range(0, 8)) + bytes(range(1, 9))
good('no_iend', simple(end=False), rgba22)
good('garbage_after_iend', simple() + b'\xde\xad' * 20, rgba22)
good('ancillary_chunks', simple(pre=chunk(b'tEXt', b'k\x00v') + chunk(b'zzZz', b'?')), rgba22)
good('no_adler', simple(stream=zstream(raw22, adler=False)), rgba22)
good('rgb_trns_ignored', simple(ct=2, raw=b'\x00\x01\x02\x03\x04\x05\x06' * 2,
                                pre=chunk(b'tRNS', b'\x00\x01\x00\x02\x00\x03')),
     bytes([1, 2, 3, 255, 4, 5, 6, 255]) * 2)
good('pixel16', simple(w=1, h=1, depth=16, raw=b'\x00\x12\x34\x56\x78\x9a\xbc\xde\xf0'), b'\x12\x56\x9a\xde')
good('grey2_value1', simple(ct=0, depth=2, w=1, h=1, raw=b'\x00\x40'), bytes([85, 85, 85, 255]))
good('grey4_value5', simple(ct=0, depth=4, w=1, h=1, raw=b'\x00\x50'), bytes([85, 85, 85, 255]))
# A later IHDR replaces the earlier one; tRNS before any IHDR is ignored.
good('second_ihdr', SIG + chunk(b'tRNS', b'\x00') + ihdr(9, 9, 8, 0) + ihdr(1, 1, 8, 3)
     + chunk(b'PLTE', b'\x0a\x0b\x0c') + chunk(b'IDAT', zstream(b'\x00\x00')) + chunk(b'IEND', b''),
     bytes([10, 11, 12, 255]))

bad('seven_bytes', SIG[:7], 'not a PNG')
bad('signature_only', SIG + b'\x00' * 11, 'missing IHDR/IDAT')
bad('wrong_signature', b'\x89PNG\r\n\x1a\x0b' + simple()[8:], 'not a PNG')
bad('bad_crc_ancillary', simple(pre=chunk(b'tEXt', b'k\x00v', crc=1)), 'chunk CRC mismatch')
s = bytearray(simple()); s[-20] ^= 1
bad('bad_crc_idat', bytes(s), 'chunk CRC mismatch')
bad('truncated', simple()[:-20], 'truncated chunk')
bad('ihdr_length', SIG + chunk(b'IHDR', b'\x00' * 14) + chunk(b'IDAT', zstream(b'\x00')), 'bad IHDR')
bad('plte_771', simple(ct=3, pre=chunk(b'PLTE', b'\x00' * 771)), 'bad PLTE')
bad('plte_not_triples', simple(ct=3, pre=chunk(b'PLTE', b'\x00' * 4)), 'bad PLTE')
bad('no_idat', SIG + ihdr(1, 1, 8, 6) + chunk(b'IEND', b''), 'missing IHDR/IDAT')
bad('width_0', simple(w=0), 'unsupported dimensions')
bad('height_4097', SIG + ihdr(16384, 4097, 8, 0) + chunk(b'IDAT', zstream(b'')), 'unsupported dimensions')
bad('interlaced', SIG + ihdr(1, 1, 8, 6, 1) + chunk(b'IDAT', zstream(b'\x00' * 5)), 'interlaced PNG not supported')
bad('color_type_5', SIG + ihdr(2, 2, 8, 5) + chunk(b'IDAT', zstream(raw22)), 'bad color type')
bad('rgb_depth_4', SIG + ihdr(2, 2, 4, 2) + chunk(b'IDAT', zstream(raw22)), 'bad bit depth')
bad('grey_depth_3', SIG + ihdr(2, 2, 3, 0) + chunk(b'IDAT', zstream(raw22)), 'bad bit depth')
bad('no_plte', simple(ct=3), 'missing PLTE')
bad('empty_plte', simple(ct=3, pre=chunk(b'PLTE', b'')), 'missing PLTE')
bad('preset_dictionary', simple(stream=zstream(raw22, header=b'\x78\xbb')), 'bad zlib header')
bad('method_7', simple(stream=zstream(raw22, header=b'\x77\x85')), 'bad zlib header')
bad('header_check', simple(stream=zstream(raw22, header=b'\x78\x9d')), 'bad zlib header')
bad('stream_5_bytes', simple(stream=b'\x78\x9c\x03\x00\x00'), 'bad zlib header')
bad('bad_adler', simple(stream=zstream(raw22)[:-1] + b'\x00'), 'Adler-32 mismatch')
bad('one_byte_more', simple(stream=zstream(raw22 + b'\x00')), 'corrupt or oversized deflate stream')
bad('one_byte_less', simple(stream=zstream(raw22[:-1])), 'corrupt or oversized deflate stream')
bad('filter_5', simple(raw=b'\x05' + raw22[1:]), 'bad filter type')
bad('palette_index', simple(ct=3, depth=8, w=1, h=1, raw=b'\x00\x02', pre=chunk(b'PLTE', b'\x00' * 6)),
    'palette index out of range')
# The filter of every row is checked before any pixel is converted.
bad('filter_before_palette', simple(ct=3, depth=8, w=1, h=2, raw=b'\x00\x09\x07\x00',
                                    pre=chunk(b'PLTE', b'\x00' * 6)), 'bad filter type')
# About a hundred bytes that claim 16384 x 4096 pixels of 16-bit RGBA.
bad('huge_claim', SIG + ihdr(16384, 4096, 16, 6) + chunk(b'IDAT', zstream(b'\x00' * 5000)),
    'corrupt or oversized deflate stream')

open(os.path.join(out, 'manifest.txt'), 'w').write('\n'.join(manifest) + '\n')
