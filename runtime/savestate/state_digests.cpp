// Per-device state digests over the units' save-state sections, the
// machine's RAMs and the core's registers and clocks.
#include "state_digests.h"

#include "savestate_hooks.h"
#include "state_units.h"
#include "core/base/psx_env.h"
#include "core/base/state_visit.h"
#include "core/bus/code_tracking.h"
#include "core/bus/psx_memory.h"
#include "core/time/icache.h"
#include "core/time/interrupts.h"
#include "core/time/timers.h"
#include "devices/checksum/psx_checksum.h"
#include "devices/sio/sio.h"
#include "devices/spu/spu.h"
#include "gpu/gpu_ports.h"

#include <cstdio>
#include <cstring>

namespace {

// Reduces live machine state to CRC-32 values from three kinds of input: sections serialised on
// request through the unit table, memory read in place, and registers or counters read by value.
// Helpers digest one part each, and the combining functions feed those 32-bit results into a
// further CRC, so the order of feeding is part of the result and has to match on both sides of a
// comparison. Section digests go through the table's per-unit buffers, which are rewritten on each
// request. A section that cannot be produced counts as 0 and raises no error.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "word arrays are fed as their little-endian bytes");

// These ids have to match the section_id column of the unit table. An id missing there gives a
// null section, and so a digest of 0 without any message.
constexpr uint32_t kGpuSection = 7;
constexpr uint32_t kSpuSection = 9;
constexpr uint32_t kCdromSection = 11;
constexpr uint32_t kDmaSection = 12;
constexpr uint32_t kSioSection = 13;
constexpr uint32_t kMdecSection = 15;
constexpr uint32_t kGpuTrailingBytes = 12; // the 24-bit display's present bookkeeping
// 1,048,576 bytes, which is 1024 x 512 pixels of 16 bits. The pointer from gpu_get_vram has to
// cover that much.
constexpr uint32_t kVramBytes = 1024 * 1024;
constexpr uint32_t kCop0Sr = 12, kCop0Cause = 13, kCop0Epc = 14;

// One running CRC-32 fed with values as their little-endian bytes.
struct Crc {
    // The hasher is built on the sink, so the sink has to be declared first. Values put through
    // the hasher and bytes fed directly then continue the same CRC.
    Crc32Sink sink;
    StateHasher<Crc32Sink> hasher{sink};

