// Register decode. Every access first brings the devices to the current
// cycle, is counted and traced, then reaches the register it names: the
// memory-control words, RAM size and the interrupt controller's two
// registers are kept here, everything else belongs to a device.
//
// A byte or halfword store puts the whole stored register on the bus,
// shifted to the addressed lane, and each register takes what its own
// width covers of that bus word:
// - the 32-bit registers have no byte enables and take the whole word
//   (masked by their own width);
// - the SPU sits on a 16-bit bus whose controller splits a word access into
//   two halfword accesses at the address and the one after it; a byte
//   access is one halfword access at the halfword's address, a store
//   writing the halfword lane of the bus word;
// - the CD-ROM sits on an 8-bit bus that does not step the address: a
//   halfword or word access is two or four byte accesses at the same port,
//   lowest byte first;
// - the serial port's halfword registers take the halfword lane of a byte
//   store's bus word; its data register takes the stored byte.
// Narrow loads read the register whole and shift the addressed lane out.
// Expansion region 2 reads all ones; any other address that names no
// register reads 0 and writes nothing.
//
// The bus holds the last word it carried: what a store drove, what a read
// took off it. The interrupt controller's and the root counters' 16-bit
// registers drive only the low half, so a read of one finds in the upper
// half whatever the bus still holds there, as the console does.
#include "mmio.h"

#include "console_devices.h"
#include "memory_internal.h"
#include "psx_bios.h"
#include "psx_cpu.h"
#include "psx_memory.h"
#include "psx_mod_memory.h"
#include "core/base/diag_ring.h"
#include "core/exec/dispatch.h"
#include "core/exec/exception.h"
#include "core/exec/exec_state.h"
#include "core/exec/host_hooks.h"
#include "core/time/cycles.h"
#include "core/time/interrupts.h"
#include "core/time/timers.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kMemCtrlLo = 0x1F801000u;
constexpr uint32_t kMemCtrlHi = 0x1F80103Fu;
constexpr uint32_t kMemCtrlLastWord = 0x1F80103Cu;
constexpr uint32_t kSioLo = 0x1F801040u;
constexpr uint32_t kSioStat = 0x1F801044u; // SIO0's status word (mmio_is_sio0_status)
constexpr uint32_t kSio0Hi = 0x1F80104Fu;
constexpr uint32_t kSioHi = 0x1F80105Fu;
constexpr uint32_t kRamSize = 0x1F801060u;
constexpr uint32_t kIStat = 0x1F801070u;
constexpr uint32_t kIMask = 0x1F801074u;
constexpr uint32_t kDmaLo = 0x1F801080u;
constexpr uint32_t kDmaHi = 0x1F8010FFu;
constexpr uint32_t kTimersLo = 0x1F801100u;
constexpr uint32_t kTimersHi = 0x1F80112Fu;
constexpr uint32_t kTimersWordMask = 0x1F80113Cu;
constexpr uint32_t kCdromLo = 0x1F801800u;
constexpr uint32_t kCdromHi = 0x1F801803u;
constexpr uint32_t kGp0 = 0x1F801810u;
constexpr uint32_t kGp1 = 0x1F801814u;
constexpr uint32_t kMdecData = 0x1F801820u;
constexpr uint32_t kMdecCtrl = 0x1F801824u;
// Guest console output: the transmit register of serial channel A in
// expansion region 2, where the built-in BIOS writes its characters.
constexpr uint32_t kTtyPort = 0x1F802023u;
constexpr uint32_t kMdecHi = 0x1F801827u;
constexpr uint32_t kSpuLo = 0x1F801C00u;
constexpr uint32_t kSpuHi = 0x1F801FFFu;
constexpr uint32_t kExp2Lo = 0x1F802000u;
constexpr uint32_t kExp2Hi = 0x1F803FFFu;

constexpr uint32_t kIrqLines = 0x7FFu;
constexpr uint32_t kIStatAboveLines = 0xFFFFF800u;
constexpr uint32_t kLine7 = 1u << 7;

