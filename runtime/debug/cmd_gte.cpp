// The geometry coprocessor and precision geometry as tools read and tune
// them: geometry and texture correction with PGXP's switches and counters,
// PGXP's shadow of guest values and its three trace rings, the GTE's 64
// registers and its four trace rings. Only "pgxp" changes anything, through
// the setters its keys name.
#include "device_dump.h"
#include "geometry_handlers_internal.h"

#include "core/exec/exec_state.h"
#include "gpu/gpu_diag.h"
#include "gte/gte.h"
#include "gte/gte_extras.h"
#include "render/gl_backend.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace {

using u64 = unsigned long long;

// The static reply text of handle_pgxp_shadow. An entry is started only while pos is at most
// kShadowRoom, which leaves 129 bytes. The widest entry takes 121 characters and the closing "]}"
// and the terminator take 3, so a last entry begun at 28671 ends the text at byte 28795 of 28800.
// A new member in that entry needs a lower kShadowRoom.
constexpr size_t kShadowBytes = 28800;
constexpr size_t kShadowRoom = 28671;
constexpr int32_t kShadowSlotsMost = 256;
// Bytes set aside for each ring entry; the replies add 256 more for their head and tail. Adding a
// member to put_tri, put_store or the miss entry means checking its figure here.
constexpr size_t kTriBytes = 400;
constexpr size_t kStoreBytes = 200;
constexpr size_t kMissBytes = 160;
// A rectangle side that a request leaves out takes one of these, so {"x0":0,"x1":319} still
// accepts y from -2048 to 2047.
constexpr int32_t kRectDefaultLow = -2048;
constexpr int32_t kRectDefaultHigh = 2047;

// ---- PGXP switches and counters ----

void put_switches(DumpText *t)
{
    // Writes bare members with neither brace nor leading comma, so the caller must have opened the
    // object first.
    dump_put(t, "\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,\"position_fallback\":%d,"
                "\"preserve_projection\":%d,\"culling\":%d",
             pgxp_enabled(), pgxp_cpu_mode(), static_cast<double>(pgxp_tolerance()), pgxp_position_fallback(),
             pgxp_preserve_projection(), pgxp_culling());
}

// Starts with a comma, so it has to follow put_switches inside the same object. The casts to u64
// make each counter match %llu whatever type the platform uses for uint64_t.
void put_stats(DumpText *t)
{
    PgxpStats s{};
    pgxp_get_stats(&s);
    dump_put(t,
             ",\"lookups\":%llu,\"dataflow_hit\":%llu,\"fallback_hit\":%llu,\"native\":%llu,\"value_mismatch\":%llu,"
             "\"trunc_reject\":%llu,\"tolerance_reject\":%llu,\"depth_only\":%llu,\"w_valid\":%llu,\"produced\":%llu,"
             "\"swc2_stores\":%llu,\"ppp_produced\":%llu,\"ppp_window_fallback\":%llu,\"tri_precise\":%llu,"
             "\"tri_mixed\":%llu,\"tri_native\":%llu,\"rect_bypass\":%llu,\"rect_partial\":%llu,"
             "\"nclip_precise\":%llu,\"nclip_disagree\":%llu,\"nclip_corrected\":%llu",
             u64(s.lookups), u64(s.dataflow_hit), u64(s.fallback_hit), u64(s.native), u64(s.value_mismatch),
             u64(s.trunc_reject), u64(s.tolerance_reject), u64(s.depth_only), u64(s.w_valid), u64(s.produced),
             u64(s.swc2_stores), u64(s.ppp_produced), u64(s.ppp_window_fallback), u64(s.tri_precise),
             u64(s.tri_mixed), u64(s.tri_native), u64(s.rect_bypass), u64(s.rect_partial), u64(s.nclip_precise),
             u64(s.nclip_disagree), u64(s.nclip_corrected));
    // The last four names here are the same as the texts of miss_reason, which lets a reader match
    // these counts with the entries of the miss ring.
    dump_put(t, ",\"word\":{\"lookups\":%llu,\"hit\":%llu,\"untracked\":%llu,\"mismatch\":%llu,\"partial\":%llu,"
                "\"no_z\":%llu}",
             u64(s.word_lookups), u64(s.word_hit), u64(s.word_untracked), u64(s.word_mismatch), u64(s.word_partial),
             u64(s.word_no_z));
}

