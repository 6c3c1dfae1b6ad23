// Commands over the live video state: a snapshot of the resolution, the
// window, the OpenGL surfaces and dynamic resolution; a live change of the
// internal resolution and supersampling; the display timing; the HD
// texture replacement state with its switches; and the dynamic-resolution
// status, a forced level and a self-check that steps the internal scale
// and compares VRAM. The host's video settings and dynamic resolution are
// reached through the host hooks.
#include "debug_handlers_internal.h"
#include "debug_host_hooks.h"
#include "debug_reply.h"

#include "content/hd_textures.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_ports.h"
#include "gpu/gr_dispatch.h"
#include "present/present_cadence.h"
#include "render/gl_renderer.h"
#include "render/gl_vram.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using u64 = unsigned long long;

// Stands for a missing key in handle_video_set. It has to lie outside the valid settings, and -1
// and -2 are real internal resolutions, so the usual -1 default would not do.
constexpr int32_t kAbsent = -1000000;
constexpr int kMaxLines = 8640;
// Supersampling is in thousandths: 1000 is 1x, 1500 is 1.5x and 4000 is 4x, both ends allowed.
constexpr int kMinSupersample = 1000, kMaxSupersample = 4000;
constexpr size_t kTimingBytes = 4096;
constexpr size_t kDynresBytes = 2048;
constexpr size_t kMessageBytes = 512;
constexpr size_t kRootChars = 8191;
constexpr size_t kDiagnosticChars = 4095;
constexpr size_t kSeqBytes = 256;
// Tested before a step is added, so the text may pass it by one step. The longest case is 3935
// characters plus a step of 159 plus the closing bracket, 4095 in all.
constexpr size_t kStepsLimit = 3936;
constexpr uint64_t kFnvBasis = 0x14650FB0739D0383ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

// Any backend other than OpenGL and Vulkan is reported as software, so a new backend needs a case
// of its own here.
const char *backend_name()
{
    switch (gr_backend()) {
    case GR_OPENGL:
        return "opengl";
    case GR_VULKAN:
        return "vulkan";
    default:
        return "software";
    }
}

// The three modes 1, -1 and -2 stand beside the range of line counts. 0, -3 and 8641 are refused;
// 2 and 8640 pass.
bool internal_resolution_valid(int32_t v)
{
    return v == 1 || v == -1 || v == -2 || (v >= 2 && v <= kMaxLines);
}

// A text of another module escaped, cut at chars characters of output.
std::string escaped_cut(const char *text, size_t chars)
{
    // The string gets its full length first because json_escape_string writes straight into it;
    // the second resize trims it to the length that call returns.
    std::string out(chars, '\0');
    out.resize(json_escape_string(text, out.data(), chars));
    return out;
}

// FNV-1a over every VRAM pixel, low byte then high byte, after bringing the
// CPU copy up to date.
uint64_t vram_hash()
{
    // The peeks below read the CPU copy. Without this step they could see pixels older than the
    // renderer's surfaces, and the comparison in handle_dynres_check would prove nothing.
    gl_renderer_sync_cpu();
    uint64_t h = kFnvBasis;
    for (uint32_t y = 0; y < 512; ++y)
        for (uint32_t x = 0; x < 1024; ++x) {
            // Two rounds per pixel make the result depend on position as well as value: 0x1234
            // feeds 0x34 and then 0x12. The scan order must stay the same for two hashes to be
            // comparable.
            const uint16_t p = gpu_vram_peek(x, y);
            h = (h ^ (p & 0xFF)) * kFnvPrime;
            h = (h ^ (p >> 8)) * kFnvPrime;
        }
    return h;
}

