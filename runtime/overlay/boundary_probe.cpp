// Boundary probes: watched calls across the boundary between native shards,
// compiled code and the interpreter, counted per host frame into a summary
// ring and recorded in a detail ring; the per-frame site counters; the
// instruction log marker.
#include "boundary_probe.h"

#include "dirty_ram.h"
#include "interp_bridge.h"
#include "overlay_internal.h"
#include "core/base/psx_env.h"
#include "core/bus/psx_memory.h"
#include "core/exec/crash_report.h"
#include "core/time/cycles.h"
#include "core/time/video_timing.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
// The frame value 0xFFFFFFFF marks a site that has had no entry yet, so its first entry opens a
// frame without filing a finished one. The first two sites share an address and differ in who
// counts into them.
BoundarySite g_site_interp = {0x8001A954u, {}, 0, 0, 0xFFFFFFFFu, 0};
BoundarySite g_site_dd954 = {0x8001A954u, {}, 0, 0, 0xFFFFFFFFu, 0};
BoundarySite g_site_dd264 = {0x80046264u, {}, 0, 0, 0xFFFFFFFFu, 0};
}

namespace {

// Dropping the top three address bits makes the mirrors of one location compare equal: 0x8001A954
// and 0xA001A954 both become 0x0001A954.
constexpr uint32_t kMask29 = 0x1FFFFFFFu;
constexpr uint32_t kWatchMax = 32;
constexpr uint32_t kSummaryRing = 512;
constexpr uint32_t kDetailRing = 16384;
constexpr uint32_t kHotTarget = 0x8001A954u;
constexpr uint8_t kOpRes = 6;
constexpr uint32_t kNoFrame = 0xFFFFFFFFu;
constexpr uint32_t kDetailContext = 24;
constexpr const char *kTripMessage = "xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over "
                                     "armed threshold \xE2\x80\x94 see xprobe rings)";

// One row for a frame that had watched calls. The cycles run from its first watched call to the
// moment the row is pushed, which is usually the first watched call of a later frame, so they are
// not the length of the frame.
struct Summary {
    uint32_t frame, crossings, a954, depth_max, stk_max_kb;
    uint64_t cycles;
};

struct Detail {
    uint32_t frame;
    uint64_t cycle;
    uint32_t source, target, data, sp, ra, stk_kb, istat, imask;
    uint16_t depth;
    uint8_t op, site;
};

// State that a reset restores as a whole. The two sequences count records ever written, not slots:
// the slot is the sequence modulo the ring size, and a reader must start from oldest() to stay
// within what is still kept.
struct Probe {
    uint32_t watch[kWatchMax];
    uint32_t watch_n;
    bool watch_read, env_read, tripped;
    int32_t frame_trip, stk_kb_trip, warmup;
    uint32_t frame; // kNoFrame before the first record
    uint32_t crossings, a954, depth_max, stk_max_kb;
    uint64_t cyc_start;
    uint32_t first_depth_frame;
    uint64_t first_depth_cycle;
    // Value of detail_seq when the current frame began, which lets the report find where that
    // frame's records start.
    uint64_t first_detail_of_frame;
    uint64_t summary_seq;
    uint64_t detail_seq;
};

// The records, read only between the oldest kept and the sequence: a
// reset, which restarts the sequences, leaves them be, so they stay
// zero-initialised and cost no memory until the probe records.
struct ProbeRings {
    Summary summary[kSummaryRing];
    Detail detail[kDetailRing];
};

Probe fresh_probe()
{
    Probe p{};
    p.frame = p.first_depth_frame = kNoFrame;
    return p;
}

Probe s_probe = fresh_probe();
ProbeRings s_rings;


// Fills the list from the front and keeps the numbers read before a bad one: "0x8001A954, 12, foo"
// gives two entries. Null or empty text leaves an empty list, and because watch_read is set even
// then, the environment is not consulted afterwards.
void parse_watch(const char *text)
{
    Probe &p = s_probe;
    p.watch_n = 0;
    p.watch_read = true;
    const char *s = text ? text : "";
    while (p.watch_n < kWatchMax) {
        while (*s == ' ' || *s == '\t' || *s == ',' || *s == ';')
            ++s;
        if (!*s)
            break;
        char *end = nullptr;
        // strtoull sets errno only on failure, so an older value has to be cleared or a good
        // number would look like an overflow.
        errno = 0;
        const unsigned long long v = strtoull(s, &end, 0);
        // strtoull accepts a sign and negates in unsigned arithmetic, so "-1" would become a huge
        // address; signed numbers therefore end the list just as text and overflow do.
        if (end == s || errno || *s == '-' || *s == '+')
            break;
        p.watch[p.watch_n++] = static_cast<uint32_t>(v) & kMask29;
        s = end;
    }
}

// Runs once, at the first watched call after start or reset. A variable that is unset, empty or
// unparsable leaves its threshold as it was, so values given by dirty_ram_xprobe_arm survive
// unless the environment names them.
void read_env_thresholds()
{
    Probe &p = s_probe;
    p.env_read = true;
    struct Threshold {
        const char *name;
        int32_t *value;
    } const thresholds[] = {{"PSX_XPROBE_FRAME_TRIP", &p.frame_trip},
                            {"PSX_XPROBE_STK_KB", &p.stk_kb_trip},
                            {"PSX_XPROBE_WARMUP", &p.warmup}};
    for (const Threshold &t : thresholds) {
        const char *text = psx_env_text(t.name);
        int64_t v = 0;
        if (text && *text && psx_env_parse_int(text, &v))
            *t.value = static_cast<int32_t>(v);
    }
}

void push_summary()
{
    Probe &p = s_probe;
    s_rings.summary[p.summary_seq++ % kSummaryRing] =
        Summary{p.frame, p.crossings, p.a954, p.depth_max, p.stk_max_kb, psx_get_cycle_count() - p.cyc_start};
}

// Opens or continues the frame's totals; it must run before a call's depth and stack are folded
// in, because a new frame zeroes the maxima. Frames without a watched call get no row, so frame
// numbers in the summary may jump.
void account_frame(uint32_t frame)
{
    Probe &p = s_probe;
    if (frame == p.frame) {
        ++p.crossings;
        return;
    }
    // The old totals must be pushed before the fields below are overwritten.
    if (p.frame != kNoFrame)
        push_summary();
    p.frame = frame;
    p.crossings = 1;
    p.a954 = p.depth_max = p.stk_max_kb = 0;
    p.cyc_start = psx_get_cycle_count();
    p.first_detail_of_frame = p.detail_seq;
    // The depth restarts with the frame's first watched call, so that call is recorded with depth
    // 0.
    g_overlay.mixed_depth = 0;
}

// Stops the program once, until armed again or reset. Both limits are exclusive: with frame_trip
// 100 the 100th crossing of a frame passes and the 101st trips. The test for a positive limit
// comes first, so zero or negative limits are off and never reach the unsigned cast.
void maybe_trip(uint32_t frame, uint32_t stk_kb)
{
    Probe &p = s_probe;
    // Widening to 64 bits lets a frame number above the int32_t range compare correctly with
    // warmup; a negative warmup holds nothing back.
    if (p.tripped || static_cast<int64_t>(frame) < p.warmup)
        return;
    const bool crossings = p.frame_trip > 0 && p.crossings > static_cast<uint32_t>(p.frame_trip);
    const bool stack = p.stk_kb_trip > 0 && stk_kb > static_cast<uint32_t>(p.stk_kb_trip);
    if (!crossings && !stack)
        return;
    p.tripped = true;
    psx_fatal_halt(kTripMessage);
}

// The operation's name; the detail list names only the first `known`.
const char *op_name(uint8_t op, uint8_t known)
{
    static const char *const names[] = {"JAL", "JALR", "JR", "J", "DD", "BR", "RES"};
    return op < known ? names[op] : "?";
}

using Out = OverlayTextOut;

void add_detail(Out &o, const Detail &d, bool first, bool with_irq)
{
    o.add("%s{\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\",\"tgt\":\"0x%08X\",\"ds\":\"0x%08X\","
          "\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"d\":%u,\"stk\":%u",
          first ? "" : ",", d.frame, static_cast<unsigned long long>(d.cycle), op_name(d.op, with_irq ? 6 : 7), d.site,
          d.source,
          d.target, d.data, d.sp, d.ra, d.depth, d.stk_kb);
    if (with_irq)
        o.add(",\"ist\":\"0x%X\",\"imk\":\"0x%X\"", d.istat, d.imask);
    o.add("}");
}

// First sequence number still held by a ring: after 600 records in a ring of 512 it is 88, and 88
// to 599 are the 512 kept. Below the ring size it is 0.
uint64_t oldest(uint64_t seq, uint64_t ring)
{
    return seq > ring ? seq - ring : 0;
}

// Writes the finished frames from oldest to newest and stops when little room is left, so a small
// buffer loses the newest ones. The frame in progress appears only as cur_frame and cur_count, and
// cur_count may exceed max_per_frame, which covers finished frames.
void site_json(Out &o, const char *name, const BoundarySite &s)
{
    o.add("  \"%s\": {\"max_per_frame\":%u,\"cur_frame\":%u,\"cur_count\":%u,\"history\":[", name, s.max_per_frame,
          s.frame, s.count);
    bool first = true;
    for (uint64_t i = oldest(s.history_n, BOUNDARY_SITE_HISTORY); i < s.history_n && o.left() > 96; ++i) {
        const BoundarySiteFrame &h = s.history[i % BOUNDARY_SITE_HISTORY];
        o.add("%s{\"f\":%u,\"n\":%u,\"cyc\":%llu}", first ? "" : ",", h.frame, h.count,
              static_cast<unsigned long long>(h.cycle));
        first = false;
    }
    o.add("]},\n");
}

} // namespace

