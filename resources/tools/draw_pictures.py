#!/usr/bin/env python3
"""Draw Velmora's icons and pictures.

The PNG files this writes are committed, so building the program never needs
this script; run it only to change a picture:

    apt-get install -y python3-pil
    /usr/bin/python3 resources/tools/draw_pictures.py

Everything is drawn from code with fixed random seeds, so a run reproduces the
committed files byte for byte (with the same Pillow version).

    icons/nikki-{16,32,48,256}.png     main window: ruled note sheet, red writing,
                                       curled corner (16-colour palette)
    icons/calendar-{16,32}.png         calendar window: framed picture (16 colours)
    pictures/arrow-{left,right}.png    calendar month steppers, 32 x 32 raised buttons
    pictures/maple.png                 version window, 146 x 87 RGB autumn leaves
"""

import math
import random
from pathlib import Path

from PIL import Image, ImageChops, ImageDraw, ImageFilter

HERE = Path(__file__).resolve().parent.parent

# The classic 16-colour palette.
BLACK = (0, 0, 0)
MAROON = (128, 0, 0)
GREEN = (0, 128, 0)
OLIVE = (128, 128, 0)
NAVY = (0, 0, 128)
PURPLE = (128, 0, 128)
TEAL = (0, 128, 128)
SILVER = (192, 192, 192)
GREY = (128, 128, 128)
RED = (255, 0, 0)
LIME = (0, 255, 0)
YELLOW = (255, 255, 0)
BLUE = (0, 0, 255)
MAGENTA = (255, 0, 255)
AQUA = (0, 255, 255)
WHITE = (255, 255, 255)
PALETTE16 = [BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER,
             GREY, RED, LIME, YELLOW, BLUE, MAGENTA, AQUA, WHITE]


def save(img, relpath):
    path = HERE / relpath
    path.parent.mkdir(parents=True, exist_ok=True)
    img.save(path, optimize=True)
    print(f"wrote {relpath} {img.size[0]}x{img.size[1]} {img.mode}")


def from_grid(rows, colours):
    """Pixel art: one character per pixel, '.' transparent."""
    img = Image.new("RGBA", (len(rows[0]), len(rows)), (0, 0, 0, 0))
    for y, row in enumerate(rows):
        assert len(row) == img.size[0], (y, row)
        for x, ch in enumerate(row):
            if ch != ".":
                img.putpixel((x, y), colours[ch] + (255,))
    return img


def check_palette(img):
    """Every opaque pixel must be one of the 16 colours."""
    for r, g, b, a in img.getdata():
        if a:
            assert (r, g, b) in PALETTE16, (r, g, b)


# ---------------------------------------------------------------------------
# Main window icon: a white ruled note sheet, red handwriting across the upper
# part, lower-right corner curled over.

NOTE_COLOURS = {"k": BLACK, "w": WHITE, "s": SILVER, "g": GREY, "r": RED,
                "a": AQUA}

# At 16 pixels every pixel counts, so the small icon is drawn by hand.
NIKKI_16 = [
    "................",
    "..kkkkkkkkkkk...",
    "..kwwwwwwwwwkg..",
    "..kwrwwrwwrwkg..",
    "..krwrrwrrwrkg..",
    "..kaaaaaaaaakg..",
    "..kwwrwwwrwwkg..",
    "..kwrwrrrwrwkg..",
    "..kaaaaaaaaakg..",
    "..kwwwwwwwwwkg..",
    "..kwwwwwwwwwkg..",
    "..kaaaaaagsskg..",
    "..kwwwwwwgskg...",
    "..kwwwwwwgkg....",
    "..kkkkkkkkg.....",
    "...gggggggg.....",
]

# The writing of the 32-pixel icon, one pen pixel wide: three lines of joined-up
# script sitting on the rules at rows 8, 11 and 14, starting at column 7.
WRITING_32 = [
    (5, "..r......r.....r.."),
    (6, ".r.r.r.r.rr...r.r."),
    (7, "r...r.r.r..r.r...r"),
    (8, "....r.........r..."),
    (9, ".r.r.r.r.....r.r.r"),
    (10, "r.r...r.r...r...r."),
    (11, "...r.....r......"),
    (12, ".r.r.r.r.rr....."),
    (13, "r...r.r.r..r...."),
]


