#!/usr/bin/python3
"""Draws the editor's ten bitmaps into editor/resources/.

Regenerate with:  /usr/bin/python3 tools/artwork/make_bitmaps.py [output-dir]
Needs Debian's python3-pil and fonts-dejavu. Shapes are drawn at 4x and box-
filtered down; text is rendered at 1x so hinting keeps captions crisp. The
output is deterministic: re-running gives byte-identical files.
"""

import math
import os
import json
import struct
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FONT_DIR = "/usr/share/fonts/truetype/dejavu/"
SS = 4  # supersampling factor

KEY = (232, 225, 207)  # knob strips' transparent colour; also the panel's beige
INK = (38, 36, 33)  # captions on the beige panel
RULE = (120, 112, 98)
METER_PANEL = (44, 45, 49)
WELL = (20, 20, 22)
SCALE_TEXT = (178, 178, 172)
LABEL_BACK = (72, 72, 72)  # the readout draws on this colour
ARC_ON = (104, 192, 242)
AMBER_OFF = (112, 68, 14)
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
    """Program 0's values, from the preset file the plug-in is built from."""
    with open(os.path.join(ROOT, "plugin", "presets.json")) as f:
        values = json.load(f)["programs"][0]["values"]
    if len(values) != 25:
        raise SystemExit("plugin/presets.json: program 0 does not give all 25 values")
    return values


def font(name, size):
    return ImageFont.truetype(FONT_DIR + name, size)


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
    n = st.size * SS
    c = n / 2.0
    img = solid((n, n), KEY)
    d = ImageDraw.Draw(img)

    # Groove the arc runs in: dark, with a faint lighter lip below it.
    thick_arc(d, c, c + 0.5 * SS, st.arc_r * SS, st.arc_w * SS + 1.0 * SS, -SWEEP / 2, SWEEP / 2, (214, 205, 186))
    thick_arc(d, c, c, st.arc_r * SS, st.arc_w * SS, -SWEEP / 2, SWEEP / 2, (58, 55, 50))

    # Soft drop shadow under the body.
    r = st.body_r * SS
    sh = Image.new("L", (n, n), 0)
    off = st.shadow * SS
    ImageDraw.Draw(sh).ellipse((c - r, c - r + off * 1.3, c + r, c + r + off * 1.3), fill=150)
    sh = sh.filter(ImageFilter.GaussianBlur(st.shadow * SS * 1.1))
    img = Image.composite(solid((n, n), (40, 34, 26)), img, sh)

    # Body skirt: light at the top edge, dark at the bottom.
    box = (c - r, c - r, c + r, c + r)
    skirt = vertical_gradient((n, n), (118, 118, 122), (22, 22, 25))
    img.paste(skirt, (0, 0), disc_mask((n, n), box))
    inner = r - 0.9 * SS
    skirt2 = vertical_gradient((n, n), (78, 78, 83), (30, 30, 34))
    img.paste(skirt2, (0, 0), disc_mask((n, n), (c - inner, c - inner, c + inner, c + inner)))

    # Cap: a lit rim, then a slightly concave top (darker at the top).
    cr = st.cap_r * SS
    rim = vertical_gradient((n, n), (34, 34, 37), (112, 112, 118))
    img.paste(rim, (0, 0), disc_mask((n, n), (c - cr - 0.8 * SS, c - cr - 0.8 * SS, c + cr + 0.8 * SS, c + cr + 0.8 * SS)))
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
    n = st.size * SS
    c = n / 2.0
    img = base.copy()
    d = ImageDraw.Draw(img)
    angle = -SWEEP / 2 + SWEEP * index / (KNOB_IMAGES - 1)
    if bipolar:
        a0, a1 = min(0.0, angle), max(0.0, angle)
    else:
        a0, a1 = -SWEEP / 2, angle
    if a1 - a0 > 1e-6:
        thick_arc(d, c, c, st.arc_r * SS, st.fill_w * SS, a0, a1, ARC_ON)
    # Pointer: a light line from near the centre to the skirt's edge.
    x0, y0 = polar(c, c, st.cap_r * SS * 0.3, angle)
    x1, y1 = polar(c, c, (st.body_r - 1.3) * SS, angle)
    pw = max(1.9 * SS * st.size / 50.0, 1.6 * SS)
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
    strip = Image.new("RGB", (size, size * KNOB_IMAGES), KEY)
    for i, f in enumerate(frames):
        strip.paste(f, (0, i * size))
    return strip, frames


