#!/usr/bin/python3
"""Reference values of every adjustment kind on a 4x4 test image, computed straight from the
written formulas in float32 numpy arithmetic, independent of the C++ kernels.

Writes reference.txt beside this script: an `input` block (the 16 RGBA pixels of the image at
rect (3, 5, 7, 9)), then one `case <name>` block per case with the 16 expected pixels. Run with
/usr/bin/python3 (numpy) whenever a case is added; the test reads the committed file.
"""
import math
import os
import numpy as np

F = np.float32
RECT = (3, 5, 7, 9)
INPUT = [
    (0.1, 0.2, 0.3, 1), (0.9, 0.1, 0.1, 1), (0.2, 0.8, 0.3, 1), (0.15, 0.25, 0.85, 1),
    (0.95, 0.85, 0.2, 1), (0.6, 0.6, 0.6, 1), (0.05, 0.04, 0.06, 0.5), (0.97, 0.93, 0.99, 1),
    (0.7, 0.35, 0.2, 1), (0.3, 0.7, 0.75, 0.8), (0.8, 0.2, 0.7, 1), (0.45, 0.55, 0.35, 1),
    (0.33, 0.66, 0.12, 0), (0.5, 0.5, 0.5, 1), (1.2, -0.1, 0.5, 1), (-0.05, 0.3, 1.1, 1),
]


def c01(v):
    return F(min(max(v, 0.0), 1.0))


def rnd(v):  # half away from zero
    return math.floor(abs(v) + 0.5) * (1 if v >= 0 else -1)


def lut(t, x):
    x = min(max(float(x), 0.0), 1.0)
    s = F(x) * F(len(t) - 1)
    i = int(s)
    j = min(i + 1, len(t) - 1)
    w = F(s - F(i))
    return F(t[i] * (F(1) - w) + t[j] * w)


def lut_ext(t, x):
    n = len(t)
    if not math.isfinite(x) or 0 <= x <= 1:
        return lut(t, x)
    k = min(n - 1, 16)
    if x < 0:
        return F(t[0] + x * (t[k] - t[0]) * (n - 1) / k)
    return F(t[n - 1] + (x - 1) * (t[n - 1] - t[n - 1 - k]) * (n - 1) / k)


XS = [F(i) / F(4095) for i in range(4096)]

# ---- tone tables ----------------------------------------------------------------------------


def levels_gamma(t, g):
    h = F(1) / g
    if g <= 1:
        return F(t ** h)
    k = F(2.0 ** g)
    o = F(((1 - h / 2.2) / ((6.0 / 11.0) * k)) ** (1 / (1 - h)))
    if o > t and o > 0:
        r = F((o * k - o ** h) / o ** 2.2)
        if math.isfinite(r):
            return F(k * t - r * t ** 2.2)
    return F(t ** h)


def levels_map(c, x, quantise, f):
    ib, iw, g, ob, ow = [F(v) for v in c]
    rng = max(F(iw - ib), F(1e-6))
    g = max(g, F(0.01))
    if not quantise:
        t = c01(F(x - ib) / rng)
        return F(ob + (ow - ob) * levels_gamma(t, g))
    f = F(f)
    xq = F(rnd(F(x * f))) / f
    t = F(math.floor(F(c01(F(xq - ib) / rng) * f + F(0.5) + F(0.001)))) / f
    gq = F(math.floor(F(levels_gamma(t, g) * f + F(0.5)))) / f
    return F(math.floor(F((ob + (ow - ob) * gq) * f + F(0.5)))) / f


