"""Reference model of the sound processor, written from the hardware formulas
in plain Python integers, used as the oracle of the SPU tests.

  spu_reference.py table              -> the 512 interpolation weights
  spu_reference.py decode BLOCKS      -> the samples of consecutive ADPCM blocks
  spu_reference.py mix RAM SCENARIO   -> the stereo samples of a scenario

A scenario is a text file of events, one a line:
  w ADDRESS VALUE    register write (hexadecimal)
  cd L R L R ...     CD audio frames pushed (decimal)
  run N              N output samples
"""
import math
import sys

K0 = [0, 60, 115, 98, 122]
K1 = [0, 0, -52, -55, -60]


def clamp16(v):
    return max(-0x8000, min(0x7FFF, v))


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def wrap32(v):
    return ((v + 0x80000000) % 0x100000000) - 0x80000000


def round_half_away(x):
    return int(math.floor(x + 0.5)) if x >= 0 else -int(math.floor(-x + 0.5))


def table():
    t = [0] * 512
    for i in range(256):
        x = (i + 1) / 256
        b = (i + 0.5) / 256
        t[i] = round_half_away(x ** 3 / 6 * 32768)
        t[256 + i] = round_half_away((3 * b * b + 3 * b + 1 - 3 * b ** 3) / 6 * 32768)
    return t


TABLE = table()


