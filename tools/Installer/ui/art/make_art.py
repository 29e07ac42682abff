#!/usr/bin/python3
"""Draws the installer's pictures: hero artwork, logo, flags and program icon.

Run from anywhere after scripts/bootstrap (Debian's python3-pil, plus the
Cinzel fonts that npm installs into node_modules):

    /usr/bin/python3 tools/Installer/ui/art/make_art.py

Everything is seeded, so a re-run gives the same pictures. The outputs are
committed; the page build only reads them.
"""
import io
import math
import random
import struct
import sys
from pathlib import Path

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

HERE = Path(__file__).resolve().parent
UI = HERE.parent
ROOT = UI.parents[2]
IMG = UI / "img"
ICO = ROOT / "tools" / "Installer" / "res" / "korvan.ico"
FONTS = ROOT / "node_modules" / "@fontsource"
DECO_FONT = FONTS / "cinzel-decorative" / "files" / "cinzel-decorative-latin-900-normal.woff"
CAPS_FONT = FONTS / "cinzel" / "files" / "cinzel-latin-700-normal.woff"


# --- small helpers ---------------------------------------------------------

def lerp(a, b, t):
    return a + (b - a) * t


def mix(c1, c2, t):
    return tuple(int(round(lerp(x, y, t))) for x, y in zip(c1, c2))


def hexrgb(h):
    h = h.lstrip("#")
    return tuple(int(h[i:i + 2], 16) for i in (0, 2, 4))


def ramp(stops, n):
    """n colours along stops [(pos 0..1, (r,g,b)), ...]."""
    out = []
    for i in range(n):
        t = i / max(1, n - 1)
        for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
            if p0 <= t <= p1:
                out.append(mix(c0, c1, (t - p0) / (p1 - p0) if p1 > p0 else 0))
                break
        else:
            out.append(stops[-1][1])
    return out


def vgradient(w, h, stops, mode="RGB"):
    col = Image.new(mode, (1, h))
    col.putdata(ramp(stops, h))
    return col.resize((w, h), Image.NEAREST)


def glow(size, box, colour, strength=1.0, blur=0):
    """A soft elliptic light: colour layer plus an alpha mask."""
    w, h = size
    x0, y0, x1, y1 = [int(v) for v in box]
    radial = Image.radial_gradient("L").resize((x1 - x0, y1 - y0), Image.BILINEAR)
    radial = radial.point(lambda v: int(255 * strength * max(0.0, 1 - v / 255) ** 2.2))
    mask = Image.new("L", size, 0)
    mask.paste(radial, (x0, y0))
    if blur:
        mask = mask.filter(ImageFilter.GaussianBlur(blur))
    return Image.new("RGB", size, colour), mask


def add_light(base, colour_layer, mask):
    """Additive light, so glows brighten what lies under them."""
    lit = ImageChops.multiply(colour_layer, Image.merge("RGB", [mask] * 3))
    return ImageChops.add(base, lit)


def ridge(rng, w, y_base, amp, rough, steps=9, x_from=0, x_to=None):
    """Midpoint-displacement ridge line as a list of (x, y)."""
    x_to = w if x_to is None else x_to
    pts = [(x_from, y_base + rng.uniform(-amp, amp)), (x_to, y_base + rng.uniform(-amp, amp))]
    disp = amp
    for _ in range(steps):
        nxt = [pts[0]]
        for (xa, ya), (xb, yb) in zip(pts, pts[1:]):
            nxt.append(((xa + xb) / 2, (ya + yb) / 2 + rng.uniform(-disp, disp)))
            nxt.append((xb, yb))
        pts = nxt
        disp *= rough
    return pts


def fill_below(size, pts, colour_img, base_img=None, mask_only=False):
    w, h = size
    mask = Image.new("L", size, 0)
    ImageDraw.Draw(mask).polygon(pts + [(w, h), (0, h)], fill=255)
    if mask_only:
        return mask
    base_img.paste(colour_img, (0, 0), mask)
    return mask


# --- hero artwork ----------------------------------------------------------

def fractal(rng, x0, x1, step, amp, octaves=7, falloff=0.68):
    """Sum of interpolated random octaves: rough at every scale, like rock."""
    xs = [x0 + i * step for i in range(int((x1 - x0) / step) + 1)]
    total = [0.0] * len(xs)
    wave, a = 160.0, amp
    for _ in range(octaves):
        knots = [rng.uniform(-a, a) for _ in range(int((x1 - x0) / wave) + 3)]
        for i, x in enumerate(xs):
            t = (x - x0) / wave
            j = int(t)
            f = t - j
            f = f * f * (3 - 2 * f)
            total[i] += lerp(knots[j], knots[j + 1], f)
        wave /= 2
        a *= falloff
    return xs, total


