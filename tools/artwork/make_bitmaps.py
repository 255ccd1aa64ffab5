#!/usr/bin/python3
"""Draws the editor's bitmaps into editor/resources/, once at 1x and once at
2x under the 2x resource ids (editor/layout.json names both). There are two
panels: the VST2 one, with the rows every panel shows, and the full one with
every row.

Regenerate with:  /usr/bin/python3 tools/artwork/make_bitmaps.py [output-dir]
Needs Debian's python3-pil and fonts-dejavu. Shapes are drawn at 4x the output
size and box-filtered down, so 2x is as sharp as 1x; text is rendered at the
output size so hinting keeps captions crisp. The panel and the controls on it
come from editor/layout.json, the values it shows from program 0 of
plugin/presets.json. The output is deterministic: re-running gives
byte-identical files.
"""

import json
import math
import os
import struct
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FONT_DIR = "/usr/share/fonts/truetype/dejavu/"
SS = 4  # supersampling factor
S = 1  # the pass being drawn: 1x or 2x
K = SS * S  # drawing pixels per 1x pixel

KEY = (232, 225, 207)  # knob strips' transparent colour; also the panel's beige
INK = (38, 36, 33)  # captions on the beige panel
RULE = (120, 112, 98)
METER_PANEL = (44, 45, 49)
WELL = (20, 20, 22)
SCALE_TEXT = (178, 178, 172)
LABEL_BACK = (72, 72, 72)  # the readout draws on this colour
ARC_ON = (104, 192, 242)
AMBER_OFF = (66, 40, 9)  # dark beside a lit lamp, but still amber
BLUE_ON = (132, 212, 255)

KNOB_IMAGES = 65
SWEEP = 300.0  # 7 o'clock to 5 o'clock, clockwise


# ---------------------------------------------------------------- helpers


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def gain_to_position(g):
    """plugin/Parameters.cpp gainToPosition, in single precision."""
    g = f32(g)
    if g >= f32(0.99):
        return 1.0
    level = f32(20.0 * f32(math.log10(f32(g + f32(1e-8)))))
    if level >= -36.0:
        return f32(f32(f32(level + 36.0) * f32(0.023809524)) + f32(0.14285715))
    if level >= -72.0:
        return f32(f32(level + 72.0) * f32(0.003968254))
    return 0.0


def scale_mark_y(db):
    return int(math.floor(71 + 253 * (1 - gain_to_position(10 ** (-db / 20.0))) + 0.5))


def default_values():
    """Program 0's values by parameter id name, so the panel shows it."""
    return load_json("plugin", "presets.json")["programs"][0]["values"]


def load_json(*path):
    with open(os.path.join(ROOT, *path)) as f:
        return json.load(f)


def font(name, size):
    return ImageFont.truetype(FONT_DIR + name, size * S)


