// Checking and loading a save-state container. The header is judged first;
// then every section is parsed, inflated and length-checked before the first
// one is applied, so a malformed container changes nothing. Sections are
// applied in file order with the plugin state last; a failure while applying
// leaves the machine partly restored, which is why every caller captures a
// raw rollback container first.
#include "boot_state.h"

#include "boot_state_internal.h"
#include "fntrace.h"
#include "savestate_hooks.h"
#include "state_units.h"
#include "core/bus/code_tracking.h"
#include "core/bus/psx_memory.h"
#include "core/bus/psx_mod_memory.h"
#include "core/time/cycle_scale.h"
#include "core/time/icache.h"
#include "core/time/interrupts.h"
#include "core/time/psx_irq.h"
#include "core/time/timers.h"
#include "devices/cdrom/cdrom.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/sio.h"
#include "devices/spu/spu.h"
#include "gpu/gpu_vram_dirty.h"
#include "gpu/gr_dispatch.h"
#include "gte/gte.h"

#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace boot_state;

// Reads through memcpy because a stored section's payload can begin at any byte offset, where a
// direct uint32_t load could be misaligned. The value is taken in the host's byte order.
uint32_t get32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// ---- Reasons ----

struct Reasons {
    char *text;
    size_t size;
    bool any = false;

    void add(const char *format, auto... args)
    {
        any = true;
        if (!text || size == 0)
            return;
        char word[96];
        std::snprintf(word, sizeof word, format, args...);
        const size_t used = std::strlen(text);
        const size_t sep = used ? 1 : 0;
        // A word is appended whole or left out, so the list never ends in half a reason. With 10
        // characters used and a size of 20, a word of 8 fits (10 + 1 + 8 + 1 = 20) and one of 9 is
        // dropped.
        if (used + sep + std::strlen(word) + 1 > size)
            return;
        if (sep)
            std::strcat(text, ",");
        std::strcat(text, word);
    }
};

// The player's words for the header's first refusal, with the reasons after
// them: "wrong BIOS (bios=...(want ...))".
const char *header_problem(const char *reasons)
{
    static const struct {
        const char *word;
        const char *text;
    } kProblems[] = {
        {"missing_or_truncated", "cut short"},
        {"too_large", "too large"},
        {"magic", "not a save state"},
        {"main_ram", "saved with another RAM size"},
        {"enhancement", "saved with other mods or settings"},
        {"bios", "wrong BIOS"},
        {"entry", "saved by another game"},
        {"codegen", "saved by another build"},
        {"abi_tag", "saved by another build"},
    };
    // Only the start of the list is looked at, so the order in which boot_state_check_buffer adds
    // its reasons decides which one the player reads.
    unsigned version = 0;
    if (std::sscanf(reasons, "version=%u", &version) == 1)
        return version > BOOT_STATE_VERSION_MOD_STATE ? "saved by a newer version of the program"
                                                       : "saved by an older version the program no longer reads";
    // Words match as prefixes of the first reason: "codegen" covers both codegen_hash and
    // codegen_ver. A new reason needs an entry here or it reads as plain "refused".
    for (const auto &p : kProblems)
        if (std::strncmp(reasons, p.word, std::strlen(p.word)) == 0)
            return p.text;
    return "refused";
}

// ---- Parsed sections ----

struct Section {
    uint32_t id = 0;
    const uint8_t *data = nullptr;
    uint64_t length = 0;
    std::unique_ptr<uint8_t[]> owned;
};

// Milliseconds spent per class of work, summed up for the load_timing line. Inflating is counted
// in parse, the rest in apply_all.
struct Timing {
    double inflate = 0, ram = 0, vram = 0, spu_ram = 0, other = 0;
};

// The outcome of parse, handed on to required_present and apply_all. Bit n of `present` says that
// a section with id n was seen; ids of 32 and above leave no mark.
struct Parsed {
    uint32_t version = 0;
    std::vector<Section> sections;
    uint32_t present = 0;
    int mod_state = -1; // index of the id-22 section
};

// ---- Section checks ----
// Every section is checked whole before the first is applied: a section
// that passes is one its reader takes, so that a refused container changes
// nothing. Besides the units' own checks, the values that would stall guest
// time or index a table are refused here.