def peaks_line(rng, w, s, base, peaks, jag, x_from=-40, x_to=1080):
    """Ridge as the upper envelope of peaks (x, top, left slope, right slope), roughened."""
    xs, rough = fractal(rng, x_from, x_to, 1.0, jag)
    pts = []
    for xx, n in zip(xs, rough):
        top = base
        for px, ph, sl, sr in peaks:
            top = min(top, ph + (px - xx) * sl if xx < px else ph + (xx - px) * sr)
        pts.append((xx * s, (top + n) * s))
    return pts


def random_peaks(rng, x0, x1, count, top_lo, top_hi, slope_lo, slope_hi):
    return [(rng.uniform(x0, x1), rng.uniform(top_lo, top_hi), rng.uniform(slope_lo, slope_hi),
             rng.uniform(slope_lo, slope_hi)) for _ in range(count)]


def rim_of(mask, dx, dy, blur, strength):
    edge = ImageChops.subtract(mask, ImageChops.offset(mask, dx, dy))
    return edge.filter(ImageFilter.GaussianBlur(blur)).point(lambda v: min(255, int(v * strength)))


def noise(rng, w, h, sigma):
    """Grey gaussian noise from our own seeded generator."""
    im = Image.new("L", (w, h))
    im.putdata([max(0, min(255, int(rng.gauss(128, sigma)))) for _ in range(w * h)])
    return im