def lerp(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def solid(size, colour):
    return Image.new("RGB", size, colour)


def vertical_gradient(size, top, bottom):
    w, h = size
    grad = Image.linear_gradient("L").resize((w, h), Image.BILINEAR)
    return Image.composite(solid(size, bottom), solid(size, top), grad)


def disc_mask(size, box):
    m = Image.new("L", size, 0)
    ImageDraw.Draw(m).ellipse(box, fill=255)
    return m


def clock_to_pil(deg):
    # Clock angle: 0 at 12 o'clock, clockwise. PIL: 0 at 3 o'clock, clockwise.
    return deg - 90.0


def polar(cx, cy, r, clock_deg):
    a = math.radians(clock_deg)
    return cx + r * math.sin(a), cy - r * math.cos(a)


def thick_arc(draw, cx, cy, r, width, start, end, colour):
    """Arc along radius r (centre line) with round caps, clock angles."""
    if end - start < 1e-6:
        return
    box = (cx - r - width / 2, cy - r - width / 2, cx + r + width / 2, cy + r + width / 2)
    draw.arc(box, clock_to_pil(start), clock_to_pil(end), fill=colour, width=int(round(width)))
    for a in (start, end):
        x, y = polar(cx, cy, r, a)
        draw.ellipse((x - width / 2, y - width / 2, x + width / 2, y + width / 2), fill=colour)


def down(img):
    return img.reduce(SS)


# ---------------------------------------------------------------- knobs


class KnobStyle:
    def __init__(self, size):
        s = size / 50.0
        self.size = size
        self.arc_r = 20.6 * s
        self.arc_w = 3.6 * s
        self.fill_w = 2.2 * s
        self.body_r = 15.6 * s
        self.cap_r = 11.8 * s
        self.shadow = 1.6 * s


def knob_base(st):
    """The parts of the knob that do not move: shadow, groove, body, cap."""
    n = st.size * K
    c = n / 2.0
    img = solid((n, n), KEY)
    d = ImageDraw.Draw(img)

    # Groove the arc runs in: dark, with a faint lighter lip below it.
    thick_arc(d, c, c + 0.5 * K, st.arc_r * K, st.arc_w * K + 1.0 * K, -SWEEP / 2, SWEEP / 2, (214, 205, 186))
    thick_arc(d, c, c, st.arc_r * K, st.arc_w * K, -SWEEP / 2, SWEEP / 2, (58, 55, 50))

    # Soft drop shadow under the body.
    r = st.body_r * K
    sh = Image.new("L", (n, n), 0)
    off = st.shadow * K
    ImageDraw.Draw(sh).ellipse((c - r, c - r + off * 1.3, c + r, c + r + off * 1.3), fill=150)
    sh = sh.filter(ImageFilter.GaussianBlur(st.shadow * K * 1.1))
    img = Image.composite(solid((n, n), (40, 34, 26)), img, sh)

    # Body skirt: light at the top edge, dark at the bottom.
    box = (c - r, c - r, c + r, c + r)
    skirt = vertical_gradient((n, n), (118, 118, 122), (22, 22, 25))
    img.paste(skirt, (0, 0), disc_mask((n, n), box))
    inner = r - 0.9 * K
    skirt2 = vertical_gradient((n, n), (78, 78, 83), (30, 30, 34))
    img.paste(skirt2, (0, 0), disc_mask((n, n), (c - inner, c - inner, c + inner, c + inner)))

    # Cap: a lit rim, then a slightly concave top (darker at the top).
    cr = st.cap_r * K
    rim = vertical_gradient((n, n), (34, 34, 37), (112, 112, 118))
    img.paste(rim, (0, 0), disc_mask((n, n), (c - cr - 0.8 * K, c - cr - 0.8 * K, c + cr + 0.8 * K, c + cr + 0.8 * K)))
    top = vertical_gradient((n, n), (50, 50, 54), (70, 70, 75))
    img.paste(top, (0, 0), disc_mask((n, n), (c - cr, c - cr, c + cr, c + cr)))
    # A soft sheen on the upper left of the cap.
    sheen = Image.new("L", (n, n), 0)
    ImageDraw.Draw(sheen).ellipse((c - cr * 0.8, c - cr * 0.95, c + cr * 0.3, c - cr * 0.05), fill=40)
    sheen = sheen.filter(ImageFilter.GaussianBlur(cr * 0.25))
    sheen = ImageChops.multiply(sheen, disc_mask((n, n), (c - cr, c - cr, c + cr, c + cr)))
    img = Image.composite(solid((n, n), (200, 200, 210)), img, sheen)
    return img


def knob_silhouette(base_small):
    """Pixels that belong to the knob in every image; the rest is key colour."""
    mask = Image.new("L", base_small.size, 0)
    src = base_small.load()
    dst = mask.load()
    w, h = base_small.size
    for y in range(h):
        for x in range(w):
            p = src[x, y]
            if abs(p[0] - KEY[0]) + abs(p[1] - KEY[1]) + abs(p[2] - KEY[2]) > 6:
                dst[x, y] = 255
    return mask


def knob_frame(st, base, silhouette, index, bipolar):
    n = st.size * K
    c = n / 2.0
    img = base.copy()
    d = ImageDraw.Draw(img)
    angle = -SWEEP / 2 + SWEEP * index / (KNOB_IMAGES - 1)
    if bipolar:
        a0, a1 = min(0.0, angle), max(0.0, angle)
    else:
        a0, a1 = -SWEEP / 2, angle
    if a1 - a0 > 1e-6:
        thick_arc(d, c, c, st.arc_r * K, st.fill_w * K, a0, a1, ARC_ON)
    # Pointer: a light line from near the centre to the skirt's edge.
    x0, y0 = polar(c, c, st.cap_r * K * 0.3, angle)
    x1, y1 = polar(c, c, (st.body_r - 1.3) * K, angle)
    pw = max(1.9 * K * st.size / 50.0, 1.6 * K)
    d.line((x0, y0, x1, y1), fill=(236, 238, 240), width=int(round(pw)))
    for x, y in ((x0, y0), (x1, y1)):
        d.ellipse((x - pw / 2, y - pw / 2, x + pw / 2, y + pw / 2), fill=(236, 238, 240))
    small = down(img)
    return finish_knob(small, silhouette)


def finish_knob(small, silhouette):
    key = solid(small.size, KEY)
    out = Image.composite(small, key, silhouette)
    # Inside the knob no pixel may be exactly the key colour.
    px = out.load()
    m = silhouette.load()
    w, h = out.size
    for y in range(h):
        for x in range(w):
            if m[x, y] and px[x, y] == KEY:
                px[x, y] = (KEY[0], KEY[1], KEY[2] - 1)
    return out


def knob_strip(size, bipolar):
    st = KnobStyle(size)
    base = knob_base(st)
    silhouette = knob_silhouette(down(base))
    frames = [knob_frame(st, base, silhouette, i, bipolar) for i in range(KNOB_IMAGES)]
    strip = Image.new("RGB", (size * S, size * S * KNOB_IMAGES), KEY)
    for i, f in enumerate(frames):
        strip.paste(f, (0, i * size * S))
    return strip, frames


# ---------------------------------------------------------------- lamps, buttons


def lamp(draw, cx, cy, r, on):
    """A round lamp lens at 4x: amber when dark, light blue when lit."""
    if on:
        rim, centre, edge = (40, 70, 90), (225, 245, 255), BLUE_ON
    else:
        rim, centre, edge = (24, 17, 9), (98, 61, 18), AMBER_OFF
    draw.ellipse((cx - r - K, cy - r - K, cx + r + K, cy + r + K), fill=rim)
    steps = 12
    for i in range(steps):
        t = i / (steps - 1)
        rr = r * (1 - 0.65 * t)
        col = lerp(edge, centre, t * t)
        ox = -r * 0.12 * t
        oy = -r * 0.18 * t
        draw.ellipse((cx - rr + ox, cy - rr + oy, cx + rr + ox, cy + rr + oy), fill=col)


def switch_image(on):
    n = 33 * K
    img = solid((n, n), KEY)
    # Shadow below the cap.
    sh = Image.new("L", (n, n), 0)
    ImageDraw.Draw(sh).rounded_rectangle((2 * K, 3 * K, 31 * K, 32.5 * K), radius=4 * K, fill=150)
    sh = sh.filter(ImageFilter.GaussianBlur(1.2 * K))
    img = Image.composite(solid((n, n), (40, 34, 26)), img, sh)
    # Bezel and cap.
    bez = Image.new("L", (n, n), 0)
    ImageDraw.Draw(bez).rounded_rectangle((2 * K, 2 * K, 31 * K, 31 * K), radius=4 * K, fill=255)
    img.paste(vertical_gradient((n, n), (120, 120, 124), (24, 24, 27)), (0, 0), bez)
    cap = Image.new("L", (n, n), 0)
    ImageDraw.Draw(cap).rounded_rectangle((3.2 * K, 3.2 * K, 29.8 * K, 29.8 * K), radius=3 * K, fill=255)
    img.paste(vertical_gradient((n, n), (86, 86, 91), (42, 42, 46)), (0, 0), cap)
    d = ImageDraw.Draw(img)
    c = 16.5 * K
    if on:
        glow = Image.new("L", (n, n), 0)
        ImageDraw.Draw(glow).ellipse((c - 10 * K, c - 10 * K, c + 10 * K, c + 10 * K), fill=90)
        glow = glow.filter(ImageFilter.GaussianBlur(2.5 * K))
        glow = ImageChops.multiply(glow, cap)
        img = Image.composite(solid((n, n), BLUE_ON), img, glow)
        d = ImageDraw.Draw(img)
    lamp(d, c, c, 5.2 * K, on)
    return down(img)


TRIGGER_NAMES = ("INPUT", "SIDECHAIN", "MIDI")  # the choices of kTrigger, in order


def trigger_switch_image(chosen):
    """The choice strip with one segment lit: a bezel like the switches', the
    segments one above the other, cut by dark grooves, and the names drawn at
    the output size."""
    w, segment = 56, 16
    h = segment * len(TRIGGER_NAMES)
    n = (w * K, h * K)
    img = solid(n, KEY)
    sh = Image.new("L", n, 0)
    ImageDraw.Draw(sh).rounded_rectangle((1 * K, 2 * K, (w - 1) * K, (h - 0.2) * K), radius=3 * K, fill=150)
    sh = sh.filter(ImageFilter.GaussianBlur(1.0 * K))
    img = Image.composite(solid(n, (40, 34, 26)), img, sh)
    bez = Image.new("L", n, 0)
    ImageDraw.Draw(bez).rounded_rectangle((1 * K, 1 * K, (w - 1) * K, (h - 1) * K), radius=3 * K, fill=255)
    img.paste(vertical_gradient(n, (120, 120, 124), (24, 24, 27)), (0, 0), bez)
    cap = Image.new("L", n, 0)
    ImageDraw.Draw(cap).rounded_rectangle((2.2 * K, 2.2 * K, (w - 2.2) * K, (h - 2.2) * K), radius=2 * K, fill=255)
    img.paste(vertical_gradient(n, (80, 80, 85), (40, 40, 44)), (0, 0), cap)
    # The chosen segment glows from within, as a lit switch does.
    t = chosen * segment
    glow = Image.new("L", n, 0)
    ImageDraw.Draw(glow).rectangle((6 * K, (t + 4) * K, (w - 6) * K, (t + segment - 4) * K), fill=120)
    glow = glow.filter(ImageFilter.GaussianBlur(2.2 * K))
    glow = ImageChops.multiply(glow, cap)
    img = Image.composite(solid(n, BLUE_ON), img, glow)
    d = ImageDraw.Draw(img)
    for i in range(1, len(TRIGGER_NAMES)):
        y = i * segment
        d.rectangle((2.2 * K, (y - 0.5) * K, (w - 2.2) * K, (y + 0.5) * K - 1), fill=(16, 16, 18))
    small = down(img)
    d = ImageDraw.Draw(small)
    fnt = font("DejaVuSansCondensed-Bold.ttf", 8)
    for i, name in enumerate(TRIGGER_NAMES):
        colour = (236, 246, 255) if i == chosen else (170, 170, 172)
        d.text((w / 2 * S, (i * segment + 11) * S), name, font=fnt, fill=colour, anchor="ms")
    return small


def led_image(on):
    n = 13 * K
    img = solid((n, n), KEY)
    d = ImageDraw.Draw(img)
    c = 6.5 * K
    d.ellipse((c - 6.3 * K, c - 6.0 * K, c + 6.3 * K, c + 6.6 * K), fill=(250, 246, 236))
    d.ellipse((c - 6.3 * K, c - 6.4 * K, c + 6.3 * K, c + 6.2 * K), fill=(96, 92, 86))
    lamp(d, c, c, 4.4 * K, on)
    return down(img)


# ---------------------------------------------------------------- meters, slider


def meter_colour(t):
    """t = 0 at the top of the column, 1 at the bottom."""
    stops = [(0.0, (236, 46, 34)), (0.09, (240, 110, 30)), (0.22, (238, 206, 44)),
             (0.45, (150, 214, 52)), (1.0, (40, 186, 72))]
    for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
        if t <= t1:
            return lerp(c0, c1, (t - t0) / (t1 - t0))
    return stops[-1][1]


def meter_image(lit):
    w, h = 9 * S, 253 * S
    img = Image.new("RGB", (w, h))
    px = img.load()
    # Brighter along the middle of the column, as if rounded.
    shade = [0.62, 0.82, 0.95, 1.0, 1.0, 0.98, 0.92, 0.8, 0.6]
    for y in range(h):
        base = meter_colour(y / (h - 1)) if lit else (62, 63, 66)
        for x in range(w):
            k = shade[x // S]
            px[x, y] = tuple(min(255, int(round(v * k))) for v in base)
    return img


def slider_track():
    w, h = 15, 286
    n = (w * K, h * K)
    img = solid(n, METER_PANEL)
    d = ImageDraw.Draw(img)
    # The groove runs the track's whole height, which is the handle's travel.
    d.rounded_rectangle((5.5 * K, 0.5 * K, 9.5 * K, h * K - 1), radius=2 * K, fill=(92, 93, 98))
    d.rounded_rectangle((5.5 * K, 0, 9.5 * K, (h - 0.5) * K), radius=2 * K, fill=(10, 10, 12))
    d.rounded_rectangle((6.5 * K, 1 * K, 8.5 * K, (h - 1.5) * K), radius=1 * K, fill=(26, 26, 29))
    return down(img)


def slider_handle():
    w, h = 15, 34
    n = (w * K, h * K)
    img = solid(n, METER_PANEL)
    sh = Image.new("L", n, 0)
    ImageDraw.Draw(sh).rounded_rectangle((0.5 * K, 1.5 * K, 14.5 * K, 33.8 * K), radius=2 * K, fill=170)
    sh = sh.filter(ImageFilter.GaussianBlur(0.8 * K))
    img = Image.composite(solid(n, (8, 8, 10)), img, sh)
    body = Image.new("L", n, 0)
    ImageDraw.Draw(body).rounded_rectangle((0.6 * K, 0.6 * K, 14.4 * K, 32.6 * K), radius=2 * K, fill=255)
    img.paste(vertical_gradient(n, (232, 232, 234), (120, 120, 126)), (0, 0), body)
    face = Image.new("L", n, 0)
    ImageDraw.Draw(face).rounded_rectangle((1.6 * K, 1.6 * K, 13.4 * K, 31.6 * K), radius=1.5 * K, fill=255)
    img.paste(vertical_gradient(n, (206, 207, 211), (158, 159, 165)), (0, 0), face)
    d = ImageDraw.Draw(img)
    for gy in (5, 9, 13, 21, 25, 29):
        d.rectangle((3 * K, gy * K, 12 * K, gy * K + K - 1), fill=(124, 125, 131))
        d.rectangle((3 * K, gy * K + K, 12 * K, gy * K + 2 * K - 1), fill=(228, 229, 232))
    # The value line at the handle's centre row (row 17).
    d.rectangle((1.6 * K, 17 * K, 13.4 * K, 18 * K - 1), fill=(22, 22, 26))
    return down(img)


# ---------------------------------------------------------------- panel

LAYOUT = load_json("editor", "layout.json")
CONTROLS = LAYOUT["controls"]
BITMAPS = {b["id"]: b for b in LAYOUT["bitmaps"]}
# The 1x size of each bitmap, from the pass that drew it.
BITMAP_SIZES = {}


def rows(kind):
    return [c for c in CONTROLS if c["kind"] == kind]


def control_rect(c):
    if c["bitmap"]:
        w, h = BITMAP_SIZES[c["bitmap"]]
        return (c["left"], c["top"], w, h // c["stripImages"])
    return (c["left"], c["top"], c["width"], c["height"])


def control_rects():
    return [control_rect(c) for c in CONTROLS]


class Panel:
    """The panel at the pass's scale; coordinates given at 1x."""

    def __init__(self, width, height):
        self.img = solid((width * S, height * S), KEY)
        self.text_boxes = []

    def paste(self, image, x, y):
        self.img.paste(image, (x * S, y * S))

    def hline(self, x0, x1, y, colour):
        """A line one 1x pixel thick from x0 to x1 inclusive on row y."""
        d = ImageDraw.Draw(self.img)
        if S == 1:
            d.line((x0, y, x1, y), fill=colour)
        else:
            d.rectangle((int(x0 * S), y * S, int(x1 * S) + S - 1, y * S + S - 1), fill=colour)

    def text(self, xy, s, fnt, colour, anchor):
        d = ImageDraw.Draw(self.img)
        d.text(xy, s, font=fnt, fill=colour, anchor=anchor)
        self.text_boxes.append((s, d.textbbox(xy, s, font=fnt, anchor=anchor)))

    def centred(self, xy, s, fnt, colour, h_anchor):
        """Text whose ink is centred vertically on row y."""
        l, t, r, b = fnt.getbbox(s, anchor="ls")
        baseline = (xy[1] + 0.5) * S - (t + b) / 2.0
        self.text((xy[0] * S, int(math.floor(baseline + 0.5))), s, fnt, colour, h_anchor + "s")

    def spaced(self, x, y, s, fnt, colour, spacing, anchor="ls"):
        """Letter-spaced text starting at x (or centred / right-aligned on x)."""
        d = ImageDraw.Draw(self.img)
        x, y, spacing = x * S, y * S, spacing * S
        widths = [d.textlength(ch, font=fnt) for ch in s]
        total = sum(widths) + spacing * (len(s) - 1)
        if anchor[0] == "m":
            x -= total / 2
        elif anchor[0] == "r":
            x -= total
        x0 = x
        for ch, w in zip(s, widths):
            d.text((x, y), ch, font=fnt, fill=colour, anchor="l" + anchor[1])
            x += w + spacing
        box = d.textbbox((x0, y), s, font=fnt, anchor="l" + anchor[1])
        self.text_boxes.append((s, (box[0], box[1], int(math.ceil(x0 + total)), box[3])))
        return (x0 + total) / S


def panel_base():
    """Everything on the panel that is not text or a control, drawn at 4x."""
    n = (600 * K, 400 * K)
    img = solid(n, KEY)
    d = ImageDraw.Draw(img)

    def box(l, t, r, b):  # 1x pixel edges (right/bottom exclusive) to 4x
        return (l * K, t * K, r * K - 1, b * K - 1)

    # Header and footer bands.
    img.paste(vertical_gradient((n[0], 30 * K), (52, 52, 57), (32, 32, 36)), (0, 0))
    d.rectangle(box(0, 30, 600, 31), fill=(98, 150, 180))
    d.rectangle(box(0, 31, 600, 32), fill=(204, 196, 177))
    d.rectangle(box(0, 393, 600, 394), fill=(204, 196, 177))
    d.rectangle(box(0, 394, 600, 400), fill=(36, 36, 40))

    # Meter panel, casting a soft shadow on the beige.
    mp = (456, 38, 589, 373)
    sh = Image.new("L", n, 0)
    ImageDraw.Draw(sh).rounded_rectangle(box(mp[0], mp[1] + 2, mp[2], mp[3] + 2), radius=7 * K, fill=110)
    sh = sh.filter(ImageFilter.GaussianBlur(2 * K))
    img = Image.composite(solid(n, (60, 50, 36)), img, sh)
    d = ImageDraw.Draw(img)
    d.rounded_rectangle(box(*mp), radius=7 * K, fill=(24, 24, 27))
    d.rounded_rectangle(box(mp[0] + 1, mp[1] + 1, mp[2] - 1, mp[3] - 1), radius=6 * K, fill=(74, 75, 81))
    face = Image.new("L", n, 0)
    ImageDraw.Draw(face).rounded_rectangle(box(mp[0] + 1, mp[1] + 2, mp[2] - 1, mp[3] - 1), radius=6 * K, fill=255)
    img.paste(solid(n, METER_PANEL), (0, 0), face)
    d = ImageDraw.Draw(img)

    # Recessed wells behind the meters: dark rim at the top left, a lit lip at the bottom right.
    for x, y, _, _ in map(control_rect, rows("Meter")):
        l, t, r, b = x - 3, y - 3, x + 9 + 3, y + 253 + 3
        d.rounded_rectangle(box(l, t, r, b), radius=2 * K, fill=(86, 87, 93))
        d.rounded_rectangle(box(l, t, r - 1, b - 1), radius=2 * K, fill=(14, 14, 16))
        d.rectangle(box(x - 1, y - 1, x + 9 + 1, y + 253 + 1), fill=WELL)

    # Readout: plain, in the readout's own colour, sunk by a one-pixel edge.
    x, y, w, h = control_rect(rows("PeakLabel")[0])
    d.rectangle(box(x - 1, y - 1, x + w + 1, y + h + 1), fill=(86, 87, 93))
    d.rectangle(box(x - 1, y - 1, x + w, y + h), fill=(18, 18, 20))
    d.rectangle(box(x, y, x + w, y + h), fill=LABEL_BACK)
    return down(img)


def check_clear(panel):
    """No caption or scale mark may reach into a control's rectangle."""
    bad = []
    for s, (l, t, r, b) in panel.text_boxes:
        for (x, y, w, h) in control_rects():
            x, y, w, h = x * S, y * S, w * S, h * S
            if l < x + w and r > x and t < y + h and b > y:
                bad.append("%r %s overlaps control at %d,%d" % (s, (l, t, r, b), x, y))
    if bad:
        raise SystemExit("\n".join(bad))


def image_index(value, curve):
    pos = max(0.0, value) ** curve
    return int(min(1.0, max(0.0, pos)) * (KNOB_IMAGES - 1) + 0.5)


def make_panel(art, full):
    """art: the drawn bitmaps by 1x resource id; film strips as lists of images.
    full: the full panel, else the VST2 one without the full panel's rows."""
    values = default_values()
    shown = [c for c in CONTROLS if full or c.get("panels") != "full"]
    p = Panel(LAYOUT["panel"]["width"], LAYOUT["panel"]["height"])
    cap_font = font("DejaVuSansCondensed-Bold.ttf", 8)
    head_font = font("DejaVuSans-Bold.ttf", 9)
    scale_font = font("DejaVuSansCondensed-Bold.ttf", 8)

    p.img.paste(panel_base(), (0, 0))
    end = p.spaced(28, 21, "TESVARO", font("DejaVuSans-Bold.ttf", 16), (236, 232, 222), 3)
    title_end = p.spaced(end + 14, 20, "SPECTRAL FREEZE", font("DejaVuSansCondensed-Bold.ttf", 9),
                         (150, 196, 222), 1.6)
    p.spaced(572, 20, "ONDRIA", font("DejaVuSans-Bold.ttf", 10), (200, 196, 186), 2.5, anchor="rs")
    vendor_start = p.text_boxes[-1][1][0] / S
    # The editor's value readout: centred in the band between the two.
    x, _, w, _ = control_rect(rows("ValueReadout")[0])
    if abs((x - title_end) - (vendor_start - (x + w))) > 1.5:
        raise SystemExit("the value readout at %d..%d is not centred between %.1f and %.1f"
                         % (x, x + w, title_end, vendor_start))
    p.spaced(519, 50, "OUTPUT", font("DejaVuSans-Bold.ttf", 9), (214, 214, 210), 1.5, anchor="ms")
    meters = [control_rect(c) for c in rows("Meter")]
    for x, y, _, _ in meters:
        p.paste(art[1027][0], x, y)

    # Scales: between the meters and between the right meter and the slider,
    # each number centred on its mark's row.
    (lx, _, lw, _), (rx, _, rw, _) = meters
    slider = rows("TrimSlider")[0]
    for db in LAYOUT["scaleMarksDb"]:
        y = scale_mark_y(db)
        p.centred(((lx + lw + rx) // 2, y), "%02d" % db, scale_font, SCALE_TEXT, "m")
        p.centred((slider["left"] - 12, y), "%02d" % db, scale_font, SCALE_TEXT, "r")
        p.hline(slider["left"] - 8, slider["left"] - 4, y, (120, 120, 118))
    for (x, _, _, h), name in zip(meters, "LR"):
        p.centred((x + 4, 336), name, scale_font, SCALE_TEXT, "m")

    def caption(c):
        s = c["caption"]
        at = c.get("captionAt")
        if at is None:
            x, y, w, _ = control_rect(c)
            p.spaced(x + w / 2, y - 4, s, cap_font, INK, 0.7, anchor="ms")
        elif at["style"] == "scale":
            p.centred((at["x"], at["y"]), s, scale_font, SCALE_TEXT, {"centre": "m", "right": "r"}[at["align"]])
        else:
            p.spaced(at["x"], at["y"], s, cap_font, INK, 0.7, anchor={"centre": "ms", "right": "rs"}[at["align"]])

    for h in LAYOUT["headings"]:
        y = h["baseline"]
        end = p.spaced(h["left"], y, h["text"], head_font, INK, 1.2)
        p.hline(end + 6, h["ruleEnd"], y - 3, RULE)
        p.hline(end + 6, h["ruleEnd"], y - 2, (248, 244, 234))

    for c in shown:
        kind = c["kind"]
        x, y, w, h = control_rect(c)
        value = values[c["parameter"]] if c["parameter"] else 0.0
        if c["caption"]:
            caption(c)
        if kind == "TrimSlider":
            # The handle where the slider puts it for the default trim.
            handle = art[1026][0]
            travel = h - handle.size[1] // S
            p.paste(art[c["bitmap"]][0], x, y)
            p.paste(handle, x, int(round(y + (1 - min(1.0, max(0.0, value))) * travel)))
        elif kind in ("Button", "KickButton"):
            p.paste(art[c["bitmap"]][1 if value > 0.5 else 0], x, y)
        elif kind == "ChoiceSwitch":
            strip = art[c["bitmap"]]
            p.paste(strip[min(len(strip) - 1, int(max(0.0, value) * len(strip)))], x, y)
        elif kind in ("Knob", "CurvedKnob"):
            p.paste(art[c["bitmap"]][image_index(value, c.get("curve", 1.0))], x, y)
        elif kind == "Lamp":
            p.paste(art[c["bitmap"]][0], x, y)

    check_clear(p)
    return p.img


# ---------------------------------------------------------------- BMP output


def write_bmp(path, img, bits):
    w, h = img.size
    bpp = bits // 8
    row = (w * bpp + 3) & ~3
    px = img.convert("RGB").load()
    data = bytearray()
    for y in range(h - 1, -1, -1):
        line = bytearray()
        for x in range(w):
            r, g, b = px[x, y]
            line += bytes((b, g, r, 255)) if bpp == 4 else bytes((b, g, r))
        line += b"\0" * (row - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def stack(images):
    w, h = images[0].size
    out = Image.new("RGB", (w, h * len(images)))
    for i, im in enumerate(images):
        out.paste(im, (0, i * h))
    return out


def draw_pass(scale, out_dir):
    global S, K
    S, K = scale, SS * scale
    _, knob = knob_strip(50, False)
    _, bipolar = knob_strip(50, True)
    _, large = knob_strip(70, False)
    # Each bitmap as the list of its images (one for a plain bitmap), and its depth.
    art = {
        1025: ([slider_track()], 24),
        1026: ([slider_handle()], 24),
        1027: ([meter_image(False)], 24),
        1028: ([meter_image(True)], 24),
        1037: (knob, 32),
        1038: (bipolar, 32),
        1039: (large, 32),
        1041: ([switch_image(False), switch_image(True)], 24),
        1044: ([led_image(False), led_image(True)], 24),
        1046: ([trigger_switch_image(i) for i in range(len(TRIGGER_NAMES))], 24),
    }
    BITMAP_SIZES.clear()
    for id, (images, _) in art.items():
        w, h = images[0].size
        BITMAP_SIZES[id] = (w // S, h * len(images) // S)
    images = {id: imgs for id, (imgs, _) in art.items()}
    art[LAYOUT["panel"]["bitmap"]] = ([make_panel(images, False)], 24)
    art[LAYOUT["panel"]["fullBitmap"]] = ([make_panel(images, True)], 24)
    for id, (imgs, bits) in art.items():
        row = BITMAPS[id]
        if scale != 1:
            bits = 24  # the key colour needs no alpha; the 1x strips keep their 32 bits
        name = "%d-%s.bmp" % (row["id"], row["name"]) if scale == 1 else "%d-%s-2x.bmp" % (row["id2x"], row["name"])
        write_bmp(os.path.join(out_dir, name), stack(imgs), bits)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "editor", "resources")
    os.makedirs(out_dir, exist_ok=True)
    for scale in (1, 2):
        draw_pass(scale, out_dir)


if __name__ == "__main__":
    main()
