// Render-pass in-between frames in temporal blending: a render pass with
// capture opens a generation in a free slot with the displayed frame as its
// base image, and every later pass of the guest interval adds its image in
// phase order. At each new guest frame the stored generation slot that
// belongs to it is chosen (display origin, flip parity, source path and
// size; slots too old are dropped), at the next present interval it becomes
// the one shown, timed on the present schedule, and armed dumps write its
// images as PNG files. Without generations every present is a blend.
#include "gl_interp.h"

#include "gl_backend_state.h"
#include "gl_hiw.h"
#include "gl_internal.h"
#include "gl_present.h"
#include "gl_render_pass_internal.h"
#include "gl_wide.h"
#include "core/base/png_writer.h"
#include "core/time/video_timing.h"
#include "mods/pass/render_pass_plan.h"
#include "psx_cpu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <algorithm>

// Keeps sets of captured pass images in the slots of g_pgen and shows them in place of a blend.
// pass_gen_open fills the slot named by write and pass_gen_add_phase adds images to it;
// pass_gen_match then puts a finished slot in promote, pass_gen_promote makes it cur and gives it
// a start and a duration, and pass_gen_present picks a pair of its images for a tick. A slot is
// valid once its base image is in and active once it is promoted; an active slot is neither
// matched nor added to. The GL work needs the renderer's context current.
GlPassGen g_pgen;

namespace {

// 256 MiB, the ceiling from which pass_image_budget works out how many images a slot may hold.
constexpr int64_t kPassImageBytes = 268435456; // RGBA8 images of the three slots
// One sixty-fourth past the end of a generation's duration; a present beyond it still counts as
// shown but is also counted as late.
constexpr double kLatePosition = 1.015625;

// Gives a slot back by clearing its flags; its textures stay for pass_gen_reserve to use again. An
// index outside the slots is ignored, so a cur of -1 may be passed. The unmatched count rises only
// for a slot that was still valid, so releasing it twice counts once.
void release_slot(int k, bool count_unmatched)
{
    if (k < 0 || k >= kGlPassGenSlots)
        return;
    GlPassGenSlot &s = g_pgen.slot[k];
    if (count_unmatched && s.valid)
        ++g_pgen.unmatched;
    s.valid = s.active = 0;
}

// A slot may wait four vblank periods for each interval it spans: a span of 2 allows 8. A stamp
// ahead of the cycle counter also counts as too old, and testing that first keeps the unsigned
// subtraction from wrapping.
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
    // The buffer and its size are final only after the close, and the close comes first in the
    // test so that a failed encode closes the stream too.
    return std::fclose(f) == 0 && ok;
}

void dump_slot(const GlPassGenSlot &s)
{
    const size_t bytes = static_cast<size_t>(s.width) * static_cast<size_t>(s.height) * 3;
    uint8_t *rgb = bytes ? static_cast<uint8_t *>(std::malloc(bytes)) : nullptr;
    if (!rgb)
        return;
    // The buffer has three bytes a pixel and no padding. At the default alignment of 4 a row of
    // 321 pixels would advance 964 bytes instead of 963 and the image would overrun it.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (uint32_t i = 0; i < s.count && i < static_cast<uint32_t>(kGlPassGenImages); ++i) {
        char *png = nullptr;
        size_t size = 0;
        if (encode_png(s.tex[i], s.width, s.height, rgb, &png, &size)) {
            char name[64];
            // The third image of generation 7 at phase 32768 becomes g007_02_a32768.png.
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

// On the native-wide fast path the centre of a wide surface is shown from
// the internal-resolution surface and never drawn into the wide one: the
// rows y to y + h of the centre copied in before the wide rows are taken,
// their mask stencil then stale.
void wide_fill_centre(GLuint wide, int x, int y, int h)
{
    const int s = g_glr.hr_scale, m = g_wide_off;
    // The centre is the wide width less both margins, cut at the VRAM edges: 426 wide with margins
    // of 53 gives 320 columns at x 0.
    const int c = std::min(g_wide_w - 2 * m, 1024 - x), rows = std::min(h, 512 - y);
    if (!wide_fast_path() || c <= 0 || rows <= 0)
        return;
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_glr.hr_fbo);
    g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, wide);
    glDisable(GL_SCISSOR_TEST);
    g_glep.p_glBlitFramebuffer(x * s, y * s, (x + c) * s, (y + rows) * s, m * s, y * s, (m + c) * s, (y + rows) * s,
                               GL_COLOR_BUFFER_BIT, GL_NEAREST);
    g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    wst_add(wide_slot_of(wide), m, y, m + c, y + rows);
}

} // namespace