# ---------------------------------------------------------------- lamps, buttons


def lamp(draw, cx, cy, r, on):
    """A round lamp lens at 4x: amber when dark, light blue when lit."""
    if on:
        rim, centre, edge = (40, 70, 90), (225, 245, 255), BLUE_ON
    else:
        rim, centre, edge = (30, 22, 12), (150, 96, 30), AMBER_OFF
    draw.ellipse((cx - r - SS, cy - r - SS, cx + r + SS, cy + r + SS), fill=rim)
    steps = 12
    for i in range(steps):
        t = i / (steps - 1)
        rr = r * (1 - 0.65 * t)
        col = lerp(edge, centre, t * t)
        ox = -r * 0.12 * t
        oy = -r * 0.18 * t
        draw.ellipse((cx - rr + ox, cy - rr + oy, cx + rr + ox, cy + rr + oy), fill=col)


def switch_image(on):
    n = 33 * SS
    img = solid((n, n), KEY)
    # Shadow below the cap.
    sh = Image.new("L", (n, n), 0)
    ImageDraw.Draw(sh).rounded_rectangle((2 * SS, 3 * SS, 31 * SS, 32.5 * SS), radius=4 * SS, fill=150)
    sh = sh.filter(ImageFilter.GaussianBlur(1.2 * SS))
    img = Image.composite(solid((n, n), (40, 34, 26)), img, sh)
    # Bezel and cap.
    bez = Image.new("L", (n, n), 0)
    ImageDraw.Draw(bez).rounded_rectangle((2 * SS, 2 * SS, 31 * SS, 31 * SS), radius=4 * SS, fill=255)
    img.paste(vertical_gradient((n, n), (120, 120, 124), (24, 24, 27)), (0, 0), bez)
    cap = Image.new("L", (n, n), 0)
    ImageDraw.Draw(cap).rounded_rectangle((3.2 * SS, 3.2 * SS, 29.8 * SS, 29.8 * SS), radius=3 * SS, fill=255)
    img.paste(vertical_gradient((n, n), (86, 86, 91), (42, 42, 46)), (0, 0), cap)
    d = ImageDraw.Draw(img)
    c = 16.5 * SS
    if on:
        glow = Image.new("L", (n, n), 0)
        ImageDraw.Draw(glow).ellipse((c - 10 * SS, c - 10 * SS, c + 10 * SS, c + 10 * SS), fill=90)
        glow = glow.filter(ImageFilter.GaussianBlur(2.5 * SS))
        glow = ImageChops.multiply(glow, cap)
        img = Image.composite(solid((n, n), BLUE_ON), img, glow)
        d = ImageDraw.Draw(img)
    lamp(d, c, c, 5.2 * SS, on)
    return down(img)


def led_image(on):
    n = 13 * SS
    img = solid((n, n), KEY)
    d = ImageDraw.Draw(img)
    c = 6.5 * SS
    d.ellipse((c - 6.3 * SS, c - 6.0 * SS, c + 6.3 * SS, c + 6.6 * SS), fill=(250, 246, 236))
    d.ellipse((c - 6.3 * SS, c - 6.4 * SS, c + 6.3 * SS, c + 6.2 * SS), fill=(96, 92, 86))
    lamp(d, c, c, 4.4 * SS, on)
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
    w, h = 9, 253
    img = Image.new("RGB", (w, h))
    px = img.load()
    # Brighter along the middle of the column, as if rounded.
    shade = [0.62, 0.82, 0.95, 1.0, 1.0, 0.98, 0.92, 0.8, 0.6]
    for y in range(h):
        base = meter_colour(y / (h - 1)) if lit else (62, 63, 66)
        for x in range(w):
            k = shade[x]
            px[x, y] = tuple(min(255, int(round(v * k))) for v in base)
    return img


