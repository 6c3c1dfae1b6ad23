// Commands that inspect and tune the widescreen layer: aspect-cone sites,
// the X margin, HUD tagging and its statistics, the projection aspect and
// the presented display aspect, native-wide rendering, the far-depth
// threshold, the sky dome and its probe, the precise NCLIP statistics, the
// backdrop ring, margin and stretch with their debug matcher, the UI
// groups, the primitive census and the background refill fix. A setter runs
// only when its key is present and valid.
#include "debug_files.h"
#include "debug_handlers_internal.h"
#include "debug_host_hooks.h"
#include "device_dump.h"
#include "geometry_handlers_internal.h"

#include "core/time/video_timing.h"
#include "gpu/gpu_diag.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_aspect_cone.h"
#include "gpu/widescreen/ws_cull_sites.h"
#include "gpu/widescreen/ws_diag.h"
#include "gte/gte.h"
#include "gte/gte_extras.h"
#include "render/gl_backend.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

using u64 = unsigned long long;

// Far below every valid value, so the range checks of the handlers, such as value < -1 or den <=
// 0, also catch a missing key without a test of their own.
constexpr int32_t kAbsent = -0x7FFFFFFF;
// The value a tool gives to leave a setting as it is.
constexpr int32_t kUnchanged = -123456789;
// Drops the top three address bits: 0x801A0000 becomes 0x001A0000.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;
constexpr int kDomeRows = 48;
constexpr size_t kDomeBytes = 4096;
// A probe row takes at most 56 characters, so the 80 bytes left beyond this mark hold one more row
// and the closing brackets. Widening a row means checking this gap again.
constexpr size_t kDomeRoom = 4016;
constexpr uint32_t kNclipRows = 256;
// The longest row is 59 characters with its comma: a ten-digit hex key and four counters of up to
// ten digits.
constexpr size_t kNclipRowBytes = 72;
constexpr size_t kBackdropRingBytes = 65536;
constexpr size_t kUiGroupsBytes = 524288;
constexpr size_t kCensusPathBytes = 256;

// Each call takes a fresh copy, so handlers that change a setting call it afterwards to report the
// result.
GpuWsDebug ws_debug()
{
    GpuWsDebug d{};
    gpu_ws_get_debug(&d);
    return d;
}

// The tail lets the caller choose what follows the object: a comma between objects, or the brace
// that closes the whole reply.
void put_tag_stats(DumpText *t, const char *name, const GpuWsTagStats &s, const char *tail)
{
    dump_put(t,
             "\"%s\":{\"tag_calls\":%llu,\"tag_rejected\":%llu,\"hit\":%llu,\"stale\":%llu,\"guard_mismatch\":%llu,"
             "\"last_tag_frame\":%u,\"last_hit_frame\":%u}%s",
             name, u64(s.tag_calls), u64(s.tag_rejected), u64(s.hit), u64(s.stale), u64(s.guard_mismatch),
             s.last_tag_frame, s.last_hit_frame, tail);
}

// A fragment of the widescreen layer in a reply of size bytes.
void send_fragment(int id, size_t size, int (*fragment)(char *, int))
{
    // Taken from the heap because the UI groups ask for 512 KB, a lot for a stack. The nothrow
    // form turns a failed allocation into an error reply instead of an exception.
    std::unique_ptr<char[]> text(new (std::nothrow) char[size]);
    if (!text) {
        send_error(id, "alloc failed");
        return;
    }
    int len = std::snprintf(text.get(), size, "{\"id\":%d,\"ok\":true,", id);
    // The fragment gets what the prefix leaves, less four bytes for the ending. With 65536 bytes
    // and id 7 the prefix is 18 characters, so it gets 65514. Its return value must be the number
    // of characters it wrote, because the closing brace goes at that position.
    len += fragment(text.get() + len, static_cast<int>(size - 4 - static_cast<size_t>(len)));
    // Two bytes are copied: the brace and the terminating zero.
    std::memcpy(text.get() + len, "}", 2);
    debug_server_send_line(text.get());
}

const char *backdrop_mode(int32_t margin)
{
    // The test for -2 has to come before the one for negative values, or adaptive would be
    // reported as whole-row. -1 gives whole-row, 8 gives widen-cols and 0 gives off.
    return margin == -2 ? "adaptive" : margin < 0 ? "whole-row" : margin > 0 ? "widen-cols" : "off";
}

// Stores the key's value when it is 0 or more.
void store_if_given(const char *line, const char *key, int32_t *setting)
{
    // The default of -1 falls under the same test as a negative value, so settings stored through
    // here cannot be made negative.
    const int32_t v = json_get_int(line, key, -1);
    if (v >= 0)
        *setting = v;
}

