#!/usr/bin/env python3
"""Draws the launcher's pictures (the project's own) as TGA files.

Usage: make_launcher_images.py <output folder>

Every picture is made of a few shapes with 4x4 supersampled edges. The
controller picture is a 24-bit image on a flat key colour, which the
launcher makes transparent; the others are 32-bit with their own alpha.
The output is the same on every run.
"""
import os
import struct
import sys

SS = 4  # samples per pixel side


class Canvas:
    def __init__(self, width, height, background=(0, 0, 0, 0)):
        self.w, self.h = width, height
        self.px = [list(background) for _ in range(width * height)]

    def blend(self, x, y, colour, coverage):
        if coverage <= 0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        r, g, b, a = colour
        a = a / 255.0 * coverage
        p = self.px[y * self.w + x]
        out_a = a + p[3] / 255.0 * (1 - a)
        if out_a <= 0:
            return
        for i, c in enumerate((r, g, b)):
            p[i] = round((c * a + p[i] * (p[3] / 255.0) * (1 - a)) / out_a)
        p[3] = round(out_a * 255)

    def fill(self, inside, colour, box=None):
        x0, y0, x1, y1 = box if box else (0, 0, self.w, self.h)
        x0, y0 = max(0, int(x0) - 1), max(0, int(y0) - 1)
        x1, y1 = min(self.w, int(x1) + 2), min(self.h, int(y1) + 2)
        for y in range(y0, y1):
            for x in range(x0, x1):
                hits = 0
                for sy in range(SS):
                    for sx in range(SS):
                        if inside(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS):
                            hits += 1
                self.blend(x, y, colour, hits / (SS * SS))

    def circle(self, cx, cy, r, colour):
        self.fill(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, colour, (cx - r, cy - r, cx + r, cy + r))

    def ring(self, cx, cy, r, width, colour):
        inner = r - width
        self.fill(lambda x, y: inner * inner <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r, colour,
                  (cx - r, cy - r, cx + r, cy + r))

    def rrect(self, x0, y0, x1, y1, radius, colour):
        def inside(x, y):
            if not (x0 <= x <= x1 and y0 <= y <= y1):
                return False
            cx = min(max(x, x0 + radius), x1 - radius)
            cy = min(max(y, y0 + radius), y1 - radius)
            return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius
        self.fill(inside, colour, (x0, y0, x1, y1))

    def polygon(self, points, colour):
        def inside(x, y):
            hit = False
            n = len(points)
            for i in range(n):
                ax, ay = points[i]
                bx, by = points[(i + 1) % n]
                if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                    hit = not hit
            return hit
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        self.fill(inside, colour, (min(xs), min(ys), max(xs), max(ys)))

    def line(self, ax, ay, bx, by, width, colour):
        dx, dy = bx - ax, by - ay
        length = (dx * dx + dy * dy) ** 0.5
        nx, ny = -dy / length * width / 2, dx / length * width / 2
        self.polygon([(ax + nx, ay + ny), (bx + nx, by + ny), (bx - nx, by - ny), (ax - nx, ay - ny)], colour)

    def write_tga(self, path, bits):
        header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, self.w, self.h, bits,
                             0x20 | (8 if bits == 32 else 0))
        body = bytearray()
        for r, g, b, a in self.px:
            body += bytes((b, g, r, a)) if bits == 32 else bytes((b, g, r))
        with open(path, "wb") as f:
            f.write(header + body)


GREY = (196, 198, 206, 255)
DARK = (92, 96, 110, 255)
SHADE = (150, 154, 166, 255)
KEY = (255, 0, 255, 255)


def controller(analog, background):
    c = Canvas(320, 200, background)
    c.circle(84, 112, 62, GREY)
    c.circle(236, 112, 62, GREY)
    c.rrect(70, 52, 250, 150, 30, GREY)
    c.rrect(54, 40, 110, 56, 8, SHADE)
    c.rrect(210, 40, 266, 56, 8, SHADE)
    for (x0, y0, x1, y1) in ((74, 82, 94, 142), (54, 102, 114, 122)):
        c.rrect(x0, y0, x1, y1, 4, DARK)
    face = ((236, 80, (70, 190, 150, 255)), (266, 110, (230, 90, 100, 255)),
            (236, 140, (110, 150, 230, 255)), (206, 110, (220, 130, 200, 255)))
    for x, y, colour in face:
        c.circle(x, y, 12, DARK)
        c.ring(x, y, 9, 2.2, colour)
    c.rrect(132, 104, 152, 112, 4, DARK)
    c.rrect(168, 104, 188, 112, 4, DARK)
    if analog:
        for x in (124, 196):
            c.circle(x, 150, 20, DARK)
            c.circle(x, 150, 14, (60, 62, 72, 255))
    return c


