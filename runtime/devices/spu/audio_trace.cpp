// The audio trace: per-tap PCM counters and the ring of audio events.
#include "audio_trace.h"
#include "pcm_levels.h"

#include "core/base/diag_ring.h"

#include <cstring>

namespace {

constexpr uint32_t kEventCapacity = 524288;
constexpr uint32_t kDefaultRate = 44100;
// The comparison is strict: a frame whose larger sample is 256 or -256 is not audible, one of 257
// is. pcm_levels needs this threshold to stay below 32,768.
constexpr uint32_t kAudibleMagnitude = 256;

struct Tap {
    uint64_t frames, nonzero, audible;
    uint32_t peak;
};

// One static record behind all the calls. PCM calls add to the taps, while audio_trace_event bumps
// a counter by kind and stamps its ring entry with tap 0's frame total and the noted frame, which
// places each event against the output produced so far.
struct AudioTrace {
    Tap taps[AUDIO_TAP_COUNT];
    uint32_t rates[AUDIO_TAP_COUNT] = {kDefaultRate, kDefaultRate, kDefaultRate, kDefaultRate};
    // Signed and 64 bits wide so that -1 lies outside the range of uint32_t levels and a reported
    // 0 still counts as a report.
    int64_t queue_lowater = -1; // -1 until the first host report
    uint32_t queue_hiwater;
    LazyDiagRing<AudioTraceEvent, kEventCapacity> events;
    uint32_t noted_frame;
    uint64_t pump_calls, pump_skips, underruns, mute_events, unmute_events;
};

AudioTrace s_trace;

bool valid_tap(int tap)
{
    return tap >= 0 && tap < AUDIO_TAP_COUNT;
}

void note_queue_level(uint32_t level)
{
    if (level > s_trace.queue_hiwater)
        s_trace.queue_hiwater = level;
    // The sign test lets the first report set the low mark. Reports of 700, 300 and 900 leave a
    // low of 300 and a high of 900.
    if (s_trace.queue_lowater < 0 || level < s_trace.queue_lowater)
        s_trace.queue_lowater = level;
}

} // namespace

extern "C" {

void audio_trace_init(void)
{
    // Only the counters are cleared here; the tap rates keep whatever audio_trace_set_tap_rate
    // gave them.
    for (Tap &t : s_trace.taps)
        t = Tap{};
    s_trace.queue_lowater = -1;
    s_trace.queue_hiwater = 0;
    s_trace.events.clear();
    s_trace.noted_frame = 0;
    s_trace.pump_calls = s_trace.pump_skips = s_trace.underruns = 0;
    s_trace.mute_events = s_trace.unmute_events = 0;
}

namespace {

// Callers pass a valid tap and a positive count; a negative one would wrap to a huge total in the
// cast. Silence arrives with peak 0, which leaves the tap's peak alone.
void count_levels(int tap, int32_t count, const PcmLevels &levels)
{
    Tap &t = s_trace.taps[tap];
    t.frames += static_cast<uint64_t>(count);
    t.nonzero += levels.nonzero;
    t.audible += levels.audible;
    t.peak = levels.peak > t.peak ? levels.peak : t.peak;
}

} // namespace

void audio_trace_pcm(int tap, const int16_t *frames, int32_t count)
{
    if (!valid_tap(tap) || !frames || count <= 0)
        return;
    count_levels(tap, count, pcm_levels(frames, static_cast<uint32_t>(count), kAudibleMagnitude));
}

void audio_trace_silence(int tap, int32_t count)
{
    if (valid_tap(tap) && count > 0)
        count_levels(tap, count, PcmLevels{0, 0, 0});
}

void audio_trace_event(int kind, uint32_t a, uint32_t b)
{
    // Each counter rises by one per event, whatever a and b hold. Kinds without a counter still go
    // into the ring below.
    switch (kind) {
    case AUDIO_EV_RENDER:
        ++s_trace.pump_calls;
        note_queue_level(b);
        break;
    case AUDIO_EV_SKIP: ++s_trace.pump_skips; break;
    case AUDIO_EV_UNDERRUN: ++s_trace.underruns; break;
    case AUDIO_EV_MUTE: ++s_trace.mute_events; break;
    case AUDIO_EV_UNMUTE: ++s_trace.unmute_events; break;
    default: break;
    }
    // Read before the append, so the entry carries the total that preceded it. If append gives no
    // entry, the counters above have still been updated.
    const uint64_t seq = s_trace.events.total;
    AudioTraceEvent *e = s_trace.events.append();
    if (!e)
        return;
    e->seq = seq;
    e->spu_out_frames = s_trace.taps[AUDIO_TAP_SPU_OUT].frames;
    e->frame = s_trace.noted_frame;
    e->kind = static_cast<uint16_t>(kind);
    e->a = a;
    e->b = b;
}

void audio_trace_note_frame(uint32_t frame)
{
    s_trace.noted_frame = frame;
}

void audio_trace_set_tap_rate(int tap, uint32_t rate)
{
    if (valid_tap(tap) && rate != 0)
        s_trace.rates[tap] = rate;
}

uint32_t audio_trace_tap_rate(int tap)
{
    return valid_tap(tap) ? s_trace.rates[tap] : kDefaultRate;
}

void audio_trace_get_stats(AudioTraceStats *record)
{
    if (!record)
        return;
    AudioTraceStats s{};
    for (int i = 0; i < AUDIO_TAP_COUNT; ++i) {
        s.frames[i] = s_trace.taps[i].frames;
        s.nonzero[i] = s_trace.taps[i].nonzero;
        s.audible[i] = s_trace.taps[i].audible;
        s.peak[i] = s_trace.taps[i].peak;
    }
    s.pump_calls = s_trace.pump_calls;
    s.pump_skips = s_trace.pump_skips;
    s.underruns = s_trace.underruns;
    s.queue_hiwater = s_trace.queue_hiwater;
    // A result of 0 means either no report yet or a queue that was reported empty.
    s.queue_lowater = s_trace.queue_lowater < 0 ? 0u : static_cast<uint32_t>(s_trace.queue_lowater);
    s.mutes = s_trace.mute_events;
    s.unmutes = s_trace.unmute_events;
    s.events_total = s_trace.events.total;
    *record = s;
}

uint64_t audio_trace_tap_total(int tap)
{
    return valid_tap(tap) ? s_trace.taps[tap].frames : 0;
}

uint64_t audio_trace_events_total(void)
{
    return s_trace.events.total;
}

uint32_t audio_trace_events_get(AudioTraceEvent *destination, uint32_t n)
{
    return s_trace.events.copy_newest(destination, n);
}

int audio_trace_dump_wav(int, const char *, uint32_t)
{
    return -1;
}
}
