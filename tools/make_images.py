#!/usr/bin/env python3
"""Draws the application's pictures as SVG files in resources/images/ and writes
resources/images/README.md, the list of every picture with its use and size.

Every picture is ours, drawn here from simple shapes in one look: flat colours,
soft one-pixel edges, the theme's greys. Run it after changing a drawing:

    tools/make_images.py            # writes resources/images/
    tools/make_images.py --check    # fails when the folder differs from the drawings

Flags are drawn from short descriptions of their stripes, fields and emblems in
image_flags.py beside this script; they are simplified on purpose (they are shown 16
pixels wide), recognisable rather than exact.
"""

import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import image_flags  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources", "images")

# The look: greys of the theme, one accent per meaning.
INK = "#4a4f55"
INK_LIGHT = "#8a9096"
PAPER = "#f4f4f2"
EDGE = "#b9bcbf"
BLUE = "#3b7dd8"
GREEN = "#5aa02c"
ORANGE = "#e8842e"
RED = "#d0453a"
GOLD = "#e6b422"
PURPLE = "#8e5cc8"

PICTURES = []  # (name, width, height, use, svg body, view box or None)


def fmt(v):
    return ("%.2f" % v).rstrip("0").rstrip(".")


def picture(name, width, height, use, body, view=None):
    PICTURES.append((name, width, height, use, body, view))


def plain_colours(body):
    """rgba() colours as a colour and an opacity attribute."""
    def split(match):
        attribute, r, g, b, a = match.groups()
        opacity = {"fill": "fill-opacity", "stroke": "stroke-opacity", "stop-color": "stop-opacity"}[attribute]
        return '%s="#%02x%02x%02x" %s="%s"' % (attribute, int(r), int(g), int(b), opacity, a)
    return re.sub(r'(fill|stroke|stop-color)="rgba\((\d+),\s*(\d+),\s*(\d+),\s*([\d.]+)\)"', split, body)


def svg_text(width, height, body, view=None):
    body = plain_colours(body)
    view = view or (0, 0, width, height)
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="%s">\n%s\n</svg>\n'
            % (width, height, " ".join(fmt(v) for v in view), body))


def gradient(gid, top, bottom, vertical=True):
    x2, y2 = ("0", "1") if vertical else ("1", "0")
    return ('<defs><linearGradient id="%s" x1="0" y1="0" x2="%s" y2="%s">'
            '<stop offset="0" stop-color="%s"/><stop offset="1" stop-color="%s"/></linearGradient></defs>'
            % (gid, x2, y2, top, bottom))


def rect(x, y, w, h, fill, rx=0, stroke=None, sw=1, extra=""):
    s = '<rect x="%s" y="%s" width="%s" height="%s" fill="%s"' % (fmt(x), fmt(y), fmt(w), fmt(h), fill)
    if rx:
        s += ' rx="%s"' % fmt(rx)
    if stroke:
        s += ' stroke="%s" stroke-width="%s"' % (stroke, fmt(sw))
    return s + extra + "/>"


def circle(cx, cy, r, fill, stroke=None, sw=1):
    s = '<circle cx="%s" cy="%s" r="%s" fill="%s"' % (fmt(cx), fmt(cy), fmt(r), fill)
    if stroke:
        s += ' stroke="%s" stroke-width="%s"' % (stroke, fmt(sw))
    return s + "/>"


def poly(points, fill, stroke=None, sw=1, join="round"):
    s = '<polygon points="%s" fill="%s"' % (" ".join("%s,%s" % (fmt(x), fmt(y)) for x, y in points), fill)
    if stroke:
        s += ' stroke="%s" stroke-width="%s" stroke-linejoin="%s"' % (stroke, fmt(sw), join)
    return s + "/>"


def line(points, stroke, sw=1.5, cap="round"):
    return ('<polyline points="%s" fill="none" stroke="%s" stroke-width="%s" stroke-linecap="%s" '
            'stroke-linejoin="round"/>' % (" ".join("%s,%s" % (fmt(x), fmt(y)) for x, y in points), stroke,
                                           fmt(sw), cap))


def path(d, fill="none", stroke=None, sw=1.5):
    s = '<path d="%s" fill="%s"' % (d, fill)
    if stroke:
        s += ' stroke="%s" stroke-width="%s" stroke-linecap="round" stroke-linejoin="round"' % (stroke, fmt(sw))
    return s + "/>"