def slider_track():
    w, h = 15, 286
    n = (w * SS, h * SS)
    img = solid(n, METER_PANEL)
    d = ImageDraw.Draw(img)
    d.rounded_rectangle((5.5 * SS, 12 * SS, 9.5 * SS, 274 * SS), radius=2 * SS, fill=(92, 93, 98))
    d.rounded_rectangle((5.5 * SS, 11.5 * SS, 9.5 * SS, 273.5 * SS), radius=2 * SS, fill=(10, 10, 12))
    d.rounded_rectangle((6.5 * SS, 12.5 * SS, 8.5 * SS, 272.5 * SS), radius=1 * SS, fill=(26, 26, 29))
    return down(img)


def slider_handle():
    w, h = 15, 34
    n = (w * SS, h * SS)
    img = solid(n, METER_PANEL)
    sh = Image.new("L", n, 0)
    ImageDraw.Draw(sh).rounded_rectangle((0.5 * SS, 1.5 * SS, 14.5 * SS, 33.8 * SS), radius=2 * SS, fill=170)
    sh = sh.filter(ImageFilter.GaussianBlur(0.8 * SS))
    img = Image.composite(solid(n, (8, 8, 10)), img, sh)
    body = Image.new("L", n, 0)
    ImageDraw.Draw(body).rounded_rectangle((0.6 * SS, 0.6 * SS, 14.4 * SS, 32.6 * SS), radius=2 * SS, fill=255)
    img.paste(vertical_gradient(n, (232, 232, 234), (120, 120, 126)), (0, 0), body)
    face = Image.new("L", n, 0)
    ImageDraw.Draw(face).rounded_rectangle((1.6 * SS, 1.6 * SS, 13.4 * SS, 31.6 * SS), radius=1.5 * SS, fill=255)
    img.paste(vertical_gradient(n, (206, 207, 211), (158, 159, 165)), (0, 0), face)
    d = ImageDraw.Draw(img)
    for gy in (5, 9, 13, 21, 25, 29):
        d.rectangle((3 * SS, gy * SS, 12 * SS, gy * SS + SS - 1), fill=(124, 125, 131))
        d.rectangle((3 * SS, gy * SS + SS, 12 * SS, gy * SS + 2 * SS - 1), fill=(228, 229, 232))
    # The value line at the handle's centre row (row 17).
    d.rectangle((1.6 * SS, 17 * SS, 13.4 * SS, 18 * SS - 1), fill=(22, 22, 26))
    return down(img)


# ---------------------------------------------------------------- panel

TOP_ROW = [(28, 54, "REV LEVEL", 21), (92, 54, "REV TIME", 22), (156, 54, "REV SIZE", 23)]
BUTTONS = [(279, 62, "REVERB", 24), (323, 62, "ANALOG", 19), (367, 62, "MONO", 20), (411, 62, "BYPASS", 1)]
SECOND_ROW = [(28, 125, "STEREO", 17, False, False), (92, 125, "DRY/WET", 2, False, False),
              (156, 125, "RANDOMIZE", 9, False, False), (220, 125, "RESONANCE", 18, False, False),
              (284, 125, "FILT ENV", 16, True, False)]
ENV_ROW = [(28, 217, "ATTACK", 4, True), (92, 217, "DECAY", 5, True), (156, 217, "SUST LEV", 7, False),
           (220, 217, "SUST TIME", 6, True), (284, 217, "RELEASE", 8, True)]