// Calls set(value != 0) when the key holds a value of 0 or more.
bool apply_switch(const char *line, const char *key, void (*set)(int))
{
    // An absent key reads as -1, so it and a negative value both leave the switch alone. A value
    // of 2 reaches the setter as 1.
    const int32_t v = json_get_int(line, key, -1);
    if (v < 0)
        return false;
    set(v != 0);
    // Tells the caller that the setter ran, even if the value did not change; handle_pgxp relies
    // on this for geometry and texture.
    return true;
}

// Has the signature apply_switch takes; the value arrives already reduced to 0 or 1.
void set_geometry(int on)
{
    gte_geometry_correction_set(on);
}

// ---- PGXP rings ----

// The records with numbers from the newest down that keep() accepts, at
// most count of them, over the records the ring still holds; the list is
// newest first.
template <typename Record, typename Keep>
int select_newest(const Record *ring, uint32_t capacity, uint64_t total, int32_t count, uint64_t *picked, Keep keep)
{
    // Without a ring nothing is picked. This also keeps the modulo below from dividing by zero.
    if (!ring || capacity == 0)
        return 0;
    // Record seq lives in slot seq % capacity, so only the last capacity numbers still exist. With
    // a capacity of 4 and a total of 10, held is 4 and the loop visits 9, 8, 7 and 6, in slots 1,
    // 0, 3 and 2.
    const uint64_t held = total < capacity ? total : capacity;
    int n = 0;
    // The bound on n protects picked, which must have room for count numbers. Rejected records do
    // not use up the count, so a narrow filter searches back through the whole ring.
    for (uint64_t k = 0; k < held && n < count; ++k) {
        const uint64_t seq = total - 1 - k;
        if (keep(ring[seq % capacity]))
            picked[n++] = seq;
    }
    return n;
}

// A triangle inside the rectangle: one vertex at least within it.
struct TriRect {
    // When false the four sides are ignored and each triangle passes.
    bool on;
    int32_t x0, y0, x1, y1;
    bool holds(const PgxpTriRecord &r) const
    {
        if (!on)
            return true;
        // All four sides are inclusive, and only vertices are tested. A triangle that covers the
        // whole rectangle but has its three corners outside is therefore not picked.
        for (int v = 0; v < 3; ++v)
            if (x0 <= r.native_x[v] && r.native_x[v] <= x1 && y0 <= r.native_y[v] && r.native_y[v] <= y1)
                return true;
        return false;
    }
};

// Each vertex is a bare array, so its meaning lies in the order: word index, word, native x and y,
// x16 and y16, result, z. A reader picks them by position, so a new value belongs at the end.
void put_tri(DumpText *t, const PgxpTriRecord &r, const char *sep)
{
    dump_put(t, "%s{\"seq\":%llu,\"f\":%u,\"a\":\"0x%08X\",\"op\":\"0x%02X\",\"pass\":%u,\"v\":[", sep, u64(r.seq),
             r.frame, r.source, r.op, r.pass);
    for (int v = 0; v < 3; ++v)
        dump_put(t, "%s[%u,\"0x%08X\",%d,%d,%d,%d,%u,%u]", v ? "," : "", r.word_index[v], r.word[v], r.native_x[v],
                 r.native_y[v], r.x16[v], r.y16[v], r.result[v], r.z[v]);
    dump_put(t, "]}");
}

