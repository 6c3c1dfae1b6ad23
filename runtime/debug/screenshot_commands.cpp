// Commands that save what the emulator shows as PNG images: the displayed
// VRAM area at native resolution or at the renderer's internal scale, the
// wide surfaces, a fixed VRAM band, the presenter's next image, the host's
// on-screen-display image and the save-state and rewind overlay panels.
// A tool names only a bare file name; the image goes into the "shots"
// folder beside the program, written whole or not at all, and the reply
// gives the file's path as a JSON string.
#include "debug_handlers_internal.h"
#include "debug_png.h"
#include "debug_reply.h"

#include "gpu/gpu_display.h"
#include "gpu/gpu_screen.h"
#include "gpu/gr_dispatch.h"
#include "menu/host_osd.h"
#include "present/present_hooks.h"
#include "present/present_shot.h"
#include "render/gl_vram.h"
#include "savestate/rewind.h"
#include "savestate/savestate_menu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr size_t kPathBytes = 512;
constexpr size_t kOverlayPathBytes = 1024;
constexpr size_t kPanelBytes = 32;
// Larger displays are cropped to these limits from the top left corner, not scaled down.
constexpr int kMaxShotWidth = 640;
constexpr int kMaxShotHeight = 512;
constexpr int kOverlayMax = 2048;
constexpr int kBufferWidth = 512;
constexpr int kBufferHeight = 240;
// Counted in pixels, not bytes: at four bytes each this buffer takes 16 MiB.
constexpr size_t kWideFullPixels = 4194304;
constexpr size_t kWideHiresFloor = 67108864;
// At four bytes a pixel this stays just under 1 GiB, and the count still fits the int that
// gr_wide_dump_full is given.
constexpr size_t kWideHiresCeiling = 268435455;

// The "path" parameter (a bare file name), or the default.
std::string name_param(const char *line, const char *fallback)
{
    char text[kPathBytes];
    return json_get_str(line, "path", text, sizeof text) ? std::string(text) : std::string(fallback);
}

// Returns null instead of throwing, so each caller has to test the result. The trailing () zeroes
// the elements, so pixels that a renderer leaves alone read as 0.
template <typename T> std::unique_ptr<T[]> allocate(size_t count)
{
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

GpuDisplayInfo display()
{
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return info;
}

// Callers rely on the positive size: std::min later caps width and height only from above, and a
// negative one would turn into a huge allocation.
bool shown(const GpuDisplayInfo &info)
{
    return !info.disabled && info.width > 0 && info.height > 0;
}

// Writes the image and reports a failure with the command's texts; true
// when written, with its path.
bool write_png(int id, const std::string &name, const uint8_t *rgb, int width, int height, std::string *path,
               const char *open_failed = "cannot open file", const char *encode_failed = "png encode failed")
{
    // Each failure case sends its own reply, so a caller that gets false just returns. The path
    // pointer may be null, as handle_overlay_image passes it.
    switch (debug_png_write(name.c_str(), rgb, static_cast<unsigned>(width), static_cast<unsigned>(height), path)) {
    case DebugFileWrite::ok:
        return true;
    case DebugFileWrite::cannot_open:
        send_error(id, open_failed);
        return false;
    case DebugFileWrite::encode_failed:
        send_error(id, encode_failed);
        return false;
    }
    return false;
}

// 0x..RRGGBB pixels converted and written; false with the reply sent.
bool write_pixels(int id, const std::string &name, const uint32_t *pixels, int width, int height,
                  std::string *path, bool alpha_as_grey = false)
{
    const std::unique_ptr<uint8_t[]> rgb =
        debug_rgb_from_pixels(pixels, static_cast<size_t>(width) * static_cast<size_t>(height), alpha_as_grey);
    if (!rgb) {
        send_error(id, "alloc failed");
        return false;
    }
    return write_png(id, name, rgb.get(), width, height, path);
}

// The display rectangle through the screen colour model, width x height
// from its origin.
std::unique_ptr<uint8_t[]> display_rgb(const GpuDisplayInfo &info, int width, int height)
{
    // Three bytes a pixel; the largest crop, 640 x 512, takes 983040. The cast comes first so that
    // the product is formed in size_t.
    std::unique_ptr<uint8_t[]> rgb = allocate<uint8_t>(static_cast<size_t>(width) * height * 3);
    // The buffer is tested in the loop condition, so a failed allocation skips the loop and
    // returns null for the caller to report.
    for (int y = 0; rgb && y < height; ++y) {
        uint8_t *row = &rgb[static_cast<size_t>(y) * width * 3];
        for (int x = 0; x < width; ++x)
            gpu_display_pixel_rgb(&info, static_cast<uint32_t>(x), static_cast<uint32_t>(y), &row[x * 3],
                                  &row[x * 3 + 1], &row[x * 3 + 2]);
    }
    return rgb;
}

void send_shot(int id, const std::string &path, int width, int height)
{
    // The path is escaped because it lands inside a JSON string, where a backslash or quote would
    // break the reply.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d}", id,
                          json_escaped(path).c_str(), width, height);
}