def star_points(cx, cy, r, n=5, inner=0.4, rotation=-90):
    pts = []
    for i in range(2 * n):
        a = math.radians(rotation + i * 180.0 / n)
        rr = r if i % 2 == 0 else r * inner
        pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    return pts


def left_of(points, x_cut):
    """The part of a polygon left of a vertical line (one pass of polygon clipping)."""
    out = []
    for i, (x1, y1) in enumerate(points):
        x2, y2 = points[(i + 1) % len(points)]
        inside1, inside2 = x1 <= x_cut, x2 <= x_cut
        if inside1:
            out.append((x1, y1))
        if inside1 != inside2:
            t = (x_cut - x1) / (x2 - x1)
            out.append((x_cut, y1 + t * (y2 - y1)))
    return out


def star(cx, cy, r, fill, n=5, inner=0.4, stroke=None, sw=1):
    return poly(star_points(cx, cy, r, n, inner), fill, stroke, sw)


# --- Default pictures -------------------------------------------------------

def app_tile(size, top, bottom, glyph):
    r = size * 0.22
    pad = size * 0.04
    return (gradient("g", top, bottom)
            + rect(pad, pad, size - 2 * pad, size - 2 * pad, "url(#g)", r, "rgba(0,0,0,0.25)", size / 48)
            + glyph)


def app_glyph(size):
    c = size / 2
    # An "A" of three strokes, the shape of a generic app.
    return line([(c - size * 0.2, c + size * 0.22), (c, c - size * 0.24), (c + size * 0.2, c + size * 0.22)],
                "white", size * 0.07) + line([(c - size * 0.11, c + size * 0.06), (c + size * 0.11, c + size * 0.06)],
                                             "white", size * 0.07)


def person(size):
    c = size / 2
    return (app_tile(size, "#c9ced3", "#9aa1a8", "")
            + circle(c, size * 0.38, size * 0.16, "white")
            + path("M %s %s Q %s %s %s %s Z" % (fmt(size * 0.2), fmt(size * 0.88), fmt(c), fmt(size * 0.42),
                                               fmt(size * 0.8), fmt(size * 0.88)), "white"))


def book(size):
    s = size
    return (app_tile(s, "#f2e6cf", "#d8c39b", "")
            + rect(s * 0.26, s * 0.2, s * 0.48, s * 0.6, "#a4532f", s * 0.04)
            + rect(s * 0.3, s * 0.22, s * 0.42, s * 0.54, "#fdf8ee", s * 0.02)
            + rect(s * 0.26, s * 0.2, s * 0.08, s * 0.6, "#7d3a1f")
            + line([(s * 0.42, s * 0.36), (s * 0.64, s * 0.36)], INK_LIGHT, s * 0.025)
            + line([(s * 0.42, s * 0.44), (s * 0.64, s * 0.44)], INK_LIGHT, s * 0.025)
            + line([(s * 0.42, s * 0.52), (s * 0.58, s * 0.52)], INK_LIGHT, s * 0.025))


def purchase(size):
    s = size
    # A price tag.
    return (app_tile(s, "#fbe3b8", "#f0b95a", "")
            + poly([(s * 0.24, s * 0.3), (s * 0.56, s * 0.3), (s * 0.78, s * 0.52), (s * 0.56, s * 0.74),
                    (s * 0.24, s * 0.74)], "white", "#c98a20", s * 0.03)
            + circle(s * 0.34, s * 0.52, s * 0.05, "#c98a20"))


def defaults():
    for size in (36, 80):
        picture("default_account_%d" % size, size, size,
                "account picture when an account has none (account picker, add-account sheet, accounts)",
                person(size))
    for size in (72, 95):
        picture("default_app_%d" % size, size, size,
                "product picture when a product has no icon (graphs, product lists)",
                app_tile(size, "#7fb6f0", "#3b7dd8", app_glyph(size)))
    picture("default_book_95", 95, 95, "book picture when a book has no icon", book(95))
    picture("default_iap_95", 95, 95, "in-app purchase picture when it has no icon", purchase(95))
    picture("default_all_products_18", 18, 18, "\"All Products\" row of the product list",
            rect(1.5, 1.5, 7, 7, BLUE, 1.5) + rect(9.5, 1.5, 7, 7, GREEN, 1.5)
            + rect(1.5, 9.5, 7, 7, ORANGE, 1.5) + rect(9.5, 9.5, 7, 7, PURPLE, 1.5))
    picture("add_collection", 18, 18, "\"Add new collection\" row of the product list",
            circle(9, 9, 7.5, GREEN) + line([(9, 5), (9, 13)], "white", 2) + line([(5, 9), (13, 9)], "white", 2))