    void u32(uint32_t v) { hasher.put<4>(v); }
    void u64(uint64_t v) { hasher.put<8>(v); }
    void bytes(const void *p, uint64_t n) { sink.feed(p, n); }
    // Taking the array by reference keeps its length in the type, so sizeof covers every word. A
    // plain pointer does not compile here.
    template <size_t N> void words(const uint32_t (&w)[N]) { bytes(w, sizeof w); }
    uint32_t value() const { return sink.value(); }
};

struct Section {
    uint8_t *bytes; // the unit's buffer: the digests may change it
    uint32_t size;
};

// An unknown id needs no check here, since the table's section function accepts a null unit and
// returns null. The bytes stay valid until the same unit's section is requested again.
Section section(uint32_t id)
{
    uint32_t size = 0;
    const uint8_t *bytes = psx_state_unit_section(psx_state_unit_by_section(id), &size);
    return {const_cast<uint8_t *>(bytes), bytes ? size : 0};
}

uint32_t section_crc(uint32_t id)
{
    const Section s = section(id);
    return s.bytes ? crc32_compute(s.bytes, s.size) : 0;
}

// Of the COP0 registers only SR, CAUSE and EPC are fed, so a difference in another one does not
// show in this part.
uint32_t cpu_part(const CPUState &cpu)
{
    Crc c;
    c.words(cpu.gpr);
    c.u32(cpu.pc);
    c.u32(cpu.hi);
    c.u32(cpu.lo);
    c.u32(cpu.cop0[kCop0Sr]);
    c.u32(cpu.cop0[kCop0Cause]);
    c.u32(cpu.cop0[kCop0Epc]);
    c.words(cpu.gte_data);
    c.words(cpu.gte_ctrl);
    return c.value();
}

uint32_t clk_part()
{
    Crc c;
    c.u64(psx_cycle_count);
    c.u32(i_stat);
    c.u32(i_mask);
    c.u32(interrupts_get_cycles_since_vblank());
    c.words(g_psx_icache_tv);
    return c.value();
}

uint32_t tim_part()
{
    // The counts and targets are 16-bit arrays and go in as 6 bytes each without widening. With
    // three 12-byte word arrays that makes 48 bytes.
    uint16_t count[3], target[3];
    uint32_t mode[3], toggle[3], frac[3];
    timers_get_snapshot(count, mode, target, toggle, frac);
    Crc c;
    c.bytes(count, sizeof count);
    c.words(mode);
    c.bytes(target, sizeof target);
    c.words(toggle);
    c.words(frac);
    return c.value();
}

uint32_t ram_part()
{
    const uint8_t *ram = memory_get_ram_ptr();
    return ram ? crc32_compute(ram, memory_get_ram_bytes()) : 0;
}

uint32_t dirty_part()
{
    const uint32_t n = dirty_ram_get_bitmap_word_count();
    // An empty bitmap is reported as a plain 0, not as the CRC of no input.
    if (n == 0)
        return 0;
    Crc c;
    for (uint32_t i = 0; i < n; ++i)
        c.u32(dirty_ram_get_bitmap_word(i));
    return c.value();
}

// PSX_RB_SPU_DIG_REGS_ONLY: on only for exactly "1", read once (and again
// after psx_env_forget_all, which resets the marker).
bool spu_regs_only()
{
    static PsxEnvSwitch s_marker = PSX_ENV_SWITCH("PSX_RB_SPU_DIG_REGS_ONLY", PSX_ENV_BEGINS_WITH_1);
    static bool s_on = false;
    if (s_marker.state < 0) {
        psx_env_switch(&s_marker);
        // The text is compared whole, so a value such as "10" leaves SPU RAM in the digest.
        const char *value = psx_env_text(s_marker.name);
        s_on = value && std::strcmp(value, "1") == 0;
        if (s_on)
            std::fprintf(stderr, "velmorant: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 \u2014 skip SPU RAM "
                                 "in spu/aux)\n");
    }
    return s_on;
}

// The SIO section's digest and, when parts is given, its sub-blocks'.
uint32_t sio_digest(PsxSioDigestParts *parts)
{
    // A null section still goes through the call below, which clears the parts and returns 0.
    const Section sio = section(kSioSection);
    uint32_t ends[5];
    sio_snapshot_section_ends(ends);
    return netplay_sio_section_digest(sio.bytes, sio.size, ends, parts);
}

} // namespace

