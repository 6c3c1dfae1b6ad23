// The emulated GPU as tools read it: its display, command, drawing and
// widescreen state, the counters of each GP0 command byte, the GP0 command
// ring (not kept, so it answers empty), the histories of CPU-to-VRAM uploads
// and VRAM-to-CPU reads, and the one-shot capture of shaded quads. None of
// them changes emulation but for arming the capture.
#include "device_dump.h"
#include "geometry_handlers_internal.h"

#include "core/time/video_timing.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_ports.h"
#include "gpu/widescreen/ws_diag.h"

#include <memory>
#include <new>

namespace {

using u64 = unsigned long long;

// One counter for each value a command byte can take.
constexpr uint32_t kOpcodes = 256;
constexpr int32_t kFrameDumpDefault = 8192;
constexpr int32_t kFrameDumpMost = 65536;
// Average room planned for an entry when the frame dump's buffer is sized; entries with many words
// may use more.
constexpr size_t kFrameEntryBytes = 400;
constexpr size_t kHistoryBytes = 65536;
// Listing stops 500 bytes before the end of the buffer for uploads and 300 for reads, since an
// upload row is longer by its ten stack words.
constexpr size_t kUploadRoom = 65036;
constexpr size_t kReadRoom = 65236;
constexpr size_t kQuadBytes = 8192;
// Leaves 256 bytes for the last quad started and the closing brackets.
constexpr size_t kQuadRoom = 7936;
constexpr uint32_t kCopyOpcode = 0x80;
constexpr int kCopyWords = 6;

// Each group written here ends in a comma and relies on handle_gpu_state having opened the object,
// so another part must follow it.
void put_display(DumpText *t)
{
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    // The same flag is sent twice: as a bit depth of 24 or 15, and as the raw value.
    dump_put(t, "\"display_x\":%d,\"display_y\":%d,\"width\":%d,\"height\":%d,\"screen_offset_y\":%d,\"depth\":%d,"
                "\"depth24\":%d,\"disabled\":%d,",
             d.x, d.y, d.width, d.height, d.screen_offset_y, d.depth24 ? 24 : 15, d.depth24, d.disabled);
    int32_t h1 = 0, h2 = 0, v1 = 0, v2 = 0, hres1 = 0;
    uint32_t hres2 = 0;
    gpu_get_crtc_debug(&h1, &h2, &v1, &v2, &hres1, &hres2);
    dump_put(t, "\"h_display\":[%u,%u],\"v_display\":[%u,%u],\"hres1\":%u,\"hres2\":%u,\"gpustat\":\"0x%08X\",",
             static_cast<uint32_t>(h1), static_cast<uint32_t>(h2), static_cast<uint32_t>(v1),
             static_cast<uint32_t>(v2), static_cast<uint32_t>(hres1), hres2, gpu_read_gpustat());
}

void put_commands(DumpText *t)
{
    uint64_t nop = 0, fill = 0, draw = 0, env = 0, copy = 0;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    dump_put(t, "\"gp0_writes\":%llu,\"gp0_nop\":%llu,\"gp0_fill\":%llu,\"gp0_draw\":%llu,\"gp0_env\":%llu,"
                "\"gp0_copy\":%llu,",
             u64(gpu_get_gp0_count()), u64(nop), u64(fill), u64(draw), u64(env), u64(copy));
    int32_t area[6] = {};
    gpu_get_draw_area(area);
    // One array holds two things: the first four values are the area's edges, printed unsigned,
    // and the last two the drawing offset, printed signed because it can be negative.
    dump_put(t, "\"draw_area\":[%u,%u,%u,%u],\"draw_offset\":[%d,%d],", static_cast<uint32_t>(area[0]),
             static_cast<uint32_t>(area[1]), static_cast<uint32_t>(area[2]), static_cast<uint32_t>(area[3]), area[4],
             area[5]);
    int32_t active = 0, left = 0, right = 0;
    gpu_vertical_split_debug(&active, &left, &right);
    dump_put(t, "\"vertical_split\":{\"active\":%d,\"left_age\":%d,\"right_age\":%d},", active, left, right);
}

// Must be the last part of the state reply, because its final piece closes the whole object as
// well as its own.
void put_widescreen(DumpText *t)
{
    GpuWsDebug w{};
    gpu_ws_get_debug(&w);
    dump_put(t,
             "\"ws\":{\"configured\":%d,\"active\":%d,\"game_mode\":%d,\"present_native_43\":%d,\"x_margin\":%d,"
             "\"activation_margin\":%d,\"squash\":[%d,%d],\"mode\":%d,\"nw_extra\":%d,\"view_anchor\":%d,"
             "\"view_left\":%d,\"view_right\":%d,\"view_shift\":%d,\"view_padding\":[%d,%d],\"bg2d_generations\":%u,"
             "\"cur_frame\":%llu,\"last_tag_frame\":%u,\"last_3d_frame\":%u,\"gte_verts\":%u,"
             "\"last_world3d_frame\":%u,\"ovh_prims\":%u,\"last_ovh_frame\":%u,",
             w.configured, w.active, w.game_mode, w.present_native_43, w.x_margin, w.activation_margin, w.squash[0],
             w.squash[1], w.mode, w.nw_extra, w.view_anchor, w.view_left, w.view_right, w.view_shift,
             w.view_padding[0], w.view_padding[1], w.bg2d_generations, u64(w.cur_frame), w.last_tag_frame,
             w.last_3d_frame, w.gte_verts, w.last_world3d_frame, w.ovh_prims, w.last_ovh_frame);
    dump_put(t,
             "\"auto_ui\":{\"configured\":%d,\"in_place\":%d,\"dense\":%d,\"ot_rank\":%u,\"candidates\":%llu,"
             "\"transforms\":%llu},",
             w.auto_ui.configured, w.auto_ui.in_place, w.auto_ui.dense, w.auto_ui.ot_rank, u64(w.auto_ui.candidates),
             u64(w.auto_ui.transforms));
    // The counters carry no names of their own; their position decides the key each is sent under.
    // A change to their order in the widescreen code has to be repeated in the argument list
    // below, or values appear under the wrong keys.
    const uint64_t *c = w.aspect_cone.counters;
    const uint32_t *q = w.aspect_cone.queue_highwater;
    dump_put(t,
             "\"aspect_cone\":{\"calls\":%llu,\"identity_43\":%llu,\"vanilla_keep\":%llu,\"visible_keep\":%llu,"
             "\"guard_keep\":%llu,\"hysteresis_keep\":%llu,\"outside_reject\":%llu,\"queue_reject\":%llu,"
             "\"queue_highwater\":[%u,%u,%u]},",
             u64(c[0]), u64(c[1]), u64(c[2]), u64(c[3]), u64(c[4]), u64(c[5]), u64(c[6]), u64(c[7]), q[0], q[1],
             q[2]);
    dump_put(t, "\"terrain_angle\":{\"calls\":%llu,\"identity_43\":%llu,\"max_vanilla\":%u,\"max_widened\":%u},",
             u64(w.terrain_angle.calls), u64(w.terrain_angle.identity_43), w.terrain_angle.max_vanilla,
             w.terrain_angle.max_widened);
    const auto &b = w.backdrop;
    // The three closing braces end "backdrop", "ws" and the reply itself.
    dump_put(t,
             "\"backdrop\":{\"veto\":%d,\"eval_frame\":%u,\"rects\":%u,\"full\":%d,\"short\":%d,\"x\":[%d,%d],"
             "\"reveal\":%d,\"canon_pct\":%u,\"left_pct\":%u,\"right_pct\":%u,\"last_short\":%u,"
             "\"evaluations\":%llu,\"short_frames\":%llu}}}",
             b.veto, b.eval_frame, b.rects, b.full, b.short_, b.x[0], b.x[1], b.reveal, b.canon_pct, b.left_pct,
             b.right_pct, b.last_short, u64(b.evaluations), u64(b.short_frames));
}

// The word lists stop once the text reaches words_room, but the brackets after them are written
// regardless, so the caller must set that mark far enough from the end of the buffer to fit them.
void put_frame_entry(DumpText *t, const GpuGp0RingEntry &e, size_t words_room, const char *sep)
{
    dump_put(t,
             "%s{\"seq\":%u,\"op\":\"0x%02X\",\"n\":%u,\"src\":\"0x%08X\",\"ot\":%u,\"pc\":\"0x%08X\","
             "\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"w\":[",
             sep, e.seq, e.op, e.words, e.source, e.ot, e.pc, e.func, e.ra);
    // A command may be longer than the ring stores, so only the stored words are listed, while "n"
    // keeps the recorded length.
    const unsigned shown = e.words < gpu_gp0_ring_max_words() ? e.words : gpu_gp0_ring_max_words();
    for (unsigned k = 0; k < shown && t->pos < words_room; ++k)
        dump_put(t, "%s\"0x%08X\"", k ? "," : "", e.word[k]);
    dump_put(t, "]");
    // Copy commands alone get the two extra keys, so readers must treat "csp" and "bld" as
    // optional.
    if (e.op == kCopyOpcode) {
        dump_put(t, ",\"csp\":\"0x%08X\",\"bld\":[", e.copy_sp);
        // The first zero word ends the list: stored words 5, 7, 0, 9 give two entries, and the 9
        // is not shown.
        for (int k = 0; k < kCopyWords && e.copy_words[k] && t->pos < words_room; ++k)
            dump_put(t, "%s\"0x%08X\"", k ? "," : "", e.copy_words[k]);
        dump_put(t, "]");
    }
    dump_put(t, "}");
}

void put_upload(DumpText *t, int i)
{
    int x = 0, y = 0, w = 0, h = 0, word0 = 0, word1 = 0, words = 0;
    int func = 0, sp = 0, ra = 0, s1 = 0, s2 = 0, a0 = 0, a1 = 0, frame = 0;
    uint32_t stack[10] = {};
    // Three calls fetch different fields of the same upload, so all must be given the same index.
    // The variables start at zero, which is what a field left unfilled would show.
    gpu_get_a0_history(i, &x, &y, &w, &h, &word0, &word1, &words);
    gpu_get_a0_extra(i, &func, &sp, &ra, &s1, stack);
    gpu_get_a0_src(i, &s2, &a0, &a1, &frame);
    // The getters deliver addresses and data words as signed integers. The casts restore the
    // unsigned pattern that "%08X" expects, for instance for an address such as 0x80010000.
    dump_put(t,
             "%s{\"i\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"words\":%d,"
             "\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\","
             "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u,\"stk\":[",
             i ? "," : "", i, x, y, w, h, static_cast<uint32_t>(word0), static_cast<uint32_t>(word1), words,
             static_cast<uint32_t>(func), static_cast<uint32_t>(sp), static_cast<uint32_t>(ra),
             static_cast<uint32_t>(s1), static_cast<uint32_t>(s2), static_cast<uint32_t>(a0),
             static_cast<uint32_t>(a1), static_cast<uint32_t>(frame));
    // The bound has to match the size of the array declared above and filled by gpu_get_a0_extra.
    for (int k = 0; k < 10; ++k)
        dump_put(t, "%s\"0x%08X\"", k ? "," : "", stack[k]);
    dump_put(t, "]}");
}

void put_read(DumpText *t, int i)
{
    int x = 0, y = 0, w = 0, h = 0, func = 0, sp = 0, s1 = 0, word0 = 0, word1 = 0, reads = 0;
    gpu_get_c0_history(i, &x, &y, &w, &h, &func, &sp, &s1, &word0, &word1, &reads);
    dump_put(t,
             "%s{\"i\":%d,\"frame\":%u,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"func\":\"0x%08X\",\"sp\":\"0x%08X\","
             "\"s1\":\"0x%08X\",\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"reads\":%d}",
             i ? "," : "", i, static_cast<uint32_t>(gpu_get_c0_frame(i)), x, y, w, h, static_cast<uint32_t>(func),
             static_cast<uint32_t>(sp), static_cast<uint32_t>(s1), static_cast<uint32_t>(word0),
             static_cast<uint32_t>(word1), reads);
}

} // namespace

