// Commands that look at what the host presents and how: the capture mark
// that freezes the diagnostic rings around a frame, the ring of presented
// images and the display ring (a frame's displayed area as a PNG, or its
// whole VRAM as a raw dump), the render-thread, frame-generation, cadence
// and HD-movie fragments of their owners, texture uploads at a VRAM
// position, the window size and the scanlines. Files go through the file
// helper: a tool names a bare file name, images land in the "shots" folder
// and raw dumps in "dumps" beside the program, each written whole or not at
// all.
#include "debug_files.h"
#include "debug_handlers_internal.h"
#include "debug_host_hooks.h"
#include "debug_png.h"
#include "debug_reply.h"
#include "debug_rings.h"

#include "content/fmv_hd.h"
#include "content/hd_textures.h"
#include "core/time/video_timing.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_screen.h"
#include "menu/video_telemetry.h"
#include "present/present_image_ring.h"
#include "render/gl_fg.h"
#include "render/gl_render_thread.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

using u64 = unsigned long long;

constexpr size_t kPathBytes = 512;
constexpr size_t kFragmentBytes = 4096;
constexpr size_t kSmallFragmentBytes = 512;
constexpr size_t kUploadsBytes = 16384;
constexpr int kMaxShotWidth = 640;
constexpr int kMaxShotHeight = 512;

struct FreeDeleter {
    void operator()(uint8_t *p) const { std::free(p); }
};

// [smallest, largest] frame over the valid display captures, [0, 0] without.
void display_ring_span(uint32_t *lo, uint32_t *hi, int *valid)
{
    *lo = *hi = 0;
    *valid = 0;
    for (uint32_t i = 0; i < kDisplayRingSlots; ++i) {
        const DisplayCapture &c = debug_display_capture(i);
        if (!c.pixels || !c.valid)
            continue;
        *lo = *valid == 0 ? c.frame : std::min(*lo, c.frame);
        *hi = *valid == 0 ? c.frame : std::max(*hi, c.frame);
        ++*valid;
    }
}

// A fragment reply, or the fallback member when its owner wrote nothing.
void send_fragment(int id, int written, const char *fragment, const char *fallback)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, written > 0 && *fragment ? fragment : fallback);
}

// The display capture a reader names by "frame" and writes to "path";
// null with the reply sent when there is none.
const DisplayCapture *ring_entry(int id, const char *line, int32_t *frame, std::string *name)
{
    gl_renderer_render_thread_sync("display_ring");
    *frame = json_get_int(line, "frame", -1);
    char path[kPathBytes];
    if (*frame < 0) {
        send_error(id, "missing frame");
        return nullptr;
    }
    if (!json_get_str(line, "path", path, sizeof path)) {
        send_error(id, "missing path");
        return nullptr;
    }
    *name = path;
    if (!debug_display_capture(0).pixels) {
        send_error(id, "display ring not started");
        return nullptr;
    }
    const DisplayCapture &c = debug_display_capture(static_cast<uint32_t>(*frame) % kDisplayRingSlots);
    if (!c.valid || c.frame != static_cast<uint32_t>(*frame)) {
        send_error(id, "frame not in display ring");
        return nullptr;
    }
    return &c;
}

// The failure text of a file the display ring writes; null when written.
const char *write_failure(DebugFileWrite written)
{
    switch (written) {
    case DebugFileWrite::ok:
        return nullptr;
    case DebugFileWrite::cannot_open:
        return "cannot open file";
    case DebugFileWrite::encode_failed:
        break;
    }
    return "png encode failed";
}

} // namespace

