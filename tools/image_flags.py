"""Flags of the store countries, drawn from short descriptions.

A flag is a list of layers painted in order over a 96 x 64 field (x and y given as
fractions of the width and height). The layers:

    ("h", colours[, weights])     horizontal stripes, top to bottom
    ("v", colours[, weights])     vertical stripes, hoist to fly
    ("rect", colour, x, y, w, h)
    ("tri", colour, depth)        triangle at the hoist reaching `depth` of the width
    ("poly", colour, [(x, y)...])
    ("disc", colour, x, y, r)     r as a fraction of the height
    ("ring", colour, x, y, r, width)
    ("star", colour, x, y, r[, points])
    ("crescent", colour, x, y, r, background)
    ("nordic", colour, width[, inner colour, inner width])  cross shifted to the hoist
    ("cross", colour, width)      centred cross
    ("saltire", colour, width)
    ("halfdisc", colour, x, y, r) the lower half of a disc
    ("band", colour, width, rising)  diagonal band corner to corner
    ("canton_union",)             the union flag in the upper hoist quarter
    ("union",)                    the union flag over the whole field

They are simplified on purpose: they are shown 16 pixels wide.
"""

import math
import plistlib

W, H = 96.0, 64.0

RED = "#d8262e"
DARK_RED = "#a4232b"
MAROON = "#8a1538"
ORANGE = "#f28c1f"
SAFFRON = "#ff9933"
YELLOW = "#fcd116"
GOLD = "#e4b41e"
GREEN = "#009a49"
DARK_GREEN = "#006b3f"
LIGHT_GREEN = "#3fae49"
BLUE = "#0a3d91"
NAVY = "#012169"
MID_BLUE = "#0055a4"
SKY = "#74acdf"
LIGHT_BLUE = "#4aa3df"
CYAN = "#00a2d6"
WHITE = "#ffffff"
BLACK = "#111111"
BROWN = "#8b4513"


def f(v):
    return ("%.2f" % v).rstrip("0").rstrip(".")


def pts(points):
    return " ".join("%s,%s" % (f(x * W), f(y * H)) for x, y in points)


def star_points(cx, cy, r, n=5, inner=0.4, rotation=-90):
    out = []
    for i in range(2 * n):
        a = math.radians(rotation + i * 180.0 / n)
        rr = r if i % 2 == 0 else r * inner
        out.append((cx * W + rr * H * math.cos(a), cy * H + rr * H * math.sin(a)))
    return " ".join("%s,%s" % (f(x), f(y)) for x, y in out)


def stripes(colours, weights, horizontal):
    weights = weights or [1] * len(colours)
    total = float(sum(weights))
    out, at = [], 0.0
    for colour, weight in zip(colours, weights):
        size = weight / total
        if horizontal:
            out.append('<rect x="0" y="%s" width="%s" height="%s" fill="%s"/>' % (f(at * H), f(W), f(size * H + 0.3), colour))
        else:
            out.append('<rect x="%s" y="0" width="%s" height="%s" fill="%s"/>' % (f(at * W), f(size * W + 0.3), f(H), colour))
        at += size
    return "".join(out)


def diagonal(x, y, w, h, width, rising):
    """The band of the width along a diagonal of the rectangle, cut to the rectangle."""
    theta = math.atan2(h, w)
    a = (width / 2) / math.sin(theta)
    b = (width / 2) / math.cos(theta)
    band = [(x, y), (x + a, y), (x + w, y + h - b), (x + w, y + h), (x + w - a, y + h), (x, y + b)]
    if rising:
        band = [(px, 2 * y + h - py) for px, py in band]
    return '<polygon points="%s" fill="%%s"/>' % " ".join("%s,%s" % (f(px), f(py)) for px, py in band)


def union(x, y, w, h):
    """The union flag in the rectangle."""
    s = min(w, h)
    out = '<rect x="%s" y="%s" width="%s" height="%s" fill="%s"/>' % (f(x), f(y), f(w), f(h), NAVY)
    for rising in (False, True):
        out += diagonal(x, y, w, h, s * 0.3, rising) % WHITE
        out += diagonal(x, y, w, h, s * 0.1, rising) % "#c8102e"
    for colour, width in ((WHITE, s * 0.34), ("#c8102e", s * 0.2)):
        out += ('<rect x="%s" y="%s" width="%s" height="%s" fill="%s"/><rect x="%s" y="%s" width="%s" height="%s" fill="%s"/>'
                % (f(x + w / 2 - width / 2), f(y), f(width), f(h), colour, f(x), f(y + h / 2 - width / 2), f(w), f(width), colour))
    return out


def layer(shape):
    kind = shape[0]
    if kind == "h":
        return stripes(shape[1], shape[2] if len(shape) > 2 else None, True)
    if kind == "v":
        return stripes(shape[1], shape[2] if len(shape) > 2 else None, False)
    if kind == "rect":
        _, colour, x, y, w, h = shape
        return '<rect x="%s" y="%s" width="%s" height="%s" fill="%s"/>' % (f(x * W), f(y * H), f(w * W), f(h * H), colour)
    if kind == "tri":
        _, colour, depth = shape
        return '<polygon points="%s" fill="%s"/>' % (pts([(0, 0), (depth, 0.5), (0, 1)]), colour)
    if kind == "poly":
        return '<polygon points="%s" fill="%s"/>' % (pts(shape[2]), shape[1])
    if kind == "disc":
        _, colour, x, y, r = shape
        return '<circle cx="%s" cy="%s" r="%s" fill="%s"/>' % (f(x * W), f(y * H), f(r * H), colour)
    if kind == "ring":
        _, colour, x, y, r, width = shape
        return ('<circle cx="%s" cy="%s" r="%s" fill="none" stroke="%s" stroke-width="%s"/>'
                % (f(x * W), f(y * H), f(r * H), colour, f(width * H)))
    if kind == "star":
        n = shape[5] if len(shape) > 5 else 5
        return '<polygon points="%s" fill="%s"/>' % (star_points(shape[2], shape[3], shape[4], n), shape[1])
    if kind == "crescent":
        _, colour, x, y, r, background = shape
        return ('<circle cx="%s" cy="%s" r="%s" fill="%s"/><circle cx="%s" cy="%s" r="%s" fill="%s"/>'
                % (f(x * W), f(y * H), f(r * H), colour, f(x * W + r * H * 0.32), f(y * H), f(r * H * 0.82), background))
    if kind == "nordic":
        colour, width = shape[1], shape[2]
        out = ('<rect x="%s" y="0" width="%s" height="%s" fill="%s"/><rect x="0" y="%s" width="%s" height="%s" fill="%s"/>'
               % (f(W * 0.36 - width * H / 2), f(width * H), f(H), colour, f(H / 2 - width * H / 2), f(W), f(width * H), colour))
        if len(shape) > 3:
            out += layer(("nordic", shape[3], shape[4]))
        return out
    if kind == "cross":
        colour, width = shape[1], shape[2]
        return ('<rect x="%s" y="0" width="%s" height="%s" fill="%s"/><rect x="0" y="%s" width="%s" height="%s" fill="%s"/>'
                % (f(W / 2 - width * H / 2), f(width * H), f(H), colour, f(H / 2 - width * H / 2), f(W), f(width * H), colour))
    if kind == "saltire":
        colour, width = shape[1], shape[2]
        return (diagonal(0, 0, W, H, width * H, False) + diagonal(0, 0, W, H, width * H, True)) % (colour, colour)
    if kind == "band":
        colour, width, rising = shape[1], shape[2], shape[3]
        return diagonal(0, 0, W, H, width * H, rising) % colour
    if kind == "halfdisc":
        _, colour, x, y, r = shape
        return ('<path d="M%s %sA%s %s 0 0 0 %s %sZ" fill="%s"/>'
                % (f(x * W - r * H), f(y * H), f(r * H), f(r * H), f(x * W + r * H), f(y * H), colour))
    if kind == "canton_union":
        return union(0, 0, W / 2, H / 2)
    if kind == "union":
        return union(0, 0, W, H)
    raise ValueError("unknown flag layer %r" % (kind,))