// The SCPH-1001 shell's drawing loop stores GP0 words at this pc; its code
// lives in RAM at the physical address, copied from the ROM offset.
constexpr uint32_t kShellGp0StorePc = 0x80050B1Cu;
constexpr uint32_t kShellLoopRamPhys = 0x00050B1Cu;
constexpr uint32_t kShellLoopRomOffset = 0x00038B1Cu;
constexpr int kRegA0 = 4;

constexpr uint32_t kTtyRingBytes = 65536;
constexpr uint32_t kTtyLineMax = 256;

// Guest console output: every byte in a ring, and the line being echoed.
struct GuestTty {
    DiagRing<char, kTtyRingBytes> ring;
    char line[kTtyLineMax + 16];
    uint32_t line_len;
};

// The I_MASK write trace with its line-7 counters, and the guest TTY.
struct MmioStats {
    DiagRing<PsxImaskTraceRecord, PSX_IMASK_TRACE_SIZE> imask_trace;
    uint32_t imask_bit7_set_count;
    uint32_t imask_bit7_clear_count;
    GuestTty tty;
};

MmioStats s_mmio_stats;

bool in(uint32_t p, uint32_t lo, uint32_t hi)
{
    return p >= lo && p <= hi;
}

uint32_t half_shift(uint32_t p)
{
    return 8u * (p & 2u);
}

uint32_t byte_shift(uint32_t p)
{
    return 8u * (p & 3u);
}

uint32_t width_mask(uint32_t size)
{
    return size == 4 ? 0xFFFFFFFFu : size == 2 ? 0xFFFFu : 0xFFu;
}

uint32_t &mem_ctrl_word(uint32_t p)
{
    return mem_ctrl[(p - kMemCtrlLo) >> 2];
}

// The bus word of a byte or halfword store of register value v to p.
uint32_t driven(uint32_t p, uint32_t v)
{
    return v << byte_shift(p);
}

// The halfword lane of bus word `bus` that a 16-bit register at p takes.
uint32_t half_lane(uint32_t p, uint32_t bus)
{
    return (bus >> half_shift(p)) & 0xFFFFu;
}

// ---- The bus word ----
// A 16-bit register's value with the upper half the bus holds.
uint32_t low_half_driven(uint32_t v)
{
    return (g_memory.io_bus_word & 0xFFFF0000u) | (v & 0xFFFFu);
}

// The lanes an access of `size` bytes at p moves, from bit `lane_shift` on.
uint32_t lane_shift(uint32_t p, uint32_t size)
{
    return 8u * (p & 3u & ~(size - 1u));
}

// What a read leaves on the bus: the lanes it took.
void bus_took(uint32_t p, uint32_t size, uint32_t value)
{
    const uint32_t sh = lane_shift(p, size), lanes = width_mask(size) << sh;
    g_memory.io_bus_word = (g_memory.io_bus_word & ~lanes) | ((value << sh) & lanes);
}

// ---- The root counters: a counter, a mode and a target word each ----
bool timer_register(uint32_t p)
{
    return (p & 0xCu) != 0xCu;
}

uint32_t timer_read32(uint32_t p)
{
    return timer_register(p) ? low_half_driven(timers_read(p)) : 0;
}

// The upper half of a register reads what the bus holds, reading nothing.
uint32_t timer_read16(uint32_t p)
{
    if (!(p & 2u))
        return timers_read(p);
    return timer_register(p) ? g_memory.io_bus_word >> 16 : 0;
}

// ---- The serial port ----
// Each port is a data register, a status word and halfword registers; the
// data register takes and gives its byte at any of its four addresses.
bool sio_data_register(uint32_t p)
{
    return (p & 0xCu) == 0;
}

[[gnu::always_inline]] inline uint32_t sio0_status_read16(uint32_t p)
{
    return half_lane(p, g_psx_devices.sio_read_status());
}

uint32_t sio_read16(uint32_t p)
{
    if (mmio_is_sio0_status(p))
        return sio0_status_read16(p);
    return g_psx_devices.sio_read(p);
}

