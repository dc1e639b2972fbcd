#!/usr/bin/python3
# What contrast.py finds in small drawn boxes: the text's colour against the box's, and not the
# brighter frame of a button or indicator of a check box beside a dim text.
#   contrast_test.py
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import contrast  # noqa: E402

WIDTH, HEIGHT = 60, 20


def drawn(background, shapes):
    # shapes: (x0, y0, x1, y1, colour) rectangles, drawn in order on the background.
    pixels = [background] * (WIDTH * HEIGHT)
    for x0, y0, x1, y1, colour in shapes:
        for y in range(y0, y1):
            for x in range(x0, x1):
                pixels[y * WIDTH + x] = colour
    return contrast.Shot(WIDTH, HEIGHT, bytes(v for p in pixels for v in p))


DARK, NAVY, LIGHT_BLUE, WHITE = (0x2A, 0x2E, 0x32), (0, 0, 0x80), (0xA5, 0xA5, 0xFF), (255, 255, 255)
DIM, FACE = (0x55, 0x55, 0x55), (0x46, 0x4B, 0x50)


# Strokes of a "text": three letters' stems, two pixels wide.
def text(colour, left=30):
    return [(left + i * 6, 6, left + i * 6 + 2, 15, colour) for i in range(3)]


def frame(colour):
    return [(0, 0, WIDTH, 1, colour), (0, HEIGHT - 1, WIDTH, HEIGHT, colour),
            (0, 0, 1, HEIGHT, colour), (WIDTH - 1, 0, WIDTH, HEIGHT, colour)]


def indicator(colour):
    return [(2, 3, 16, 4, colour), (2, 16, 16, 17, colour), (2, 3, 3, 17, colour),
            (15, 3, 16, 17, colour)]


# name, role, background, shapes, expected contrast (None: no text found)
CASES = [
    ("navy on Breeze Dark", "label", DARK, text(NAVY), contrast.contrast(NAVY, DARK)),
    ("its lighter blue", "label", DARK, text(LIGHT_BLUE), contrast.contrast(LIGHT_BLUE, DARK)),
    ("a dim text beside a white indicator", "check box", DARK, indicator(WHITE) + text(DIM),
     contrast.contrast(DIM, DARK)),
    ("a dim text in a white frame", "push button", FACE, frame(WHITE) + text(DIM),
     contrast.contrast(DIM, FACE)),
    ("a white text in a white frame", "push button", FACE, frame(WHITE) + text(WHITE),
     contrast.contrast(WHITE, FACE)),
    ("a text the colour of its box", "label", DARK, text(DARK), 1.0),
]


def main():
    failures = 0
    for name, role, background, shapes, expected in CASES:
        found = contrast.measure(drawn(background, shapes), role, 0, 0, WIDTH, HEIGHT)
        ratio = contrast.contrast(*found) if found else None
        if ratio is None or abs(ratio - expected) > 0.01:
            print(f"{name}: measured {ratio}, expected {expected:.2f}")
            failures += 1
    sys.exit(1 if failures else 0)


main()