// Picks the slot for the next promotion. From the slots that match, the oldest is taken by the seq
// stamp given at the open. With no match the shown slot is released, so that pass_gen_present
// answers 0 instead of going on with images of an earlier frame.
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
    // With a span of 2 and an interval from 1000 to 1600 the duration is 1200, so tick 1900 lies
    // at position 0.75. An end not after the start gives 0, which pass_gen_present refuses.
    s.duration = static_cast<double>(s.span) * static_cast<double>(end > start ? end - start : 0);
    // Without a flip stamp the base image is taken again from the display area as it stands now,
    // replacing the one captured at the open.
    if (!s.flip) {
        pass_capture_into(s.tex[0], s);
        g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
    ++g_pgen.promotions;
    // Cleared so that another call without a new match leaves the shown slot and its start alone.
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
    // The images serve only the source path and size they were captured with. A slot that differs
    // is passed over here but not released.
    if (!s.valid || !s.active || s.duration <= 0.0 || s.source_path != path || s.width != w || s.height != h)
        return 0;
    const double x = (static_cast<double>(tick) - s.start) / s.duration;
    uint32_t lo = 0, hi = 0;
    double weight = 0.0;
    // The selector turns the position into two image indices and a weight. When it has none to
    // offer the generation is spent and released, and later ticks already fail the test above.
    if (!render_pass_gen_select_mode(s.phase, s.count, x, hold, &lo, &hi, &weight) || lo >= s.count ||
        hi >= s.count) {
        release_slot(g_pgen.cur, false);
        ++g_pgen.expired;
        return 0;
    }
    if (!interp_present_pair(s.tex[lo], s.tex[hi], static_cast<float>(weight), interp_blend_mode()))
        return 0;
    ++g_pgen.presents;
    if (lo != hi)
        ++g_pgen.blends;
    if (x > kLatePosition)
        ++g_pgen.late;
    return 1;
}

