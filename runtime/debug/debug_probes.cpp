// The boot probes armed from the environment when the debug server starts
// (see debug_probes.h). Numbers are read with automatic base (decimal, "0x"
// hexadecimal, leading 0 octal) unless hexadecimal is said. A malformed
// variable is refused with its message or arms nothing; none stops the run.
#include "debug_probes.h"
#include "debug_overrides.h"
#include "debug_rings.h"

#include "core/base/psx_env.h"
#include "savestate/fntrace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps the low 29 bits, so that the cached and uncached mirrors of an address compare equal:
// 0x80044580 and 0xA0044580 both become 0x00044580.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr int kPcProbeSamples = 32;
constexpr int kPcProbeBootSamples = 48;
constexpr int kCycHitsDefault = 16;
constexpr int kCycHitsMax = 1024;
constexpr size_t kWatchText = 64;
constexpr size_t kPcListText = 512;

// Gives the fields whose resting value is not zero. A masked PC never exceeds 0x1FFFFFFF, so an
// all-ones last PC cannot match a real one and the first arrival is never taken for a repeat. The
// filter's upper bound of all ones leaves the whole range open.
DebugProbes fresh_probes()
{
    DebugProbes p{};
    p.pc_probe_sample_max = kPcProbeSamples;
    p.cyc_max_hits = kCycHitsDefault;
    p.cyc_last_phys = ~0u;
    p.cyc_last_cycle = ~0ull;
    p.fn_trace_filter_hi = ~0u;
    return p;
}

DebugProbes s_probes = fresh_probes();

PsxEnvSwitch s_fmv_quiet_allowed = PSX_ENV_SWITCH("PSX_DEBUG_FMV_QUIET", PSX_ENV_UNLESS_ZERO);

// The variable's text when it is set and not empty, else null.
const char *env_value(const char *name)
{
    const char *v = psx_env_text(name);
    return v && *v ? v : nullptr;
}