// The display at the internal scale into pixels (scale x scale times the
// cropped size); the size and scale it has, false when no surface gave it.
bool render_hires(const GpuDisplayInfo &info, int w, int h, int scale, uint32_t *pixels, int *out_w, int *out_h,
                  int *out_scale)
{
    // Three sources are tried, best first, and each later one overwrites what an earlier one may
    // have left in pixels. The buffer must hold the full scaled size even if the last is used: 320
    // x 240 at scale 4 needs 1280 x 960, or 1228800 pixels.
    const int tw = scale * w, th = scale * h;
    int gw = 0, gh = 0;
    // Accepted only if the surface has exactly the expected size; otherwise the rows would not
    // line up with the width reported to the caller.
    if (gr_backend() == GR_OPENGL && scale > 1 &&
        gl_renderer_read_display_hires(info.x, info.y, w, h, pixels, tw * th, &gw, &gh) >= 1 && gw == tw && gh == th) {
        *out_w = tw, *out_h = th, *out_scale = scale;
        return true;
    }
    // Reached on the other backends, at scale 1, or when the OpenGL read fell short. Fewer than tw
    // * th pixels counts as failure.
    if (gr_render_display_hires(pixels, tw * 4, info.x, info.y, w, h) >= tw * th) {
        *out_w = tw, *out_h = th, *out_scale = scale;
        return true;
    }
    // Last resort at native size. out_scale becomes 1, so the reply shows that the larger picture
    // was not available.
    if (gr_render_display(pixels, w * 4, info.x, info.y, w, h) >= w * h) {
        *out_w = w, *out_h = h, *out_scale = 1;
        return true;
    }
    return false;
}

// Writes the wide picture and replies with it; else the reason, with
// nothing sent.
const char *send_wide_shot(int id, const char *line)
{
    const std::string name = name_param(line, "psx_wide.png");
    int width = 0, height = 0;
    std::string path;
    // A null result means success. The reason is handed back unsent because the two callers treat
    // it differently: handle_screenshot may fall back to the 4:3 picture, handle_wide_shot reports
    // it.
    const char *why = write_wide_png(name.c_str(), &width, &height, &path);
    if (!why)
        send_shot(id, path, width, height);
    return why;
}

// An overlay panel's image: 1 with it while it is shown.
int overlay_panel(const char *panel, const uint32_t **pixels, int *w, int *h)
{
    // Any name other than "save_states" selects the rewind panel, so the name must be checked
    // before this is called.
    return std::strcmp(panel, "save_states") == 0 ? psx_savestate_menu_overlay_image(pixels, w, h)
                                                   : psx_rewind_overlay_image(pixels, w, h);
}

} // namespace