def spline_table(pts):
    pts = sorted(pts, key=lambda p: p[0])
    kept = []
    for p in pts:
        if not kept or not abs(p[0] - kept[-1][0]) < 1e-6:
            kept.append(p)
    if len(kept) < 2:
        return list(XS)
    x = [float(F(p[0])) for p in kept]
    y = [float(F(p[1])) for p in kept]
    n = len(kept)
    M = np.zeros(n)
    if n > 2:
        A = np.zeros((n - 2, n - 2))
        rhs = np.zeros(n - 2)
        for i in range(1, n - 1):
            h0, h1 = x[i] - x[i - 1], x[i + 1] - x[i]
            A[i - 1, i - 1] = (h0 + h1) / 3
            if i > 1:
                A[i - 1, i - 2] = h0 / 6
            if i < n - 2:
                A[i - 1, i] = h1 / 6
            rhs[i - 1] = (y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0
        M[1:n - 1] = np.linalg.solve(A, rhs)
    out = []
    for u in XS:
        u = float(u)
        if u <= x[0]:
            v = y[0]
        elif u >= x[-1]:
            v = y[-1]
        else:
            w = next(i for i in range(n - 1) if u <= x[i + 1])
            h = x[w + 1] - x[w]
            a, b = (x[w + 1] - u) / h, (u - x[w]) / h
            v = a * y[w] + b * y[w + 1] + ((a ** 3 - a) * M[w] + (b ** 3 - b) * M[w + 1]) * h * h / 6
        out.append(c01(v))
    return out


def bc_modern_table(bright, contrast):
    c = abs(bright)
    d = F(1.375 ** (c / 50))
    e = min(F(126 / 255) / d, F(1))
    span = max(F(1) - e, F(1e-6))
    l = F(1 / (0.084 * c + 1))
    al, la = d * span / F(129 / 255), l * span / F(129 / 255)

    def bf(u):
        if u <= e:
            return min(u * d, F(126 / 255))
        m = c01((u - e) / span)
        if al * al + la * la > 9:
            return F(1 - (129 / 255) * (1 - m) ** al)
        return c01((2 * m ** 3 - 3 * m ** 2 + 1) * (126 / 255) + (m ** 3 - 2 * m ** 2 + m) * d * span
                   + (3 * m ** 2 - 2 * m ** 3) + (m ** 3 - m ** 2) * l * span)

    k = contrast / 128
    b0, b1 = (1 - k) / 2, (1 + k) / 2

    def hh(t):
        return 0.5 * (3 * t * t - 2 * t ** 3) + b0 * (t ** 3 - 2 * t * t + t) + b1 * (t ** 3 - t * t)

    out = []
    for u in XS:
        v = bf(u) if bright != 0 else u
        if contrast != 0:
            cc = c01(v)
            v = hh(2 * cc) if cc <= 0.5 else 1 - hh(2 * (1 - cc))
        out.append(c01(v))
    return out


def srgb_dec(v):
    return F(v / 12.92) if v <= 0.04045 else F(((v + 0.055) / 1.055) ** 2.4)


def srgb_enc(v):
    return F(v * 12.92) if v <= 0.0031308 else F(1.055 * v ** 0.41666666 - 0.055)


def lum(c):
    return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]


def set_lum(c, l, top):
    d = l - lum(c)
    c = [v + d for v in c]
    L = lum(c)
    n, x = min(c), max(c)
    if n < 0 and L > 0 and L - n > 0:
        c = [L + (v - L) * L / (L - n) for v in c]
    if x > top and top > L and x - L > 0:
        c = [L + (v - L) * (top - L) / (x - L) for v in c]
    return c


def dither(i):
    m = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]
    w = RECT[2] - RECT[0]
    x, y = RECT[0] + i % w, RECT[1] + i // w
    return ((m[y & 3][x & 3] + 0.5) * 0.0625 - 0.5) / 255

# ---- kinds ------------------------------------------------------------------------------------


def legacy_bc(bright, contrast, floatdoc):
    k = min(max(contrast, -100), 99)
    A, K, D = (bright / 255, 1 / (1 - k / 100), 0) if k >= 0 else (0, 1 + k / 100, bright / 255)
    pv = 127 / 255 if floatdoc else 128 / 255
    if floatdoc:
        return lambda p, i: [F((c + A - pv) * K + pv + D) for c in p]
    return lambda p, i: [c01((c + A - pv) * K + pv + D) for c in p]


def table_rgb(tables):
    return lambda p, i: [lut(tables[k], p[k]) for k in range(3)]


def levels_tables(master, chans, steps):
    q = steps is not None
    return [[levels_map(master, levels_map(ch, x, q, steps or 0), q, steps or 0) for x in XS]
            for ch in chans]


def levels_float(c, v):
    ib, iw, g, ob, ow = c
    t = (v - ib) / max(iw - ib, 1e-6)
    if g != 1:
        t = math.copysign(abs(t) ** (1 / max(g, 0.01)), t) if t != 0 else 0.0
    return ob + (ow - ob) * t


