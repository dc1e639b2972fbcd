#!/usr/bin/python3
# The contrast of each text of a window with what is behind it, on a screenshot:
#   contrast.py SHOT MINIMUM < EXTENTS
# EXTENTS is what "a11y.py extents" prints, one control a line. In each control's box the
# background is its most common colour and the text the pixels farthest from it; the contrast
# is the ratio of their relative luminances (WCAG 2). Prints "ratio<TAB>text<TAB>background<TAB>
# role<TAB>name" a control, and ends with status 1 when one is under MINIMUM (none in a box
# counts as 1:1: a text that cannot be seen).
import collections
import subprocess
import sys


def picture(path):
    # ImageMagick's PPM: "P6 width height 255" and the pixels, three bytes each.
    data = subprocess.run(["convert", path, "-alpha", "off", "-depth", "8", "ppm:-"],
                          check=True, capture_output=True).stdout
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    return int(fields[1]), int(fields[2]), data[at + 1:]


def luminance(rgb):
    def linear(v):
        v /= 255
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(v) for v in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def distance(a, b):
    return sum((x - y) ** 2 for x, y in zip(a, b))


# Where a control draws its text within its box: inside a button's frame, left of a spin box's
# or a combo box's arrows, right of a check box's or radio button's indicator (found on the
# picture, see indicator_end).
INSETS = {"push button": (4, 4, 4, 4), "spin button": (3, 3, 1, 3), "combo box": (3, 3, 1, 3)}
ARROWS = {"spin button", "combo box"}
INDICATORS = {"check box", "radio button"}
# A pixel this far from the background (squared, in 8-bit RGB) is part of something drawn.
INK = 40 ** 2


class Shot:
    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    @classmethod
    def read(cls, path):
        return cls(*picture(path))

    def at(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.data[i:i + 3])

    def box(self, x0, y0, x1, y1):
        x0, y0 = max(x0, 0), max(y0, 0)
        x1, y1 = min(x1, self.width), min(y1, self.height)
        return [(x, y, self.at(x, y)) for y in range(y0, y1) for x in range(x0, x1)]


def indicator_end(pixels, background):
    # The indicator is the first thing drawn from the left, about as wide as it is high: its
    # height over its first few columns tells its width.
    ink = [(x, y) for x, y, c in pixels if distance(c, background) > INK]
    if not ink:
        return None
    first = min(x for x, _ in ink)
    rows = [y for x, y in ink if x < first + 6]
    return first + max(rows) - min(rows) + 4


def measure(shot, role, x, y, w, h):
    left, top, right, bottom = INSETS.get(role, (0, 0, 0, 0))
    if role in ARROWS:
        right += h
    pixels = shot.box(x + left, y + top, x + w - right, y + h - bottom)
    if not pixels:
        return None
    background = collections.Counter(c for _, _, c in pixels).most_common(1)[0][0]
    if role in INDICATORS:
        end = indicator_end(pixels, background)
        pixels = [p for p in pixels if end is None or p[0] >= end]
        if not pixels:
            return None
    text = max((c for _, _, c in pixels), key=lambda c: distance(c, background))
    return text, background


def hexa(rgb):
    return "#%02x%02x%02x" % rgb


def main():
    shot, minimum = Shot.read(sys.argv[1]), float(sys.argv[2])
    low = 0
    for line in sys.stdin:
        role, name, geometry = line.rstrip("\n").split("\t")
        x, y, w, h = map(int, geometry.split())
        found = measure(shot, role, x, y, w, h)
        if found is None:
            print(f"no box\t-\t-\t{role}\t{name}")
            low += 1
            continue
        text, background = found
        ratio = contrast(text, background)
        print(f"{ratio:.2f}\t{hexa(text)}\t{hexa(background)}\t{role}\t{name}")
        low += ratio < minimum
    sys.exit(1 if low else 0)


if __name__ == "__main__":
    main()