void handle_overlay_image(int id, const char *line)
{
    char panel[kPanelBytes], path[kOverlayPathBytes];
    if (!json_get_str(line, "panel", panel, sizeof panel) || !json_get_str(line, "path", path, sizeof path)) {
        send_error(id, "panel and path required");
        return;
    }
    // Checked here because overlay_panel would take an unknown name for "rewind".
    if (std::strcmp(panel, "save_states") != 0 && std::strcmp(panel, "rewind") != 0) {
        send_error(id, "panel must be save_states or rewind");
        return;
    }
    const uint32_t *pixels = nullptr;
    int w = 0, h = 0;
    // The pixels belong to the overlay and are only read here, never freed. An image over 2048 on
    // either side is refused with the same text as a closed panel.
    if (!overlay_panel(panel, &pixels, &w, &h) || !pixels || w <= 0 || h <= 0 || w > kOverlayMax ||
        h > kOverlayMax) {
        send_error(id, "overlay is not open");
        return;
    }
    const std::unique_ptr<uint8_t[]> rgb = debug_rgb_from_pixels(pixels, static_cast<size_t>(w) * h);
    if (!rgb) {
        send_error(id, "overlay allocation failed");
        return;
    }
    // The null path means the file's final location is not asked for; this reply carries only the
    // size.
    if (!write_png(id, path, rgb.get(), w, h, nullptr, "overlay PNG write failed", "overlay PNG write failed"))
        return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"width\":%d,\"height\":%d}", id, w, h);
}

// The wide picture while native-wide is engaged, else the 4:3 one; a
// displayed buffer without a wide surface (none on this backend yet, or
// none for this buffer) is presented 4:3, and so is its screenshot.
void handle_screenshot(int id, const char *line)
{
    if (!debug_wide_compositor() || g_present_host.ws_native_wide_extra() <= 0) {
        handle_screenshot_file(id, line);
        return;
    }
    const char *why = send_wide_shot(id, line);
    // Compares pointers, not text: write_wide_png has to return the kNoWideSurface constant itself
    // for the fallback to happen. Nothing has been sent at this point, so the 4:3 handler can
    // still give the single reply.
    if (why == kNoWideSurface)
        handle_screenshot_file(id, line);
    else if (why)
        send_error(id, why);
}

void handle_screenshot_file(int id, const char *line)
{
    const std::string name = name_param(line, "psx_screenshot.png");
    GpuDisplayInfo info = display();
    if (!shown(info)) {
        send_error(id, "display disabled");
        return;
    }
    if (!info.depth24) {
        // The sync has to come before display_rgb reads any pixel. The display info taken earlier
        // is fetched again, so the size and origin used below date from after the sync. A 24-bit
        // display skips both steps.
        g_present_host.gl_sync_cpu();
        info = display();
    }
    const int w = std::min(info.width, kMaxShotWidth);
    const int h = std::min(info.height, kMaxShotHeight);
    const std::unique_ptr<uint8_t[]> rgb = display_rgb(info, w, h);
    if (!rgb) {
        send_error(id, "alloc failed");
        return;
    }
    std::string path;
    if (write_png(id, name, rgb.get(), w, h, &path))
        send_shot(id, path, w, h);
}