IDL = (0, 1, 1, 0, 1)


def levels_f32(master, chans):
    def f(p, i):
        out = []
        for k in range(3):
            v = p[k]
            if tuple(chans[k]) != IDL:
                v = levels_float(chans[k], v)
            if tuple(master) != IDL:
                v = levels_float(master, v)
            out.append(F(v))
        return out
    return f


def curves_tables(master_pts, chan_pts):
    m = spline_table(master_pts)
    return [[lut(m, v) for v in spline_table(pts)] for pts in chan_pts]


def exposure(e, off, g, floatdoc, t=2.2):
    f = 2.0 ** e
    g = max(g, 0.01)

    def fl(p, i):
        out = []
        for c in p:
            c = c * f + off
            if g != 1:
                c = math.copysign(abs(c) ** (1 / g), c)
            out.append(F(c))
        return out

    def it(p, i):
        out = []
        for c in p:
            v = max(c, 0)
            if t != 1:
                v = v ** t
            v = max(v * f + off, 0)
            if g != 1:
                v = max(v ** (1 / g), 0)
            if t != 1:
                v = v ** (1 / t)
            out.append(c01(v))
        return out
    return fl if floatdoc else it


def hue_of(c, M, m):  # 0..6
    d = M - m
    if abs(d) < 1e-7:
        return 0.0
    if M == c[0]:
        h = math.fmod((c[1] - c[2]) / d, 6)
        return h + 6 if h < 0 else h
    if M == c[1]:
        return (c[2] - c[0]) / d + 2
    return (c[0] - c[1]) / d + 4


def vibrance_linear(c, v):
    M, m = max(c), min(c)
    if M <= 0 or M - m <= 1e-9:
        return c
    s = 1 - m / M
    s1, h = 1 - s, max(1 - M, 0)
    if v >= 0:
        H = 60 * hue_of(c, M, m)
        w = 1 if H <= 30 else (45 - H) / 15 if H < 45 else 0 if H < 300 else (H - 300) / 60
        a = v ** 1.6 * 0.64 * w + (1 - w) * v
        S = min((math.exp(h * (2.8026 * s1 + 0.5154 * a - 0.8113)) * s1 ** 0.7573 * s ** 0.4374
                 * (0.0887 * a * a + 0.5001 * a) + 1) * s, 1)
        u = v * 0.25
    else:
        S = ((s + 1) * s * v * -0.5 + v + 1) * (0.25 * v + 1) * s
        u = v
    M2 = M + (s * s + 2 - s) * s * s1 * M * h * u
    base = (1 - S) * M2
    k = (M2 - base) / (M - m)
    return [(x - m) * k + base for x in c]


def vibrance(vib, sat):
    def f(p, i):
        c = [srgb_dec(max(x, 0)) for x in p]
        if vib:
            c = vibrance_linear(c, vib / 100)
        if sat:
            P = 0.288 * c[0] + 0.712 * c[1]
            c = [min(max((x - P) * (1 + sat / 100) + P, 0), 1) for x in c]
        return [srgb_enc(min(max(x, 0), 1)) for x in c]
    return f


def hsl_to_rgb(h, p, q):
    def ch(t):
        t = math.fmod(t, 1)
        t = t + 1 if t < 0 else t
        if t < 1 / 6:
            return p + (q - p) * 6 * t
        if t < 0.5:
            return q
        if t < 2 / 3:
            return p + (q - p) * (2 / 3 - t) * 6
        return p
    return [ch(h + 1 / 3), ch(h), ch(h - 1 / 3)]


def gray_or_hsl(h, S, L):
    if not S > 0:
        return [L, L, L]
    q = (S + 1) * L if L < 0.5 else L + S - L * S
    return hsl_to_rgb(h, 2 * L - q, q)


def hue_range_tables(ranges):
    hue, sat, lig = np.zeros(4096), np.zeros(4096), np.zeros(4096)
    for (rh, rs, rl, b) in ranges:
        if rh == 0 and rs == 0 and rl == 0:
            continue
        md = lambda a: math.fmod(a, 360) + (360 if math.fmod(a, 360) < 0 else 0)
        d1 = md(b[1] - b[0])
        d2 = max(d1, md(b[2] - b[0]))
        d3 = max(d2, md(b[3] - b[0]))
        for i in range(4096):
            x = md(float(XS[i]) * 360 - b[0])
            w = (1 if d1 == 0 else x / d1) if x <= d1 else 1 if x <= d2 else (d3 - x) / (d3 - d2) if x <= d3 else 0
            hue[i] += w * rh
            sat[i] += w * rs / 100
            lig[i] += w * rl / 100
    return [list(hue.astype(np.float32)), list(sat.astype(np.float32)), list(lig.astype(np.float32))]


