// The guest memory bus: backing stores, address decode, guest and host
// stores with their side effects, and the BIOS image load.
#include "psx_memory.h"

#include "code_tracking.h"
#include "console_devices.h"
#include "dma_access.h"
#include "memory_internal.h"
#include "mmio.h"
#include "psx_bios.h"
#include "psx_cpu.h"
#include "psx_mod_memory.h"
#include "store_sites.h"
#include "core/base/fatal.h"
#include "core/base/psx_env.h"
#include "core/base/written_pages.h"
#include "core/exec/exception.h"
#include "core/exec/exec_state.h"
#include "core/exec/host_hooks.h"
#include "core/exec/overlay_hooks.h"
#include "core/time/icache.h"
#include "core/time/video_timing.h"
#include "platform/zeroed_pages.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "guest memory is stored little-endian");

namespace {

constexpr uint32_t kKseg2 = 0xC0000000u;
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kSio0Status = 0x1F801044u;
constexpr uint32_t kRamWindowEnd = 0x7FFFFFu;
// The RAM window's pages, and where the window lies in the address space.
constexpr uint32_t kStorePageMask = (1u << PSX_CODE_PAGE_SHIFT) - 1;
constexpr uint32_t kRamWindowPages = (kRamWindowEnd + 1) >> PSX_CODE_PAGE_SHIFT;
constexpr uint32_t kRamSegments[] = {0x00000000u, 0x80000000u, 0xA0000000u};
constexpr uint32_t kExp1Lo = 0x1F000000u, kExp1Hi = 0x1F7FFFFFu;
constexpr uint32_t kExp3Lo = 0x1FA00000u, kExp3Hi = 0x1FBFFFFFu;
constexpr uint32_t kScratchLo = 0x1F800000u, kScratchHi = 0x1F8003FFu;
constexpr uint32_t kIoLo = 0x1F801000u, kIoHi = 0x1F803FFFu;
constexpr uint32_t kBiosLo = 0x1FC00000u, kBiosHi = 0x1FC7FFFFu;
constexpr uint32_t kGpuArenaHi = 0x00FFFFFFu;

uint32_t load_le(const uint8_t *p, uint32_t size)
{
    uint32_t v = 0;
    std::memcpy(&v, p, size);
    return v;
}

void store_le(uint8_t *p, uint32_t value, uint32_t size)
{
    std::memcpy(p, &value, size);
}

uint32_t all_ones(uint32_t size)
{
    return size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1u;
}

// Physical address with RAM mirrors folded: the active RAM repeats through
// the first 8 MiB of every segment.
uint32_t phys_of(uint32_t address)
{
    uint32_t p = address & kPhysMask;
    return p <= kRamWindowEnd ? p & g_psx_ram_mask : p;
}

// Rows of the map above RAM that hold memory: the two mod arenas (over
// their used parts only), the scratchpad and the BIOS ROM.
uint8_t *decode_high_memory(uint32_t p, uint32_t size)
{
    if (p >= PSX_GPU_DMA_ARENA_PHYS && p <= kGpuArenaHi)
        if (uint8_t *span = psx_gpu_dma_arena_span(p - PSX_GPU_DMA_ARENA_PHYS, size))
            return span;
    if (p - PSX_MOD_ARENA_PHYS < PSX_MOD_ARENA_BYTES)
        if (uint8_t *span = psx_mod_arena_span(p - PSX_MOD_ARENA_PHYS, size))
            return span;
    return nullptr;
}

// Rows 4 to 10 of the map for a read above the RAM window. The register
// window, which no arena overlaps, is looked at first: device polling
// reads it most. Inlined into each reader of a known width.
[[gnu::always_inline]] inline uint32_t read_high(uint32_t p, uint32_t size)
{
    if (p >= kIoLo && p <= kIoHi)
        return mmio_read_sized(p, size);
    if (const uint8_t *span = decode_high_memory(p, size))
        return load_le(span, size);
    // Nothing drives the expansion bus in regions 1 and 3: it reads all ones.
    if ((p >= kExp1Lo && p <= kExp1Hi) || (p >= kExp3Lo && p <= kExp3Hi))
        return all_ones(size);
    if (p >= kScratchLo && p <= kScratchHi)
        return load_le(&g_memory.scratchpad[p - kScratchLo], size);
    if (p >= kBiosLo && p <= kBiosHi)
        return load_le(&g_memory.bios_rom[p - kBiosLo], size);
    return 0;
}

// Rows 4 to 10 of the map for a store above the RAM window, the register
// window first.
void write_high(uint32_t p, uint32_t value, uint32_t size)
{
    if (p >= kIoLo && p <= kIoHi) {
        mmio_write_sized(p, value, size);
        return;
    }
    if (uint8_t *span = decode_high_memory(p, size)) {
        store_le(span, value, size);
        return;
    }
    if (p >= kExp1Lo && p <= kExp1Hi)
        return;
    if (p >= kScratchLo && p <= kScratchHi) {
        if (g_dma_exec_depth || g_host_store_depth)
            g_psx_devices.pgxp_invalidate_word(p);
        store_le(&g_memory.scratchpad[p - kScratchLo], value, size);
        return;
    }
}

[[gnu::always_inline]] inline uint32_t raw_read(uint32_t address, uint32_t size)
{
    if (size == 4 && address == PSX_CACHE_CTRL_ADDR)
        return g_memory.cache_ctrl;
    if (address >= kKseg2)
        return 0;
    uint32_t p = phys_of(address);
    if (p > kRamWindowEnd)
        return read_high(p, size);
    uint32_t value = load_le(&g_memory.ram[p], size);
    if (size == 4 && g_ram_read_watch_active)
        g_psx_host.debug_trace_ram_read_watch(p, value);
    return value;
}

// The retail SCPH-1001 image is active: its kernel and shell get the store
// filters below.
bool scph1001_relocated_store()
{
    static const uint32_t kScph1001Crc = PSX_SCPH1001_CRC32;
    return psx_bios_image.crc32 == kScph1001Crc;
}

uint32_t ram_word(uint32_t p)
{
    return load_le(&g_memory.ram[p], 4);
}

uint32_t rom_word(uint32_t offset)
{
    return load_le(&g_memory.bios_rom[offset], 4);
}

// Code at `pc` in RAM is still the BIOS's own copy from ROM `rom_offset`.
bool ram_code_matches_rom(uint32_t pc, uint32_t rom_offset)
{
    return ram_word(pc & kPhysMask & g_psx_ram_mask) == rom_word(rom_offset);
}

// Word stores that the SCPH-1001 kernel and the boot code make to the low
// boot words after the game has started, which would clobber them.
bool store_filtered(uint32_t p)
{
    const uint32_t pc = g_debug_last_store_pc;
    if (p <= 0xF && pc == 0x00000F00u)
        return scph1001_relocated_store() && ram_code_matches_rom(0xF00, 0x10A00);
    if (p != 0)
        return false;
    switch (pc) {
    case 0x80012434u: case 0x800125ACu: case 0xBFC04E90u:
    case 0xBFC04EF0u: case 0xBFC05164u: case 0xBFC0D634u:
        return true;
    case 0x80056EB4u: case 0x800585E4u: case 0x80058788u: case 0x80059C50u:
        return scph1001_relocated_store() && ram_code_matches_rom(pc, (pc & kPhysMask) - 0x18000u);
    default:
        return false;
    }
}

bool card_evcb_protect_on()
{
    static PsxEnvSwitch s_switch = PSX_ENV_SWITCH("PSX_VORN_CARD_EVCB_PROTECT", PSX_ENV_BEGINS_WITH_1);
    return psx_env_switch(&s_switch);
}

// Keeps the SCPH-1001 kernel from turning a memory-card hardware event back
// from 0x4000 to 0x2000 at pc 0x1CE4 (opt-in).
bool card_evcb_store_dropped(uint32_t p, uint32_t value)
{
    if (g_debug_last_store_pc != 0x00001CE4u || value != 0x2000u || p < 4 || p > 0x7FFFF7u)
        return false;
    if (!card_evcb_protect_on() || !g_psx_host.trace_game_started() || !scph1001_relocated_store())
        return false;
    if (ram_word(0x1CE4) != rom_word(0x117E4))
        return false;
    if (ram_word(p) != 0x4000u || ram_word(p - 4) != 0xF0000011u || ram_word(p + 8) != 0x2000u)
        return false;
    const uint32_t spec = ram_word(p + 4);
    return spec == 4 || spec == 0x100 || spec == 0x200 || spec == 0x2000 || spec == 0x8000;
}

void d44_note(uint32_t old_value, uint32_t new_value)
{
    const uint64_t seq = g_d44_seq++;
    PsxD44Record &r = g_d44_ring[seq % PSX_D44_RING_SIZE];
    r.seq = seq;
    r.new_value = new_value;
    r.old_value = old_value;
    r.store_pc = g_debug_last_store_pc;
    r.dma_depth = g_dma_exec_depth;
    r.dma_channel = g_dma_cur_ch;
    r.dma_madr = g_dma_cur_madr;
    r.dma_bcr = g_dma_cur_bcr;
    r.frame = static_cast<uint32_t>(s_frame_count);
}

// Whether a store to p's page needs nothing but the write as things stand:
// no note of the page by code tracking, the boot-word filters, the D44
// ring or a store site, and nothing that observes every store.
bool store_page_plain_now(uint32_t p)
{
    const uint32_t page = p >> PSX_CODE_PAGE_SHIFT;
    if (page == (PSX_D44_WATCH_ADDR >> PSX_CODE_PAGE_SHIFT) || code_tracking_page_watched(page) ||
        memory_store_site_page(p))
        return false;
    return !g_psx_track_last_store && !g_psx_render_pass_active && !g_overlay_flush_pending_cycles &&
           !*g_psx_devices.card_data_writes_armed && !card_evcb_protect_on();
}

// The store-map bytes of RAM offset p's page and of all its aliases: the
// mirrors of the active RAM size across the 8 MiB window, in KUSEG, KSEG0
// and KSEG1.
void store_map_set(uint32_t p, uint8_t value)
{
    const uint32_t page = p & g_psx_ram_mask & ~kStorePageMask;
    for (const uint32_t segment : kRamSegments)
        for (uint32_t mirror = 0; mirror <= kRamWindowEnd; mirror += g_psx_ram_mask + 1)
            g_psx_store_map[(segment | mirror | page) >> PSX_CODE_PAGE_SHIFT] = value;
}

void ram_store(uint32_t p, uint32_t value, uint32_t size)
{
    if (size == 4) {
        if (card_evcb_store_dropped(p, value))
            return;
        if (p == PSX_D44_WATCH_ADDR)
            d44_note(ram_word(p), value);
    }
    const uint32_t pc = g_dma_exec_depth && g_dma_initiator_pc ? g_dma_initiator_pc : g_debug_last_store_pc;
    g_psx_host.trace_parity_write(p, size, pc);
    g_psx_devices.card_data_writes_check(p, value, size);
    dirty_ram_mark_kernel_write(p);
    text_guard_note_write(p, value, size);
    overlay_watch_note_write(p, size);
    if (g_dma_exec_depth || g_host_store_depth)
        g_psx_devices.pgxp_invalidate_word(p);
    store_le(&g_memory.ram[p], value, size);
    if (!g_dma_exec_depth && !g_host_store_depth && store_page_plain_now(p))
        store_map_set(p, 1); // later stores go straight in
}

uint32_t mask_to(uint32_t value, uint32_t size)
{
    return size == 4 ? value : value & all_ones(size);
}

// `value` is the whole register a byte or halfword store drives on the bus:
// the I/O registers see all of it, memory only the stored bytes.
void raw_write(uint32_t address, uint32_t value, uint32_t size)
{
    ++g_guest_store_count;
    if (g_psx_track_last_store) {
        if (size == 4) {
            g_guest_last_store_addr = address;
            g_guest_last_store_val = value;
        } else {
            g_guest_last_store_addr = 0xFFFFFFFFu;
        }
    }
    if (memory_store_is_cache_isolated()) {
        memory_isolated_cache_store(address, mask_to(value, size), size);
        return;
    }
    if (size == 4 && address == PSX_CACHE_CTRL_ADDR) {
        g_memory.cache_ctrl = value;
        return;
    }
    if (address >= kKseg2)
        return;
    const uint32_t p = phys_of(address);
    if (size == 4 && g_psx_host.trace_game_started() && store_filtered(p))
        return;
    if (p > kRamWindowEnd)
        write_high(p, value, size);
    else
        ram_store(p, mask_to(value, size), size);
}

bool dma_executing()
{
    return g_dma_exec_depth != 0;
}

bool lockstep_records()
{
    return g_ls_mode == 1 && !g_memory.ls_op_active && !g_ls_suppress_record && !dma_executing();
}

// Slot read: lockstep replay answers from its log, data-shard capture and
// lockstep recording observe the access, everything else is the raw read.
[[gnu::always_inline]] inline uint32_t slot_read(uint32_t address, uint32_t size, bool shard_note)
{
    if (g_ls_mode == 2)
        return g_psx_overlay.lockstep_read(address, size, 0);
    if (shard_note && g_ds_recording && !dma_executing() && !psx_get_in_exception())
        g_psx_overlay.shard_read(address, size);
    if (lockstep_records()) {
        g_memory.ls_op_active = 1;
        const uint32_t value = raw_read(address, size);
        g_memory.ls_op_active = 0;
        if (!psx_get_in_exception())
            g_psx_overlay.lockstep_read(address, size, value);
        return value;
    }
    return raw_read(address, size);
}

void slot_write(uint32_t address, uint32_t value, uint32_t size)
{
    if (!g_dma_exec_depth && !g_host_store_depth)
        value = memory_store_site_answer(g_debug_last_store_pc, address, value);
    if (g_overlay_flush_pending_cycles)
        g_overlay_flush_pending_cycles();
    if (g_psx_render_pass_active) {
        render_pass_store(address, mask_to(value, size), size);
        return;
    }
    if (g_ls_mode == 2) {
        g_psx_overlay.lockstep_write(address, size, mask_to(value, size));
        return;
    }
    if (size != 1 && g_ds_recording) {
        if (dma_executing())
            g_psx_overlay.shard_dma_write();
        else if (!psx_get_in_exception())
            g_psx_overlay.shard_write(address, size);
    }
    if (lockstep_records()) {
        if (!psx_get_in_exception())
            g_psx_overlay.lockstep_write(address, size, mask_to(value, size));
        g_memory.ls_op_active = 1;
        raw_write(address, value, size);
        g_memory.ls_op_active = 0;
        return;
    }
    raw_write(address, value, size);
}

void host_write(uint32_t address, uint32_t value, uint32_t size)
{
    ++g_host_store_depth;
    slot_write(address, value, size);
    --g_host_store_depth;
}

// Reads the BIOS image into the ROM store; refuses a file that is not
// exactly the ROM's size.
void load_bios_image(const char *path)
{
    std::FILE *file = std::fopen(path, "rb");
    if (!file) {
        psx_fatal_exit("FATAL: cannot open BIOS file: %s", path);
    }
    size_t got = std::fread(g_memory.bios_rom, 1, PSX_BIOS_BYTES, file);
    // One byte past the ROM size tells a longer file from an exact one.
    uint8_t extra = 0;
    const bool longer = got == PSX_BIOS_BYTES && std::fread(&extra, 1, 1, file) == 1;
    if (longer) {
        std::fseek(file, 0, SEEK_END);
        const long end = std::ftell(file);
        got = end > 0 ? static_cast<size_t>(end) : got + 1;
    }
    std::fclose(file);
    if (got != PSX_BIOS_BYTES) {
        psx_fatal_exit("FATAL: BIOS file %s is %zu bytes (expected %d)", path, got, static_cast<int>(PSX_BIOS_BYTES));
    }
}

// The RAM cleared without reading it, most of it never being used.
void clear_ram()
{
    memory_zero_block(g_memory.ram, sizeof g_memory.ram);
}

} // namespace