FILTER_ROW = [(28, 309, "ATTACK", 11, True), (92, 309, "DECAY", 12, True), (156, 309, "SUST LEV", 14, True),
              (220, 309, "SUST TIME", 13, True), (284, 309, "RELEASE", 15, True)]
THRESHOLD = (357, 161, 3)
FILTER_FREQ = (357, 253, 10)
LAMP = (421, 146)
METERS = [(476, 71), (507, 71)]
SLIDER = (547, 55)
READOUT = (465, 346, 64, 10)
SCALE_DB = [0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 50, 60, 70]

PARAM_NAMES = ["kOutputTrim", "kBypass", "kDryWet", "kThreshold", "kEnvAttack", "kEnvDecay", "kEnvSustain",
               "kEnvSusLevel", "kEnvRelease", "kRandomize", "kFilterFreq", "kFEnvAttack", "kFEnvDecay",
               "kFEnvSustain", "kFEnvSusLevel", "kFEnvRelease", "kFEnvelope", "kStereoWidth",
               "kFilterResonance", "kAnalog", "kMono", "kReverbLevel", "kReverbTime", "kReverbRoomSize",
               "kReverb"]


def control_rects():
    r = [(x, y, 9, 253) for x, y in METERS]
    r.append((SLIDER[0], SLIDER[1], 15, 286))
    r.append(READOUT)
    r += [(x, y, 33, 33) for x, y, _, _ in BUTTONS]
    r += [(x, y, 50, 50) for x, y, *_ in TOP_ROW + SECOND_ROW + ENV_ROW + FILTER_ROW]
    r += [(x, y, 70, 70) for x, y, _ in (THRESHOLD, FILTER_FREQ)]
    r.append((LAMP[0], LAMP[1], 13, 13))
    return r


class Panel:
    def __init__(self):
        self.img = solid((600, 400), KEY)
        self.text_boxes = []

    def text(self, xy, s, fnt, colour, anchor):
        d = ImageDraw.Draw(self.img)
        d.text(xy, s, font=fnt, fill=colour, anchor=anchor)
        self.text_boxes.append((s, d.textbbox(xy, s, font=fnt, anchor=anchor)))

    def centred(self, xy, s, fnt, colour, h_anchor):
        """Text whose ink is centred vertically on row y."""
        l, t, r, b = fnt.getbbox(s, anchor="ls")
        baseline = xy[1] + 0.5 - (t + b) / 2.0
        self.text((xy[0], int(math.floor(baseline + 0.5))), s, fnt, colour, h_anchor + "s")

    def spaced(self, x, y, s, fnt, colour, spacing, anchor="ls"):
        """Letter-spaced text starting at x (or centred / right-aligned on x)."""
        d = ImageDraw.Draw(self.img)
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
        return x0 + total