uint32_t sio_read8(uint32_t p)
{
    if (sio_data_register(p))
        return g_psx_devices.sio_read(p & ~3u);
    const uint32_t base = mmio_is_sio0_status(p) ? kSioStat : p & ~1u;
    return (g_psx_devices.sio_read(base) >> (8u * (p - base))) & 0xFFu;
}

void sio_write8(uint32_t p, uint32_t v)
{
    if (sio_data_register(p))
        g_psx_devices.sio_write(p & ~3u, v & 0xFFu);
    else
        g_psx_devices.sio_write(p & ~1u, half_lane(p, driven(p, v)));
}

// ---- The SPU: halfword registers on a 16-bit bus ----
uint32_t spu_read32(uint32_t p)
{
    const uint32_t low = g_psx_devices.spu_read(p) & 0xFFFFu;
    return low | (g_psx_devices.spu_read(p + 2) & 0xFFFFu) << 16;
}

void spu_write32(uint32_t p, uint32_t v)
{
    g_psx_devices.spu_write(p, v & 0xFFFFu);
    g_psx_devices.spu_write(p + 2, v >> 16);
}

uint32_t spu_read8(uint32_t p)
{
    return (g_psx_devices.spu_read(p & ~1u) >> (8u * (p & 1u))) & 0xFFu;
}

void spu_write8(uint32_t p, uint32_t v)
{
    g_psx_devices.spu_write(p & ~1u, half_lane(p, driven(p, v)));
}

// ---- The CD-ROM: byte ports on an 8-bit bus ----
// `bytes` accesses of one port, the first giving the lowest byte.
uint32_t cdrom_read_repeated(uint32_t p, uint32_t bytes)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        value |= (g_psx_devices.cdrom_read(p) & 0xFFu) << (8u * i);
    return value;
}

void cdrom_write_repeated(uint32_t p, uint32_t v, uint32_t bytes)
{
    for (uint32_t i = 0; i < bytes; ++i)
        g_psx_devices.cdrom_write(p, (v >> (8u * i)) & 0xFFu);
}

// What an address without a register reads: all ones in expansion region 2
// (nothing drives the bus there), 0 elsewhere.
uint32_t unclaimed(uint32_t p, uint32_t size)
{
    return in(p, kExp2Lo, kExp2Hi) ? width_mask(size) : 0;
}

uint32_t read_istat()
{
    if (!g_psx_render_pass_active)
        g_psx_devices.sio_tick(0);
    return i_stat;
}

// A 0 bit in m clears that pending line; bits above the lines are ignored.
void acknowledge(uint32_t m)
{
    const uint32_t old = i_stat;
    i_stat = old & (m | kIStatAboveLines);
    if (old & ~i_stat)
        ++g_irq_ack_count;
    if ((old & 1u) && !(i_stat & 1u))
        ++g_vblank_ack_count;
    psx_irq_refresh_cause_ip2();
}

void trace_imask_write(uint32_t old, uint32_t now, uint32_t value, uint32_t enable, uint32_t width)
{
    PsxImaskTraceRecord &r = s_mmio_stats.imask_trace.append();
    r.old_mask = old;
    r.new_mask = now;
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.width = static_cast<uint8_t>(width);
    r.bit7_set = (enable & kLine7) && (value & kLine7) && !(old & kLine7);
    r.bit7_cleared = (old & kLine7) && !(now & kLine7);
    r.in_exception = static_cast<uint8_t>(psx_get_in_exception() != 0);
    s_mmio_stats.imask_bit7_set_count += r.bit7_set;
    s_mmio_stats.imask_bit7_clear_count += r.bit7_cleared;
}

bool shell_draw_loop_intact()
{
    uint32_t ram_word = 0, rom_word = 0;
    std::memcpy(&ram_word, memory_get_ram_ptr() + kShellLoopRamPhys, 4);
    std::memcpy(&rom_word, memory_get_bios_ptr() + kShellLoopRomOffset, 4);
    return ram_word == rom_word;
}