// One NCLIP table as [key, four values] rows.
template <typename Row, typename Values>
void put_nclip_rows(DumpText *t, const Row *rows, uint32_t n, Values values)
{
    // The callback copies one row into v, key first, so that two different row types can share
    // this loop. v[0] is printed in hex, the other four in decimal.
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t v[5];
        values(rows[i], v);
        dump_put(t, "%s[\"0x%08X\",%u,%u,%u,%u]", i ? "," : "", v[0], v[1], v[2], v[3], v[4]);
    }
}

void census_switch(int id, int on)
{
    gpu_ws_census_set(on);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"seq\":%llu}", id, on, u64(gpu_ws_census_seq()));
}

} // namespace

// ---- Aspect cone, margin and HUD tags ----

void handle_ws_aspect_cone_site(int id, const char *line)
{
    uint32_t address = 0;
    if (!json_hex_param(line, "address", &address)) {
        send_error(id, "missing address");
        return;
    }
    GpuWsAspectConeSiteDebug d{};
    if (!gpu_ws_get_aspect_cone_site_debug(address, &d)) {
        send_error(id, "aspect-cone site not configured");
        return;
    }
    // The keys below are tied to the counters by position, so a change in the order of the
    // counters must be repeated here.
    const uint64_t *c = d.counters;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"address\":\"0x%08X\",\"calls\":%llu,\"identity_43\":%llu,"
                          "\"vanilla_keep\":%llu,\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,"
                          "\"outside_reject\":%llu,\"queue_reject\":%llu}",
                          id, d.address, u64(c[0]), u64(c[1]), u64(c[2]), u64(c[3]), u64(c[4]), u64(c[5]), u64(c[6]),
                          u64(c[7]));
}

void handle_ws_margin(int id, const char *line)
{
    // -1 is a real value that clears the override, so the check starts below it and the
    // missing-key value falls there too.
    const int32_t value = json_get_int(line, "value", kAbsent);
    if (value < -1) {
        send_error(id, "missing value (>=0 to force, -1 to clear)");
        return;
    }
    // Set before the state is read, so the margins in the reply are taken after the change.
    gpu_ws_set_margin_override(value);
    const GpuWsDebug d = ws_debug();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"override\":%d,\"x_margin\":%d,\"activation_margin\":%d,"
                          "\"active\":%d}",
                          id, value, d.x_margin, d.activation_margin, d.active);
}

void handle_ws_hud_mode(int id, const char *line)
{
    const int32_t value = json_get_int(line, "tag_rects", kAbsent);
    if (value < 0) {
        send_error(id, "missing tag_rects (0|1)");
        return;
    }
    // Reports what the setter returns, not the value that was asked for.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tag_rects\":%d}", id, gpu_ws_set_nw_hud_tag_rects(value));
}

void handle_ws_tag_stats(int id, const char *)
{
    GpuWsTagStats hud{}, background{}, hud_roles{}, world_roles{};
    gpu_ws_get_tag_stats(&hud, &background);
    gpu_ws_get_role_stats(&hud_roles, &world_roles);
    DumpText t;
    if (!dump_text_reserve(id, &t, 1024))
        return;
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"frame\":%llu,", id, u64(s_frame_count));
    // Four objects in a fixed order; the last one carries the closing brace of the reply as its
    // tail, so an object added at the end must take that over.
    put_tag_stats(&t, "hud", hud, ",");
    put_tag_stats(&t, "background", background, ",");
    put_tag_stats(&t, "hud_roles", hud_roles, ",");
    put_tag_stats(&t, "world_roles", world_roles, "}");
    dump_text_send(&t);
}

// ---- Aspects and native-wide rendering ----

void handle_ws_aspect(int id, const char *line)
{
    // The two defaults differ, but both fail the test for positive terms, so leaving out either
    // key gives the error and no change.
    const int32_t num = json_get_int(line, "num", -1);
    const int32_t den = json_get_int(line, "den", kAbsent);
    if (num <= 0 || den <= 0) {
        send_error(id, "need num>0 den>0 (4 3 = squash off)");
        return;
    }
    gte_set_display_aspect(num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d}", id, num, den);
}