extern "C" {

// A frame is finished only when an entry arrives in another frame, so the cycle filed with it is
// the time of that later entry. Frames without entries leave no trace in the history.
void boundary_site_note(BoundarySite *site)
{
    const uint32_t frame = static_cast<uint32_t>(s_frame_count);
    if (frame == site->frame) {
        ++site->count;
        return;
    }
    if (site->frame != kNoFrame) {
        // history_n keeps growing while the slot wraps: the 33rd finished frame, with history_n at
        // 32, overwrites slot 0.
        site->history[site->history_n++ % BOUNDARY_SITE_HISTORY] =
            BoundarySiteFrame{site->frame, site->count, psx_get_cycle_count()};
        if (site->count > site->max_per_frame)
            site->max_per_frame = site->count;
    }
    site->frame = frame;
    site->count = 1;
}

// The list is read lazily here, so a list set earlier wins over the environment. The scan is
// linear, over at most 32 entries.
int g_xprobe_watch(uint32_t address)
{
    if (!s_probe.watch_read)
        parse_watch(psx_env_text("PSX_XPROBE_WATCH"));
    const uint32_t a = address & kMask29;
    for (uint32_t i = 0; i < s_probe.watch_n; ++i)
        if (s_probe.watch[i] == a)
            return 1;
    return 0;
}

void dirty_ram_xprobe_watch_set(const char *text)
{
    parse_watch(text);
}

int dirty_ram_xprobe_watch_get(int32_t index, uint32_t *out)
{
    if (index < 0 || static_cast<uint32_t>(index) >= s_probe.watch_n || !out)
        return 0;
    *out = s_probe.watch[index];
    return 1;
}

// Does not trigger the environment read, so it gives 0 until a first address test or an explicit
// set has filled the list.
int32_t dirty_ram_xprobe_watch_count(void)
{
    return static_cast<int32_t>(s_probe.watch_n);
}

void dirty_ram_xprobe_arm(int32_t frame_trip, int32_t stk_kb_trip, int32_t warmup)
{
    s_probe.frame_trip = frame_trip;
    s_probe.stk_kb_trip = stk_kb_trip;
    s_probe.warmup = warmup;
    s_probe.tripped = false;
}

// Clears watch_read and env_read too, so the next watched-address test and the next watched call
// take the environment's values again.
void dirty_ram_xprobe_reset(void)
{
    s_probe = fresh_probe();
}

// Filters first, so an unwatched call costs just the list scan and leaves the frame totals alone.
// A call and its return are noted separately, so a watched call that returns counts as two
// crossings.
void dirty_ram_xprobe_call_note(CPUState *cpu, uint32_t target, uint32_t source, uint8_t kind)
{
    if (!g_xprobe_watch(target))
        return;
    Probe &p = s_probe;
    if (!p.env_read)
        read_env_thresholds();
    const uint32_t frame = static_cast<uint32_t>(s_frame_count);
    account_frame(frame);
    const uint32_t depth = static_cast<uint32_t>(g_overlay.mixed_depth > 0 ? g_overlay.mixed_depth : 0);
    const uint32_t stk_kb = static_cast<uint32_t>(interp_host_stack_bytes() / 1024u);
    if (target == kHotTarget)
        ++p.a954;
    if (depth > p.depth_max)
        p.depth_max = depth;
    if (depth > 0 && p.first_depth_frame == kNoFrame) {
        p.first_depth_frame = frame;
        p.first_depth_cycle = psx_get_cycle_count();
    }
    if (stk_kb > p.stk_max_kb)
        p.stk_max_kb = stk_kb;
    // By the MIPS convention register 4 holds the first argument and register 2 the result, so a
    // call records what was passed and a return what came back; 29 is the stack pointer and 31 the
    // return address. The site becomes 20 for a call and 21 for a return. The depth is held at
    // 65535 because its field has 16 bits.
    s_rings.detail[p.detail_seq++ % kDetailRing] =
        Detail{frame, psx_get_cycle_count(), source, target, cpu->gpr[kind ? 2 : 4], cpu->gpr[29], cpu->gpr[31],
               stk_kb, i_stat, i_mask, static_cast<uint16_t>(depth > 0xFFFF ? 0xFFFF : depth), kOpRes,
               static_cast<uint8_t>(kind + 20)};
    // Comes after the record is stored, so the call that trips the limit is already in the detail
    // ring when the program halts.
    maybe_trip(frame, stk_kb);
}

// Builds three lists in one buffer: watched records, frame rows, then the newest details. They
// share the room, so a long first list shortens the later ones. Null or empty buffers give 0.
int32_t dirty_ram_xprobe_json(char *buf, int32_t size)
{
    if (!buf || size <= 0)
        return 0;
    Probe &p = s_probe;
    // The totals of the open frame are not in the ring yet; pushing them here puts that frame in
    // the report.
    if (p.frame != kNoFrame)
        push_summary();
    buf[0] = 0;
    Out o{buf, size, 0};
    o.add("{\n    \"tripped\": %d, \"trip_frame\": %u, \"mixed_depth_now\": %d,\n    \"first_depth_frame\": %u, "
          "\"first_depth_cycle\": %llu,\n    \"frame_trip\": %d, \"stk_kb_trip\": %d, \"warmup\": %d,\n",
          p.tripped ? 1 : 0, p.frame, g_overlay.mixed_depth, p.first_depth_frame,
          static_cast<unsigned long long>(p.first_depth_cycle), p.frame_trip, p.stk_kb_trip, p.warmup);
    o.add("    \"watched\": [");
    bool first = true;
    for (uint64_t i = oldest(p.detail_seq, kDetailRing); i < p.detail_seq && o.left() > 240; ++i) {
        const Detail &d = s_rings.detail[i % kDetailRing];
        // Records made by dirty_ram_xprobe_call_note carry kOpRes and were watched when made, so
        // they stay listed after the watch list changes; other operations are tested against the
        // present list.
        if (d.op != kOpRes && !g_xprobe_watch(d.target))
            continue;
        add_detail(o, d, first, false);
        first = false;
    }
    o.add("],\n    \"summary\": [");
    first = true;
    for (uint64_t i = oldest(p.summary_seq, kSummaryRing); i < p.summary_seq && o.left() > 160; ++i) {
        const Summary &s = s_rings.summary[i % kSummaryRing];
        o.add("%s{\"f\":%u,\"cr\":%u,\"a954\":%u,\"dmax\":%d,\"stk\":%u,\"cyc\":%llu}", first ? "" : ",", s.frame,
              s.crossings, s.a954, static_cast<int>(s.depth_max), s.stk_max_kb,
              static_cast<unsigned long long>(s.cycles));
        first = false;
    }
    o.add("],\n    \"detail\": [");
    const bool frame_has_records = p.frame != kNoFrame && p.first_detail_of_frame < p.detail_seq;
    // Starts 24 records before the current frame's first one to show what led up to it: a frame
    // starting at record 100 is listed from 76. Without records in the frame, the last 24 are
    // taken.
    uint64_t from = frame_has_records ? oldest(p.first_detail_of_frame, kDetailContext)
                                      : oldest(p.detail_seq, kDetailContext);
    // A busy frame can outrun the ring: with 20000 records and a frame that began at 1000, the
    // start moves from 976 to 3616, the oldest record not yet overwritten.
    if (from < oldest(p.detail_seq, kDetailRing))
        from = oldest(p.detail_seq, kDetailRing);
    first = true;
    for (uint64_t i = from; i < p.detail_seq && o.left() > 240; ++i) {
        add_detail(o, s_rings.detail[i % kDetailRing], first, true);
        first = false;
    }
    o.add("]\n  }");
    return o.len;
}

// Yields three object members, each ending in a comma and without enclosing braces, so the text is
// a fragment to be placed inside a larger object.
int32_t dirty_ram_re954_json(char *buf, int32_t size)
{
    if (!buf || size <= 0)
        return 0;
    buf[0] = 0;
    Out o{buf, size, 0};
    site_json(o, "reentry_interp_8001A954", g_site_interp);
    site_json(o, "dispatch_8001A954", g_site_dd954);
    site_json(o, "dispatch_80046264", g_site_dd264);
    return o.len;
}

void dirty_ram_log_marker(uint32_t pc, uint32_t word, uint8_t kind)
{
    if (g_insn_log_frozen)
        return;
    // Resetting the whole record first keeps fields not set below from carrying over from the
    // previous one.
    g_dirty_ram_insn_log = DirtyRamInsnLog{};
    g_dirty_ram_insn_log.seq = ++g_dirty_ram_insn_log_seq;
    g_dirty_ram_insn_log.pc = pc;
    g_dirty_ram_insn_log.target = word;
    g_dirty_ram_insn_log.frame = static_cast<uint32_t>(s_frame_count);
    // The offset of 200 leaves room for kinds up to 55 in the byte; 56 would wrap to 0.
    g_dirty_ram_insn_log.transferred = static_cast<uint8_t>(kind + 200);
}
}