// ---- Reads by width ----
uint32_t decode_read32(uint32_t p)
{
    if (in(p, kMemCtrlLo, kMemCtrlLastWord))
        return mem_ctrl_word(p);
    if (in(p, kSioLo, kSioHi))
        return g_psx_devices.sio_read(p);
    if (p == kRamSize)
        return g_memory.ram_size_reg;
    if (p == kIStat)
        return low_half_driven(read_istat());
    if (p == kIMask)
        return low_half_driven(i_mask);
    if (in(p, kDmaLo, kDmaHi))
        return g_psx_devices.dma_read(p);
    if (in(p, kTimersLo, kTimersHi))
        return timer_read32(p);
    if (in(p, kCdromLo, kCdromHi))
        return cdrom_read_repeated(p, 4);
    if (p == kGp0)
        return g_psx_devices.gpu_read_gpuread();
    if (p == kGp1)
        return g_psx_devices.gpu_read_gpustat();
    if (p == kMdecData || p == kMdecCtrl)
        return g_psx_devices.mdec_read(p);
    if (in(p, kSpuLo, kSpuHi))
        return spu_read32(p);
    return unclaimed(p, 4);
}

uint32_t decode_read16(uint32_t p)
{
    const uint32_t sh = half_shift(p);
    if (in(p, kMemCtrlLo, kMemCtrlHi))
        return (mem_ctrl_word(p) >> sh) & 0xFFFFu;
    if (in(p, kSioLo, kSioHi))
        return sio_read16(p);
    if (in(p, kRamSize, kRamSize + 3))
        return (g_memory.ram_size_reg >> sh) & 0xFFFFu;
    if (in(p, kIStat, kIStat + 2))
        return (low_half_driven(read_istat()) >> sh) & 0xFFFFu;
    if (in(p, kIMask, kIMask + 2))
        return (low_half_driven(i_mask) >> sh) & 0xFFFFu;
    if (in(p, kDmaLo, kDmaHi))
        return (g_psx_devices.dma_read(p & ~3u) >> sh) & 0xFFFFu;
    if (in(p, kTimersLo, kTimersHi))
        return timer_read16(p);
    if (in(p, kCdromLo, kCdromHi))
        return cdrom_read_repeated(p, 2);
    if ((p & ~3u) == kGp0 || (p & ~3u) == kGp1)
        return (decode_read32(p & ~3u) >> sh) & 0xFFFFu;
    if (in(p, kMdecData, kMdecHi))
        return (g_psx_devices.mdec_read(p & kMdecCtrl) >> sh) & 0xFFFFu;
    if (in(p, kSpuLo, kSpuHi))
        return g_psx_devices.spu_read(p);
    return unclaimed(p, 2);
}

uint32_t decode_read8(uint32_t p)
{
    const uint32_t sh = byte_shift(p);
    if (in(p, kMemCtrlLo, kMemCtrlHi))
        return (mem_ctrl_word(p) >> sh) & 0xFFu;
    if (in(p, kSioLo, kSio0Hi))
        return sio_read8(p);
    if (in(p, kRamSize, kRamSize + 3))
        return (g_memory.ram_size_reg >> sh) & 0xFFu;
    if (in(p, kIStat, kIStat + 3))
        return (low_half_driven(read_istat()) >> sh) & 0xFFu;
    if (in(p, kIMask, kIMask + 3))
        return (low_half_driven(i_mask) >> sh) & 0xFFu;
    if (in(p, kDmaLo, kDmaHi))
        return (g_psx_devices.dma_read(p & ~3u) >> sh) & 0xFFu;
    if (in(p, kCdromLo, kCdromHi))
        return g_psx_devices.cdrom_read(p);
    if ((p & ~3u) == kGp0 || (p & ~3u) == kGp1)
        return (decode_read32(p & ~3u) >> sh) & 0xFFu;
    if (in(p, kMdecData, kMdecHi))
        return (g_psx_devices.mdec_read(p & kMdecCtrl) >> sh) & 0xFFu;
    if (in(p, kSpuLo, kSpuHi))
        return spu_read8(p);
    return unclaimed(p, 1);
}

// ---- Writes by width ----
void write_gp0(uint32_t v)
{
    g_psx_devices.gpu_set_gp0_source(mmio_gp0_source());
    g_psx_devices.gpu_write_gp0(v);
}