def draw_nikki(size):
    """The note sheet drawn for a size of 32 or more, on a 32-unit grid."""
    if size == 16:
        img = from_grid(NIKKI_16, NOTE_COLOURS)
        check_palette(img)
        return img
    u = size / 32.0
    lw = max(1, round(u))  # outline width

    def p(x, y):
        return (round(x * u), round(y * u))

    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    left, top, right, bottom = 5, 2, 26, 29
    curl = 7  # how far the corner is folded in, in units
    sheet = [p(left, top), p(right, top), p(right, bottom - curl),
             p(right - curl, bottom), p(left, bottom)]
    shadow = [(x + lw, y + lw) for x, y in sheet]
    d.polygon(shadow, fill=GREY)
    d.polygon(sheet, fill=WHITE)

    # Ruled lines, leaving a small margin on both sides.
    for row in range(8, 28, 3):
        y = round(row * u)
        x1 = round((left + 2) * u)
        x2 = round((right - 2) * u)
        if row * 1.0 > bottom - curl - 1:
            x2 = min(x2, round((right - curl + (bottom - row) - 2) * u))
        d.rectangle([x1, y, x2, y + max(0, round(u * 0.5) - 1)], fill=AQUA)

    # Handwriting: one cycle of a trochoid per letter. A loop where the pen runs
    # back ("e", "l"), a plain arch where it does not ("n", "m"); tall and short
    # letters mixed, slanted forward like joined-up script.
    rnd = random.Random(1998)
    pen = max(1, round(u * 0.8))
    lines = () if size == 32 else (8, 11, 14)
    letters = [(0.75, 0.0), (0.9, 0.55), (1.35, 0.6), (0.8, 0.0), (1.0, 0.5)]
    for line_row in lines:
        x = left + 2.6
        end = right - 2.5 - (5 if line_row == 14 else 0)
        while x < end - 2.0:
            count = rnd.randint(2, 4)
            pts = []
            for k in range(count):
                height, loop = rnd.choice(letters)
                height *= 1.9
                steps = 16
                for i in range(steps + 1):
                    t = 2 * math.pi * i / steps
                    dy = height * (0.5 - 0.5 * math.cos(t))
                    px = x + 0.28 * t + loop * math.sin(t) + 0.35 * dy
                    py = line_row - 0.6 - dy
                    if not pts or pts[-1] != p(px, py):
                        pts.append(p(px, py))
                x += 0.28 * 2 * math.pi
                if x > end:
                    break
            if len(pts) > 1:
                d.line(pts, fill=RED, width=pen, joint="curve")
            x += rnd.uniform(1.0, 1.6)

    if size == 32:
        for y, row in WRITING_32:
            for i, ch in enumerate(row):
                if ch == "r":
                    img.putpixel((7 + i, y), RED + (255,))

    # The curled corner: the back of the page, rolled up towards the centre.
    fold = [p(right, bottom - curl), p(right - curl, bottom),
            p(right - curl - 0.6, bottom - curl + 1.2)]
    d.polygon(fold, fill=SILVER)
    # The roll's shading: a darker band along the crease, a white lip at the edge.
    d.line([p(right - curl - 0.6, bottom - curl + 1.2), p(right - curl, bottom)],
           fill=GREY, width=lw)
    d.line([p(right - 0.8, bottom - curl + 0.5), p(right - curl + 0.6, bottom - 0.6)],
           fill=WHITE, width=lw)

    # Outline of the sheet and the fold.
    d.line(sheet + [sheet[0]], fill=BLACK, width=lw, joint="curve")
    d.line([fold[0], fold[2], fold[1]], fill=BLACK, width=lw)
    check_palette(img)
    return img


# ---------------------------------------------------------------------------
# Calendar window icon: a framed picture. A yellow-and-white dotted border, a
# magenta field, and on it a purple and grey shape.

CAL_COLOURS = {"k": BLACK, "y": YELLOW, "w": WHITE, "m": MAGENTA, "p": PURPLE,
               "g": GREY, "s": SILVER, "o": OLIVE}


