#!/usr/bin/env python3
"""A model of the procedural fire and water textures, written from their formulas alone, that
writes the expected results of files/tests/procedural_test.cpp into procedural_expected.inc.

Run from this directory; the output is checked in, so the tests need no Python. Each scenario is
one texture evaluated a fixed number of times from fixed seeds; after every evaluation the CRC-32
of the work bitmap (little-endian 16-bit pixels) is recorded, and at the end the two generators'
states. The light tables are written as one CRC-32 per row. Floats are single precision where the
engine's are: every float operation is rounded to binary32 here (a double result rounded once
is the correctly rounded binary32 result for + - * / and sqrt).
"""
import math
import struct
import zlib

N = 128
M = 127


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def w16(v):
    return ((v + 0x8000) & 0xFFFF) - 0x8000


def w32(v):
    return ((v + 0x80000000) & 0xFFFFFFFF) - 0x80000000


def trunc(x):
    return int(x)  # toward zero


def cdiv(a, b):  # C integer division
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def cmod(a, b):
    return a - cdiv(a, b) * b


# ---- generators and angle tables ----

class Rand:
    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def __call__(self):
        self.state = (self.state * 214013 + 2531011) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF


PI_F = f32(3.1415927)
SIN = [f32(math.sin(f32(i * (1.0 / 256.0) * 2.0 * PI_F))) for i in range(321)]


def ang_sin(a):
    i = a >> 8
    lo, hi = SIN[i], SIN[i + 1]
    return f32(lo + (hi - lo) * (a & 0xFF) / 256.0)


def ang_cos(a):
    i = (a >> 8) + 64
    lo, hi = SIN[i], SIN[i + 1]
    return f32(lo + (hi - lo) * (a & 0xFF) / 256.0)


def fixed(pixels):  # pixels already binary32
    return trunc(f32(pixels * 65536.0))


# ---- palettes and light tables ----

def default_palette():
    pal = [0] * 256
    for i in range(128):
        v = f32(i / 127.0)
        pal[i] = 0x8000 | trunc(f32(16.0 * v)) << 5 | trunc(f32(31.0 * v))
        pal[128 + i] = 0x8000 | trunc(f32(31.0 * v)) << 10 | trunc(f32(f32(15.0 * v) + 16.0)) << 5 | 31
    return pal


def light_tables():
    low, high = [], []
    for L in range(64):
        s = f32(L / 63.0)
        h = min(1.0, f32(2.0 * s))
        t = max(0.0, f32(2.0 * f32(s - 0.5)))

        def ch(value, top, cap):
            return min(cap, trunc(f32(value * h) + top * t))
        lo = [0] * 256
        for g in range(8):
            for b in range(32):
                lo[b + 32 * g] = ch(b, 31.0, 31) | ch(g, 7.0, 7) << 5
        hi = [0] * 256
        for r in range(32):
            for q in range(4):
                hi[4 * r + q] = 0x8000 | ch(r, 31.0, 31) << 10 | ch(8 * q, 24.0, 24) << 5
        low.append(lo)
        high.append(hi)
    return low, high


LOW, HIGH = light_tables()


# ---- fire ----