void handle_gpu_state(int id, const char *)
{
    DumpText t;
    // On failure dump_text_reserve has already sent the error, so returning is enough.
    if (!dump_text_reserve(id, &t, 4096))
        return;
    dump_put(&t, "{\"id\":%d,\"ok\":true,", id);
    // The order is fixed: the first two parts end in a comma and the third closes the object.
    put_display(&t);
    put_commands(&t);
    put_widescreen(&t);
    dump_text_send(&t);
}

// ---- Command counters and the GP0 ring ----

void handle_gpu_opcodes(int id, const char *)
{
    DumpText t;
    // The longest entry, with a comma, a quoted two-digit opcode, a colon and a ten-digit count,
    // takes 18 characters, so 24 for each opcode is enough; the 64 more cover the text around the
    // list.
    if (!dump_text_reserve(id, &t, kOpcodes * 24 + 64))
        return;
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"opcodes\":{", id);
    const char *sep = "";
    for (uint32_t op = 0; op < kOpcodes; ++op) {
        // Commands never seen are left out, which is why the separator is a variable switched on
        // by the first entry written and not derived from the opcode.
        const uint32_t n = gpu_get_opcode_count(op);
        if (n == 0)
            continue;
        dump_put(&t, "%s\"0x%02X\":%u", sep, op, n);
        sep = ",";
    }
    dump_put(&t, "}}");
    dump_text_send(&t);
}