// Changes the texture replacement state as the request asks; false with
// the error reply sent.
bool reconfigure_hd_textures(int id, int32_t replacements, int32_t dump, int32_t reload,
                             const GpuHdTextureDiag &d)
{
    // -1 means the key was not given and that switch is left alone. Both values are checked before
    // anything is changed.
    if (replacements < -1 || replacements > 1 || dump < -1 || dump > 1) {
        send_error(id, "replacements and dump must be 0 or 1");
        return false;
    }
    // The root comes from the diagnostics the caller has just fetched. Without one every change is
    // refused, a plain reload included.
    if (!d.root || !*d.root) {
        send_error(id, "no texture pack is configured; enable the mod and click Play");
        return false;
    }
    char message[kMessageBytes] = "";
    // The configure call takes both switches at once, so a dump value that was not given is filled
    // in from the current state; otherwise changing replacements would also change dumping. This
    // path returns without looking at reload.
    if (replacements >= 0) {
        if (!gpu_hd_textures_configure(d.root, replacements, dump >= 0 ? dump : static_cast<int>(d.dump), message,
                                       sizeof message)) {
            send_error(id, message);
            return false;
        }
        return true;
    }
    // Reached only when replacements was not given. A dump change made here stays in force even if
    // the reload below fails and the client gets an error.
    if (dump >= 0)
        gpu_hd_textures_set_dump_enabled(dump);
    if (reload != 0 && !gpu_hd_textures_reload(message, sizeof message)) {
        send_error(id, message);
        return false;
    }
    return true;
}

} // namespace

void handle_video_info(int id, const char *)
{
    int dynamic = 0, level = 0, floor = 0, ceiling = 0;
    g_debug_host.dynres_summary(&dynamic, &level, &floor, &ceiling);
    // Zeroed first, so fields the call does not fill go out as 0. Its return value is sent as gl
    // and also decides whether alloc_scale is reported or 0.
    GlRendererScaleInfo g{};
    const int gl = gl_renderer_scale_info(&g);
    int preset = 0, reference = 0, requested = 0, hidpi = 0, win_w = 0, win_h = 0, px_w = 0, px_h = 0;
    g_debug_host.video_resolution_info(&preset, &reference, &requested, &hidpi, &win_w, &win_h, &px_w, &px_h);
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // internal_lines is the scale times the display height, with a scale below 1 counted as 1:
    // scale 4 and height 240 give 960, scale 0 gives 240. The arguments must stay in the order of
    // the keys in the format.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"dynamic\":%d,\"level\":%d,\"floor\":%d,\"alloc_scale\":%d,\"backend\":\"%s\","
        "\"preset\":%d,\"reference_lines\":%d,\"requested_scale\":%d,\"effective_scale\":%d,\"texture_filter\":%d,"
        "\"internal_lines\":%u,\"gl\":%d,\"gl_max_dim\":%d,\"gl_max_scale\":%d,\"gl_swap_interval\":%d,"
        "\"gl_clamp_reason\":%d,\"gl_alloc_retries\":%d,\"gl_budget_mib\":%d,\"fbo_w\":%d,\"fbo_h\":%d,"
        "\"hidpi_window\":%d,\"window_w\":%d,\"window_h\":%d,\"drawable_w\":%d,\"drawable_h\":%d,\"display_x\":%u,"
        "\"display_y\":%u,\"display_w\":%u,\"display_h\":%u,\"hr_scale\":%d,\"windowed\":%d,\"hires_window_x\":%d,"
        "\"hires_window_w\":%d,\"hires_fbo_w\":%d,\"hires_fbo_h\":%d,\"hires_window_grows\":%d,"
        "\"hires_window_tiles\":%d,\"hires_window_mib\":%d}",
        id, dynamic, level, floor, gl ? g.alloc_scale : 0, backend_name(), preset, reference, requested, gr_scale(),
        gr_texture_filter(), static_cast<unsigned>(std::max(gr_scale(), 1) * info.height), gl, g.gl_max_dim,
        g.gl_max_scale, gl_renderer_get_swap_interval(), g.gl_clamp_reason, g.gl_alloc_retries, g.gl_budget_mib,
        g.fbo_w, g.fbo_h, hidpi, win_w, win_h, px_w, px_h, static_cast<unsigned>(info.x),
        static_cast<unsigned>(info.y), static_cast<unsigned>(info.width), static_cast<unsigned>(info.height),
        g.hr_scale, g.windowed, g.hires_window_x, g.hires_window_w, g.hires_fbo_w, g.hires_fbo_h,
        g.hires_window_grows, g.hires_window_tiles, g.hires_window_mib);
}