// A guest clock far beyond any session (about 96 days), so that deadlines
// computed from it never wrap.
constexpr uint64_t kMaxGuestClock = uint64_t{1} << 48;
// One second of guest time: the vblank waits at most that long for a running
// handler or card traffic.
constexpr uint32_t kMaxCyclesSinceVblank = 33868800;
// The longest wait for the GTE or the multiplier, with room to spare.
constexpr uint32_t kMaxReadyDistance = 256;

// Names an id for error messages. The table is indexed by section id, so a new section's name must
// go at the position of its number.
const char *section_name(uint32_t id)
{
    static const char *const kNames[] = {"0",      "cpu",         "ram",         "scratchpad",   "irq",
                                         "timers", "cycles",      "gpu",         "vram",         "spu",
                                         "spu_ram", "cdrom",      "dma",         "sio",          "dirty",
                                         "mdec",   "icache",      "mod_memory",  "game_started", "cycle_scale",
                                         "cpu_timing", "cd_audio", "mod_state", "title"};
    return id < sizeof kNames / sizeof kNames[0] ? kNames[id] : "unknown";
}

// Two layouts are taken: status and mask alone (8 bytes), or those plus the cycles since vblank
// (12). The short one is applied with a count of 0. Mask bits outside the known interrupt lines
// are refused.
bool irq_ok(const uint8_t *d, uint32_t len)
{
    if (len != 12 && len != 8)
        return false;
    const uint32_t mask = get32(d + 4);
    return !(mask & ~PSX_IRQ_LINE_MASK) && (len == 8 || get32(d + 8) <= kMaxCyclesSinceVblank);
}

// The 48 bytes are packed without padding: three 16-bit counts at 0, three 32-bit modes at 6,
// three 16-bit targets at 18, three toggles at 24 and three fractions at 36. The modes are
// therefore unaligned and must be copied out. Counts and targets are not checked, as any 16-bit
// value is accepted. apply_timers reads the same offsets.
bool timers_ok(const uint8_t *d, uint32_t len)
{
    if (len != kTimersBytes)
        return false;
    uint32_t mode[3], toggle[3], frac[3];
    std::memcpy(mode, d + 6, 12);
    std::memcpy(toggle, d + 24, 12);
    std::memcpy(frac, d + 36, 12);
    return timers_snapshot_valid(mode, toggle, frac) != 0;
}

bool cycles_ok(const uint8_t *d, uint32_t len)
{
    uint64_t clock = 0;
    if (len != 8)
        return false;
    std::memcpy(&clock, d, 8);
    return clock <= kMaxGuestClock;
}

// Ready distances within the longest latency, and scoreboard indices inside
// the scoreboard: the consumed register a real one, the previous and pending
// targets a real one or the dummy.
bool cpu_timing_ok(const uint8_t *d, uint32_t len)
{
    if (len != kCpuTimingBytes)
        return false;
    const uint8_t *ld = d + 8;
    // The first two words are distances from the guest clock rather than absolute cycles, which is
    // why a small constant can bound them.
    return get32(d) <= kMaxReadyDistance && get32(d + 4) <= kMaxReadyDistance &&
           ld[PSX_LD_CONSUME] < PSX_LD_DUMMY_REG && ld[PSX_LD_PREV_TARGET] <= PSX_LD_DUMMY_REG &&
           ld[PSX_LD_PENDING] <= PSX_LD_DUMMY_REG;
}

