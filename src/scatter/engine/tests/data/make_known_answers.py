#!/usr/bin/env python3
"""Known answers of the scatter engine's streams, hashes and random surface
scattering, computed from their definitions in plain Python (float32 steps
rounded one operation at a time). Run once; the output is stored beside it
as known_answers.txt and read by the engine tests."""
import math
import struct

M64 = (1 << 64) - 1
M32 = (1 << 32) - 1


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def f32bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def xorshift(x):
    x ^= x >> 12
    x ^= (x << 25) & M64
    x ^= x >> 27
    return x


def hash_seed(seed):
    s = seed & M32
    b = (s ^ (s >> 16) ^ 0x138ADE99) & M32
    a = (s ^ 0x3BFF04FD) & M32
    k0, k1, k2, k3 = 0xAB35184E, 0xABCDEF01, 0x845CD61E, 0xC20EA964
    total = 0
    for _ in range(6):
        total = (total + 0x9E3779B9) & M32
        a = (a + ((((b << 4) & M32) + k0) & M32 ^ ((b + total) & M32) ^ (((b >> 5) + k1) & M32))) & M32
        b = (b + ((((a << 4) & M32) + k2) & M32 ^ ((a + total) & M32) ^ (((a >> 5) + k3) & M32))) & M32
    x = (a << 32) | b
    for _ in range(4):
        x = xorshift(x)
    return x


class XorShiftStar:
    def __init__(self, state):
        self.state = state

    def next(self):
        self.state = xorshift(self.state)
        return (self.state * 0x2545F4914F6CDD1D) & M32


def unit_float(u):
    return struct.unpack('<f', struct.pack('<I', (u >> 9) | 0x3F800000))[0] - 1.0


MULT = 0x5851F42D4C957F2D


def rotr32(v, r):
    r &= 31
    return ((v >> r) | (v << (32 - r))) & M32 if r else v


class Pcg:
    def __init__(self, state, inc):
        self.state = state & M64
        self.inc = inc & M64

    def next(self):
        self.state = (self.state * MULT + self.inc) & M64
        v = (((self.state >> 18) ^ self.state) >> 27) & M32
        return rotr32(v, self.state >> 59)

    def unit(self):
        return unit_float(self.next())


def radical_inverse(index, base):
    step = {2: f32(0.5), 3: f32(1 / 3), 5: f32(0.2), 11: f32(1 / 11)}[base]
    weight = step
    total = 0.0
    while index > 0:
        total = f32(total + f32((index % base) * weight))
        weight = f32(weight * step)
        index //= base
    return min(total, f32(1 - 2 ** -24))


def byte_hash(data, s=0xCBF29CE484222325):
    for b in data:
        s ^= (b << 32) | b
        s = (s * 0x100000001B3) & M64
        s = xorshift(s)
    return s


def integer_hash(v):
    return byte_hash((v & M64).to_bytes(8, 'little'))


def combine(h, x):
    return (h ^ ((x + ((h << 6) & M64) + (h >> 2) + 0x9E3779B9) & M64)) & M64


def ids(mode, seed, target, count):
    hm, hs = integer_hash(mode), integer_hash(seed)
    h = hm ^ ((hs + 0x9E3779B9 + ((hm << 6) & M64) + (hm >> 2)) & M64)
    t = h ^ ((target + 0x9E3779B9 + ((h << 6) & M64) + (h >> 2)) & M64)
    high = ((t >> 32) ^ (t & M32)) & M32
    return [(high << 32) | i for i in range(count)]


def random_unit_point(s, inc):
    values = []
    for _ in range(3):
        s = (s * MULT + inc) & M64
        r = rotr32((((s >> 45) ^ (s >> 27)) & M32), s >> 59)
        values.append(unit_float(r))
    return (values[2], values[1], values[0]), s


def surface_scatter(seed, count, corners):
    """Instances on one triangle (normals +z, tangents +x), one model."""
    x = XorShiftStar(hash_seed(seed))
    u1 = unit_float(x.next())
    halton = int(f32(u1 * 100000.0)) + 1
    o2 = x.next()
    positions = Pcg(o2 + 2675, 2675)
    randoms = Pcg(seed + 1338, 1)
    out = []
    for i in range(count):
        a, b, c = radical_inverse(halton, 2), radical_inverse(halton, 3), radical_inverse(halton, 5)
        d = positions.unit()
        radical_inverse(halton, 11)
        halton += 1
        r = f32(math.sqrt(b))
        w1 = f32(c * r)
        w2 = f32(1 - r)
        p0, p1, p2 = corners
        pos = tuple(f32(f32(p0[k] + f32(f32(p1[k] - p0[k]) * w1)) + f32(f32(p2[k] - p0[k]) * w2)) for k in range(3))
        randoms.next()
        triples = []
        for _ in range(3):
            p, q, rr = randoms.unit(), randoms.unit(), randoms.unit()
            triples.append((rr, q, p))
        out.append((pos, w1, w2, triples, a, d))
    return out