void handle_display_aspect(int id, const char *line)
{
    const int32_t num = json_get_int(line, "num", -1);
    const int32_t den = json_get_int(line, "den", -1);
    const int32_t adaptive = json_get_int(line, "adaptive", 0);
    // The range check is left to the host. A missing term arrives as -1 cast to unsigned,
    // 4294967295, far beyond the 99 named in the error text.
    if (!g_debug_host.display_aspect(static_cast<uint32_t>(num), static_cast<uint32_t>(den), adaptive)) {
        send_error(id, "invalid display aspect (4:3 or wider, terms 1..99)");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d,\"adaptive\":%d}", id, num, den,
                          adaptive != 0 ? 1 : 0);
}

void handle_ws_nw(int id, const char *line)
{
    // Both keys are optional and independent. A request with neither only reads the state.
    const int32_t on = json_get_int(line, "on", -1);
    if (on >= 0)
        g_debug_host.ws_set_native_wide(on);
    const int32_t correction = json_get_int(line, "projection_correction", -1);
    if (correction >= 0)
        psx_mod_set_native_wide_projection_correction(correction);
    // Read after both setters, so the reply describes the state they leave behind.
    const GpuWsDebug d = ws_debug();
    uint64_t vertices = 0;
    const int corrected = gpu_ws_native_wide_projection_correction(&vertices);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_wide\":%d,\"mode\":%d,\"nw_extra\":%d,"
                          "\"projection_correction\":%d,\"projection_vertices\":%llu,\"nclip_rescues\":%llu,"
                          "\"oversize_triangles\":%llu}",
                          id, g_debug_host.ws_get_native_wide(), d.mode, d.nw_extra, corrected, u64(vertices),
                          u64(gpu_ws_native_wide_nclip_rescues()), u64(gl_renderer_wide_triangle_recovery_count()));
}

// ---- Far threshold and the sky dome ----

void handle_ws_far_threshold(int id, const char *line)
{
    // -1 would not do as the default here, because the setter is meant to receive any other
    // number, negative ones included.
    const int32_t threshold = json_get_int(line, "t", kUnchanged);
    if (threshold != kUnchanged)
        gte_ws_set_far_threshold(threshold);
    int32_t sz_min = 0, sz_max = 0;
    uint32_t sz_n = 0, sz_far = 0;
    gte_ws_get_sz_stats(&sz_min, &sz_max, &sz_n, &sz_far);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"threshold\":%d,\"sz_min\":%d,\"sz_max\":%d,\"sz_n\":%u,"
                          "\"sz_far\":%u}",
                          id, static_cast<int32_t>(gte_ws_get_far_threshold()), sz_min, sz_max, sz_n, sz_far);
}

void handle_ws_dome(int id, const char *line)
{
    // Every key has a default and the setter runs on each call, so this cannot be used as a query:
    // a request without keys turns the expansion on at 16:9.
    const int32_t on = json_get_int(line, "on", 1);
    const int32_t num = json_get_int(line, "num", 16);
    const int32_t den = json_get_int(line, "den", 9);
    gte_ws_set_dome_expand(on, num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"num\":%d,\"den\":%d}", id, on != 0 ? 1 : 0, num, den);
}

// Lists the probed callers by falling hit count. The three arrays stay as they are and only an
// index list is sorted, so each row keeps its address, count and depth together.
void ws_dome_probe_reply(int id, const uint32_t *ra, const uint32_t *counts, const int32_t *max_sz, int n)
{
    int order[kDomeRows];
    // The index array has kDomeRows entries, so the count is brought into range before it is
    // filled.
    n = std::clamp(n, 0, kDomeRows);
    for (int i = 0; i < n; ++i)
        order[i] = i;
    // The stable sort keeps rows with equal counts in the order of the dump: counts 5, 9, 5 give
    // the order 1, 0, 2.
    std::stable_sort(order, order + n, [&](int a, int b) { return counts[a] > counts[b]; });
    DumpText t;
    if (!dump_text_reserve(id, &t, kDomeBytes))
        return;
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"n\":%d,\"funcs\":[", id, n);
    for (int i = 0; i < n && t.pos < kDomeRoom; ++i) {
        const int r = order[i];
        dump_put(&t, "%s{\"ra\":\"0x%08X\",\"n\":%u,\"max_sz\":%d}", i ? "," : "", ra[r], counts[r], max_sz[r]);
    }
    dump_put(&t, "]}");
    dump_text_send(&t);
}

void handle_ws_dome_probe(int id, const char *line)
{
    const int32_t on = json_get_int(line, "on", -1);
    const int32_t threshold = json_get_int(line, "thr", -1);
    // The threshold is used only together with on; thr alone changes nothing. If on comes without
    // thr, the probe is handed -1.
    if (on >= 0)
        gte_dome_probe(on, threshold);
    uint32_t ra[kDomeRows] = {}, counts[kDomeRows] = {};
    int32_t max_sz[kDomeRows] = {};
    // Dumped after the switch, so the rows show the probe as this request left it.
    const int n = gte_dome_probe_dump(ra, counts, max_sz, kDomeRows);
    ws_dome_probe_reply(id, ra, counts, max_sz, n);
}