// Why a known section cannot be taken, or null when it can.
const char *section_refusal(uint32_t id, const uint8_t *d, uint64_t n, uint32_t version, const CPUState *cpu)
{
    // Lengths are 64-bit in the container but 32-bit for the unit readers. Refusing longer ones
    // here is what makes the narrowing casts below and in apply_section lossless.
    if (n > 0xFFFFFFFFu)
        return "too long";
    const uint32_t len = static_cast<uint32_t>(n);
    const auto length = [](bool ok) { return ok ? nullptr : "wrong length"; };
    const auto values = [](bool ok) { return ok ? nullptr : "values the machine cannot hold"; };
    switch (id) {
    case BOOT_STATE_SEC_CPU: return length(len == kCpuBytes);
    case BOOT_STATE_SEC_RAM: return length(len == memory_get_ram_bytes());
    case BOOT_STATE_SEC_SCRATCHPAD: return length(len == 1024);
    case BOOT_STATE_SEC_IRQ: return values(irq_ok(d, len));
    case BOOT_STATE_SEC_TIMERS: return values(timers_ok(d, len));
    case BOOT_STATE_SEC_CYCLES: return values(cycles_ok(d, len));
    case BOOT_STATE_SEC_VRAM: return length(len == kVramBytes);
    case BOOT_STATE_SEC_SPU_RAM: return length(len == spu_get_ram_bytes());
    // The bitmap must be whole 32-bit words and may be shorter than the machine's own, but not
    // longer.
    case BOOT_STATE_SEC_DIRTY: return length(len % 4 == 0 && len / 4 <= dirty_ram_get_bitmap_word_count());
    case BOOT_STATE_SEC_ICACHE: return length(len == 4096);
    case BOOT_STATE_SEC_MOD_MEMORY: return values(psx_mod_memory_snapshot_validate(d, len) != 0);
    // A 32-bit flag of 0 or 1, tested byte by byte; apply_section then uses only the first byte.
    case BOOT_STATE_SEC_GAME_STARTED: return values(len == 4 && d[0] <= 1 && d[1] == 0 && d[2] == 0 && d[3] == 0);
    case BOOT_STATE_SEC_CYCLE_SCALE: return length(len == 12);
    case BOOT_STATE_SEC_CPU_TIMING:
        if (!cpu)
            return "no CPU context";
        return values(cpu_timing_ok(d, len));
    case BOOT_STATE_SEC_MOD_STATE:
        if (version < BOOT_STATE_VERSION_MOD_STATE)
            return "not in this version";
        return values(g_savestate_host.mod_snapshot_validate(d, len) != 0);
    default: break;
    }
    // Sections that are not handled above belong to a state unit, whose own validate decides. One
    // that no unit claims falls through and is accepted.
    if (const PsxStateUnit *unit = psx_state_unit_by_section(id))
        return values(unit->validate(d, len) != 0);
    return nullptr; // unknown ids are ignored
}

// The payload is a 32-bit inflated size followed by a zlib stream. The size is bounded before it
// is used for the allocation, so a damaged value cannot request more than BOOT_STATE_MAX_BYTES.
bool inflate_section(Section &s, const uint8_t *payload, uint64_t n, Timing &t)
{
    if (n < 4)
        return false;
    const uint32_t raw = get32(payload);
    if (raw == 0 || raw > BOOT_STATE_MAX_BYTES)
        return false;
    const double t0 = boot_state_mono_ms();
    s.owned.reset(new (std::nothrow) uint8_t[raw]);
    if (!s.owned)
        return false;
    // uncompress takes the room available in `out` and leaves the bytes produced there. Both tests
    // are needed: a stream longer than `raw` makes it return an error, while a shorter one can
    // return Z_OK. With raw = 2048 and a stream that yields 2000 bytes, only the comparison
    // refuses it.
    uLongf out = raw;
    const bool ok = uncompress(s.owned.get(), &out, payload + 4, static_cast<uLong>(n - 4)) == Z_OK && out == raw;
    t.inflate += boot_state_mono_ms() - t0;
    s.data = s.owned.get();
    s.length = raw;
    return ok;
}

