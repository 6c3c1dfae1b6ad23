// The device event ring: recording on the devices' hot paths (a slot
// computation and a few stores, nothing allocated) and the JSON of the file
// dump and of the debug server's fragment.
#include "event_ring.h"

#include "savestate_hooks.h"
#include "savestate_internal.h"
#include "core/bus/psx_memory.h"
#include "core/exec/dispatch.h"
#include "core/exec/exec_state.h"
#include "core/time/cycles.h"
#include "psx_cpu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Masking stands in for a modulo, which holds only while EVENT_RING_CAPACITY is a power of two.
// With a capacity of 8, event 10 would go to slot 10 & 7 = 2.
constexpr uint32_t kSlotMask = EVENT_RING_CAPACITY - 1;
constexpr int kDefaultFragmentRecords = 256;
constexpr size_t kRecordText = 512;

struct EventRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t pc;
    uint32_t func;
    uint32_t ovl;
    uint32_t istat;
    uint32_t imask;
    uint32_t aux;
    uint16_t kind;
    uint8_t mode;
    uint8_t detail;
};

// Numbered from 1, so a zeroed record reads as UNKNOWN rather than as a real mode.
enum : uint8_t { kModeStatic = 1, kModeNativeOverlay = 2, kModeInterp = 3 };

// `seq` counts all events since the last clear and is also the number of the next one. It is not
// wrapped itself; only the slot derived from it is.
struct EventRing {
    EventRecord ring[EVENT_RING_CAPACITY];
    uint64_t seq = 0;
};

EventRing s;

const char *kind_name(uint16_t kind)
{
    static const char *const kNames[] = {"NONE",  "IRQ_DELIVER", "IRQ_GATE",  "ISTAT_RAISE", "ISTAT_CHANGE", "DMA_KICK",
                                         "DMA_DONE", "MODE",    "DMA_SCHED", "ENQ",         "DEQ"};
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "NONE";
}

const char *mode_name(uint8_t mode)
{
    switch (mode) {
    case kModeStatic:
        return "STATIC";
    case kModeNativeOverlay:
        return "NATIVE_OVERLAY";
    case kModeInterp:
        return "INTERP";
    default:
        return "UNKNOWN";
    }
}

// `out` must hold kRecordText bytes. snprintf returns the length it wanted, which can exceed what
// it wrote, so the result is capped at 511, the most characters the buffer can hold before the
// terminator.
int format_record(const EventRecord &r, char *out)
{
    const int n = std::snprintf(out, kRecordText,
                                "{\"seq\":%llu,\"cycle\":%llu,\"kind\":\"%s\",\"mode\":\"%s\",\"pc\":\"0x%08X\","
                                "\"func\":\"0x%08X\",\"ovl\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\","
                                "\"detail\":%u,\"aux\":\"0x%08X\"}",
                                static_cast<unsigned long long>(r.seq), static_cast<unsigned long long>(r.cycle),
                                kind_name(r.kind), mode_name(r.mode), r.pc, r.func, r.ovl, r.istat, r.imask,
                                static_cast<unsigned>(r.detail), r.aux);
    return std::min(n, static_cast<int>(kRecordText) - 1);
}

// Valid only for the newest held() events; an older number lands on a slot that has since been
// overwritten.
const EventRecord &record_at(uint64_t seq)
{
    return s.ring[seq & kSlotMask];
}

uint64_t held()
{
    return std::min<uint64_t>(s.seq, EVENT_RING_CAPACITY);
}

} // namespace

extern "C" {

void event_ring_record_aux(int kind, int code, int value)
{
    EventRecord &r = s.ring[s.seq & kSlotMask];
    const uint32_t ovl = g_savestate_host.overlay_inprogress();
    r.seq = s.seq;
    r.cycle = psx_get_cycle_count();
    r.pc = g_debug_last_store_pc;
    r.func = g_debug_current_func_addr;
    r.ovl = ovl;
    r.istat = i_stat;
    r.imask = i_mask;
    r.aux = static_cast<uint32_t>(value);
    r.kind = static_cast<uint16_t>(kind);
    // An overlay in progress takes precedence over the interpreter flag; static code is what
    // remains when neither is set.
    r.mode = ovl ? kModeNativeOverlay : g_dirty_interp_active ? kModeInterp : kModeStatic;
    // Keeps the low 8 bits of the code: 0x105 is stored as 5. Wider data belongs in `aux`.
    r.detail = static_cast<uint8_t>(code);
    ++s.seq;
}

void event_ring_record(int kind, int code)
{
    event_ring_record_aux(kind, code, 0);
}

void event_ring_clear(void)
{
    std::memset(s.ring, 0, sizeof s.ring);
    s.seq = 0;
}

uint64_t event_ring_total(void)
{
    return s.seq;
}

int event_ring_write_json(FILE *f)
{
    const uint64_t n = held();
    char text[kRecordText];
    std::fputc('[', f);
    for (uint64_t i = 0; i < n; ++i) {
        if (i)
            std::fputs(",\n", f);
        // Runs from the oldest held event to the newest: with 1000 recorded and 256 held, from 744
        // to 999.
        std::fwrite(text, 1, static_cast<size_t>(format_record(record_at(s.seq - n + i), text)), f);
    }
    std::fputs("]\n", f);
    return static_cast<int>(n);
}

int event_ring_dump_file(const char *path)
{
    // Written beside the destination and renamed over it, so a failed dump
    // leaves the file that was there.
    const std::string dest = path ? path : "event_ring.json";
    const std::string temp = savestate_files::temp_name(dest);
    FILE *f = std::fopen(temp.c_str(), "w");
    if (!f)
        return -1;
    const int n = event_ring_write_json(f);
    // The error flag has to be read while the stream is still open.
    const bool written = !std::ferror(f);
    // fclose comes first so that the file is closed on every path, and its result counts because
    // buffered data may be written only then. The rename is attempted only after both succeed.
    if (std::fclose(f) != 0 || !written || !savestate_files::commit(temp, dest)) {
        std::remove(temp.c_str());
        return -1;
    }
    return n;
}

int event_ring_dump_json(char *buffer, size_t size, int n)
{
    if (!buffer || size < EVENT_RING_JSON_MIN)
        return 0;
    const uint64_t want = n <= 0 ? kDefaultFragmentRecords : std::min<uint64_t>(n, EVENT_RING_CAPACITY);
    const uint64_t count = std::min(want, held());
    // The loop tests the length only before each record, so the reserve EVENT_RING_JSON_MIN must
    // cover a comma, a record of up to 511 bytes and the closing "]}" with its terminator. When
    // the buffer fills, the newest events are the ones left out.
    const size_t limit = size - EVENT_RING_JSON_MIN;
    size_t len = static_cast<size_t>(
        std::snprintf(buffer, size, "{\"total\":%llu,\"events\":[", static_cast<unsigned long long>(s.seq)));
    char text[kRecordText];
    for (uint64_t i = 0; i < count && len < limit; ++i) {
        if (i)
            buffer[len++] = ',';
        const int t = format_record(record_at(s.seq - count + i), text);
        std::memcpy(buffer + len, text, static_cast<size_t>(t));
        len += static_cast<size_t>(t);
    }
    // Copies the terminator too, while the returned length leaves it out.
    std::memcpy(buffer + len, "]}", 3);
    return static_cast<int>(len + 2);
}

}