def ensign(colour, *extra):
    return [("rect", colour, 0, 0, 1, 1), ("canton_union",)] + list(extra)


def stars_row(colour, y, xs, r):
    return [("star", colour, x, y, r) for x in xs]


def us_stripes(colours, count):
    return ("h", [colours[i % 2] for i in range(count)])


FLAGS = {
    "AE": [("h", [GREEN, WHITE, BLACK]), ("rect", RED, 0, 0, 0.26, 1)],
    "AF": [("v", [BLACK, RED, GREEN]), ("ring", WHITE, 0.5, 0.5, 0.2, 0.05)],
    "AG": [("rect", RED, 0, 0, 1, 1), ("poly", BLACK, [(0.02, 0), (0.98, 0), (0.5, 1)]),
           ("poly", "#0072c6", [(0.28, 0.42), (0.72, 0.42), (0.62, 0.64), (0.38, 0.64)]),
           ("poly", WHITE, [(0.38, 0.64), (0.62, 0.64), (0.5, 1)]), ("star", YELLOW, 0.5, 0.3, 0.16, 8)],
    "AI": ensign(NAVY, ("rect", WHITE, 0.7, 0.3, 0.16, 0.4), ("rect", ORANGE, 0.7, 0.55, 0.16, 0.15)),
    "AL": [("rect", "#e41e20", 0, 0, 1, 1),
           ("poly", BLACK, [(0.5, 0.18), (0.62, 0.32), (0.74, 0.26), (0.66, 0.5), (0.58, 0.8), (0.5, 0.7),
                            (0.42, 0.8), (0.34, 0.5), (0.26, 0.26), (0.38, 0.32)])],
    "AM": [("h", ["#d90012", "#0033a0", "#f2a800"])],
    "AO": [("h", ["#cc092f", BLACK]), ("ring", YELLOW, 0.5, 0.5, 0.2, 0.06), ("star", YELLOW, 0.44, 0.4, 0.1)],
    "AR": [("h", [SKY, WHITE, SKY]), ("disc", "#f6b40e", 0.5, 0.5, 0.1)],
    "AT": [("h", ["#ed2939", WHITE, "#ed2939"])],
    "AU": ensign(NAVY, ("star", WHITE, 0.25, 0.75, 0.16, 7), ("star", WHITE, 0.75, 0.2, 0.08, 7),
                 ("star", WHITE, 0.64, 0.48, 0.08, 7), ("star", WHITE, 0.86, 0.42, 0.08, 7),
                 ("star", WHITE, 0.75, 0.82, 0.08, 7)),
    "AZ": [("h", ["#00b5e2", "#ef3340", "#509e2f"]), ("crescent", WHITE, 0.47, 0.5, 0.14, "#ef3340"),
           ("star", WHITE, 0.56, 0.5, 0.06, 8)],
    "BA": [("rect", "#002395", 0, 0, 1, 1), ("poly", "#fecb00", [(0.28, 0), (0.74, 0), (0.74, 1)])]
          + [("star", WHITE, 0.2 + i * 0.085, 0.06 + i * 0.15, 0.06) for i in range(7)],
    "BB": [("v", ["#00267f", "#ffc726", "#00267f"]),
           ("poly", BLACK, [(0.42, 0.25), (0.46, 0.25), (0.47, 0.5), (0.49, 0.5), (0.49, 0.2), (0.51, 0.2),
                            (0.51, 0.5), (0.53, 0.5), (0.54, 0.25), (0.58, 0.25), (0.55, 0.6), (0.52, 0.6),
                            (0.52, 0.8), (0.48, 0.8), (0.48, 0.6), (0.45, 0.6)])],
    "BE": [("v", [BLACK, "#fdda24", "#ef3340"])],
    "BF": [("h", ["#ef2b2d", GREEN]), ("star", YELLOW, 0.5, 0.5, 0.18)],
    "BG": [("h", [WHITE, "#00966e", "#d62612"])],
    "BH": [("rect", "#ce1126", 0, 0, 1, 1),
           ("poly", WHITE, [(0, 0), (0.25, 0), (0.35, 0.1), (0.25, 0.2), (0.35, 0.3), (0.25, 0.4), (0.35, 0.5),
                            (0.25, 0.6), (0.35, 0.7), (0.25, 0.8), (0.35, 0.9), (0.25, 1), (0, 1)])],
    "BJ": [("h", ["#fcd116", "#e8112d"]), ("rect", "#008751", 0, 0, 0.4, 1)],
    "BM": ensign("#cf142b", ("rect", WHITE, 0.66, 0.34, 0.18, 0.26), ("poly", WHITE, [(0.66, 0.6), (0.84, 0.6), (0.75, 0.74)]),
                 ("disc", "#c8102e", 0.75, 0.5, 0.07)),
    "BN": [("rect", "#f7e017", 0, 0, 1, 1), ("band", WHITE, 0.22, False), ("band", BLACK, 0.12, False),
           ("disc", "#cf1126", 0.5, 0.5, 0.16)],
    "BO": [("h", ["#d52b1e", "#f9e300", "#007934"])],
    "BR": [("rect", "#009c3b", 0, 0, 1, 1), ("poly", "#ffdf00", [(0.08, 0.5), (0.5, 0.1), (0.92, 0.5), (0.5, 0.9)]),
           ("disc", "#002776", 0.5, 0.5, 0.22)],
    "BS": [("h", ["#00778b", "#ffc72c", "#00778b"]), ("tri", BLACK, 0.4)],
    "BT": [("poly", "#ffd520", [(0, 0), (1, 0), (0, 1)]), ("poly", "#ff4e12", [(1, 0), (1, 1), (0, 1)]),
           ("disc", WHITE, 0.5, 0.5, 0.17)],
    "BW": [("h", ["#75aadb", WHITE, BLACK, WHITE, "#75aadb"], [9, 1, 4, 1, 9])],
    "BY": [("h", ["#c8313e", "#4aa657"], [2, 1]), ("rect", WHITE, 0, 0, 0.1, 1), ("rect", "#c8313e", 0.03, 0, 0.04, 1)],
    "BZ": [("h", ["#ce1126", "#003f87", "#ce1126"], [1, 8, 1]), ("disc", WHITE, 0.5, 0.5, 0.27),
           ("ring", "#4a7c2b", 0.5, 0.5, 0.24, 0.04)],
    "CA": [("v", ["#d80621", WHITE, "#d80621"], [1, 2, 1]), ("star", "#d80621", 0.5, 0.52, 0.26, 11)],
    "CD": [("rect", "#007fff", 0, 0, 1, 1), ("band", YELLOW, 0.32, True), ("band", "#ce1021", 0.22, True),
           ("star", YELLOW, 0.16, 0.24, 0.14)],
    "CG": [("poly", "#009543", [(0, 0), (0.6, 0), (0, 1)]), ("poly", "#dc241f", [(1, 0), (1, 1), (0.4, 1)]),
           ("poly", "#fbde4a", [(0.6, 0), (1, 0), (0.4, 1), (0, 1)])],
    "CH": [("rect", "#da291c", 0, 0, 1, 1), ("rect", WHITE, 0.44, 0.2, 0.12, 0.6), ("rect", WHITE, 0.32, 0.41, 0.36, 0.18)],
    "CI": [("v", ["#f77f00", WHITE, "#009e60"])],
    "CL": [("h", [WHITE, "#d52b1e"]), ("rect", "#0039a6", 0, 0, 0.34, 0.5), ("star", WHITE, 0.17, 0.25, 0.12)],
    "CM": [("v", ["#007a5e", "#ce1126", "#fcd116"]), ("star", "#fcd116", 0.5, 0.5, 0.13)],
    "CN": [("rect", "#de2910", 0, 0, 1, 1), ("star", "#ffde00", 0.17, 0.27, 0.15),
           ("star", "#ffde00", 0.34, 0.1, 0.05), ("star", "#ffde00", 0.4, 0.2, 0.05),
           ("star", "#ffde00", 0.4, 0.35, 0.05), ("star", "#ffde00", 0.34, 0.45, 0.05)],
    "CO": [("h", ["#fcd116", "#003893", "#ce1126"], [2, 1, 1])],
    "CR": [("h", ["#002b7f", WHITE, "#ce1126", WHITE, "#002b7f"], [1, 1, 2, 1, 1])],
    "CV": [("h", ["#003893", WHITE, "#cf2027", WHITE, "#003893"], [6, 1, 1, 1, 3]),
           ("ring", "#f7d116", 0.38, 0.64, 0.2, 0.04)],
    "CY": [("rect", WHITE, 0, 0, 1, 1),
           ("poly", "#d57800", [(0.3, 0.42), (0.5, 0.3), (0.72, 0.28), (0.6, 0.42), (0.42, 0.5)]),
           ("poly", "#4e5b31", [(0.38, 0.7), (0.5, 0.62), (0.62, 0.7), (0.5, 0.66)])],
    "CZ": [("h", [WHITE, "#d7141a"]), ("tri", "#11457e", 0.5)],
    "DE": [("h", [BLACK, "#dd0000", "#ffce00"])],
    "DK": [("rect", "#c8102e", 0, 0, 1, 1), ("nordic", WHITE, 0.14)],
    "DM": [("rect", "#006b3f", 0, 0, 1, 1), ("cross", YELLOW, 0.18), ("cross", BLACK, 0.12), ("cross", WHITE, 0.06),
           ("disc", "#d41c30", 0.5, 0.5, 0.22), ("disc", "#9c6ab0", 0.5, 0.5, 0.09)],
    "DO": [("rect", "#002d62", 0, 0, 0.5, 0.5), ("rect", "#ce1126", 0.5, 0, 0.5, 0.5),
           ("rect", "#ce1126", 0, 0.5, 0.5, 0.5), ("rect", "#002d62", 0.5, 0.5, 0.5, 0.5), ("cross", WHITE, 0.14)],
    "DZ": [("v", ["#006233", WHITE]), ("crescent", "#d21034", 0.5, 0.5, 0.25, WHITE), ("star", "#d21034", 0.57, 0.5, 0.1)],
    "EC": [("h", ["#ffdd00", "#034ea2", "#ed1c24"], [2, 1, 1]), ("disc", "#7a5c2e", 0.5, 0.45, 0.12)],
    "EE": [("h", ["#0072ce", BLACK, WHITE])],
    "EG": [("h", ["#ce1126", WHITE, BLACK]), ("poly", "#c09300", [(0.46, 0.38), (0.54, 0.38), (0.56, 0.6), (0.44, 0.6)])],
    "ES": [("h", ["#aa151b", "#f1bf00", "#aa151b"], [1, 2, 1]), ("rect", "#aa151b", 0.24, 0.38, 0.08, 0.24)],
    "FI": [("rect", WHITE, 0, 0, 1, 1), ("nordic", "#002f6c", 0.18)],
    "FJ": ensign("#68bfe5", ("poly", WHITE, [(0.62, 0.3), (0.88, 0.3), (0.88, 0.6), (0.75, 0.78), (0.62, 0.6)]),
                 ("rect", "#ce1126", 0.62, 0.3, 0.26, 0.1)),
    "FM": [("rect", "#75b2dd", 0, 0, 1, 1), ("star", WHITE, 0.5, 0.22, 0.1), ("star", WHITE, 0.5, 0.78, 0.1),
           ("star", WHITE, 0.35, 0.5, 0.1), ("star", WHITE, 0.65, 0.5, 0.1)],
    "FR": [("v", ["#002395", WHITE, "#ed2939"])],
    "GA": [("h", ["#009e60", "#fcd116", "#3a75c4"])],
    "GB": [("union",)],
    "GD": [("rect", "#ce1126", 0, 0, 1, 1), ("poly", "#fcd116", [(0.1, 0.15), (0.9, 0.15), (0.5, 0.5)]),
           ("poly", "#fcd116", [(0.1, 0.85), (0.9, 0.85), (0.5, 0.5)]),
           ("poly", "#007a5e", [(0.1, 0.15), (0.5, 0.5), (0.1, 0.85)]), ("poly", "#007a5e", [(0.9, 0.15), (0.5, 0.5), (0.9, 0.85)]),
           ("disc", "#ce1126", 0.5, 0.5, 0.12), ("star", "#fcd116", 0.5, 0.5, 0.08)],
    "GE": [("rect", WHITE, 0, 0, 1, 1), ("cross", "#ff0000", 0.18),
           ("rect", "#ff0000", 0.17, 0.16, 0.06, 0.18), ("rect", "#ff0000", 0.77, 0.16, 0.06, 0.18),
           ("rect", "#ff0000", 0.17, 0.66, 0.06, 0.18), ("rect", "#ff0000", 0.77, 0.66, 0.06, 0.18)],
    "GH": [("h", ["#ce1126", "#fcd116", "#006b3f"]), ("star", BLACK, 0.5, 0.5, 0.15)],
    "GM": [("h", ["#ce1126", WHITE, "#0c1c8c", WHITE, "#3a7728"], [6, 1, 4, 1, 6])],
    "GR": [us_stripes(["#0d5eaf", WHITE], 9), ("rect", "#0d5eaf", 0, 0, 0.37, 0.56), ("rect", WHITE, 0.15, 0, 0.07, 0.56),
           ("rect", WHITE, 0, 0.22, 0.37, 0.11)],
    "GT": [("v", ["#4997d0", WHITE, "#4997d0"]), ("ring", "#4e8a3a", 0.5, 0.5, 0.14, 0.04)],
    "GW": [("h", ["#fcd116", "#009e49"]), ("rect", "#ce1126", 0, 0, 0.34, 1), ("star", BLACK, 0.17, 0.5, 0.13)],
    "GY": [("rect", "#009e49", 0, 0, 1, 1), ("tri", WHITE, 1.0), ("tri", "#fcd116", 0.95), ("tri", BLACK, 0.5),
           ("tri", "#ce1126", 0.45)],
    "HK": [("rect", "#de2910", 0, 0, 1, 1), ("star", WHITE, 0.5, 0.52, 0.3, 5)],
    "HN": [("h", ["#0073cf", WHITE, "#0073cf"]), ("star", "#0073cf", 0.5, 0.5, 0.06), ("star", "#0073cf", 0.38, 0.42, 0.06),
           ("star", "#0073cf", 0.62, 0.42, 0.06), ("star", "#0073cf", 0.38, 0.58, 0.06), ("star", "#0073cf", 0.62, 0.58, 0.06)],
    "HR": [("h", ["#ff0000", WHITE, "#171796"]), ("rect", "#ff0000", 0.42, 0.26, 0.16, 0.34),
           ("rect", WHITE, 0.42, 0.26, 0.053, 0.085), ("rect", WHITE, 0.527, 0.26, 0.053, 0.085),
           ("rect", WHITE, 0.473, 0.345, 0.053, 0.085), ("rect", WHITE, 0.42, 0.43, 0.053, 0.085),
           ("rect", WHITE, 0.527, 0.43, 0.053, 0.085)],
    "HU": [("h", ["#ce2939", WHITE, "#477050"])],
    "ID": [("h", ["#ce1126", WHITE])],
    "IE": [("v", ["#169b62", WHITE, "#ff883e"])],
    "IL": [("rect", WHITE, 0, 0, 1, 1), ("rect", "#0038b8", 0, 0.1, 1, 0.12), ("rect", "#0038b8", 0, 0.78, 1, 0.12),
           ("poly", "#0038b8", [(0.5, 0.3), (0.58, 0.58), (0.42, 0.58)]), ("poly", "#0038b8", [(0.5, 0.7), (0.58, 0.42), (0.42, 0.42)]),
           ("disc", WHITE, 0.5, 0.5, 0.06)],
    "IN": [("h", [SAFFRON, WHITE, "#138808"]), ("ring", "#000080", 0.5, 0.5, 0.12, 0.035), ("disc", "#000080", 0.5, 0.5, 0.03)],
    "IQ": [("h", ["#ce1126", WHITE, BLACK]), ("rect", "#007a3d", 0.3, 0.45, 0.4, 0.08)],
    "IS": [("rect", "#02529c", 0, 0, 1, 1), ("nordic", WHITE, 0.22, "#dc1e35", 0.11)],
    "IT": [("v", ["#009246", WHITE, "#ce2b37"])],
    "JM": [("rect", "#009b3a", 0, 0, 1, 1), ("tri", BLACK, 0.5), ("poly", BLACK, [(1, 0), (0.5, 0.5), (1, 1)]),
           ("saltire", "#fed100", 0.16)],
    "JO": [("h", [BLACK, WHITE, "#007a3d"]), ("tri", "#ce1126", 0.5), ("star", WHITE, 0.17, 0.5, 0.08, 7)],
    "JP": [("rect", WHITE, 0, 0, 1, 1), ("disc", "#bc002d", 0.5, 0.5, 0.3)],
    "KE": [("h", [BLACK, WHITE, "#bb0000", WHITE, "#006600"], [6, 1, 6, 1, 6]),
           ("poly", "#bb0000", [(0.5, 0.1), (0.58, 0.5), (0.5, 0.9), (0.42, 0.5)]), ("rect", BLACK, 0.48, 0.3, 0.04, 0.4)],
    "KG": [("rect", "#e8112d", 0, 0, 1, 1), ("star", "#ffef00", 0.5, 0.5, 0.3, 20, ), ("disc", "#ffef00", 0.5, 0.5, 0.17),
           ("ring", "#e8112d", 0.5, 0.5, 0.12, 0.03)],
    "KH": [("h", ["#032ea1", "#e00025", "#032ea1"], [1, 2, 1]),
           ("poly", WHITE, [(0.32, 0.66), (0.68, 0.66), (0.64, 0.52), (0.58, 0.52), (0.55, 0.36), (0.5, 0.3),
                            (0.45, 0.36), (0.42, 0.52), (0.36, 0.52)])],
    "KN": [("poly", "#009e49", [(0, 0), (1, 0), (0, 1)]), ("poly", "#ce1126", [(1, 0), (1, 1), (0, 1)]),
           ("band", "#fcd116", 0.36, True), ("band", BLACK, 0.24, True), ("star", WHITE, 0.37, 0.62, 0.07),
           ("star", WHITE, 0.63, 0.38, 0.07)],
    "KR": [("rect", WHITE, 0, 0, 1, 1), ("disc", "#cd2e3a", 0.5, 0.5, 0.25), ("halfdisc", "#0047a0", 0.5, 0.5, 0.25),
           ("disc", "#cd2e3a", 0.5 - 0.125 * H / W, 0.5, 0.125), ("disc", "#0047a0", 0.5 + 0.125 * H / W, 0.5, 0.125),
           ("rect", BLACK, 0.12, 0.15, 0.1, 0.05), ("rect", BLACK, 0.78, 0.15, 0.1, 0.05),
           ("rect", BLACK, 0.12, 0.8, 0.1, 0.05), ("rect", BLACK, 0.78, 0.8, 0.1, 0.05)],
    "KW": [("h", ["#007a3d", WHITE, "#ce1126"]), ("poly", BLACK, [(0, 0), (0.25, 0.33), (0.25, 0.67), (0, 1)])],
    "KY": ensign(NAVY, ("poly", WHITE, [(0.64, 0.3), (0.86, 0.3), (0.86, 0.6), (0.75, 0.76), (0.64, 0.6)]),
                 ("rect", "#c8102e", 0.64, 0.3, 0.22, 0.1)),
    "KZ": [("rect", "#00afca", 0, 0, 1, 1), ("star", "#fec50c", 0.55, 0.42, 0.24, 16), ("disc", "#fec50c", 0.55, 0.42, 0.13),
           ("rect", "#fec50c", 0.06, 0.08, 0.05, 0.84)],
    "LA": [("h", ["#ce1126", "#002868", "#ce1126"], [1, 2, 1]), ("disc", WHITE, 0.5, 0.5, 0.2)],
    "LB": [("h", ["#ed1c24", WHITE, "#ed1c24"], [1, 2, 1]), ("poly", "#00a651", [(0.5, 0.28), (0.64, 0.68), (0.36, 0.68)])],
    "LC": [("rect", "#65cfff", 0, 0, 1, 1), ("poly", WHITE, [(0.5, 0.1), (0.7, 0.9), (0.3, 0.9)]),
           ("poly", BLACK, [(0.5, 0.18), (0.66, 0.9), (0.34, 0.9)]), ("poly", "#fcd116", [(0.5, 0.5), (0.7, 0.9), (0.3, 0.9)])],
    "LK": [("rect", "#ffbe29", 0, 0, 1, 1), ("rect", "#00534e", 0.05, 0.08, 0.12, 0.84), ("rect", "#eb7400", 0.19, 0.08, 0.12, 0.84),
           ("rect", "#8d153a", 0.35, 0.08, 0.6, 0.84), ("disc", "#ffbe29", 0.65, 0.5, 0.18)],
    "LR": [us_stripes(["#bf0a30", WHITE], 11), ("rect", "#002868", 0, 0, 0.34, 0.46), ("star", WHITE, 0.17, 0.23, 0.15)],
    "LT": [("h", ["#fdb913", "#006a44", "#c1272d"])],
    "LU": [("h", ["#ed2939", WHITE, "#00a1de"])],
    "LV": [("h", ["#9e3039", WHITE, "#9e3039"], [2, 1, 2])],
    "LY": [("h", ["#e70013", BLACK, "#239e46"], [1, 2, 1]), ("crescent", WHITE, 0.48, 0.5, 0.15, BLACK),
           ("star", WHITE, 0.56, 0.5, 0.06)],
    "MA": [("rect", "#c1272d", 0, 0, 1, 1), ("star", "#006233", 0.5, 0.5, 0.24), ("star", "#c1272d", 0.5, 0.5, 0.13)],
    "MD": [("v", ["#0046ae", "#ffd200", "#cc092f"]), ("poly", "#b07e2a", [(0.44, 0.32), (0.56, 0.32), (0.56, 0.62), (0.5, 0.7), (0.44, 0.62)])],
    "ME": [("rect", "#d4af3a", 0, 0, 1, 1), ("rect", "#c40308", 0.05, 0.07, 0.9, 0.86),
           ("poly", "#d4af3a", [(0.5, 0.2), (0.62, 0.32), (0.74, 0.26), (0.66, 0.5), (0.58, 0.78), (0.5, 0.7),
                                (0.42, 0.78), (0.34, 0.5), (0.26, 0.26), (0.38, 0.32)])],
    "MG": [("h", ["#fc3d32", "#007e3a"]), ("rect", WHITE, 0, 0, 0.34, 1)],
    "MK": [("rect", "#d20000", 0, 0, 1, 1), ("star", "#ffe600", 0.5, 0.5, 0.6, 8, ), ("disc", "#ffe600", 0.5, 0.5, 0.16),
           ("ring", "#d20000", 0.5, 0.5, 0.2, 0.04)],
    "ML": [("v", ["#14b53a", "#fcd116", "#ce1126"])],
    "MM": [("h", ["#fecb00", "#34b233", "#ea2839"]), ("star", WHITE, 0.5, 0.55, 0.3)],
    "MN": [("v", ["#c4272f", "#015197", "#c4272f"]), ("rect", "#f9cf02", 0.12, 0.3, 0.1, 0.45), ("disc", "#f9cf02", 0.17, 0.2, 0.06)],
    "MO": [("rect", "#00785e", 0, 0, 1, 1), ("poly", WHITE, [(0.5, 0.38), (0.6, 0.58), (0.5, 0.68), (0.4, 0.58)]),
           ("rect", WHITE, 0.36, 0.7, 0.28, 0.04), ("star", "#fbd116", 0.5, 0.2, 0.07), ("star", "#fbd116", 0.36, 0.28, 0.05),
           ("star", "#fbd116", 0.64, 0.28, 0.05)],
    "MR": [("rect", "#00a95c", 0, 0, 1, 1), ("rect", "#d01c1f", 0, 0, 1, 0.16), ("rect", "#d01c1f", 0, 0.84, 1, 0.16),
           ("crescent", "#ffd700", 0.5, 0.46, 0.22, "#00a95c"), ("star", "#ffd700", 0.5, 0.36, 0.08)],
    "MS": ensign(NAVY, ("poly", "#3d9ad1", [(0.64, 0.3), (0.86, 0.3), (0.86, 0.6), (0.75, 0.76), (0.64, 0.6)]),
                 ("rect", "#6b4b2a", 0.73, 0.4, 0.04, 0.25)),
    "MT": [("v", [WHITE, "#cf142b"]), ("rect", "#a0a0a0", 0.06, 0.08, 0.1, 0.2), ("rect", "#cf142b", 0.105, 0.08, 0.01, 0.2)],
    "MU": [("h", ["#ea2839", "#1a206d", "#ffd500", "#00a551"])],
    "MV": [("rect", "#d21034", 0, 0, 1, 1), ("rect", "#007e3a", 0.25, 0.25, 0.5, 0.5), ("crescent", WHITE, 0.54, 0.5, 0.17, "#007e3a")],
    "MW": [("h", [BLACK, "#ce1126", "#339e35"]), ("disc", "#ce1126", 0.5, 0.33, 0.12), ("rect", BLACK, 0, 0.33, 1, 0.01)],
    "MX": [("v", ["#006847", WHITE, "#ce1126"]), ("disc", "#8c6239", 0.5, 0.5, 0.12), ("ring", "#006847", 0.5, 0.5, 0.15, 0.03)],
    "MY": [us_stripes(["#cc0001", WHITE], 14), ("rect", "#010066", 0, 0, 0.5, 0.57),
           ("crescent", "#ffcc00", 0.18, 0.28, 0.2, "#010066"), ("star", "#ffcc00", 0.33, 0.28, 0.13, 14)],
    "MZ": [("h", ["#009a44", WHITE, BLACK, WHITE, "#fce100"], [6, 1, 6, 1, 6]), ("tri", "#d21034", 0.42),
           ("star", "#fce100", 0.16, 0.5, 0.16)],
    "NA": [("poly", "#003580", [(0, 0), (1, 0), (0, 1)]), ("poly", "#009543", [(1, 0), (1, 1), (0, 1)]),
           ("band", WHITE, 0.38, True), ("band", "#d21034", 0.26, True), ("star", "#ffce00", 0.17, 0.25, 0.13, 12)],
    "NE": [("h", ["#e05206", WHITE, "#0db02b"]), ("disc", "#e05206", 0.5, 0.5, 0.11)],
    "NG": [("v", ["#008751", WHITE, "#008751"])],
    "NI": [("h", ["#0067c6", WHITE, "#0067c6"]), ("poly", "#c9a100", [(0.5, 0.38), (0.57, 0.6), (0.43, 0.6)])],
    "NL": [("h", ["#ae1c28", WHITE, "#21468b"])],
    "NO": [("rect", "#ba0c2f", 0, 0, 1, 1), ("nordic", WHITE, 0.25, "#00205b", 0.13)],
    "NP": [("poly", "#003893", [(0.15, 0), (0.8, 0.48), (0.36, 0.48), (0.8, 1), (0.15, 1)]),
           ("poly", "#dc143c", [(0.19, 0.07), (0.68, 0.44), (0.29, 0.44), (0.68, 0.95), (0.19, 0.95)]),
           ("disc", WHITE, 0.3, 0.3, 0.06), ("disc", WHITE, 0.3, 0.72, 0.08)],
    "NR": [("rect", "#002b7f", 0, 0, 1, 1), ("rect", "#ffc61e", 0, 0.46, 1, 0.08), ("star", WHITE, 0.25, 0.74, 0.12, 12)],
    "NZ": ensign(NAVY, ("star", WHITE, 0.75, 0.22, 0.1), ("star", "#c8102e", 0.75, 0.22, 0.065),
                 ("star", WHITE, 0.64, 0.48, 0.1), ("star", "#c8102e", 0.64, 0.48, 0.065),
                 ("star", WHITE, 0.86, 0.44, 0.1), ("star", "#c8102e", 0.86, 0.44, 0.065),
                 ("star", WHITE, 0.75, 0.8, 0.1), ("star", "#c8102e", 0.75, 0.8, 0.065)),
    "OM": [("h", [WHITE, "#db161b", "#008000"]), ("rect", "#db161b", 0, 0, 0.26, 1), ("rect", WHITE, 0.06, 0.08, 0.12, 0.2)],
    "PA": [("rect", WHITE, 0, 0, 0.5, 0.5), ("rect", "#d21034", 0.5, 0, 0.5, 0.5), ("rect", "#005293", 0, 0.5, 0.5, 0.5),
           ("rect", WHITE, 0.5, 0.5, 0.5, 0.5), ("star", "#005293", 0.25, 0.25, 0.12), ("star", "#d21034", 0.75, 0.75, 0.12)],
    "PE": [("v", ["#d91023", WHITE, "#d91023"])],
    "PG": [("poly", BLACK, [(0, 0), (0, 1), (1, 1)]), ("poly", "#ce1126", [(0, 0), (1, 0), (1, 1)]),
           ("star", WHITE, 0.2, 0.55, 0.06), ("star", WHITE, 0.3, 0.75, 0.06), ("star", WHITE, 0.15, 0.8, 0.05),
           ("poly", "#fcd116", [(0.55, 0.2), (0.8, 0.3), (0.7, 0.45), (0.6, 0.35)])],
    "PH": [("h", ["#0038a8", "#ce1126"]), ("tri", WHITE, 0.45), ("star", "#fcd116", 0.16, 0.5, 0.15, 8)],
    "PK": [("rect", "#01411c", 0, 0, 1, 1), ("rect", WHITE, 0, 0, 0.25, 1), ("crescent", WHITE, 0.6, 0.52, 0.28, "#01411c"),
           ("star", WHITE, 0.7, 0.38, 0.1)],
    "PL": [("h", [WHITE, "#dc143c"])],
    "PT": [("v", ["#046a38", "#da291c"], [2, 3]), ("disc", "#ffe900", 0.4, 0.5, 0.22), ("rect", WHITE, 0.35, 0.38, 0.1, 0.24),
           ("rect", "#da291c", 0.35, 0.38, 0.1, 0.08)],
    "PW": [("rect", "#4aadd6", 0, 0, 1, 1), ("disc", "#ffde00", 0.45, 0.5, 0.3)],
    "PY": [("h", ["#d52b1e", WHITE, "#0038a8"]), ("ring", "#4e8a3a", 0.5, 0.5, 0.12, 0.04), ("star", "#f7d116", 0.5, 0.5, 0.05)],
    "QA": [("rect", "#8a1538", 0, 0, 1, 1),
           ("poly", WHITE, [(0, 0), (0.3, 0), (0.38, 0.055), (0.3, 0.11), (0.38, 0.165), (0.3, 0.22), (0.38, 0.275),
                            (0.3, 0.33), (0.38, 0.385), (0.3, 0.44), (0.38, 0.5), (0.3, 0.555), (0.38, 0.61),
                            (0.3, 0.665), (0.38, 0.72), (0.3, 0.775), (0.38, 0.83), (0.3, 0.885), (0.38, 0.94),
                            (0.3, 1), (0, 1)])],
    "RO": [("v", ["#002b7f", "#fcd116", "#ce1126"])],
    "RS": [("h", ["#c6363c", "#0c4076", WHITE]), ("poly", "#c6363c", [(0.26, 0.22), (0.4, 0.22), (0.4, 0.6), (0.33, 0.72), (0.26, 0.6)])],
    "RU": [("h", [WHITE, "#0039a6", "#d52b1e"])],
    "RW": [("h", ["#00a1de", "#fad201", "#20603d"], [2, 1, 1]), ("star", "#e5be01", 0.82, 0.25, 0.16, 12)],
    "SA": [("rect", "#006c35", 0, 0, 1, 1), ("rect", WHITE, 0.25, 0.3, 0.5, 0.12), ("rect", WHITE, 0.25, 0.62, 0.5, 0.04),
           ("poly", WHITE, [(0.75, 0.6), (0.8, 0.64), (0.75, 0.68)])],
    "SB": [("poly", "#0051ba", [(0, 0), (1, 0), (0, 1)]), ("poly", "#215b33", [(1, 0), (1, 1), (0, 1)]),
           ("band", "#fcd116", 0.1, True), ("star", WHITE, 0.12, 0.15, 0.06), ("star", WHITE, 0.3, 0.15, 0.06),
           ("star", WHITE, 0.21, 0.3, 0.06), ("star", WHITE, 0.12, 0.45, 0.06), ("star", WHITE, 0.3, 0.45, 0.06)],
    "SC": [("poly", "#003f87", [(0, 1), (0, 0), (0.33, 0)]), ("poly", "#fcd856", [(0, 1), (0.33, 0), (0.67, 0)]),
           ("poly", "#d62828", [(0, 1), (0.67, 0), (1, 0), (1, 0.33)]), ("poly", WHITE, [(0, 1), (1, 0.33), (1, 0.67)]),
           ("poly", "#007a3d", [(0, 1), (1, 0.67), (1, 1)])],
    "SE": [("rect", "#006aa7", 0, 0, 1, 1), ("nordic", "#fecc00", 0.18)],
    "SG": [("h", ["#ef3340", WHITE]), ("crescent", WHITE, 0.2, 0.25, 0.17, "#ef3340"), ("star", WHITE, 0.3, 0.16, 0.04),
           ("star", WHITE, 0.36, 0.27, 0.04), ("star", WHITE, 0.27, 0.36, 0.04)],
    "SI": [("h", [WHITE, "#0000ff", "#ff0000"]), ("poly", "#0000ff", [(0.22, 0.14), (0.38, 0.14), (0.38, 0.44), (0.3, 0.54), (0.22, 0.44)]),
           ("poly", WHITE, [(0.24, 0.4), (0.3, 0.3), (0.36, 0.4)])],
    "SK": [("h", [WHITE, "#0b4ea2", "#ee1c25"]), ("poly", WHITE, [(0.2, 0.18), (0.44, 0.18), (0.44, 0.6), (0.32, 0.8), (0.2, 0.6)]),
           ("poly", "#ee1c25", [(0.22, 0.21), (0.42, 0.21), (0.42, 0.6), (0.32, 0.76), (0.22, 0.6)]),
           ("rect", WHITE, 0.31, 0.26, 0.02, 0.38), ("rect", WHITE, 0.26, 0.36, 0.12, 0.04), ("rect", WHITE, 0.24, 0.46, 0.16, 0.04)],
    "SL": [("h", ["#1eb53a", WHITE, "#0072c6"])],
    "SN": [("v", ["#00853f", "#fdef42", "#e31b23"]), ("star", "#00853f", 0.5, 0.5, 0.14)],
    "SR": [("h", ["#377e3f", WHITE, "#b40a2d", WHITE, "#377e3f"], [2, 1, 4, 1, 2]), ("star", "#ecc81d", 0.5, 0.5, 0.16)],
    "ST": [("h", ["#12ad2b", "#ffce00", "#12ad2b"], [2, 3, 2]), ("tri", "#d21034", 0.28), ("star", BLACK, 0.5, 0.5, 0.12),
           ("star", BLACK, 0.72, 0.5, 0.12)],
    "SV": [("h", ["#0047ab", WHITE, "#0047ab"]), ("poly", "#c9a100", [(0.5, 0.38), (0.57, 0.6), (0.43, 0.6)])],
    "SZ": [("h", ["#3e5eb9", "#ffd900", "#b10c0c", "#ffd900", "#3e5eb9"], [3, 1, 6, 1, 3]),
           ("poly", WHITE, [(0.3, 0.5), (0.5, 0.36), (0.7, 0.5), (0.5, 0.64)]), ("poly", BLACK, [(0.5, 0.36), (0.7, 0.5), (0.5, 0.64)])],
    "TC": ensign(NAVY, ("poly", "#fcd116", [(0.64, 0.3), (0.86, 0.3), (0.86, 0.6), (0.75, 0.76), (0.64, 0.6)]),
                 ("disc", "#ef3340", 0.75, 0.5, 0.06)),
    "TD": [("v", ["#002664", "#fecb00", "#c60c30"])],
    "TH": [("h", ["#a51931", WHITE, "#2d2a4a", WHITE, "#a51931"], [1, 1, 2, 1, 1])],
    "TJ": [("h", ["#cc0000", WHITE, "#006600"], [2, 3, 2]), ("poly", "#f8c300", [(0.44, 0.58), (0.56, 0.58), (0.56, 0.48), (0.5, 0.42), (0.44, 0.48)])],
    "TM": [("rect", "#00843d", 0, 0, 1, 1), ("rect", "#d22630", 0.12, 0, 0.16, 1), ("crescent", WHITE, 0.4, 0.24, 0.14, "#00843d"),
           ("star", WHITE, 0.52, 0.2, 0.04), ("star", WHITE, 0.55, 0.32, 0.04)],
    "TN": [("rect", "#e70013", 0, 0, 1, 1), ("disc", WHITE, 0.5, 0.5, 0.25), ("crescent", "#e70013", 0.5, 0.5, 0.19, WHITE),
           ("star", "#e70013", 0.54, 0.5, 0.09)],
    "TO": [("rect", "#c10000", 0, 0, 1, 1), ("rect", WHITE, 0, 0, 0.42, 0.5), ("rect", "#c10000", 0.18, 0.08, 0.06, 0.34),
           ("rect", "#c10000", 0.1, 0.2, 0.22, 0.1)],
    "TR": [("rect", "#e30a17", 0, 0, 1, 1), ("crescent", WHITE, 0.38, 0.5, 0.25, "#e30a17"), ("star", WHITE, 0.58, 0.5, 0.1)],
    "TT": [("rect", "#ce1126", 0, 0, 1, 1), ("band", WHITE, 0.42, False), ("band", BLACK, 0.3, False)],
    "TW": [("rect", "#fe0000", 0, 0, 1, 1), ("rect", "#000095", 0, 0, 0.5, 0.5), ("star", WHITE, 0.25, 0.25, 0.17, 12),
           ("disc", WHITE, 0.25, 0.25, 0.09), ("ring", "#000095", 0.25, 0.25, 0.09, 0.02)],
    "TZ": [("poly", "#1eb53a", [(0, 0), (1, 0), (0, 1)]), ("poly", "#00a3dd", [(1, 0), (1, 1), (0, 1)]),
           ("band", "#fcd116", 0.42, True), ("band", BLACK, 0.3, True)],
    "UA": [("h", ["#0057b7", "#ffd700"])],
    "UG": [("h", [BLACK, "#fcdc04", "#d90000", BLACK, "#fcdc04", "#d90000"]), ("disc", WHITE, 0.5, 0.5, 0.2),
           ("disc", "#9ca69c", 0.5, 0.5, 0.07)],
    "US": [us_stripes(["#b22234", WHITE], 13), ("rect", "#3c3b6e", 0, 0, 0.4, 0.54)]
          + [("star", WHITE, 0.05 + c * 0.1, 0.07 + r * 0.13, 0.035) for r in range(4) for c in range(4)],
    "UY": [us_stripes([WHITE, "#0038a8"], 9), ("rect", WHITE, 0, 0, 0.37, 0.56), ("star", "#fcd116", 0.18, 0.28, 0.2, 16),
           ("disc", "#fcd116", 0.18, 0.28, 0.1)],
    "UZ": [("h", ["#0099b5", "#ce1126", WHITE, "#ce1126", "#1eb53a"], [10, 1, 10, 1, 10]),
           ("crescent", WHITE, 0.15, 0.16, 0.11, "#0099b5"), ("star", WHITE, 0.3, 0.12, 0.03), ("star", WHITE, 0.38, 0.12, 0.03),
           ("star", WHITE, 0.3, 0.22, 0.03), ("star", WHITE, 0.38, 0.22, 0.03)],
    "VC": [("v", ["#002674", "#fcd022", "#009e60"], [1, 2, 1]), ("poly", "#009e60", [(0.42, 0.3), (0.47, 0.42), (0.42, 0.54), (0.37, 0.42)]),
           ("poly", "#009e60", [(0.58, 0.3), (0.63, 0.42), (0.58, 0.54), (0.53, 0.42)]),
           ("poly", "#009e60", [(0.5, 0.48), (0.55, 0.6), (0.5, 0.72), (0.45, 0.6)])],
    "VE": [("h", ["#ffcc00", "#00247d", "#cf142b"])]
          + [("star", WHITE, 0.5 + 0.2 * math.cos(math.radians(200 + i * 20)), 0.56 + 0.3 * math.sin(math.radians(200 + i * 20)), 0.04)
             for i in range(8)],
    "VG": ensign(NAVY, ("poly", "#007a3d", [(0.64, 0.3), (0.86, 0.3), (0.86, 0.6), (0.75, 0.76), (0.64, 0.6)]),
                 ("rect", WHITE, 0.73, 0.38, 0.04, 0.28)),
    "VN": [("rect", "#da251d", 0, 0, 1, 1), ("star", "#ffff00", 0.5, 0.52, 0.3)],
    "VU": [("h", ["#d21034", "#009543"]), ("poly", BLACK, [(0, 0), (0.42, 0.5), (0, 1)]),
           ("poly", "#fdce12", [(0, 0.05), (0.42, 0.46), (1, 0.46), (1, 0.54), (0.42, 0.54), (0, 0.95), (0, 0.87), (0.36, 0.5), (0, 0.13)]),
           ("poly", BLACK, [(0, 0.15), (0.34, 0.5), (0, 0.85)]), ("ring", "#fdce12", 0.14, 0.5, 0.1, 0.03)],
    "XK": [("rect", "#244aa5", 0, 0, 1, 1), ("poly", "#d0a650", [(0.36, 0.4), (0.5, 0.3), (0.66, 0.42), (0.6, 0.74), (0.44, 0.72)])]
          + [("star", WHITE, 0.3 + i * 0.08, 0.22 - 0.03 * (1 - abs(i - 2.5) / 2.5), 0.04) for i in range(6)],
    "YE": [("h", ["#ce1126", WHITE, BLACK])],
    "ZA": [("h", ["#e03c31", "#001489"]), ("poly", WHITE, [(0, 0), (0.2, 0), (0.5, 0.36), (1, 0.36), (1, 0.64), (0.5, 0.64), (0.2, 1), (0, 1)]),
           ("poly", "#007749", [(0, 0.06), (0.14, 0.06), (0.46, 0.42), (1, 0.42), (1, 0.58), (0.46, 0.58), (0.14, 0.94), (0, 0.94)]),
           ("poly", "#ffb81c", [(0, 0.16), (0.34, 0.5), (0, 0.84)]), ("poly", BLACK, [(0, 0.22), (0.28, 0.5), (0, 0.78)])],
    "ZM": [("rect", "#198a00", 0, 0, 1, 1), ("rect", "#de2010", 0.67, 0.4, 0.1, 0.6), ("rect", BLACK, 0.77, 0.4, 0.1, 0.6),
           ("rect", "#ef7d00", 0.87, 0.4, 0.13, 0.6), ("poly", "#ef7d00", [(0.72, 0.2), (0.94, 0.2), (0.83, 0.32)])],
    "ZW": [("h", ["#319208", "#ffd200", "#de2010", BLACK, "#de2010", "#ffd200", "#319208"]),
           ("poly", BLACK, [(0, 0), (0.47, 0.5), (0, 1)]), ("poly", WHITE, [(0, 0.03), (0.43, 0.5), (0, 0.97)]),
           ("star", "#de2010", 0.14, 0.5, 0.13)],
}


def draw(layers):
    body = "".join(layer(shape) for shape in layers)
    # Plain shapes only (no clipping), so that every SVG renderer draws them alike.
    return ('<g transform="translate(0,16)">%s</g>'
            '<rect x="0.75" y="16.75" width="94.5" height="62.5" fill="none" stroke="#000000" stroke-opacity="0.3" '
            'stroke-width="1.5"/>' % body)


def flags(catalogue_path):
    with open(catalogue_path, "rb") as handle:
        countries = plistlib.load(handle)
    missing = sorted(c["code"] for c in countries if c["code"] not in FLAGS)
    if missing:
        raise SystemExit("no flag drawn for: %s" % ", ".join(missing))
    for country in sorted(countries, key=lambda c: c["code"]):
        yield country["code"], country["names"][0], draw(FLAGS[country["code"]])


def globe():
    return ('<circle cx="48" cy="48" r="42" fill="#4a90d9" stroke="#2f6fb5" stroke-width="4"/>'
            '<ellipse cx="48" cy="48" rx="18" ry="42" fill="none" stroke="#dcecff" stroke-width="4"/>'
            '<path d="M6 48H90M14 26H82M14 70H82" stroke="#dcecff" stroke-width="4" fill="none"/>')