void handle_capture_mark(int id, const char *line)
{
    char op[16] = "status";
    json_get_str(line, "op", op, sizeof op);
    const bool mark = std::strcmp(op, "mark") == 0, release = std::strcmp(op, "release") == 0;
    if (!mark && !release && std::strcmp(op, "status") != 0) {
        send_error(id, "op must be status|mark|release");
        return;
    }
    gl_renderer_render_thread_sync("display_ring");
    if (mark)
        debug_server_capture_mark();
    if (release)
        debug_capture_mark_release();
    const CaptureMark &m = debug_capture_mark_state();
    uint32_t ring_lo = 0, ring_hi = 0, gp0_first = 0, gp0_count = 0;
    int valid = 0;
    display_ring_span(&ring_lo, &ring_hi, &valid);
    gpu_gp0_ring_frame_span(&gp0_first, &gp0_count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frozen\":%d,\"mark_frame\":%llu,\"count\":%llu,"
                          "\"wide_path\":\"%s\",\"wide_ok\":%d,\"display_ring\":[%u,%u],\"gp0_ring\":[%u,%u],"
                          "\"frame\":%llu}",
                          id, m.frozen, u64(m.frame), u64(m.count), json_escaped(m.wide_path).c_str(), m.wide_ok,
                          ring_lo, ring_hi, gp0_first, gp0_count, u64(s_frame_count));
}

void handle_present_image_ring_stats(int id, const char *)
{
    gl_renderer_render_thread_sync("present_image_ring");
    uint32_t oldest = 0, newest = 0, count = 0, seq_lo = 0, seq_hi = 0;
    present_image_ring_span(&oldest, &newest, &count);
    present_image_ring_sequence_span(&seq_lo, &seq_hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"oldest\":%u,\"newest\":%u,\"count\":%d,\"oldest_sequence\":%u,"
                          "\"newest_sequence\":%u,\"frozen\":%d,\"capacity\":%u,\"height\":%u}",
                          id, oldest, newest, static_cast<int>(count), seq_lo, seq_hi, present_image_ring_frozen(),
                          kPresentImageSlots, kPresentImageRows);
}

void handle_present_image_ring_get(int id, const char *line)
{
    const int32_t frame = json_get_int(line, "frame", -1);
    const int32_t sequence = json_get_int(line, "sequence", -1);
    char name[kPathBytes];
    if ((frame < 0 && sequence < 0) || !json_get_str(line, "path", name, sizeof name)) {
        send_error(id, "need frame or sequence and path");
        return;
    }
    gl_renderer_render_thread_sync("present_image_ring");
    uint8_t *pixels = nullptr;
    uint32_t width = 0, height = 0, found = static_cast<uint32_t>(frame);
    const int got = sequence >= 0 ? present_image_ring_get_sequence_rgb(static_cast<uint32_t>(sequence), &pixels,
                                                                         &width, &height, &found)
                                  : present_image_ring_get_rgb(static_cast<uint32_t>(frame), &pixels, &width,
                                                               &height);
    const std::unique_ptr<uint8_t, FreeDeleter> rgb(pixels);
    if (!got) {
        send_error(id, "image not in presented-image ring");
        return;
    }
    std::string path;
    if (debug_png_write(name, rgb.get(), width, height, &path) != DebugFileWrite::ok) {
        send_error(id, "png write failed");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"sequence\":%d,\"width\":%d,\"height\":%d,"
                          "\"path\":\"%s\"}",
                          id, found, sequence >= 0 ? sequence : -1, static_cast<int>(width), static_cast<int>(height),
                          json_escaped(path).c_str());
}

void handle_render_thread(int id, const char *)
{
    char fragment[kFragmentBytes] = "";
    send_fragment(id, gl_renderer_render_thread_json(fragment, sizeof fragment), fragment, "\"active\":0");
}

void handle_frame_gen(int id, const char *)
{
    char fragment[kFragmentBytes] = "";
    send_fragment(id, gl_renderer_frame_gen_json(fragment, sizeof fragment), fragment, "\"enabled\":0");
}

void handle_perf(int id, const char *line)
{
    const int32_t window_ms = json_get_int(line, "window_ms", 0);
    const int32_t reset = json_get_int(line, "reset", 0);
    char fragment[kSmallFragmentBytes] = "";
    psx_video_telemetry_cadence_json(window_ms, reset, fragment, sizeof fragment);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, fragment);
}