extern "C" {

void netplay_core_digest_parts(const CPUState *cpu, PsxCoreDigestParts *parts)
{
    // Cleared before the context check, so that a caller passing a null context reads zeros and
    // not stale values.
    if (parts)
        *parts = {};
    if (!cpu)
        return;
    PsxCoreDigestParts p = {cpu_part(*cpu), clk_part(), tim_part(), ram_part(), dirty_part(), 0, 0};
    Crc total;
    // The total runs over the 4-byte part digests, not over the underlying state again. Main RAM
    // is therefore read once per call.
    for (uint32_t part : {p.cpu, p.clk, p.tim, p.ram, p.dirty})
        total.u32(part);
    // A supplied mod digest of 0 still feeds four zero bytes, so the total tells "supplied and 0"
    // from "not supplied" although p.mod is 0 in both cases.
    if (g_savestate_host.mod_netplay_has_state_digest()) {
        p.mod = g_savestate_host.mod_netplay_state_digest();
        total.u32(p.mod);
    }
    p.total = total.value();
    if (parts)
        *parts = p;
}

uint32_t netplay_core_digest(const CPUState *cpu)
{
    // Needs no initialiser, because the call clears it even when cpu is null.
    PsxCoreDigestParts p;
    netplay_core_digest_parts(cpu, &p);
    return p.total;
}

uint32_t netplay_master_digest(const CPUState *cpu)
{
    if (!cpu)
        return 0;
    Crc c;
    c.u32(netplay_core_digest(cpu));
    c.u32(netplay_cdrom_digest());
    return c.value();
}

uint32_t netplay_av_digest(void)
{
    Crc c;
    // The lookup is dereferenced unchecked and relies on the GPU's entry staying in the table. An
    // empty section is skipped and VRAM still counts, whereas a non-empty section that cannot be
    // written makes the whole digest 0.
    if (psx_state_unit_by_section(kGpuSection)->bytes() != 0) {
        const Section gpu = section(kGpuSection);
        if (!gpu.bytes)
            return 0;
        // This changes the serialised copy, not the GPU, and the next request writes the section
        // afresh. The size check keeps the start of the range inside the buffer.
        if (gpu.size >= kGpuTrailingBytes)
            std::memset(gpu.bytes + gpu.size - kGpuTrailingBytes, 0, kGpuTrailingBytes);
        c.bytes(gpu.bytes, gpu.size);
    }
    if (const uint8_t *vram = gpu_get_vram())
        c.bytes(vram, kVramBytes);
    return c.value();
}

uint32_t netplay_cdrom_digest(void)
{
    return section_crc(kCdromSection);
}

uint32_t netplay_spu_regs_digest(void)
{
    return section_crc(kSpuSection);
}

uint32_t netplay_spu_digest(void)
{
    Crc c;
    // The section's CRC goes in as a 4-byte value, so even without SPU RAM this result is one CRC
    // step beyond netplay_spu_regs_digest.
    c.u32(netplay_spu_regs_digest());
    if (spu_regs_only())
        return c.value();
    const uint8_t *ram = spu_get_ram_ptr();
    const uint32_t bytes = spu_get_ram_bytes();
    if (ram && bytes)
        c.bytes(ram, bytes);
    return c.value();
}

uint32_t netplay_mdec_digest(void)
{
    return section_crc(kMdecSection);
}

uint32_t netplay_aux_digest(void)
{
    Crc c;
    c.u32(netplay_spu_digest());
    c.u32(netplay_mdec_digest());
    return c.value();
}

uint32_t netplay_spad_digest(void)
{
    const uint8_t *spad = memory_get_scratchpad_ptr();
    return spad ? crc32_compute(spad, PSX_SCRATCHPAD_BYTES) : 0;
}

uint32_t netplay_dma_digest(void)
{
    return section_crc(kDmaSection);
}

uint32_t netplay_sio_section_digest(const uint8_t *bytes, uint32_t size, const uint32_t ends[5],
                                    PsxSioDigestParts *parts)
{
    if (parts)
        *parts = {};
    if (!bytes || size == 0)
        return 0;
    // With ends 8, 40, 100, 120, 130 and size 130 the digest covers bytes 0 to 119 and leaves the
    // 10-byte tail out. If the last end were 128, all 130 bytes would count and the parts would
    // stay zero.
    const bool fits = ends[4] == size && ends[3] <= size;
    const uint32_t digest = crc32_compute(bytes, fits ? ends[3] : size);
    // Stricter than the check above: ends that go backwards among the first three blocks still
    // give a digest without the tail, but no parts. Without this check the length ends[i] - start
    // would wrap around.
    bool ordered = ends[4] == size;
    for (int i = 1; i < 5; ++i)
        ordered = ordered && ends[i] >= ends[i - 1];
    if (!parts || !ordered)
        return digest;
    uint32_t *out[5] = {&parts->header, &parts->pads, &parts->cards, &parts->transfer, &parts->tail};
    uint32_t start = 0;
    for (int i = 0; i < 5; ++i) {
        *out[i] = crc32_compute(bytes + start, ends[i] - start);
        // Blocks are contiguous, each starting where the previous one ended, and two equal ends
        // make an empty block.
        start = ends[i];
    }
    return digest;
}

uint32_t netplay_sio_digest(void)
{
    return sio_digest(nullptr);
}

void netplay_sio_digest_parts(PsxSioDigestParts *parts)
{
    if (parts)
        sio_digest(parts);
}

uint32_t netplay_baseline_ext_digest(void)
{
    Crc c;
    // A braced list is evaluated from left to right, so the units are serialised in the order
    // written.
    for (uint32_t part : {netplay_aux_digest(), netplay_cdrom_digest(), netplay_spad_digest(), netplay_dma_digest(),
                          netplay_sio_digest()})
        c.u32(part);
    return c.value();
}
}
