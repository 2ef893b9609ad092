#!/usr/bin/python3
"""Draws the wizard's picture collection into resources/.

Run from the repository root:

    python3 tools/make-pictures/make_pictures.py

It needs Pillow (Debian: apt-get install -y python3-pil) and the fonts of fonts-open-sans. The
build does not run it: its outputs are committed. The drawing is deterministic (fixed seeds, no
time stamps), so running it again gives the same files.

Every picture is shown at about half its pixel size, so shapes are drawn supersampled and text is
kept large enough to read at half scale.
"""

import math
import os
import random
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
OUT = os.path.join(ROOT, "resources")
FONT_DIR = "/usr/share/fonts/truetype/open-sans"
SS = 4  # supersampling factor for antialiased shapes

# Brand palette, matched to the form's blues and greys.
BLUE = (43, 143, 208)
BLUE_DARK = (27, 98, 160)
BLUE_LIGHT = (104, 183, 223)
SLATE = (47, 58, 69)
SLATE_MID = (96, 110, 122)
GREEN = (148, 193, 74)
CYAN = (110, 220, 255)
WHITE = (255, 255, 255)

_fonts = {}


def font(size, weight="Bold"):
    key = (size, weight)
    if key not in _fonts:
        _fonts[key] = ImageFont.truetype(os.path.join(FONT_DIR, "OpenSans-%s.ttf" % weight), size)
    return _fonts[key]


def rgba(c, a=255):
    return (c[0], c[1], c[2], a)


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def gradient(size, c1, c2, direction="v"):
    """An RGBA image running from c1 to c2: v = top to bottom, h = left to right, d = diagonal."""
    base = Image.linear_gradient("L")
    if direction == "h":
        mask = base.transpose(Image.Transpose.TRANSPOSE)
    elif direction == "d":
        mask = ImageChops.add(base, base.transpose(Image.Transpose.TRANSPOSE), scale=2.0)
    else:
        mask = base
    mask = mask.resize(size, Image.Resampling.BILINEAR)
    return Image.composite(Image.new("RGBA", size, rgba(c2)), Image.new("RGBA", size, rgba(c1)), mask)


def bezier(p0, p1, p2, steps=24):
    pts = []
    for i in range(steps + 1):
        t = i / steps
        x = (1 - t) ** 2 * p0[0] + 2 * (1 - t) * t * p1[0] + t * t * p2[0]
        y = (1 - t) ** 2 * p0[1] + 2 * (1 - t) * t * p1[1] + t * t * p2[1]
        pts.append((x, y))
    return pts


def shield_points(cx, cy, w, h):
    """A heater-style shield: a gently arched top and sides that curve to a point."""
    hw, hh = w / 2, h / 2
    top = bezier((cx - hw, cy - hh * 0.72), (cx, cy - hh * 1.12), (cx + hw, cy - hh * 0.72))
    right = bezier((cx + hw, cy - hh * 0.72), (cx + hw * 1.02, cy + hh * 0.45), (cx, cy + hh))
    left = bezier((cx, cy + hh), (cx - hw * 1.02, cy + hh * 0.45), (cx - hw, cy - hh * 0.72))
    return top + right[1:] + left[1:]


