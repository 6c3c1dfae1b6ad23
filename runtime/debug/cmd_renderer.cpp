// Commands that switch options of the OpenGL renderer and of the active
// renderer backend while the game runs and read them back (post-process
// anti-aliasing, the player's post-effect preset, movie chroma smoothing,
// texture level of detail, accurate blending, the texture filter, bloom,
// dithering, the native-wide switches, texture-window batching, the
// blending diagnostics), and that inspect the renderer: the frame trace,
// a rectangle of its VRAM surface, and where that surface differs from the
// CPU copy. A switch value that is absent, not a number or negative
// changes nothing; every reply shows the state after the change.
#include "debug_handlers_internal.h"
#include "debug_reply.h"

#include "gpu/gr_dispatch.h"
#include "present/frame_trace.h"
#include "render/gl_backend.h"
#include "render/gl_interp.h"
#include "render/gl_post_effects.h"
#include "render/gl_present.h"
#include "render/gl_renderer.h"
#include "render/gl_vram.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

using u64 = unsigned long long;

constexpr size_t kShaderPathBytes = 512;
// Room for the diagnostics text that handle_post_shader splices into its reply. A text the
// renderer cannot fit here turns into an error reply instead of a cut one.
constexpr int kShaderDebugBytes = 1536;
constexpr size_t kFormatBytes = 16;
// Largest width and height of a peek. The pixel array holds 128 x 128 = 16384 words, which makes
// the hex text 65536 characters at most.
constexpr int kPeekMax = 128;
// Holds the eight samples of handle_gl_vram_diff. With four-digit coordinates an entry takes 29
// characters and a comma, so eight need about 240 bytes.
constexpr size_t kSampleBytes = 512;

// A switch or mode value of the request: negative when it changes nothing.
int32_t switch_value(const char *line, const char *key)
{
    // The default of -1 puts an absent key in the same negative range as an explicit negative
    // value, so callers need a single test for 0 or more.
    return json_get_int(line, key, -1);
}

// A switch command: the value of key handed to set when it is 0 or more,
// then the state get reads back, under the same key.
template <typename Set, typename Get>
void switch_command(int id, const char *line, const char *key, Set set, Get get)
{
    const int32_t value = switch_value(line, key);
    if (value >= 0)
        set(value);
    // Replies with what get returns after set has run, not with the requested value, so a value
    // the setter adjusted is visible to the client. The key is printed without escaping and must
    // therefore be a plain literal.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%d}", id, key, static_cast<int>(get()));
}

} // namespace

// Spelled out instead of using switch_command because the reply also carries the pass count and
// the GPU time.
void handle_post_aa(int id, const char *line)
{
    const int32_t mode = switch_value(line, "mode");
    if (mode >= 0)
        gl_renderer_set_post_aa(mode);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"passes\":%llu,\"gpu_us\":%.1f}", id,
                          gl_renderer_post_aa(), u64(gl_renderer_post_aa_passes()), gl_renderer_post_aa_gpu_us());
}

void handle_post_shader(int id, const char *line)
{
    char path[kShaderPathBytes];
    // Without a path the loaded shader stays as it is and the command acts as a query.
    if (json_get_str(line, "path", path, sizeof path))
        gl_renderer_set_post_shader(path);
    char fragment[kShaderDebugBytes];
    // A result of 0 or less means there is no usable fragment. The path has already been handed to
    // the renderer by then, so this error does not say that the shader is unchanged.
    if (gl_renderer_post_shader_debug(fragment, sizeof fragment) <= 0) {
        send_error(id, "post shader diagnostics exceed response capacity");
        return;
    }
    // The fragment goes in raw as further members of the reply object, so it must consist of key
    // and value pairs without outer braces or a leading comma.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"loaded\":%d,%s}", id, gl_renderer_post_shader_loaded(), fragment);
}

void handle_fmv_chroma(int id, const char *line)
{
    const int32_t on = switch_value(line, "on");
    if (on >= 0)
        gl_renderer_set_fmv_chroma_smoothing(on);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"frames\":%llu}", id,
                          gl_renderer_fmv_chroma_smoothing(), u64(gl_renderer_fmv_chroma_frames()));
}

void handle_texture_lod(int id, const char *line)
{
    const int32_t mode = switch_value(line, "mode");
    const int32_t aniso = switch_value(line, "aniso");
    // The setter takes both values at once, so a key that is missing is filled from the current
    // state. A request with just aniso 8 while the mode is 2 calls the setter with 2 and 8. With
    // neither key the setter is not called.
    if (mode >= 0 || aniso >= 0)
        gl_renderer_set_texture_lod(mode >= 0 ? mode : gl_renderer_texture_lod(),
                                    aniso >= 0 ? aniso : gl_renderer_anisotropy());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"aniso\":%d}", id, gl_renderer_texture_lod(),
                          gl_renderer_anisotropy());
}