// Reads the section at `at`: its payload in place or inflated. The format
// carries no digest of its own: a compressed payload is verified by its zlib
// stream's Adler-32, a stored one (under 256 bytes, and every section of a
// raw capture) only by the range checks of its unit.
bool read_section(const uint8_t *data, size_t len, uint64_t &at, uint32_t version, Section &s, Timing &t)
{
    // `at` never exceeds `len` on entry: callers start at the 36-byte header and every step
    // forward is checked against what is left. The unsigned subtraction here and the one below
    // therefore cannot wrap.
    if (len - at < kSectionHeaderBytes)
        return fail("damaged or cut short: a section's header runs past the end of the file");
    boot_state_section_header h;
    std::memcpy(&h, data + at, sizeof h);
    at += kSectionHeaderBytes;
    s.id = h.id;
    if (h.length > BOOT_STATE_MAX_BYTES || h.length > len - at)
        return fail("damaged or cut short: section %s runs past the end of the file", section_name(h.id));
    // Encoding 1 is known only from version 4 on; an older container that claims it is refused as
    // damaged.
    if (h.encoding == 1) {
        if (version < 4 || !inflate_section(s, data + at, h.length, t))
            return fail("section %s: compressed data damaged", section_name(h.id));
    } else if (h.encoding == 0) {
        s.data = data + at;
        s.length = h.length;
    } else {
        return fail("section %s: unknown encoding %u", section_name(h.id), h.encoding);
    }
    // Advances by the length in the file, not the inflated length in s.length.
    at += h.length;
    return true;
}

// A state's title section against this run's title: a run without a title
// takes any state.
bool same_title(const Section &s)
{
    const size_t mine = std::strlen(s_title);
    return mine == 0 || (s.length == mine && std::memcmp(s.data, s_title, mine) == 0);
}

// Walks the sections once, filling `p` for the apply step and stopping at the first one refused.
// Nothing in the machine is written here; whether sections are absent is judged afterwards by
// required_present.
bool parse(const uint8_t *data, size_t len, uint32_t count, const CPUState *cpu, Parsed &p, Timing &t)
{
    if (count < 1 || count > BOOT_STATE_MAX_SECTIONS)
        return fail("damaged: it claims %u sections", count);
    // Sized once up front, so the reference to each Section stays valid while the loop fills it.
    p.sections.resize(count);
    uint64_t at = kHeaderBytes;
    bool seen_started = false;
    for (uint32_t i = 0; i < count; ++i) {
        Section &s = p.sections[i];
        if (!read_section(data, len, at, p.version, s, t))
            return false;
        if (s.id == BOOT_STATE_SEC_MOD_STATE) {
            if (p.mod_state >= 0)
                return fail("section mod_state: twice");
            p.mod_state = static_cast<int>(i);
        }
        if (s.id == BOOT_STATE_SEC_GAME_STARTED) {
            if (seen_started)
                return fail("section game_started: twice");
            seen_started = true;
        }
        // The foreign title is printed with an explicit length because it is not terminated, and
        // at most 63 characters of it are shown.
        if (s.id == BOOT_STATE_SEC_TITLE && !same_title(s))
            return fail("saved by another title (%.*s)", static_cast<int>(std::min<uint64_t>(s.length, 63)),
                        reinterpret_cast<const char *>(s.data));
        if (const char *why = section_refusal(s.id, s.data, s.length, p.version, cpu))
            return fail("section %s: %s", section_name(s.id), why);
        // The test keeps the shift within the 32-bit mask; a shift by 32 or more would be
        // undefined.
        if (s.id < 32)
            p.present |= 1u << s.id;
    }
    return true;
}

// Builds a mask of the ids this container must hold and reports the lowest one absent. If sections
// 3 and 8 are absent, `missing` is 0x108, its lowest set bit is 3, and the message names
// scratchpad. Sections such as icache, cycle_scale and cpu_timing are not in the mask, so a
// container without them still loads.
bool required_present(const Parsed &p)
{
    uint32_t need = 0xFFFEu; // ids 1 to 15
    if (psx_mod_memory_snapshot_bytes() != 0)
        need |= 1u << BOOT_STATE_SEC_MOD_MEMORY;
    // The plugin section is needed if this run has plugin state to restore, or if the container's
    // version is one that carries it.
    if (g_savestate_host.mod_snapshot_layout_cookie() != 0 || p.version >= BOOT_STATE_VERSION_MOD_STATE)
        need |= 1u << BOOT_STATE_SEC_MOD_STATE;
    if (p.version >= 9)
        need |= 1u << BOOT_STATE_SEC_GAME_STARTED;
    const uint32_t missing = need & ~p.present;
    if (missing)
        return fail("section %s missing", section_name(static_cast<uint32_t>(__builtin_ctz(missing))));
    return true;
}

// ---- Applying ----