def panel_base():
    """Everything on the panel that is not text or a control, drawn at 4x."""
    n = (600 * SS, 400 * SS)
    img = solid(n, KEY)
    d = ImageDraw.Draw(img)

    def box(l, t, r, b):  # 1x pixel edges (right/bottom exclusive) to 4x
        return (l * SS, t * SS, r * SS - 1, b * SS - 1)

    # Header and footer bands.
    img.paste(vertical_gradient((n[0], 30 * SS), (52, 52, 57), (32, 32, 36)), (0, 0))
    d.rectangle(box(0, 30, 600, 31), fill=(98, 150, 180))
    d.rectangle(box(0, 31, 600, 32), fill=(204, 196, 177))
    d.rectangle(box(0, 393, 600, 394), fill=(204, 196, 177))
    d.rectangle(box(0, 394, 600, 400), fill=(36, 36, 40))

    # Meter panel, casting a soft shadow on the beige.
    mp = (456, 38, 589, 373)
    sh = Image.new("L", n, 0)
    ImageDraw.Draw(sh).rounded_rectangle(box(mp[0], mp[1] + 2, mp[2], mp[3] + 2), radius=7 * SS, fill=110)
    sh = sh.filter(ImageFilter.GaussianBlur(2 * SS))
    img = Image.composite(solid(n, (60, 50, 36)), img, sh)
    d = ImageDraw.Draw(img)
    d.rounded_rectangle(box(*mp), radius=7 * SS, fill=(24, 24, 27))
    d.rounded_rectangle(box(mp[0] + 1, mp[1] + 1, mp[2] - 1, mp[3] - 1), radius=6 * SS, fill=(74, 75, 81))
    face = Image.new("L", n, 0)
    ImageDraw.Draw(face).rounded_rectangle(box(mp[0] + 1, mp[1] + 2, mp[2] - 1, mp[3] - 1), radius=6 * SS, fill=255)
    img.paste(solid(n, METER_PANEL), (0, 0), face)
    d = ImageDraw.Draw(img)

    # Recessed wells behind the meters: dark rim at the top left, a lit lip at the bottom right.
    for x, y in METERS:
        l, t, r, b = x - 3, y - 3, x + 9 + 3, y + 253 + 3
        d.rounded_rectangle(box(l, t, r, b), radius=2 * SS, fill=(86, 87, 93))
        d.rounded_rectangle(box(l, t, r - 1, b - 1), radius=2 * SS, fill=(14, 14, 16))
        d.rectangle(box(x - 1, y - 1, x + 9 + 1, y + 253 + 1), fill=WELL)

    # Readout: plain, in the readout's own colour, sunk by a one-pixel edge.
    x, y, w, h = READOUT
    d.rectangle(box(x - 1, y - 1, x + w + 1, y + h + 1), fill=(86, 87, 93))
    d.rectangle(box(x - 1, y - 1, x + w, y + h), fill=(18, 18, 20))
    d.rectangle(box(x, y, x + w, y + h), fill=LABEL_BACK)
    return down(img)


def check_clear(panel):
    """No caption or scale mark may reach into a control's rectangle."""
    bad = []
    for s, (l, t, r, b) in panel.text_boxes:
        for (x, y, w, h) in control_rects():
            if l < x + w and r > x and t < y + h and b > y:
                bad.append("%r %s overlaps control at %d,%d" % (s, (l, t, r, b), x, y))
    if bad:
        raise SystemExit("\n".join(bad))


def image_index(value, curved):
    pos = math.sqrt(max(0.0, value)) if curved else value
    return int(min(1.0, max(0.0, pos)) * (KNOB_IMAGES - 1) + 0.5)


