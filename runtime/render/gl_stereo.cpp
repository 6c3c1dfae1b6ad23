// Stereo pairs, local pairs and local views: render-pass transactions whose
// eye images are kept at internal resolution in a staging slot, published
// as a pair for side-by-side presentation, and optionally dumped as PNG
// files (see gl_render_pass.h).
#include "gl_render_pass_internal.h"

#include "gl_backend_state.h"
#include "gl_coherence.h"
#include "gl_internal.h"
#include "gl_present.h"
#include "gl_rth.h"
#include "core/base/png_writer.h"
#include "core/time/video_timing.h"
#include "gpu/gpu_screen.h"
#include "mods/pass/render_pass_view.h"
#include "psx_cpu.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr uint64_t kCaptureBytesLimit = 268435456; // two slots of two RGBA8 eyes
// A non-null view handed to gl_renderer_stereo_publish must have at least this many readable
// bytes.
constexpr int kViewBytes = 24;

// One captured pair. x, y, w and h are the native rectangle, while eye_w and eye_h are internal
// pixels: a 320 wide rectangle at scale 4 gives 1280 wide eyes. The slot owns its textures and
// framebuffers and keeps them between pairs.
struct StereoPairSlot {
    GLuint eye_tex[2] = {}, eye_fbo[2] = {};
    int eye_w[2] = {}, eye_h[2] = {};
    int x = 0, y = 0, w = 0, h = 0;
    uint32_t eyes = 0; // bit 0 eye 0 captured, bit 1 eye 1
    // The stamp is on the psx_cycle_count clock, against which its freshness is judged at present
    // time.
    uint64_t sequence = 0, stamp = 0;
    uint8_t view[kViewBytes] = {};
};

// Double buffer of pairs: one slot is shown while the other collects the next two eyes, so a half
// captured pair is not presented.
struct GlStereo {
    StereoPairSlot pair[2];
    // Index of the published slot; the other one is staging. It means something for presentation
    // only while valid is set.
    int current = 0;
    bool valid = false;
    int mode = 0; // 0 off, 1 side by side, 2 local pair
    uint64_t presents = 0;
    // Scratch surface of the staging readback, kept between calls and separate from both slots.
    GLuint read_tex = 0, read_fbo = 0;
    int read_w = 0, read_h = 0;
    std::string dump_dir;
    // Dumps still to make. A dump that runs out of memory for its pixel rows does not count, so
    // the next published pair tries again.
    int dump_left = 0;
    int capture_count = 0;
    GlStereoCapture captures[kGlStereoCaptureRecords] = {};
    // Survives gl_renderer_stereo_reset; gl_stereo_reset clears it with the rest of the state.
    uint64_t local_commits = 0;
};

GlStereo s_stereo;

StereoPairSlot &staging()
{
    return s_stereo.pair[1 - s_stereo.current];
}

// Drops the pairs but not their surfaces. With both masks at 0, publishing fails until the two
// eyes have been captured again.
void forget_pairs()
{
    s_stereo.valid = false;
    s_stereo.pair[0].eyes = s_stereo.pair[1].eyes = 0;
}


// 1 without a context, a ready rasteriser or the internal surface, or
// (depth24 set) on a 24-bit display.
bool not_ready(bool depth24)
{
    return !g_glr.ctx || !g_glr.raster_ok || !g_glr.hr_fbo || (depth24 && gpu_display_is_depth24());
}

// An eye texture read back as RGB rows; null when memory runs out.
uint8_t *read_eye_rgb(GLuint tex, int w, int h)
{
    // The cast on the first factor makes the whole product size_t, so a large eye does not
    // overflow int. The caller frees the result.
    auto *rgb = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(w) * h * 3));
    if (!rgb)
        return nullptr;
    // Rows are packed without padding. At the default alignment of 4, a 321 pixel row of 963 bytes
    // would take 964 and the read would run past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return rgb;
}

// One PNG file of the dump folder; a file that cannot be written is skipped.
void write_png(const char *name, const uint8_t *rgb, int w, int h)
{
    char *png = nullptr;
    size_t size = 0;
    // The PNG is built in memory, so the dump hook gets one finished block instead of an open
    // file.
    FILE *f = open_memstream(&png, &size);
    if (!f)
        return;
    const int ok = png_write_rgb(f, rgb, static_cast<unsigned>(w), static_cast<unsigned>(h));
    // The stream is closed first, whatever png_write_rgb returned: png and size are reliable only
    // after a successful fclose.
    if (std::fclose(f) == 0 && ok)
        g_gl_present_hooks.dump_write(s_stereo.dump_dir.c_str(), name, png, size);
    // open_memstream allocates this buffer with malloc and leaves it to the caller.
    std::free(png);
}