// Takes the same arguments as put_tri because send_selected calls either one through its put
// parameter.
void put_store(DumpText *t, const PgxpStoreRecord &r, const char *sep)
{
    dump_put(t,
             "%s{\"seq\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"a\":\"0x%08X\",\"v\":\"0x%08X\",\"op\":\"0x%02X\","
             "\"reg\":%u,\"src_live\":%u,\"src_flags\":%u,\"dst_flags\":%u,\"x16\":%d,\"y16\":%d}",
             sep, u64(r.seq), r.frame, r.pc, r.address, r.value, r.op, r.reg, r.src_live, r.src_flags, r.dst_flags,
             r.x16, r.y16);
}

// A code outside 1 to 4 becomes "?", so the reply always has a string to print.
const char *miss_reason(uint8_t reason)
{
    switch (reason) {
    case 1:
        return "untracked";
    case 2:
        return "mismatch";
    case 3:
        return "partial";
    case 4:
        return "no_z";
    default:
        return "?";
    }
}

// The picked records oldest first, as one reply line of the given array.
template <typename Record, typename Put>
void send_selected(int id, const char *array, const Record *ring, uint32_t capacity, uint64_t total,
                   const uint64_t *picked, int n, DumpText *t, Put put)
{
    // picked comes newest first from select_newest, so walking it from n - 1 down gives rising
    // numbers, and the first entry written, i == n - 1, goes without a comma. The slot is found
    // again as seq % capacity, so ring and capacity must be those the selection used. With n at 0
    // the array is empty.
    dump_put(t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"%s\":[", id, u64(total), n, array);
    for (int i = n - 1; i >= 0; --i)
        put(t, ring[picked[i] % capacity], i == n - 1 ? "" : ",");
    dump_put(t, "]}");
    dump_text_send(t);
}

// ---- GTE rings ----

// Runs dump(module text, its size, reply) with the module's text of size
// bytes and a reply text room bytes larger, then sends the reply; "oom"
// when either cannot be had.
template <typename Dump> void gte_dump(int id, size_t size, size_t room, Dump dump)
{
    // The nothrow form returns null on failure, which lets the request be answered with "oom"
    // instead of ending in an exception. If only the reply text fails, the unique_ptr still
    // releases this block.
    std::unique_ptr<char[]> module(new (std::nothrow) char[size]);
    DumpText t;
    if (!module || !dump_text_init(&t, size + room)) {
        send_error(id, "oom");
        return;
    }
    // The callback has to leave a terminated string in the module text, because the replies copy
    // it with %s.
    dump(module.get(), size, &t);
    dump_text_send(&t);
}

// The count is widened before multiplying, so the product is formed in size_t. 64 entries of 720
// bytes give 46080 + 256 = 46336. A negative count would turn into a huge size; the callers clamp
// it to at least 1.
size_t module_bytes(int32_t count, size_t per_entry)
{
    return static_cast<size_t>(count) * per_entry + 256;
}

} // namespace

// ---- Geometry correction and PGXP ----

void handle_geom_correction(int id, const char *)
{
    uint32_t lookups = 0, hits = 0, unrecorded = 0, ambiguous = 0;
    gte_geometry_correction_stats(&lookups, &hits, &unrecorded, &ambiguous);
    uint64_t tc[5] = {};
    // The five counters are printed under "texcorr" in this same order: attempts, armed,
    // no_correction, no_source, no_depth.
    gpu_texture_correction_stats(&tc[0], &tc[1], &tc[2], &tc[3], &tc[4]);
    DumpText t;
    if (!dump_text_reserve(id, &t, 2048))
        return;
    dump_put(&t,
             "{\"id\":%d,\"ok\":true,\"geometry_correction\":%d,\"texture_correction\":%d,"
             "\"geometry_vertex_hits\":%u,\"perspective_triangles\":%d,\"texcorr\":{\"attempts\":%llu,\"armed\":%llu,"
             "\"no_correction\":%llu,\"no_source\":%llu,\"no_depth\":%llu},\"lookups\":%u,\"miss_unrecorded\":%u,"
             "\"miss_ambiguous\":%u,\"pgxp\":{",
             id, gte_geometry_correction_enabled(), gpu_texture_correction_enabled(), hits,
             gpu_texture_correction_hits(), u64(tc[0]), u64(tc[1]), u64(tc[2]), u64(tc[3]), u64(tc[4]), lookups,
             unrecorded, ambiguous);
    // The text so far ends inside "pgxp":{, so the switches must come before the statistics with
    // their leading comma. The "}}" that follows closes both this object and the reply.
    put_switches(&t);
    put_stats(&t);
    dump_put(&t, "}}");
    dump_text_send(&t);
}