// Works as all or nothing: both values are checked before the host is touched, so a good
// resolution beside a bad supersample changes nothing.
void handle_video_set(int id, const char *line)
{
    const int32_t ir = json_get_int(line, "internal_resolution", kAbsent);
    const int32_t ss = json_get_int(line, "supersample", kAbsent);
    if (ir == kAbsent && ss == kAbsent) {
        send_error(id, "video_set needs internal_resolution and/or supersample");
        return;
    }
    if (ir != kAbsent && !internal_resolution_valid(ir)) {
        send_error(id, "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)");
        return;
    }
    if (ss != kAbsent && (ss < kMinSupersample || ss > kMaxSupersample)) {
        send_error(id, "invalid supersample (1000..4000 thousandths)");
        return;
    }
    // The host takes a whole settings record, so the current one is fetched and only the given
    // fields are overwritten. Skipping the fetch would send zeros for everything else.
    PsxHostVideoSettings want{};
    g_debug_host.video_current(&want);
    if (ir != kAbsent)
        want.internal_resolution = ir;
    if (ss != kAbsent)
        want.supersample_milli = ss;
    // The reply sets what was asked for beside what the host reports as applied, read after the
    // call, so a client can see when the two differ.
    const unsigned restart = g_debug_host.video_apply_live(&want);
    int applied_ir = 0, applied_ss = 0, live_capable = 0, restart_pending = 0;
    g_debug_host.video_resolution_applied(&applied_ir, &applied_ss, &live_capable, &restart_pending);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"restart\":%u,\"internal_resolution\":%d,\"supersample\":%d,"
                          "\"applied_internal_resolution\":%d,\"applied_supersample\":%d,\"live_capable\":%d,"
                          "\"restart_pending\":%d}",
                          id, restart, want.internal_resolution, want.supersample_milli, applied_ir, applied_ss,
                          live_capable, restart_pending);
}

void handle_display_timing(int id, const char *)
{
    // The fragment must be bare JSON members without braces of its own, because it is placed
    // inside the reply object right after the ok member.
    char fragment[kTimingBytes] = "";
    psx_display_timing_json(fragment, sizeof fragment);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, fragment);
}

void handle_hd_textures(int id, const char *line)
{
    const int32_t replacements = json_get_int(line, "replacements", -1);
    const int32_t dump = json_get_int(line, "dump", -1);
    const int32_t reload = json_get_int(line, "reload", 0);
    // Fetched before any change because reconfigure_hd_textures needs the current root and dump
    // state.
    GpuHdTextureDiag d{};
    gpu_hd_textures_get_diag(&d);
    // With no key given this is a plain query. An explicit -1 for replacements or dump looks the
    // same as a missing key, and any non-zero reload counts as a request.
    if (replacements != -1 || dump != -1 || reload != 0) {
        // The helper has already sent the error reply, so returning here keeps it to one reply per
        // request. On success the diagnostics are read again to show the new state.
        if (!reconfigure_hd_textures(id, replacements, dump, reload, d))
            return;
        gpu_hd_textures_get_diag(&d);
    }
    const char *yes = "true", *no = "false";
    // The strings from escaped_cut are temporaries that live until the end of this full
    // expression, so their c_str pointers hold during the call. The counters are cast because %llu
    // needs unsigned long long, which uint64_t may not be.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"root\":\"%s\",\"active\":%s,\"replacements\":%s,\"dump\":%s,\"format\":%u,"
        "\"backend\":\"%s\",\"replacement_backend_supported\":%s,\"replacement_count\":%llu,\"draw_queries\":%llu,"
        "\"matched_draws\":%llu,\"ready_draws\":%llu,\"applied_draws\":%llu,\"dumped_textures\":%llu,"
        "\"pending_dump_sources\":%llu,\"composition_hits\":%llu,\"composition_builds\":%llu,"
        "\"composition_pixels\":%llu,\"gl_uploads\":%llu,\"gl_evictions\":%llu,\"decoded_images\":%llu,"
        "\"decode_evictions\":%llu,\"decoded_bytes\":%llu,\"diagnostic\":\"%s\"}",
        id, escaped_cut(d.root, kRootChars).c_str(), d.active ? yes : no, d.replacements ? yes : no,
        d.dump ? yes : no, d.format, backend_name(), gr_backend() == GR_OPENGL ? yes : no, u64(d.replacement_count),
        u64(d.draw_queries), u64(d.matched_draws), u64(d.ready_draws), u64(d.applied_draws), u64(d.dumped_textures),
        u64(d.pending_dump_sources), u64(d.composition_hits), u64(d.composition_builds), u64(d.composition_pixels),
        u64(d.gl_uploads), u64(d.gl_evictions), u64(d.decoded_images), u64(d.decode_evictions), u64(d.decoded_bytes),
        escaped_cut(d.diagnostic, kDiagnosticChars).c_str());
}