// Runs after the slots were exchanged, on a pair whose eyes publishing has checked to be of equal
// size, so eye 0's size serves for both.
void dump_pair(const StereoPairSlot &p)
{
    const int w = p.eye_w[0], h = p.eye_h[0];
    uint8_t *left = read_eye_rgb(p.eye_tex[0], w, h);
    uint8_t *right = left ? read_eye_rgb(p.eye_tex[1], w, h) : nullptr;
    // Six bytes per pixel position, three for each eye. A failed left or right read also ends here
    // with sbs null, and free accepts the null pointers.
    auto *sbs = right ? static_cast<uint8_t *>(std::malloc(static_cast<size_t>(w) * h * 6)) : nullptr;
    if (!sbs) {
        std::free(left);
        std::free(right);
        return;
    }
    const size_t row = static_cast<size_t>(w) * 3;
    // Each output row is a left row followed by a right row. At w = 320, row is 960 bytes, so line
    // y starts at y * 1920 and its right half 960 bytes later.
    for (int y = 0; y < h; ++y) {
        std::memcpy(sbs + y * row * 2, left + y * row, row);
        std::memcpy(sbs + y * row * 2 + row, right + y * row, row);
    }
    const unsigned long long n = p.sequence;
    char name[64];
    std::snprintf(name, sizeof name, "p%06llu_left.png", n);
    write_png(name, left, w, h);
    std::snprintf(name, sizeof name, "p%06llu_right.png", n);
    write_png(name, right, w, h);
    std::snprintf(name, sizeof name, "p%06llu_sbs.png", n);
    write_png(name, sbs, w * 2, h);
    std::free(left);
    std::free(right);
    std::free(sbs);
    GlStereo &s = s_stereo;
    // Records are kept in dump order, and the bound protects the fixed array.
    if (s.capture_count < kGlStereoCaptureRecords) {
        GlStereoCapture &c = s.captures[s.capture_count++];
        c.pair_id = p.sequence;
        c.guest_cycle = p.stamp;
        c.width = static_cast<uint32_t>(w);
        c.height = static_cast<uint32_t>(h);
        std::memcpy(c.view_offset, p.view, sizeof c.view_offset);
    }
    --s.dump_left;
}

// The eye's image copied out of the internal-resolution surface; false on
// a GL error or a failed framebuffer.
bool capture_eye(int eye)
{
    const GlPass &t = g_gpass;
    const int s = g_glr.hr_scale;
    StereoPairSlot &p = staging();
    const int w = t.w * s, h = t.h * s;
    // The eye surface is made for the size needed now; its names and size stay in the slot for
    // later captures.
    if (!pass_make_color_fbo(&p.eye_tex[eye], nullptr, &p.eye_fbo[eye], &p.eye_w[eye], &p.eye_h[eye], w, h, GL_RGBA8,
                             GL_RGBA, GL_UNSIGNED_BYTE))
        return false;
    // Errors left by earlier GL calls are cleared first, or the check after the copy would blame
    // them on this capture.
    gl_drain_errors();
    // The pass rectangle is native, so it is multiplied by the scale: x = 320 at scale 4 reads
    // from column 1280. The eye image itself starts at 0, 0.
    pass_blit(g_glr.hr_fbo, p.eye_fbo[eye], t.x * s, t.y * s, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
    if (glGetError() != GL_NO_ERROR) {
        gl_drain_errors();
        return false;
    }
    // Marked after the copy passed its error check; a mask of 3 is what publishing and readback
    // ask for.
    p.eyes |= 1u << eye;
    return true;
}

// The factor 16 is two slots times two eyes times 4 bytes. A 1024 x 512 pass at scale 5 needs
// 209715200 bytes and fits; at scale 6 it needs 301989888 and is refused. The 64-bit casts keep
// the product from overflowing.
bool capture_fits(int w, int h)
{
    const uint64_t s = static_cast<uint64_t>(g_glr.hr_scale);
    return static_cast<uint64_t>(w) * s * static_cast<uint64_t>(h) * s * 16 <= kCaptureBytesLimit;
}

} // namespace

// Records the native rectangle of the pair being staged. Its width and height must match the
// presented picture later, or stereo_pair_for_present turns the pair down.
void stereo_stage_rect(int x, int y, int w, int h)
{
    StereoPairSlot &p = staging();
    p.x = x, p.y = y, p.w = w, p.h = h;
}