// ---- Precise NCLIP ----

void handle_nclip_stats(int id, const char *line)
{
    GteNclipFuncStat funcs[kNclipRows];
    GteNclipSiteStat sites[kNclipRows];
    const uint32_t nf = gte_nclip_func_stats(funcs, kNclipRows);
    const uint32_t ns = gte_nclip_site_stats(sites, kNclipRows);
    uint64_t hits = 0, fallbacks = 0, disagreements = 0;
    gte_nclip_precise_stats(&hits, &fallbacks, &disagreements);
    DumpText t;
    // Sized from the rows really returned: with both tables full at 256 rows this is 256 + 72 *
    // 512 = 37120 bytes. A failure here returns before the reset and the exact switch below, so
    // neither takes effect.
    if (!dump_text_init(&t, 256 + kNclipRowBytes * (nf + ns))) {
        send_error(id, "alloc failed");
        return;
    }
    dump_put(&t,
             "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"exact\":%d,\"hits\":%llu,\"fallbacks\":%llu,"
             "\"disagreements\":%llu,\"funcs\":[",
             id, gpu_ws_precise_nclip_enabled(), gte_nclip_exact_enabled(), u64(hits), u64(fallbacks),
             u64(disagreements));
    // The order of these assignments sets the columns of the reply; the site table below fills its
    // middle columns with overrides and fallbacks instead.
    put_nclip_rows(&t, funcs, nf, [](const GteNclipFuncStat &r, uint32_t *v) {
        v[0] = r.key, v[1] = r.calls, v[2] = r.disagreements, v[3] = r.saturated, v[4] = r.last_frame;
    });
    dump_put(&t, "],\"sites\":[");
    put_nclip_rows(&t, sites, ns, [](const GteNclipSiteStat &r, uint32_t *v) {
        v[0] = r.site, v[1] = r.calls, v[2] = r.overrides, v[3] = r.fallbacks, v[4] = r.last_frame;
    });
    dump_put(&t, "]}");
    // The reply shows the statistics before this request's changes.
    if (json_get_int(line, "reset", 0) != 0)
        gte_nclip_stats_reset();
    // The exact member of the reply was written above, so it shows the old setting; a second
    // request is needed to see the new one.
    const int32_t exact = json_get_int(line, "exact", -1);
    if (exact >= 0)
        gte_nclip_exact_set_enabled(exact);
    dump_text_send(&t);
}

// ---- Backdrop, UI groups, census and the refill fix ----

void handle_ws_backdrop_ring(int id, const char *)
{
    send_fragment(id, kBackdropRingBytes, psx_ws_backdrop_ring_json);
}

void handle_ws_ui_groups(int id, const char *)
{
    send_fragment(id, kUiGroupsBytes, psx_ws_ui_groups_json);
}

void handle_ws_backdrop_margin(int id, const char *line)
{
    // This refers to the live tuning record, not a copy, so a store is in force at once without a
    // separate apply step.
    GpuWsBackdropTuning &b = *gpu_ws_backdrop_tuning();
    // -1 and -2 are real margins, whole-row and adaptive, so a special number marks the missing
    // key.
    const int32_t m = json_get_int(line, "m", kUnchanged);
    if (m != kUnchanged)
        b.margin = m;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"margin\":%d,\"mode\":\"%s\"}", id, b.margin,
                          backdrop_mode(b.margin));
}

void handle_ws_backdrop_stretch(int id, const char *line)
{
    GpuWsBackdropTuning &b = *gpu_ws_backdrop_tuning();
    store_if_given(line, "on", &b.stretch_on);
    store_if_given(line, "pct", &b.stretch_pct);
    store_if_given(line, "thresh", &b.phase_thresh);
    store_if_given(line, "mode", &b.phase_mode);
    // The dbg members are only read here; no key of this command sets them.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"pct\":%d,\"thresh\":%d,\"mode\":%d,\"dbg\":{"
                          "\"applied\":%d,\"prims\":%d,\"wide_cur\":%d,\"base\":%d,\"wide_w\":%d,\"off\":%d,"
                          "\"bd_lo\":\"%08x\",\"bd_hi\":\"%08x\",\"src_lo\":\"%08x\",\"src_hi\":\"%08x\"}}",
                          id, b.stretch_on, b.stretch_pct, b.phase_thresh, b.phase_mode, b.applied, b.prims, b.cur,
                          b.base, b.w, b.off, b.backdrop_lo, b.backdrop_hi, b.src_lo, b.src_hi);
}