void pass_capture_into(GLuint tex, const GlPassGenSlot &record)
{
    // Queued work must reach the surface before it is read.
    hiw_flush_queue();
    const int s = g_glr.hr_scale;
    const int *d = record.display;
    GLuint src = g_glr.hr_fbo;
    int sx = d[0] * s, sy = d[1] * s, w = d[2] * s, h = d[3] * s;
    if (record.source_path == 1) { // wide: rows of the whole wide surface
        // With no wide surface starting at this x the texture keeps what it held.
        src = pass_wide_fbo_for(d[0]);
        if (!src)
            return;
        wide_fill_centre(src, d[0], d[1], d[3]);
        sx = 0, sy = d[1] * s, w = s * g_wide_w, h = d[3] * s;
    }
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
    glBindTexture(GL_TEXTURE_2D, tex);
    // The copy is cut to the texture's size, because GL rejects a sub-image that reaches outside
    // the texture and copies nothing.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, sx, sy, std::min(w, record.width), std::min(h, record.height));
    glBindTexture(GL_TEXTURE_2D, 0);
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

void pass_gen_forget_all(void)
{
    for (GlPassGenSlot &slot : g_pgen.slot)
        slot.valid = slot.active = 0;
    g_pgen.promote = -1;
}

// The number of images one slot may hold at this size. With three slots, 2560 x 1920 needs
// 58982400 bytes per image of each slot, and 268435456 divided by that gives 4. A size without
// area gets the full cap.
int pass_image_budget(int w, int h)
{
    const int64_t bytes = int64_t{w} * h * 4 * kGlPassGenSlots;
    if (bytes <= 0)
        return kGlPassGenImages;
    return static_cast<int>(std::min<int64_t>(kGlPassGenImages, kPassImageBytes / bytes));
}

// Brings a slot up to count textures of one size and keeps those it has. After a failure the
// textures already made stay counted in alloc_n, so a later call goes on from there; the stage
// text tells which step failed.
int pass_gen_reserve(int slot, int count, int w, int h)
{
    PassBeginDiag &d = g_gpass.begin_diag;
    GlPassGenSlot &s = g_pgen.slot[slot];
    if (count > kGlPassGenImages || count > pass_image_budget(w, h)) {
        d.stage = "generation_slot_cap";
        return 0;
    }
    // A slot's textures share one size, so a change discards the whole set. Without a context the
    // names are merely forgotten.
    if (s.alloc_w != w || s.alloc_h != h) {
        if (g_glr.ctx && s.alloc_n > 0)
            glDeleteTextures(s.alloc_n, s.tex);
        std::fill(std::begin(s.tex), std::end(s.tex), 0u);
        s.alloc_n = 0;
        s.alloc_w = w, s.alloc_h = h;
    }
    while (s.alloc_n < count) {
        d.stage = "generation_texture";
        d.gl_error_before = glGetError();
        GLuint tex = 0;
        glGenTextures(1, &tex);
        if (!tex)
            return 0;
        ++g_gpass.allocs;
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        d.gl_error_after = glGetError();
        s.tex[s.alloc_n++] = tex;
    }
    return 1;
}

// Returns null on success, else the refusal text. Without capture nothing is opened: the pass must
// belong to the generation already in the write slot, not yet shown and with the same pass
// rectangle.
const char *pass_gen_open(int capture, int intervals, const int display[4], const int pass[4], int capture_w,
                          int capture_h, int wide)
{
    GlPassGen &g = g_pgen;
    if (!capture) {
        const GlPassGenSlot &s = g.slot[g.write];
        const bool same = std::equal(pass, pass + 4, s.pass);
        return s.valid && !s.active && same ? nullptr : "generation_state";
    }
    uint32_t mask = 0;
    uint64_t stamps[kGlPassGenSlots] = {};
    for (int k = 0; k < kGlPassGenSlots; ++k) {
        mask |= g.slot[k].valid ? 1u << k : 0u;
        stamps[k] = g.slot[k].seq;
    }
    const int k = render_pass_generation_write(g.cur, mask, stamps, kGlPassGenSlots);
    if (k < 0)
        return "generation_state";
    g.write = k;
    int path = 0, iw = 0, ih = 0, hold = 0;
    interp_capture_info(&path, &iw, &ih, &hold);
    if (capture_w != iw || capture_h != ih)
        return "capture_size";
    // This slot is about to be overwritten, so a pending promotion of it is withdrawn.
    if (g.promote == k)
        g.promote = -1;
    if (!pass_gen_reserve(k, 1, capture_w, capture_h))
        return "generation_reserve";
    GlPassGenSlot &s = g.slot[k];
    // The slot stays invalid while its record and base image are replaced and turns valid after
    // the capture.
    s.valid = s.active = 0;
    s.seq = ++g.order;
    s.cycle = psx_cycle_count;
    std::copy(display, display + 4, s.display);
    std::copy(pass, pass + 4, s.pass);
    s.origin_x = display[0], s.origin_y = display[1];
    s.width = capture_w, s.height = capture_h;
    s.source_path = wide ? 1 : 0;
    s.count = 1;
    std::fill(std::begin(s.phase), std::end(s.phase), 0u);
    s.span = static_cast<uint32_t>(std::max(intervals, 1));
    s.flip = g.flip_shown;
    s.start = s.duration = 0.0;
    pass_capture_into(s.tex[0], s);
    s.valid = 1;
    return nullptr;
}

// Adds the current picture to the open generation at its place in phase order. Phase 0 belongs to
// the base image and is refused, as is a slot that is full or already shown.
void pass_gen_add_phase(uint32_t phase)
{
    GlPassGen &g = g_pgen;
    GlPassGenSlot &s = g.slot[g.write];
    const uint32_t n = s.count;
    if (!phase || !s.valid || s.active || n > 16 || static_cast<int>(n) >= pass_image_budget(s.width, s.height) ||
        !pass_gen_reserve(g.write, static_cast<int>(n) + 1, s.width, s.height))
        return;
    pass_capture_into(s.tex[n], s);
    // The search stops at 1 to keep the base first. With phases 0, 100, 300 and a new 200, n is 3
    // and p ends at 2: the entry for 300 moves to index 3 and the new texture goes to index 2. An
    // equal phase goes behind the one already there.
    uint32_t p = n;
    while (p > 1 && s.phase[p - 1] > phase)
        --p;
    const GLuint tex = s.tex[n];
    for (uint32_t i = n; i > p; --i) {
        s.tex[i] = s.tex[i - 1];
        s.phase[i] = s.phase[i - 1];
    }
    s.tex[p] = tex;
    s.phase[p] = phase;
    s.count = n + 1;
}