// Lends the published eye textures for one present; the slot still owns them. On false the outputs
// are left unwritten and there is no pair to show.
bool stereo_pair_for_present(int w, int h, GLuint eyes[2], int *eye_w, int *eye_h)
{
    const GlStereo &s = s_stereo;
    if (!s.valid || s.mode == 0 || g_gpass.active)
        return false;
    const StereoPairSlot &p = s.pair[s.current];
    // The render thread presents behind the guest, whose clock it only reads.
    const uint64_t now = __atomic_load_n(&psx_cycle_count, __ATOMIC_RELAXED);
    // Besides age and native size, the internal scale must still be the one used for the capture:
    // a 320 wide pair taken at scale 2 is 640 wide and is rejected once the scale is 4.
    if (!render_pass_stereo_pair_fresh(p.stamp, now, g_psx_vblank_cycles) || p.w != w || p.h != h ||
        p.eye_w[0] != g_glr.hr_scale * w)
        return false;
    // Availability is asked again because the renderer's state may have changed since the pair was
    // published. Modes 1 and 2 have different conditions; 0 means available.
    const int avail = s.mode == 1 ? gl_renderer_stereo_unavailable() : gl_renderer_local_pair_unavailable();
    if (avail != 0)
        return false;
    eyes[0] = p.eye_tex[0], eyes[1] = p.eye_tex[1];
    *eye_w = p.eye_w[0], *eye_h = p.eye_h[0];
    return true;
}

void stereo_forget_pairs(void)
{
    forget_pairs();
}

bool stereo_pair_is_local(void)
{
    return s_stereo.mode == 2;
}

void stereo_count_present(void)
{
    ++s_stereo.presents;
}

