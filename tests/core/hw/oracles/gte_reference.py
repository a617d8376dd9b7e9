"""Reference model of the GTE commands, written from the published formulas
with Python's unbounded integers. Prints the division table, then one line
per generated case: command, ratio, the 64 input registers and the 64
registers expected afterwards (data 0-31, control 0-31), all hexadecimal."""
import random
import sys

M32 = (1 << 32) - 1


def s16(x):
    x &= 0xFFFF
    return x - 0x10000 if x & 0x8000 else x


def s32(x):
    x &= M32
    return x - (1 << 32) if x & 0x80000000 else x


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


UNR = [max(0, (0x40000 // (i + 0x100) + 1) // 2 - 0x101) for i in range(257)]


class Gte:
    def __init__(self, data, ctrl, num, den):
        self.d = list(data)
        self.c = list(ctrl)
        self.num, self.den = num, den
        self.flag = 0

    # -- helpers
    def ir(self, k):
        return s16(self.d[8 + k])

    def mac(self, k):
        return s32(self.d[24 + k])

    def check(self, k, v):
        if v > (1 << 43) - 1:
            self.flag |= 1 << (31 - k)
        elif v < -(1 << 43):
            self.flag |= 1 << (28 - k)
        return ((v + (1 << 43)) % (1 << 44)) - (1 << 43)

    def set_mac(self, k, v):
        self.d[24 + k] = (self.check(k, v) >> self.sf) & M32

    def set_ir(self, k, v, lmc):
        lo = 0 if lmc else -0x8000
        if v < lo or v > 0x7FFF:
            self.flag |= 1 << (25 - k)
            v = min(max(v, lo), 0x7FFF)
        self.d[8 + k] = v & M32

    def mac0(self, v):
        if v > 0x7FFFFFFF:
            self.flag |= 1 << 16
        elif v < -0x80000000:
            self.flag |= 1 << 15
        self.d[24] = v & M32

    def mat(self, base):
        w = [self.c[base + i] for i in range(5)]
        e = []
        for i in range(9):
            word = w[i // 2]
            e.append(s16(word >> 16) if i % 2 else s16(word))
        return [e[0:3], e[3:6], e[6:9]]

    def vec(self, v):
        return [s16(self.d[2 * v]), s16(self.d[2 * v] >> 16), s16(self.d[2 * v + 1])]

    def irv(self):
        return [self.ir(1), self.ir(2), self.ir(3)]

    def tvec(self, base):
        return [s32(self.c[base + i]) for i in range(3)]

    def stage(self, m, v, t, ir=True):
        # Returns the third row's sum, checked but neither shifted nor cut.
        for k in (1, 2, 3):
            r = m[k - 1]
            a = t[k - 1] * 4096
            a = self.check(k, a + r[0] * v[0])
            a = self.check(k, a + r[1] * v[1])
            a = self.check(k, a + r[2] * v[2])
            self.d[24 + k] = (a >> self.sf) & M32
            if ir:
                self.set_ir(k, self.mac(k), self.lm)
        return a

    def push(self):
        out = self.d[6] & 0xFF000000
        for k in (1, 2, 3):
            c = self.mac(k) >> 4
            if c < 0 or c > 255:
                self.flag |= 1 << (22 - k)
                c = min(max(c, 0), 255)
            out |= c << (8 * (k - 1))
        self.d[20], self.d[21], self.d[22] = self.d[21], self.d[22], out

    def rgbc(self, k):
        return (self.d[6] >> (8 * k)) & 0xFF

    def cue(self, ins):
        fc = self.tvec(21)
        for k in (1, 2, 3):
            self.set_mac(k, fc[k - 1] * 4096 - ins[k - 1])
            self.set_ir(k, self.mac(k), 0)
        ir0 = self.ir(0)
        for k in (1, 2, 3):
            self.set_mac(k, self.ir(k) * ir0 + ins[k - 1])
            self.set_ir(k, self.mac(k), self.lm)

    def colour_ir(self):
        return [self.rgbc(k - 1) * self.ir(k) * 16 for k in (1, 2, 3)]

    def normal(self, v, mode):
        self.stage(self.mat(8), self.vec(v), [0, 0, 0])
        self.stage(self.mat(16), self.irv(), self.tvec(13))
        if mode == 'colour':
            col = self.colour_ir()
            for k in (1, 2, 3):
                self.set_mac(k, col[k - 1])
                self.set_ir(k, self.mac(k), self.lm)
        elif mode == 'depth':
            self.cue(self.colour_ir())
        self.push()

    def divide(self, h, z):
        if h >= 2 * z:
            self.flag |= 1 << 17
            return 0x1FFFF
        n = 16 - z.bit_length()
        d = z << n
        u = UNR[(d - 0x7FC0) >> 7] + 0x101
        d = (0x2000080 - d * u) >> 8
        d = (0x80 + d * u) >> 8
        return min(0x1FFFF, ((h << n) * d + 0x8000) >> 16)

    def rtp(self, v, dq):
        # The depth comes from the whole sum, not from MAC3 cut to 32 bits.
        depth = self.stage(self.mat(0), self.vec(v), self.tvec(5), ir=False) >> 12
        self.set_ir(1, self.mac(1), self.lm)
        self.set_ir(2, self.mac(2), self.lm)
        if self.sf:
            self.set_ir(3, self.mac(3), self.lm)
        else:
            lo = 0 if self.lm else -0x8000
            self.d[11] = min(max(self.mac(3), lo), 0x7FFF) & M32
            if not -0x8000 <= depth <= 0x7FFF:
                self.flag |= 1 << 22
        z = depth
        if z < 0 or z > 0xFFFF:
            self.flag |= 1 << 18
            z = min(max(z, 0), 0xFFFF)
        self.d[16], self.d[17], self.d[18], self.d[19] = self.d[17], self.d[18], self.d[19], z
        q = self.divide(self.c[26] & 0xFFFF, z)
        x = q * self.ir(1)
        if self.num != self.den:
            x = trunc_div(x * self.num, self.den)
        x += s32(self.c[24])
        y = q * self.ir(2) + s32(self.c[25])
        if x > 0x7FFFFFFF:
            self.flag |= 1 << 16
        elif x < -0x80000000:
            self.flag |= 1 << 15
        self.mac0(y)
        sx, sy = x >> 16, y >> 16
        if not -0x400 <= sx <= 0x3FF:
            self.flag |= 1 << 14
            sx = min(max(sx, -0x400), 0x3FF)
        if not -0x400 <= sy <= 0x3FF:
            self.flag |= 1 << 13
            sy = min(max(sy, -0x400), 0x3FF)
        self.d[12], self.d[13], self.d[14] = self.d[13], self.d[14], ((sy & 0xFFFF) << 16) | (sx & 0xFFFF)
        if dq:
            w = q * s16(self.c[27]) + s32(self.c[28])
            self.mac0(w)
            i0 = w >> 12
            if i0 < 0 or i0 > 0x1000:
                self.flag |= 1 << 12
                i0 = min(max(i0, 0), 0x1000)
            self.d[8] = i0 & M32

    def avsz(self, zsf, total):
        v = s16(self.c[zsf]) * total
        self.mac0(v)
        o = v >> 12
        if o < 0 or o > 0xFFFF:
            self.flag |= 1 << 18
            o = min(max(o, 0), 0xFFFF)
        self.d[7] = o

    def mvmva(self, cmd):
        msel, vsel, tsel = (cmd >> 17) & 3, (cmd >> 15) & 3, (cmd >> 13) & 3
        if msel < 3:
            m = self.mat([0, 8, 16][msel])
        else:
            r = self.rgbc(0) << 4
            a, b = s16(self.c[1]), s16(self.c[2])
            m = [[-r, r, self.ir(0)], [a, a, a], [b, b, b]]
        v = self.irv() if vsel == 3 else self.vec(vsel)
        if tsel == 2:
            fc = self.tvec(21)
            for k in (1, 2, 3):
                r = m[k - 1]
                first = self.check(k, fc[k - 1] * 4096 + r[0] * v[0]) >> self.sf
                if not -0x8000 <= first <= 0x7FFF:
                    self.flag |= 1 << (25 - k)
                p = self.check(k, r[1] * v[1])
                self.set_mac(k, r[2] * v[2] + p)
                self.set_ir(k, self.mac(k), self.lm)
        else:
            t = {0: self.tvec(5), 1: self.tvec(13), 3: [0, 0, 0]}[tsel]
            self.stage(m, v, t)

    def run(self, cmd):
        self.sf = 12 if cmd & (1 << 19) else 0
        self.lm = (cmd >> 10) & 1
        f = cmd & 0x3F
        if f == 0x01:
            self.rtp(0, True)
        elif f == 0x06:
            p = [(s16(self.d[12 + i]), s16(self.d[12 + i] >> 16)) for i in range(3)]
            (x0, y0), (x1, y1), (x2, y2) = p
            self.mac0(x0 * y1 + x1 * y2 + x2 * y0 - x0 * y2 - x1 * y0 - x2 * y1)
        elif f == 0x0C:
            d1, d2, d3 = s16(self.c[0]), s16(self.c[2]), s16(self.c[4])
            i1, i2, i3 = self.irv()
            self.set_mac(1, i3 * d2 - i2 * d3)
            self.set_mac(2, i1 * d3 - i3 * d1)
            self.set_mac(3, i2 * d1 - i1 * d2)
            for k in (1, 2, 3):
                self.set_ir(k, self.mac(k), self.lm)
        elif f == 0x10:
            self.cue([self.rgbc(k) << 16 for k in range(3)])
            self.push()
        elif f == 0x11:
            self.cue([i << 12 for i in self.irv()])
            self.push()
        elif f == 0x12:
            self.mvmva(cmd)
        elif f == 0x13:
            self.normal(0, 'depth')
        elif f == 0x14:
            self.stage(self.mat(16), self.irv(), self.tvec(13))
            self.cue(self.colour_ir())
            self.push()
        elif f == 0x16:
            for v in range(3):
                self.normal(v, 'depth')
        elif f == 0x1B:
            self.normal(0, 'colour')
        elif f == 0x1C:
            self.stage(self.mat(16), self.irv(), self.tvec(13))
            col = self.colour_ir()
            for k in (1, 2, 3):
                self.set_mac(k, col[k - 1])
                self.set_ir(k, self.mac(k), self.lm)
            self.push()
        elif f == 0x1E:
            self.normal(0, 'plain')
        elif f == 0x20:
            for v in range(3):
                self.normal(v, 'plain')
        elif f == 0x28:
            for k in (1, 2, 3):
                self.set_mac(k, self.ir(k) * self.ir(k))
                self.set_ir(k, self.mac(k), self.lm)
        elif f == 0x29:
            self.cue(self.colour_ir())
            self.push()
        elif f == 0x2A:
            for _ in range(3):
                c = self.d[20]
                self.cue([((c >> (8 * k)) & 0xFF) << 16 for k in range(3)])
                self.push()
        elif f == 0x2D:
            self.avsz(29, sum(self.d[i] & 0xFFFF for i in (17, 18, 19)))
        elif f == 0x2E:
            self.avsz(30, sum(self.d[i] & 0xFFFF for i in (16, 17, 18, 19)))
        elif f == 0x30:
            self.rtp(0, False)
            self.rtp(1, False)
            self.rtp(2, True)
        elif f == 0x3D:
            for k in (1, 2, 3):
                self.set_mac(k, self.ir(0) * self.ir(k))
                self.set_ir(k, self.mac(k), self.lm)
            self.push()
        elif f == 0x3E:
            for k in (1, 2, 3):
                self.set_mac(k, self.ir(0) * self.ir(k) + (self.mac(k) << self.sf))
                self.set_ir(k, self.mac(k), self.lm)
            self.push()
        elif f == 0x3F:
            for v in range(3):
                self.normal(v, 'colour')
        if self.flag & 0x7F87E000:
            self.flag |= 1 << 31
        self.c[31] = self.flag
        return self.d, self.c


COMMANDS = [0x01, 0x06, 0x0C, 0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x1B, 0x1C, 0x1E, 0x20,
            0x28, 0x29, 0x2A, 0x2D, 0x2E, 0x30, 0x3D, 0x3E, 0x3F, 0x00, 0x15]
SIGNED16_DATA = {1, 3, 5, 8, 9, 10, 11}
UNSIGNED16_DATA = {7, 16, 17, 18, 19}
SIGNED16_CTRL = {4, 12, 20, 26, 27, 29, 30}


def pick(rng, wide):
    """A register value: mostly modest magnitudes, sometimes anything."""
    if wide:
        return rng.getrandbits(32)
    kind = rng.random()
    if kind < 0.6:
        return rng.randint(-0x1000, 0x1000) & M32
    if kind < 0.9:
        return rng.randint(-0x8000, 0x7FFF) & M32
    return rng.getrandbits(32)


def pair(rng, wide):
    return ((pick(rng, wide) & 0xFFFF) << 16) | (pick(rng, wide) & 0xFFFF)


def halves(rng, lo, hi):
    return ((rng.randint(lo, hi) & 0xFFFF) << 16) | (rng.randint(lo, hi) & 0xFFFF)


def gentle_case(rng):
    """Magnitudes of real scenes: most results stay inside every clamp."""
    d = [0] * 32
    c = [0] * 32
    for v in range(3):
        d[2 * v] = halves(rng, -0x400, 0x400)
        d[2 * v + 1] = rng.randint(0x80, 0x800)
    d[6] = rng.getrandbits(32)
    d[8] = rng.randint(0, 0x1000)
    for i in (9, 10, 11):
        d[i] = rng.randint(-0x1000, 0x1000) & M32
    for i in (12, 13, 14):
        d[i] = halves(rng, -0x200, 0x200)
    for i in (16, 17, 18, 19):
        d[i] = rng.randint(0, 0x4000)
    d[20], d[21], d[22] = rng.getrandbits(32), rng.getrandbits(32), rng.getrandbits(32)
    for i in (25, 26, 27):
        d[i] = rng.randint(-0x10000, 0x10000) & M32
    d[31] = 32
    for base in (0, 8, 16):
        for i in range(4):
            c[base + i] = halves(rng, -0x1000, 0x1000)
        c[base + 4] = rng.randint(-0x1000, 0x1000) & M32
    c[5], c[6] = rng.randint(-0x200, 0x200) & M32, rng.randint(-0x200, 0x200) & M32
    c[7] = rng.randint(0x800, 0x2000)
    for i in (13, 14, 15):
        c[i] = rng.randint(0, 0x1000)
    for i in (21, 22, 23):
        c[i] = rng.randint(0, 0xFF0)
    c[24] = rng.randint(0, 320 << 16)
    c[25] = rng.randint(0, 240 << 16)
    c[26] = rng.randint(0x100, 0x400)
    c[27] = rng.randint(-0x100, 0x100) & M32
    c[28] = rng.randint(0, 0x1000000)
    c[29] = rng.randint(0, 0x555)
    c[30] = rng.randint(0, 0x400)
    return d, c


def make_case(rng, funct):
    if rng.random() < 0.5:
        d, c = gentle_case(rng)
        cmd = 0x4A000000 | funct | (1 << 19) | (rng.getrandbits(1) << 10)
        if funct == 0x12:
            cmd |= rng.getrandbits(6) << 13
        num, den = rng.choice([(1, 1), (1, 1), (3, 4), (36, 48)])
        return cmd, num, den, d, c
    wide = rng.random() < 0.2
    d = [pair(rng, wide) for _ in range(32)]
    c = [pair(rng, wide) for _ in range(32)]
    for i in SIGNED16_DATA:
        d[i] = s16(pick(rng, wide)) & M32
    for i in UNSIGNED16_DATA:
        d[i] = rng.getrandbits(16) if wide or rng.random() < 0.5 else rng.randint(0, 0x2000)
    d[6] = rng.getrandbits(32)
    d[20], d[21], d[22] = rng.getrandbits(32), rng.getrandbits(32), rng.getrandbits(32)
    d[23] = rng.getrandbits(32)
    d[28] = rng.getrandbits(15)
    d[29] = 0
    d[30] = 0
    d[31] = 32
    for i in (5, 6, 7, 13, 14, 15, 21, 22, 23, 24, 25, 28):
        c[i] = pick(rng, wide) * (1 if wide else rng.choice([1, 16, 256])) & M32
    for i in SIGNED16_CTRL:
        c[i] = s16(pick(rng, wide)) & M32
    if funct in (0x01, 0x30) and not wide:
        c[26] = rng.randint(0, 0x400)  # H
        c[24] = rng.randint(-0x1000000, 0x1000000) & M32
        c[25] = rng.randint(-0x1000000, 0x1000000) & M32
        for i in (1, 3, 5):
            d[i] = rng.randint(0, 0x3000)
    c[31] = rng.getrandbits(32)
    cmd = 0x4A000000 | funct | (rng.getrandbits(1) << 19) | (rng.getrandbits(1) << 10)
    if funct == 0x12:
        cmd |= rng.getrandbits(6) << 13
    num, den = (1, 1)
    if funct in (0x01, 0x30) and rng.random() < 0.4:
        num, den = rng.choice([(3, 4), (36, 48), (4, 3), (-3, 4)])
    return cmd, num, den, d, c


def main():
    rng = random.Random(int(sys.argv[1]) if len(sys.argv) > 1 else 20240601)
    per = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    out = [' '.join('%02x' % v for v in UNR)]
    for funct in COMMANDS:
        for _ in range(per):
            cmd, num, den, d, c = make_case(rng, funct)
            ed, ec = Gte(d, c, num, den).run(cmd)
            words = [cmd, num & M32, den & M32] + d + c + ed + ec
            out.append(' '.join('%08x' % w for w in words))
    print('\n'.join(out))


main()