# --- Event icons ------------------------------------------------------------

def event_icon(color, glyph):
    return (gradient("g", color, color) + circle(8, 8, 7.5, color, "rgba(0,0,0,0.25)", 0.75) + glyph)


def events():
    w = "white"
    glyphs = {
        "adcampaign": (ORANGE, poly([(4, 7), (9, 4.5), (9, 11.5), (4, 9)], w) + rect(10, 6.5, 2, 3, w, 0.5)),
        "applefeature": (GOLD, star(8, 8.3, 5, w)),
        "launch": (RED, poly([(8, 3), (10.5, 8), (10, 12), (6, 12), (5.5, 8)], w) + circle(8, 7.5, 1, RED)),
        "majorfeature": (PURPLE, star(5.5, 8.5, 3.2, w) + star(10.5, 7.5, 3.2, w)),
        "misc": (INK_LIGHT, circle(5, 8, 1.2, w) + circle(8, 8, 1.2, w) + circle(11, 8, 1.2, w)),
        "newsfeature": (BLUE, rect(4, 4, 8, 8, w, 1) + line([(5.5, 6.5), (10.5, 6.5)], BLUE, 1)
                        + line([(5.5, 8.5), (10.5, 8.5)], BLUE, 1) + line([(5.5, 10.3), (9, 10.3)], BLUE, 1)),
        "newversion": (GREEN, line([(8, 12), (8, 4.5)], w, 2) + line([(5, 7.5), (8, 4.5), (11, 7.5)], w, 2)),
        "noteworthy": (ORANGE, line([(8, 4), (8, 9)], w, 2.2) + circle(8, 11.8, 1.2, w)),
        "pricedecrease": (GREEN, line([(8, 4), (8, 11.5)], w, 2) + line([(5, 8.5), (8, 11.5), (11, 8.5)], w, 2)),
        "priceincrease": (RED, line([(8, 12), (8, 4.5)], w, 2) + line([(5, 7.5), (8, 4.5), (11, 7.5)], w, 2)),
        "ranking": (BLUE, rect(4, 8, 2, 4, w) + rect(7, 5, 2, 7, w) + rect(10, 9.5, 2, 2.5, w)),
        "update": (BLUE, path("M 11.5 6.2 A 4 4 0 1 0 12 9.5", stroke=w, sw=1.8)
                   + poly([(12.8, 3.8), (12.8, 7.2), (9.6, 6.4)], w)),
        "whatshot": (RED, path("M 8 3.5 C 10.5 6 12 7.5 11 10.5 C 10.3 12.3 5.7 12.3 5 10.5 "
                               "C 4.3 8.5 6 7.5 6.5 6 C 7.3 7 7.8 7.6 8 8.5 C 8.8 7 8.7 5.5 8 3.5 Z", w)),
    }
    for name, (color, glyph) in sorted(glyphs.items()):
        picture("icon_event_" + name, 16, 16, "event marker of the \"%s\" kind (graphs, event lists)" % name,
                event_icon(color, glyph))


# --- Modules and sidebar ----------------------------------------------------

def module_glyph(name, color):
    if name == "dashboard":
        return (rect(5, 5, 9, 9, color, 2) + rect(18, 5, 9, 9, color, 2) + rect(5, 18, 9, 9, color, 2)
                + rect(18, 18, 9, 9, color, 2))
    if name == "stats":
        return (rect(5, 17, 5, 10, color, 1) + rect(13.5, 9, 5, 18, color, 1) + rect(22, 13, 5, 14, color, 1)
                + line([(4, 28.5), (28, 28.5)], color, 1.5))
    if name == "details":
        return (circle(14, 14, 7.5, "none", color, 3) + line([(19.5, 19.5), (27, 27)], color, 4))
    return (circle(16, 16, 11, "none", color, 2.5) + path(
        "M 19.5 11.5 C 18.5 10 13 9.8 13 12.8 C 13 16 19.5 15 19.5 18.8 C 19.5 22 13.5 22 12.3 20.3", stroke=color,
        sw=2.2) + line([(16, 7.5), (16, 24.5)], color, 2))