def brand():
    c = Canvas(128, 32)
    shapes = ((8, (70, 190, 150, 255)), (38, (230, 90, 100, 255)), (68, (110, 150, 230, 255)),
              (98, (220, 130, 200, 255)))
    for x, colour in shapes:
        c.polygon([(x + 11, 4), (x + 22, 16), (x + 11, 28), (x, 16)], colour)
    return c


def brand_mark():
    c = Canvas(44, 33)
    c.polygon([(22, 2), (40, 16), (22, 31), (4, 16)], (120, 140, 230, 255))
    c.polygon([(22, 9), (32, 16), (22, 24), (12, 16)], (240, 240, 250, 255))
    return c


def verdict(kind):
    colours = {"ok": (70, 200, 120, 255), "warn": (240, 180, 60, 255), "bad": (230, 80, 80, 255),
               "none": (130, 134, 150, 255)}
    c = Canvas(48, 48)
    c.circle(24, 24, 22, colours[kind])
    white = (255, 255, 255, 255)
    if kind == "ok":
        c.line(13, 25, 21, 33, 5, white)
        c.line(21, 33, 36, 16, 5, white)
    elif kind == "warn":
        c.rrect(21.5, 10, 26.5, 29, 2.5, white)
        c.circle(24, 36, 3, white)
    elif kind == "bad":
        c.line(15, 15, 33, 33, 5, white)
        c.line(33, 15, 15, 33, 5, white)
    else:
        c.rrect(13, 21.5, 35, 26.5, 2.5, white)
    return c


def memcard():
    c = Canvas(64, 80)
    c.polygon([(6, 4), (58, 4), (58, 76), (18, 76), (6, 64)], (90, 94, 108, 255))
    c.rrect(14, 12, 50, 44, 4, (200, 204, 214, 255))
    for i in range(5):
        c.rrect(14 + i * 8, 62, 18 + i * 8, 72, 1, (214, 180, 90, 255))
    return c


def cartridge(colour):
    c = Canvas(64, 72)
    c.rrect(4, 4, 60, 68, 6, colour)
    c.rrect(12, 14, 52, 44, 3, (235, 236, 240, 255))
    for i in range(6):
        c.rrect(10 + i * 8, 56, 14 + i * 8, 66, 1, (214, 180, 90, 255))
    return c


def transfer_pak():
    c = Canvas(64, 72)
    c.rrect(6, 10, 58, 66, 8, (110, 114, 128, 255))
    c.rrect(14, 4, 50, 20, 4, (70, 74, 86, 255))
    c.rrect(16, 30, 48, 56, 3, (40, 42, 50, 255))
    return c


def boxart():
    c = Canvas(256, 256, (30, 34, 52, 255))
    for y in range(256):
        for x in range(256):
            p = c.px[y * 256 + x]
            p[0], p[1], p[2] = 30 + y // 8, 34 + y // 10, 52 + y // 5
    c.circle(128, 128, 84, (200, 204, 220, 255))
    c.circle(128, 128, 26, (60, 66, 96, 255))
    c.circle(128, 128, 12, (30, 34, 52, 255))
    return c


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    pictures = {
        "boxart.tga": (boxart(), 24),
        "pad.tga": (controller(True, KEY), 24),
        "pad_analog.tga": (controller(True, (0, 0, 0, 0)), 32),
        "pad_digital.tga": (controller(False, (0, 0, 0, 0)), 32),
        "brand_psx.tga": (brand(), 32),
        "brand_mark.tga": (brand_mark(), 32),
        "memcard.tga": (memcard(), 32),
        "tpak_empty.tga": (transfer_pak(), 32),
    }
    for kind in ("ok", "warn", "bad", "none"):
        pictures["verdict_%s.tga" % kind] = (verdict(kind), 32)
    carts = {"empty": (150, 154, 166, 255), "red": (214, 72, 72, 255), "blue": (72, 110, 214, 255),
             "yellow": (226, 196, 64, 255), "green": (72, 180, 100, 255)}
    for name, colour in carts.items():
        pictures["cart_%s.tga" % name] = (cartridge(colour), 32)
    for name, (canvas, bits) in sorted(pictures.items()):
        canvas.write_tga(os.path.join(out, name), bits)


if __name__ == "__main__":
    main()