class Canvas:
    """A supersampled RGBA drawing surface addressed in final pixel coordinates."""

    def __init__(self, w, h, bg=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.im = Image.new("RGBA", (w * SS, h * SS), bg)

    def _s(self, seq):
        return [v * SS for v in seq]

    def _pts(self, pts):
        return [(x * SS, y * SS) for x, y in pts]

    def layer(self):
        return Canvas(self.w, self.h)

    def over(self, other):
        """Blends a layer on top; ImageDraw itself writes translucent colours without blending."""
        self.im.alpha_composite(other.im)

    def draw(self):
        return ImageDraw.Draw(self.im)

    def rect(self, box, fill=None, outline=None, width=1, radius=0):
        d = self.draw()
        w = max(1, int(round(width * SS)))
        if radius:
            d.rounded_rectangle(self._s(box), radius * SS, fill=fill, outline=outline, width=w)
        else:
            d.rectangle(self._s(box), fill=fill, outline=outline, width=w)

    def ellipse(self, box, fill=None, outline=None, width=1):
        self.draw().ellipse(self._s(box), fill=fill, outline=outline, width=max(1, int(round(width * SS))))

    def circle(self, cx, cy, r, **kw):
        self.ellipse((cx - r, cy - r, cx + r, cy + r), **kw)

    def polygon(self, pts, fill=None, outline=None, width=1):
        self.draw().polygon(self._pts(pts), fill=fill, outline=outline, width=max(1, int(round(width * SS))))

    def line(self, pts, fill, width, round_caps=True):
        d = self.draw()
        w = width * SS
        d.line(self._pts(pts), fill=fill, width=int(round(w)), joint="curve")
        if round_caps:
            for x, y in (pts[0], pts[-1]):
                r = w / 2
                d.ellipse((x * SS - r, y * SS - r, x * SS + r, y * SS + r), fill=fill)

    def arc(self, box, start, end, fill, width):
        self.draw().arc(self._s(box), start, end, fill=fill, width=int(round(width * SS)))

    def text(self, xy, s, size, fill, weight="Bold", anchor="la"):
        self.draw().text((xy[0] * SS, xy[1] * SS), s, font=font(size * SS, weight), fill=fill, anchor=anchor)

    def text_width(self, s, size, weight="Bold"):
        box = self.draw().textbbox((0, 0), s, font=font(size * SS, weight), anchor="ls")
        return (box[2] - box[0]) / SS

    def fill_gradient(self, mask, box, c1, c2, direction="v"):
        """Paints a gradient spanning `box` through an L mask of the supersampled size."""
        x0, y0, x1, y1 = [int(round(v * SS)) for v in box]
        paint = Image.new("RGBA", self.im.size, (0, 0, 0, 0))
        paint.paste(gradient((max(1, x1 - x0), max(1, y1 - y0)), c1, c2, direction), (x0, y0))
        self.im.alpha_composite(Image.composite(paint, Image.new("RGBA", self.im.size, (0, 0, 0, 0)), mask))

    def mask(self):
        m = Image.new("L", self.im.size, 0)
        return m, ImageDraw.Draw(m)

    def shadow(self, draw_shape, offset=(0, 4), blur=8, alpha=70):
        m, d = self.mask()
        draw_shape(d, SS)
        m = m.filter(ImageFilter.GaussianBlur(blur * SS))
        m = ImageChops.offset(m, int(offset[0] * SS), int(offset[1] * SS))
        m = m.point(lambda v: v * alpha // 255)
        black = Image.new("RGBA", self.im.size, (20, 30, 40, 255))
        black.putalpha(m)
        self.im.alpha_composite(black)

    def result(self):
        return self.im.resize((self.w, self.h), Image.Resampling.LANCZOS)


def save_png(im, name, mode="RGBA"):
    im.convert(mode).save(os.path.join(OUT, name), optimize=True)


def save_bmp(im, name, bg):
    flat = Image.new("RGBA", im.size, rgba(bg))
    flat.alpha_composite(im)
    flat.convert("RGB").save(os.path.join(OUT, name))


# --- the mascot -------------------------------------------------------------------------------


def shield(c, cx, cy, w, h, check=True):
    pts = shield_points(cx, cy, w, h)
    hw, hh = w / 2, h / 2
    c.shadow(lambda d, s: d.polygon([(x * s, y * s) for x, y in pts], fill=255), offset=(0, h * 0.03), blur=w * 0.04)
    m, d = c.mask()
    d.polygon([(x * SS, y * SS) for x, y in pts], fill=255)
    c.fill_gradient(m, (cx - hw, cy - hh, cx + hw, cy + hh), (64, 170, 232), BLUE_DARK)
    inner = shield_points(cx, cy + h * 0.01, w * 0.80, h * 0.82)
    c.polygon(inner, outline=rgba(WHITE, 235), width=max(1.5, w * 0.035))
    # a soft highlight on the left half
    hl = c.layer()
    half = shield_points(cx, cy + h * 0.01, w * 0.80, h * 0.82)
    hl.polygon([p for p in half if p[0] <= cx + 0.5] + [(cx, cy - h * 0.4)], fill=rgba(WHITE, 40))
    c.over(hl)
    if check:
        k = w / 100.0
        c.line([(cx - 22 * k, cy + 2 * k), (cx - 6 * k, cy + 18 * k), (cx + 24 * k, cy - 16 * k)], rgba(WHITE), 11 * k)


def robot(c, ox, oy, k, wave=False, with_shield=True):
    """The mascot: a friendly robot, about 110 x 140 units; (ox, oy) is its top-left, k px per unit."""

    def P(x, y):
        return (ox + x * k, oy + y * k)

    def B(x0, y0, x1, y1):
        return (ox + x0 * k, oy + y0 * k, ox + x1 * k, oy + y1 * k)

    body = (244, 247, 250)
    body_edge = (190, 204, 218)
    joint = (120, 134, 148)
    # ground shadow
    sh = c.layer()
    sh.ellipse(B(16, 134, 84, 144), fill=(30, 45, 60, 60))
    c.over(sh)
    # legs and feet
    for x in (33, 55):
        c.rect(B(x, 110, x + 12, 130), fill=rgba(joint), radius=4 * k)
        c.rect(B(x - 4, 126, x + 16, 137), fill=rgba(SLATE), radius=5 * k)
    # arms behind the body
    if wave:
        c.line([P(24, 84), P(10, 68), P(8, 46)], rgba(joint), 8 * k)
        c.circle(*P(8, 42), 7 * k, fill=rgba(BLUE))
    else:
        c.line([P(24, 84), P(14, 100), P(18, 114)], rgba(joint), 8 * k)
        c.circle(*P(18, 116), 7 * k, fill=rgba(BLUE))
    if not with_shield:
        c.line([P(76, 84), P(86, 100), P(82, 114)], rgba(joint), 8 * k)
        c.circle(*P(82, 116), 7 * k, fill=rgba(BLUE))
    # body
    c.shadow(lambda d, s: d.rounded_rectangle([v * s for v in B(20, 68, 80, 118)], 16 * k * s, fill=255),
             offset=(0, 2 * k), blur=3 * k, alpha=50)
    m, d = c.mask()
    d.rounded_rectangle([v * SS for v in B(20, 68, 80, 118)], 16 * k * SS, fill=255)
    c.fill_gradient(m, B(20, 68, 80, 118), WHITE, (214, 225, 236))
    c.rect(B(20, 68, 80, 118), outline=rgba(body_edge), width=1.2 * k, radius=16 * k)
    c.rect(B(34, 80, 66, 102), fill=rgba(BLUE), radius=7 * k)
    c.circle(*P(50, 91), 6 * k, fill=rgba(CYAN))
    c.circle(*P(50, 91), 3 * k, fill=rgba(WHITE))
    # neck
    c.rect(B(43, 62, 57, 70), fill=rgba(joint), radius=2 * k)
    # antenna
    c.line([P(50, 6), P(50, 18)], rgba(joint), 3 * k)
    c.circle(*P(50, 5), 5 * k, fill=rgba(GREEN))
    c.circle(*P(48.5, 3.5), 1.6 * k, fill=rgba(WHITE, 200))
    # ears
    for x in (11, 83):
        c.rect(B(x, 32, x + 6, 50), fill=rgba(BLUE), radius=3 * k)
    # head
    c.shadow(lambda d, s: d.rounded_rectangle([v * s for v in B(15, 16, 85, 66)], 20 * k * s, fill=255),
             offset=(0, 2 * k), blur=3 * k, alpha=50)
    m, d = c.mask()
    d.rounded_rectangle([v * SS for v in B(15, 16, 85, 66)], 20 * k * SS, fill=255)
    c.fill_gradient(m, B(15, 16, 85, 66), WHITE, body)
    c.rect(B(15, 16, 85, 66), outline=rgba(body_edge), width=1.2 * k, radius=20 * k)
    # visor with eyes and smile
    c.rect(B(23, 26, 77, 57), fill=rgba((36, 48, 60)), radius=13 * k)
    glow = c.layer()
    glow.rect(B(26, 28, 74, 36), fill=(255, 255, 255, 28), radius=6 * k)
    c.over(glow)
    for x in (38, 62):
        c.ellipse(B(x - 5.5, 34, x + 5.5, 46), fill=rgba(CYAN))
        c.circle(*P(x - 1.8, 37.5), 1.8 * k, fill=rgba(WHITE))
    c.arc(B(41, 39, 59, 53), 25, 155, rgba(CYAN), 2.6 * k)
    # cheeks
    ch = c.layer()
    for x in (28, 72):
        ch.ellipse(B(x - 4, 46, x + 4, 51), fill=(255, 140, 150, 110))
    c.over(ch)
    if with_shield:
        shield(c, ox + 74 * k, oy + 96 * k, 44 * k, 52 * k)
        # the hand holding the shield's rim
        c.circle(*P(55, 97), 5.5 * k, fill=rgba(BLUE))


# --- brand and window chrome ------------------------------------------------------------------


def make_logo():
    c = Canvas(132, 50)
    shield(c, 19, 25, 30, 38, check=False)
    c.text((19, 26), "Z", 22, rgba(WHITE), "ExtraBold", anchor="mm")
    size = fitted_size(c, "ZAVIX", 34, "ExtraBold", 88)
    c.text((40, 37), "ZAVI", size, rgba(SLATE), "ExtraBold", anchor="ls")
    x = 40 + c.text_width("ZAVI", size, "ExtraBold")
    c.text((x, 37), "X", size, rgba(BLUE), "ExtraBold", anchor="ls")
    save_png(c.result(), "zavix.png")


STRIP_BG = (252, 252, 252)  # the title strip's gradient near the window's right edge


def make_window_buttons():
    glyph = (96, 104, 112)
    for name, bg, fg, kind in (
        ("close_w.bmp", STRIP_BG, glyph, "x"),
        ("close.bmp", (224, 67, 67), WHITE, "x"),
        ("go_down.bmp", STRIP_BG, glyph, "_"),
        ("go_down_h.bmp", (221, 230, 240), SLATE, "_"),
    ):
        c = Canvas(84, 70, rgba(bg))
        if kind == "x":
            r = 11
            c.line([(42 - r, 35 - r), (42 + r, 35 + r)], rgba(fg), 3.2)
            c.line([(42 - r, 35 + r), (42 + r, 35 - r)], rgba(fg), 3.2)
        else:
            c.line([(31, 43), (53, 43)], rgba(fg), 3.6)
        save_bmp(c.result(), name, bg)


def make_arrow():
    c = Canvas(16, 16)
    c.line([(4, 6), (8, 10), (12, 6)], rgba((96, 110, 122)), 1.8)
    save_png(c.result(), "arrow_down.png")


# --- mascot pictures --------------------------------------------------------------------------


def make_side_pictures():
    # The large picture lies over the welcome text, whose longest lines (small layout) run to the
    # picture's x 380 down to y 450, and whose title runs over its top-left corner: everything
    # drawn keeps to the right of that and below it; the window ends at x 680 and y 870.
    c = Canvas(699, 878)
    halo = c.layer()
    halo.circle(505, 652, 172, fill=(104, 183, 223, 38))
    halo.circle(505, 652, 128, fill=(104, 183, 223, 34))
    c.over(halo)
    sparkle(c, [(655, 520, 11), (300, 700, 10), (660, 780, 8), (262, 575, 8)])
    robot(c, 350, 404, 3.1)
    save_png(c.result(), "andr1_1.png")

    # The small picture's bottom 18 rows lie under the panel below it, so the feet and their
    # shadow end above them.
    c = Canvas(415, 358)
    halo = c.layer()
    halo.circle(215, 168, 160, fill=(104, 183, 223, 40))
    c.over(halo)
    sparkle(c, [(40, 60, 9), (380, 50, 7), (392, 250, 6)])
    robot(c, 95, 8, 2.3, wave=True)
    save_png(c.result(), "andr1_2.png")

    c = Canvas(206, 298)
    robot(c, 13, 40, 1.8, with_shield=False)
    save_png(c.result(), "android.png")


def sparkle(c, spots, colour=GREEN):
    for x, y, r in spots:
        pts = []
        for i in range(8):
            a = math.pi / 4 * i - math.pi / 2
            rr = r if i % 2 == 0 else r * 0.32
            pts.append((x + rr * math.cos(a), y + rr * math.sin(a)))
        c.polygon(pts, fill=rgba(colour, 210))


# --- spinners ---------------------------------------------------------------------------------


def save_gif(frames, name, delay, bg):
    """Saves RGB frames as an endlessly looping GIF whose background colour is transparent."""
    strip = Image.new("RGB", (frames[0].width * len(frames), frames[0].height))
    for i, f in enumerate(frames):
        strip.paste(f, (i * f.width, 0))
    q = strip.quantize(colors=254, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    colours = q.getpalette()[: 254 * 3]
    pal = Image.new("P", (1, 1))
    pal.putpalette(list(bg) + colours + [0, 0, 0] * (256 - 255))
    out = [f.quantize(palette=pal, dither=Image.Dither.NONE) for f in frames]
    out[0].save(os.path.join(OUT, name), save_all=True, append_images=out[1:], duration=delay, loop=0,
                transparency=0, disposal=2, optimize=False)


def make_spinner():
    bg = (248, 248, 248)  # the window gradient behind the waiting animation
    frames = []
    for i in range(24):
        c = Canvas(64, 64, rgba(bg))
        track = (222, 229, 236)
        c.arc((8, 8, 56, 56), 0, 360, rgba(track), 5)
        start = i * 15
        segs = 40
        span = 150
        for s in range(segs):
            t = (s + 1) / segs
            a0 = start + span * s / segs
            c.arc((8, 8, 56, 56), a0, a0 + span / segs + 1.5, rgba(mix(track, BLUE, t**1.4)), 5)
        # a round cap on the arc's leading end, on the stroke's centre line
        head = math.radians(start + span)
        c.circle(32 + 21.5 * math.cos(head), 32 + 21.5 * math.sin(head), 2.5, fill=rgba(BLUE))
        frames.append(c.result().convert("RGB"))
    save_gif(frames, "468.gif", 90, bg)

    frames = []
    bg = WHITE
    for i in range(8):
        c = Canvas(54, 55, rgba(bg))
        for d in range(8):
            age = (i - d) % 8
            col = mix(BLUE_DARK, (214, 224, 234), min(1.0, age / 6.0))
            a = math.radians(d * 45 - 90)
            r = 4.6 - age * 0.25
            c.circle(27 + 18 * math.cos(a), 27.5 + 18 * math.sin(a), r, fill=rgba(col))
        frames.append(c.result().convert("RGB"))
    save_gif(frames, "ajax-loader.gif", 100, bg)


# --- the bank-card form -----------------------------------------------------------------------


def panel_to_picture(x, y, w, h):
    """The card panel's input geometry as a box in card.png (the label at (30, 10), half scale)."""
    return ((x - 30) * 2, (y - 10) * 2, (x - 30 + w) * 2, (y - 10 + h) * 2)


CARD_FIELDS = {
    "number": panel_to_picture(43, 55, 224, 19),
    "month": panel_to_picture(43, 96, 41, 19),
    "year": panel_to_picture(89, 96, 41, 19),
    "holder": panel_to_picture(43, 135, 224, 19),
    "cvc": panel_to_picture(303, 105, 68, 19),
}


def field(c, box):
    c.rect(box, fill=rgba(WHITE), outline=rgba((196, 205, 219)), width=2, radius=3)


def make_card():
    c = Canvas(778, 338)
    caption = rgba((62, 74, 88))
    # back face, lying behind and to the right of the front face
    back = (300, 26, 772, 316)
    c.shadow(lambda d, s: d.rounded_rectangle([v * s for v in back], 26 * s, fill=255), offset=(0, 3), blur=5)
    m, d = c.mask()
    d.rounded_rectangle([v * SS for v in back], 26 * SS, fill=255)
    c.fill_gradient(m, back, (214, 224, 235), (190, 204, 219), "d")
    c.rect(back, outline=rgba((168, 184, 201)), width=2, radius=26)
    c.rect((301, 64, 771, 118), fill=rgba((52, 62, 74)))
    cx0, cy0, cx1, cy1 = CARD_FIELDS["cvc"]
    c.rect((cx0 - 30, cy0 - 6, 742, cy1 + 6), fill=rgba((238, 242, 246)), radius=4)
    for i in range(6):
        y = cy0 - 2 + i * 8
        c.line([(cx1 + 8, y), (736, y)], rgba((205, 214, 224)), 1.4, round_caps=False)
    c.text((cx0, cy0 - 12), "CVC/CVV код", 22, caption, "Semibold", anchor="ls")
    field(c, CARD_FIELDS["cvc"])
    c.text((cx0, cy1 + 36), "3 цифры на обороте", 18, rgba((90, 102, 116)), "Regular", anchor="ls")

    # front face
    front = (4, 6, 500, 330)
    c.shadow(lambda d, s: d.rounded_rectangle([v * s for v in front], 28 * s, fill=255), offset=(0, 4), blur=7,
             alpha=80)
    m, d = c.mask()
    d.rounded_rectangle([v * SS for v in front], 28 * SS, fill=255)
    c.fill_gradient(m, front, (246, 250, 254), (214, 229, 244), "d")
    waves = c.layer()
    for i in range(5):
        y0 = 200 + i * 22
        waves.line(bezier((250, y0 + 60), (380, y0 - 40), (500, y0 - 10), 30), (104, 183, 223, 36), 3)
    c.over(waves)
    c.rect(front, outline=rgba((160, 186, 211)), width=2, radius=28)
    # chip and contactless mark in the top band
    c.rect((26, 16, 78, 52), fill=rgba((232, 200, 120)), outline=rgba((190, 150, 70)), width=1.5, radius=7)
    for y in (28, 40):
        c.line([(26, y), (44, y)], rgba((190, 150, 70)), 1.5, round_caps=False)
        c.line([(60, y), (78, y)], rgba((190, 150, 70)), 1.5, round_caps=False)
    c.line([(52, 16), (52, 52)], rgba((190, 150, 70)), 1.5, round_caps=False)
    for i, r in enumerate((8, 15, 22)):
        c.arc((100 - r, 34 - r, 100 + r, 34 + r), -50, 50, rgba(BLUE_LIGHT), 3)
    shield(c, 468, 34, 28, 34, check=False)
    c.text((468, 35), "Z", 19, rgba(WHITE), "ExtraBold", anchor="mm")

    nx0, ny0, nx1, ny1 = CARD_FIELDS["number"]
    c.text((nx0, ny0 - 10), "Номер карты", 22, caption, "Semibold", anchor="ls")
    field(c, CARD_FIELDS["number"])
    mx0, my0, mx1, my1 = CARD_FIELDS["month"]
    yx0, yy0, yx1, yy1 = CARD_FIELDS["year"]
    c.text((mx0, my0 - 10), "Срок действия (ММ/ГГ)", 22, caption, "Semibold", anchor="ls")
    field(c, CARD_FIELDS["month"])
    field(c, CARD_FIELDS["year"])
    c.line([(yx0 - 3, my0 + 8), (mx1 + 3, my1 - 8)], caption, 2)
    hx0, hy0, hx1, hy1 = CARD_FIELDS["holder"]
    c.text((hx0, hy0 - 9), "Владелец карты", 22, caption, "Semibold", anchor="ls")
    field(c, CARD_FIELDS["holder"])
    save_png(c.result(), "card.png")


# --- payment tiles, badges and operator tiles -------------------------------------------------


def fitted_size(c, s, size, weight, max_w):
    while c.text_width(s, size, weight) > max_w and size > 10:
        size -= 1
    return size


def card_icon(c, x, y, w, h):
    c.rect((x, y, x + w, y + h), fill=rgba(BLUE), radius=h * 0.16)
    c.rect((x, y + h * 0.22, x + w, y + h * 0.40), fill=rgba(SLATE))
    c.rect((x + w * 0.1, y + h * 0.58, x + w * 0.34, y + h * 0.80), fill=rgba((240, 210, 130)), radius=2)


def sms_icon(c, x, y, w, h):
    c.rect((x, y, x + w, y + h * 0.78), fill=rgba(BLUE), radius=h * 0.2)
    c.polygon([(x + w * 0.22, y + h * 0.7), (x + w * 0.46, y + h * 0.7), (x + w * 0.18, y + h)], fill=rgba(BLUE))
    for i in range(3):
        c.circle(x + w * (0.28 + 0.22 * i), y + h * 0.39, h * 0.08, fill=rgba(WHITE))


def make_payment_tiles():
    # The logo labels cover the lower part of their buttons; the button's caption shows through the
    # transparent top, so the marks keep to the lower two thirds of the tile.
    ink = rgba(SLATE)
    c = Canvas(180, 100)
    card_icon(c, 14, 44, 50, 34)
    c.text((74, 72), "Карты", 32, ink, "Bold", anchor="ls")
    save_png(c.result(), "card_x2.png")

    c = Canvas(180, 90)
    c.text((90, 68), "Pay", 36, ink, "ExtraBold", anchor="rs")
    c.text((90, 68), "Pal", 36, rgba(SLATE_MID), "BoldItalic", anchor="ls")
    save_png(c.result(), "pp_x2.png")

    # On the order-complete panel the method name's label covers the right 24 columns of these
    # marks, so they keep a margin of that width on both sides.
    for name, word in (("sber_x2.png", "Сбербанк"), ("qiwi_x2.png", "QIWI"), ("yan_x2.png", "Я.Деньги")):
        c = Canvas(180, 100)
        size = fitted_size(c, word, 38, "ExtraBold", 132)
        c.text((90, 76), word, size, ink, "ExtraBold", anchor="ms")
        save_png(c.result(), name)

    c = Canvas(180, 100)
    sms_icon(c, 24, 40, 46, 40)
    c.text((80, 76), "SMS", 38, ink, "ExtraBold", anchor="ls")
    save_png(c.result(), "sms_x2.png")


def badge(name, w, h, lines, mark):
    """A security badge: a shield with a mark on the left, one or two words on the right."""
    c = Canvas(w, h)
    c.shadow(lambda d, s: d.rounded_rectangle([v * s for v in (3, 3, w - 3, h - 5)], 14 * s, fill=255),
             offset=(0, 2), blur=2, alpha=40)
    c.rect((3, 3, w - 3, h - 5), fill=rgba(WHITE), outline=rgba((200, 210, 222)), width=2, radius=14)
    sh_h = (h - 8) * 0.78
    sh_w = sh_h * 0.82
    sx = 6 + sh_w * 0.5 + h * 0.08
    shield(c, sx, h / 2 - 1, sh_w, sh_h, check=(mark == "check"))
    if mark == "lock":
        k = sh_w / 60.0
        cx, cy = sx, h / 2 + 2 * k
        c.arc((cx - 10 * k, cy - 22 * k, cx + 10 * k, cy - 2 * k), 180, 360, rgba(WHITE), 4.2 * k)
        c.line([(cx - 10 * k, cy - 12 * k), (cx - 10 * k, cy - 6 * k)], rgba(WHITE), 4.2 * k, round_caps=False)
        c.line([(cx + 10 * k, cy - 12 * k), (cx + 10 * k, cy - 6 * k)], rgba(WHITE), 4.2 * k, round_caps=False)
        c.rect((cx - 15 * k, cy - 7 * k, cx + 15 * k, cy + 15 * k), fill=rgba(WHITE), radius=3 * k)
        c.circle(cx, cy + 3 * k, 3.2 * k, fill=rgba(BLUE_DARK))
    elif mark == "star":
        k = sh_w / 60.0
        pts = []
        for i in range(10):
            a = math.pi / 5 * i - math.pi / 2
            r = 17 * k if i % 2 == 0 else 7 * k
            pts.append((sx + r * math.cos(a), h / 2 - 1 + r * math.sin(a)))
        c.polygon(pts, fill=rgba(WHITE))
    left = sx + sh_w * 0.5 + h * 0.07
    avail = w - 10 - left
    ink = rgba(SLATE)
    if len(lines) == 1:
        size = fitted_size(c, lines[0], int(h * 0.30), "ExtraBold", avail)
        c.text((left, h / 2 - 1), lines[0], size, ink, "ExtraBold", anchor="lm")
    else:
        size = fitted_size(c, lines[0], int(h * 0.30), "ExtraBold", avail)
        c.text((left, h / 2 - 3), lines[0], size, ink, "ExtraBold", anchor="ls")
        size2 = fitted_size(c, lines[1], int(h * 0.22), "Semibold", avail)
        c.text((left, h / 2 - 2 + size2 + 2), lines[1], size2, rgba(BLUE_DARK), "Semibold", anchor="ls")
    save_png(c.result(), name)


def make_badges():
    badge("ver_visa_x2.png", 180, 100, ["3-D", "Secure"], "check")
    badge("m_card_x2.png", 180, 100, ["Secure", "payment"], "lock")
    badge("psi_x2.png", 180, 100, ["PCI DSS", "compliant"], "star")
    badge("vbv.png", 600, 265, ["3-D Secure", "проверка платежа"], "check")
    badge("msc.png", 500, 230, ["Secure", "защищённая оплата"], "lock")
    badge("dss.png", 300, 157, ["PCI DSS", "compliant"], "star")


def make_operator_tiles():
    for name, w, h, word in (
        ("mgf.png", 228, 131, "МегаФон"),
        ("tele.png", 228, 144, "Tele2"),
        ("bee.png", 197, 161, "Билайн"),
        ("mts.png", 228, 118, "МТС"),
    ):
        c = Canvas(w, h)
        c.shadow(lambda d, s: d.rounded_rectangle([v * s for v in (4, 4, w - 4, h - 6)], 16 * s, fill=255),
                 offset=(0, 2), blur=3, alpha=45)
        c.rect((4, 4, w - 4, h - 6), fill=rgba(WHITE), outline=rgba((200, 210, 222)), width=2, radius=16)
        size = fitted_size(c, word, 46, "Bold", w - 36)
        c.text((w / 2, h / 2 - 1), word, size, rgba(SLATE), "Bold", anchor="mm")
        save_png(c.result(), name)


def make_partner_tile():
    c = Canvas(356, 344)
    c.shadow(lambda d, s: d.ellipse([v * s for v in (58, 14, 298, 254)], fill=255), offset=(0, 5), blur=8, alpha=60)
    m, d = c.mask()
    d.ellipse([v * SS for v in (58, 14, 298, 254)], fill=255)
    c.fill_gradient(m, (58, 14, 298, 254), WHITE, (226, 233, 241))
    c.ellipse((58, 14, 298, 254), outline=rgba((190, 202, 216)), width=3)
    c.text((178, 140), "Я", 150, rgba(SLATE), "Bold", anchor="mm")
    c.text((178, 318), "Яндекс", 54, rgba(SLATE), "Bold", anchor="ms")
    save_png(c.result(), "ryan_x2.png")


# --- offer banners ----------------------------------------------------------------------------


def make_banner(name, edition, top, bottom, seed):
    W, H = 1612, 908
    c = Canvas(W, H)
    c.im.paste(gradient((W, H), top, bottom, "d").resize(c.im.size, Image.Resampling.BILINEAR))
    rnd = random.Random(seed)
    bokeh = c.layer()
    for _ in range(18):
        r = rnd.uniform(30, 150)
        x = rnd.uniform(0, W)
        y = rnd.uniform(-60, 720)
        bokeh.circle(x, y, r, fill=(255, 255, 255, rnd.randint(8, 22)))
    c.over(bokeh)
    # a glow behind the mascot
    glow = c.layer()
    for r, a in ((420, 18), (330, 22), (250, 26)):
        glow.circle(1200, 400, r, fill=(255, 255, 255, a))
    c.over(glow)
    # the calm band that the two offer buttons lie on
    band = c.layer()
    band.rect((0, 770, W, H), fill=(10, 25, 40, 60))
    c.over(band)
    c.rect((0, 770, W, 772), fill=(255, 255, 255, 40))

    robot(c, 930, 90, 4.6)

    white = rgba(WHITE)
    # "special offer" pill
    pill_text = "Специальное предложение"
    pw = c.text_width(pill_text, 34, "Semibold") + 56
    c.rect((90, 90, 90 + pw, 150), fill=rgba(WHITE, 235), radius=30)
    c.text((90 + 28, 131), pill_text, 34, rgba(mix(bottom, SLATE, 0.4)), "Semibold", anchor="ls")
    c.text((90, 270), "ZAVIX ORB77", 92, white, "ExtraBold", anchor="ls")
    size = fitted_size(c, edition, 80, "Bold", 820)
    c.text((92, 370), edition, size, white, "Bold", anchor="ls")
    # discount badge
    offer = "Скидка 20%"
    box = (90, 430, 90 + c.text_width(offer, 88, "ExtraBold") + 100, 600)
    c.shadow(lambda d, s: d.rounded_rectangle([v * s for v in box], 30 * s, fill=255), offset=(0, 8), blur=10,
             alpha=80)
    m, d = c.mask()
    d.rounded_rectangle([v * SS for v in box], 30 * SS, fill=255)
    c.fill_gradient(m, box, (255, 214, 92), (255, 168, 38))
    c.text(((box[0] + box[2]) / 2, 515), offer, 88, rgba((60, 40, 10)), "ExtraBold", anchor="mm")
    c.text((92, 680), "Надёжная защита для всей семьи со скидкой" if name == "zksf.png"
           else "Надёжная защита вашего компьютера со скидкой", 38, rgba(WHITE, 235), "Semibold", anchor="ls")
    save_png(c.result(), name, "RGB")


def make_banners():
    make_banner("zksf.png", "Kestrix Family", (38, 160, 200), (24, 70, 140), 1)
    make_banner("zoa.png", "Антивирус", (60, 130, 220), (38, 44, 120), 2)
    make_banner("zois.png", "Internet Security", (30, 150, 150), (20, 60, 100), 3)


def main():
    os.makedirs(OUT, exist_ok=True)
    make_logo()
    make_window_buttons()
    make_arrow()
    make_side_pictures()
    make_spinner()
    make_card()
    make_payment_tiles()
    make_badges()
    make_operator_tiles()
    make_partner_tile()
    make_banners()
    return 0


if __name__ == "__main__":
    sys.exit(main())