def modules():
    for name in ("dashboard", "stats", "details", "finances"):
        use = "module sidebar and main view: the %s module" % name
        picture(name + "_icon", 32, 32, use + " (normal)", module_glyph(name, "#6b7177"))
        picture(name + "_icon_selected", 32, 32, use + " (selected)", module_glyph(name, "white"))
        picture(name + "_icon_inactive", 32, 32, use + " (window not key)", module_glyph(name, "#a9adb1"))
    picture("selected_item", 72, 56, "module sidebar: behind the selected module",
            gradient("g", "#5d6369", "#3f4449") + rect(2, 2, 68, 52, "url(#g)", 8)
            + rect(2.5, 2.5, 67, 51, "none", 7.5, "rgba(255,255,255,0.15)", 1))


# --- Interface kit slices ----------------------------------------------------

def slice_body(part, cap, height, radius, fill, border):
    """One slice of a horizontal three-part image, drawn inside its own bounds: a
    rounded cap (left or right) or a one-pixel centre with the top and bottom edges."""
    h = float(height)
    if part in ("center", "middle"):
        return (rect(0, 0, 1, h, fill) + rect(0, 0, 1, 1, border) + rect(0, h - 1, 1, 1, border))
    r = min(radius, cap - 0.5, h / 2 - 0.5)
    outline = ("M %s 0.5 H %s A %s %s 0 0 0 0.5 %s V %s A %s %s 0 0 0 %s %s H %s"
               % (fmt(cap), fmt(r + 0.5), fmt(r), fmt(r), fmt(r + 0.5), fmt(h - r - 0.5), fmt(r), fmt(r),
                  fmt(r + 0.5), fmt(h - 0.5), fmt(cap)))
    shape = path(outline + " Z", fill) + path(outline, stroke=border, sw=1)
    if part == "right":
        shape = '<g transform="translate(%s,0) scale(-1,1)">%s</g>' % (fmt(cap), shape)
    return shape


def three_part(prefix, height, cap, top, bottom, border, use, names=("left", "center", "right"), radius=None,
               suffix=""):
    """A horizontal three-part image: rounded caps and a one-pixel-wide centre."""
    radius = height / 2 - 1 if radius is None else radius
    for part in names:
        width = 1 if part in ("center", "middle") else cap
        picture("%s_%s%s" % (prefix, part, suffix), width, height, use,
                gradient("g", top, bottom) + slice_body(part, cap, height, radius, "url(#g)", border))