def draw_calendar(size):
    u = size / 32.0
    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    px = img.load()
    left, top, right, bottom = 0, round(3 * u), size - 1, size - 1 - round(3 * u)
    band = max(2, round(4 * u))  # width of the dotted border

    # Dotted border: white dots on yellow, every other pixel, with the frame's
    # outer edge drawn dark so it reads as a frame (and, where there is room,
    # the inner edge too).
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            edge = x in (left, right) or y in (top, bottom)
            inside = (left + band < x < right - band) and (top + band < y < bottom - band)
            inner_edge = not inside and (left + band <= x <= right - band) and \
                (top + band <= y <= bottom - band)
            if edge:
                px[x, y] = BLACK + (255,)
            elif inner_edge and size >= 32:
                px[x, y] = OLIVE + (255,)
            elif not inside:
                px[x, y] = (WHITE if (x + y) % 2 == 0 else YELLOW) + (255,)
            else:
                px[x, y] = MAGENTA + (255,)

    # The shape on the field: a purple pyramid lit from the left with its
    # shaded face grey, standing on the lower edge of the field.
    fl, ft = left + band + 1, top + band + 1
    fr, fb = right - band - 1, bottom - band - 1
    w, h = fr - fl + 1, fb - ft + 1
    apex = (fl + w * 0.45, ft + h * 0.12)
    base_l = (fl + w * 0.08, fb + 0.5)
    base_r = (fl + w * 0.92, fb + 0.5)
    base_m = (fl + w * 0.58, fb + 0.5)
    d = ImageDraw.Draw(img)
    d.polygon([apex, base_l, base_m], fill=PURPLE)
    d.polygon([apex, base_m, base_r], fill=GREY)
    if size >= 32:
        # A grey sun in the sky of the picture.
        r = 2.2 * u
        c = (fl + w * 0.82, ft + h * 0.25)
        d.ellipse([c[0] - r, c[1] - r, c[0] + r, c[1] + r], fill=SILVER)
    check_palette(img)
    return img


# ---------------------------------------------------------------------------
# Month arrows: a grey raised square button with an embossed triangle.

def draw_arrow(direction):
    size = 32
    img = Image.new("RGB", (size, size), SILVER)
    d = ImageDraw.Draw(img)
    # Classic two-pixel bevel: light outside top-left, dark outside bottom-right.
    d.line([(0, size - 1), (0, 0), (size - 1, 0)], fill=WHITE)
    d.line([(1, size - 2), (1, 1), (size - 2, 1)], fill=(223, 223, 223))
    d.line([(0, size - 1), (size - 1, size - 1), (size - 1, 0)], fill=BLACK)
    d.line([(1, size - 2), (size - 2, size - 2), (size - 2, 1)], fill=GREY)

    # Triangle mask, embossed: the edges facing the light are white, the ones
    # facing away grey, and a dark relief shadow falls to the bottom-right.
    if direction == "left":
        tri = [(8, 16), (21, 7), (21, 25)]
    else:
        tri = [(23, 16), (10, 7), (10, 25)]
    mask = Image.new("L", (size, size), 0)
    ImageDraw.Draw(mask).polygon(tri, fill=255)

    def shifted(m, dx, dy):
        return ImageChops.offset(m, dx, dy)

    lit = ImageChops.subtract(mask, shifted(mask, 2, 2))
    shade = ImageChops.subtract(mask, shifted(mask, -2, -2))
    drop = ImageChops.subtract(shifted(mask, 1, 1), mask)
    face = Image.new("RGB", (size, size), (176, 176, 176))
    img.paste(face, (0, 0), mask)
    img.paste(Image.new("RGB", (size, size), GREY), (0, 0), shade)
    img.paste(Image.new("RGB", (size, size), WHITE), (0, 0), lit)
    img.paste(Image.new("RGB", (size, size), (64, 64, 64)), (0, 0), drop)
    return img


# ---------------------------------------------------------------------------
# Version picture: autumn maple leaves on pale khaki, a wooden rail.

SS = 4  # supersampling for the photo-like picture