def make_panel(knob_frames, bipolar_frames, large_frames, switch_imgs, led_imgs, track, handle, meter_off):
    values = default_values()
    v = [values[n] for n in PARAM_NAMES]
    p = Panel()
    img = p.img
    d = ImageDraw.Draw(img)
    cap_font = font("DejaVuSansCondensed-Bold.ttf", 8)
    head_font = font("DejaVuSans-Bold.ttf", 9)

    img.paste(panel_base(), (0, 0))
    d = ImageDraw.Draw(img)
    end = p.spaced(28, 21, "TESVARO", font("DejaVuSans-Bold.ttf", 16), (236, 232, 222), 3)
    p.spaced(end + 14, 20, "SPECTRAL FREEZE", font("DejaVuSansCondensed-Bold.ttf", 9), (150, 196, 222), 1.6)
    p.spaced(572, 20, "ONDRIA", font("DejaVuSans-Bold.ttf", 10), (200, 196, 186), 2.5, anchor="rs")
    p.spaced(519, 50, "OUTPUT", font("DejaVuSans-Bold.ttf", 9), (214, 214, 210), 1.5, anchor="ms")
    for x, y in METERS:
        img.paste(meter_off, (x, y))

    # Scales: between the meters and between the right meter and the slider,
    # each number centred on its mark's row.
    scale_font = font("DejaVuSansCondensed-Bold.ttf", 8)
    for db in SCALE_DB:
        y = scale_mark_y(db)
        p.centred((496, y), "%02d" % db, scale_font, SCALE_TEXT, "m")
        p.centred((535, y), "%02d" % db, scale_font, SCALE_TEXT, "r")
        d.line((539, y, 543, y), fill=(120, 120, 118))
    p.centred((480, 336), "L", scale_font, SCALE_TEXT, "m")
    p.centred((511, 336), "R", scale_font, SCALE_TEXT, "m")
    p.centred((555, 350), "TRIM", scale_font, SCALE_TEXT, "m")

    # Slider at the default trim.
    img.paste(track, SLIDER)
    trim = min(1.0, max(0.0, v[0]))
    top = int(round(SLIDER[1] + (1 - trim) * (286 - 34)))
    img.paste(handle, (SLIDER[0], top))

    def caption(x, y, w, s):
        p.spaced(x + w / 2, y - 4, s, cap_font, INK, 0.7, anchor="ms")

    def knob(x, y, frames, size, value, curved):
        img.paste(frames[image_index(value, curved)], (x, y))

    for x, y, s, i in TOP_ROW:
        caption(x, y, 50, s)
        knob(x, y, knob_frames, 50, v[i], False)
    for x, y, s, i in BUTTONS:
        caption(x, y, 33, s)
        img.paste(switch_imgs[1 if v[i] != 0 else 0], (x, y))
    for x, y, s, i, bip, curved in SECOND_ROW:
        caption(x, y, 50, s)
        knob(x, y, bipolar_frames if bip else knob_frames, 50, v[i], curved)

    def heading(y, s):
        end = p.spaced(28, y, s, head_font, INK, 1.2)
        d.line((end + 6, y - 3, 334, y - 3), fill=RULE)
        d.line((end + 6, y - 2, 334, y - 2), fill=(248, 244, 234))

    heading(195, "ENVELOPE ADSR")
    for x, y, s, i, curved in ENV_ROW:
        caption(x, y, 50, s)
        knob(x, y, knob_frames, 50, v[i], curved)
    heading(287, "FILTER ADSR")
    for x, y, s, i, curved in FILTER_ROW:
        caption(x, y, 50, s)
        knob(x, y, knob_frames, 50, v[i], curved)

    x, y, i = THRESHOLD
    knob(x, y, large_frames, 70, v[i], False)
    p.spaced(LAMP[0] - 5, LAMP[1] + 10, "THRESHOLD", cap_font, INK, 0.7, anchor="rs")
    img.paste(led_imgs[0], LAMP)
    x, y, i = FILTER_FREQ
    caption(x, y, 70, "FILTER FREQ")
    knob(x, y, large_frames, 70, v[i], True)

    check_clear(p)
    return img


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


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "editor", "resources")
    os.makedirs(out_dir, exist_ok=True)
    knob, knob_frames = knob_strip(50, False)
    bipolar, bipolar_frames = knob_strip(50, True)
    large, large_frames = knob_strip(70, False)
    switches = [switch_image(False), switch_image(True)]
    leds = [led_image(False), led_image(True)]
    track = slider_track()
    handle = slider_handle()
    meter_off = meter_image(False)
    meter_on = meter_image(True)
    panel = make_panel(knob_frames, bipolar_frames, large_frames, switches, leds, track, handle, meter_off)
    files = [
        ("1024-background.bmp", panel, 24),
        ("1025-slider-track.bmp", track, 24),
        ("1026-slider-handle.bmp", handle, 24),
        ("1027-meter-off.bmp", meter_off, 24),
        ("1028-meter-on.bmp", meter_on, 24),
        ("1037-knob.bmp", knob, 32),
        ("1038-bipolar-knob.bmp", bipolar, 32),
        ("1039-large-knob.bmp", large, 32),
        ("1041-switch.bmp", stack(switches), 24),
        ("1044-led.bmp", stack(leds), 24),
    ]
    for name, img, bits in files:
        write_bmp(os.path.join(out_dir, name), img, bits)


if __name__ == "__main__":
    main()