void handle_accurate_blending(int id, const char *line)
{
    switch_command(id, line, "on", gl_renderer_set_accurate_blending, gl_renderer_accurate_blending);
}

void handle_texture_filter(int id, const char *line)
{
    // The filter is set and read through the gr_ functions, while the other switches here call the
    // gl_renderer_ functions directly.
    switch_command(id, line, "mode", gr_set_texture_filter, gr_texture_filter);
}

void handle_bloom(int id, const char *line)
{
    GlBloomDiag d{};
    // One call both applies the request and fills d with the resulting state and counters. The
    // strength and threshold are passed on without a check here, so the renderer decides what an
    // absent one means; time uses -1 for absent.
    gl_renderer_bloom_debug(static_cast<float>(json_get_float(line, "strength")),
                            static_cast<float>(json_get_float(line, "threshold")), json_get_int(line, "time", -1),
                            &d);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"strength\":%.3f,\"threshold\":%.3f,\"passes\":%llu,\"timed\":%llu,"
                          "\"us_mean\":%.1f,\"gen_timed\":%llu,\"gen_us_mean\":%.1f,\"reused\":%llu}",
                          id, d.strength, d.threshold, u64(d.passes), u64(d.timed), d.us_mean, u64(d.gen_timed),
                          d.gen_us_mean, u64(d.reused));
}

void handle_dithering(int id, const char *line)
{
    switch_command(id, line, "mode", gl_renderer_set_dithering, gl_renderer_dithering);
}

void handle_gl_ws_ablate(int id, const char *line)
{
    // The same value appears as ws_ablate in the frame_perf reply, which tells a reader under
    // which mode the figures were taken.
    switch_command(id, line, "mode", gl_renderer_set_ws_ablate, gl_renderer_get_ws_ablate);
}

void handle_gl_interp(int id, const char *)
{
    uint32_t enabled = 0, suspended = 0;
    int32_t history = 0, source = 0, flip_period = 0;
    double host_hz = 0, target_hz = 0;
    uint64_t swaps = 0, captures = 0, duplicates = 0;
    // The request is not looked at. Two calls fill the locals, which start at zero, and the source
    // code is turned into a word: 0 reads vblank, any other value flip.
    gl_renderer_interpolation_diag(&enabled, &suspended, &history, &host_hz, &target_hz, &swaps);
    gl_renderer_interpolation_source_diag(&source, &flip_period, &captures, &duplicates);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"suspended\":%d,\"history\":%d,\"host_hz\":%.3f,"
                          "\"target_hz\":%.3f,\"swaps\":%llu,\"source\":\"%s\",\"flip_period\":%u,\"captures\":%llu,"
                          "\"duplicates\":%llu}",
                          id, static_cast<int>(enabled), static_cast<int>(suspended), history, host_hz, target_hz,
                          u64(swaps), source ? "flip" : "vblank", static_cast<unsigned>(flip_period), u64(captures),
                          u64(duplicates));
}

void handle_gl_wide_fast(int id, const char *line)
{
    switch_command(id, line, "on", gl_renderer_set_wide_fast, gl_renderer_get_wide_fast);
}

void handle_gl_texwin_batch(int id, const char *line)
{
    switch_command(id, line, "on", gl_renderer_set_texture_window_batching, gl_renderer_get_texture_window_batching);
}

void handle_frame_trace(int id, const char *line)
{
    // A negative max becomes 0 before it reaches the exporter; an absent one means 240.
    const int32_t max = std::max(json_get_int(line, "max", 240), 0);
    char format[kFormatBytes] = "json";
    json_get_str(line, "format", format, sizeof format);
    const bool chrome = std::strcmp(format, "chrome") == 0;
    // Both exporters share one signature, so the measuring and the writing call below cannot pick
    // different ones. A format other than chrome selects the plain JSON exporter.
    const auto exporter = chrome ? psx_frame_trace_to_chrome_json : psx_frame_trace_to_json;
    // First pass with no buffer, to learn the text length without its terminator.
    const int length = exporter(nullptr, 0, max);
    if (length <= 0) {
        send_error(id, "frame trace export failed");
        return;
    }
    // The nothrow form returns null when memory runs out, so the client gets an error reply
    // instead of an exception leaving the handler.
    std::unique_ptr<char[]> trace(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
    if (!trace) {
        send_error(id, "out of memory");
        return;
    }
    // The second pass must use the same max as the first, since the buffer was sized from that
    // result. The extra byte is for the terminator.
    exporter(trace.get(), length + 1, max);
    // The trace is already JSON and goes in unquoted. The format is text from the request and is
    // escaped before it is echoed.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"capacity\":%u,\"count\":%llu,\"dropped\":%llu,"
                          "\"missing\":%llu,\"format\":\"%s\",\"max\":%d,\"trace\":%s}",
                          id, psx_frame_trace_enabled(), psx_frame_trace_capacity(), u64(psx_frame_trace_committed()),
                          u64(psx_frame_trace_dropped()), u64(psx_frame_trace_missing()), json_escaped(format).c_str(),
                          max, trace.get());
}