void write_mdec_word(uint32_t q, uint32_t v)
{
    g_psx_devices.mdec_write(q, v);
}

void decode_write32(uint32_t p, uint32_t v)
{
    if (in(p, kMemCtrlLo, kMemCtrlLastWord))
        mem_ctrl_word(p) = v;
    else if (in(p, kSioLo, kSioHi))
        g_psx_devices.sio_write(p, v);
    else if (p == kRamSize)
        g_memory.ram_size_reg = v;
    else if (p == kIStat)
        acknowledge(v);
    else if (p == kIMask)
        interrupt_write_mask_masked(v, 0xFFFFFFFFu, 32);
    else if (in(p, kDmaLo, kDmaHi))
        g_psx_devices.dma_write(p, v);
    else if (in(p, kTimersLo, kTimersHi))
        timers_write(p, v);
    else if (in(p, kCdromLo, kCdromHi))
        cdrom_write_repeated(p, v, 4);
    else if (p == kGp0)
        write_gp0(v);
    else if (p == kGp1)
        g_psx_devices.gpu_write_gp1(v);
    else if ((p & ~4u) == kMdecData)
        write_mdec_word(p & kMdecCtrl, v);
    else if (in(p, kSpuLo, kSpuHi))
        spu_write32(p, v);
}

// A byte or halfword store to a 32-bit register: the whole bus word.
bool write_driven_word(uint32_t p, uint32_t bus, uint32_t width)
{
    const uint32_t q = p & ~3u;
    if (in(p, kMemCtrlLo, kMemCtrlHi))
        mem_ctrl_word(q) = bus;
    else if (q == kRamSize)
        g_memory.ram_size_reg = bus;
    else if (q == kIStat)
        acknowledge(bus);
    else if (q == kIMask)
        interrupt_write_mask_masked(bus, 0xFFFFFFFFu, width);
    else if (in(p, kDmaLo, kDmaHi))
        g_psx_devices.dma_write(q, bus);
    else if (in(p, kTimersLo, kTimersHi))
        timers_write(p & kTimersWordMask, bus);
    else if (q == kGp0)
        write_gp0(bus);
    else if (q == kGp1)
        g_psx_devices.gpu_write_gp1(bus);
    else if (in(p, kMdecData, kMdecHi))
        write_mdec_word(p & kMdecCtrl, bus);
    else
        return false;
    return true;
}

void decode_write16(uint32_t p, uint32_t v)
{
    if (write_driven_word(p, driven(p, v), 16))
        return;
    const uint32_t vh = v & 0xFFFFu;
    if (in(p, kSioLo, kSioHi))
        g_psx_devices.sio_write(p, vh);
    else if (in(p, kCdromLo, kCdromHi))
        cdrom_write_repeated(p, vh, 2);
    else if (in(p, kSpuLo, kSpuHi))
        g_psx_devices.spu_write(p, vh);
}

void decode_write8(uint32_t p, uint32_t v)
{
    if (write_driven_word(p, driven(p, v), 8))
        return;
    const uint32_t vb = v & 0xFFu;
    if (in(p, kSioLo, kSioHi))
        sio_write8(p, v);
    else if (in(p, kCdromLo, kCdromHi))
        g_psx_devices.cdrom_write(p, vb);
    else if (in(p, kSpuLo, kSpuHi))
        spu_write8(p, v);
    else if (p == kTtyPort)
        psx_guest_tty_putchar(static_cast<int>(vb));
}

// ---- The steps common to every access ----
// Registers whose value changes only at device events and by guest
// accesses, never with the time between events: I_STAT and I_MASK, and the
// serial port's, whose shift and ACK countdowns no register shows (the
// BIOS's pad read polls its status through every byte). A read of one
// leaves the devices where they are until an event is due; the devices'
// later catch-up steps over the same events to the same state.
bool event_only_register(uint32_t p)
{
    return in(p, kIStat, kIMask + 3) || in(p, kSioLo, kSioHi);
}