void handle_screenshot_hires(int id, const char *line)
{
    const std::string name = name_param(line, "psx_screenshot_hires.png");
    const GpuDisplayInfo info = display();
    if (!shown(info)) {
        send_error(id, "display disabled");
        return;
    }
    // Only the scaled shot refuses 24-bit output; handle_screenshot_file accepts it.
    if (info.depth24) {
        send_error(id, "24bpp scanout (unsupported)");
        return;
    }
    // A scale below 1 would make the buffer and the target size empty.
    const int scale = std::max(gr_scale(), 1);
    const int w = std::min(info.width, kMaxShotWidth);
    const int h = std::min(info.height, kMaxShotHeight);
    // Sized for the scaled picture; if render_hires falls back to native size, only the first w *
    // h pixels are used.
    const std::unique_ptr<uint32_t[]> pixels = allocate<uint32_t>(static_cast<size_t>(scale * w) * (scale * h));
    if (!pixels) {
        send_error(id, "alloc failed");
        return;
    }
    int out_w = 0, out_h = 0, out_scale = 1;
    if (!render_hires(info, w, h, scale, pixels.get(), &out_w, &out_h, &out_scale)) {
        send_error(id, "no display surface");
        return;
    }
    std::string path;
    // Uses the size render_hires reported, not scale * w, because the picture may have come back
    // at native size.
    if (!write_pixels(id, name, pixels.get(), out_w, out_h, &path))
        return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%u,\"height\":%u,\"scale\":%d}", id,
                          json_escaped(path).c_str(), static_cast<unsigned>(out_w), static_cast<unsigned>(out_h),
                          out_scale);
}

void handle_present_shot(int id, const char *line)
{
    const std::string name = name_param(line, "psx_present_shot.png");
    // This only stages the shot; the image may not exist yet when the reply arrives. The reply
    // includes the current sequence number, and handle_present_shot_seq returns that number again
    // together with the write result, so a tool can ask later.
    if (!present_shot_request(name.c_str())) {
        send_error(id, "present_shot unavailable (headless, or the Vulkan backend which has no present readback)");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"staged\":true,\"seq\":%d}", id,
                          json_escaped(present_shot_folder() + "/" + name).c_str(),
                          static_cast<int>(present_shot_seq()));
}

void handle_present_shot_seq(int id, const char *)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"seq\":%d,\"wrote\":%d}", id, static_cast<int>(present_shot_seq()),
                          present_shot_ok());
}

void handle_host_osd_shot(int id, const char *line)
{
    char name[kPathBytes];
    // The name is mandatory here, whereas the other shots fall back to a default one.
    if (!json_get_str(line, "path", name, sizeof name)) {
        send_error(id, "need path");
        return;
    }
    const uint32_t *pixels = nullptr;
    int w = 0, h = 0;
    // The image is borrowed from the on-screen display. A zero or negative size is turned away
    // before it is cast to size_t for the conversion.
    if (!host_osd_image(&pixels, &w, &h) || !pixels || w <= 0 || h <= 0) {
        send_error(id, "no host OSD text image");
        return;
    }
    const std::unique_ptr<uint8_t[]> rgb = debug_rgb_from_pixels(pixels, static_cast<size_t>(w) * h);
    if (!rgb) {
        send_error(id, "alloc failed");
        return;
    }
    std::string path;
    if (write_png(id, name, rgb.get(), w, h, &path, "png write failed", "png write failed"))
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d}", id,
                              json_escaped(path).c_str(), w, h);
}

void handle_dump_buffer(int id, const char *line)
{
    const int32_t y = json_get_int(line, "y", 0);
    const std::string name = name_param(line, "psx_buffer.png");
    g_present_host.gl_sync_cpu();
    // Built by hand instead of read through display(), so the band can be dumped even while the
    // display is disabled. Only y comes from the request; the size is fixed at 512 x 240.
    GpuDisplayInfo band{};
    band.y = y;
    band.width = kBufferWidth;
    band.height = kBufferHeight;
    const std::unique_ptr<uint8_t[]> rgb = display_rgb(band, kBufferWidth, kBufferHeight);
    if (!rgb) {
        send_error(id, "alloc failed");
        return;
    }
    std::string path;
    if (write_png(id, name, rgb.get(), kBufferWidth, kBufferHeight, &path))
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"y\":%d}", id, json_escaped(path).c_str(), y);
}

