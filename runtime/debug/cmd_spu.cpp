// SPU and audio commands: the SPU's registers and counters, its voices,
// sound RAM and event ring, and the audio path's taps, event ring and host
// output figures. Failures answer with the key "err".
#include "debug_files.h"
#include "debug_host_hooks.h"
#include "device_dump.h"
#include "device_handlers_internal.h"

#include "devices/spu/audio_trace.h"
#include "devices/spu/spu.h"
#include "devices/spu/spu_diag.h"
#include "platform/output_file.h"

#include <cstdlib>
#include <string>

namespace {

using u64 = unsigned long long;

// The 24 voices and the reply's head share this room, which comes to about 680 bytes for each
// voice.
constexpr size_t kVoicesBytes = 16384;
// One bit for each of the 24 voices, which matches the six hex digits these masks are printed
// with.
constexpr uint32_t kMask24 = 0xFFFFFFu;
// Twenty bits, so that a sound RAM address fits the five digits of "0x%05X".
constexpr uint32_t kMask20 = 0xFFFFFu;

// The text goes into the JSON string unescaped, so it must contain no quotes or backslashes.
void send_err(int id, const char *why)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"%s\"}", id, why);
}

// The kind is the index into the table, so the order of the names is the mapping: 2 gives
// "KEYOFF", while 6 lies past the end and gives "?". A new kind needs its name at its own number.
const char *spu_event_name(uint8_t kind)
{
    static const char *const kNames[] = {"?", "KEYON", "KEYOFF", "END_STOP", "END_LOOP", "IRQ"};
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}

// Works like spu_event_name with its own numbering: 10 is the last named kind, "SINK_DROP", and 11
// or more gives "?".
const char *audio_event_name(uint16_t kind)
{
    static const char *const kNames[] = {"?",   "REG",     "RENDER", "SKIP",    "UNDERRUN", "MUTE",
                                         "UNMUTE", "CD_PUSH", "DMA", "XA_ZERO", "SINK_DROP"};
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}

// Voices must be appended in order starting from 0, because the leading comma is left out only for
// voice 0.
void put_voice(DumpText *t, int v)
{
    SpuVoiceState s{};
    spu_get_voice_state(static_cast<uint32_t>(v), &s);
    // start and loop are held in units of 8 bytes and are scaled to byte addresses here: 0x0200
    // prints as 0x01000. cur_addr and repeat_addr are printed as they come, so all four fields can
    // be compared directly.
    dump_put(t,
             "%s{\"v\":%d,\"active\":%d,\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\",\"pitch\":\"0x%04X\",\"start\":\"0x%05X\","
             "\"loop\":\"0x%05X\",\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"cur_addr\":\"0x%05X\","
             "\"repeat_addr\":\"0x%05X\",\"flags\":\"0x%02X\",\"sample_idx\":%d,\"phase\":\"0x%04X\",\"env\":\"0x%04X\","
             "\"env_phase\":%d,\"vol_cur_l\":%d,\"vol_cur_r\":%d}",
             v ? "," : "", v, int(s.active), s.vol_l, s.vol_r, s.pitch, uint32_t(s.start) * 8, uint32_t(s.loop) * 8,
             s.adsr_lo, s.adsr_hi, s.cur_addr, s.repeat_addr, s.flags, s.sample_idx, s.phase, s.env, s.env_phase,
             s.vol_cur_l, s.vol_cur_r);
}

} // namespace

void handle_spu_status(int id, const char *)
{
    // The reply joins two separate snapshots: d supplies the counters, levels and CD figures, g
    // the voice masks, reverb, noise and sweep state. Both start zeroed.
    SpuDebugInfo d{};
    spu_debug_info(&d);
    SpuGlobalState g{};
    spu_get_global_state(&g);
    // The u64 casts matter: arguments of a printf-style call are not converted to fit the format,
    // and uint64_t need not be the same type as the unsigned long long that %llu reads. The order
    // of the arguments must follow the format string exactly.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"active_mask\":\"0x%06X\",\"main_l\":%d,\"main_r\":%d,\"cd_l\":%d,"
        "\"cd_r\":%d,\"key_on_count\":%u,\"render_frames\":%llu,\"nonzero_frames\":%llu,\"last_peak\":%d,\"peak\":%d,"
        "\"cd_frames\":%u,\"cd_push_frames\":%llu,\"cd_overflow_frames\":%llu,\"cd_underflow_frames\":%llu,"
        "\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\",\"irq_flag\":%u,"
        "\"irq_addr\":\"0x%05X\",\"reverb_on\":%u,\"reverb_mbase\":\"0x%05X\",\"reverb_cur\":\"0x%05X\","
        "\"capture_pos\":\"0x%03X\",\"noise_lfsr\":\"0x%04X\",\"sweep_l_mask\":\"0x%06X\",\"sweep_r_mask\":\"0x%06X\","
        "\"sweep_main\":%u}",
        id, d.ctrl, d.active_mask & kMask24, d.main_l, d.main_r, d.cd_l, d.cd_r, d.key_on_count, u64(d.render_frames),
        u64(d.nonzero_frames), int(d.last_peak), int(d.peak), d.cd_frames, u64(d.cd_push_frames),
        u64(d.cd_overflow_frames), u64(d.cd_underflow_frames), g.pmon & kMask24, g.non & kMask24, g.eon & kMask24,
        g.endx & kMask24, g.irq_flag, g.irq_addr & kMask20, g.reverb_on, g.reverb_mbase & kMask20,
        g.reverb_cur & kMask20, g.capture_pos & 0xFFFu, g.noise_lfsr, g.sweep_l_mask & kMask24,
        g.sweep_r_mask & kMask24, g.sweep_main);
}