// What the CD-ROM's registers (status, response and data FIFOs, interrupt
// flags) and the GPU status show changes only at device events, by the
// guest's own accesses and by DMA transfers; while the devices say their
// catch-up can be split anywhere (no transfer moves words with time), a
// read of them needs none until an event is due.
bool deferrable_read(uint32_t p)
{
    return (in(p, kCdromLo, kCdromHi) || (p & ~3u) == kGp1) && g_psx_devices.devices_catch_up_splits_freely();
}

// A read of the MDEC's data port takes output words, and the one that
// empties the output lets the input channel's held burst go on. No other
// register read brings a device event nearer.
bool read_brings_event_nearer(uint32_t p)
{
    return (p & ~3u) == kMdecData;
}

// After an access that can bring a device event nearer: the deadline must
// not pass it.
void deadline_after_access()
{
    if (!g_psx_guest_time_frozen && !psx_in_device_service)
        psx_devices_vidazeute_deadline();
}

// Inlined into each reader, so that a reader whose register is known gets
// its decode called directly; `serial` says, for a caller that knows, that
// p is one of the serial port's registers, which leaves out the range
// tests.
[[gnu::always_inline]] inline uint32_t register_read(uint32_t p, uint32_t size, uint32_t (*decode)(uint32_t),
                                                     bool serial = false)
{
    if (g_psx_render_pass_active && !g_psx_host.mod_render_pass_read_allowed(p, size))
        return 0;
    if (serial || event_only_register(p))
        psx_devices_mmio_sync_if_due_inline();
    else if (deferrable_read(p))
        psx_devices_mmio_sync_deferred();
    else
        psx_devices_mmio_sync();
    ++g_mmio_access_count;
    const uint32_t value = decode(p);
    bus_took(p, size, value);
    if (!serial && read_brings_event_nearer(p))
        deadline_after_access();
    if ((serial || in(p, kSioLo, kSioHi)) && *g_psx_devices.card_data_writes_armed)
        memory_store_pages_watch_all(); // the next stores go to the card data watch
    if (g_psx_host.debug_trace_mmio_read)
        g_psx_host.debug_trace_mmio_read(p, value & width_mask(size), size);
    return value;
}

// What a GP0 word does stays inside the GPU (VRAM, the drawing state,
// GPUSTAT, its interrupt request): none of it is what a serviced device's
// next event depends on, and a register write made on its behalf (a render
// pass) moves the deadline itself. The sync before the write left the
// deadline as the devices then stood.
bool write_moves_no_event(uint32_t p)
{
    return (p & ~3u) == kGp0;
}

void register_write(uint32_t p, uint32_t value, uint32_t size, void (*decode)(uint32_t, uint32_t))
{
    psx_devices_mmio_sync();
    ++g_mmio_access_count;
    g_memory.io_bus_word = size == 4 ? value : driven(p, value);
    g_psx_host.debug_trace_mmio_write(p, value & width_mask(size), size);
    decode(p, value);
    if (!write_moves_no_event(p))
        deadline_after_access(); // a timer target, a DMA start
}

// ---- Guest TTY ----
void tty_flush_line()
{
    GuestTty &tty = s_mmio_stats.tty;
    tty.line[tty.line_len] = '\0';
    std::fprintf(stderr, "tty: %s\n", tty.line);
    tty.line_len = 0;
}

void tty_append(char ch)
{
    GuestTty &tty = s_mmio_stats.tty;
    tty.line[tty.line_len++] = ch;
}

} // namespace