void apply_vram(const Section &s)
{
    std::vector<uint16_t> aligned;
    const uint16_t *src = reinterpret_cast<const uint16_t *>(s.data);
    // The transfer takes 16-bit pixels, but a stored payload can begin at an odd address, as it
    // follows sections of any length. Only then is the 1 MiB image copied into an aligned buffer
    // first.
    if (reinterpret_cast<uintptr_t>(s.data) % alignof(uint16_t)) {
        aligned.resize(kVramBytes / 2);
        std::memcpy(aligned.data(), s.data, kVramBytes);
        src = aligned.data();
    }
    gr_vram_transfer_in(0, 0, 1024, 512, src);
    VramMirror &m = vram_mirror();
    // With dirty tracking on, the loaded image becomes the mirror and the dirty rows are cleared
    // after the transfer, so that later tracking counts from this image. Without tracking, nothing
    // would say which rows change from now on, so the mirror is marked stale. Clearing the rows
    // without refreshing the mirror would leave old pixels in later raw captures.
    if (gpu_vram_dirty_tracking()) {
        m.bytes.assign(s.data, s.data + kVramBytes);
        m.valid = true;
        gpu_vram_dirty_clear();
    } else {
        m.valid = false;
    }
}

void apply_cpu_timing(const Section &s, CPUState *cpu)
{
    // The distances are added to psx_cycle_count as it stands now. As sections are applied in file
    // order, the cycles section has to come before this one. With a clock of 1000 and a stored
    // distance of 12, the GTE is ready at cycle 1012.
    cpu->gte_ready_cycle = psx_cycle_count + get32(s.data);
    cpu->muldiv_ready_cycle = psx_cycle_count + get32(s.data + 4);
    std::memcpy(cpu->load_delay, s.data + 8, PSX_LD_ENTRIES);
    cpu->load_latency = get32(s.data + 44);
    g_boot_state_cpu_timing_restored = 1;
}

void apply_timers(const uint8_t *d)
{
    uint16_t count[3], target[3];
    uint32_t mode[3], toggle[3], frac[3];
    std::memcpy(count, d, 6);
    std::memcpy(mode, d + 6, 12);
    std::memcpy(target, d + 18, 6);
    std::memcpy(toggle, d + 24, 12);
    std::memcpy(frac, d + 36, 12);
    timers_set_snapshot(count, mode, target, toggle, frac);
}

// Writes one section into the live machine. It relies on section_refusal having accepted the
// section; the fixed-size copies below do not check lengths. False comes only from the mod memory
// reader or a state unit's reader.
bool apply_section(const Section &s, CPUState *cpu)
{
    const uint32_t len = static_cast<uint32_t>(s.length);
    switch (s.id) {
    case BOOT_STATE_SEC_CPU:
        // Only the first 524 bytes of CPUState are replaced; fields beyond them keep their values
        // unless another section sets them.
        std::memcpy(cpu, s.data, kCpuBytes);
        gte_canonicalize_cpu_state(cpu);
        return true;
    case BOOT_STATE_SEC_RAM:
        std::memcpy(memory_get_ram_ptr(), s.data, len);
        psx_kernel_bless_note_range(0, len);
        return true;
    case BOOT_STATE_SEC_SCRATCHPAD: std::memcpy(memory_get_scratchpad_ptr(), s.data, 1024); return true;
    case BOOT_STATE_SEC_IRQ:
        i_stat = get32(s.data);
        i_mask = get32(s.data + 4);
        interrupts_set_cycles_since_vblank(len == 12 ? get32(s.data + 8) : 0);
        return true;
    case BOOT_STATE_SEC_TIMERS: apply_timers(s.data); return true;
    case BOOT_STATE_SEC_CYCLES:
        std::memcpy(&psx_cycle_count, s.data, 8);
        g_psx_gcs_frac = 0;
        return true;
    case BOOT_STATE_SEC_VRAM: apply_vram(s); return true;
    case BOOT_STATE_SEC_SPU_RAM: std::memcpy(spu_get_ram_ptr(), s.data, len); return true;
    case BOOT_STATE_SEC_ICACHE: std::memcpy(g_psx_icache_tv, s.data, 4096); return true;
    case BOOT_STATE_SEC_DIRTY: {
        // Copied into a word vector because the payload may not be aligned for uint32_t.
        std::vector<uint32_t> words(len / 4);
        std::memcpy(words.data(), s.data, len);
        dirty_ram_set_bitmap_words(words.data(), len / 4);
        return true;
    }
    case BOOT_STATE_SEC_MOD_MEMORY: return psx_mod_memory_snapshot_read(s.data, len) != 0;
    case BOOT_STATE_SEC_GAME_STARTED: fntrace_restore_game_started(s.data[0]); return true;
    case BOOT_STATE_SEC_CPU_TIMING: apply_cpu_timing(s, cpu); return true;
    case BOOT_STATE_SEC_CYCLE_SCALE: {
        uint32_t words[3];
        std::memcpy(words, s.data, 12);
        psx_guest_cycle_scale_restore(words);
        return true;
    }
    default: break;
    }
    if (const PsxStateUnit *unit = psx_state_unit_by_section(s.id))
        return unit->read(s.data, len) != 0;
    return true; // unknown ids
}