void handle_spu_voices(int id, const char *)
{
    DumpText t;
    if (!dump_text_init(&t, kVoicesBytes)) {
        send_err(id, "alloc");
        return;
    }
    SpuGlobalState g{};
    spu_get_global_state(&g);
    // Main volumes appear here as raw hex words from the global state, while handle_spu_status
    // prints its main_l and main_r as signed decimals from the other snapshot.
    dump_put(&t,
             "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"main_l\":\"0x%04X\",\"main_r\":\"0x%04X\",\"kon\":\"0x%06X\","
             "\"koff\":\"0x%06X\",\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\","
             "\"active_mask\":\"0x%06X\",\"voices\":[",
             id, g.ctrl, g.main_vol_l, g.main_vol_r, g.kon & kMask24, g.koff & kMask24, g.pmon & kMask24,
             g.non & kMask24, g.eon & kMask24, g.endx & kMask24, g.active_mask & kMask24);
    for (int v = 0; v < 24; ++v)
        put_voice(&t, v);
    dump_put(&t, "]}");
    dump_text_send(&t);
}

void handle_spu_ram(int id, const char *line)
{
    const uint32_t addr = static_cast<uint32_t>(json_get_int(line, "addr", 0));
    // The upper limit equals the size of the stack buffer below; the two must change together.
    const uint32_t len = static_cast<uint32_t>(clamped_count(line, "len", 16, 1, 4096));
    uint8_t bytes[4096];
    // From here on the reply uses copied, the number of bytes the peek returned, and not the
    // length asked for.
    const uint32_t copied = spu_ram_peek(addr, bytes, len);
    DumpText t;
    // Two hex digits for each byte, plus 128 for the head and tail: 16 bytes reserve 160.
    if (!dump_text_init(&t, 2 * static_cast<size_t>(copied) + 128)) {
        send_err(id, "alloc");
        return;
    }
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%05X\",\"len\":%u,\"hex\":\"", id, addr, copied);
    dump_put_hex(&t, bytes, copied, true);
    dump_put(&t, "\"}");
    dump_text_send(&t);
}

void handle_spu_events(int id, const char *line)
{
    const uint32_t count = static_cast<uint32_t>(clamped_count(line, "count", 256, 1, 4096));
    SpuEvent *events = static_cast<SpuEvent *>(std::malloc(count * sizeof(SpuEvent)));
    DumpText t;
    // The events are fetched before the text is reserved because n decides its size. When the
    // allocation failed, n is 0 and the ring is not read.
    const uint32_t n = events ? spu_event_get(events, count) : 0;
    // One branch serves both failures: with events null the reservation is not attempted, and free
    // accepts a null pointer. Each event is given 256 bytes, so 256 events reserve 65,792.
    if (!events || !dump_text_init(&t, static_cast<size_t>(n) * 256 + 256)) {
        std::free(events);
        send_err(id, "alloc");
        return;
    }
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id, u64(spu_event_total()), n);
    for (uint32_t i = 0; i < n; ++i) {
        const SpuEvent &e = events[i];
        dump_put(&t,
                 "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"v\":%d,\"pitch\":\"0x%04X\",\"addr\":\"0x%05X\","
                 "\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\"}",
                 i ? "," : "", u64(e.seq), e.frame, spu_event_name(e.kind), e.voice, e.pitch, e.address, e.adsr_lo,
                 e.adsr_hi, e.vol_l, e.vol_r);
    }
    dump_put(&t, "]}");
    // The events can go once the last one is formatted, since the text holds everything the reply
    // needs.
    std::free(events);
    dump_text_send(&t);
}