class Fire:
    def __init__(self, sc):
        self.sc = sc
        self.front = bytearray(N * N)
        self.back = bytearray(N * N)
        self.parts = []  # head first
        self.free = sc['pool_free']
        self.elems = [list(e) for e in sc['elements']]
        self.pal = default_palette()

    def line(self, x1, y1, x2, y2):
        f = self.front
        if x1 > x2:
            x1, y1, x2, y2 = x2, y2, x1, y1
        dx, dy = x2 - x1, abs(y2 - y1)
        st = 1 if y2 >= y1 else -1
        x, y, e = x1, y1, 0
        if dx >= dy:
            for _ in range(dx):
                f[(y & M) * N + (x & M)] = 254
                e += dy
                x += 1
                if e >= dx:
                    y += st
                    e -= dx
        else:
            for _ in range(dy):
                f[(y & M) * N + (x & M)] = 254
                e += dx
                y += st
                if e >= dy:
                    x += 1
                    e -= dy

    def bolt(self, x1, y1, x2, y2, speed):
        dx, dy = float(x2 - x1), float(y2 - y1)
        ln = f32(math.sqrt(f32(f32(dx * dx) + f32(dy * dy))))
        if ln < 1.0:
            return
        n = trunc(f32(ln * 0.125))
        if n == 0:
            return
        ux, uy = f32(dx / ln), f32(dy / ln)
        px, py = float(x1), float(y1)
        fx, fy = px, py
        for i in range(n):
            px = f32(px + f32(8.0 * ux))
            py = f32(py + f32(8.0 * uy))
            tx, ty = px, py
            if i < n - 1:
                r1, r2 = self.pr(), self.pr()
                tx = f32(px + f32(f32(f32((r1 % 200 - 100) / 18.0) * (speed + 1)) * uy))
                ty = f32(py + f32(f32(f32((r2 % 200 - 100) / 18.0) * (speed + 1)) * ux))
            self.line(trunc(fx), trunc(fy), trunc(tx), trunc(ty))
            fx, fy = tx, ty

    def take(self, e):
        if self.free == 0:
            return None
        self.free -= 1
        p = dict(kind=e[0], vx=0, vy=0, life=0, speed=e[2], heat=254, px=e[4] * 65536, py=e[5] * 65536)
        self.parts.insert(0, p)
        return p

    def life(self):
        return self.pr() % 10 + 15

    def evaluate(self, frame, pr, gr, detail):
        self.pr, self.gr = pr, gr
        d = ((255 - self.sc['heat']) >> 3) + 1
        f = self.front
        for i in range(N * N):
            v = f[i]
            f[i] = v - d if v > d else 0

        def due(e):
            return e[1] == 0 or cmod(frame, e[1]) == 0
        for k, e in enumerate(self.elems):
            kind, freq, speed, size, x1, y1, x2, y2 = e
            if kind == 1:
                self.bolt(x1, y1, x2, y2, speed)
                continue
            if kind == 2:
                if detail and not due(e):
                    continue
                a = (2 * pr()) & 0xFFFF
                r = trunc(f32(f32(size / 255.0) * 128.0)) // 2
                ex = trunc(f32(x1 + f32(ang_cos(a) * r)))
                ey = trunc(f32(y1 + f32(ang_sin(a) * r)))
                self.bolt(x1, y1, ex, ey, speed)
                continue
            if kind == 7:
                e[4] = (e[4] + gr() % 5 - 2) & 0xFF
                e[5] = (e[5] + gr() % 5 - 2) & 0xFF
            if kind < 4 or kind > 11 or not due(e):
                continue
            if kind in (4, 5, 7):
                n = pr() % 7 if kind == 4 else pr() % 4 + 1
                for _ in range(n):
                    p = self.take(e)
                    if p is None:
                        break
                    p['life'] = self.life()
            elif kind == 6:
                p = self.take(e)
                if p is not None:
                    F = trunc(f32(f32(f32(speed / 255.0) * 5.0) + 1.0))
                    j = ((k * 60 + frame) * F) % 64
                    ang = j * 1024
                    p['vx'] = fixed(ang_cos(ang))
                    p['vy'] = fixed(ang_sin(ang))
                    p['px'] = w32(e[4] * 65536 + size * p['vx'])
                    p['py'] = w32(e[5] * 65536 + size * p['vy'])
                    p['life'] = self.life()
            elif kind in (8, 9):
                n = pr() % 4 + 1
                for _ in range(n):
                    p = self.take(e)
                    if p is None:
                        break
                    a = pr()
                    p['vx'] = fixed(f32((a % 100 - 50) / (200.0 if kind == 8 else 80.0)))
                    b = pr()
                    if b % 10 == 0:
                        p['vy'] = fixed(f32(-(pr() % 100) / 300.0))
                        p['life'] = pr() % 6 + 3
                    elif kind == 9:
                        p['vy'] = 65536
                        p['life'] = pr() % 10 + 15
                    else:
                        p['vy'] = fixed(f32((pr() % 100) / 50.0))
                        p['life'] = pr() % 10 + 15
            else:  # 10, 11
                n = pr() % 2 + 1
                for _ in range(n):
                    p = self.take(e)
                    if p is None:
                        break
                    p['px'] = (e[4] + gr() % 5 - 2) * 65536
                    p['py'] = (e[5] + gr() % 5 - 2) * 65536
                    p['vx'] = 65536 if kind == 10 else -65536
                    p['vy'] = fixed(f32(-(pr() % 100) / 300.0))
                    p['life'] = pr() % 15 + 25

        for p in list(self.parts):
            f[((p['py'] >> 16) & M) * N + ((p['px'] >> 16) & M)] = p['heat']
            p['life'] = (p['life'] - 1) & 0xFF
            if p['life'] == 0:
                self.remove(p)
                continue
            p['heat'] = (p['heat'] - 1) & 0xFF
            if p['heat'] == 0:
                self.remove(p)
                continue
            kind = p['kind']
            if kind in (4, 5, 7):
                F = trunc(f32(f32(f32(p['speed'] / 255.0) * 2.0) + 1.0))
                r1, r2 = pr(), pr()
                p['vx'] = (r1 % 3 - 1) * F * 65536
                p['vy'] = (r2 % 3 - (2 if kind == 4 else 1)) * F * 65536
            elif kind == 10:
                while p['vx'] >= 65536:
                    p['vx'] -= fixed(f32((gr() % 100) / 2000.0))
                while p['vy'] < 2 * 65536:
                    p['vy'] += fixed(f32((gr() % 100) / 1000.0))
            elif kind == 11:
                while p['vx'] < 0:
                    p['vx'] += fixed(f32((gr() % 100) / 2000.0))
                while p['vy'] < 2 * 65536:
                    p['vy'] += fixed(f32((gr() % 100) / 1000.0))
            p['px'] = w32(p['px'] + p['vx'])
            p['py'] = w32(p['py'] + p['vy'])

        b = self.back
        for y in range(N):
            r = y * N
            bl = ((y + 1) & M) * N
            for x in range(N):
                b[r + x] = (f[r + ((x - 1) & M)] + f[r + x] + f[r + ((x + 1) & M)] + f[bl + x]) >> 2
        pixels = [self.pal[v] for v in b]
        self.front, self.back = self.back, self.front
        return pixels

    def remove(self, p):
        self.parts.remove(p)
        self.free += 1


