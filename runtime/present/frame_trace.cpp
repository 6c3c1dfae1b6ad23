// The frame trace of render pairs (see frame_trace.h).
#include "frame_trace.h"

#include "core/base/bounded_text.h"
#include "core/base/json_escape.h"
#include "core/base/psx_env.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One record per attempt is built in place, then copied into a ring that the readers export as
// structs, JSON, CSV or Chrome trace events. psx_frame_trace_open starts a record, the setters
// fill it and psx_frame_trace_commit stores it; without an open record the setters do nothing.
// Sequence numbers start at 1 and choose the ring slot, so readers can tell a held record from an
// empty or overwritten slot. The state is shared without a lock, and many calls first read the
// configuration from the environment if that has not happened.
constexpr uint32_t kDefaultCapacity = 2048;
// A smaller request is not raised to this; it leaves the default capacity in place.
constexpr int64_t kMinCapacity = 64;
constexpr size_t kRuntimeNameMax = 127;
constexpr size_t kTextMax = 23; // characters of a note or failure

// The index is the stage number passed to psx_frame_trace_add, and the order also sets the CSV
// columns, so a new name must go in at its stage's number.
constexpr const char *kStageNames[kFrameTraceStages] = {
    "guest_sim",     "pair_total",     "eye_begin_l",  "eye_guest_l",   "eye_end_l",    "eye_restore_l",
    "eye_begin_r",   "eye_guest_r",    "eye_end_r",    "eye_restore_r", "xr_wait_frame", "xr_begin_frame",
    "xr_acquire",    "xr_wait_image",  "xr_copy",      "xr_release",    "xr_end_frame", "pose_age",
    "hud_capture",   "hud_draw",       "hud_readback", "game_env",      "game_world",   "game_text",
    "game_traverse", "game_icon",      "game_submit",  "game_laser",    "game_select"};

// The position is the bit number in a record's flags: "published" names bit 0, "stale" bit 1.
constexpr const char *kFlagNames[] = {"published", "stale", "shed", "failed", "xr_empty", "scene",
                                      "io",        "no_telemetry", "baseline_reused", "xr_repeat"};

struct FrameTrace {
    bool configured;
    bool enabled;
    uint32_t capacity;
    PsxFrameTraceRecord open;
    bool have_open;
    uint64_t opened, committed, missing;
    // The latest open time given out, kept so that times do not run backwards.
    uint64_t highest_ms;
    uint64_t last_publication_ms;
    bool have_publication;
    uint64_t (*clock)(void);
    char runtime[kRuntimeNameMax + 1];
    uint32_t target_period_us;
};

FrameTrace s_trace = {false, false, kDefaultCapacity, {}, false, 0, 0, 0, 0, 0, false, nullptr, {}, 0};
// Apart from the state so that it stays zero-filled storage, not image data.
PsxFrameTraceRecord s_ring[kFrameTraceMaxCapacity];

// A value of PSX_FRAME_TRACE_CAP in any base; false when it is none.
bool capacity_value(int64_t *out)
{
    const char *text = psx_env_text("PSX_FRAME_TRACE_CAP");
    if (!text || !*text)
        return false;
    char *end = nullptr;
    const long long v = std::strtoll(text, &end, 0);
    *out = v;
    // Needs at least one digit, but ignores what follows the number: both "512" and "0x200" give
    // 512.
    return end != text;
}

FrameTrace &trace()
{
    if (!s_trace.configured)
        psx_frame_trace_configure_from_env();
    return s_trace;
}

// The open record, or null when none is.
PsxFrameTraceRecord *open_record()
{
    return s_trace.have_open ? &s_trace.open : nullptr;
}

void copy_text(char (&dst)[24], const char *src)
{
    // Clears the whole field first, so a shorter text leaves nothing of the old one and the last
    // byte stays a terminator.
    std::memset(dst, 0, sizeof dst);
    if (src)
        std::strncpy(dst, src, kTextMax);
}

uint32_t saturating_add(uint32_t a, uint64_t b)
{
    // Adds in 64 bits, so 0xFFFFFFF0 plus 0x20 stops at UINT32_MAX instead of wrapping to 16.
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{a} + b, UINT32_MAX));
}

bool no_stage_timing(const PsxFrameTraceRecord &r)
{
    return std::all_of(std::begin(r.stages_us), std::end(r.stages_us), [](uint32_t us) { return us == 0; });
}