void handle_spu_events_reset(int id, const char *)
{
    spu_event_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void handle_audio_stats(int id, const char *)
{
    AudioTraceStats s{};
    audio_trace_get_stats(&s);
    // These starting values are what the reply shows for any figure the host hook does not fill
    // in: zeros, the "legacy-push" mode and a rate of 44100.
    double fill_ms = 0, target_ms = 0, correction = 0;
    uint64_t underruns = 0, overflow_drops = 0;
    int legacy = 1;
    int host_rate = 44100;
    const int active =
        g_debug_host.audio_out_stats(&fill_ms, &target_ms, &underruns, &overflow_drops, &correction, &legacy, &host_rate);
    // The names are indexed by tap number, as are the arrays in s and audio_trace_tap_rate, so
    // their order must agree with the trace's numbering.
    static const char *const kTaps[] = {"spu_out", "cd_in", "host"};
    char taps[1024];
    DumpText t;
    // The text helper is pointed at a stack array, so there is no allocation that could fail here.
    // The result is not sent on its own but placed inside the larger reply as a string; the three
    // taps share 1024 bytes.
    t.buf = taps;
    t.size = sizeof taps;
    for (int tap = 0; tap < 3; ++tap)
        dump_put(&t, "%s{\"name\":\"%s\",\"frames\":%llu,\"nonzero\":%llu,\"audible\":%llu,\"peak\":%d,\"rate\":%u}",
                 tap ? "," : "", kTaps[tap], u64(s.frames[tap]), u64(s.nonzero[tap]), u64(s.audible[tap]),
                 int(s.peak[tap]), audio_trace_tap_rate(tap));
    // "underruns" appears twice with different sources: the outer one comes from the audio trace,
    // the one inside "out" from the host output hook.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"taps\":[%s],\"pump_calls\":%llu,\"pump_skips\":%llu,\"underruns\":%llu,"
        "\"queue_hiwater\":%u,\"queue_lowater\":%u,\"mutes\":%llu,\"unmutes\":%llu,\"events_total\":%llu,"
        "\"out\":{\"active\":%d,\"mode\":\"%s\",\"host_rate\":%d,\"fill_ms\":%.1f,\"target_ms\":%.1f,\"underruns\":%llu,"
        "\"overflow_drops\":%llu,\"correction\":%.5f},\"spu_out\":{\"queued\":%u,\"drops\":%llu}}",
        id, taps, u64(s.pump_calls), u64(s.pump_skips), u64(s.underruns), s.queue_hiwater, s.queue_lowater,
        u64(s.mutes), u64(s.unmutes), u64(s.events_total), active, legacy ? "legacy-push" : "bridge-pull", host_rate,
        fill_ms, target_ms, u64(underruns), u64(overflow_drops), correction, spu_output_available(),
        u64(spu_output_overflow_drops()));
}

// The audio trace keeps no sample ring, so every dump is refused; the name
// is still held to the rule of files written for a tool.
void handle_audio_wav(int id, const char *line)
{
    char name[512];
    if (!json_get_str(line, "path", name, sizeof name)) {
        send_err(id, "missing path");
        return;
    }
    const int tap = json_get_int(line, "tap", 0);
    // Starts as a failure, so a name that does not pass the bare-name test gets the same answer as
    // a dump that fails.
    long long frames = -1;
    if (psx::output_name_is_bare(name)) {
        // The name is joined to the dumps folder only after the test above has accepted it; the
        // order of these two steps has to stay.
        const std::string path = psx::output_folder(kDebugDumpsFolder) + "/" + name;
        frames = audio_trace_dump_wav(tap, path.c_str(), 0);
    }
    if (frames < 0) {
        send_err(id, "dump failed (bad tap/path or empty ring)");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tap\":%d,\"frames\":%lld,\"rate\":%u,\"tap_total\":%llu}", id, tap,
                          frames, audio_trace_tap_rate(tap), u64(audio_trace_tap_total(tap)));
}

void handle_audio_events(int id, const char *line)
{
    const uint32_t count = static_cast<uint32_t>(clamped_count(line, "count", 256, 1, 8192));
    AudioTraceEvent *events = static_cast<AudioTraceEvent *>(std::malloc(count * sizeof(AudioTraceEvent)));
    DumpText t;
    const uint32_t n = events ? audio_trace_events_get(events, count) : 0;
    // Sized from the n events fetched and not from count: the full 8192 events would take
    // 1,573,120 bytes, while an empty ring needs only 256.
    if (!events || !dump_text_init(&t, static_cast<size_t>(n) * 192 + 256)) {
        std::free(events);
        send_err(id, "alloc");
        return;
    }
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id, u64(audio_trace_events_total()),
             n);
    for (uint32_t i = 0; i < n; ++i) {
        const AudioTraceEvent &e = events[i];
        // The fields a and b are printed as plain hex of varying width, without padding.
        dump_put(&t, "%s{\"seq\":%llu,\"smp\":%llu,\"frame\":%u,\"kind\":\"%s\",\"a\":\"0x%X\",\"b\":\"0x%X\"}",
                 i ? "," : "", u64(e.seq), u64(e.spu_out_frames), e.frame, audio_event_name(e.kind), e.a, e.b);
    }
    dump_put(&t, "]}");
    std::free(events);
    dump_text_send(&t);
}