# ---- water ----

def water_image():
    """The picture shown through the water: some pixels transparent (bit 15 clear)."""
    return [(i * 40503 + (i >> 5) * 7919) & 0xFFFF for i in range(N * N)]


STAMP_W, STAMP_H = 20, 12


def stamp_image():
    return [0x8000 | 0x1F if (c * 3 + r * 5) % 7 < 4 else 0x03E0
            for r in range(STAMP_H) for c in range(STAMP_W)]


class Water:
    def __init__(self, sc):
        self.sc = sc
        self.H = [0] * (N * N)
        self.B = [0] * (N * N)
        self.elems = [list(e) for e in sc['elements']]
        self.img = water_image()

    def disc(self, size, speed, x1, y1):
        H = self.H
        r = size
        for dy in range(-r, r + 1):
            for dx in range(-r, r + 1):
                x, y = x1 + dx, y1 + dy
                if dx * dx + dy * dy < r * r and 1 <= x <= 126 and 1 <= y <= 126:
                    H[y * N + x] = w16(H[y * N + x] + speed)

    def dome(self, size, speed, x1, y1):
        H = self.H
        r = size
        if r == 0:
            return
        q = f32(1024.0 / r)
        q2 = f32(q * q)
        for dy in range(-r, r + 1):
            for dx in range(-r, r + 1):
                x, y = x1 + dx, y1 + dy
                if dx * dx + dy * dy < r * r and 1 <= x <= 126 and 1 <= y <= 126:
                    d = trunc(f32(math.sqrt(f32((dx * dx + dy * dy) * q2)))) & 0xFFFF
                    H[y * N + x] = w16(H[y * N + x] + cdiv(trunc(f32(ang_cos(d) * speed)), 8))

    def evaluate(self, frame, gr, stamp):
        H = self.H
        for k, e in enumerate(self.elems):
            kind, freq, speed, size, x1, y1, x2, y2 = e
            if kind < 1 or kind > 4:
                continue
            if freq and (k + frame) % freq != 0:
                continue
            if kind == 1:
                self.disc(size, speed, x1, y1)
            elif kind == 2:
                self.dome(size, speed, x1, y1)
            else:
                r1, r2, r3, r4 = gr(), gr(), gr(), gr()
                large = kind == 4
                rad = r1 % 6 + 4 if large else r1 % 3 + 1
                st = speed + r2 % 50 - 25 if large else speed + r2 % 10 - 5
                st = st & 0xFF if st > 0 else 0
                x, y = x1, y1
                if size > 0:  # size 0: the drop falls on the element's own point
                    x = (x1 + r3 % (2 * size) - size) & 0xFF
                    y = (y1 + r4 % (2 * size) - size) & 0xFF
                self.disc(rad, st, x, y)
        if stamp:
            img = stamp_image()
            left, top = 64 - STAMP_W // 2, 64 - STAMP_H // 2
            for row in range(STAMP_H):
                for col in range(STAMP_W):
                    if img[row * STAMP_W + col] & 0x8000:
                        i = ((top + row) & M) * N + ((left + col) & M)
                        H[i] = w16(H[i] + 200)

        def h(x, y):
            return H[(y & M) * N + (x & M)]
        img = self.img
        out = [0] * (N * N)
        ls = self.sc['light_shift']
        for y in range(N):
            for x in range(N):
                if ls == 0:
                    sx = max(h(x, y) - h(x + 1, y), 0) >> 3
                    sy = max(h(x, y) - h(x, y + 1), 0) >> 3
                    out[y * N + x] = img[((y + sy) & M) * N + ((x + sx) & M)]
                else:
                    sh = (ls - 1) & 31
                    a = h(x - 1, y) - h(x + 1, y)
                    b = h(x, y - 1) - h(x, y + 1)
                    c = img[((y + (b >> 3)) & M) * N + ((x + (a >> 3)) & M)] & 0x7FFF
                    L = min(63, max(0, 32 - (a >> sh)))
                    out[y * N + x] = (LOW[L][c & 0xFF] + HIGH[L][c >> 8]) & 0xFFFF
        shift = self.sc['damp_low'] & 31
        B = self.B
        for y in range(N):
            for x in range(N):
                v = ((h(x - 1, y) + h(x + 1, y) + h(x, y - 1) + h(x, y + 1)) >> 1) - B[y * N + x]
                B[y * N + x] = w16(v - (v >> shift))
        self.H, self.B = self.B, self.H
        return out