def huesat(hue, sat, light, colorize, ranges, floatdoc):
    tabs = hue_range_tables(ranges) if (not colorize and any(r[:3] != (0, 0, 0) for r in ranges)) else None

    def f(p, i):
        dh = ds = dl = 0
        if tabs:
            M, m = max(p), min(p)
            h6 = min(max(hue_of(p, M, m) / 6, 0), 1)
            dh, ds, dl = (lut(t, h6) for t in tabs)
        s = min(max(ds + sat / 100, -1), 1)
        if floatdoc and colorize:
            s *= 1 - min(abs(light / 100), 1)
        l = min(max(light / 100, -1), 1)
        h = dh + hue
        if colorize:
            lm = (max(p) + min(p)) / 2
            L = l * (1 - lm) + lm if l > 0 else (l + 1) * lm
            c = gray_or_hsl(math.fmod(h, 360) / 360 + (1 if math.fmod(h, 360) < 0 else 0), min(abs(s), 1), L)
        else:
            c = [x * (1 + l) if l <= 0 else x + (1 - x) * l for x in p]
            M, m = max(c), min(c)
            d, L = M - m, (M + m) / 2
            S = 0 if abs(d) < 1e-7 else (d / (2 - M - m) if L > 0.5 else d / (M + m))
            nh = math.fmod(h / 360 + min(max(hue_of(c, M, m) / 6, 0), 1), 1)
            nh = nh + 1 if nh < 0 else nh
            if floatdoc:
                if s <= 0:
                    E = 1 - math.floor(-256 * s + 0.0001) / 256
                else:
                    G = int(math.floor(254 * s + 0.0001))
                    D = max(0 if G > 255 else 255 - G, 1)
                    E = min(65280 // D, 32767) / 256
                c = hsl_to_rgb(nh, L - d * E / 2, L + d * E / 2)
            else:
                S = S / max(1 - s, 1 / 512) if s > 0 else (s + 1) * S
                c = gray_or_hsl(nh, min(max(S, 0), 1), L)
        r = min(max(dl, -1), 1)
        M, m = max(c), min(c)
        return [F(x + (M - x) * r) if r > 0 else F(x + (m - x) * abs(r)) for x in c]
    return f


def cb_curve(sh, mi, hi, preserve, c):
    """The colour library's per-channel Color Balance record, evaluated."""
    if not preserve:
        a, b, mid = max(-sh[c], 0), max(hi[c], 0), mi[c] + (sh[c] + hi[c]) / 2
    else:
        mmid = (max(mi) + min(mi)) / 2
        a, b, mid = max(sh) - sh[c], hi[c] - min(hi), mi[c] - mmid
    low, high = a / 255, 1 - b / 255
    j = 2 ** (mid / 100)
    gamma = 1 / max(j, 0.01)
    toe = None
    if j > 1:
        m0 = 2 ** j
        k = min(2 * m0 ** (1 / (gamma - 1)), 1)
        if k > 0:
            toe = (k, m0, k ** gamma, gamma * k ** (gamma - 1))

    def f(x):
        x = min(max(x, 0), 1) if math.isfinite(x) else 0
        if x >= high:
            return 1.0
        if x <= low:
            return 0.0
        t = (x - low) / (high - low)
        if toe and t < toe[0]:
            k, m0, p1, m1 = toe
            u = t / k
            return min(max(k * m0 * (u ** 3 - 2 * u * u + u) + p1 * (3 * u * u - 2 * u ** 3)
                           + k * m1 * (u ** 3 - u * u), 0), 1)
        return t ** gamma
    return f


def color_balance(sh, mi, hi, preserve):
    fs = [cb_curve(sh, mi, hi, preserve, c) for c in range(3)]
    return lambda p, i: [F(fs[k](p[k])) for k in range(3)]


def black_white(wts, tint, floatdoc):
    up = 16.0 if floatdoc else 1.0

    def f(p, i):
        R, G, B = p
        M, m = max(p), min(p)
        mid = sum(p) - M - m
        pri = wts[0] if (R >= G and R >= B) else wts[2] if G >= B else wts[4]
        sec = wts[1] if (B <= R and B <= G) else wts[5] if (G < B and G < R) else wts[3]
        g = min(max(m + (M - mid) * pri / 100 + (mid - m) * sec / 100, 0), up)
        if tint is None:
            return [g, g, g]
        return [c01(v) for v in set_lum(list(tint), g, 1.0)]
    return f


def photo_filter(color, dens, preserve):
    r, g, b = (srgb_dec(c01(c)) for c in color)
    o = 1 - dens
    X = o + dens * (0.436074 * r + 0.385064 * g + 0.14308 * b) / 0.96422
    Y = o + dens * (0.222504 * r + 0.716878 * g + 0.060618 * b)
    Z = o + dens * (0.013932 * r + 0.097104 * g + 0.714173 * b) / 0.82521
    Bm = np.array([[0.436074, 0.385064, 0.14308], [0.222504, 0.716878, 0.060618],
                   [0.013932, 0.097104, 0.714173]])
    Am = np.array([[3.133856, -1.616867, -0.490615], [-0.978768, 1.916142, 0.033454],
                   [0.071945, -0.228991, 1.405243]])
    mat = Am @ np.diag([X, Y, Z]) @ Bm

    def f(p, i):
        c = np.array([srgb_dec(max(v, 0)) for v in p])
        out = [srgb_enc(max(v, 0)) for v in mat @ c]
        if preserve:
            out = set_lum(out, lum(p), 1.0)
        return [c01(v) for v in out]
    return f


def channel_mixer(mat, mono, floatdoc):
    m = [list(r) for r in mat]
    if floatdoc:
        m = [[math.trunc(w * 1024) / 1024 for w in r[:3]] + [r[3] * 255 / 512] for r in m]
    if mono:
        m = [m[0]] * 3

    def f(p, i):
        out = [sum(m[k][j] * p[j] for j in range(3)) + m[k][3] for k in range(3)]
        return [F(v) for v in out] if floatdoc else [c01(v) for v in out]
    return f


def lut3d(table, n, tetra, dith):
    def at(i, j, k):
        o = 3 * (i + n * (j + n * k))
        return np.array(table[o:o + 3])

    def f(p, idx):
        x, y, z = (c01(v) * (n - 1) for v in p)
        i, j, k = (min(int(math.floor(v)), n - 2) for v in (x, y, z))
        fr, fg, fb = x - i, y - j, z - k
        c = lambda a, b, cc: at(i + a, j + b, k + cc)
        if not tetra:
            lr = lambda b, cc: c(0, b, cc) + (c(1, b, cc) - c(0, b, cc)) * fr
            g0 = lr(0, 0) + (lr(1, 0) - lr(0, 0)) * fg
            g1 = lr(0, 1) + (lr(1, 1) - lr(0, 1)) * fg
            out = g0 + (g1 - g0) * fb
        else:
            if fr > fg > fb:
                c1, c2, w = c(1, 0, 0), c(1, 1, 0), (1 - fr, fr - fg, fg - fb, fb)
            elif fr > fb >= fg:
                c1, c2, w = c(1, 0, 0), c(1, 0, 1), (1 - fr, fr - fb, fb - fg, fg)
            elif fb >= fr > fg:
                c1, c2, w = c(0, 0, 1), c(1, 0, 1), (1 - fb, fb - fr, fr - fg, fg)
            elif fb > fg >= fr:
                c1, c2, w = c(0, 0, 1), c(0, 1, 1), (1 - fb, fb - fg, fg - fr, fr)
            elif fg >= fb and fg >= fr and fb <= fr:
                c1, c2, w = c(0, 1, 0), c(1, 1, 0), (1 - fg, fg - fr, fr - fb, fb)
            else:
                c1, c2, w = c(0, 1, 0), c(0, 1, 1), (1 - fg, fg - fb, fb - fr, fr)
            out = w[0] * c(0, 0, 0) + w[1] * c1 + w[2] * c2 + w[3] * c(1, 1, 1)
        if dith:
            return [c01(v + dither(idx)) for v in out]
        return [F(v) for v in out]
    return f


def posterize(n, u16):
    n = min(max(n, 2), 255)

    def one(c):
        u = float(c01(c))
        if u16:
            q = rnd(u * 32768)
            k = min(math.floor(q * n / 32768), n - 1)
            r = math.floor(k * 32768 / (n - 1))
            return F(math.floor((r * 255 + 16384) / 32768) / 255)
        q = rnd(u * 255)
        k = min(math.floor(q * n / 256), n - 1)
        return F(math.floor(k * 255 / (n - 1)) / 255)
    return lambda p, i: [one(c) for c in p]


def threshold(level, depth):
    t = rnd(level * 255)

    def f(p, i):
        if depth == 1:
            q = [rnd(float(c01(c)) * 32768) for c in p]
            white = 30 * q[0] + 59 * q[1] + 11 * q[2] >= 100 * rnd(t * 32768 / 255)
        elif depth == 2:
            white = t <= (0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2]) * 255
        else:
            q = [rnd(float(c01(c)) * 255) for c in p]
            white = 30 * q[0] + 59 * q[1] + 11 * q[2] > 100 * t - 50
        v = 1.0 if white else 0.0
        return [v, v, v]
    return f