MemoryState g_memory;

// ---- Module state shared with other files ----
extern "C" {
uint8_t *g_psx_ram = g_memory.ram;
uint32_t g_psx_ram_size = PSX_RAM_2MB;
uint32_t g_psx_ram_mask = PSX_RAM_2MB - 1;

uint32_t mem_ctrl[16];
uint32_t i_stat;
uint32_t i_mask;

uint64_t g_guest_store_count;
uint8_t g_psx_store_map[PSX_STORE_MAP_PAGES];
uint8_t g_psx_store_map_closed[PSX_STORE_MAP_PAGES];
int32_t g_psx_track_last_store;
uint32_t g_guest_last_store_addr;
uint32_t g_guest_last_store_val;
int32_t g_host_store_depth;
void (*g_overlay_flush_pending_cycles)(void);

PsxFastRam g_psx_fast_ram;

// The views are written field by field from the values just made: a copy
// of the whole struct would read it back in wide loads that span the
// fields' own stores, and such a load waits until the stores before it
// (many, after device service) have left the store buffer.
static_assert(sizeof(PsxFastRam) == 64, "psx_fast_ram_reopen copies each field of the view");

void psx_fast_ram_reopen(const CPUState *cpu, PsxFastRam *into)
{
    PsxFastRam f = psx_fast_ram_open(cpu);
    f.taken = g_psx_fast_ram.taken + 1;
    PsxFastRam *const views[] = {&g_psx_fast_ram, into};
    for (PsxFastRam *g : views) {
        g->taken = f.taken;
        g->ram = f.ram;
        g->store_map = f.store_map;
        g->plain_host = f.plain_host;
        g->plain_page = f.plain_page;
        g->kseg0_host = f.kseg0_host;
        g->kseg0_span = f.kseg0_span;
        g->mask = f.mask;
        g->loads = f.loads;
    }
}

uint64_t g_d44_seq;
PsxD44Record g_d44_ring[PSX_D44_RING_SIZE];

uint32_t g_dma_initiator_pc = 0;
uint32_t g_dma_cur_ch = 0xFFFFFFFFu;
uint32_t g_dma_cur_madr = 0;
uint32_t g_dma_cur_bcr = 0;
}