void handle_pgxp(int id, const char *line)
{
    // Geometry is applied first so that the texture setter, whether called for its own key or to
    // re-apply the switch, decides with the new geometry setting in place.
    const bool geometry = apply_switch(line, "geometry", set_geometry);
    // The texture setter also decides anew whether precision geometry runs,
    // so a geometry change re-applies the texture switch as it stands.
    if (!apply_switch(line, "texture", gpu_texture_correction_set) && geometry)
        gpu_texture_correction_set(gpu_texture_correction_enabled());
    apply_switch(line, "cpu_mode", pgxp_set_cpu_mode);
    apply_switch(line, "position_fallback", pgxp_set_position_fallback);
    apply_switch(line, "preserve_projection", pgxp_set_preserve_projection);
    apply_switch(line, "culling", pgxp_set_culling);
    // The test is made on the float, not the double: 1e39 is finite as a double but too large for
    // a float, so such a tolerance is ignored and the old one stays.
    double tolerance = 0.0;
    if (json_get_decimal(line, "tolerance", &tolerance) && std::isfinite(static_cast<float>(tolerance)))
        pgxp_set_tolerance(static_cast<float>(tolerance));

    // Read after the setters, as are the switches below, so the reply shows the state the request
    // left behind. A request with none of the keys changes nothing and serves as a plain query.
    uint64_t depth_tris = 0, depth_clears = 0, seam_tris = 0, reasons[5] = {};
    gl_renderer_pgxp_render_stats(&depth_tris, &depth_clears, &seam_tris);
    gl_renderer_pgxp_depth_clear_reasons(reasons);
    DumpText t;
    if (!dump_text_reserve(id, &t, 1024))
        return;
    dump_put(&t, "{\"id\":%d,\"ok\":true,", id);
    put_switches(&t);
    dump_put(&t,
             ",\"suppress\":%u,\"active\":%d,\"depth_buffer\":%d,\"depth_tris\":%llu,\"depth_clears\":%llu,"
             "\"seam_tris\":%llu,\"depth_clear_reasons\":{\"config\":%llu,\"area\":%llu,\"fill\":%llu,"
             "\"threshold\":%llu,\"present\":%llu}}",
             static_cast<unsigned>(pgxp_test_suppress_depth()), pgxp_test_active(), gl_renderer_get_pgxp_depth(),
             u64(depth_tris), u64(depth_clears), u64(seam_tris), u64(reasons[0]), u64(reasons[1]), u64(reasons[2]),
             u64(reasons[3]), u64(reasons[4]));
    dump_text_send(&t);
}