// The first sequence of the newest n records held (max 0: all of them).
uint64_t first_covered(uint32_t max)
{
    const FrameTrace &t = trace();
    uint64_t n = std::min<uint64_t>(t.committed, t.capacity);
    if (max)
        n = std::min<uint64_t>(n, max);
    // With 3000 committed and a capacity of 2048 the first is 953, or 2991 for a max of 10. With
    // none committed it is 1, past the end, so the caller's loop does not run.
    return t.committed - n + 1;
}

// The committed record seq while its slot still holds it, else null.
const PsxFrameTraceRecord *held(uint64_t seq)
{
    // The mask works because the capacity is a power of two. At 2048, records 1 and 2049 share
    // slot 0; comparing seq rejects the overwritten one, and a zeroed slot matches no number from
    // 1 up.
    const PsxFrameTraceRecord &r = s_ring[(seq - 1) & (s_trace.capacity - 1)];
    return r.seq == seq ? &r : nullptr;
}

template <typename Each> void for_each_covered(int max, Each each)
{
    const uint64_t end = trace().committed;
    // Visits from oldest to newest. A negative max becomes 0, which first_covered takes as all
    // records.
    for (uint64_t seq = first_covered(static_cast<uint32_t>(std::max(max, 0))); seq <= end; ++seq)
        if (const PsxFrameTraceRecord *r = held(seq))
            each(*r);
}

std::string escaped(const char *text, size_t room)
{
    std::string out(room + 1, '\0');
    out.resize(json_escape_string(text, out.data(), room));
    return out;
}

using ull = unsigned long long;

void json_record(BoundedText *t, const PsxFrameTraceRecord &r)
{
    // The escaped strings are temporaries that live until this call ends, so their pointers are
    // valid while it formats.
    bounded_text_printf(
        t,
        "{\"seq\":%llu,\"open_ms\":%llu,\"guest_frame\":%llu,\"guest_cycle\":%llu,\"attempt\":%llu,"
        "\"pair_id\":%llu,\"pair_age_ms\":%llu,\"source\":%u,\"eye_failed\":%d,\"shed\":%u,\"shed_ms\":%u,"
        "\"prims\":%u,\"tex_prims\":%u,\"prims_l\":%u,\"prims_r\":%u,\"tex_prims_l\":%u,\"tex_prims_r\":%u,"
        "\"cycles_l\":%u,\"cycles_r\":%u,\"vram_leaks\":%u,\"tex_bytes\":%llu,\"flags\":%u,"
        "\"xr_display_delta_us\":%u,\"xr_submit_fresh\":%u,\"failure\":\"%s\",\"note\":\"%s\",\"stages_us\":{",
        ull(r.seq), ull(r.open_ms), ull(r.guest_frame), ull(r.guest_cycle), ull(r.attempt), ull(r.pair_id),
        ull(r.pair_age_ms), r.source, r.eye_failed, r.shed, r.shed_ms, r.prims, r.tex_prims, r.prims_l, r.prims_r,
        r.tex_prims_l, r.tex_prims_r, r.cycles_l, r.cycles_r, r.vram_leaks, ull(r.tex_bytes), r.flags,
        r.xr_display_delta_us, r.xr_submit_fresh, escaped(r.failure, 55).c_str(), escaped(r.note, 55).c_str());
    for (int i = 0; i < kFrameTraceStages; ++i)
        bounded_text_printf(t, "%s\"%s\":%u", i ? "," : "", kStageNames[i], r.stages_us[i]);
    bounded_text_printf(t, "}}");
}

void csv_record(BoundedText *t, const PsxFrameTraceRecord &r)
{
    // Fits all ten names with separators: 75 letters and underscores, 9 bars and the terminator
    // make 85 bytes.
    char flags[96];
    psx_frame_trace_flag_names(r.flags, flags, sizeof flags);
    // The field order must match the header line in psx_frame_trace_to_csv; the stage columns
    // follow in table order.
    bounded_text_printf(t, "%llu,%llu,%llu,%llu,%llu,%llu,%llu,%u,%d,\"%s\",%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%llu,%u,%u",
                        ull(r.seq), ull(r.open_ms), ull(r.guest_frame), ull(r.guest_cycle), ull(r.attempt),
                        ull(r.pair_id), ull(r.pair_age_ms), r.source, r.eye_failed, flags, r.shed, r.shed_ms,
                        r.prims, r.tex_prims, r.prims_l, r.prims_r, r.tex_prims_l, r.tex_prims_r, r.cycles_l,
                        r.cycles_r, r.vram_leaks, ull(r.tex_bytes), r.xr_display_delta_us, r.xr_submit_fresh);
    for (uint32_t us : r.stages_us)
        bounded_text_printf(t, ",%u", us);
    bounded_text_printf(t, ",\"%s\",\"%s\"\n", r.failure, r.note);
}

} // namespace