// Returns a reference, so that apply_all can add the elapsed time straight to the matching
// counter.
double &timing_class(Timing &t, uint32_t id)
{
    switch (id) {
    case BOOT_STATE_SEC_RAM: return t.ram;
    case BOOT_STATE_SEC_VRAM: return t.vram;
    case BOOT_STATE_SEC_SPU_RAM: return t.spu_ram;
    default: return t.other;
    }
}

bool apply_all(const Parsed &p, CPUState *cpu, Timing &t)
{
    for (const Section &s : p.sections) {
        if (s.id == BOOT_STATE_SEC_MOD_STATE)
            continue;
        const double t0 = boot_state_mono_ms();
        const bool ok = apply_section(s, cpu);
        timing_class(t, s.id) += boot_state_mono_ms() - t0;
        if (!ok)
            return fail("section %s: refused while applying", section_name(s.id));
    }
    // Runs once all the other sections are in place, so plugins restore against the loaded
    // machine. No result is looked at; the data was validated in parse.
    if (p.mod_state >= 0) {
        const Section &s = p.sections[static_cast<size_t>(p.mod_state)];
        g_savestate_host.mod_snapshot_read(s.data, static_cast<uint32_t>(s.length));
    }
    return true;
}

// The common path of all the load functions: host readiness, header, sections, presence, apply,
// resume check. Up to apply_all a failure leaves the machine as it was; from there on a return of
// 0 means it has already been changed.
int load_impl(const uint8_t *data, size_t len, uint32_t bios, uint32_t entry, CPUState *cpu,
              boot_state_pc_validator validator, bool notify)
{
    const double start = boot_state_mono_ms();
    clear_error();
    if (!cpu)
        return fail("no CPU context");
    if (!g_savestate_host.mod_snapshot_ready())
        return fail("a plugin cannot restore its state now");
    char reason[256];
    if (!boot_state_check_buffer(data, len, bios, entry, reason, sizeof reason)) {
        std::fprintf(stderr, "boot_state: reject — %s\n", reason[0] ? reason : "unknown");
        return fail("%s (%s)", header_problem(reason), reason[0] ? reason : "unknown");
    }
    Timing t;
    Parsed p;
    // Reading at offsets 4 and 28 relies on boot_state_check_buffer having just established that
    // the 36 header bytes are there.
    p.version = get32(data + 4);
    if (!parse(data, len, get32(data + 28), cpu, p, t) || !required_present(p)) {
        std::fprintf(stderr, "boot_state: reject — %s\n", boot_state_last_error());
        return 0;
    }
    if (!apply_all(p, cpu, t))
        return 0;
    // Frees the inflated copies as soon as they are applied, before the callbacks below run.
    p.sections.clear();
    // RAM has been replaced without going through guest stores, so whatever was derived from the
    // old contents must be dropped before the guest runs again.
    overlay_watch_invalidate_after_ram_restore();
    // The resume address is known to the validator only after the cpu section and RAM are
    // restored, so this check cannot come before applying. A refusal here needs the caller's
    // rollback.
    if (validator && !validator(cpu->pc)) {
        std::fprintf(stderr, "boot_state: reject restored resume pc=0x%08X\n", cpu->pc);
        return fail("section cpu: no place to resume at (pc=0x%08X)", cpu->pc);
    }
    if (notify)
        g_savestate_host.mod_snapshot_notify_loaded(data, len);
    std::fprintf(stderr,
                 "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f apply_spuram=%.1f "
                 "apply_other=%.1f total=%.1f ms (file=%zu)\n",
                 t.inflate, t.ram, t.vram, t.spu_ram, t.other, boot_state_mono_ms() - start, len);
    return 1;
}

