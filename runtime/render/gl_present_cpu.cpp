// Presents of images the presenter composed on the CPU (24-bit movies, and
// whenever it does not present from the GPU surfaces) and of black frames.
// They never skip and always swap. A 24-bit movie frame that the HD movie
// pack recognises is shown as its HD frame instead.
#include "gl_present_internal.h"

#include "gl_internal.h"
#include "gl_rth.h"

#include <algorithm>

namespace {

// Frames shorter than this are letterboxed as lines of a 240-line screen.
constexpr int kLetterboxBelow = 192;
// A 191-line frame fills 191/240 of the fitted height, while one of 192 lines or more fills all of
// it.
constexpr int kScreenLines = 240;

// The picture of a CPU image: letterboxed when short, narrowed to the crop.
GlRect cpu_picture(GlRect pic, int width, int height, int crop_w)
{
    // A 160-line frame in a 960-pixel-high picture gets 160 * 960 / 240 = 640 rows and moves down
    // by 160, which leaves equal bars. A height of 0 or less skips this, and the floor of 1 keeps
    // a tiny picture from vanishing.
    if (height >= 1 && height < kLetterboxBelow) {
        const int h = std::max(1, static_cast<int>(int64_t{height} * pic.h / kScreenLines));
        pic.y += (pic.h - h) / 2;
        pic.h = h;
    }
    // Showing 256 of 320 columns turns a 1280-pixel-wide picture into 1024. The left edge stays
    // where it was, and set_cpu_uniforms cuts the texture range by the same share, so pixels keep
    // their proportions.
    if (crop_w > 0 && crop_w < width)
        pic.w = std::max(1, static_cast<int>(int64_t{crop_w} * pic.w / width));
    return pic;
}

// Leaves present_tex bound on unit 0, where draw_triangle samples it. The filter is set on each
// call because it is stored in the texture and may differ from one frame to the next. An empty or
// null image leaves the former contents and recorded size alone.
void upload_cpu_image(const uint32_t *argb, int width, int height, bool linear)
{
    GlRenderer &r = g_glr;
    g_glep.p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, r.present_tex);
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    if (width <= 0 || height <= 0 || !argb)
        return;
    // present_w and present_h must match the storage of present_tex, since a sub-image update
    // can't resize it. GL_BGRA bytes are how 0xAARRGGBB words lie in little-endian memory.
    if (width == r.present_w && height == r.present_h) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, argb);
        return;
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, argb);
    r.present_w = width;
    r.present_h = height;
}

// Makes the present program current first, because glUniform calls act on the current program, and
// leaves it so for draw_triangle. Uniforms keep their values between draws, so effects that are
// not wanted are set to 0 explicitly.
void set_cpu_uniforms(int width, int height, int crop_w, const GlRect &pic, int sharp)
{
    const GlPresentUniforms &u = g_glu.present;
    const GlPresentSettings &s = g_gl_present_settings;
    const float fw = static_cast<float>(width), fh = static_cast<float>(height);
    g_glep.p_glUseProgram(g_glr.present_prog);
    g_glep.p_glUniform1i(u.u_tex, 0);
    g_glep.p_glUniform1f(u.u_gamma, s.present_gamma);
    g_glep.p_glUniform1i(u.u_sharp, sharp);
    g_glep.p_glUniform1i(u.u_chroma, 0);
    g_glep.p_glUniform1i(g_glp.u_widen, 0);
    if (sharp) {
        g_glep.p_glUniform2f(u.u_tex_size, fw, fh);
        // The smaller ratio counts: 320x240 shown at 1280x720 gives 4 and 3, so the scale is 3.
        g_glep.p_glUniform1f(u.u_sharp_scale, std::min(static_cast<float>(pic.w) / fw, static_cast<float>(pic.h) / fh));
    }
    // The height test also guards the division below. With 240 lines in a picture 960 high, each
    // line covers 4 window rows.
    const bool scan = s.scanline_on && height >= 1 && pic.h >= 1;
    g_glep.p_glUniform1i(u.u_scanline, scan ? 1 : 0);
    if (scan) {
        g_glep.p_glUniform1f(u.u_scanline_strength, s.scanline_strength);
        g_glep.p_glUniform1f(u.u_scanline_lines, fh);
        g_glep.p_glUniform1f(u.u_scanline_scale, static_cast<float>(pic.h) / fh);
    }
    // The image's outer edges meet the picture's edges (clamped at the
    // texture's edge), so every image pixel covers the same share.
    const float right = crop_w > 0 && crop_w < width ? static_cast<float>(crop_w) / fw : 1.0f;
    // Showing 256 of 320 columns ends the range at 0.8.
    g_glep.p_glUniform4f(u.u_uv_rect, 0.0f, 0.0f, right, 1.0f);
}