def gradient_map(stops, reverse, dith):
    def f(p, i):
        g = 0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2]
        g = 1 - g if reverse else g
        if len(stops) == 1 or g <= stops[0][0]:
            c = list(stops[0][1])
        else:
            c = list(stops[-1][1])
            for k in range(1, len(stops)):
                if stops[k][0] >= g:
                    l0, l1 = stops[k - 1][0], stops[k][0]
                    t = (g - l0) / (l1 - l0) if l1 > l0 else 0
                    c = [a + (b - a) * t for a, b in zip(stops[k - 1][1], stops[k][1])]
                    break
        return [c01(v + dither(i)) for v in c] if dith else [F(v) for v in c]
    return f


def selective_color(relative, adj):
    def f(p, i):
        R, G, B = p
        M, m = max(p), min(p)
        mid = sum(p) - M - m
        w = [M - mid if R >= M else 0, mid - m if B <= m else 0, M - mid if G >= M else 0,
             mid - m if R <= m else 0, M - mid if B >= M else 0, mid - m if G <= m else 0,
             max(2 * (m - 0.5), 0), min(max(1 - abs(M - 0.5) - abs(m - 0.5), 0), 1),
             max(2 * (0.5 - M), 0)]
        d = [0.0, 0.0, 0.0]
        for e in range(9):
            if not w[e] > 0:
                continue
            for c in range(3):
                a = (adj[e][c] + adj[e][3]) / 100
                if relative:
                    d[c] += w[e] * (1 - p[c]) * a
                else:
                    d[c] += w[e] * a * (min(2 * p[c], 1) if a > 0 else min(2 * (1 - p[c]), 1))
        return [c01(p[c] - d[c]) for c in range(3)]
    return f