def fnv1a_float(x):
    bits = 0 if x == 0.0 or math.isnan(x) else f32bits(x)
    h = 0xCBF29CE484222325
    for i in range(4):
        h ^= (bits >> (8 * i)) & 0xFF
        h = (h * 0x100000001B3) & M64
    return h


def lookup2_mix(a, b, c):
    steps = [('a', 'b', 'c', '>>', 13), ('b', 'c', 'a', '<<', 8), ('c', 'a', 'b', '>>', 13),
             ('a', 'b', 'c', '>>', 12), ('b', 'c', 'a', '<<', 16), ('c', 'a', 'b', '>>', 5),
             ('a', 'b', 'c', '>>', 3), ('b', 'c', 'a', '<<', 10), ('c', 'a', 'b', '>>', 15)]
    v = {'a': a, 'b': b, 'c': c}
    for x, y, z, op, n in steps:
        # x -= y; x -= z; x ^= (z >> n) or (z << n)
        v[x] = (v[x] - v[y]) & M32
        v[x] = (v[x] - v[z]) & M32
        shifted = (v[z] >> n) if op == '>>' else ((v[z] << n) & M32)
        v[x] ^= shifted
    return v['c']


def altitude_thinning(instance_id, local):
    hx, hy, hz = (fnv1a_float(f32(c)) for c in local)
    h = hx
    h ^= ((h >> 2) + hy + ((h << 6) & M64) + 0x9E3779B9) & M64
    h ^= ((h >> 2) + hz + ((h << 6) & M64) + 0x9E3779B9) & M64
    c = lookup2_mix(instance_id & 0x7FFFFFFF, h >> 32, h & M32)
    k = c % 1000
    weight, value = 0.5, 0.0
    while k:
        if k & 1:
            value = f32(value + weight)
        weight = f32(weight * 0.5)
        k >>= 1
    return value


def main():
    lines = []
    put = lambda key, *values: lines.append(key + ' ' + ' '.join(str(v) for v in values))
    put('hashSeed.0', hex(hash_seed(0)))
    put('hashSeed.12345', hex(hash_seed(12345)))
    put('hashSeed.-1', hex(hash_seed(-1)))
    x = XorShiftStar(hash_seed(1))
    put('xorshift64star.seed1', *[hex(x.next()) for _ in range(5)])
    p = Pcg(42, 54)
    for _ in range(1000):
        p.next()
    put('pcg.42.54.after1000', hex(p.state), hex(p.next()))
    point, s = random_unit_point(1, 3)
    put('randomUnitPoint.1.3', *[hex(f32bits(v)) for v in point], hex(s))
    put('ids.mode1.seed1.target0', *[hex(v) for v in ids(1, 1, 0, 6)])
    normal = struct.pack('<4f', 0, 0, 1, 0) * 3
    target = byte_hash(normal)
    hash_ = combine(0, target)
    put('targetHash.oneUpTriangle', hex(hash_))
    put('ids.mode1.seed7.oneUpTriangle', *[hex(v) for v in ids(1, 7, hash_, 3)])
    corners = ((0.0, 0.0, 0.0), (2.0, 0.0, 0.0), (0.0, 2.0, 0.0))
    for i, (pos, w1, w2, triples, a, d) in enumerate(surface_scatter(7, 5, corners)):
        put('surface.seed7.%d' % i, *[hex(f32bits(v)) for v in pos], hex(f32bits(w1)), hex(f32bits(w2)),
            *[hex(f32bits(v)) for t in triples for v in t])
    for name, instance_id, local in (('a', 0x1234567800000007, (0.25, -1.5, 0.0)),
                                     ('b', 0xFFFFFFFFFFFFFFFF, (3.0, 2.0, -0.0)),
                                     ('c', 42, (-0.0, 0.0, 7.125))):
        put('altitudeThinning.' + name, hex(instance_id), *[hex(f32bits(v)) for v in local],
            hex(f32bits(altitude_thinning(instance_id, local))))
    print('\n'.join(lines))


if __name__ == '__main__':
    main()