extern "C" {

void psx_frame_trace_configure_from_env(void)
{
    s_trace.configured = true;
    s_trace.enabled = psx_env_flag("PSX_FRAME_TRACE", PSX_ENV_SET_NOT_ZERO) != 0;
    s_trace.capacity = kDefaultCapacity; // unless the variable gives one
    int64_t wanted = 0;
    if (!capacity_value(&wanted) || wanted < kMinCapacity)
        return;
    uint32_t capacity = 1;
    // Rounds up to a power of two for the slot mask, so a request of 100 gives 128. The request is
    // capped before rounding.
    while (capacity < std::min<int64_t>(wanted, kFrameTraceMaxCapacity))
        capacity <<= 1;
    s_trace.capacity = capacity;
}

int psx_frame_trace_enabled(void)
{
    return trace().enabled ? 1 : 0;
}

int psx_frame_trace_set_enabled(int on)
{
    // Going through trace() reads the environment first; otherwise a later first read would
    // overwrite this choice.
    trace().enabled = on != 0;
    return on != 0;
}

void psx_frame_trace_set_clock(uint64_t (*clock_ms)(void))
{
    s_trace.clock = clock_ms;
}

void psx_frame_trace_reset(void)
{
    // Uses the state directly, so a reset does not trigger configuration. The enabled switch,
    // capacity and clock survive it.
    FrameTrace &t = s_trace;
    std::memset(s_ring, 0, sizeof s_ring);
    t.open = PsxFrameTraceRecord{};
    t.have_open = false;
    t.opened = t.committed = t.missing = 0;
    t.highest_ms = t.last_publication_ms = 0;
    t.have_publication = false;
    t.runtime[0] = '\0';
    t.target_period_us = 0;
}

void psx_frame_trace_session(const char *name, uint32_t target_period_us)
{
    if (!trace().enabled)
        return;
    s_trace.target_period_us = target_period_us;
    // A null name keeps the current one, while the period above is updated either way.
    if (name && std::strncmp(name, s_trace.runtime, kRuntimeNameMax) != 0) {
        std::strncpy(s_trace.runtime, name, kRuntimeNameMax);
        s_trace.runtime[kRuntimeNameMax] = '\0';
    }
}

int psx_frame_trace_open(void)
{
    FrameTrace &t = trace();
    // A second open is refused rather than replacing the record in progress; 1 tells the caller
    // that a new one began.
    if (!t.enabled || t.have_open)
        return 0;
    t.open = PsxFrameTraceRecord{};
    // One record is open at a time and each is committed before the next, so after a commit this
    // number equals the committed count. first_covered relies on that.
    t.open.seq = t.opened + 1;
    // Means that no eye failed; 0 and 1 are real eye numbers.
    t.open.eye_failed = -1;
    // If the clock steps back the earlier time is reused, which keeps the age subtraction at
    // commit from going below zero. Without a clock the time is 0.
    t.open.open_ms = std::max(t.highest_ms, t.clock ? t.clock() : 0);
    t.highest_ms = t.open.open_ms;
    ++t.opened;
    t.have_open = true;
    return 1;
}

void psx_frame_trace_ids(uint64_t guest_frame, uint64_t guest_cycle)
{
    if (PsxFrameTraceRecord *r = open_record()) {
        r->guest_frame = guest_frame;
        r->guest_cycle = guest_cycle;
    }
}

void psx_frame_trace_attempt(uint64_t attempt, uint32_t shed, uint32_t shed_ms)
{
    if (PsxFrameTraceRecord *r = open_record()) {
        r->attempt = attempt;
        r->shed = shed;
        r->shed_ms = shed_ms;
        if (shed)
            r->flags |= FRAME_TRACE_SHED;
    }
}

void psx_frame_trace_result(int published, uint64_t pair_id, int eye_failed, const char *failure)
{
    PsxFrameTraceRecord *r = open_record();
    if (!r)
        return;
    r->pair_id = pair_id;
    r->eye_failed = eye_failed < 0 ? -1 : eye_failed;
    if (published) {
        r->flags |= FRAME_TRACE_PUBLISHED;
        r->source = 1;
        return;
    }
    // Every unpublished result is stale, but it counts as failed only when a reason is given.
    r->flags |= FRAME_TRACE_STALE;
    if (failure && *failure) {
        r->flags |= FRAME_TRACE_FAILED;
        copy_text(r->failure, failure);
    }
}

void psx_frame_trace_source(uint8_t source)
{
    // The first source given stays, and a published result has already set 1, so a later call
    // cannot relabel the record.
    if (PsxFrameTraceRecord *r = open_record(); r && r->source == 0)
        r->source = source;
}

void psx_frame_trace_draw(int eye, uint32_t prims, uint32_t tex_prims)
{
    PsxFrameTraceRecord *r = open_record();
    if (!r || (eye != 0 && eye != 1))
        return;
    (eye ? r->prims_r : r->prims_l) = prims;
    (eye ? r->tex_prims_r : r->tex_prims_l) = tex_prims;
    // The fields without a suffix hold the most recent eye's counts: 100 for the left and then 120
    // for the right leave 120.
    r->prims = prims;
    r->tex_prims = tex_prims;
}

void psx_frame_trace_eye_cycles(int eye, uint32_t cycles)
{
    PsxFrameTraceRecord *r = open_record();
    if (r && (eye == 0 || eye == 1))
        (eye ? r->cycles_r : r->cycles_l) = cycles;
}

void psx_frame_trace_gpu(uint64_t tex_bytes, uint32_t leaks)
{
    if (PsxFrameTraceRecord *r = open_record()) {
        // Adds up, so several reports within one record are summed.
        r->tex_bytes += tex_bytes;
        r->vram_leaks = saturating_add(r->vram_leaks, leaks);
    }
}

void psx_frame_trace_xr_cadence(uint32_t delta_us, int fresh)
{
    if (PsxFrameTraceRecord *r = open_record()) {
        r->xr_display_delta_us = delta_us;
        r->xr_submit_fresh = fresh ? 1 : 0;
        if (!fresh)
            r->flags |= FRAME_TRACE_XR_REPEAT;
    }
}

void psx_frame_trace_flag(uint32_t bits)
{
    if (PsxFrameTraceRecord *r = open_record())
        r->flags |= bits;
}

void psx_frame_trace_note(const char *text)
{
    // A null text clears the note here, whereas psx_frame_trace_io keeps the old note when given
    // null.
    if (PsxFrameTraceRecord *r = open_record())
        copy_text(r->note, text);
}

void psx_frame_trace_io(const char *text)
{
    PsxFrameTraceRecord *r = open_record();
    if (!r)
        return;
    r->flags |= FRAME_TRACE_IO;
    if (text)
        copy_text(r->note, text);
}

void psx_frame_trace_add(int stage, uint32_t us)
{
    PsxFrameTraceRecord *r = open_record();
    // Time adds up when a stage runs more than once in a record; an unknown stage number is
    // ignored.
    if (r && stage >= 0 && stage < kFrameTraceStages)
        r->stages_us[stage] = saturating_add(r->stages_us[stage], us);
}

void psx_frame_trace_commit(void)
{
    FrameTrace &t = s_trace;
    PsxFrameTraceRecord *r = open_record();
    if (!r)
        return;
    // A shed attempt may have no timings and is not counted as missing; any other record with all
    // stages at zero is.
    if (no_stage_timing(*r) && !(r->flags & FRAME_TRACE_SHED)) {
        ++t.missing;
        r->flags |= FRAME_TRACE_NO_TELEMETRY;
    }
    if (r->flags & FRAME_TRACE_PUBLISHED) {
        t.last_publication_ms = r->open_ms;
        t.have_publication = true;
        r->pair_age_ms = 0;
    } else if (t.have_publication) {
        // The time since the last published record opened: published at 1000 ms and stale at 1033
        // ms gives 33. Before the first publication it stays 0.
        r->pair_age_ms = r->open_ms - t.last_publication_ms;
    }
    // Overwrites the record that is one capacity older, if there was one.
    s_ring[(r->seq - 1) & (t.capacity - 1)] = *r;
    ++t.committed;
    t.have_open = false;
}

uint32_t psx_frame_trace_capacity(void)
{
    return trace().capacity;
}

uint64_t psx_frame_trace_committed(void)
{
    return trace().committed;
}

uint64_t psx_frame_trace_dropped(void)
{
    const FrameTrace &t = trace();
    // Counts records pushed out of the ring: 3000 committed at a capacity of 2048 gives 952.
    return t.committed > t.capacity ? t.committed - t.capacity : 0;
}

uint64_t psx_frame_trace_missing(void)
{
    return trace().missing;
}

int psx_frame_trace_read(PsxFrameTraceRecord *buf, int max)
{
    if (!buf || max <= 0)
        return 0;
    int n = 0;
    // At most max sequence numbers are covered, so n stays within the caller's buffer.
    for_each_covered(max, [&](const PsxFrameTraceRecord &r) { buf[n++] = r; });
    return n;
}

const char *psx_frame_trace_stage_name(int stage)
{
    return stage >= 0 && stage < kFrameTraceStages ? kStageNames[stage] : "?";
}

void psx_frame_trace_flag_names(uint32_t flags, char *buf, int size)
{
    if (!buf || size <= 0)
        return;
    BoundedText t = bounded_text(buf, size);
    // Bits beyond the table are skipped. The separator depends on the text already written, so the
    // first name has none in front.
    for (size_t bit = 0; bit < sizeof kFlagNames / sizeof kFlagNames[0]; ++bit)
        if (flags & (1u << bit))
            bounded_text_printf(&t, "%s%s", t.len ? "|" : "", kFlagNames[bit]);
}

int psx_frame_trace_to_json(char *buf, int cap, int max)
{
    // A null buffer with a size of 0 passes, but a real buffer needs room for at least one byte.
    if (cap < 0 || (buf && cap == 0))
        return 0;
    const FrameTrace &t = trace();
    BoundedText out = bounded_text(buf, cap);
    bounded_text_printf(&out,
                        "{\"enabled\":%d,\"capacity\":%u,\"count\":%llu,\"dropped\":%llu,\"missing\":%llu,"
                        "\"runtime\":\"%s\",\"target_period_us\":%u,\"records\":[",
                        t.enabled ? 1 : 0, t.capacity, ull(t.committed), ull(psx_frame_trace_dropped()),
                        ull(t.missing), escaped(t.runtime, 255).c_str(), t.target_period_us);
    bool first = true;
    for_each_covered(max, [&](const PsxFrameTraceRecord &r) {
        bounded_text_printf(&out, "%s", first ? "" : ",");
        first = false;
        json_record(&out, r);
    });
    bounded_text_printf(&out, "]}");
    return bounded_text_length(&out);
}

int psx_frame_trace_to_csv(char *buf, int cap, int max)
{
    if (cap < 0 || (buf && cap == 0))
        return 0;
    BoundedText out = bounded_text(buf, cap);
    bounded_text_printf(&out, "seq,open_ms,guest_frame,guest_cycle,attempt,pair_id,pair_age_ms,source,eye_failed,"
                              "flags,shed,streak_ms,prims,tex_prims,prims_l,prims_r,tex_prims_l,tex_prims_r,"
                              "cycles_l,cycles_r,vram_leaks,tex_bytes,xr_display_delta_us,xr_submit_fresh");
    // Taken from the same table that fixes the order of the stage values in each row, so names and
    // values stay aligned.
    for (const char *name : kStageNames)
        bounded_text_printf(&out, ",%s", name);
    bounded_text_printf(&out, ",failure,note\n");
    for_each_covered(max, [&](const PsxFrameTraceRecord &r) { csv_record(&out, r); });
    return bounded_text_length(&out);
}

int psx_frame_trace_to_chrome_json(char *buf, int cap, int max)
{
    if (cap < 0 || (buf && cap == 0))
        return 0;
    BoundedText out = bounded_text(buf, cap);
    bounded_text_printf(&out, "{\"traceEvents\":[");
    bool first = true;
    for_each_covered(max, [&](const PsxFrameTraceRecord &r) {
        char flags[96];
        psx_frame_trace_flag_names(r.flags, flags, sizeof flags);
        // Trace events use microseconds. Only durations are recorded, so stages are laid end to
        // end from the open time: opened at 5 ms, stages of 200 and 300 us start at 5000 and 5200.
        uint64_t ts = r.open_ms * 1000;
        for (int i = 0; i < kFrameTraceStages; ++i) {
            if (!r.stages_us[i])
                continue;
            bounded_text_printf(&out,
                                "%s{\"name\":\"%s\",\"ph\":\"X\",\"ts\":%llu,\"dur\":%llu,\"pid\":1,\"tid\":1,"
                                "\"args\":{\"seq\":%llu,\"attempt\":%llu,\"pair_id\":%llu,\"flags\":\"%s\"}}",
                                first ? "" : ",", kStageNames[i], ull(ts), ull(r.stages_us[i]), ull(r.seq),
                                ull(r.attempt), ull(r.pair_id), flags);
            // Cleared here and not once per record, because a record with no timed stage writes no
            // event and must not cause a leading comma.
            first = false;
            ts += r.stages_us[i];
        }
    });
    bounded_text_printf(&out, "]}");
    return bounded_text_length(&out);
}
}