# ---- cases (the C++ test builds the same adjustments under the same names) ---------------------

LV_MASTER = (0.1, 0.9, 0.8, 0.05, 0.95)
LV_CHANS = [(0, 1, 1.5, 0, 1), (0.2, 1, 1, 0, 1), IDL]
CV_MASTER = [(0, 0), (0.25, 0.3), (0.75, 0.7), (1, 1)]
CV_CHANS = [[(0, 0.1), (1, 0.9)], [(0, 0), (1, 1)], [(0, 0), (0.5, 0.6), (1, 1)]]
RED_RANGE = (10, 20, 5, (-45, -15, 15, 45))
ZERO_RANGE = (0, 0, 0, (0, 0, 0, 0))
MIX = [(0.8, 0.3, -0.1, 0.05), (0.1, 0.9, 0, 0), (0, -0.2, 1.1, -0.02)]
SEL = [(10, -20, 5, 0), (0, 0, -30, 10), (0, 0, 0, 0), (0, 0, 0, 0), (0, 0, 0, 0), (0, 0, 0, 0),
       (0, 0, 0, 0), (5, 5, 5, -10), (0, 0, 0, 20)]
GM = [(0, (0.1, 0, 0.3)), (0.4, (0.9, 0.2, 0.1)), (1, (1, 1, 0.8))]