def maple_outline(lobes, rnd):
    """A maple leaf outline in leaf units (stem towards +y), as a point list.

    lobes: 5 for a sugar-maple-like leaf with broad, toothed lobes, 7 for a
    Japanese maple with narrow, deeply cut lobes.
    """
    if lobes == 5:
        angles = [-125, -62, 0, 62, 125]
        lengths = [0.55, 0.92, 1.0, 0.92, 0.55]
        half_width = 17
        sinus = 0.34
        teeth = 2
    else:
        angles = [-135, -93, -47, 0, 47, 93, 135]
        lengths = [0.42, 0.72, 0.95, 1.0, 0.95, 0.72, 0.42]
        half_width = 10
        sinus = 0.24
        teeth = 1
    pts = []

    def polar(r, a_deg):
        a = math.radians(a_deg)
        # angle 0 points up (-y)
        return (r * math.sin(a), -r * math.cos(a))

    # Start at the stem notch and go round clockwise through the lobes.
    pts.append(polar(0.12, -180 + 22))
    for i, (a, length) in enumerate(zip(angles, lengths)):
        length *= rnd.uniform(0.93, 1.05)
        prev_gap = (a - angles[i - 1]) / 2 if i else 0
        # Sinus before the lobe.
        if i:
            pts.append(polar(sinus * rnd.uniform(0.9, 1.1) * max(length, 0.8),
                             a - prev_gap))
        # The lobe's left edge with its teeth, the tip, the right edge.
        for k in range(teeth, 0, -1):
            f = k / (teeth + 1)
            r = sinus + (length - sinus) * (1 - f * 0.8)
            spread = half_width * f * (1.15 if lobes == 5 else 1.0)
            pts.append(polar(r * 0.97, a - spread - 4))
            pts.append(polar(r * 0.86, a - spread * 0.55))
        pts.append(polar(length, a))
        for k in range(1, teeth + 1):
            f = k / (teeth + 1)
            r = sinus + (length - sinus) * (1 - f * 0.8)
            spread = half_width * f * (1.15 if lobes == 5 else 1.0)
            pts.append(polar(r * 0.86, a + spread * 0.55))
            pts.append(polar(r * 0.97, a + spread + 4))
    pts.append(polar(0.12, 180 - 22))
    return pts, angles, lengths


def lerp(c1, c2, t):
    return tuple(round(a + (b - a) * t) for a, b in zip(c1, c2))


def draw_leaf(canvas, shadow_layer, cx, cy, scale, rot, colour, lobes, rnd):
    pts, angles, lengths = maple_outline(lobes, rnd)
    ca, sa = math.cos(math.radians(rot)), math.sin(math.radians(rot))

    def tf(x, y):
        return (cx + (x * ca - y * sa) * scale, cy + (x * sa + y * ca) * scale)

    poly = [tf(x, y) for x, y in pts]
    # Soft shadow, offset down-right, drawn into its own layer.
    ImageDraw.Draw(shadow_layer).polygon(
        [(x + 1.6 * SS, y + 2.0 * SS) for x, y in poly], fill=110)

    # Leaf body: a radial shade from a lighter centre to a deeper rim.
    w, h = canvas.size
    body = Image.new("L", (w, h), 0)
    ImageDraw.Draw(body).polygon(poly, fill=255)
    light = lerp(colour, (255, 235, 150), 0.35)
    dark = lerp(colour, (90, 20, 5), 0.35)
    grad = Image.new("RGB", (w, h), dark)
    gd = ImageDraw.Draw(grad)
    steps = 10
    for s in range(steps, 0, -1):
        r = scale * 1.05 * s / steps
        ox, oy = tf(-0.15, 0.1)
        gd.ellipse([ox - r, oy - r, ox + r, oy + r],
                   fill=lerp(light, dark, s / steps))
    canvas.paste(grad, (0, 0), body)

    # Veins: from the leaf's base to each lobe tip, and the stem.
    d = ImageDraw.Draw(canvas)
    vein = lerp(colour, (120, 40, 10), 0.45)
    base = tf(0, 0.08)
    for a, length in zip(angles, lengths):
        ar = math.radians(a)
        tip = tf(math.sin(ar) * length * 0.85, -math.cos(ar) * length * 0.85)
        d.line([base, tip], fill=vein, width=max(1, round(scale * 0.035)))
    stem_end = tf(0.06, 0.55)
    stem_mid = tf(0.0, 0.32)
    stem = lerp(colour, (110, 50, 15), 0.6)
    d.line([base, stem_mid, stem_end], fill=stem, width=max(2, round(scale * 0.06)),
           joint="curve")
    ImageDraw.Draw(shadow_layer).line(
        [(x + 1.6 * SS, y + 2.0 * SS) for x, y in (base, stem_mid, stem_end)],
        fill=90, width=max(2, round(scale * 0.06)))