void handle_ws_dbg_stretch(int id, const char *line)
{
    GpuWsBackdropTuning &b = *gpu_ws_backdrop_tuning();
    const int32_t mode = json_get_int(line, "mode", -1);
    // Giving any mode, 0 included, also turns the stretch on and sets phase mode 1. Neither goes
    // back by itself; handle_ws_backdrop_stretch can reset both.
    if (mode >= 0) {
        b.dbg_mode = mode;
        b.stretch_on = 1;
        b.phase_mode = 1;
    }
    store_if_given(line, "pct", &b.stretch_pct);
    // One variable serves all three keys, and it is used only after a successful read, so a
    // missing key leaves its setting alone.
    uint32_t v = 0;
    if (json_hex_param(line, "lo", &v))
        b.dbg_lo = v & kPhysicalMask;
    if (json_hex_param(line, "hi", &v))
        b.dbg_hi = v & kPhysicalMask;
    // Cut to 16 bits: 0x17F00 is stored as 0x7F00.
    if (json_hex_param(line, "clut", &v))
        b.dbg_clut = static_cast<uint16_t>(v);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"on\":%d,\"pct\":%d,\"lo\":\"%08x\",\"hi\":\"%08x\","
                          "\"clut\":\"%04x\",\"matched\":%d,\"matched_tagged\":%d,\"applied\":%d}",
                          id, b.dbg_mode, b.stretch_on, b.stretch_pct, b.dbg_lo, b.dbg_hi, b.dbg_clut, b.dbg_match_n,
                          b.dbg_match_tagged, b.applied);
}

// The CSV goes through the file helper: a bare name, written into the
// dumps folder beside the program.
void handle_ws_census(int id, const char *line)
{
    char action[16];
    if (json_get_str(line, "action", action, sizeof action)) {
        if (std::strcmp(action, "on") == 0 || std::strcmp(action, "off") == 0) {
            // Only "on" and "off" get here, and their second letters differ, so one character
            // decides. Any other action falls through to the start and end keys.
            census_switch(id, action[1] == 'n');
            return;
        }
    }
    const int32_t start = json_get_int(line, "start", -1);
    const int32_t end = json_get_int(line, "end", -1);
    if (start < 0 || end < 0) {
        send_error(id, "missing start/end (or action on|off)");
        return;
    }
    char out[kCensusPathBytes];
    if (!json_get_str(line, "out", out, sizeof out))
        std::snprintf(out, sizeof out, "psx_census.csv");
    int rows = 0;
    // Starts as the plain name, so the reply still has a path if the helper does not put another
    // one here.
    std::string path = out;
    const DebugFileWrite written = debug_file_write(
        kDebugDumpsFolder, out,
        [&](FILE *file) {
            // The row count leaves the callback through the captured variable, because the helper
            // only learns whether writing worked. A negative count makes the callback return
            // false.
            rows = gpu_ws_census_write(static_cast<uint32_t>(start), static_cast<uint32_t>(end), file);
            return rows >= 0;
        },
        &path);
    // Has to be tested before the write result: without a ring the callback also reports failure,
    // and the client would get a file error where ok with 0 rows is meant. If the file cannot be
    // opened, rows is still 0 and the second test applies.
    if (rows < 0) {
        rows = 0; // no census ring: no file
    } else if (written != DebugFileWrite::ok) {
        send_error(id, "census dump: cannot open file");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"rows\":%d,\"path\":\"%s\",\"seq\":%llu}", id, rows,
                          debug_file_json_path(path).c_str(), u64(gpu_ws_census_seq()));
}

void handle_zup6_freshfix(int id, const char *line)
{
    const int32_t on = json_get_int(line, "on", -1);
    if (on >= 0)
        gpu_ws_zup6_set_freshfix(on);
    // Without validate the reply shows a total of 0 and -1 for bad, which tells a check that did
    // not run from one that found 0 bad.
    int total = 0, bad = -1;
    // Runs after the switch above, so one request can change the fix and check it under the new
    // setting.
    if (json_get_int(line, "validate", 0) > 0)
        total = gpu_ws_zup6_validate(&bad);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freshfix\":%d,\"last_refill_cols\":%ld,\"validate_total\":%d,"
                          "\"validate_bad\":%d}",
                          id, gpu_ws_zup6_freshfix_get(), gpu_ws_zup6_refill_cols(), total, bad);
}