def kit():
    # Buttons of the light and dark sets, by state.
    # The light set is a warm mid tone: its titles are white.
    states = {"inactive": ("#cdc5b8", "#bdb3a4", "#a69c8e"), "normal": ("#b5a68e", "#948367", "#7b6c55"),
              "pressed": ("#8a7a62", "#a0907a", "#6d5f4a")}
    dark = {"inactive": ("#6a6e72", "#5a5e62", "#4a4d50"), "normal": ("#5a5f64", "#33373b", "#26292c"),
            "pressed": ("#2c3034", "#44484c", "#1f2124")}
    for state, (top, bottom, border) in states.items():
        three_part("button_" + state, 24, 6, top, bottom, border, "push buttons, light set (%s)" % state, radius=4)
    for state, (top, bottom, border) in dark.items():
        three_part("darkbutton_" + state, 24, 6, top, bottom, border, "push buttons, dark set (%s)" % state, radius=4)

    # The download button, normal and light, by state; its progress wells and bar.
    for light, look in (("", ("#6fae3c", "#4c8a22", "#3d6f1b")), ("light_", ("#fbfbfb", "#dcdcdc", "#a7a7a7"))):
        for state, shift in (("disabled", None), ("normal", 0), ("pressed", -1)):
            top, bottom, border = look
            if shift is None:
                top, bottom, border = ("#e9e9e9", "#dadada", "#c4c4c4")
            elif shift < 0:
                top, bottom = bottom, top
            for part in ("left", "center", "right"):
                width = 1 if part == "center" else 8
                body = gradient("g", top, bottom) + slice_body(part, 8, 24, 5, "url(#g)", border)
                picture("button_download_%s%s_%s" % (light, part, state), width, 24,
                        "download button%s (%s)" % (" of the activity window" if light else "", state), body)
    for light, (top, bottom, border) in (("", ("#3a3e42", "#55595d", "#26292c")),
                                         ("light_", ("#cfd2d4", "#e9eaeb", "#a3a7aa"))):
        three_part("button_progress_light" if light else "button_progress", 24, 8, top, bottom, border,
                   "download button: the well behind its progress bar")
    three_part("activity_progressbar", 24, 8, "#8cd05a", "#4f9a26", "#3d7a1c", "download button: the progress bar")
    # One slanted stripe per tile, inside the tile, so the tiles join into a band of stripes.
    stripes = poly([(0, 24), (10, 0), (16, 0), (6, 24)], "#cfe8bd")
    picture("activity_querybar_center", 16, 24, "download button: the moving pattern while a download waits",
            rect(0, 0, 16, 24, "#e9f4e0") + stripes)

    # The back button and the grey pill badge: mid greys, as their titles are white.
    back = (("", ("#a3a9af", "#858b91")), ("_selected", ("#747a80", "#8c9298")))
    for selected, (top, bottom) in back:
        three_part("back_button", 24, 12, top, bottom, "#6a7076", "back button%s" % (" (pressed)" if selected else ""),
                   names=("left", "middle", "right"), radius=4, suffix=selected)
    PICTURES[:] = [p for p in PICTURES if p[0] != "back_button_left" and p[0] != "back_button_left_selected"]
    for selected, (top, bottom) in back:
        # The left cap points back.
        body = (gradient("g", top, bottom)
                + poly([(0.8, 12), (10, 0.5), (14, 0.5), (14, 23.5), (10, 23.5)], "url(#g)", "#6a7076", 1))
        picture("back_button_left" + selected, 14, 24, "back button%s" % (" (pressed)" if selected else ""), body)
    three_part("IAP_grey_pill", 12, 6, "#9aa0a6", "#858b91", "#7a8086", "badge of in-app purchases (grey pill)",
               names=("left", "middle", "right"))

    # Vertical divider, product widget frame, folder tabs.
    picture("divider_top", 2, 6, "vertical divider: top end",
            gradient("g", "rgba(0,0,0,0)", "rgba(0,0,0,0.25)") + rect(0, 0, 1, 6, "url(#g)")
            + rect(1, 0, 1, 6, "rgba(255,255,255,0.6)"))
    picture("divider_center", 2, 1, "vertical divider: middle (stretched)",
            rect(0, 0, 1, 1, "rgba(0,0,0,0.25)") + rect(1, 0, 1, 1, "rgba(255,255,255,0.6)"))
    picture("divider_bottom", 2, 6, "vertical divider: bottom end",
            gradient("g", "rgba(0,0,0,0.25)", "rgba(0,0,0,0)") + rect(0, 0, 1, 6, "url(#g)")
            + rect(1, 0, 1, 6, "rgba(255,255,255,0.6)"))
    head = gradient("g", "#6d7379", "#4d5257")
    picture("widget_topLeftCorner", 16, 32, "product widget: header, left corner",
            head + path("M 0.5 32 L 0.5 14.5 A 14 14 0 0 1 14.5 0.5 L 16 0.5 L 16 32 Z", "url(#g)"))
    picture("widget_topEdgeFill", 1, 32, "product widget: header, middle (stretched)", head + rect(0, 0.5, 1, 31.5, "url(#g)"))
    picture("widget_topRightCorner", 16, 32, "product widget: header, right corner",
            head + path("M 15.5 32 L 15.5 14.5 A 14 14 0 0 0 1.5 0.5 L 0 0.5 L 0 32 Z", "url(#g)"))
    foot = gradient("g", "#f7f7f7", "#e6e6e6")
    picture("widget_bottomLeftCorner", 16, 16, "product widget: bottom, left corner",
            foot + path("M 0.5 0 L 0.5 1.5 A 14 14 0 0 0 14.5 15.5 L 16 15.5 L 16 0 Z", "url(#g)", "#c4c4c4", 1))
    picture("widget_bottomEdgeFill", 1, 16, "product widget: bottom, middle (stretched)",
            foot + rect(0, 0, 1, 15.5, "url(#g)") + rect(0, 15, 1, 1, "#c4c4c4"))
    picture("widget_bottomRightCorner", 16, 16, "product widget: bottom, right corner",
            foot + path("M 15.5 0 L 15.5 1.5 A 14 14 0 0 1 1.5 15.5 L 0 15.5 L 0 0 Z", "url(#g)", "#c4c4c4", 1))
    # Folder tabs: one tab is 145 x 74, its top 31 points standing above the folder
    # body; the corners join the body's shoulders (63 high) to its top (43 high).
    picture("folder_left_corner", 26, 21, "folder tabs: the folder body's shoulder left of the selected tab",
            path("M 0 0 C 13 0 13 21 26 21 L 0 21 Z", "#000000"))
    picture("folder_right_corner", 26, 21, "folder tabs: the folder body's shoulder right of the selected tab",
            path("M 26 0 C 13 0 13 21 0 21 L 26 21 Z", "#000000"))
    for colour, (top, bottom) in (("green", ("#7cbd4a", "#5a9a2e")), ("gold", ("#e8c15a", "#c99a2c")),
                                  ("orange", ("#f09a4e", "#d4742a"))):
        speckle = "".join(circle((i * 7) % 32 + 0.5, (i * 11) % 28 + 0.5, 0.6, "rgba(255,255,255,0.12)")
                          for i in range(24))
        picture("tab_texture_" + colour, 32, 28, "folder tabs: texture of the selected tab (%s)" % colour,
                gradient("g", top, bottom) + rect(0, 0, 32, 28, "url(#g)") + speckle)
    picture("tab_nonselected_mask", 145, 74, "folder tabs: the shape of one tab (opaque where the tab is)",
            path("M 0 74 L 0 31 C 12 31 10 0 26 0 L 119 0 C 135 0 133 31 145 31 L 145 74 Z", "#000000"))
    picture("tab_nonselected_noise", 145, 74, "folder tabs: grain of the tabs not selected",
            rect(0, 0, 145, 74, "#dadada") + "".join(
                rect((i * 17) % 145, (i * 7) % 74, 1, 1, "rgba(0,0,0,0.3)") for i in range(240)))

    # Paging arrows, grips, header tile, backgrounds.
    for side, pts in (("left", [(11, 4), (5, 10), (11, 16)]), ("right", [(7, 4), (13, 10), (7, 16)])):
        for state, colour in (("normal", INK_LIGHT), ("pressed", INK)):
            picture("scroller_%s_%s" % (side, state), 18, 20, "paging view: %s arrow (%s)" % (side, state),
                    line(pts, colour, 2.5))
    grip = "".join(circle(x, y, 1, "#8d9297") for x in (3, 7) for y in (3, 7, 11))
    picture("SplitviewGrabber", 10, 14, "split view: the divider's grip", grip)
    picture("grabber_normal", 10, 14, "grip view", grip)
    picture("background_header_tile", 16, 64, "background of the account header (tiled)",
            gradient("g", "#4f555b", "#2e3236") + rect(0, 0, 16, 64, "url(#g)")
            + rect(0, 0, 16, 1, "rgba(255,255,255,0.12)"))
    backgrounds = (("dashboard_background", "#e8e6e1", "#d9d6cf", "Default"),
                   ("dashboard_background_2", "#5f6469", "#43474b", "Graphite"),
                   ("dashboard_background_3", "#b8ab94", "#9d8f77", "Cloth"),
                   ("dashboard_background_4", "#a3a6a6", "#8a8d8d", "Stone"))
    for name, top, bottom, title in backgrounds:
        weave = "".join(rect(x, 0, 1, 128, "rgba(255,255,255,0.05)") for x in range(0, 128, 4))
        picture(name, 128, 128, "dashboard background \"%s\" (tiled; preferences preview)" % title,
                gradient("g", top, bottom) + rect(0, 0, 128, 128, "url(#g)") + weave)

    # Small controls and markers.
    chevron = line([(3, 4), (8, 9), (13, 4)], INK, 2)
    for name in ("analysis", "reports", "reviews", "sorting", "stats"):
        picture("chevron_" + name, 16, 12, "pop-up menu chevron (%s)" % name, chevron)
    picture("disclosure_down", 12, 12, "product list: section open", poly([(2, 4), (10, 4), (6, 9)], INK_LIGHT))
    picture("disclosure_up", 12, 12, "product list: section closed", poly([(2, 8), (10, 8), (6, 3)], INK_LIGHT))
    picture("activity_disclosure_open", 12, 12, "activity pane: messages shown", poly([(2, 4), (10, 4), (6, 9)], "white"))
    picture("activity_disclosure_issues", 12, 12, "activity pane: messages with issues",
            circle(6, 6, 5.5, ORANGE) + line([(6, 3), (6, 6.5)], "white", 1.6) + circle(6, 8.8, 0.9, "white"))
    picture("account_drop_down", 12, 8, "account picker: drop-down arrow", poly([(1, 1.5), (11, 1.5), (6, 7)], "white"))
    picture("accept", 16, 16, "message log: no unread problems",
            circle(8, 8, 7, GREEN, "#3f7a1c", 1) + line([(4.5, 8.2), (7, 10.7), (11.5, 5.5)], "white", 1.8))
    picture("exclamation", 16, 16, "message log: entry with a problem",
            poly([(8, 1), (15.5, 14.5), (0.5, 14.5)], GOLD, "#b88a10", 1)
            + line([(8, 5.5), (8, 9.8)], INK, 1.8) + circle(8, 12.3, 1, INK))
    picture("icon_add", 10, 10, "buttons titled \"+\"", line([(5, 1), (5, 9)], "white", 2) + line([(1, 5), (9, 5)], "white", 2))
    picture("icon_minus", 10, 10, "buttons titled \"-\"", line([(1, 5), (9, 5)], "white", 2))
    box = rect(1.5, 1.5, 13, 13, "white", 3, "#9aa0a5", 1)
    tick = line([(4.5, 8), (7, 10.5), (11.5, 5)], GREEN, 2)
    picture("icon_checked", 16, 16, "check box: on", box + tick)
    picture("icon_unchecked", 16, 16, "check box: off", box)
    ring = circle(8, 8, 6.5, "white", "#9aa0a5", 1)
    picture("icon_checkmark", 16, 16, "round check box: on", circle(8, 8, 6.5, GREEN) + line([(4.8, 8), (7, 10.3), (11.2, 5.6)], "white", 2))
    picture("icon_checkcircle", 16, 16, "round check box: off", ring)
    picture("icon_stats_sharing", 16, 16, "stats widget: share",
            rect(2.5, 6.5, 11, 8, "none", 1.5, INK, 1.5) + line([(8, 10), (8, 1.8)], INK, 1.5)
            + line([(5.2, 4.5), (8, 1.8), (10.8, 4.5)], INK, 1.5))
    picture("rank_up", 9, 9, "ranking change: up", poly([(4.5, 1), (8.5, 7.5), (0.5, 7.5)], GREEN))
    picture("rank_down", 9, 9, "ranking change: down", poly([(0.5, 1.5), (8.5, 1.5), (4.5, 8)], RED))

    # Stars of the ratings.
    def stars(prefix, size, colour, use):
        s = size / 2.0
        shape = star_points(s, s + size * 0.04, s - 0.5, 5, 0.45)
        picture(prefix + "_empty", size, size, use + " (empty)", poly(shape, "none", INK_LIGHT, 1))
        picture(prefix + "_full", size, size, use + " (full)", poly(shape, colour, "#b5861a", 0.75))
        picture(prefix + "_half", size, size, use + " (half)",
                poly(shape, "none", INK_LIGHT, 1) + poly(left_of(shape, s), colour))
    stars("star", 14, GOLD, "star rating")
    stars("star_reviewslegend", 11, GOLD, "ratings legend of the reviews")

    # Palette previews of the preferences: the six graph palettes as bars.
    palettes = {
        "default": [(0.63, 0.87, 0.3), (0.98, 0.82, 0.44), (0.19, 0.67, 0.62), (0.94, 0.57, 0.38), (0.79, 0.55, 0.93), (0.51, 0.55, 0.58)],
        "autumn": [(0.87, 0.37, 0.35), (0.87, 0.58, 0.39), (0.81, 0.8, 0.75), (0.58, 0.43, 0.57), (0.94, 0.15, 0.33), (0.36, 0.16, 0.21)],
        "countryside": [(0.41, 0.56, 0.56), (0.97, 0.91, 0.57), (0.65, 0.41, 0.25), (0.89, 0.66, 0.37), (0.61, 0.65, 0.6), (0.38, 0.34, 0.3)],
        "euroliner": [(0.69, 0.36, 0.35), (0.73, 0.75, 0.28), (0.3, 0.5, 0.54), (0.97, 0.39, 0.24), (0.98, 0.84, 0.59), (0.22, 0.16, 0.33)],
        "flowerbed": [(0.42, 1.0, 0.76), (0.97, 0.45, 0.68), (0.63, 0.77, 0.85), (0.98, 0.86, 0.36), (0.29, 0.72, 0.93), (0.8, 0.75, 0.93)],
        "flyboy": [(0.22, 0.4, 0.57), (0.89, 0.36, 0.15), (0.63, 0.37, 0.13), (0.36, 0.56, 0.68), (0.89, 0.68, 0.29), (0.79, 0.79, 0.79)],
    }
    heights = (30, 44, 22, 52, 36, 26)
    for name, colours in palettes.items():
        bars = "".join(rect(10 + i * 18, 70 - heights[i], 14, heights[i],
                            "#%02x%02x%02x" % tuple(int(round(c * 255)) for c in colours[i]), 1.5)
                       for i in range(6))
        picture("prefs_graph_" + name, 128, 80, "preferences: preview of the \"%s\" graph palette" % name,
                rect(0.5, 0.5, 127, 79, PAPER, 6, EDGE) + line([(8, 70.5), (120, 70.5)], EDGE, 1) + bars)