void handle_dynres(int id, const char *)
{
    char fragment[kDynresBytes] = "";
    g_debug_host.dynres_status_json(fragment, sizeof fragment);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, fragment);
}

void handle_dynres_force(int id, const char *line)
{
    // A missing scale becomes -1 and is refused together with negative ones; 0 is a real value
    // that releases the forced level.
    const int32_t scale = json_get_int(line, "scale", -1);
    if (scale < 0) {
        send_error(id, "need scale (0 releases)");
        return;
    }
    // A negative result means no level could be forced. Otherwise it is the level to report, and
    // forced is 0 after a release.
    const int level = g_debug_host.dynres_force(scale);
    if (level < 0) {
        send_error(id, "dynamic resolution is not on");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"level\":%d,\"forced\":%d}", id, level, scale != 0 ? 1 : 0);
}

// Takes seq as a comma-separated list of scales. For "2,1" it hashes VRAM, steps to 2 and
// compares, steps to 1 and compares, then goes back to the starting level and compares once more.
// A change of scale is expected to leave VRAM as it was, so each differing hash counts as a
// mismatch.
void handle_dynres_check(int id, const char *line)
{
    char seq[kSeqBytes];
    if (!json_get_str(line, "seq", seq, sizeof seq)) {
        send_error(id, "need seq");
        return;
    }
    GlDynresStats stats{};
    gl_renderer_dynres_stats(&stats);
    if (stats.ceiling <= 1) {
        send_error(id, "runtime scale steps are not available");
        return;
    }
    // Saved now because stats is overwritten after each step.
    const int restored = stats.level;
    const uint64_t hash0 = vram_hash();
    std::string steps = "[";
    int mismatches = 0;
    // A list that yields too much text is cut short here; the reply then simply holds fewer steps,
    // while restoring still takes place.
    for (char *item = seq; *item && steps.size() < kStepsLimit;) {
        char *end = item;
        while (*end && *end != ',')
            ++end;
        // Noted before the separator is overwritten: afterwards a comma and the real end of the
        // text would look alike.
        const bool last = *end == '\0';
        *end = '\0';
        // Empty items are skipped, so "2,,1" makes two steps. Text that is not a number reaches
        // the renderer as 0, which is what atoi gives.
        if (*item) {
            const int to = std::atoi(item);
            // A failed step does not end the run: its ok value is reported, and VRAM is still
            // hashed and compared.
            const int ok = gl_renderer_step_internal_scale_now(to);
            gl_renderer_dynres_stats(&stats);
            const bool same = vram_hash() == hash0;
            mismatches += same ? 0 : 1;
            char step[160];
            std::snprintf(step, sizeof step,
                          "%s{\"to\":%d,\"ok\":%d,\"level\":%d,\"same\":%d,\"ms\":%.3f,\"rects\":%d}",
                          steps.size() > 1 ? "," : "", to, ok, stats.level, same ? 1 : 0, stats.last_ms,
                          stats.last_rects);
            steps += step;
        }
        // Without this break the next item would start beyond the terminator of seq.
        if (last)
            break;
        item = end + 1;
    }
    gl_renderer_step_internal_scale_now(restored);
    // The way back is checked too, so mismatches can be one higher than the number of steps with
    // same at 0.
    mismatches += vram_hash() == hash0 ? 0 : 1;
    steps += "]";
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"hash0\":\"%016llx\",\"mismatches\":%d,\"restored\":%d,"
                          "\"steps\":%s}",
                          id, u64(hash0), mismatches, restored, steps.c_str());
}
