// Drawing on the CPU-drawn overlay panels (the save-state menu and the
// rewind strip): ARGB words (0xAARRGGBB), row-major, everything clipped to
// the panel. Text uses the built-in 8 x 8 font; button hints use small
// PlayStation-style button icons.
#pragma once
#include <stdint.h>

namespace overlay_draw {

struct Canvas {
    uint32_t *pixels;
    int width, height;
};

void fill_rect(const Canvas &c, int x, int y, int w, int h, uint32_t colour);
// A one-pixel outline: top and bottom rows, left and right columns.
void stroke_rect(const Canvas &c, int x, int y, int w, int h, uint32_t colour);
// Text at scale 1 or 2; lower case prints as upper case, characters the font
// lacks as "?". Each character advances 8 x scale pixels.
void draw_text(const Canvas &c, int x, int y, int scale, uint32_t colour, const char *text);
// A button icon left of a label whose text row is y: 'o' circle, 'x' cross,
// 's' square, 'd' direction pad.
void draw_psx_button(const Canvas &c, int x, int y, char button);
// A 128 x 96 thumbnail into the box (x, y, w, h) by nearest sampling, opaque.
void blit_thumb(const Canvas &c, const uint32_t *thumb, int x, int y, int w, int h);

} // namespace overlay_draw