// The whole file in memory, or empty with a printed reason.
bool read_file(const char *path, std::vector<uint8_t> &out)
{
    clear_error();
    FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        std::fprintf(stderr, "boot_state: reject — missing %s\n", path ? path : "(null)");
        return path && errno != ENOENT ? fail("disk error: %s", std::strerror(errno)) : fail("missing");
    }
    // Stays -1 when seeking or ftell fails. The lower bound below then catches it, and the
    // negative value tells a disk error from a file that is merely short: a 20-byte file gives
    // "cut short (20 bytes)".
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    if (size < static_cast<long>(kHeaderBytes) || size > static_cast<long>(BOOT_STATE_MAX_BYTES)) {
        // errno is saved before fclose, which may overwrite it.
        const int error = errno;
        std::fclose(f);
        if (size < 0)
            return fail("disk error: %s", std::strerror(error));
        std::fprintf(stderr, "boot_state: reject — bad size %ld for %s\n", size, path);
        return size < static_cast<long>(kHeaderBytes) ? fail("cut short (%ld bytes)", size) : fail("too large");
    }
    out.resize(static_cast<size_t>(size));
    const bool ok = std::fseek(f, 0, SEEK_SET) == 0 && std::fread(out.data(), 1, out.size(), f) == out.size();
    const int error = errno;
    std::fclose(f);
    return ok || fail("disk error: %s", error ? std::strerror(error) : "the file changed while it was read");
}

} // namespace