void handle_pgxp_shadow(int id, const char *line)
{
    // Static to keep this large text off the stack. One request must therefore be finished with it
    // before another starts.
    static char text[kShadowBytes];
    char name[16];
    int space = 0;
    // Space 1 is the general registers, 2 the GTE registers and 0 memory; a name other than "gpr"
    // and "gte" counts as memory.
    if (json_get_str(line, "space", name, sizeof name))
        space = std::strcmp(name, "gpr") == 0 ? 1 : std::strcmp(name, "gte") == 0 ? 2 : 0;
    const uint32_t index = static_cast<uint32_t>(json_get_int(line, "index", 0));
    uint32_t addr = 0;
    json_get_hex(line, "addr", &addr);
    const int32_t count = clamped_count(line, "count", 1, 1, kShadowSlotsMost);
    // Borrows the static buffer instead of owning memory, so the text is sent directly at the end
    // and nothing is freed.
    DumpText t{text, sizeof text, 0};
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"slots\":[", id);
    for (int32_t k = 0; k < count && t.pos <= kShadowRoom; ++k) {
        // Registers are counted one by one from index, while memory goes word by word from addr:
        // 0x80010000 with a count of 3 asks for 0x80010000, 0x80010004 and 0x80010008.
        const uint32_t key = space ? index + static_cast<uint32_t>(k) : addr + 4u * static_cast<uint32_t>(k);
        int32_t live = 0, x16 = 0, y16 = 0;
        uint32_t value = 0, flags = 0;
        uint16_t z = 0;
        // The first key that is refused ends the list instead of being skipped, so a reply can
        // hold fewer slots than count.
        if (!pgxp_debug_shadow(space, key, &live, &value, &flags, &x16, &y16, &z))
            break;
        dump_put(&t, "%s{\"key\":\"0x%08X\",\"live\":%d,\"value\":\"0x%08X\",\"flags\":%u,\"x16\":%d,\"y16\":%d,\"z\":%u}",
                 k ? "," : "", key, live, value, flags & 0xFFFFu, x16, y16, z);
    }
    dump_put(&t, "]}");
    debug_server_send_fmt("%s", text);
}

// ---- PGXP rings ----

void pgxp_tri_ring_reply(int id, const char *line, const PgxpTriRecord *ring, uint32_t capacity, uint64_t total)
{
    // For frame and pass a negative value, also the default, means no filter.
    const int32_t frame = json_get_int(line, "frame", -1);
    const int32_t pass = json_get_int(line, "pass", -1);
    // The quoted key "x0" is what turns the rectangle on. A request with only the other sides gets
    // no rectangle filter at all.
    const TriRect rect{std::strstr(line, "\"x0\"") != nullptr, json_get_int(line, "x0", kRectDefaultLow),
                       json_get_int(line, "y0", kRectDefaultLow), json_get_int(line, "x1", kRectDefaultHigh),
                       json_get_int(line, "y1", kRectDefaultHigh)};
    const int32_t count = clamped_count(line, "count", 4096, 1, 16384);
    std::unique_ptr<uint64_t[]> picked(new (std::nothrow) uint64_t[count]);
    if (!picked) {
        send_error(id, "oom");
        return;
    }
    // The selection runs before the reply text is reserved, so that text is sized by the records
    // that matched and not by count.
    const int n = select_newest(ring, capacity, total, count, picked.get(), [&](const PgxpTriRecord &r) {
        return (frame < 0 || r.frame == static_cast<uint32_t>(frame)) &&
               (pass < 0 || r.pass == static_cast<uint8_t>(pass)) && rect.holds(r);
    });
    DumpText t;
    if (!dump_text_reserve(id, &t, 256 + kTriBytes * static_cast<size_t>(n)))
        return;
    send_selected(id, "tris", ring, capacity, total, picked.get(), n, &t, put_tri);
}