// Needs the texture bound and set_cpu_uniforms called beforehand, and unbinds both program and
// texture at the end. The texture size is set here for chroma because set_cpu_uniforms sends it
// only when sharp is on.
void draw_triangle(bool chroma, int width, int height)
{
    const GlPresentUniforms &u = g_glu.present;
    if (chroma) {
        g_glep.p_glUniform1i(u.u_chroma, 1);
        g_glep.p_glUniform2f(u.u_tex_size, static_cast<float>(width), static_cast<float>(height));
        ++g_gl_present_settings.fmv_chroma_frames;
    }
    g_glep.p_glBindVertexArray(g_glr.present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    g_glep.p_glBindVertexArray(0);
    // Cleared while the program is still current, so the switch does not carry over into a later
    // draw.
    if (chroma)
        g_glep.p_glUniform1i(u.u_chroma, 0);
    g_glep.p_glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Uploads an HD movie frame: its pixels only when its serial changed, the
// texture anew when its size did.
void upload_hd_frame(const FmvHdFrame &f)
{
    GlRenderer &r = g_glr;
    if (!r.fmvhd_tex) {
        glGenTextures(1, &r.fmvhd_tex);
        glBindTexture(GL_TEXTURE_2D, r.fmvhd_tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    g_glep.p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, r.fmvhd_tex);
    if (f.width == r.fmvhd_w && f.height == r.fmvhd_h) {
        // A movie frame held over several presents is uploaded once. A change of size uploads the
        // pixels whatever the serial says.
        if (f.serial != r.fmvhd_serial)
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, f.width, f.height, GL_RGBA, GL_UNSIGNED_BYTE, f.pixels);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, f.width, f.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, f.pixels);
        r.fmvhd_w = f.width;
        r.fmvhd_h = f.height;
    }
    r.fmvhd_serial = f.serial;
}

// The HD frame fitted at its own proportions, sampled from texel centre to
// texel centre.
void present_hd_frame(const FmvHdFrame &f)
{
    gl_present_reset_interpolation();
    int win_w = 0, win_h = 0;
    gl_window_pixels(&win_w, &win_h);
    gl_clear_window();
    // The frame's size serves as the ratio, so 1920x1080 fits like 16:9, and neither the display
    // aspect setting nor force_4_3 applies.
    const GlRect pic = gl_picture_rect(win_w, win_h, f.width, f.height);
    upload_hd_frame(f);
    glViewport(pic.x, pic.y, pic.w, pic.h);
    set_cpu_uniforms(f.width, f.height, 0, pic, 0);
    const float hx = 0.5f / static_cast<float>(f.width), hy = 0.5f / static_cast<float>(f.height);
    // Must follow set_cpu_uniforms, which sets the full 0 to 1 range. For a width of 640 the inset
    // is 0.5 / 640, about 0.00078, on either side.
    g_glep.p_glUniform4f(g_glu.present.u_uv_rect, hx, hy, 1.0f - hx, 1.0f - hy);
    draw_triangle(false, f.width, f.height);
    pres_record(GL_PATH_CPU, 0, 0, f.width, f.height, pic.x, pic.y, pic.w, pic.h);
    gl_present_finish();
}

// The HD movie pack's frame for a 24-bit movie frame; false without one.
bool lookup_hd_frame(const uint32_t *argb, int width, int height, int crop_w, const FmvHdTimeline &t, FmvHdFrame &f)
{
    // Tracking is reset on each present outside 24-bit display, so the pack does not carry its
    // position over to a later movie.
    if (!g_gl_present_settings.present_d24) {
        g_gl_present_hooks.fmv_hd_reset_tracking();
        return false;
    }
    // Positive sizes are required because present_hd_frame divides by them.
    return g_gl_present_hooks.fmv_hd_lookup(argb, width, height, crop_w, &t, &f) == 1 && f.pixels &&
           f.width > 0 && f.height > 0;
}

// These presents always draw, so they simply use up one of the forced presents, stopping at 0.
void end_present(int path)
{
    if (g_glp.force_present_remaining > 0)
        --g_glp.force_present_remaining;
    g_glp.last_present_path = path;
}

} // namespace