void handle_gpu_ring_stats(int id, const char *)
{
    uint32_t oldest = 0, newest = 0;
    gpu_gp0_ring_frame_span(&oldest, &newest);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"max_words\":%u,\"oldest_frame\":%u,"
                          "\"newest_frame\":%u}",
                          id, u64(gpu_gp0_ring_total()), gpu_gp0_ring_capacity(), gpu_gp0_ring_max_words(), oldest,
                          newest);
}

void handle_gpu_frame_dump(int id, const char *line)
{
    // The frame is mandatory: a missing key takes the default -1 and is refused together with
    // negative numbers.
    const int32_t frame = json_get_int(line, "frame", -1);
    if (frame < 0) {
        send_error(id, "missing frame");
        return;
    }
    const int32_t count = clamped_count(line, "count", kFrameDumpDefault, 1, kFrameDumpMost);
    // The non-throwing form returns null when memory runs out, so the failure can be answered as
    // an error reply. The smart pointer frees the array on each way out.
    std::unique_ptr<GpuGp0RingEntry[]> entries(new (std::nothrow) GpuGp0RingEntry[count]);
    DumpText t;
    if (!entries) {
        send_error(id, "alloc failed");
        return;
    }
    int n = gpu_gp0_ring_dump_frame(static_cast<uint32_t>(frame), entries.get(), count);
    // Forces the result into 0 to count, so neither the buffer size nor the loop below can go
    // beyond the array.
    n = n < 0 ? 0 : n > count ? count : n;
    // Sized by the entries found, not by the number asked for: none needs 256 bytes, and 8192 need
    // 3,277,056.
    const size_t size = static_cast<size_t>(n) * kFrameEntryBytes + 256;
    if (!dump_text_init(&t, size)) {
        send_error(id, "alloc failed");
        return;
    }
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"frame\":%u,\"count\":%d,\"max_words\":%u,\"entries\":[", id,
             static_cast<uint32_t>(frame), n, gpu_gp0_ring_max_words());
    // No entry is started within the last 256 bytes, and the words of the last one stop 32 bytes
    // before the end, where the closing brackets go. "count" still gives the number of entries
    // found if the list is cut short.
    for (int i = 0; i < n && t.pos < size - 256; ++i)
        put_frame_entry(&t, entries[i], size - 32, i ? "," : "");
    dump_put(&t, "]}");
    dump_text_send(&t);
}