def streak_mist(rng, size, s, cell=(40, 5), blur=4):
    """Soft mist stretched sideways, like fog banks lying in a valley."""
    w, h = size
    n = noise(rng, max(2, w // (cell[0] * s)), max(2, h // (cell[1] * s)), 60)
    n = n.resize(size, Image.BICUBIC).filter(ImageFilter.GaussianBlur(blur * s))
    return n.point(lambda v: max(0, min(255, int((v - 95) * 2.2))))


def band_mask(size, stops):
    return vgradient(size[0], size[1], [(p, (v, v, v)) for p, v in stops]).convert("L")


def roughen(pts, amp, pieces=10, seed=99):
    """Break straight edges into jittered pieces."""
    rng = random.Random(seed)
    out = []
    for (xa, ya), (xb, yb) in zip(pts, pts[1:]):
        for i in range(pieces):
            t = i / pieces
            j = amp if 0 < i else 0
            out.append((lerp(xa, xb, t) + rng.uniform(-j, j), lerp(ya, yb, t) + rng.uniform(-j, j)))
    out.append(pts[-1])
    return out


def place(x, y, s, k=0.88, cx=780, cy=300, dy=34):
    """Where a point of the fortress drawing lands: a little smaller and lower."""
    return ((cx + (x - cx) * k) * s, (cy + (y - cy) * k + dy) * s)


def fortress_mask(size, s):
    """A gothic keep on a crag, in the 1040x502 frame scaled by s."""
    m = Image.new("L", size, 0)
    d = ImageDraw.Draw(m)

    def P(pts):
        return [place(x, y, s) for x, y in pts]

    def rect(x0, y0, x1, y1):
        (a, b), (c, e) = place(x0, y0, s), place(x1, y1, s)
        d.rectangle([a, b, c, e], fill=255)

    def crenels(x0, x1, y, tooth=4.0, gap=3.0, hgt=4.0):
        x = x0
        while x + tooth <= x1 + 0.01:
            rect(x, y - hgt, x + tooth, y)
            x += tooth + gap

    def tower(cx, top, bottom, half, roof_h=0.0, cren=False, flare=2.0, needle=8):
        rect(cx - half, top, cx + half, bottom)
        if roof_h:
            d.polygon(P([(cx - half - flare, top + 2), (cx - half * 0.2, top - roof_h * 0.75),
                         (cx, top - roof_h), (cx + half * 0.2, top - roof_h * 0.75),
                         (cx + half + flare, top + 2)]), fill=255)
            rect(cx - 0.6, top - roof_h - needle, cx + 0.6, top - roof_h)
        if cren:
            rect(cx - half - 2, top - 3, cx + half + 2, top)
            crenels(cx - half - 2, cx + half + 2, top - 3)

    # the crag, broken and steep, its outline roughened
    d.polygon(roughen(P([(540, 570), (560, 502), (586, 420), (598, 372), (618, 330), (630, 300), (646, 270), (660, 258),
                 (672, 240), (694, 226), (742, 214), (806, 210), (852, 214), (884, 226), (898, 244),
                 (916, 258), (926, 284), (944, 300), (952, 330), (972, 352), (986, 400),
                 (1010, 460), (1030, 502), (1050, 570)]), 3.0 * s), fill=255)
    # walls stepping down the rock
    rect(676, 186, 890, 226)
    crenels(676, 890, 186)
    rect(640, 236, 690, 266)
    crenels(640, 690, 236)
    # towers; the keep is the tallest, a slim spire leans on it
    tower(654, 206, 266, 8, roof_h=34)
    tower(696, 158, 226, 11, cren=True)
    tower(736, 120, 200, 7, roof_h=56, needle=10)
    tower(772, 84, 214, 19, roof_h=60, flare=3, needle=14)   # keep
    tower(812, 118, 214, 10, roof_h=44)
    tower(848, 146, 220, 12, cren=True)
    tower(886, 170, 250, 9, roof_h=32)
    # buttresses at the keep's foot
    d.polygon(P([(748, 214), (753, 170), (758, 214)]), fill=255)
    d.polygon(P([(786, 214), (791, 170), (796, 214)]), fill=255)
    return m


def window_lights(size, s):
    pts = [(772, 128), (766, 156), (778, 156), (772, 184), (812, 150), (812, 176), (696, 176),
           (736, 150), (848, 170), (654, 226), (886, 200), (706, 204), (836, 204), (662, 254)]
    layer = Image.new("L", size, 0)
    d = ImageDraw.Draw(layer)
    for x, y in pts:
        px, py = place(x, y, s)
        d.rounded_rectangle([px - 1.2 * s, py - 2.7 * s, px + 1.2 * s, py + 2.7 * s], radius=1.1 * s, fill=255)
    return layer


def dead_tree(d, rng, x, y, h, s, fill):
    """A bare, wind-bent tree for the near cliff."""
    def branch(x0, y0, ang, ln, wd, depth):
        x1 = x0 + math.cos(ang) * ln
        y1 = y0 - math.sin(ang) * ln
        d.line([(x0 * s, y0 * s), (x1 * s, y1 * s)], fill=fill, width=max(1, int(wd * s)))
        if depth:
            for da in (rng.uniform(0.3, 0.6), -rng.uniform(0.3, 0.6)):
                branch(x1, y1, ang + da, ln * rng.uniform(0.55, 0.72), wd * 0.65, depth - 1)
    branch(x, y + 6, math.pi / 2 + 0.22, h * 0.42, 5.0, 5)


def make_hero(path):
    rng = random.Random(20240611)
    S = 2  # drawn at twice the size, then reduced: smooth edges
    # The page shows only the upper half of the picture, so the scene is drawn on
    # a taller canvas and its top is cut away: the horizon sits higher.
    LIFT = 60
    F = 502 / (502 + LIFT)
    W, H = 1040 * S, (502 + LIFT) * S
    size = (W, H)

    def vg(stops):
        return vgradient(W, H, [(p * F, c) for p, c in stops])

    def bm(stops):
        return band_mask(size, [(p * F, v) for p, v in stops])

    sun_x, sun_y = 792 * S, 214 * S

    sky = vg([
        (0.00, hexrgb("#06050d")),
        (0.14, hexrgb("#131026")),
        (0.26, hexrgb("#2c1733")),
        (0.34, hexrgb("#5a2130")),
        (0.40, hexrgb("#9a3a22")),
        (0.44, hexrgb("#d0701f")),
        (0.47, hexrgb("#ec8c3c")),
        (0.56, hexrgb("#8a3e1e")),
        (1.00, hexrgb("#1a0d09")),
    ])

    # stars in the high, cold part of the sky
    d = ImageDraw.Draw(sky)
    for _ in range(520):
        x = rng.uniform(0, W)
        y = (LIFT + rng.uniform(0, 1) ** 1.6 * 150) * S
        b = rng.random() ** 4
        fade = max(0.0, 1 - (y / S - LIFT) / 150) ** 0.7
        base = sky.getpixel((int(x), int(y)))
        c = mix(base, (255, 240, 214), (0.2 + 0.8 * b) * fade)
        r = (0.5 + 1.4 * b) * S / 2
        d.ellipse([x - r, y - r, x + r, y + r], fill=c)

    # the low sun and its halo
    for box, col, k in [
        ((sun_x - 700 * S, sun_y - 200 * S, sun_x + 700 * S, sun_y + 200 * S), (170, 44, 24), 0.6),
        ((sun_x - 330 * S, sun_y - 110 * S, sun_x + 330 * S, sun_y + 110 * S), (255, 100, 40), 0.7),
        ((sun_x - 110 * S, sun_y - 70 * S, sun_x + 110 * S, sun_y + 70 * S), (255, 120, 50), 0.9),
        ((sun_x - 30 * S, sun_y - 30 * S, sun_x + 30 * S, sun_y + 30 * S), (255, 170, 96), 0.6),
    ]:
        layer, mask = glow(size, box, col, k)
        sky = add_light(sky, layer, mask)

    # thin cloud streaks, violet above and gold-lit below
    clouds = Image.new("L", size, 0)
    cd = ImageDraw.Draw(clouds)
    for _ in range(34):
        cy = rng.uniform(70, 200) ** 1.0 * S
        cx = rng.uniform(-100, 1140) * S
        ln = rng.uniform(140, 460) * S
        th = rng.uniform(2.0, 6.0) * S
        cd.ellipse([cx - ln / 2, cy - th, cx + ln / 2, cy + th], fill=int(rng.uniform(60, 160)))
    clouds = clouds.filter(ImageFilter.GaussianBlur(4 * S))
    cloud_col = vg([(0.0, hexrgb("#2a1b33")), (0.22, hexrgb("#5a2a3a")),
                                 (0.36, hexrgb("#d0703a")), (0.44, hexrgb("#ff9e5c")), (1.0, hexrgb("#ff9e5c"))])
    sky = Image.composite(cloud_col, sky, clouds.point(lambda v: int(v * 0.7)))
    under = ImageChops.subtract(clouds, ImageChops.offset(clouds, 0, -3 * S))
    sky = add_light(sky, Image.new("RGB", size, (255, 170, 90)), under.point(lambda v: min(255, v * 2)))

    # mountain ranges, hazy and rose in the distance, dark and sharp up close
    ranges = [
        # base, peaks (x, top, left slope, right slope), jag, colour top, colour foot, blur, rim
        (224, random_peaks(rng, -40, 1080, 18, 120, 186, 0.9, 2.0), 9, "#70384a", "#c06a4c", 1.2, 0.5),
        (248, random_peaks(rng, -40, 1080, 16, 168, 214, 0.9, 2.2), 8, "#3e2030", "#7a3834", 0.7, 0.8),
    ]
    for base, peaks, jag, c_top, c_foot, blur, rim_k in ranges:
        pts = peaks_line(rng, W, S, base + 40, peaks, jag)
        mask = fill_below(size, pts, None, mask_only=True).filter(ImageFilter.GaussianBlur(blur * S))
        top_y = min(p[1] for p in peaks) / 502
        tint = vg([(0.0, hexrgb(c_top)), (top_y, hexrgb(c_top)),
                                (base / 502 + 0.04, hexrgb(c_foot)), (1.0, hexrgb(c_foot))])
        sky.paste(tint, (0, 0), mask)
        light, lmask = glow(size, (sun_x - 560 * S, sun_y - 220 * S, sun_x + 560 * S, sun_y + 220 * S),
                            (255, 180, 110))
        rim = ImageChops.multiply(rim_of(mask, 0, 2 * S, 0.8 * S, rim_k * 3), lmask)
        sky = add_light(sky, light, rim)
        fog = streak_mist(rng, size, S)
        fog = ImageChops.multiply(fog, bm([(0, 0), ((base - 34) / 502, 0),
                                                        ((base + 4) / 502, 180), ((base + 44) / 502, 0), (1, 0)]))
        sky = Image.composite(Image.new("RGB", size, hexrgb("#e09a6a")), sky, fog)

    # valley fog between the ranges and the near ground, bright towards the sun
    fog = streak_mist(rng, size, S, cell=(60, 6), blur=5)
    fog = ImageChops.multiply(fog, bm([(0, 0), (0.44, 0), (0.52, 230), (0.70, 200), (0.86, 0), (1, 0)]))
    fog = fog.point(lambda v: min(255, int(v * 1.3)))
    fog_col = Image.new("RGB", size, hexrgb("#a8664a"))
    warm, warm_mask = glow(size, (sun_x - 600 * S, sun_y - 60 * S, sun_x + 600 * S, sun_y + 220 * S),
                           hexrgb("#ffa464"))
    fog_col = Image.composite(warm, fog_col, warm_mask)
    sky = Image.composite(fog_col, sky, fog)

    # the fortress, lit from behind: a dark body with a golden rim
    fort = fortress_mask(size, S)
    halo = fort.filter(ImageFilter.GaussianBlur(18 * S)).point(lambda v: int(v * 0.45))
    sky = add_light(sky, Image.new("RGB", size, (255, 100, 36)), halo)
    body = vg([(0.0, hexrgb("#231717")), (0.5, hexrgb("#150e0d")), (1.0, hexrgb("#0a0606"))])
    sky.paste(body, (0, 0), fort)
    # rim light only where the sun can reach: fades down the rock
    rim = ImageChops.multiply(rim_of(fort, -1 * S, 2 * S, 1.0 * S, 0.9),
                              bm([(0, 255), (0.46, 255), (0.58, 0), (1, 0)]))
    sky = add_light(sky, Image.new("RGB", size, (255, 200, 110)), rim)
    lights = ImageChops.multiply(window_lights(size, S), fort)
    sky = add_light(sky, Image.new("RGB", size, (255, 140, 40)), lights.filter(ImageFilter.GaussianBlur(3 * S)))
    sky.paste(Image.new("RGB", size, (255, 214, 140)), (0, 0), lights)

    # the near cliff on the left, with a bent tree against the glow
    pts = peaks_line(rng, W, S, 340, [(-40, 176, 0.3, 0.2), (120, 206, 0.6, 0.5), (250, 236, 0.5, 0.9),
                                      (400, 262, 0.5, 0.3), (520, 300, 0.5, 0.6)], 9, x_from=-40, x_to=1080)
    near = fill_below(size, pts, None, mask_only=True)
    tree = Image.new("L", size, 0)
    dead_tree(ImageDraw.Draw(tree), rng, 118, 206, 120, S, 255)
    near = ImageChops.lighter(near, tree)
    near_rim = rim_of(near, -2 * S, 2 * S, 1.0 * S, 0.7)
    behind = ImageChops.invert(fort)
    near = ImageChops.multiply(near, behind)
    near_col = vg([(0.0, hexrgb("#1a100e")), (0.5, hexrgb("#0e0807")), (1.0, hexrgb("#050303"))])
    sky.paste(near_col, (0, 0), near)
    sky = add_light(sky, Image.new("RGB", size, (230, 130, 60)), ImageChops.multiply(near_rim, behind))

    # the foreground floor, dark, with low mist drifting over it
    pts = peaks_line(rng, W, S, 480, [(300, 420, 0.2, 0.3), (1040, 440, 0.3, 0.3)], 4, x_from=-40, x_to=1080)
    floor = fill_below(size, pts, None, mask_only=True).filter(ImageFilter.GaussianBlur(1 * S))
    sky.paste(Image.new("RGB", size, hexrgb("#080505")), (0, 0), floor)
    low = streak_mist(rng, size, S, cell=(140, 12), blur=8).point(lambda v: int(v * 0.7))
    low = ImageChops.multiply(low, bm([(0, 0), (0.60, 0), (0.70, 150), (0.84, 120), (1, 40)]))
    low_col = Image.new("RGB", size, hexrgb("#5e3a2c"))
    warm, warm_mask = glow(size, (sun_x - 500 * S, sun_y + 40 * S, sun_x + 500 * S, sun_y + 300 * S),
                           hexrgb("#c98a5e"))
    low_col = Image.composite(warm, low_col, warm_mask)
    sky = Image.composite(low_col, sky, low)

    # a few birds crossing the glow
    d = ImageDraw.Draw(sky)
    for bx, by, bs in [(560, 128, 5), (578, 138, 4), (596, 124, 3.5), (610, 133, 3)]:
        bx, by, bs = bx * S, by * S, bs * S
        d.line([(bx - bs, by - bs * 0.5), (bx, by), (bx + bs, by - bs * 0.6)], fill=(30, 16, 16),
               width=max(1, int(1.0 * S)))

    # vignette and a fine grain, so flat areas do not band
    # Keep highlights orange rather than yellow: under the page's dark fade a
    # yellow turns olive, an orange stays a warm brown.
    r, g, b = sky.split()
    g = ImageChops.darker(g, r.point(lambda v: min(255, int(v * 0.82 + 8))))
    sky = Image.merge("RGB", (r, g, b))
    sky = sky.crop((0, LIFT * S, W, H))
    vig = Image.radial_gradient("L").resize(sky.size, Image.BILINEAR)
    vig = vig.point(lambda v: int(255 * min(1.0, max(0.0, (v / 255 - 0.6) / 0.6)) ** 1.5 * 0.8))
    sky = Image.composite(Image.new("RGB", sky.size, (4, 3, 3)), sky, vig)
    out = sky.resize((1040, 502), Image.LANCZOS)
    grain = noise(rng, 1040, 502, 4).convert("RGB")
    out = ImageChops.add(out, grain, scale=1.0, offset=-128)
    out.save(path, "JPEG", quality=80, optimize=True, progressive=True, subsampling="4:2:0")


# --- logo and icon ---------------------------------------------------------

GOLD = [(0.00, hexrgb("#fff6cf")), (0.30, hexrgb("#f3cd63")), (0.52, hexrgb("#d49a2a")),
        (0.56, hexrgb("#a9700f")), (0.78, hexrgb("#c88d22")), (1.00, hexrgb("#f0c24a"))]


def gold_shape(mask, box_top, box_bottom, depth):
    """Gold material for an L mask: gradient, bevel light, dark outline, shadow."""
    w, h = mask.size
    grad = Image.new("RGB", (w, h), 0)
    body = vgradient(w, max(2, box_bottom - box_top), GOLD)
    grad.paste(body, (0, box_top))
    grad.paste(Image.new("RGB", (w, box_top), GOLD[0][1]), (0, 0)) if box_top > 0 else None
    grad.paste(Image.new("RGB", (w, h - box_bottom), GOLD[-1][1]), (0, box_bottom)) if box_bottom < h else None

    hi = ImageChops.subtract(mask, ImageChops.offset(mask, depth, depth)).filter(
        ImageFilter.GaussianBlur(depth * 0.6))
    lo = ImageChops.subtract(mask, ImageChops.offset(mask, -depth, -depth)).filter(
        ImageFilter.GaussianBlur(depth * 0.6))
    hi = ImageChops.multiply(hi, mask)
    lo = ImageChops.multiply(lo, mask)
    grad = Image.composite(Image.new("RGB", (w, h), hexrgb("#fff8dc")), grad, hi.point(lambda v: int(v * 0.8)))
    grad = Image.composite(Image.new("RGB", (w, h), hexrgb("#5a3806")), grad, lo.point(lambda v: int(v * 0.75)))

    outline = mask.filter(ImageFilter.MaxFilter(2 * depth + 1))
    shadow = outline.filter(ImageFilter.MaxFilter(2 * depth + 1)).filter(ImageFilter.GaussianBlur(depth * 2.5))

    out = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    out.paste(Image.new("RGBA", (w, h), (0, 0, 0, 255)), (0, 0), shadow.point(lambda v: int(v * 0.7)))
    out.paste(Image.new("RGBA", (w, h), hexrgb("#2a1806") + (255,)), (0, 0), outline)
    rgba = grad.convert("RGBA")
    rgba.putalpha(mask)
    out.alpha_composite(rgba)
    return out


def draw_diamond(d, cx, cy, rx, ry, fill=255):
    d.polygon([(cx, cy - ry), (cx + rx, cy), (cx, cy + ry), (cx - rx, cy)], fill=fill)


def tapered_line(d, x0, x1, y, thick, fill=255):
    """A rule thick at x0 thinning to a point at x1."""
    d.polygon([(x0, y - thick / 2), (x1, y), (x0, y + thick / 2)], fill=fill)


def make_logo(path):
    k = 4
    W, H = 373 * k, 160 * k
    font = ImageFont.truetype(str(DECO_FONT), 78 * k)
    mask = Image.new("L", (W, H), 0)
    d = ImageDraw.Draw(mask)
    text = "KORVAN"
    l, t, r, b = d.textbbox((0, 0), text, font=font)
    tx = (W - (r - l)) / 2 - l
    ty = 84 * k - (t + b) / 2
    d.text((tx, ty), text, font=font, fill=255)
    top = int(ty + t)
    bottom = int(ty + b)

    # crest above: a pointed gem between two swept wings of rules
    cx = W / 2
    draw_diamond(d, cx, 22 * k, 7 * k, 13 * k)
    tapered_line(d, cx - 12 * k, cx - 92 * k, 24 * k, 3.2 * k)
    tapered_line(d, cx + 12 * k, cx + 92 * k, 24 * k, 3.2 * k)
    draw_diamond(d, cx - 100 * k, 24 * k, 3.5 * k, 3.5 * k)
    draw_diamond(d, cx + 100 * k, 24 * k, 3.5 * k, 3.5 * k)
    # the rule under the word, with a centre gem
    yb = 138 * k
    tapered_line(d, cx - 14 * k, cx - 166 * k, yb, 3.6 * k)
    tapered_line(d, cx + 14 * k, cx + 166 * k, yb, 3.6 * k)
    draw_diamond(d, cx, yb, 10 * k, 8 * k)
    draw_diamond(d, cx - 24 * k, yb, 3 * k, 3 * k)
    draw_diamond(d, cx + 24 * k, yb, 3 * k, 3 * k)

    art = gold_shape(mask, top, bottom, 2 * k)
    # a red gem in the crest, as on an old seal
    gem = Image.new("L", (W, H), 0)
    draw_diamond(ImageDraw.Draw(gem), cx, 22 * k, 3.2 * k, 7 * k)
    art.paste(Image.new("RGBA", (W, H), hexrgb("#8a2418") + (255,)), (0, 0), gem)
    hl = Image.new("L", (W, H), 0)
    ImageDraw.Draw(hl).ellipse([cx - 1.2 * k, 17 * k, cx + 0.4 * k, 21 * k], fill=200)
    art.paste(Image.new("RGBA", (W, H), (255, 210, 190, 255)), (0, 0), hl)
    art = art.resize((373, 160), Image.LANCZOS)
    art.save(path, "PNG", optimize=True)
    return art


def icon_image(n):
    """The square emblem: a gold K on a dark seal with a gold ring."""
    k = 8
    S = n * k
    img = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    small = n <= 24
    pad = S * (0.02 if small else 0.04)
    ring_w = S * (0.085 if small else 0.07)
    seal = Image.new("L", (S, S), 0)
    ImageDraw.Draw(seal).ellipse([pad, pad, S - pad, S - pad], fill=255)
    inner = Image.new("L", (S, S), 0)
    ImageDraw.Draw(inner).ellipse([pad + ring_w, pad + ring_w, S - pad - ring_w, S - pad - ring_w], fill=255)
    face = vgradient(S, S, [(0.0, hexrgb("#3a2414")), (0.6, hexrgb("#1a100a")), (1.0, hexrgb("#0c0806"))])
    ring = ImageChops.subtract(seal, inner)
    depth = max(1, S // (40 if small else 90))
    ring_gold = gold_shape(ring, int(pad), int(S - pad), depth)
    face_rgba = face.convert("RGBA")
    face_rgba.putalpha(inner)
    img.alpha_composite(face_rgba)
    img.alpha_composite(ring_gold)

    font_file = CAPS_FONT if small else DECO_FONT
    font = ImageFont.truetype(str(font_file), int(S * (0.86 if small else 0.66)))
    kmask = Image.new("L", (S, S), 0)
    d = ImageDraw.Draw(kmask)
    l, t, r, b = d.textbbox((0, 0), "K", font=font)
    d.text(((S - (r - l)) / 2 - l, (S - (b - t)) / 2 - t), "K", font=font, fill=255)
    if small:  # thicken the strokes so the letter survives 16 px
        kmask = kmask.filter(ImageFilter.MaxFilter(2 * (S // 64) + 1))
    kmask = ImageChops.multiply(kmask, inner)
    kgold = gold_shape(kmask, int(S * 0.18), int(S * 0.82), depth)
    img.alpha_composite(kgold)
    return img.resize((n, n), Image.LANCZOS)


def ico_bytes(images):
    """An .ico with 32-bit images, each stored as PNG (Vista+ reads PNG entries;
    a third of a bitmap's bytes)."""
    entries, blobs = [], []
    for im in images:
        n = im.size[0]
        if n >= 256:
            # Most of the icon's bytes: 256 colours (still stored as 32-bit
            # RGBA, the form Windows asks of a PNG entry) take 35 KB off the
            # stub, and the gold gradient still reads as one.
            im = im.quantize(colors=256, method=Image.Quantize.FASTOCTREE).convert("RGBA")
        buf = io.BytesIO()
        im.save(buf, "PNG", optimize=True)
        blob = buf.getvalue()
        entries.append((n, blob))
        blobs.append(blob)
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for n, blob in entries:
        dim = 0 if n >= 256 else n
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    return out + b"".join(blobs)


# --- flags -----------------------------------------------------------------

def flag_brazil(k):
    W, H = 40 * k, 28 * k
    m = W / 20  # the flag is drawn on a 20 x 14 module grid
    im = Image.new("RGB", (W, H), hexrgb("#009c3b"))
    d = ImageDraw.Draw(im)
    e = 1.7 * m
    d.polygon([(e, H / 2), (W / 2, e), (W - e, H / 2), (W / 2, H - e)], fill=hexrgb("#ffdf00"))
    cx, cy, r = W / 2, H / 2, 3.5 * m
    globe = Image.new("L", (W, H), 0)
    ImageDraw.Draw(globe).ellipse([cx - r, cy - r, cx + r, cy + r], fill=255)
    im.paste(Image.new("RGB", (W, H), hexrgb("#002776")), (0, 0), globe)
    # the white band: arcs centred 2 modules left of the globe's foot on the lower edge
    bx, by = cx - 2 * m, cy + 7 * m
    band = Image.new("L", (W, H), 0)
    bd = ImageDraw.Draw(band)
    bd.ellipse([bx - 8.5 * m, by - 8.5 * m, bx + 8.5 * m, by + 8.5 * m], fill=255)
    bd.ellipse([bx - 8 * m, by - 8 * m, bx + 8 * m, by + 8 * m], fill=0)
    band = ImageChops.multiply(band, globe)
    im.paste(Image.new("RGB", (W, H), (255, 255, 255)), (0, 0), band)
    # a scatter of stars under the band
    d = ImageDraw.Draw(im)
    for sx, sy, sr in [(-1.6, 1.2, 0.28), (0.2, 1.9, 0.34), (1.7, 1.1, 0.26), (-0.6, 2.7, 0.24),
                       (1.0, 2.6, 0.22), (2.4, 0.2, 0.2), (-2.5, 0.3, 0.2), (0.0, 0.9, 0.2)]:
        x, y, rr = cx + sx * m, cy + sy * m, sr * m
        d.ellipse([x - rr, y - rr, x + rr, y + rr], fill=(255, 255, 255))
    return im


def flag_usa(k):
    W, H = 40 * k, 28 * k
    im = Image.new("RGB", (W, H), (255, 255, 255))
    d = ImageDraw.Draw(im)
    stripe = H / 13
    for i in range(0, 13, 2):
        d.rectangle([0, i * stripe, W, (i + 1) * stripe - 1], fill=hexrgb("#b22234"))
    cw, ch = W * 0.44, stripe * 7
    d.rectangle([0, 0, cw - 1, ch - 1], fill=hexrgb("#3c3b6e"))
    # fifty stars: nine rows alternating six and five
    gx, gy = cw / 12, ch / 10
    r = min(gx, gy) * 0.62
    for row in range(9):
        cols = range(0, 12, 2) if row % 2 == 0 else range(1, 11, 2)
        for c in cols:
            x, y = (c + 1) * gx, (row + 1) * gy
            pts = []
            for j in range(10):
                a = -math.pi / 2 + j * math.pi / 5
                rr = r if j % 2 == 0 else r * 0.4
                pts.append((x + rr * math.cos(a), y + rr * math.sin(a)))
            d.polygon(pts, fill=(255, 255, 255))
    return im


def flag_spain(k):
    W, H = 40 * k, 28 * k
    red, yellow = hexrgb("#aa151b"), hexrgb("#f1bf00")
    im = Image.new("RGB", (W, H), red)
    d = ImageDraw.Draw(im)
    d.rectangle([0, H / 4, W, H * 3 / 4 - 1], fill=yellow)
    # the arms, simplified to what 40 px can carry, at the hoist side of the gold band
    u = H / 28
    cx, cy = W * 0.32, H / 2 + 0.5 * u
    # pillars of Hercules
    for px in (cx - 5.2 * u, cx + 5.2 * u):
        d.rectangle([px - 0.9 * u, cy - 4 * u, px + 0.9 * u, cy + 5 * u], fill=(225, 225, 225))
        d.rectangle([px - 1.3 * u, cy - 4.6 * u, px + 1.3 * u, cy - 3.8 * u], fill=yellow)
        d.rectangle([px - 1.3 * u, cy + 4.6 * u, px + 1.3 * u, cy + 5.4 * u], fill=yellow)
        d.rectangle([px - 1.1 * u, cy + 0.6 * u, px + 1.1 * u, cy + 1.4 * u], fill=red)
    # crown
    d.polygon([(cx - 3.4 * u, cy - 5.2 * u), (cx - 3.8 * u, cy - 7.6 * u), (cx - 1.8 * u, cy - 6.6 * u),
               (cx, cy - 8.4 * u), (cx + 1.8 * u, cy - 6.6 * u), (cx + 3.8 * u, cy - 7.6 * u),
               (cx + 3.4 * u, cy - 5.2 * u)], fill=hexrgb("#c8a000"))
    d.rectangle([cx - 3.4 * u, cy - 5.6 * u, cx + 3.4 * u, cy - 4.8 * u], fill=hexrgb("#ad1519"))
    # shield: four quarters and the base
    x0, x1, y0, y1 = cx - 3.6 * u, cx + 3.6 * u, cy - 4.6 * u, cy + 2.6 * u
    shield = Image.new("L", (W, H), 0)
    sd = ImageDraw.Draw(shield)
    sd.rectangle([x0, y0, x1, y1], fill=255)
    sd.pieslice([x0, y1 - 3.6 * u, x1, y1 + 3.6 * u], 0, 180, fill=255)
    quarters = Image.new("RGB", (W, H), 0)
    qd = ImageDraw.Draw(quarters)
    midy = (y0 + y1) / 2
    qd.rectangle([x0, y0, cx, midy], fill=hexrgb("#c8102e"))          # Castile
    qd.rectangle([cx, y0, x1, midy], fill=(240, 240, 240))             # Leon
    qd.rectangle([x0, midy, cx, y1 + 4 * u], fill=yellow)             # Aragon
    for i in range(4):
        sx = x0 + (i + 0.5) * (cx - x0) / 4
        qd.rectangle([sx - 0.35 * u, midy, sx + 0.35 * u, y1 + 4 * u], fill=hexrgb("#c8102e"))
    qd.rectangle([cx, midy, x1, y1 + 4 * u], fill=hexrgb("#c8102e"))  # Navarre
    qd.rectangle([cx + 0.8 * u, midy + 0.8 * u, x1 - 0.8 * u, midy + 2.6 * u], fill=yellow)
    qd.rectangle([x0 - 1, y0, x0 - 1, y0], fill=0)
    # castle and lion as small marks
    qd.rectangle([cx - 2.6 * u, y0 + 1.0 * u, cx - 0.9 * u, midy - 0.8 * u], fill=yellow)
    qd.ellipse([cx + 0.9 * u, y0 + 1.0 * u, x1 - 0.9 * u, midy - 0.8 * u], fill=hexrgb("#6e2c8a"))
    im.paste(quarters, (0, 0), shield)
    # Granada in the point, a blue roundel at the heart
    d.ellipse([cx - 1.1 * u, y1 + 1.2 * u, cx + 1.1 * u, y1 + 3.0 * u], fill=(240, 240, 240))
    d.ellipse([cx - 1.0 * u, midy - 1.0 * u, cx + 1.0 * u, midy + 1.0 * u], fill=hexrgb("#005bbf"))
    return im


def save_flag(fn, path):
    k = 10
    fn(k).resize((40, 28), Image.LANCZOS).save(path, "PNG", optimize=True)


def main():
    if not DECO_FONT.exists():
        sys.exit(f"make_art: {DECO_FONT} is missing; run scripts/bootstrap (it installs node_modules)")
    IMG.mkdir(parents=True, exist_ok=True)
    make_hero(IMG / "hero.jpg")
    if sys.argv[1:] == ["hero"]:  # quicker turns while working on the picture
        return
    make_logo(IMG / "logo.png")
    save_flag(flag_brazil, IMG / "flag-pt.png")
    save_flag(flag_usa, IMG / "flag-en.png")
    save_flag(flag_spain, IMG / "flag-es.png")
    ICO.parent.mkdir(parents=True, exist_ok=True)
    # What Windows asks of a program icon: 256 (scaled down for the large views
    # between) and the small sizes it draws pixel for pixel.
    sizes = [256, 48, 32, 24, 16]
    ICO.write_bytes(ico_bytes([icon_image(n) for n in sizes]))
    for p in sorted(IMG.iterdir()):
        print(f"{p.relative_to(ROOT)}  {p.stat().st_size} bytes")
    print(f"{ICO.relative_to(ROOT)}  {ICO.stat().st_size} bytes")


if __name__ == "__main__":
    main()