def lut_table(n):
    t = []
    for k in range(n):
        for j in range(n):
            for i in range(n):
                x, y, z = i / (n - 1), j / (n - 1), k / (n - 1)
                t += [F(0.9 * x + 0.1 * y * y), F(y * 0.8 + 0.2 * z), F(z * z * 0.7 + 0.3 * x)]
    return t


CASES = [
    ("bc_legacy_u8", legacy_bc(20, 40, False)),
    ("bc_legacy_f32", legacy_bc(-10, -30, True)),
    ("bc_legacy_c100", legacy_bc(0, 100, False)),
    ("bc_modern", table_rgb([bc_modern_table(30, 20)] * 3)),
    ("levels_u8", table_rgb(levels_tables(LV_MASTER, LV_CHANS, 255))),
    ("levels_u16", table_rgb(levels_tables(LV_MASTER, LV_CHANS, 32768))),
    ("levels_f32", levels_f32(LV_MASTER, LV_CHANS)),
    ("curves_u8", table_rgb(curves_tables(CV_MASTER, CV_CHANS))),
    ("curves_f32_red", lambda p, i: [lut_ext(spline_table(CV_CHANS[0]), p[0]), F(p[1]), F(p[2])]),
    ("exposure_u8", exposure(0.5, 0.02, 1.2, False)),
    ("exposure_f32", exposure(-0.7, 0.01, 0.8, True)),
    ("vibrance", vibrance(40, -20)),
    ("vibrance_neg", vibrance(-50, 30)),
    ("huesat_ranges", huesat(30, 25, -10, False, [RED_RANGE] + [ZERO_RANGE] * 5, False)),
    ("huesat_light", huesat(0, -40, 30, False, [ZERO_RANGE] * 6, False)),
    ("huesat_f32", huesat(-20, 60, 0, False, [ZERO_RANGE] * 6, True)),
    ("huesat_colorize_f32", huesat(200, 50, 20, True, [ZERO_RANGE] * 6, True)),
    ("colorbalance", color_balance((10, -20, 5), (20, 0, -10), (0, 10, 0), True)),
    ("colorbalance_plain", color_balance((10, -20, 5), (20, 0, -10), (0, 10, 0), False)),
    ("blackwhite", black_white((40, 60, 40, 60, 20, 80), None, False)),
    ("blackwhite_tint", black_white((40, 60, 40, 60, 20, 80), (0.9, 0.7, 0.5), False)),
    ("photofilter", photo_filter((236 / 255, 138 / 255, 0), 0.25, True)),
    ("channelmixer_u8", channel_mixer(MIX, False, False)),
    ("channelmixer_f32", channel_mixer(MIX, False, True)),
    ("channelmixer_mono", channel_mixer(MIX, True, False)),
    ("lut_trilinear", lut3d(lut_table(3), 3, False, False)),
    ("lut_tetra", lut3d(lut_table(3), 3, True, False)),
    ("lut_tetra_dither", lut3d(lut_table(3), 3, True, True)),
    ("invert", lambda p, i: [F(1 - c) for c in p]),
    ("posterize_u8", posterize(4, False)),
    ("posterize_u16", posterize(5, True)),
    ("posterize_0", posterize(0, False)),
    ("threshold_u8", threshold(0.5, 0)),
    ("threshold_u16", threshold(0.4, 1)),
    ("threshold_f32", threshold(0.6, 2)),
    ("gradientmap", gradient_map(GM, False, False)),
    ("gradientmap_rev_dither", gradient_map(GM, True, True)),
    ("selective_rel", selective_color(True, SEL)),
    ("selective_abs", selective_color(False, SEL)),
    ("unsupported", lambda p, i: list(p)),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    lines = ["# generated by make_reference.py: input pixels, then expected pixels per case",
             "input"]
    fmt = lambda px: " ".join("%.9g" % float(F(v)) for v in px)
    inp = [[F(v) for v in px] for px in INPUT]
    lines += [fmt(px) for px in inp]
    for name, fn in CASES:
        lines.append("case " + name)
        for i, px in enumerate(inp):
            out = px if not px[3] > 0 else list(fn([float(v) for v in px[:3]], i)) + [px[3]]
            lines.append(fmt(out))
    with open(os.path.join(here, "reference.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
