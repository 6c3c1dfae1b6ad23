// GP0 single lines 0x40-0x47 (flat) and 0x50-0x57 (Gouraud). Polylines are
// drawn by the port segment by segment.
#include "gp0_decode.h"
#include "gp0_hooks.h"
#include "gp0_prepare.h"
#include "gpu_internal.h"
#include "gr_dispatch.h"

#include <cstdlib>

extern "C" {

// Decodes both endpoints, drops an oversized line, and lets the widescreen hook move it or draw it
// itself. What remains gets the drawing offset and a draw-area test before blending is set and the
// renderer called.
void gp0_draw_line(uint32_t opcode)
{
    const bool shaded = (opcode & 0x10u) != 0;
    const uint32_t w0 = g_gpu.gp0_cmd_buf[0];
    const uint32_t c1 = shaded ? g_gpu.gp0_cmd_buf[2] : w0;
    const int x_bits = gp0_vertex_x_bits();
    int xs[2], ys[2];
    gp0_parse_vertex_bits(g_gpu.gp0_cmd_buf[1], x_bits, &xs[0], &ys[0]);
    gp0_parse_vertex_bits(g_gpu.gp0_cmd_buf[shaded ? 3 : 2], x_bits, &xs[1], &ys[1]);
    // Measured on the raw vertices, before the hook can stretch them. A span of 1023 by 511 still
    // draws; 1024 across drops the whole line.
    if (std::abs(xs[1] - xs[0]) > 1023 || std::abs(ys[1] - ys[0]) > 511)
        return;
    if (g_gp0_ws->line_transform(opcode, xs, ys))
        return;
    for (int i = 0; i < 2; ++i) {
        xs[i] += g_gpu.draw_offset_x;
        ys[i] += g_gpu.draw_offset_y;
    }
    if (draw_area_out_bbox(xs, ys, 2))
        return;
    gr_set_semi_transparency(static_cast<int>((w0 >> 25) & 1u), g_gpu.semi_transparency);
    const GpuPrimColourScope colours(2, w0, c1);
    if (shaded)
        gr_draw_shaded_line(xs[0], ys[0], gp0_color15(w0), xs[1], ys[1], gp0_color15(c1));
    else
        gr_draw_line(xs[0], ys[0], xs[1], ys[1], gp0_color15(w0));
}
}