extern "C" {

void gl_renderer_present(const uint32_t *argb, int width, int height, int is_24bit, int force_4_3, int crop_w,
                         uint64_t guest_cycle, uint64_t guest_frame, uint64_t epoch, uint64_t stream_generation,
                         int stream_lba, int delivered_lba, int decode_serial)
{
    GL_RTH_SYNC("present_cpu");
    if (!g_glr.ctx || !g_glr.present_prog)
        return;
    // Filled by position, so the order must follow the fields of FmvHdTimeline. A decode_serial of
    // -1 becomes 0xFFFFFFFF.
    const FmvHdTimeline timeline = {guest_cycle,
                                    guest_frame,
                                    epoch,
                                    stream_generation,
                                    stream_lba,
                                    delivered_lba,
                                    static_cast<uint32_t>(decode_serial),
                                    0};
    FmvHdFrame hd{};
    // Decided before anything is drawn, since present_hd_frame clears, draws and finishes a whole
    // present itself.
    if (lookup_hd_frame(argb, width, height, crop_w, timeline, hd)) {
        present_hd_frame(hd);
        end_present(GL_PATH_CPU);
        return;
    }
    const GlPresentSettings &s = g_gl_present_settings;
    gl_present_reset_interpolation();
    int win_w = 0, win_h = 0;
    gl_window_pixels(&win_w, &win_h);
    gl_clear_window();
    const GlRect fitted = force_4_3 ? gl_picture_rect(win_w, win_h, 4, 3)
                                    : gl_picture_rect(win_w, win_h, s.aspect_num, s.aspect_den);
    const GlRect pic = cpu_picture(fitted, width, height, crop_w);
    // For movie frames 0 samples nearest, 1 is bilinear, and 2 or more is bilinear with a sharp
    // level one lower, so 3 gives level 2. Other images always use nearest.
    const int f = is_24bit ? s.fmv_filter_cfg : 0;
    upload_cpu_image(argb, width, height, is_24bit && f >= 1);
    const int sharp = is_24bit && f >= 2 && width > 0 && height > 0 ? f - 1 : 0;
    glViewport(pic.x, pic.y, pic.w, pic.h);
    set_cpu_uniforms(width, height, crop_w, pic, sharp);
    // Chroma smoothing follows the display depth in present_d24, not the is_24bit argument.
    draw_triangle(s.fmv_chroma && s.present_d24, width, height);
    pres_record(GL_PATH_CPU, 0, 0, width, height, pic.x, pic.y, pic.w, pic.h);
    gl_present_finish();
    end_present(GL_PATH_CPU);
}

void gl_renderer_present_blank(void)
{
    GL_RTH_SYNC("present_blank");
    // Comes before the context check, so tracking is reset even when nothing can be shown.
    g_gl_present_hooks.fmv_hd_reset_tracking();
    if (!g_glr.ctx)
        return;
    gl_present_reset_interpolation();
    int win_w = 0, win_h = 0;
    gl_window_pixels(&win_w, &win_h);
    gl_clear_window();
    // Recorded with an empty source and the whole window as the picture.
    pres_record(GL_PATH_BLANK, 0, 0, 0, 0, 0, 0, win_w, win_h);
    gl_present_finish();
    end_present(GL_PATH_BLANK);
}
}