def flags():
    for code, name, body in image_flags.flags(os.path.join(ROOT, "resources", "CountryDetails.plist")):
        picture(code.lower(), 16, 16, "flag of %s" % name, body, (0, 0, 96, 96))
    picture("globe", 16, 16, "all stores (in place of a flag)", image_flags.globe(), (0, 0, 96, 96))


def write(check):
    defaults()
    events()
    modules()
    kit()
    flags()
    names = [p[0] for p in PICTURES]
    duplicates = sorted({n for n in names if names.count(n) > 1})
    if duplicates:
        sys.exit("pictures drawn twice: %s" % ", ".join(duplicates))
    files = {}
    for name, width, height, use, body, view in PICTURES:
        files[name + ".svg"] = svg_text(width, height, body, view)
    files["README.md"] = readme()
    if check:
        stale = [f for f, text in files.items()
                 if not os.path.exists(os.path.join(OUT, f)) or open(os.path.join(OUT, f)).read() != text]
        extra = [f for f in os.listdir(OUT) if f not in files] if os.path.isdir(OUT) else []
        if stale or extra:
            sys.exit("resources/images differs from tools/make_images.py: %s" % ", ".join(sorted(stale + extra)))
        return
    os.makedirs(OUT, exist_ok=True)
    for f in os.listdir(OUT):
        if f not in files:
            os.remove(os.path.join(OUT, f))
    for f, text in files.items():
        with open(os.path.join(OUT, f), "w") as out:
            out.write(text)
    print("%d pictures written to %s" % (len(PICTURES), OUT))


def readme():
    rows = ["| `%s` | %d × %d | %s |" % (name, width, height, use)
            for name, width, height, use, _, _ in sorted(PICTURES, key=lambda p: p[0].lower())]
    return """# The application's pictures

Every picture the application shows by name, one SVG drawing per name, drawn by
`tools/make_images.py` (flags from the descriptions in `tools/image_flags.py`).
Edit the script, never the files, and run it again; `tools/make_images.py --check`
tells whether this folder matches it.

Pictures are looked up by name (`platform::bundleImage`): "de", "de.png" and
"de@2x.png" are the drawing `de.svg`, the last at twice its size. Sizes are the
interface's logical pixels. Three-part images (names ending in `_left`, `_center`
or `_middle`, `_right`) are caps at their own width around a one-pixel centre that
is stretched; `divider_*` is the vertical kind (top, centre, bottom). Flags are
drawn 16 × 16 with the flag across the middle, so that the 16 × 16 small icon of
a store front keeps the flag's proportions.

`tests/desktop/images_test.cpp` checks that every name below and every picture
name the code asks for is here and renders at its size.

| Name | Size | Where it is used |
|---|---|---|
""" + "\n".join(rows) + "\n"


if __name__ == "__main__":
    write("--check" in sys.argv[1:])