void pgxp_store_ring_reply(int id, const char *line, const PgxpStoreRecord *ring, uint32_t capacity,
                           uint64_t total)
{
    // Here a missing ring is an error, whereas the triangle and miss rings answer with an empty
    // list.
    if (!ring || capacity == 0) {
        send_error(id, "pgxp store ring not allocated (engine never armed)");
        return;
    }
    // addr_lo is included and addr_hi is not, so 0x1000 and 0x1004 pick addresses 0x1000 to
    // 0x1003.
    uint32_t lo = 0, hi = 0xFFFFFFFFu, pc = 0;
    json_get_hex(line, "addr_lo", &lo);
    json_get_hex(line, "addr_hi", &hi);
    // Kept apart from the value so that asking for pc 0 differs from giving no pc.
    const bool by_pc = json_hex_param(line, "pc", &pc);
    const int32_t frame = json_get_int(line, "frame", -1);
    const int32_t count = clamped_count(line, "count", 1024, 1, 65536);
    std::unique_ptr<uint64_t[]> picked(new (std::nothrow) uint64_t[count]);
    if (!picked) {
        send_error(id, "oom");
        return;
    }
    const int n = select_newest(ring, capacity, total, count, picked.get(), [&](const PgxpStoreRecord &r) {
        return (frame < 0 || r.frame == static_cast<uint32_t>(frame)) && lo <= r.address && r.address < hi &&
               (!by_pc || r.pc == pc);
    });
    DumpText t;
    if (!dump_text_reserve(id, &t, 256 + kStoreBytes * static_cast<size_t>(n)))
        return;
    send_selected(id, "stores", ring, capacity, total, picked.get(), n, &t, put_store);
}

void pgxp_miss_ring_reply(int id, const char *line, const PgxpMissRecord *ring, uint32_t capacity, uint64_t total)
{
    // Needs no upper clamp, since n is cut to both total and capacity. A count of 256 with a total
    // of 1000 and a capacity of 64 gives n = 64 and the numbers 936 to 999. A count of 0 or less,
    // or no ring, gives n = 0, so the loop never touches the ring.
    const int32_t count = json_get_int(line, "count", 256);
    uint64_t n = ring && count > 0 ? static_cast<uint64_t>(count) : 0;
    n = n < total ? n : total;
    n = n < capacity ? n : capacity;
    DumpText t;
    if (!dump_text_reserve(id, &t, 256 + kMissBytes * n))
        return;
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, u64(total));
    // n is never above total, so the subtraction cannot wrap, and counting up gives the oldest
    // record first without a list of picks.
    for (uint64_t seq = total - n; seq < total; ++seq) {
        const PgxpMissRecord &r = ring[seq % capacity];
        dump_put(&t,
                 "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"packet\":\"0x%08X\",\"shadow\":\"0x%08X\",\"flags\":%u,"
                 "\"live\":%u,\"reason\":\"%s\"}",
                 seq == total - n ? "" : ",", u64(r.seq), r.address, r.packet, r.shadow, r.flags, r.live,
                 miss_reason(r.reason));
    }
    dump_put(&t, "]}");
    debug_server_send_fmt("%s", t.buf);
    dump_text_free(&t);
}

// Only fetches the ring; the filtering and the reply sit in pgxp_tri_ring_reply, which works on
// whatever ring it is handed.
void handle_pgxp_tri_ring(int id, const char *line)
{
    const PgxpTriRecord *ring = nullptr;
    uint32_t capacity = 0;
    const uint64_t total = pgxp_tri_ring(&ring, &capacity);
    pgxp_tri_ring_reply(id, line, ring, capacity, total);
}

void handle_pgxp_store_ring(int id, const char *line)
{
    const PgxpStoreRecord *ring = nullptr;
    uint32_t capacity = 0;
    const uint64_t total = pgxp_store_ring(&ring, &capacity);
    pgxp_store_ring_reply(id, line, ring, capacity, total);
}

void handle_pgxp_miss_ring(int id, const char *line)
{
    const PgxpMissRecord *ring = nullptr;
    uint32_t capacity = 0;
    const uint64_t total = pgxp_word_miss_ring(&ring, &capacity);
    pgxp_miss_ring_reply(id, line, ring, capacity, total);
}

// ---- The GTE ----

