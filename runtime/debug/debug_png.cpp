// The debug server's images (see debug_png.h), made with the program's PNG
// writer.
#include "debug_png.h"
#include "debug_files.h"
#include "debug_rings.h"

#include "core/base/png_writer.h"
#include "core/time/video_timing.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_display.h"
#include "gpu/gr_dispatch.h"
#include "platform/output_file.h"
#include "present/gpu_timeline.h"
#include "present/present_hooks.h"
#include "present/present_image_ring.h"
#include "render/gl_render_thread.h"

#include <cstdio>
#include <new>

namespace {

// The only mark there is. Its frozen field is the latch: debug_server_capture_mark sets it,
// debug_capture_mark_release clears it and keeps the rest, and debug_capture_mark_reset zeroes
// everything.
CaptureMark s_mark = {};

} // namespace

const char *const kNoWideSurface = "no wide surface for displayed buffer";

// Every backend with the wide read-out composes a wide frame.
int debug_wide_compositor(void)
{
    return gr_wide_supported();
}

DebugFileWrite debug_png_write(const char *name, const uint8_t *rgb, unsigned width, unsigned height,
                               std::string *path)
{
    return debug_file_write(
        kDebugShotsFolder, name, [&](FILE *file) { return png_write_rgb(file, rgb, width, height) != 0; }, path);
}

std::unique_ptr<uint8_t[]> debug_rgb_from_pixels(const uint32_t *pixels, size_t count, bool alpha_as_grey)
{
    // The extra byte keeps the request above zero when count is 0, and nothrow turns exhausted
    // memory into the null that callers test for.
    std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[count * 3 + 1]);
    if (!rgb)
        return rgb;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = pixels[i];
        uint8_t *out = &rgb[i * 3];
        if (alpha_as_grey) {
            // A pixel of 0x80102030 gives the bytes 80 80 80 here, and 10 20 30 in the other
            // branch.
            out[0] = out[1] = out[2] = static_cast<uint8_t>(p >> 24);
        } else {
            out[0] = static_cast<uint8_t>(p >> 16);
            out[1] = static_cast<uint8_t>(p >> 8);
            out[2] = static_cast<uint8_t>(p);
        }
    }
    return rgb;
}

const char *write_wide_png(const char *name, int *out_width, int *out_height, std::string *path)
{
    // This runs before any check, so it happens even when the capture is then refused.
    g_present_host.gl_sync_cpu();
    if (!debug_wide_compositor())
        return "active backend has no wide compositor";
    const int extra = g_present_host.ws_native_wide_extra();
    if (extra < 1)
        return "native-wide not engaged (extra=0; need a wide game frame)";
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    if (info.disabled || info.width <= 0 || info.height <= 0)
        return "display disabled";
    // A scale below 1 counts as 1. The extra columns are in unscaled pixels like info.width, so a
    // 320x240 display with 106 extra at scale 2 gives 852x480.
    const int scale = gr_scale() > 1 ? gr_scale() : 1;
    const int width = scale * (info.width + extra);
    const int height = scale * info.height;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::unique_ptr<uint32_t[]> pixels(new (std::nothrow) uint32_t[count]);
    if (!pixels)
        return "alloc failed";
    // The row pitch is in bytes, 4 per pixel, while the position and height go in unscaled. The
    // buffer must therefore be sized from the same scale.
    if (gr_render_wide_display(pixels.get(), width * 4, info.x, info.y, info.height) < 1)
        return kNoWideSurface;
    const std::unique_ptr<uint8_t[]> rgb = debug_rgb_from_pixels(pixels.get(), count);
    if (!rgb)
        return "alloc failed";
    switch (debug_png_write(name, rgb.get(), static_cast<unsigned>(width), static_cast<unsigned>(height), path)) {
    case DebugFileWrite::cannot_open:
        return "cannot open file";
    case DebugFileWrite::encode_failed:
        return "png encode failed";
    case DebugFileWrite::ok:
        break;
    }
    // The size is given out only after the file is written, so a caller that gets a reason back
    // finds its outputs unchanged.
    if (out_width)
        *out_width = width;
    if (out_height)
        *out_height = height;
    return nullptr;
}

const CaptureMark &debug_capture_mark_state(void)
{
    return s_mark;
}

void debug_capture_mark_release(void)
{
    s_mark.frozen = 0;
    gpu_gp0_ring_set_frozen(0);
    present_image_ring_set_frozen(0);
    gpu_timeline_set_frozen(0);
    debug_capture_freeze(0);
}

void debug_capture_mark_reset(void)
{
    s_mark = CaptureMark{};
    debug_capture_mark_release();
}

extern "C" void debug_server_capture_mark(void)
{
    // Without this test a second call would overwrite the frame, path and count that belong to the
    // frozen rings.
    if (s_mark.frozen)
        return;
    s_mark.frame = s_frame_count;
    ++s_mark.count;
    char name[64];
    std::snprintf(name, sizeof name, "capture_mark_%llu_wide.png", static_cast<unsigned long long>(s_mark.frame));
    std::string path;
    // A failed wide image does not stop the mark: wide_ok records it as 0 and the rings are still
    // frozen below.
    s_mark.wide_ok = write_wide_png(name, nullptr, nullptr, &path) == nullptr ? 1 : 0;
    if (!s_mark.wide_ok)
        path = psx::output_folder(kDebugShotsFolder) + "/" + name; // where it would have gone
    std::snprintf(s_mark.wide_path, sizeof s_mark.wide_path, "%s", path.c_str());
    s_mark.frozen = 1;
    // The freezes start once the wide image has been dealt with. The render thread sync stands
    // between the GP0 ring's freeze and those of the presented images, timeline and display
    // captures.
    gpu_gp0_ring_set_frozen(1);
    gl_renderer_render_thread_sync("capture_mark");
    present_image_ring_set_frozen(1);
    gpu_timeline_set_frozen(1);
    debug_capture_freeze(1);
}