void handle_hd_uploads(int id, const char *line)
{
    static char rows[kUploadsBytes];
    const int32_t x = json_get_int(line, "x", 0);
    const int32_t y = json_get_int(line, "y", 0);
    const int count = gpu_hd_textures_debug_uploads_at(x, y, rows, sizeof rows);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[%s]}", id, count, rows);
}

void handle_fmv_hd(int id, const char *)
{
    char fragment[kSmallFragmentBytes] = "";
    gl_renderer_render_thread_sync("fmv_hd_debug_json");
    gpu_fmv_hd_debug_json(fragment, sizeof fragment);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, fragment);
}

void handle_window_size(int id, const char *line)
{
    const int32_t w = json_get_int(line, "w", -1);
    const int32_t h = json_get_int(line, "h", -1);
    if (!g_debug_host.window_size(w, h)) {
        send_error(id, "need a window and 64<=w,h<=16384");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"w\":%d,\"h\":%d}", id, w, h);
}

void handle_scanline(int id, const char *line)
{
    float strength = 0.0f;
    const int current = g_debug_host.get_scanlines(&strength);
    const int32_t on = json_get_int(line, "on", -1);
    const int32_t pct = json_get_int(line, "pct", -1);
    g_debug_host.set_scanlines(on < 0 ? current : on != 0, pct >= 0 && pct <= 100 ? pct / 100.0f : strength);
    const int now = g_debug_host.get_scanlines(&strength);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"scanlines\":%d,\"strength_pct\":%d}", id, now,
                          static_cast<int>(strength * 100.0f + 0.5f));
}

void handle_display_ring_get(int id, const char *line)
{
    int32_t frame = 0;
    std::string name;
    const DisplayCapture *c = ring_entry(id, line, &frame, &name);
    if (!c)
        return;
    const int w = std::min(c->info.width, kMaxShotWidth), h = std::min(c->info.height, kMaxShotHeight);
    std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[static_cast<size_t>(w) * h * 3]);
    if (!rgb) {
        send_error(id, "alloc failed");
        return;
    }
    const auto *vram = reinterpret_cast<const uint16_t *>(c->pixels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t *px = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            gpu_display_pixel_rgb_in(vram, &c->info, static_cast<uint32_t>(x), static_cast<uint32_t>(y), &px[0],
                                     &px[1], &px[2]);
        }
    std::string path;
    if (const char *why = write_failure(debug_png_write(name.c_str(), rgb.get(), static_cast<unsigned>(w),
                                                        static_cast<unsigned>(h), &path))) {
        send_error(id, why);
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"width\":%u,\"height\":%u,"
                          "\"depth24\":%d}",
                          id, frame, json_escaped(path).c_str(), static_cast<unsigned>(w), static_cast<unsigned>(h),
                          c->info.depth24 ? 1 : 0);
}

void handle_display_ring_aux(int id, const char *line)
{
    int32_t frame = 0;
    std::string name;
    const DisplayCapture *c = ring_entry(id, line, &frame, &name);
    if (!c)
        return;
    std::string path;
    const DebugFileWrite written = debug_file_write(
        kDebugDumpsFolder, name.c_str(),
        [c](FILE *file) { return std::fwrite(c->pixels, 1, kDisplaySlotBytes, file) == kDisplaySlotBytes; }, &path);
    if (written != DebugFileWrite::ok) {
        send_error(id, "cannot open file");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"vram_words\":%u}", id, frame,
                          json_escaped(path).c_str(), static_cast<unsigned>(kDisplaySlotBytes / 2));
}

void handle_display_ring_stats(int id, const char *)
{
    gl_renderer_render_thread_sync("display_ring");
    uint32_t lo = 0, hi = 0;
    int valid = 0;
    display_ring_span(&lo, &hi, &valid);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capacity\":%d,\"valid\":%d,\"oldest_frame\":%u,"
                          "\"newest_frame\":%u}",
                          id, static_cast<int>(kDisplayRingSlots), valid, lo, hi);
}