# ---- scenarios ----

def many_elements():
    """8000 elements: sparkles and rising particles spread over the field (exhausts the pool)."""
    return [(5 if i % 3 else 4, i % 4, i & 0xFF, 0, (i * 37) & 0xFF, (i * 11) & 0xFF, 0, 0) for i in range(8000)]


SCENARIOS = [
    dict(name='FireBolts', water=False, heat=128, evals=12, frame=100, detail=1, pool_free=8000,
         elements=[(1, 0, 0, 0, 0, 0, 20, 0), (1, 0, 3, 0, 120, 10, 10, 100), (1, 0, 255, 0, 5, 64, 125, 70),
                   (2, 3, 2, 200, 64, 64, 0, 0), (2, 0, 0, 255, 127, 2, 0, 0), (1, 0, 9, 0, 120, 127, 20, 3)]),
    dict(name='FireParticles', water=False, heat=200, evals=20, frame=7, detail=1, pool_free=8000,
         elements=[(4, 0, 0, 0, 20, 120, 0, 0), (4, 2, 255, 0, 100, 126, 0, 0), (5, 0, 128, 0, 64, 64, 0, 0),
                   (6, 0, 51, 0, 30, 30, 0, 0), (6, 1, 255, 40, 90, 40, 0, 0), (7, 0, 10, 0, 1, 1, 0, 0),
                   (8, 0, 0, 0, 64, 10, 0, 0), (9, 3, 0, 0, 100, 5, 0, 0)]),
    dict(name='FireDriftsAndUnknownKinds', water=False, heat=0, evals=15, frame=33, detail=1, pool_free=8000,
         elements=[(10, 0, 0, 0, 0, 60, 0, 0), (11, 2, 0, 0, 127, 80, 0, 0), (3, 0, 1, 2, 3, 4, 5, 6),
                   (0, 0, 0, 0, 0, 0, 0, 0), (12, 0, 9, 9, 9, 9, 9, 9), (255, 255, 255, 255, 255, 255, 255, 255)]),
    dict(name='FireHostileBytes', water=False, heat=255, evals=10, frame=1, detail=0, pool_free=8000,
         elements=[(k, 255, 255, 255, 255, 255, 255, 255) for k in range(1, 12)] +
                  [(k, 1, 255, 255, 255, 255, 0, 0) for k in range(1, 12)] +
                  [(2, 7, 255, 255, 0, 0, 0, 0)]),
    dict(name='FireNearlyEmptyPool', water=False, heat=128, evals=10, frame=0, detail=1, pool_free=5,
         elements=[(5, 0, 0, 0, 10, 10, 0, 0), (8, 0, 0, 0, 50, 50, 0, 0), (10, 0, 0, 0, 90, 90, 0, 0)]),
    dict(name='FireEmptyPool', water=False, heat=128, evals=4, frame=0, detail=1, pool_free=0,
         elements=[(5, 0, 0, 0, 10, 10, 0, 0), (10, 0, 0, 0, 90, 90, 0, 0), (1, 0, 0, 0, 0, 0, 60, 60)]),
    dict(name='FireManyElements', water=False, heat=128, evals=3, frame=0, detail=1, pool_free=8000,
         elements=many_elements(), many=True),
    dict(name='WaterFlat', water=True, light_shift=0, damp_low=4, evals=12, frame=50, stamp_at=-1,
         elements=[(1, 0, 100, 1, 10, 10, 0, 0), (1, 4, 60, 5, 64, 64, 0, 0), (2, 0, 80, 6, 30, 90, 0, 0),
                   (3, 2, 40, 8, 100, 100, 0, 0), (4, 3, 90, 20, 60, 20, 0, 0)]),
    dict(name='WaterLit', water=True, light_shift=1, damp_low=5, evals=12, frame=9, stamp_at=3,
         elements=[(1, 0, 100, 3, 0, 127, 0, 0), (2, 2, 255, 10, 64, 64, 0, 0), (3, 0, 5, 1, 20, 20, 0, 0),
                   (4, 5, 30, 4, 110, 40, 0, 0), (4, 5, 30, 4, 40, 110, 0, 0)]),
    dict(name='WaterHostileBytes', water=True, light_shift=255, damp_low=255, evals=8, frame=3, stamp_at=0,
         elements=[(1, 0, 255, 255, 255, 255, 255, 255), (2, 0, 255, 255, 0, 0, 0, 0), (3, 0, 255, 0, 255, 0, 0, 0),
                   (4, 0, 0, 0, 5, 5, 0, 0), (4, 1, 255, 255, 128, 128, 0, 0), (0, 0, 9, 9, 9, 9, 9, 9),
                   (5, 0, 9, 9, 9, 9, 9, 9), (255, 0, 255, 255, 255, 255, 255, 255), (2, 255, 7, 1, 64, 64, 0, 0)]),
    dict(name='WaterLitShift30', water=True, light_shift=31, damp_low=1, evals=6, frame=0, stamp_at=-1,
         elements=[(1, 0, 200, 9, 64, 64, 0, 0), (2, 0, 200, 12, 20, 20, 0, 0)]),
]

