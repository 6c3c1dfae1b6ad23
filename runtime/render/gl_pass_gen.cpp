// Render-pass in-between frames in temporal blending: at each new guest
// frame the stored generation slot that belongs to it is chosen (display
// origin, flip parity, source path and size; slots too old are dropped), at
// the next present interval it becomes the one shown, timed on the present
// schedule, and armed dumps write its images as PNG files. The slots are
// filled by mod render passes; without them none is valid and every present
// is a blend.
#include "gl_interp.h"

#include "gl_backend_state.h"
#include "gl_internal.h"
#include "gl_present.h"
#include "gl_render_pass.h"
#include "core/base/png_writer.h"
#include "core/time/video_timing.h"
#include "mods/pass/render_pass_plan.h"
#include "psx_cpu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

GlPassGen g_pgen;

namespace {

void release_slot(int k, bool count_unmatched)
{
    if (k < 0 || k >= kGlPassGenSlots)
        return;
    GlPassGenSlot &s = g_pgen.slot[k];
    if (count_unmatched && s.valid)
        ++g_pgen.unmatched;
    s.valid = s.active = 0;
}

bool too_old(const GlPassGenSlot &s)
{
    const uint64_t now = psx_cycle_count;
    const uint64_t limit = uint64_t{s.span} * g_psx_vblank_cycles * 4;
    return now < s.cycle || now - s.cycle > limit;
}

// One texture read back as RGB rows and written as a PNG in memory; false
// when memory runs out or the encoder fails.
bool encode_png(GLuint tex, int w, int h, uint8_t *rgb, char **png, size_t *size)
{
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    FILE *f = open_memstream(png, size);
    if (!f)
        return false;
    const int ok = png_write_rgb(f, rgb, static_cast<unsigned>(w), static_cast<unsigned>(h));
    return std::fclose(f) == 0 && ok;
}

void dump_slot(const GlPassGenSlot &s)
{
    const size_t bytes = static_cast<size_t>(s.width) * static_cast<size_t>(s.height) * 3;
    uint8_t *rgb = bytes ? static_cast<uint8_t *>(std::malloc(bytes)) : nullptr;
    if (!rgb)
        return;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (uint32_t i = 0; i < s.count && i < static_cast<uint32_t>(kGlPassGenImages); ++i) {
        char *png = nullptr;
        size_t size = 0;
        if (encode_png(s.tex[i], s.width, s.height, rgb, &png, &size)) {
            char name[64];
            std::snprintf(name, sizeof name, "g%03llu_%02u_a%05u.png",
                          static_cast<unsigned long long>(g_pgen.dump_gen), i, s.phase[i]);
            g_gl_present_hooks.dump_write(gl_pass_dump_folder(), name, png, size); // a refused file is skipped
        }
        std::free(png);
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    std::free(rgb);
    ++g_pgen.dump_gen;
    gl_pass_dump_spent();
}

} // namespace

void pass_gen_match(int origin_x, int origin_y, int source_path, int width, int height)
{
    uint32_t candidates = 0;
    uint64_t stamps[kGlPassGenSlots] = {};
    for (int k = 0; k < kGlPassGenSlots; ++k) {
        GlPassGenSlot &s = g_pgen.slot[k];
        stamps[k] = s.seq;
        if (!s.valid || s.active)
            continue;
        if (too_old(s)) {
            s.valid = 0;
            continue;
        }
        if (render_pass_gen_flip_matches(s.flip, s.origin_x, s.origin_y, s.source_path, s.width, s.height, origin_x,
                                         origin_y, source_path, width, height))
            candidates |= 1u << k;
    }
    g_pgen.promote = render_pass_generation_oldest(candidates, stamps, kGlPassGenSlots);
    if (g_pgen.promote < 0)
        release_slot(g_pgen.cur, true);
}

void pass_gen_promote(uint64_t start, uint64_t end)
{
    if (g_pgen.promote < 0 || g_pgen.promote >= kGlPassGenSlots)
        return;
    release_slot(g_pgen.cur, false);
    g_pgen.cur = g_pgen.promote;
    GlPassGenSlot &s = g_pgen.slot[g_pgen.cur];
    s.active = 1;
    s.start = static_cast<double>(start);
    s.duration = static_cast<double>(s.span) * static_cast<double>(end > start ? end - start : 0);
    if (!s.flip) {
        pass_capture_into(s.tex[0], s.width, s.height);
        g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
    ++g_pgen.promotions;
    g_pgen.promote = -1;
    if (gl_pass_dump_left() > 0)
        dump_slot(s);
}

int pass_gen_present(uint64_t tick)
{
    if (g_pgen.cur < 0 || g_pgen.cur >= kGlPassGenSlots)
        return 0;
    GlPassGenSlot &s = g_pgen.slot[g_pgen.cur];
    int path = 0, w = 0, h = 0, hold = 0;
    interp_capture_info(&path, &w, &h, &hold);
    if (!s.valid || !s.active || s.duration <= 0.0 || s.source_path != path || s.width != w || s.height != h)
        return 0;
    const double x = (static_cast<double>(tick) - s.start) / s.duration;
    uint32_t lo = 0, hi = 0;
    double weight = 0.0;
    if (!render_pass_gen_select_mode(s.phase, s.count, x, hold, &lo, &hi, &weight) || lo >= s.count ||
        hi >= s.count) {
        release_slot(g_pgen.cur, false);
        return 0;
    }
    return interp_present_pair(s.tex[lo], s.tex[hi], static_cast<float>(weight), 0);
}

// The display-area copy belongs to the render passes that fill the slots;
// none runs in this build, so the first image stays as the pass left it.
void pass_capture_into(GLuint, int, int) {}