def draw_maple():
    W, H = 146, 87
    rnd = random.Random(19980201)
    w, h = W * SS, H * SS

    # Pale khaki ground with gentle light falling from the upper left, plus
    # fine mottling so it reads as paper or a sunlit surface, not flat fill.
    ground = Image.new("RGB", (W, H))
    gp = ground.load()
    for y in range(H):
        for x in range(W):
            t = (x / W * 0.6 + y / H * 0.4)
            base = lerp((246, 240, 200), (224, 214, 162), t)
            n = rnd.uniform(-4, 4)
            gp[x, y] = tuple(max(0, min(255, round(c + n))) for c in base)
    ground = ground.filter(ImageFilter.GaussianBlur(0.6))
    canvas = ground.resize((w, h), Image.BICUBIC)
    shadows = Image.new("L", (w, h), 0)

    # The rail: a dark brown beam across the lower right, slightly rising to
    # the right, its top lit, its lower face in shadow, grain along its length.
    x0, x1 = 52 * SS, w + 4 * SS
    top_l, top_r = 66 * SS, 56 * SS
    thick = 14 * SS

    def top_at(x):
        return top_l + (top_r - top_l) * (x - x0) / (x1 - x0)

    beam = [(x0, top_at(x0)), (x1, top_at(x1)),
            (x1, top_at(x1) + thick), (x0, top_at(x0) + thick)]
    ImageDraw.Draw(shadows).polygon([(x + 2 * SS, y + 3 * SS) for x, y in beam], fill=150)
    rail = Image.new("RGB", (w, h), (74, 44, 24))
    rp = ImageDraw.Draw(rail)
    # Grain: long wavy streaks of darker and lighter brown.
    grain_rnd = random.Random(7)
    for i in range(60):
        offset = grain_rnd.uniform(0.05, 0.95) * thick
        shade = grain_rnd.choice([(46, 26, 13), (56, 32, 17), (98, 62, 34), (112, 72, 40)])
        phase = grain_rnd.uniform(0, 6.28)
        amp = grain_rnd.uniform(0.3, 1.6) * SS
        wave = grain_rnd.uniform(18, 40) * SS
        start = grain_rnd.uniform(x0 - 40 * SS, x1)
        length = grain_rnd.uniform(30, 110) * SS
        pts = []
        x = start
        while x < start + length:
            pts.append((x, top_at(x) + offset + amp * math.sin(x / wave + phase)))
            x += SS
        if len(pts) > 1:
            rp.line(pts, fill=shade, width=grain_rnd.choice([1, 2, 3]))
    # A knot in the wood.
    kx = 112 * SS
    ky = top_at(kx) + thick * 0.55
    for r, c in ((2.2, (58, 33, 17)), (1.4, (82, 50, 27)), (0.7, (48, 27, 13))):
        rp.ellipse([kx - r * 1.8 * SS, ky - r * SS, kx + r * 1.8 * SS, ky + r * SS], fill=c)
    # Lit top edge and shaded underside make it a beam rather than a band.
    rp.polygon([(x0, top_at(x0)), (x1, top_at(x1)),
                (x1, top_at(x1) + 2.2 * SS), (x0, top_at(x0) + 2.2 * SS)], fill=(128, 86, 52))
    rp.line([(x0, top_at(x0)), (x1, top_at(x1))], fill=(160, 116, 74), width=SS)
    rp.polygon([(x0, top_at(x0) + thick - 3 * SS), (x1, top_at(x1) + thick - 3 * SS),
                (x1, top_at(x1) + thick), (x0, top_at(x0) + thick)], fill=(40, 22, 10))
    # The cut end of the beam on the left, lighter end grain.
    rp.polygon([(x0, top_at(x0)), (x0 + 3 * SS, top_at(x0) - 1 * SS),
                (x0 + 3 * SS, top_at(x0) + thick - 1 * SS), (x0, top_at(x0) + thick)],
               fill=(96, 62, 36))
    rail_mask = Image.new("L", (w, h), 0)
    ImageDraw.Draw(rail_mask).polygon(beam, fill=255)

    shadows_blurred = shadows.filter(ImageFilter.GaussianBlur(2.5 * SS))
    canvas = Image.composite(Image.new("RGB", (w, h), (120, 100, 60)), canvas,
                             shadows_blurred.point(lambda v: v * 0.55))
    canvas.paste(rail, (0, 0), rail_mask)

    # Leaves: a loose scatter, a few lying on the rail. (x, y, size, lobes)
    reds = [(196, 28, 18), (214, 44, 24), (176, 22, 26)]
    oranges = [(232, 112, 22), (240, 136, 30), (222, 96, 20)]
    yellows = [(238, 196, 40), (244, 212, 64), (230, 178, 30)]
    layout = [
        (17, 19, 17, 7, reds), (47, 12, 14, 5, yellows), (78, 26, 19, 5, oranges),
        (110, 15, 15, 7, reds), (136, 34, 14, 5, yellows), (24, 56, 17, 5, oranges),
        (54, 45, 13, 7, yellows), (12, 80, 12, 7, reds), (90, 50, 14, 7, reds),
        (124, 62, 15, 5, oranges), (68, 76, 13, 5, yellows), (104, 79, 12, 7, oranges),
        (40, 82, 11, 5, reds), (136, 6, 11, 7, oranges), (3, 40, 11, 5, yellows),
        (60, 4, 10, 7, reds), (143, 78, 12, 7, reds),
    ]
    leaf_layer = canvas.copy()
    leaf_shadow = Image.new("L", (w, h), 0)
    leaf_mask = Image.new("L", (w, h), 0)
    for x, y, s, lobes, colours in layout:
        colour = rnd.choice(colours)
        rot = rnd.uniform(-60, 60) + rnd.choice([0, 0, 180, 90, -90]) * 0.5
        before = leaf_layer.copy()
        draw_leaf(leaf_layer, leaf_shadow, x * SS + rnd.uniform(-2, 2) * SS,
                  y * SS + rnd.uniform(-2, 2) * SS, s * SS, rot, colour, lobes, rnd)
        diff = ImageChops.difference(before, leaf_layer).convert("L")
        leaf_mask = ImageChops.lighter(leaf_mask, diff.point(lambda v: 255 if v else 0))
    soft = leaf_shadow.filter(ImageFilter.GaussianBlur(1.4 * SS)).point(lambda v: v * 0.6)
    canvas = Image.composite(Image.new("RGB", (w, h), (90, 70, 40)), canvas, soft)
    canvas.paste(leaf_layer, (0, 0), leaf_mask)

    img = canvas.resize((W, H), Image.LANCZOS)
    # A faint vignette for a photographic feel.
    vig = Image.new("L", (W, H), 0)
    vp = vig.load()
    for y in range(H):
        for x in range(W):
            dx, dy = (x - W / 2) / (W / 2), (y - H / 2) / (H / 2)
            vp[x, y] = max(0, min(255, round((dx * dx + dy * dy - 0.55) * 60)))
    img = Image.composite(Image.new("RGB", (W, H), (60, 45, 20)), img, vig)
    assert img.size == (146, 87) and img.mode == "RGB"
    return img


def main():
    for n in (16, 32, 48, 256):
        save(draw_nikki(n), f"icons/nikki-{n}.png")
    for n in (16, 32):
        save(draw_calendar(n), f"icons/calendar-{n}.png")
    save(draw_arrow("left"), "pictures/arrow-left.png")
    save(draw_arrow("right"), "pictures/arrow-right.png")
    save(draw_maple(), "pictures/maple.png")


if __name__ == "__main__":
    main()