PROC_SEED, GAME_SEED = 0x1234567, 4242


def run(sc):
    pr, gr = Rand(PROC_SEED), Rand(GAME_SEED)
    model = Water(sc) if sc['water'] else Fire(sc)
    crcs = []
    for i in range(sc['evals']):
        frame = sc['frame'] + i
        if sc['water']:
            out = model.evaluate(frame, gr, sc['stamp_at'] == i)
        else:
            out = model.evaluate(frame, pr, gr, sc['detail'])
        crcs.append(zlib.crc32(struct.pack('<%dH' % len(out), *out)))
    return crcs, pr.state, gr.state


def main():
    lines = ['// Written by procedural_model.py: expected results of the procedural texture tests.', '']
    lines.append('constexpr uint32_t kLightLowRowCrc[64] = {%s};' %
                 ', '.join('0x%08X' % zlib.crc32(bytes(r)) for r in LOW))
    lines.append('constexpr uint32_t kLightHighRowCrc[64] = {%s};' %
                 ', '.join('0x%08X' % zlib.crc32(struct.pack('<256H', *r)) for r in HIGH))
    lines.append('constexpr uint32_t kProcSeed = 0x%X;' % PROC_SEED)
    lines.append('constexpr int kGameSeed = %d;' % GAME_SEED)
    lines.append('')
    for sc in SCENARIOS:
        if not sc.get('many'):
            lines.append('constexpr uint8_t k%sElements[] = {%s};' % (
                sc['name'], ', '.join(str(b) for e in sc['elements'] for b in e)))
    for sc in SCENARIOS:
        crcs, ps, gs = run(sc)
        lines.append('constexpr uint32_t k%sCrcs[] = {%s};' % (sc['name'], ', '.join('0x%08X' % c for c in crcs)))
        sc['result'] = (ps, gs)
        print(sc['name'], 'done')
    lines.append('')
    lines.append('const proc_scenario kScenarios[] = {')
    for sc in SCENARIOS:
        ps, gs = sc['result']
        elems = 'nullptr' if sc.get('many') else 'k%sElements' % sc['name']
        count = len(sc['elements'])
        if sc['water']:
            params = 'true, 0, %d, %d, 1, 0, %d' % (sc['light_shift'], sc['damp_low'], sc['stamp_at'])
        else:
            params = 'false, %d, 1, 4, %d, %d, -1' % (sc['heat'], sc['detail'], sc['pool_free'])
        lines.append('    {"%s", %s, %d, %d, %s, %d, k%sCrcs, 0x%08Xu, 0x%08Xu},' % (
            sc['name'], params, sc['frame'], sc['evals'], elems, count, sc['name'], ps, gs))
    lines.append('};')
    with open('procedural_expected.inc', 'w') as out:
        out.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