extern "C" {
uint64_t g_mmio_access_count = 0;
uint64_t g_vblank_ack_count = 0;
uint64_t g_irq_ack_count = 0;

uint32_t mmio_read32(uint32_t phys)
{
    return register_read(phys, 4, decode_read32);
}

uint32_t mmio_read16(uint32_t phys)
{
    if (mmio_is_sio0_status(phys))
        return mmio_read_sio0_status(phys);
    return register_read(phys, 2, decode_read16);
}

uint32_t mmio_read_sio0_status(uint32_t phys)
{
    return register_read(phys, 2, sio0_status_read16, true);
}

uint32_t mmio_sio0_status_skip_reads(uint32_t value, uint32_t most)
{
    // What register_read does besides the port's read, each time a read
    // comes between device events: only the charging state is refreshed.
    const uint32_t *acc = g_psx_cyc_local_acc;
    if (g_psx_render_pass_active || g_psx_cyc_batch || (acc && *acc) || !psx_devices_nothing_due() ||
        *g_psx_devices.card_data_writes_armed || g_psx_host.debug_trace_mmio_read)
        return 0;
    const uint32_t reads = g_psx_devices.sio_status_reads_skip(value, most);
    g_mmio_access_count += reads;
    return reads;
}

uint32_t mmio_read8(uint32_t phys)
{
    return register_read(phys, 1, decode_read8);
}

void mmio_write32(uint32_t phys, uint32_t value)
{
    register_write(phys, value, 4, decode_write32);
}

void mmio_write16(uint32_t phys, uint32_t value)
{
    register_write(phys, value, 2, decode_write16);
}

void mmio_write8(uint32_t phys, uint32_t value)
{
    register_write(phys, value, 1, decode_write8);
}

void render_pass_mmio_write(uint32_t phys, uint32_t value, uint32_t size)
{
    mmio_write_sized(phys, value, size);
}

void interrupt_write_mask_masked(uint32_t value, uint32_t enable, uint32_t width)
{
    const uint32_t old = i_mask;
    const uint32_t now = (old ^ (enable & (value ^ old))) & kIrqLines;
    i_mask = now;
    trace_imask_write(old, now, value, enable, width);
    g_psx_devices.sio_card_handoff_on_imask(old, now);
    psx_irq_refresh_cause_ip2();
}

// GP0 words written by the SCPH-1001 shell's unchanged drawing loop carry the
// packet key of the packet they come from, as DMA linked-list words carry
// their guest addresses.
uint32_t mmio_gp0_source(void)
{
    const CPUState *cpu = debug_cpu_ptr;
    if (!cpu || g_debug_last_store_pc != kShellGp0StorePc || psx_bios_image.crc32 != PSX_SCPH1001_CRC32)
        return kGp0;
    if (!shell_draw_loop_intact())
        return kGp0;
    return psx_gpu_packet_key(cpu->gpr[kRegA0] - 4u);
}

uint32_t memory_get_imask_bit7_set_count(void)
{
    return s_mmio_stats.imask_bit7_set_count;
}

uint32_t memory_get_imask_bit7_clear_count(void)
{
    return s_mmio_stats.imask_bit7_clear_count;
}

const PsxImaskTraceRecord *memory_get_imask_trace(uint32_t *index, uint32_t *count)
{
    const auto &trace = s_mmio_stats.imask_trace;
    if (index)
        *index = static_cast<uint32_t>(trace.total % trace.capacity());
    if (count)
        *count = static_cast<uint32_t>(trace.total);
    return trace.records;
}

void memory_imask_trace_reset(void)
{
    s_mmio_stats.imask_trace.total = 0;
    s_mmio_stats.imask_bit7_set_count = 0;
    s_mmio_stats.imask_bit7_clear_count = 0;
}

void psx_guest_tty_putchar(int ch)
{
    const char c = static_cast<char>(ch);
    s_mmio_stats.tty.ring.append(c);
    if (c == '\n' || s_mmio_stats.tty.line_len >= kTtyLineMax) {
        tty_flush_line();
        if (c != '\n' && c != '\r')
            tty_append(c);
        return;
    }
    if (c != '\r')
        tty_append(c);
}

uint32_t psx_guest_tty_snapshot(char *buffer, uint32_t length, uint64_t *total)
{
    const auto &ring = s_mmio_stats.tty.ring;
    if (total)
        *total = ring.total;
    const uint32_t n = length < ring.held() ? length : ring.held();
    if (!buffer || n == 0)
        return n;
    const uint64_t first = ring.total - n;
    for (uint32_t i = 0; i < n; ++i)
        buffer[i] = *ring.at(first + i);
    return n;
}

void psx_guest_tty_reset(void)
{
    s_mmio_stats.tty.ring.clear();
    s_mmio_stats.tty.line_len = 0;
}
}