const char *skip_blanks(const char *p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// ---- PC probes ----

void add_pc(uint32_t pc)
{
    // PCs are stored and compared in physical form, so a mirror of a PC already listed takes no
    // second slot. Once all 16 slots are taken, further PCs are dropped without a message.
    const uint32_t phys = pc & kPhysMask;
    for (int i = 0; i < s_probes.pc_probe_n; ++i)
        if (s_probes.pc_probe[i].pc == phys)
            return;
    if (s_probes.pc_probe_n >= kPcProbeSlots)
        return;
    s_probes.pc_probe[s_probes.pc_probe_n++] = PcProbe{phys, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

template <size_t N> void add_pcs(const uint32_t (&pcs)[N])
{
    for (uint32_t pc : pcs)
        add_pc(pc);
}

void arm_pc_probes()
{
    const char *intro = env_value("PSX_KX_INTRO_PROBE");
    // Only the first character decides, so a preset number has to be written without a leading 0:
    // "3" picks a preset, while "0x3" counts as off. Text that is not a number reads as 0 and gets
    // the default preset.
    const bool intro_on = intro && intro[0] != '0';
    const char *list = env_value("PSX_PC_PROBE");
    if (!intro_on && !list)
        return;
    // The reset has to come first because both sources add to the same slots. The preset goes in
    // before the list, so a preset of 9 PCs leaves room for 7 from PSX_PC_PROBE.
    debug_pc_probe_reset(kPcProbeBootSamples);
    if (intro_on)
        debug_pc_probe_add_preset(std::strtol(intro, nullptr, 0));
    if (list)
        pc_probe_parse_list(list);
    if (debug_pc_probe_commit() > 0)
        std::printf("velmorant: pc_probe armed (%d pcs)\n", s_probes.pc_probe_n);
}

// ---- The other variables of the start ----

void arm_cold_boot_pad_type()
{
    const char *text = env_value("PSX_DEBUG_INITIAL_PAD_TYPE");
    if (!text)
        return;
    char *end = nullptr;
    // strtoul sets errno on overflow but never clears it, so an old error would otherwise refuse a
    // good value. Trailing text, even a blank, is refused through *end, and "-1" wraps to a huge
    // number that fails the range test.
    errno = 0;
    const unsigned long type = std::strtoul(text, &end, 0);
    if (errno || *end || type >= 3) {
        std::fprintf(stderr, "velmorant: invalid PSX_DEBUG_INITIAL_PAD_TYPE='%s' (expected 0, 1, or 2)\n", text);
        return;
    }
    debug_overrides_cold_boot(static_cast<int>(type));
    std::printf("velmorant: debug cold-boot pad type=%ld\n", static_cast<long>(type));
}

void arm_frame_recording()
{
    if (const char *text = env_value("PSX_RECORD_FRAME"))
        debug_record_set_frame(std::strtoll(text, nullptr, 0));
}

void arm_read_watch()
{
    const char *text = env_value("PSX_READ_WATCH");
    if (!text)
        return;
    // The comma is overwritten with a terminator below, so the work is done on a copy and the
    // environment's own text stays intact. Text past 63 characters is cut, and text without a
    // comma arms nothing.
    char copy[kWatchText];
    std::snprintf(copy, sizeof copy, "%s", text);
    char *comma = std::strchr(copy, ',');
    if (!comma)
        return;
    *comma = '\0';
    debug_read_watch_set(static_cast<uint32_t>(std::strtoul(copy, nullptr, 0)),
                         static_cast<uint32_t>(std::strtoul(comma + 1, nullptr, 0)));
}

void arm_cycle_watch()
{
    const char *text = env_value("PSX_CYC_WATCH");
    if (!text)
        return;
    char *end = nullptr;
    const uint32_t anchor = static_cast<uint32_t>(std::strtoul(text, &end, 0));
    // The dash must directly follow the first number. "0x80010000-0x80010040" times the stretch
    // between the two PCs; "0x80010000" alone leaves the end at 0, which counts each arrival.
    const uint32_t last = *end == '-' ? static_cast<uint32_t>(std::strtoul(end + 1, nullptr, 0)) : 0;
    long hits = kCycHitsDefault;
    if (const char *n = env_value("PSX_CYC_WATCH_N")) {
        hits = std::strtol(n, nullptr, 0);
        // Clamped to 1..1024: 5000 becomes 1024, and 0 or text that is not a number becomes 1.
        hits = hits < 1 ? 1 : hits > kCycHitsMax ? kCycHitsMax : hits;
    }
    debug_cyc_watch_arm(anchor, last, static_cast<int>(hits));
    std::printf("velmorant: cyc_watch armed from boot pc=0x%08X end=0x%08X n=%u\n", anchor, last,
                static_cast<unsigned>(hits));
}

void cyc_hit(uint64_t cycles, uint32_t phys)
{
    DebugProbes &p = s_probes;
    // Hits are numbered from 0 and the number modulo the ring size picks the slot. A limit of at
    // most 1024 never overwrites a slot; a larger one passed to debug_cyc_watch_arm would wrap
    // around.
    p.cyc_ring[p.cyc_hits % kCycWatchRing] = CycWatchHit{p.cyc_hits, phys, cycles};
    // The hit that reaches the limit disarms the watch, which leaves the recorded hits in place
    // for reading.
    if (static_cast<int>(++p.cyc_hits) >= p.cyc_max_hits)
        p.cyc_armed = 0;
}

// ---- The range-list parser ----

// One number with automatic base after optional blanks; false when there
// is none, a minus sign stands there, or it does not fit 32 bits.
bool read_bound(const char *&p, uint32_t *out)
{
    p = skip_blanks(p);
    // strtoull accepts a sign and would wrap "-1" to a huge value, so signs are turned away before
    // it runs.
    if (*p == '-' || *p == '+')
        return false;
    char *end = nullptr;
    errno = 0;
    // Parsing in 64 bits lets 0x100000000 be seen as too large instead of being cut to 0.
    const unsigned long long v = std::strtoull(p, &end, 0);
    if (end == p || errno == ERANGE || v > 0xFFFFFFFFull)
        return false;
    *out = static_cast<uint32_t>(v);
    p = skip_blanks(end);
    return true;
}

// ---- The boot write-ring ranges ----

// One "lo-hi" in hexadecimal at p; the error text (with the range number)
// or null, p after the range.
const char *read_hex_range(const char *&p)
{
    // The error texts are printf formats: the %d is left for wtrace_apply_env_ranges, which knows
    // the number of the range.
    char *end = nullptr;
    const uint32_t lo = static_cast<uint32_t>(std::strtoul(p, &end, 16));
    if (end == p)
        return "range %d: expected hex lo-hi";
    p = skip_blanks(end);
    if (*p != '-')
        return "range %d: expected hex lo-hi";
    p = skip_blanks(p + 1);
    const uint32_t hi = static_cast<uint32_t>(std::strtoul(p, &end, 16));
    if (end == p)
        return "range %d: expected hex lo-hi";
    // The bounds are compared after masking, so 0x80000000-0xA0000100 passes as 0 to 0x100, and a
    // range with equal ends is refused.
    if ((hi & kPhysMask) <= (lo & kPhysMask))
        return "range %d: hi must exceed lo (physical)";
    p = skip_blanks(end);
    // On success p rests on the comma or on the terminator, which is how the caller tells whether
    // another range follows.
    return *p == '\0' || *p == ',' ? nullptr : "range %d: expected hex lo-hi";
}

} // namespace

const DebugProbes &debug_probes(void)
{
    return s_probes;
}

void debug_pc_probe_reset(int sample_max)
{
    s_probes.pc_probe_armed = 0;
    s_probes.pc_probe_n = 0;
    std::memset(s_probes.pc_probe, 0, sizeof s_probes.pc_probe);
    s_probes.pc_probe_sample_max = sample_max;
}

void debug_pc_probe_add_preset(long which)
{
    switch (which) {
    case 2:
        pc_probe_arm_kx_intro_ot_defaults();
        break;
    case 3:
        pc_probe_arm_kx_intro_wood_defaults();
        break;
    case 4:
        pc_probe_arm_kx_intro_depth_defaults();
        break;
    case 5:
        pc_probe_arm_kx_intro_wood_dl_defaults();
        break;
    // Takes 0, 1 and any number outside 2 to 5.
    default:
        pc_probe_arm_kx_intro_defaults();
        break;
    }
}

int debug_pc_probe_commit(void)
{
    s_probes.pc_probe_armed = s_probes.pc_probe_n > 0 ? 1 : 0;
    return s_probes.pc_probe_n;
}

void debug_cyc_watch_arm(uint32_t anchor, uint32_t end, int max_hits)
{
    DebugProbes &p = s_probes;
    // The watch is disarmed first and armed last, so it is never marked armed while its PCs and
    // counters are half set.
    p.cyc_armed = 0;
    p.cyc_anchor_raw = anchor;
    p.cyc_anchor_phys = anchor & kPhysMask;
    p.cyc_end_raw = end;
    // An end whose low 29 bits are 0 is the same as no end, because debug_cyc_watch_observe tests
    // the physical form.
    p.cyc_end_phys = end & kPhysMask;
    p.cyc_in_region = 0;
    p.cyc_region_start = 0;
    p.cyc_max_hits = max_hits;
    p.cyc_hits = 0;
    // Forgets the last arrival, so a fresh watch can record the same PC at the same cycle that the
    // previous one saw.
    p.cyc_last_phys = ~0u;
    p.cyc_last_cycle = ~0ull;
    std::memset(p.cyc_ring, 0, sizeof p.cyc_ring);
    p.cyc_armed = 1;
}

void debug_cyc_watch_clear(void)
{
    DebugProbes &p = s_probes;
    p.cyc_armed = 0;
    p.cyc_hits = 0;
    p.cyc_anchor_raw = p.cyc_anchor_phys = 0;
    p.cyc_end_raw = p.cyc_end_phys = 0;
    p.cyc_in_region = 0;
    p.cyc_region_start = 0;
    std::memset(p.cyc_ring, 0, sizeof p.cyc_ring);
}

void debug_fn_trace_set(int active, uint32_t lo, uint32_t hi)
{
    s_probes.fn_trace_active = active;
    s_probes.fn_trace_filter_lo = lo;
    s_probes.fn_trace_filter_hi = hi;
}

void debug_probes_reset(void)
{
    s_probes = fresh_probes();
}

void debug_probes_arm_from_env(void)
{
    arm_cold_boot_pad_type();
    arm_frame_recording();
    arm_read_watch();
    arm_pc_probes();
    arm_cycle_watch();
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    std::fflush(stdout);
}

int debug_probes_arm_ring_ranges_from_env(void)
{
    // The filter is opened and switched off first because fn_trace_filter_from_env changes nothing
    // when its variable is missing or malformed. Without this, a filter from an earlier start
    // would stay in force.
    s_probes.fn_trace_active = 0;
    s_probes.fn_trace_filter_lo = 0;
    s_probes.fn_trace_filter_hi = ~0u;
    fn_trace_filter_from_env();
    return wtrace_apply_env_ranges(psx_env_text("PSX_WTRACE_BOOT_RANGES"));
}

// Without an end PC each arrival at the anchor is a hit; with one, an
// arrival at the anchor opens a region and the next arrival at the end
// closes it as a hit of its length. A repeat of the last PC and cycle is
// ignored.
void debug_cyc_watch_observe(uint32_t pc, uint64_t cycle)
{
    DebugProbes &p = s_probes;
    const uint32_t phys = pc & kPhysMask;
    if (!p.cyc_armed || (phys == p.cyc_last_phys && cycle == p.cyc_last_cycle))
        return;
    p.cyc_last_phys = phys;
    p.cyc_last_cycle = cycle;
    if (!p.cyc_end_phys) {
        if (phys == p.cyc_anchor_phys)
            cyc_hit(cycle, phys);
    } else if (phys == p.cyc_anchor_phys) {
        // Reaching the anchor again while a region is open restarts it: with the anchor at cycles
        // 100 and 150 and the end at 180, the hit is 30 cycles long.
        p.cyc_in_region = 1;
        p.cyc_region_start = cycle;
    } else if (p.cyc_in_region && phys == p.cyc_end_phys) {
        p.cyc_in_region = 0;
        cyc_hit(cycle - p.cyc_region_start, phys);
    }
}

extern "C" {

void pc_probe_parse_list(const char *text)
{
    if (!text)
        return;
    char copy[kPcListText];
    // strtok_r writes terminators into its input, so it gets a copy; a list longer than 511
    // characters is cut there.
    std::snprintf(copy, sizeof copy, "%s", text);
    char *save = nullptr;
    for (char *token = strtok_r(copy, ", \t\n", &save); token; token = strtok_r(nullptr, ", \t\n", &save)) {
        const uint32_t pc = static_cast<uint32_t>(std::strtoul(token, nullptr, 0));
        // A token that is not a number parses as 0 and is dropped by the same test as 0x80000000.
        if (pc & kPhysMask)
            add_pc(pc);
    }
}

void pc_probe_arm_kx_intro_defaults(void)
{
    add_pcs({0x44580, 0x44C80, 0x44CB0, 0x44CDC, 0x44D10, 0x44D18, 0x44DA4, 0x44E58, 0x44EC8});
}

void pc_probe_arm_kx_intro_ot_defaults(void)
{
    add_pcs({0x44580, 0x440A0, 0x44120, 0x44154, 0x441A8, 0x441C0, 0x44268, 0x44DA4});
}

void pc_probe_arm_kx_intro_wood_defaults(void)
{
    add_pcs({0x6A52C, 0x6A564, 0x6A57C, 0x6A590, 0x6A5B4, 0x6A610, 0x6A69C, 0x6A6B8});
}

void pc_probe_arm_kx_intro_depth_defaults(void)
{
    add_pcs({0x6A608, 0x23094, 0x53E10, 0x440A0, 0x44580, 0x441A8, 0x52F98, 0x444EC, 0x44DA4});
}

void pc_probe_arm_kx_intro_wood_dl_defaults(void)
{
    add_pcs({0x6AAF0, 0x6AB58, 0x6ACE0, 0x6A52C, 0x6A608, 0x6AE90, 0x6AD20, 0x44580});
}

void fn_trace_filter_from_env(void)
{
    const char *p = env_value("PSX_FN_FILTER");
    if (!p)
        return;
    char *end = nullptr;
    const uint32_t lo = static_cast<uint32_t>(std::strtoul(p, &end, 0));
    if (end == p)
        return;
    p = skip_blanks(end);
    // The test for the end of the text is needed because strchr also finds the terminator of its
    // set, so a lone number would otherwise pass as having a separator.
    if (!*p || !std::strchr(",-:;", *p))
        return;
    p = skip_blanks(p + 1);
    const uint32_t hi = static_cast<uint32_t>(std::strtoul(p, &end, 0));
    // The bounds are compared and stored as written, without the physical mask that the range-list
    // parsers apply. The fields are set only once every test has passed, so a bad filter leaves no
    // half of itself behind.
    if (end == p || hi <= lo)
        return;
    s_probes.fn_trace_filter_lo = lo;
    s_probes.fn_trace_filter_hi = hi;
    s_probes.fn_trace_active = 1;
}

int wtrace_apply_env_ranges(const char *text)
{
    // Cleared before the first return, so neither a count nor an error of an earlier call outlives
    // a missing variable.
    s_probes.wtrace_env_ranges = 0;
    s_probes.wtrace_env_error[0] = '\0';
    if (!text || !*text)
        return 0;
    int accepted = 0;
    const char *error = nullptr;
    for (const char *p = text;;) {
        p = skip_blanks(p);
        // This is reached only at the start or after a comma, so eight ranges pass and a comma
        // after the eighth refuses the list. With fewer ranges a trailing comma also refuses it,
        // since read_hex_range then finds no number.
        if (accepted == kWtraceBootRangesMax) {
            error = "more than %d ranges";
            break;
        }
        if ((error = read_hex_range(p)) != nullptr)
            break;
        ++accepted;
        if (*p == '\0')
            break;
        ++p; // the comma
    }
    if (error) {
        // The chosen error is itself the format, and each one takes a single int: the limit when
        // there are too many ranges, else the number of the failing one. After two good ranges a
        // bad third reports "range 3".
        std::snprintf(s_probes.wtrace_env_error, sizeof s_probes.wtrace_env_error, error,
                      accepted == kWtraceBootRangesMax ? kWtraceBootRangesMax : accepted + 1);
        std::printf("velmorant: PSX_WTRACE_BOOT_RANGES refused (%s); no extra write-ring ranges armed\n",
                    s_probes.wtrace_env_error);
        std::fflush(stdout);
        // One bad range rejects the whole list: wtrace_env_ranges keeps the 0 set at the top,
        // however many ranges were read before it.
        return 0;
    }
    s_probes.wtrace_env_ranges = accepted;
    return accepted;
}

int psx_debug_parse_trace_ranges(const char *text, uint32_t (*out)[2], int capacity)
{
    if (!text || !out)
        return -1;
    const char *p = skip_blanks(text);
    int count = 0;
    while (*p) {
        uint32_t lo = 0, hi = 0;
        if (!read_bound(p, &lo) || *p != ',')
            return -1;
        ++p;
        if (!read_bound(p, &hi) || (hi & kPhysMask) <= (lo & kPhysMask))
            return -1;
        // Checked after the pair has been validated, so a malformed pair gives -1 even when out is
        // full. Pairs stored before a failure stay in out, and the caller must go by the return
        // value.
        if (count >= capacity)
            return -2;
        out[count][0] = lo & kPhysMask;
        out[count][1] = hi & kPhysMask;
        ++count;
        // A closing semicolon is allowed, because the loop then meets the terminator:
        // "0x100,0x200;" counts as one pair.
        if (*p == ';')
            p = skip_blanks(p + 1);
        else if (*p)
            return -1;
    }
    return count;
}

void debug_server_set_fmv_quiet(int on)
{
    // The variable can only hold back switching on; a call with 0 always clears the flag.
    s_probes.fmv_quiet = on && psx_env_switch(&s_fmv_quiet_allowed) ? 1 : 0;
}

int debug_server_fmv_quiet(void)
{
    return s_probes.fmv_quiet ? 1 : 0;
}
}