extern "C" {

// Returns 0 when stereo can run, 1 when the renderer is not ready and 2 when another active state
// excludes it. The 24-bit display test is made only off the render thread.
int gl_renderer_stereo_unavailable(void)
{
    GL_RTH_SYNC("stereo_unavailable");
    const int refuse_on = pass_refuse_switch();
    if (not_ready(!rt_on_render_thread()))
        return 1;
    const GlCoherence &c = g_glc;
    // The conditional applies to the whole chain of ors, so a single true term gives 2.
    return g_wide_w > 0 || refuse_on || c.hd_native_authority || c.cpu_auth_dual || g_glr.hiw ? 2 : 0;
}

// Same result codes as for stereo, but a wide picture and cpu_auth_dual do not exclude a local
// pair, and the 24-bit display test is made on every thread.
int gl_renderer_local_pair_unavailable(void)
{
    GL_RTH_SYNC("local_pair_unavailable");
    const int refuse_on = pass_refuse_switch();
    if (not_ready(true))
        return 1;
    return g_glc.hd_native_authority || refuse_on || g_glr.hiw ? 2 : 0;
}

// Here cpu_auth_dual is required, whereas gl_renderer_stereo_unavailable refuses it, so local
// views and stereo pairs are not available together.
int gl_renderer_local_view_unavailable(void)
{
    const int refuse_on = pass_refuse_switch();
    if (not_ready(true))
        return 1;
    return refuse_on || !g_glc.cpu_auth_dual || g_glr.hiw ? 2 : 0;
}

int gl_renderer_stereo_begin(int x, int y, int w, int h, int reuse)
{
    GL_RTH_SYNC("stereo_begin");
    return transaction_begin(x, y, w, h, 0, 0, reuse, GL_PASS_STEREO);
}

int gl_renderer_local_pair_begin(int x, int y, int w, int h, int reuse)
{
    GL_RTH_SYNC("local_pair_begin");
    // Comes before the transaction opens, and is skipped when a pass is already active or local
    // pairs are unavailable.
    if (!g_gpass.active && gl_renderer_local_pair_unavailable() == 0)
        ensure_cpu();
    return transaction_begin(x, y, w, h, 0, 0, reuse, GL_PASS_LOCAL_PAIR);
}

int gl_renderer_local_view_begin(int x, int y, int w, int h)
{
    GL_RTH_SYNC("local_view_begin");
    return transaction_begin(x, y, w, h, 0, 0, 0, GL_PASS_LOCAL_VIEW);
}

// Closes the pass whether or not the capture works. The result is 0 without an active pass, or
// when a requested capture failed because of a bad eye index, the memory limit or a GL error;
// without a capture request it is 1.
int gl_renderer_stereo_end(int eye, int capture)
{
    GL_RTH_SYNC("stereo_end");
    if (!g_gpass.active)
        return 0;
    // Batched draws have to reach the surface before the eye is copied from it.
    pass_flush_all();
    // The copy must precede the restore in the body, which undoes the pass whose picture is being
    // captured.
    if (eye >= 0 && eye < 2 && capture && capture_fits(g_gpass.w, g_gpass.h) && capture_eye(eye)) {
        transaction_restore_ex(0);
        return 1;
    }
    transaction_restore_ex(0);
    return capture ? 0 : 1;
}

// Accepts only an active pass marked local; another kind of pass is left open and 0 is returned.
int gl_renderer_local_view_end(int commit)
{
    GL_RTH_SYNC("local_view_end");
    if (!g_gpass.active || !g_gpass.local)
        return 0;
    pass_flush_all();
    transaction_restore_ex(commit ? 1 : 0);
    if (commit)
        ++s_stereo.local_commits;
    return 1;
}

// Starts a new pair by dropping staged eyes. The published pair stays presentable.
void gl_renderer_stereo_stage_reset(void)
{
    GL_RTH_SYNC("stereo_stage_reset");
    staging().eyes = 0;
}

// Turns the staged pair into the shown one. With an eye absent or sizes that differ it returns 0,
// and the pair shown so far stays.
int gl_renderer_stereo_publish(uint64_t sequence, uint64_t stamp, const void *view)
{
    GL_RTH_SYNC("stereo_publish");
    StereoPairSlot &p = staging();
    if (p.eyes != 3u || p.eye_w[0] != p.eye_w[1] || p.eye_h[0] != p.eye_h[1])
        return 0;
    p.sequence = sequence;
    p.stamp = stamp;
    if (view)
        std::memcpy(p.view, view, kViewBytes);
    else
        std::memset(p.view, 0, kViewBytes);
    GlStereo &s = s_stereo;
    // From here staging() names the slot shown until now, which still carries its old images and
    // eye mask until gl_renderer_stereo_stage_reset clears the mask.
    s.current = 1 - s.current;
    s.valid = true;
    if (s.dump_left > 0)
        dump_pair(s.pair[s.current]);
    return 1;
}

// Reads the staged pair, so it has to be called before publishing exchanges the slots. Eye 0 fills
// the first height rows of dst and eye 1 the next: 320 x 240 needs 320 * 480 * 4 = 614400 bytes.
int gl_renderer_stereo_stage_readback_pair(int width, int height, void *dst)
{
    GL_RTH_SYNC("capture_readback_pair");
    const StereoPairSlot &p = staging();
    if (height > 512 || width > 1024 || width <= 0 || height <= 0 || !dst || p.eyes != 3u)
        return 0;
    GlStereo &s = s_stereo;
    GLint read_fbo = 0, draw_fbo = 0, tex = 0, pbo = 0, align = 4, row_len = 0, skip_rows = 0, skip_px = 0;
    // The caller's bindings, pack settings and enables are saved before the scratch surface is
    // made, and put back at the end even when making it failed.
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST), srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fbo);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fbo);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pbo);
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &row_len);
    glGetIntegerv(GL_PACK_SKIP_ROWS, &skip_rows);
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &skip_px);
    const int ok = pass_make_color_fbo(&s.read_tex, nullptr, &s.read_fbo, &s.read_w, &s.read_h, width, height * 2,
                                       GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
    if (ok) {
        // Scissoring would clip the blits, and sRGB conversion could change the stored values.
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_FRAMEBUFFER_SRGB);
        for (int eye = 0; eye < 2; ++eye) {
            g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, p.eye_fbo[eye]);
            g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.read_fbo);
            // Each eye is scaled to width x height by nearest pixel. With height 240, eye 1 lands
            // in rows 240 to 479.
            g_glep.p_glBlitFramebuffer(0, 0, p.eye_w[eye], p.eye_h[eye], 0, eye * height, width,
                                       (eye + 1) * height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        // With a pack buffer bound, glReadPixels would take dst as an offset into that buffer and
        // not as an address.
        g_glep.p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glPixelStorei(GL_PACK_SKIP_ROWS, 0);
        glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
        g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s.read_fbo);
        glReadPixels(0, 0, width, height * 2, GL_RGBA, GL_UNSIGNED_BYTE, dst);
    }
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    if (srgb)
        glEnable(GL_FRAMEBUFFER_SRGB);
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fbo));
    g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_fbo));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex));
    g_glep.p_glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pbo));
    glPixelStorei(GL_PACK_ALIGNMENT, align);
    glPixelStorei(GL_PACK_ROW_LENGTH, row_len);
    glPixelStorei(GL_PACK_SKIP_ROWS, skip_rows);
    glPixelStorei(GL_PACK_SKIP_PIXELS, skip_px);
    return ok;
}