bool memory_store_is_cache_isolated()
{
    return g_memory.sr && (*g_memory.sr & PSX_SR_ISOLATE_CACHE) && !dma_executing() && g_host_store_depth == 0;
}

void memory_isolated_cache_store(uint32_t address, uint32_t value, uint32_t size)
{
    if (g_ls_mode == 1)
        g_psx_overlay.lockstep_unreplayable();
    psx_icache_isc_store(g_memory.cache_ctrl, address, value);
    if ((g_memory.cache_ctrl & 0x81u) == 0x80u)
        for (uint32_t i = 0; i < size; ++i)
            g_memory.scratchpad[(address + i) & 0x3FFu] = static_cast<uint8_t>(value >> (8 * i));
}

extern "C" {

uint32_t psx_read_word(uint32_t address)
{
    return slot_read(address, 4, true);
}

// The slot read of a halfword, out of line so that the serial status poll
// in psx_read_half sets up no frame for it.
[[gnu::noinline]] static uint32_t read_half_slot(uint32_t address)
{
    return slot_read(address, 2, true);
}

uint32_t psx_read_half(uint32_t address)
{
    // The serial status poll skips the slot's and the map's steps when none
    // applies: no lockstep or data-shard recording observes it, and a
    // register address below KSEG2 is its physical address masked.
    if (mmio_is_sio0_status(address & kPhysMask) && address < kKseg2 && !(g_ls_mode | g_ds_recording))
        return mmio_read_sio0_status(address & kPhysMask);
    return read_half_slot(address);
}

uint32_t psx_poll_passes(CPUState *cpu, uint32_t address, uint32_t size, uint32_t value, uint32_t cost,
                         uint32_t checks, uint32_t most)
{
    // SIO0's status halfword alone, read through the bus's own slot and its
    // direct path, with nothing recording, watching or slicing.
    if (size != 2 || address >= kKseg2 || (address & kPhysMask) != kSio0Status || cpu->read16 != psx_read_half ||
        (g_ls_mode | g_ls_replay_active | g_ds_recording | g_ram_read_watch_active | g_dma_exec_depth |
         g_psx_precise_slice | g_event_step_conservative) != 0)
        return 0;
    // Every block charge of the passes plain and below the device deadline,
    // and below the attention deadline or each block-end check a watched one
    // that the last check made repeats.
    if (!g_psx_charge_plain || g_psx_gcs_recip_q16 != 0x10000u || cost == 0)
        return 0;
    const uint64_t now = psx_cycle_count;
    uint64_t limit = std::min(psx_plain_charge_cycle, psx_attention_cycle);
    bool watched = false;
    if (now >= limit) {
        limit = psx_plain_charge_cycle;
        most = std::min(most, psx_watched_checks_room(cpu, checks, &limit));
        watched = true;
    }
    if (now >= limit)
        return 0;
    const uint64_t by_clock = (limit - 1 - now) / cost;
    const uint32_t passes = mmio_sio0_status_skip_reads(value, uint32_t(std::min<uint64_t>(most, by_clock)));
    psx_cycle_count = now + uint64_t(passes) * cost;
    if (watched)
        psx_watched_checks_made(passes * checks);
    return passes;
}

uint32_t psx_read_byte(uint32_t address)
{
    return slot_read(address, 1, false);
}

void psx_write_word(uint32_t address, uint32_t value)
{
    slot_write(address, value, 4);
}

void psx_write_half(uint32_t address, uint32_t value)
{
    slot_write(address, value, 2);
}

void psx_write_byte(uint32_t address, uint32_t value)
{
    slot_write(address, value, 1);
}

uint32_t psx_read_word_raw(uint32_t address)
{
    return raw_read(address, 4);
}

uint32_t psx_read_half_raw(uint32_t address)
{
    return raw_read(address, 2);
}

void psx_write_word_raw(uint32_t address, uint32_t value)
{
    raw_write(address, value, 4);
}

void psx_write_half_raw(uint32_t address, uint32_t value)
{
    raw_write(address, value, 2);
}

void psx_write_byte_raw(uint32_t address, uint32_t value)
{
    raw_write(address, value, 1);
}

void psx_host_write_word(uint32_t address, uint32_t value)
{
    host_write(address, value, 4);
}

void psx_host_write_half(uint32_t address, uint32_t value)
{
    host_write(address, value, 2);
}

void psx_host_write_byte(uint32_t address, uint32_t value)
{
    host_write(address, value, 1);
}

uint32_t psx_peek_word_untraced(uint32_t address)
{
    return psx_read_word_raw(address);
}

int psx_peek_word(uint32_t address, uint32_t *out)
{
    if (address >= kKseg2 || (address & 3u))
        return 0;
    const uint32_t p = address & 0x1FFFFFFCu;
    uint32_t value;
    if (p <= kRamWindowEnd) {
        const uint32_t offset = p & g_psx_ram_mask;
        if (g_psx_ram_size - offset < 4)
            return 0;
        value = ram_word(offset);
    } else if (p - kScratchLo <= PSX_SCRATCHPAD_BYTES - 4) {
        value = load_le(&g_memory.scratchpad[p - kScratchLo], 4);
    } else if (p - kBiosLo <= PSX_BIOS_BYTES - 4) {
        value = rom_word(p - kBiosLo);
    } else {
        return 0;
    }
    if (out)
        *out = value;
    return 1;
}

uint32_t psx_guest_read_word(uint32_t address)
{
    return psx_read_word(address);
}

uint32_t psx_guest_read_half(uint32_t address)
{
    return psx_read_half(address);
}

uint32_t psx_guest_read_byte(uint32_t address)
{
    return psx_read_byte(address);
}

void memory_init(const char *bios_path)
{
    psx_ram_apply_size_request();
    clear_ram();
    std::memset(g_memory.scratchpad, 0, sizeof g_memory.scratchpad);
    std::memset(mem_ctrl, 0, sizeof mem_ctrl);
    g_memory.ram_size_reg = 0;
    g_memory.io_bus_word = 0;
    i_stat = 0;
    i_mask = 0;
    dirty_ram_reset_for_boot();
    psx_kernel_bless_reset_for_boot();
    load_bios_image(bios_path);
    uint32_t sum = 0;
    for (uint32_t offset = 0; offset < PSX_BIOS_BYTES; offset += 4)
        sum += rom_word(offset);
    g_memory.bios_checksum = sum;
}

void memory_zero_block(void *block, size_t bytes)
{
    constexpr size_t kSmall = 128 * 1024; // holds a whole page of any size up to 64 KiB
    if (bytes < kSmall) {
        psx_clear_written_pages(block, bytes);
        return;
    }
    size_t head = 0, tail = 0;
    if (!psx::zeroed_pages_renew(block, bytes, &head, &tail))
        psx_fatal_exit("FATAL: the system refused fresh zero pages for %zu bytes of the console's memory", bytes);
    uint8_t *bytes_of = static_cast<uint8_t *>(block);
    psx_clear_written_pages(bytes_of, head);
    psx_clear_written_pages(bytes_of + bytes - tail, tail);
}

uint8_t *memory_get_ram_ptr(void)
{
    return g_memory.ram;
}

uint8_t *memory_get_scratchpad_ptr(void)
{
    return g_memory.scratchpad;
}

const uint8_t *memory_get_bios_ptr(void)
{
    return g_memory.bios_rom;
}

uint32_t memory_get_ram_bytes(void)
{
    return g_psx_ram_size;
}

uint32_t memory_get_bios_checksum(void)
{
    return g_memory.bios_checksum;
}

int psx_ram_8mb_active(void)
{
    return g_psx_ram_size > PSX_RAM_2MB;
}

int psx_mod_set_main_ram_8mb(int on)
{
    g_memory.ram_8mb_requested = on != 0;
    return 1;
}

void psx_ram_reset_size_request(void)
{
    g_memory.ram_8mb_requested = 0;
}

uint32_t psx_ram_apply_size_request(void)
{
    g_psx_ram_size = g_memory.ram_8mb_requested ? PSX_RAM_STORE_BYTES : PSX_RAM_2MB;
    g_psx_ram_mask = g_psx_ram_size - 1;
    memory_store_pages_watch_all();
    return PSX_RAM_2MB;
}

void memory_set_sr_ptr(uint32_t *sr)
{
    g_memory.sr = sr;
}

uint32_t memory_get_sr(void)
{
    return g_memory.sr ? *g_memory.sr : 0;
}

void memory_store_pages_watch_all(void)
{
    for (const uint32_t segment : kRamSegments)
        std::memset(&g_psx_store_map[segment >> PSX_CODE_PAGE_SHIFT], 0, kRamWindowPages);
}

void memory_store_page_watch(uint32_t page)
{
    if (page < kRamWindowPages)
        store_map_set(page << PSX_CODE_PAGE_SHIFT, 0);
}

void memory_clear_low_boot_scratch(void)
{
    std::memset(g_memory.ram, 0, 16);
}

} // extern "C"