void handle_gte_state(int id, const char *)
{
    const CPUState *cpu = debug_cpu_ptr;
    if (!cpu) {
        send_error(id, "no cpu");
        return;
    }
    // pos carries the write position through both ways of writing: append_word_array moves it
    // through the pointer, while the length snprintf returns has to be added by hand.
    char text[2048];
    size_t pos = static_cast<size_t>(std::snprintf(text, sizeof text, "{\"id\":%d,\"ok\":true,\"gte_exec\":%llu,"
                                                                      "\"gte_ctrl\":",
                                                   id, u64(gte_get_exec_count())));
    append_word_array(text, sizeof text, &pos, cpu->gte_ctrl, 32);
    pos += static_cast<size_t>(std::snprintf(text + pos, sizeof text - pos, ",\"gte_data\":"));
    append_word_array(text, sizeof text, &pos, cpu->gte_data, 32);
    std::snprintf(text + pos, sizeof text - pos, "}");
    debug_server_send_line(text);
}

GteDumpParams gte_dump_params(const char *line, int count_max)
{
    GteDumpParams p{};
    // count_max belongs to the ring being dumped. As the callers size their buffers from p.count,
    // this clamp also bounds the memory a request can take.
    p.count = clamped_count(line, "count", 64, 1, count_max);
    p.newest = json_get_int(line, "newest", 1) != 0;
    p.frame = json_get_int(line, "frame", -1);
    p.offset = json_get_int(line, "offset", 0);
    p.offset = p.offset < 0 ? 0 : p.offset;
    const int32_t render = json_get_int(line, "render", -1);
    // Only 0 and 1 are passed on as a choice; other values become -1, the same as an absent key.
    p.render = render == 0 || render == 1 ? render : -1;
    return p;
}

void handle_gte_ring_dump(int id, const char *line)
{
    const GteDumpParams p = gte_dump_params(line, 4096);
    gte_dump(id, module_bytes(p.count, 720), 512, [&](char *module, size_t size, DumpText *t) {
        // The dump runs before the reply is written, because "emitted" stands ahead of the entries
        // in the text. Capturing by reference works since gte_dump calls the lambda before it
        // returns.
        const int emitted = gte_rtp_ring_dump_json(module, size, p.count, p.newest, p.frame, p.offset, p.render);
        dump_put(t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,\"entries\":[%s]}", id,
                 u64(gte_rtp_ring_total()), emitted, module);
    });
}

// Shares the parameters of the other ring dump, but render is not used here, and the offset is
// sent back as it stands after negatives became 0.
void handle_gte_intpl_dump(int id, const char *line)
{
    const GteDumpParams p = gte_dump_params(line, 512);
    gte_dump(id, module_bytes(p.count, 420), 512, [&](char *module, size_t size, DumpText *t) {
        const int emitted = gte_intpl_ring_dump_json(module, size, p.count, p.newest, p.frame, p.offset);
        dump_put(t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,\"offset\":%d,\"entries\":[%s]}", id,
                 u64(gte_intpl_ring_total()), emitted, p.offset, module);
    });
}

void handle_gte_frame_stats(int id, const char *line)
{
    // At the limit of 512 frames the module text is 512 * 96 + 256 = 49408 bytes.
    const int32_t frames = clamped_count(line, "frames", 120, 1, 512);
    gte_dump(id, module_bytes(frames, 96), 384, [&](char *module, size_t size, DumpText *t) {
        const int emitted = gte_fstat_dump_json(module, size, frames);
        dump_put(t, "{\"id\":%d,\"ok\":true,\"emitted\":%d,\"frames\":[%s]}", id, emitted, module);
    });
}

// Only count is read from the request; newest, frame and offset have no effect on this dump.
void handle_gte_latch_dump(int id, const char *line)
{
    const int32_t count = clamped_count(line, "count", 64, 1, 256);
    gte_dump(id, module_bytes(count, 720), 384, [&](char *module, size_t size, DumpText *t) {
        const int emitted = gte_latch_dump_json(module, size, count);
        dump_put(t, "{\"id\":%d,\"ok\":true,\"latch_total\":%llu,\"emitted\":%d,\"entries\":[%s]}", id,
                 u64(gte_latch_total()), emitted, module);
    });
}