def decode(block, hist):
    """Decodes 16 bytes with history [s1, s2]; returns 28 samples."""
    shift = block[0] & 15
    if shift > 12:
        shift = 9
    filt = (block[0] >> 4) & 7
    if filt > 4:
        filt = 4
    out = []
    s1, s2 = hist
    for k in range(28):
        byte = block[2 + k // 2]
        nib = (byte >> 4) if k % 2 else (byte & 15)
        raw = s16(nib << 12) >> shift
        s = clamp16(raw + ((K0[filt] * s1 + K1[filt] * s2 + 32) >> 6))
        out.append(s)
        s2, s1 = s1, s
    hist[0], hist[1] = s1, s2
    return out


class Voice:
    def __init__(self):
        self.vol = [0x3FFF, 0x3FFF]
        self.cur = [0x7FFE, 0x7FFE]
        self.pitch = 0x1000
        self.start = self.addr = self.repeat = 0
        self.adsr1 = self.adsr2 = 0
        self.level = 0
        self.phase = 0
        self.counter = 0
        self.hist = [0, 0]
        self.decoded = [0] * 28
        self.index = 28
        self.have_block = False
        self.pos = 0
        self.taps = [0, 0, 0, 0]


class Spu:
    def __init__(self, ram):
        self.ram = bytearray(ram)
        self.voices = [Voice() for _ in range(24)]
        self.regs = [0] * 64
        self.regs[0] = self.regs[1] = 0x3FFF
        self.main = [0x7FFE, 0x7FFE]
        self.endx = 0
        self.cnt = 0xC000
        self.raddr = 0
        self.rphase = 0
        self.rout = [0, 0]
        self.cd = []

    # --- registers ---------------------------------------------------------
    def write(self, address, value):
        r = address & 0x1FE
        if r < 0x180:
            v = self.voices[r >> 4]
            k = r & 0xE
            if k in (0, 2):
                side = k // 2
                v.vol[side] = value
                if not value & 0x8000:
                    v.cur[side] = s16(value * 2)
            elif k == 4:
                v.pitch = value
            elif k == 6:
                v.start = value * 8
            elif k == 8:
                v.adsr1 = value
            elif k == 0xA:
                v.adsr2 = value
            elif k == 0xC:
                v.level = value & 0x7FFF
            else:
                v.repeat = value * 8
            return
        i = (r - 0x180) // 2
        self.regs[i] = value
        if i in (0, 1) and not value & 0x8000:
            self.main[i] = s16(value * 2)
        elif i == 4:
            self.key_on(value)
        elif i == 5:
            self.key_on((value & 0xFF) << 16)
        elif i == 6:
            self.key_off(value)
        elif i == 7:
            self.key_off((value & 0xFF) << 16)
        elif i == 0x11:
            self.raddr = value * 8
        elif i == 0x15:
            self.cnt = value

    def key_on(self, mask):
        for n in range(24):
            if mask >> n & 1:
                v = self.voices[n]
                v.addr = v.repeat = v.start
                v.counter = 0
                v.hist = [0, 0]
                v.taps = [0, 0, 0, 0]
                v.pos = 0
                v.level = 0
                v.phase = 1
                v.index = 28
                v.have_block = False
                self.endx &= ~(1 << n)

    def key_off(self, mask):
        for n in range(24):
            if mask >> n & 1 and self.voices[n].phase != 0:
                self.voices[n].phase = 4

    # --- voices ------------------------------------------------------------
    def decode_block(self, v):
        a = v.addr & 0x7FFF0
        block = self.ram[a:a + 16]
        if block[1] & 4:
            v.repeat = a
        v.decoded = decode(block, v.hist)
        v.addr = a
        v.index = 0
        v.have_block = True

    def envelope(self, v):
        if v.phase == 1:
            shift, step_value = (v.adsr1 >> 10) & 31, (v.adsr1 >> 8) & 3
            expo, down = bool(v.adsr1 & 0x8000), False
        elif v.phase == 2:
            shift, step_value, expo, down = (v.adsr1 >> 4) & 15, 0, True, True
        elif v.phase == 3:
            shift, step_value = (v.adsr2 >> 8) & 31, (v.adsr2 >> 6) & 3
            expo, down = bool(v.adsr2 & 0x8000), bool(v.adsr2 & 0x4000)
        elif v.phase == 4:
            shift, step_value, expo, down = v.adsr2 & 31, 0, bool(v.adsr2 & 0x20), True
        else:
            return
        if v.phase in (1, 3) and shift == 31 and step_value == 3:
            return
        wait = 1 << max(0, shift - 11)
        if expo and not down and v.level > 0x6000:
            wait = 4 << max(0, shift - 11)
        v.counter += 1
        if v.counter < wait:
            return
        v.counter = 0
        step = (-8 + step_value) if down else (7 - step_value)
        step *= 1 << max(0, 11 - shift)
        if expo and down:
            step = (step * v.level) >> 15
        v.level = max(0, min(0x7FFF, v.level + step))
        if v.phase == 1 and v.level == 0x7FFF:
            v.phase = 2
        elif v.phase == 2 and v.level <= ((v.adsr1 & 15) + 1) * 0x800:
            v.phase = 3
        elif v.phase == 4 and v.level == 0:
            v.phase = 0

    def voice_value(self, v):
        j = (v.pos >> 4) & 0xFF
        t = TABLE
        s = ((v.taps[0] * t[255 - j]) >> 15) + ((v.taps[1] * t[511 - j]) >> 15) \
            + ((v.taps[2] * t[256 + j]) >> 15) + ((v.taps[3] * t[j]) >> 15)
        return (clamp16(s) * v.level) >> 15

    def advance(self, v, n):
        self.envelope(v)
        v.pos += min(v.pitch, 0x3FFF)
        while v.pos >= 0x1000:
            v.pos -= 0x1000
            if v.index >= 28:
                if v.have_block:
                    flags = self.ram[(v.addr & 0x7FFF0) + 1]
                    if flags & 1:
                        self.endx |= 1 << n
                        v.addr = v.repeat
                        if not flags & 2:
                            v.phase = 0
                            v.level = 0
                    else:
                        v.addr = (v.addr + 16) & 0x7FFFF
                if v.phase != 0:
                    self.decode_block(v)
                else:
                    v.decoded = [0] * 28
                    v.index = 0
            v.taps = v.taps[1:] + [v.decoded[v.index]]
            v.index += 1

    # --- reverb ------------------------------------------------------------
    def reverb(self, in_l, in_r):
        R = [self.regs[32 + i] for i in range(32)]
        (dAPF1, dAPF2, vIIR, vCOMB1, vCOMB2, vCOMB3, vCOMB4, vWALL, vAPF1, vAPF2,
         mLSAME, mRSAME, mLCOMB1, mRCOMB1, mLCOMB2, mRCOMB2, dLSAME, dRSAME,
         mLDIFF, mRDIFF, mLCOMB3, mRCOMB3, mLCOMB4, mRCOMB4, dLDIFF, dRDIFF,
         mLAPF1, mRAPF1, mLAPF2, mRAPF2, vLIN, vRIN) = R
        vIIR, vCOMB1, vCOMB2, vCOMB3, vCOMB4, vWALL, vAPF1, vAPF2, vLIN, vRIN = map(
            s16, (vIIR, vCOMB1, vCOMB2, vCOMB3, vCOMB4, vWALL, vAPF1, vAPF2, vLIN, vRIN))
        base = self.regs[0x11] * 8
        size = 0x80000 - base
        writes = bool(self.cnt & 0x80)

        def where(x, d):
            return (base + ((x * 8 - base + self.raddr + d) % size)) & ~1

        def rd(x, d=0):
            a = where(x, d)
            return s16(self.ram[a] | self.ram[a + 1] << 8)

        def wr(x, value, d=0):
            if writes:
                a = where(x, d)
                value = clamp16(value) & 0xFFFF
                self.ram[a] = value & 0xFF
                self.ram[a + 1] = value >> 8

        lin = (clamp16(in_l) * vLIN) >> 15
        rin = (clamp16(in_r) * vRIN) >> 15
        if writes:
            for m, d, inp in ((mLSAME, dLSAME, lin), (mRSAME, dRSAME, rin),
                              (mLDIFF, dRDIFF, lin), (mRDIFF, dLDIFF, rin)):
                prev = rd(m, -2)
                wr(m, prev + ((((rd(d) * vWALL) >> 15) - prev + inp) * vIIR >> 15))

        def side(c1, c2, c3, c4, apf1, apf2):
            c = wrap32(vCOMB1 * rd(c1) + vCOMB2 * rd(c2) + vCOMB3 * rd(c3) + vCOMB4 * rd(c4)) >> 15
            a1 = clamp16(c - ((vAPF1 * rd(apf1 - dAPF1)) >> 15))
            wr(apf1, a1)
            b1 = clamp16(rd(apf1 - dAPF1) + ((a1 * vAPF1) >> 15))
            a2 = clamp16(b1 - ((vAPF2 * rd(apf2 - dAPF2)) >> 15))
            wr(apf2, a2)
            return clamp16(rd(apf2 - dAPF2) + ((a2 * vAPF2) >> 15))

        left = side(mLCOMB1, mLCOMB2, mLCOMB3, mLCOMB4, mLAPF1, mLAPF2)
        right = side(mRCOMB1, mRCOMB2, mRCOMB3, mRCOMB4, mRAPF1, mRAPF2)
        self.rout = [(left * s16(self.regs[2])) >> 15, (right * s16(self.regs[3])) >> 15]
        self.raddr += 2
        if self.raddr >= 0x80000 or self.raddr < base:
            self.raddr = base

    # --- one output sample -------------------------------------------------
    def sample(self):
        eon = self.regs[0x0C] | (self.regs[0x0D] & 0xFF) << 16
        dl = dr = wl = wr = 0
        for n, v in enumerate(self.voices):
            if v.phase == 0:
                continue
            x = self.voice_value(v)
            l = (s16(v.cur[0]) * x) >> 15
            r = (s16(v.cur[1]) * x) >> 15
            dl += l
            dr += r
            if eon >> n & 1:
                wl += l
                wr += r
            self.advance(v, n)
        if not (self.cnt & 0x8000 and self.cnt & 0x4000):
            dl = dr = 0
        cl = cr = 0
        if len(self.cd) >= 2:
            cl, cr = self.cd[0], self.cd[1]
            del self.cd[:2]
        if self.cnt & 1:
            cl = (cl * s16(self.regs[0x18])) >> 15
            cr = (cr * s16(self.regs[0x19])) >> 15
            dl += cl
            dr += cr
            if self.cnt & 4:
                wl += cl
                wr += cr
        if self.rphase == 0:
            self.reverb(wl, wr)
        self.rphase ^= 1
        on = (self.cnt & 0xC080) == 0xC080
        rl, rr = (self.rout if on else (0, 0))
        return (clamp16(rl + ((clamp16(dl) * self.main[0]) >> 15)),
                clamp16(rr + ((clamp16(dr) * self.main[1]) >> 15)))


def main():
    mode = sys.argv[1]
    if mode == 'table':
        print(' '.join(map(str, TABLE)))
    elif mode == 'decode':
        data = open(sys.argv[2], 'rb').read()
        hist = [0, 0]
        out = []
        for i in range(0, len(data), 16):
            out += decode(data[i:i + 16], hist)
        print(' '.join(map(str, out)))
    elif mode == 'mix':
        spu = Spu(open(sys.argv[2], 'rb').read())
        out = []
        for line in open(sys.argv[3]):
            f = line.split()
            if not f:
                continue
            if f[0] == 'w':
                spu.write(int(f[1], 16), int(f[2], 16))
            elif f[0] == 'cd':
                spu.cd += [int(x) for x in f[1:]]
            elif f[0] == 'run':
                for _ in range(int(f[1])):
                    out += spu.sample()
        print(' '.join(map(str, out)))


main()
