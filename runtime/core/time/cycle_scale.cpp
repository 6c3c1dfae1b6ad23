// Guest cycle scale with its mod gate and per-frame RAM gates.
#include "cycle_scale.h"

#include "cycles.h"
#include "psx_cpu.h"
#include "core/exec/host_hooks.h"

namespace {

// Folds the configured scale, the mod gate and the RAM gates into one live scale, and keeps the
// Q16 reciprocal that charges are multiplied by in step with it. Each setter changes one input and
// calls reevaluate, which alone decides the scale and hands it to set_live. RAM gates are sampled
// at vblank, so a guest store takes effect at the next one. Snapshot and restore carry the
// fraction and the two gate results, while the configuration itself stays as it is.
constexpr uint32_t kMaxScale = 64;
constexpr uint32_t kMaxRamGates = 8;
constexpr uint32_t kOneToOne = 0x10000;

struct RamGate {
    uint32_t phys;
    uint32_t size;
    uint32_t mask;
    uint32_t value;
};

// The configured and live scales, the mod gate, and the RAM gates checked
// at every vblank.
struct CycleScaleState {
    uint32_t config; // 1..64
    uint32_t live;   // the scale in effect: config, or 1 while a gate is shut
    int gated;       // the mod gate applies
    int open;        // the mod gate is open
    PsxGcsRamReader ram_reader;
    uint32_t ram_gate_count;
    RamGate ram_gates[kMaxRamGates];
    int ram_open; // every RAM gate matched at the last vblank
};

constexpr CycleScaleState cycle_scale_power_on_state()
{
    CycleScaleState s{};
    s.config = 1;
    s.live = 1;
    return s;
}

CycleScaleState s_cycle_scale = cycle_scale_power_on_state();

uint32_t reciprocal_of(uint32_t live)
{
    if (live < 2)
        return kOneToOne;
    const uint32_t m = live < kMaxScale ? live : kMaxScale;
    // Adding half the divisor rounds to nearest: for 6, (3 | 65536) / 6 gives 10923, where plain
    // division would give 10922.
    return ((m >> 1) | kOneToOne) / m;
}

// Applies a new live scale; a no-op keeps the fraction.
void set_live(uint32_t live)
{
    if (live == s_cycle_scale.live)
        return;
    s_cycle_scale.live = live;
    g_psx_gcs_recip_q16 = reciprocal_of(live);
    // The kept fraction was gathered under the old reciprocal and means nothing under the new one.
    g_psx_gcs_frac = 0;
    psx_cycles_charge_refresh();
}

void reevaluate()
{
    const CycleScaleState &s = s_cycle_scale;
    if (s.gated && !s.open)
        set_live(1);
    else
        set_live(s.ram_gate_count == 0 || s.ram_open ? s.config : 1);
}

uint32_t size_mask(uint32_t size)
{
    // Four bytes is a case of its own because shifting a 32-bit value by 32 is undefined; size 2
    // gives 0xFFFF.
    return size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
}

} // namespace

extern "C" {
int32_t g_psx_gcs_batch = 0;

uint32_t psx_guest_cycle_scale_apply(uint32_t n)
{
    return psx_gcs_scale_inline(n);
}

void psx_guest_cycle_scale_reset(void)
{
    s_cycle_scale = cycle_scale_power_on_state();
    g_psx_gcs_recip_q16 = kOneToOne;
    g_psx_gcs_frac = 0;
    g_psx_gcs_batch = 0;
    psx_cycles_charge_refresh();
}

void psx_guest_cycle_scale_set(uint32_t scale)
{
    s_cycle_scale.config = scale == 0 ? 1 : scale > kMaxScale ? kMaxScale : scale;
    reevaluate();
}

void psx_guest_cycle_scale_set_gated(int gated)
{
    s_cycle_scale.gated = gated != 0;
    reevaluate();
}

void psx_guest_cycle_scale_gate_open(int open)
{
    s_cycle_scale.open = open != 0;
    reevaluate();
}

int psx_mod_set_guest_cycle_scale_gate(int open)
{
    // A nonzero scope is handed back as the result and the gate stays untouched.
    if (const int scope = g_psx_host.mod_host_output_scope())
        return scope;
    psx_guest_cycle_scale_gate_open(open);
    return 0;
}

void psx_guest_cycle_scale_set_ram_reader(PsxGcsRamReader reader)
{
    s_cycle_scale.ram_reader = reader;
}

int psx_guest_cycle_scale_ram_gate_add(uint32_t address, uint32_t size, uint32_t mask, uint32_t value)
{
    CycleScaleState &s = s_cycle_scale;
    // Drops the segment bits, so 0x80012344 and 0xA0012344 both name 0x00012344.
    const uint32_t phys = address & 0x1FFFFFFFu;
    // The size test comes before the modulo, so a size of 0 is refused without dividing by it.
    if (s.ram_gate_count >= kMaxRamGates || (size != 1 && size != 2 && size != 4) || phys % size != 0 ||
        phys >= 0x800000u)
        return 0;
    const uint32_t m = mask & size_mask(size);
    s.ram_gates[s.ram_gate_count++] = RamGate{phys, size, m, value & m};
    // A new gate counts as shut until a vblank has read it, so the scale falls to 1 at once.
    s.ram_open = 0;
    reevaluate();
    return 1;
}

void psx_guest_cycle_scale_ram_gate_clear(void)
{
    s_cycle_scale.ram_gate_count = 0;
    reevaluate();
}

void psx_guest_cycle_scale_vblank(void)
{
    CycleScaleState &s = s_cycle_scale;
    if (s.ram_gate_count == 0 || !s.ram_reader)
        return;
    int open = 1;
    for (uint32_t i = 0; i < s.ram_gate_count && open; ++i) {
        const RamGate &g = s.ram_gates[i];
        open = (s.ram_reader(g.phys, g.size) & g.mask) == g.value;
    }
    if (open != s.ram_open) {
        s.ram_open = open;
        reevaluate();
    }
}

uint32_t psx_guest_cycle_scale(void)
{
    return s_cycle_scale.live;
}

uint32_t psx_mod_guest_cycle_scale(void)
{
    return s_cycle_scale.live;
}

uint32_t psx_guest_cycle_scale_config(void)
{
    return s_cycle_scale.config;
}

void psx_guest_cycle_scale_snapshot(uint32_t out[3])
{
    out[0] = g_psx_gcs_frac;
    out[1] = static_cast<uint32_t>(s_cycle_scale.open);
    out[2] = static_cast<uint32_t>(s_cycle_scale.ram_open);
}

void psx_guest_cycle_scale_restore(const uint32_t in[3])
{
    // The gates go first: reevaluate may change the live scale, which zeroes the fraction, so the
    // saved fraction is written last, and as 0 at 1:1.
    s_cycle_scale.open = in[1] != 0;
    s_cycle_scale.ram_open = in[2] != 0;
    reevaluate();
    g_psx_gcs_frac = g_psx_gcs_recip_q16 == kOneToOne ? 0 : (in[0] & 0xFFFFu);
}
}