void handle_wide_full(int id, const char *line)
{
    g_present_host.gl_sync_cpu();
    // Defaults to 0 here, while handle_screenshot_wide_hires defaults to the display's own x.
    const int32_t base_x = json_get_int(line, "base_x", 0);
    const bool alpha = json_get_int(line, "alpha", 0) != 0;
    const std::string name = name_param(line, "psx_wide_full.png");
    const std::unique_ptr<uint32_t[]> pixels = allocate<uint32_t>(kWideFullPixels);
    if (!pixels) {
        send_error(id, "alloc failed");
        return;
    }
    int sw = 0, sh = 0;
    // The limit is passed in pixels, matching the allocation. The call sets sw and sh, which are
    // the only source for the size of the PNG.
    if (gr_wide_dump_full(pixels.get(), static_cast<int>(kWideFullPixels), &sw, &sh, base_x) <= 0) {
        send_error(id, "no wide surface (SW backend? native-wide engaged?)");
        return;
    }
    std::string path;
    // With "alpha" set, the alpha channel is written as grey in place of the colours.
    if (write_pixels(id, name, pixels.get(), sw, sh, &path, alpha))
        send_shot(id, path, sw, sh);
}

void handle_screenshot_wide_hires(int id, const char *line)
{
    const GpuDisplayInfo info = display();
    // Only the height is tested: the picture's width comes from the surface, and info.width merely
    // enters the buffer estimate.
    if (info.disabled || info.height <= 0) {
        send_error(id, "display disabled");
        return;
    }
    const int32_t base_x = json_get_int(line, "base_x", info.x);
    const std::string name = name_param(line, "psx_screenshot_wide_hires.png");
    const size_t scale = static_cast<size_t>(std::max(gr_scale(), 1));
    const size_t present_width = static_cast<size_t>(info.width + std::max(0, g_present_host.ws_native_wide_extra()));
    // The estimate covers the rows from 0 down to the bottom of the display, y + height, because
    // the dump starts at the top of the surface and the band is cut out afterwards.
    const size_t d = scale * scale * present_width * static_cast<size_t>(info.y + info.height);
    // The estimate counts only between the two limits. Scale 4, width 426 and 240 rows give
    // 1635840, below the floor, so the floor of 67108864 is used; an estimate above the ceiling
    // also drops back to the floor.
    const size_t capacity = d > kWideHiresFloor && d <= kWideHiresCeiling ? d : kWideHiresFloor;
    // Not zeroed, unlike allocate(), given at least 256 MiB. Only pixels the dump has filled may
    // be read, which the limit on rows below ensures.
    const std::unique_ptr<uint32_t[]> pixels(new (std::nothrow) uint32_t[capacity]);
    if (!pixels) {
        send_error(id, "alloc failed");
        return;
    }
    int sw = 0, sh = 0;
    if (gr_wide_dump_full(pixels.get(), static_cast<int>(capacity), &sw, &sh, base_x) <= 0) {
        send_error(id, "no wide surface (native-wide not engaged?)");
        return;
    }
    const int top = std::max(0, static_cast<int>(scale) * info.y);
    int rows = static_cast<int>(scale) * info.height;
    // Keeps the band inside the surface. With scale 4, y 16, height 240 and sh 1000, top is 64 and
    // rows 960; 1024 passes the end, so rows becomes 936. If top is at or past sh, rows drops to 0
    // or less and the request is refused.
    if (top + rows > sh)
        rows = sh - top;
    if (rows <= 0) {
        send_error(id, "display band outside the surface");
        return;
    }
    std::string path;
    // Skips top full rows of sw pixels, so the band is written from within the dump without a
    // copy.
    if (!write_pixels(id, name, pixels.get() + static_cast<size_t>(top) * sw, sw, rows, &path))
        return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d,\"scale\":%d}", id,
                          json_escaped(path).c_str(), sw, rows, static_cast<int>(scale));
}

void handle_wide_shot(int id, const char *line)
{
    // Never falls back to the 4:3 picture: a missing wide surface is reported as an error here.
    if (const char *why = send_wide_shot(id, line))
        send_error(id, why);
}