extern "C" {

// Copies out the first section with the given id without touching the machine. Only the magic is
// checked, not the BIOS, game or build, so a section can be read from a state this run would
// refuse to load. On success the caller owns *out, which comes from malloc; on failure 0 is
// returned.
int boot_state_section_payload(const uint8_t *data, size_t len, uint32_t id, uint8_t **out, size_t *out_len)
{
    if (!data || !out || !out_len || len < kHeaderBytes || get32(data) != BOOT_STATE_MAGIC)
        return 0;
    const uint32_t version = get32(data + 4), count = get32(data + 28);
    if (count > BOOT_STATE_MAX_SECTIONS)
        return 0;
    Timing t;
    uint64_t at = kHeaderBytes;
    for (uint32_t i = 0; i < count; ++i) {
        if (len - at < kSectionHeaderBytes)
            return 0;
        boot_state_section_header h;
        std::memcpy(&h, data + at, sizeof h);
        if (h.id != id) { // passed over without inflating it
            if (h.length > len - at - kSectionHeaderBytes)
                return 0;
            // Steps by header and stored length: a section at 36 with 100 payload bytes puts the
            // next at 36 + 16 + 100 = 152. The check before it keeps `at` within `len`.
            at += kSectionHeaderBytes + h.length;
            continue;
        }
        Section s;
        if (!read_section(data, len, at, version, s, t))
            return 0;
        *out = static_cast<uint8_t *>(std::malloc(s.length ? s.length : 1));
        // At least one byte is requested, because malloc(0) may return null and an empty section
        // would then look like a failed allocation.
        if (!*out)
            return 0;
        std::memcpy(*out, s.data, s.length);
        *out_len = static_cast<size_t>(s.length);
        return 1;
    }
    return 0;
}

// Judges the header alone, so a container that passes can still be refused by its sections.
// `reason` may be null. The magic is tested first so that a foreign file reads as such, whatever
// its other fields hold.
int boot_state_check_buffer(const uint8_t *data, size_t len, uint32_t bios, uint32_t entry, char *reason,
                            size_t reason_size)
{
    Reasons r{reason, reason_size};
    if (reason && reason_size)
        reason[0] = 0;
    if (!data || len < kHeaderBytes) {
        r.add("missing_or_truncated");
        return 0;
    }
    if (len > BOOT_STATE_MAX_BYTES) {
        r.add("too_large");
        return 0;
    }
    boot_state_header h;
    std::memcpy(&h, data, sizeof h);
    if (h.magic != BOOT_STATE_MAGIC)
        r.add("magic=%08X(want %08X)", h.magic, BOOT_STATE_MAGIC);
    const bool ram_8mb = psx_ram_8mb_active() != 0;
    // XOR undoes itself: combining the cookie again with this run's memory layout, RAM tag and
    // salt leaves the host provider's share, which the host then compares. Any difference in the
    // other parts also stays in the result and spoils the match.
    const uint32_t provider_cookie = h.layout_cookie ^ psx_mod_memory_layout_cookie() ^
                                     (ram_8mb ? kBootStateRam8MbTag : 0) ^ kBootStateCookieSalt;
    if (!g_savestate_host.mod_snapshot_layout_cookie_matches(provider_cookie)) {
        // Tries the cookie this run would write with the other RAM size. A hit means RAM size is
        // the sole difference, so the player gets that reason instead of the general one.
        if (h.layout_cookie == layout_cookie(!ram_8mb))
            r.add("main_ram=%uMiB(want %uMiB)", ram_8mb ? 2u : 8u, ram_8mb ? 8u : 2u);
        else
            r.add("enhancement_memory_layout_or_execution_profile_or_host_provider");
        return 0;
    }
    // From here on reasons accumulate rather than returning, so the log shows every mismatch at
    // once.
    if (h.version < BOOT_STATE_MIN_VERSION || h.version > BOOT_STATE_VERSION_MOD_STATE)
        r.add("version=%u(want %u..%u)", h.version, BOOT_STATE_MIN_VERSION, BOOT_STATE_VERSION_MOD_STATE);
    if (h.bios != bios)
        r.add("bios=%08X(want %08X)", h.bios, bios);
    if (h.entry != entry)
        r.add("entry=%08X(want %08X)", h.entry, entry);
    if (h.codegen_hash != kBootStateCodegenHash)
        r.add("codegen_hash=%08X(want %08X)", h.codegen_hash, kBootStateCodegenHash);
    if (h.abi_tag != kBootStateAbiTag)
        r.add("abi_tag=%d(want %d)", static_cast<int>(h.abi_tag), static_cast<int>(kBootStateAbiTag));
    if (h.codegen_ver != kBootStateCodegenVer)
        r.add("codegen_ver=%u(want %u)", h.codegen_ver, kBootStateCodegenVer);
    return r.any ? 0 : 1;
}

int boot_state_load_buffer(const uint8_t *data, size_t len, uint32_t bios, uint32_t entry, CPUState *cpu)
{
    return load_impl(data, len, bios, entry, cpu, nullptr, true);
}

// The validator is called after the state has been applied, so 0 can mean a changed machine.
int boot_state_load_buffer_checked(const uint8_t *data, size_t len, uint32_t bios, uint32_t entry, CPUState *cpu,
                                   boot_state_pc_validator validator)
{
    return load_impl(data, len, bios, entry, cpu, validator, true);
}

// For loads that plugins should not be told of: their state is still restored, but the loaded
// notification is not sent.
int boot_state_load_buffer_quiet(const uint8_t *data, size_t len, uint32_t bios, uint32_t entry, CPUState *cpu)
{
    return load_impl(data, len, bios, entry, cpu, nullptr, false);
}

int boot_state_load_checked(const char *path, uint32_t bios, uint32_t entry, CPUState *cpu,
                            boot_state_pc_validator validator)
{
    std::vector<uint8_t> bytes;
    if (!read_file(path, bytes))
        return 0;
    return load_impl(bytes.data(), bytes.size(), bios, entry, cpu, validator, true);
}

int boot_state_load(const char *path, uint32_t bios, uint32_t entry, CPUState *cpu)
{
    return boot_state_load_checked(path, bios, entry, cpu, nullptr);
}
}