// Turns presentation and dumping off but keeps the eye surfaces, the dump folder and the count of
// local commits.
void gl_renderer_stereo_reset(void)
{
    GL_RTH_SYNC("stereo_reset");
    GlStereo &s = s_stereo;
    forget_pairs();
    s.mode = 0;
    s.dump_left = 0;
    s.capture_count = 0;
    s.presents = 0;
}

// Mode 2 is refused here and is reached through gl_renderer_local_pair_set_presentation.
int gl_renderer_stereo_set_presentation(int mode)
{
    GL_RTH_SYNC("stereo_set_presentation");
    if (mode != 0 && mode != 1)
        return 0;
    s_stereo.mode = mode;
    return 1;
}

int gl_renderer_local_pair_set_presentation(int on)
{
    GL_RTH_SYNC("local_pair_set_presentation");
    const int mode = on ? 2 : 0;
    // Only a change of mode drops the pairs, so repeating the same setting leaves the shown pair
    // alone.
    if (mode != s_stereo.mode)
        forget_pairs();
    s_stereo.mode = mode;
    return 1;
}

uint64_t gl_renderer_local_commits(void)
{
    return s_stereo.local_commits;
}

// Describes the current slot even when valid is 0. Width and height are internal pixels of eye 0,
// and staged_mask comes from the other slot.
void gl_renderer_stereo_diag(GlStereoDiag *out)
{
    GL_RTH_SYNC("stereo_diag");
    if (!out)
        return;
    const GlStereo &s = s_stereo;
    const StereoPairSlot &p = s.pair[s.current];
    *out = GlStereoDiag{};
    out->pair_id = p.sequence;
    out->guest_cycle = p.stamp;
    out->presents = s.presents;
    out->valid = s.valid ? 1 : 0;
    out->staged_mask = s.pair[1 - s.current].eyes;
    out->mode = static_cast<uint32_t>(s.mode);
    out->width = static_cast<uint32_t>(p.eye_w[0]);
    out->height = static_cast<uint32_t>(p.eye_h[0]);
}

int gl_renderer_stereo_capture_records(GlStereoCapture *out, int max)
{
    GL_RTH_SYNC("stereo_capture_records");
    if (!out || max <= 0)
        return 0;
    const int n = std::min(max, s_stereo.capture_count);
    std::copy_n(s_stereo.captures, n, out);
    return n;
}

// Arms the dump of the next published pairs and returns how many will be made. A null or empty
// folder, or a count of 0 or less, disarms it.
int gl_renderer_stereo_dump_arm(const char *folder, int count)
{
    GL_RTH_SYNC("stereo_dump_arm");
    GlStereo &s = s_stereo;
    if (!folder || !*folder || count <= 0) {
        s.dump_left = 0;
        return 0;
    }
    s.dump_dir.assign(folder, std::min<size_t>(std::strlen(folder), kGlDumpFolderChars));
    // Limited to the record array's size, so that every dump finds room for its record.
    s.dump_left = std::min(count, kGlStereoCaptureRecords);
    s.capture_count = 0;
    return s.dump_left;
}
}

// Context lifetime: eye surfaces forgotten (a new context) or deleted.
void gl_stereo_reset_for_context(void)
{
    // Names are zeroed without being deleted: they belong to a context that is gone, and the same
    // numbers may denote other objects in the new one.
    GlStereo &s = s_stereo;
    for (StereoPairSlot &p : s.pair)
        for (int e = 0; e < 2; ++e)
            p.eye_tex[e] = p.eye_fbo[e] = 0, p.eye_w[e] = p.eye_h[e] = 0;
    s.read_tex = s.read_fbo = 0;
    s.read_w = s.read_h = 0;
    forget_pairs();
}

void gl_stereo_release(void)
{
    GlStereo &s = s_stereo;
    // Without a context no GL call may be made, and only the names are forgotten.
    if (g_glr.ctx) {
        for (StereoPairSlot &p : s.pair)
            for (int e = 0; e < 2; ++e) {
                if (p.eye_fbo[e])
                    g_glep.p_glDeleteFramebuffers(1, &p.eye_fbo[e]);
                if (p.eye_tex[e])
                    glDeleteTextures(1, &p.eye_tex[e]);
            }
        if (s.read_fbo)
            g_glep.p_glDeleteFramebuffers(1, &s.read_fbo);
        if (s.read_tex)
            glDeleteTextures(1, &s.read_tex);
    }
    // Zeroes the deleted names, so a second release finds nothing to delete.
    gl_stereo_reset_for_context();
}

// Overwrites the surface names without deleting them, so gl_stereo_release has to come first while
// the context lives.
void gl_stereo_reset(void)
{
    s_stereo = GlStereo{};
}