// An empty command: it writes no reply.
void handle_synth_recurse(int, const char *) {}

void handle_gl_fbo_peek(int id, const char *line)
{
    const int32_t x = json_get_int(line, "x", 0), y = json_get_int(line, "y", 0);
    // Both sides are held to 1 to 128, which keeps w x h within the pixel array and above zero.
    // The position is not clamped; a rectangle the renderer refuses ends in the error reply below.
    const int32_t w = std::clamp(json_get_int(line, "w", 8), 1, kPeekMax);
    const int32_t h = std::clamp(json_get_int(line, "h", 1), 1, kPeekMax);
    // Static keeps 32 KiB off the stack. The buffer is shared between calls, so two peeks must not
    // run at the same time.
    static uint16_t pixels[kPeekMax * kPeekMax];
    if (!gl_renderer_fbo_peek(x, y, w, h, pixels)) {
        send_error(id, "GL pipeline inactive or rect out of range");
        return;
    }
    int32_t dirty = 0, pending[5] = {}, pack[5] = {};
    // Taken after the peek, so the dirty flag and the pending and pack rectangles describe the
    // state once the pixels have been read.
    gl_renderer_diag(&dirty, pending, pack);
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    // Four hex digits per pixel and one terminator: the default 8 x 1 peek needs 33 bytes.
    std::unique_ptr<char[]> hex(new (std::nothrow) char[count * 4 + 1]);
    if (!hex) {
        send_error(id, "alloc failed");
        return;
    }
    // The size of 5 covers four digits and a terminator, which the next pixel overwrites. The last
    // terminator lands on the extra byte of the buffer.
    for (size_t i = 0; i < count; ++i)
        std::snprintf(&hex[i * 4], 5, "%04x", pixels[i]);
    hex[count * 4] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"gpu_dirty\":%d,"
                          "\"pending\":[%d,%d,%d,%d,%d],\"pack\":[%d,%d,%d,%d,%d],\"hex\":\"%s\"}",
                          id, x, y, w, h, dirty, pending[0], pending[1], pending[2], pending[3], pending[4], pack[0],
                          pack[1], pack[2], pack[3], pack[4], hex.get());
}

void handle_gl_vram_diff(int id, const char *)
{
    uint32_t mismatches = 0;
    // Room for eight samples: two coordinates and two words per sample, the renderer surface first
    // and the CPU copy second.
    int32_t bbox[4] = {}, xy[16] = {};
    uint16_t words[16] = {};
    // A positive result is the number of samples plus one, so 1 means the comparison ran and
    // returned no samples, and 4 means three samples follow. Zero or less means it did not run.
    const int result = gl_renderer_vram_diff(&mismatches, bbox, xy, words);
    if (result <= 0) {
        send_error(id, "GL pipeline inactive");
        return;
    }
    int32_t dirty = 0;
    gl_renderer_diag(&dirty, nullptr, nullptr);
    char samples[kSampleBytes] = "";
    size_t pos = 0;
    for (int i = 0; i < result - 1 && pos < sizeof samples; ++i) {
        // snprintf returns the length it wanted, even when it had to cut the text, so pos can move
        // past the end of samples. The loop condition tests pos first, which keeps the unsigned
        // subtraction from wrapping.
        const int n = std::snprintf(samples + pos, sizeof samples - pos, "%s[%d,%d,\"0x%04X\",\"0x%04X\"]",
                                    i ? "," : "", xy[i * 2], xy[i * 2 + 1], words[i * 2], words[i * 2 + 1]);
        pos += n > 0 ? static_cast<size_t>(n) : 0;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mismatches\":%u,\"bbox\":[%d,%d,%d,%d],\"gpu_dirty\":%d,"
                          "\"samples_xy_fbo_cpu\":[%s]}",
                          id, mismatches, bbox[0], bbox[1], bbox[2], bbox[3], dirty, samples);
}