// ---- Transfer histories ----

void handle_a0_history(int id, const char *)
{
    DumpText t;
    // Unlike dump_text_reserve, this call leaves the error reply to its caller.
    if (!dump_text_init(&t, kHistoryBytes)) {
        send_error(id, "OOM");
        return;
    }
    const int count = gpu_get_a0_count();
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[", id, count);
    // "count" has already been sent, so when the room runs out the list may be shorter than it
    // says.
    for (int i = 0; i < count && t.pos < kUploadRoom; ++i)
        put_upload(&t, i);
    dump_put(&t, "]}");
    dump_text_send(&t);
}

void handle_c0_history(int id, const char *)
{
    DumpText t;
    if (!dump_text_reserve(id, &t, kHistoryBytes))
        return;
    const int count = static_cast<int>(gpu_get_c0_count());
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"count\":%d,\"total\":%llu,\"reads\":[", id, count, u64(gpu_get_c0_total()));
    // Stops by the same rule as the upload list, with a later mark for its shorter rows.
    for (int i = 0; i < count && t.pos < kReadRoom; ++i)
        put_read(&t, i);
    dump_put(&t, "]}");
    dump_text_send(&t);
}

// ---- Shaded-quad capture ----

void handle_capture_quads(int id, const char *)
{
    // Only arms the capture and confirms it; the quads are fetched by a separate handle_get_quads
    // request.
    gpu_arm_shaded_quad_capture();
    send_ok(id);
}

void handle_get_quads(int id, const char *)
{
    const SqCapRecord *records = nullptr;
    const uint32_t count = gpu_get_shaded_quad_capture(&records);
    DumpText t;
    if (!dump_text_reserve(id, &t, kQuadBytes))
        return;
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"count\":%d,\"quads\":[", id, static_cast<int>(count));
    // The pointer is tested as well as the count, so a capture that hands out no records gives an
    // empty list.
    for (uint32_t i = 0; records && i < count && t.pos < kQuadRoom; ++i) {
        const SqCapRecord &q = records[i];
        // Corners are written as x and y in turn, so entry 2k of "v" is the x of corner k and
        // entry k of "c" is its colour.
        dump_put(&t, "%s{\"v\":[%d,%d,%d,%d,%d,%d,%d,%d],\"c\":[\"0x%06X\",\"0x%06X\",\"0x%06X\",\"0x%06X\"]}",
                 i ? "," : "", q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3], q.color[0],
                 q.color[1], q.color[2], q.color[3]);
    }
    dump_put(&t, "]}");
    dump_text_send(&t);
}
