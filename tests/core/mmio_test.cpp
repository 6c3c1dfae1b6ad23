// Register decode: byte and halfword stores, which put the whole stored
// register on the bus at the addressed lane (the 32-bit registers take all
// of that bus word), narrow loads by lane, the SPU's, CD-ROM's and serial
// port's accesses as their buses make them, the I_MASK trace, the
// render-pass read gate and the guest TTY.
#include "bus_fixture.h"
#include "devices_left_behind.h"

#include "core/bus/code_tracking.h"
#include "core/bus/console_devices.h"
#include "core/bus/mmio.h"
#include "core/bios/idle_skip.h"
#include "core/bus/psx_memory.h"
#include "core/exec/dispatch.h"
#include "core/exec/exception.h"
#include "core/exec/exec_state.h"
#include "core/exec/host_hooks.h"
#include "core/exec/overlay_hooks.h"
#include "core/time/cycles.h"
#include "core/time/interrupts.h"
#include "core/time/psx_irq.h"
#include "core/time/timers.h"
#include "devices/mdec/mdec.h"
#include "gpu/gpu_ports.h"
#include "devices/sio/sio.h"
#include "devices/sio/sio_diag.h"
#include "devices/sio/sio_pad.h"
#include "devices/spu/spu.h"
#include "mods/render_pass.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using test_support::BusTest;
using test_support::devices_left_behind;
using test_support::DevicesLeftBehind;

namespace {

class MmioTest : public BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        restart_clock();
    }

    // The clock, the root counters and the interrupt controller at boot.
    static void restart_clock()
    {
        psx_cycles_reset_for_boot();
        timers_init();
        interrupts_init();
    }

    void TearDown() override
    {
        debug_cpu_ptr = nullptr;
        interrupts_init();
        timers_init();
        BusTest::TearDown();
    }

    static void write(uint32_t p, uint32_t value, uint32_t size) { mmio_write_sized(p, value, size); }
    static uint32_t read(uint32_t p, uint32_t size) { return mmio_read_sized(p, size); }
};

struct LaneCase {
    uint32_t addr;
    uint32_t size;
    uint32_t value;
    uint32_t before;
    uint32_t after;
    uint64_t acks; // VBlank acknowledgements counted
};

// A narrow store acknowledges with the whole bus word: the register value
// shifted to the lane, zeros below it and the register's upper bytes lost.
TEST_F(MmioTest, IStatNarrowStoresAcknowledgeWithTheWholeBusWord)
{
    const LaneCase cases[] = {
        {0x1F801070, 1, 0x000000FE, 0x0703, 0x0002, 1}, // bits 8-10 are zeros of the bus word
        {0x1F801070, 1, 0xFFFFFFFE, 0x0703, 0x0702, 1},
        {0x1F801071, 1, 0xFFFFFFFB, 0x0403, 0x0000, 1}, // bus 0xFFFFFB00
        {0x1F801072, 1, 0xFFFFFFFF, 0x07FF, 0x0000, 1}, // bus 0xFFFF0000
        {0x1F801070, 2, 0xFFFFFFFE, 0x0003, 0x0002, 1},
        {0x1F801070, 2, 0x0000FFFE, 0x0703, 0x0702, 1},
        {0x1F801072, 2, 0x0000FFFF, 0x07FF, 0x0000, 1},
        {0x1F801070, 4, 0xFFFFFFFE, 0x0001, 0x0000, 1},
        {0x1F801070, 4, 0x00000001, 0x0003, 0x0001, 0},
    };
    for (const LaneCase &c : cases) {
        i_stat = c.before;
        const uint64_t acks = g_vblank_ack_count;
        write(c.addr, c.value, c.size);
        EXPECT_EQ(i_stat, c.after) << std::hex << c.addr << " size " << c.size << " value " << c.value;
        EXPECT_EQ(g_vblank_ack_count - acks, c.acks) << std::hex << c.addr << " size " << c.size;
    }
}

TEST_F(MmioTest, IMaskNarrowStoresReplaceTheWholeMask)
{
    const LaneCase cases[] = {
        {0x1F801074, 2, 0x0080, 0x0001, 0x0080, 0},
        {0x1F801076, 2, 0xFFFF, 0x0001, 0x0000, 0},     // bus 0xFFFF0000
        {0x1F801075, 1, 0x07, 0x0001, 0x0700, 0},       // bus 0x0700
        {0x1F801074, 1, 0x12345681, 0x0000, 0x0681, 0}, // the whole register
        {0x1F801077, 1, 0xFF, 0x0012, 0x0000, 0},
        {0x1F801074, 4, 0xFFFFFFFF, 0x0000, 0x07FF, 0},
        {0x1F801074, 4, 0x00000000, 0x07FF, 0x0000, 0},
    };
    for (const LaneCase &c : cases) {
        i_mask = c.before;
        write(c.addr, c.value, c.size);
        EXPECT_EQ(i_mask, c.after) << std::hex << c.addr << " size " << c.size;
    }
}

TEST_F(MmioTest, IMaskWritesAreTracedWithTheLineSevenCounters)
{
    write(0x1F801074, 0x0001, 4);
    uint32_t idx0 = 0, count0 = 0;
    memory_get_imask_trace(&idx0, &count0);
    const uint32_t set0 = memory_get_imask_bit7_set_count();
    const uint32_t clear0 = memory_get_imask_bit7_clear_count();

    g_debug_current_func_addr = 0x80012340;
    g_debug_last_store_pc = 0x80012358;
    write(0x1F801074, 0x0080, 2);
    EXPECT_EQ(i_mask, 0x0080u);
    EXPECT_EQ(memory_get_imask_bit7_set_count(), set0 + 1);
    EXPECT_EQ(memory_get_imask_bit7_clear_count(), clear0);
    write(0x1F801074, 0, 4);
    EXPECT_EQ(memory_get_imask_bit7_clear_count(), clear0 + 1);
    EXPECT_EQ(memory_get_imask_bit7_set_count(), set0 + 1);

    uint32_t idx = 0, count = 0;
    const PsxImaskTraceRecord *ring = memory_get_imask_trace(&idx, &count);
    EXPECT_EQ(count, count0 + 2);
    EXPECT_EQ(idx, (idx0 + 2) % PSX_IMASK_TRACE_SIZE);
    const PsxImaskTraceRecord &half = ring[idx0];
    EXPECT_EQ(half.old_mask, 0x0001u);
    EXPECT_EQ(half.new_mask, 0x0080u);
    EXPECT_EQ(half.func, 0x80012340u);
    EXPECT_EQ(half.store_pc, 0x80012358u);
    EXPECT_EQ(half.width, 16);
    EXPECT_EQ(half.bit7_set, 1);
    EXPECT_EQ(half.bit7_cleared, 0);
    EXPECT_EQ(half.in_exception, 0);
    const PsxImaskTraceRecord &word = ring[(idx0 + 1) % PSX_IMASK_TRACE_SIZE];
    EXPECT_EQ(word.width, 32);
    EXPECT_EQ(word.bit7_set, 0);
    EXPECT_EQ(word.bit7_cleared, 1);
    g_debug_current_func_addr = 0;
}

TEST_F(MmioTest, LineSevenSetFlagNeedsTheLaneAndTheValueBit)
{
    const uint32_t set0 = memory_get_imask_bit7_set_count();
    write(0x1F801075, 0x80, 1); // bit 15, not bit 7
    write(0x1F801074, 0x7F, 1); // lane covers bit 7, value clear
    EXPECT_EQ(memory_get_imask_bit7_set_count(), set0);
    write(0x1F801074, 0x80, 1);
    EXPECT_EQ(memory_get_imask_bit7_set_count(), set0 + 1);
    write(0x1F801074, 0x80, 1); // already set: no change of the line
    EXPECT_EQ(memory_get_imask_bit7_set_count(), set0 + 1);
}

TEST_F(MmioTest, IMaskTraceWrapsAfterItsSize)
{
    uint32_t idx0 = 0, count0 = 0;
    memory_get_imask_trace(&idx0, &count0);
    for (uint32_t i = 0; i < PSX_IMASK_TRACE_SIZE + 1; ++i)
        write(0x1F801074, i / 3, 4);
    uint32_t idx = 0, count = 0;
    const PsxImaskTraceRecord *ring = memory_get_imask_trace(&idx, &count);
    EXPECT_EQ(count, count0 + PSX_IMASK_TRACE_SIZE + 1);
    EXPECT_EQ(idx, (idx0 + 1) % PSX_IMASK_TRACE_SIZE);
    EXPECT_EQ(ring[idx0].new_mask, (PSX_IMASK_TRACE_SIZE / 3) & 0x7FFu); // the newest overwrote the oldest
    EXPECT_NE(memory_get_imask_trace(nullptr, nullptr), nullptr);
}

TEST_F(MmioTest, RegistersKeptByTheDecodeTakeTheWholeBusWord)
{
    struct Case {
        uint32_t addr, size, value, word_addr, expect;
    };
    const Case cases[] = {
        {0x1F801000, 4, 0x11223344, 0x1F801000, 0x11223344},
        {0x1F801002, 2, 0xAABB, 0x1F801000, 0xAABB0000},
        {0x1F801002, 2, 0x1234AABB, 0x1F801000, 0xAABB0000},
        {0x1F801001, 1, 0xCC, 0x1F801000, 0x0000CC00},
        {0x1F801000, 1, 0x12345678, 0x1F801000, 0x12345678},
        {0x1F80103F, 1, 0xFF, 0x1F80103C, 0xFF000000},
        {0x1F801060, 4, 0x00000B88, 0x1F801060, 0x00000B88},
        {0x1F801062, 2, 0x1234, 0x1F801060, 0x12340000},
        {0x1F801060, 1, 0x00000B88, 0x1F801060, 0x00000B88},
    };
    for (const Case &c : cases) {
        write(c.addr, c.value, c.size);
        EXPECT_EQ(read(c.word_addr, 4), c.expect) << std::hex << c.addr << " size " << c.size;
    }
    write(0x1F801000, 0xAABBCC44, 4);
    EXPECT_EQ(read(0x1F801002, 2), 0xAABBu);
    EXPECT_EQ(read(0x1F801001, 1), 0xCCu);
    EXPECT_EQ(read(0x1F801061, 1), 0x0Bu);
    EXPECT_EQ(read(0x1F801061, 4), 0u); // the word is reached only at its address
}

// The DMA registers, kept by the DMA unit, are reached by lane.
TEST_F(MmioTest, DmaRegistersReadByLane)
{
    write(0x1F801080, 0x00ABCDEF, 4);
    const uint32_t word = read(0x1F801080, 4);
    EXPECT_EQ(read(0x1F801081, 1), (word >> 8) & 0xFFu);
    EXPECT_EQ(read(0x1F801082, 2), (word >> 16) & 0xFFFFu);
}

TEST_F(MmioTest, GpuPortsReadByLaneAndExpansionTwoReadsAllOnes)
{
    const uint32_t status = read(0x1F801814, 4);
    EXPECT_EQ(read(0x1F801814, 2), status & 0xFFFFu);
    EXPECT_EQ(read(0x1F801816, 2), status >> 16);
    EXPECT_EQ(read(0x1F801817, 1), status >> 24);
    EXPECT_EQ(read(0x1F802041, 4), 0xFFFFFFFFu);
    EXPECT_EQ(read(0x1F802000, 2), 0xFFFFu);
    EXPECT_EQ(read(0x1F803FFF, 1), 0xFFu);
    write(0x1F802041, 0, 4); // dropped
    EXPECT_EQ(read(0x1F802041, 4), 0xFFFFFFFFu);
    EXPECT_EQ(read(0x1F801050, 1), 0u); // SIO1 has no byte registers
    EXPECT_EQ(read(0x1F801100, 1), 0u); // nor have the root counters
    EXPECT_EQ(read(0x1F80107C, 4), 0u); // no register, outside expansion 2
}

TEST_F(MmioTest, EveryAccessIsCounted)
{
    const uint64_t before = g_mmio_access_count;
    read(0x1F802041, 4);
    write(0x1F802041, 0, 1);
    read(0x1F801814, 2);
    write(0x1F801074, 0, 4);
    EXPECT_EQ(g_mmio_access_count - before, 4u);
}

// A register write that gives a device a nearer event moves the device
// deadline to it (the sync before the write cannot see that event yet); a
// GP0 word, which no serviced device's events depend on, leaves the
// deadline where the devices put it.
TEST_F(MmioTest, AWriteThatBringsAnEventNearerMovesTheDeadlineAndAGp0WordLeavesIt)
{
    psx_devices_service_to_now();
    const uint64_t settled = psx_next_service_cycle;
    write(0x1F801108, 100, 4);           // counter 0's target
    EXPECT_EQ(psx_next_service_cycle, settled);
    write(0x1F801104, 0x18, 4);          // reset and interrupt at the target
    const uint32_t to_irq = timers_cycles_to_irq(0xFFFFFFFFu);
    ASSERT_LT(psx_cycle_count + to_irq, settled);
    EXPECT_EQ(psx_next_service_cycle, psx_cycle_count + to_irq);
    const uint64_t moved = psx_next_service_cycle;
    for (const uint32_t word : {0x00000000u, 0xE1000000u, 0xE3000000u})
        write(0x1F801810, word, 4);
    EXPECT_EQ(psx_next_service_cycle, moved);
}

// The read hooks a register read tests before calling: as wired, no read
// trace is installed and the card watch is the serial port's own flag. A
// trace installed sees every read with its value cut to the width; an armed
// card watch makes a serial register read open every RAM page to it, and
// reads elsewhere or with the watch idle leave the store map alone.
std::vector<std::string> s_traced;

TEST_F(MmioTest, RegisterReadsCallTheReadTraceAndTheCardWatchOnlyWhenInstalled)
{
    EXPECT_EQ(g_psx_host.debug_trace_mmio_read, nullptr);
    EXPECT_EQ(g_psx_devices.card_data_writes_armed, card_data_writes_armed_flag());

    const auto traced = g_psx_host.debug_trace_mmio_read;
    s_traced.clear();
    g_psx_host.debug_trace_mmio_read = [](uint32_t p, uint32_t v, uint32_t size) {
        char line[48];
        std::snprintf(line, sizeof line, "%08X=%X/%u", p, v, size);
        s_traced.push_back(line);
    };
    i_mask = 0x1234;
    const uint32_t stat = read(0x1F801044, 2);
    read(0x1F801074, 4);
    read(0x1F801075, 1);
    g_psx_host.debug_trace_mmio_read = traced;
    read(0x1F801074, 4); // uninstalled again: not seen
    char first[48];
    std::snprintf(first, sizeof first, "1F801044=%X/2", stat & 0xFFFFu);
    EXPECT_EQ(s_traced, (std::vector<std::string>{first, "1F801074=1234/4", "1F801075=12/1"}));

    struct Case {
        bool armed;
        uint32_t p, size;
        bool opens;
    };
    for (const Case &c : {Case{true, 0x1F801044, 2, true}, Case{true, 0x1F801040, 1, true},
                          Case{true, 0x1F80104A, 2, true}, Case{true, 0x1F801074, 4, false},
                          Case{false, 0x1F801044, 2, false}}) {
        card_data_writes_reset();
        if (c.armed)
            card_data_writes_arm(0x5A, 1, 0, 0);
        g_psx_store_map[0x00010000u >> PSX_CODE_PAGE_SHIFT] = 1;
        read(c.p, c.size);
        EXPECT_EQ(g_psx_store_map[0x00010000u >> PSX_CODE_PAGE_SHIFT], c.opens ? 0 : 1)
            << std::hex << c.p << " armed " << c.armed;
    }
    card_data_writes_reset();
}

// The BIOS's pad read: two bytes sent to the pad on port 1, SIO_STAT
// polled through the bus every `poll_cycles` (charged by `charge`: a block
// charge, or per-instruction charges that open a batch) until the reply and
// then the ACK show, with the root counters running (counter 2 at system
// clock / 8 with its target interrupt) and the vblank on the time line.
// What the run saw and left behind.
struct PadPolls {
    std::vector<uint32_t> stats; // every status value read
    std::vector<uint32_t> replies;
    uint32_t sio_digest = 0;
    DevicesLeftBehind devices;
    uint32_t reads_left_behind = 0; // status reads after which the devices were not at now
    uint32_t charges_left_pending = 0; // status reads after which a charge was still in flight
};

uint32_t read_stat_through_the_decode()
{
    return mmio_read_sized(0x1F801044, 2);
}

uint32_t read_stat_through_the_decode_at(uint32_t)
{
    return mmio_read_sized(0x1F801044, 2);
}

PadPolls poll_a_pad_exchange(bool catch_up_every_read, uint32_t poll_cycles, void (*charge)(uint32_t),
                             uint32_t (*read_stat)() = read_stat_through_the_decode)
{
    constexpr uint32_t kData = 0x1F801040, kCtrl = 0x1F80104A;
    sio_init();
    sio_connect_pad(0);
    i_mask = (1u << PSX_IRQ_SIO0) | (1u << PSX_IRQ_TMR2);
    mmio_write_sized(0x1F801128, 0x0123, 2);                 // counter 2's target
    mmio_write_sized(0x1F801124, 0x0200 | 0x0010 | 0x0008 | 0x0040, 2); // clock / 8, IRQ and reset at target, repeat
    mmio_write_sized(0x1F801104, 0x0000, 2);                 // counter 0 on the system clock
    PadPolls out;
    mmio_write_sized(kCtrl, 0x1003, 2); // TX enable, select, ACK interrupt
    for (uint32_t byte : {0x01u, 0x42u}) {
        mmio_write_sized(kCtrl, 0x1013, 2); // acknowledge
        mmio_write_sized(kData, byte, 1);
        for (uint32_t n = 0; n < 400; ++n) {
            charge(poll_cycles);
            if (catch_up_every_read)
                psx_devices_mmio_sync();
            const uint32_t stat = read_stat();
            out.stats.push_back(stat);
            if (psx_devices_synced_cycle() != psx_cycle_count)
                ++out.reads_left_behind;
            if (psx_get_cycle_count() != psx_cycle_count || !g_psx_charge_plain)
                ++out.charges_left_pending;
            if (stat & 0x80u)
                break;
            if (stat & 0x2u)
                out.replies.push_back(mmio_read_sized(kData, 1));
        }
    }
    out.devices = devices_left_behind();
    out.sio_digest = sio_state_digest();
    return out;
}

TEST_F(MmioTest, SerialPortReadsBetweenEventsLeaveTheDevicesAndEndTheSame)
{
    for (auto charge : {psx_native_span_charge, psx_cyc_charge}) {
        for (uint32_t poll_cycles : {3u, 7u, 64u, 301u}) {
            SCOPED_TRACE(poll_cycles);
            SCOPED_TRACE(charge == psx_cyc_charge ? "batched charges" : "block charges");
            restart_clock();
            const PadPolls caught_up = poll_a_pad_exchange(true, poll_cycles, charge);
            restart_clock();
            const PadPolls left = poll_a_pad_exchange(false, poll_cycles, charge);
            EXPECT_EQ(left.charges_left_pending, 0u) << "a read moves the charges in flight to the clock";
            EXPECT_EQ(left.stats, caught_up.stats);
            EXPECT_EQ(left.replies, caught_up.replies);
            EXPECT_FALSE(left.replies.empty()) << "the pad answered";
            EXPECT_EQ(left.sio_digest, caught_up.sio_digest);
            EXPECT_EQ(left.devices, caught_up.devices);
            EXPECT_NE(left.devices.i_stat & (1u << PSX_IRQ_SIO0), 0u) << "the ACK interrupt came";
            EXPECT_EQ(caught_up.reads_left_behind, 0u);
            if (poll_cycles < 64) {
                EXPECT_GT(left.reads_left_behind, left.stats.size() / 2) << "most reads came between events";
            }
        }
    }
    sio_init();
    i_mask = 0;
}

// The status halfword read through the bus at `g_stat_address`, the same
// read through the register decode (KSEG2 holds no register and reads 0),
// and the reads the lockstep and data-shard observers were shown.
uint32_t g_stat_address;
uint32_t g_observed_reads;

uint32_t read_stat_through_the_bus()
{
    return psx_read_half(g_stat_address);
}

uint32_t read_stat_decoded_at_the_address()
{
    return g_stat_address >= 0xC0000000u ? 0 : mmio_read_sized(g_stat_address & 0x1FFFFFFFu, 2);
}

void observe_shard_read(uint32_t address, uint32_t size)
{
    g_observed_reads += address == g_stat_address && size == 2;
}

uint32_t observe_lockstep_read(uint32_t address, uint32_t size, uint32_t value)
{
    g_observed_reads += address == g_stat_address && size == 2;
    return value;
}

// The bus's own way to the serial status: every segment's address of
// either halfword reads what the register decode reads there, with the same
// accesses counted and the port left the same, and a recording lockstep or
// data shard still sees every read.
TEST_F(MmioTest, SerialStatusReadsThroughTheBusAreTheRegisterDecodesReads)
{
    struct Case {
        uint32_t address;
        int32_t ls_mode, ds_recording;
    };
    const Case cases[] = {
        {0x1F801044, 0, 0}, {0x9F801044, 0, 0}, {0xBF801044, 0, 0}, {0x1F801046, 0, 0}, {0xBF801046, 0, 0},
        {0xBF801044, 1, 0}, {0xBF801044, 0, 1}, {0xDF801044, 0, 0}, {0xFF801046, 0, 0},
    };
    const PsxOverlayHooks saved = g_psx_overlay;
    g_psx_overlay.shard_read = observe_shard_read;
    g_psx_overlay.lockstep_read = observe_lockstep_read;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " lockstep " << c.ls_mode << " shard "
                                        << c.ds_recording);
        g_stat_address = c.address;
        restart_clock();
        const uint64_t decode_start = g_mmio_access_count;
        const PadPolls decoded =
            poll_a_pad_exchange(false, 7, psx_native_span_charge, read_stat_decoded_at_the_address);
        const uint64_t decode_accesses = g_mmio_access_count - decode_start;
        restart_clock();
        g_observed_reads = 0;
        g_ls_mode = c.ls_mode;
        g_ds_recording = c.ds_recording;
        const uint64_t bus_start = g_mmio_access_count;
        const PadPolls read = poll_a_pad_exchange(false, 7, psx_native_span_charge, read_stat_through_the_bus);
        const uint64_t bus_accesses = g_mmio_access_count - bus_start;
        g_ls_mode = 0;
        g_ds_recording = 0;
        EXPECT_EQ(read.stats, decoded.stats);
        EXPECT_EQ(read.replies, decoded.replies);
        EXPECT_EQ(read.sio_digest, decoded.sio_digest);
        EXPECT_EQ(read.devices, decoded.devices);
        EXPECT_EQ(bus_accesses, decode_accesses);
        EXPECT_EQ(g_observed_reads, c.ls_mode || c.ds_recording ? read.stats.size() : 0u);
    }
    g_psx_overlay = saved;
    sio_init();
    i_mask = 0;
}

// A polling loop on SIO0's status, as the BIOS's pad read spins: passes
// of `cost` cycles in block charges, each reading the status once and
// ending `checks` blocks (the first after the read), while
// (status & wait) == 0 and at most `most` passes; with `at_once` the passes
// that read what the pass before read are made at once where the runtime
// allows. Every read as (cycle, value), the made-at-once ones too, and the
// reads at which the debug server was served.
struct SpinReads {
    std::vector<std::pair<uint64_t, uint32_t>> reads;
    std::vector<size_t> debug_polls;
    uint64_t made_at_once = 0;
    uint32_t checks = 1;
};

SpinReads *g_spin;

void note_debug_poll()
{
    g_spin->debug_polls.push_back(g_spin->reads.size());
}

// The port's accesses up to its next debug poll (g_spin's), so that every
// run meets the poll's cadence at the same read.
void meet_the_debug_poll()
{
    const size_t polls = g_spin->debug_polls.size();
    while (g_spin->debug_polls.size() == polls)
        mmio_read_sized(0x1F801048, 2);
}

void spin_on_the_status(CPUState &cpu, SpinReads &out, uint32_t wait, uint32_t most, uint32_t cost, bool at_once)
{
    constexpr uint32_t kStat = 0xBF801044u, kLoopPc = 0x80001E0Cu;
    const uint32_t first = out.checks == 1 ? cost : cost / 2;
    for (uint32_t pass = 0; pass < most; ++pass) {
        psx_block_charge_inline(first);
        const uint32_t stat = cpu.read16(kStat);
        out.reads.emplace_back(psx_cycle_count + cost - first, stat);
        if (stat & wait)
            return;
        if (out.checks == 2) { // the loop's second block, at kLoopPc + 0x10
            psx_block_end_inline(&cpu, kLoopPc + 0x10);
            psx_block_charge_inline(cost - first);
        }
        if (at_once) { // at the back edge, before its block end, as the generated loops ask
            const uint64_t cycle = psx_cycle_count;
            const uint32_t n = psx_poll_passes_inline(&cpu, kStat, stat, cost, out.checks, most - pass - 1);
            for (uint32_t k = 1; k <= n; ++k)
                out.reads.emplace_back(cycle + uint64_t(k) * cost, stat);
            out.made_at_once += n;
            pass += n;
        }
        psx_block_end_inline(&cpu, kLoopPc); // interrupts masked or watched: only looks
    }
}

// Three bytes of a pad exchange as the BIOS reads them: the reply waited
// for, the data read, the ACK waited for; the last byte's ACK comes during
// a wait for a bit that never shows, across the ACK's visible reads and the
// ACK interrupt.
struct SpinExchange {
    SpinReads spin;
    std::vector<uint32_t> replies;
    uint32_t sio_digest = 0;
    DevicesLeftBehind devices;
    uint64_t accesses = 0;
};

SpinExchange spin_a_pad_exchange(CPUState &cpu, uint32_t cost, uint32_t checks, bool at_once)
{
    constexpr uint32_t kData = 0x1F801040, kCtrl = 0x1F80104A;
    sio_init();
    sio_connect_pad(0);
    i_mask = 0; // as in the vblank handler: the interrupts come, none is taken
    mmio_write_sized(0x1F801128, 0x0123, 2);                            // counter 2's target
    mmio_write_sized(0x1F801124, 0x0200 | 0x0010 | 0x0008 | 0x0040, 2); // clock / 8, IRQ and reset at target, repeat
    SpinExchange out;
    out.spin.checks = checks;
    g_spin = &out.spin;
    const PsxHostHooks saved = g_psx_host;
    g_psx_host.debug_poll = note_debug_poll;
    meet_the_debug_poll();
    out.spin.debug_polls.clear();
    const uint64_t accesses = g_mmio_access_count;
    mmio_write_sized(kCtrl, 0x1003, 2); // TX enable, select, ACK interrupt
    for (uint32_t byte : {0x01u, 0x42u, 0x00u}) {
        mmio_write_sized(kCtrl, 0x1013, 2); // acknowledge
        mmio_write_sized(kData, byte, 1);
        spin_on_the_status(cpu, out.spin, 0x2, 4096, cost, at_once);
        out.replies.push_back(mmio_read_sized(kData, 1));
        if (byte != 0x00u) // the last ACK comes during the next wait
            spin_on_the_status(cpu, out.spin, 0x80, 256, cost, at_once);
    }
    spin_on_the_status(cpu, out.spin, 0x8000, 3000, cost, at_once);
    out.accesses = g_mmio_access_count - accesses;
    g_psx_host = saved;
    out.devices = devices_left_behind();
    out.sio_digest = sio_state_digest();
    return out;
}

// Passes made at once read what every pass would have read at its cycle,
// up to the cycle the status changes (the reply, the ACK, the ACK bit
// dropping after its visible reads) and no further, with the same accesses
// counted, the debug server served at the same reads and the port left the
// same.
// The interrupt check's counts since `since` and its last check, as the
// block ends left them.
struct ChecksMade {
    uint64_t entries, fast_none, total;
    uint32_t fast_maintenance, last_pc;
    uint64_t last_cycle;
    bool operator==(const ChecksMade &) const = default;
};

ChecksMade checks_made(const ChecksMade &since = {})
{
    ChecksMade c{};
    uint64_t fast_sr, eval, delivered;
    psx_interrupt_check_path_diag(&c.entries, &fast_sr, &c.fast_none, &c.total, &eval, &delivered);
    c.entries -= since.entries;
    c.fast_none -= since.fast_none;
    c.total -= since.total;
    c.fast_maintenance = psx_interrupt_fast_maintenance() - since.fast_maintenance;
    c.last_pc = psx_last_irq_check_pc();
    c.last_cycle = psx_last_irq_check_cycle();
    return c;
}

void PrintTo(const ChecksMade &c, std::ostream *os)
{
    *os << c.entries << "/" << c.fast_none << "/" << c.total << " fm " << c.fast_maintenance << " last " << std::hex
        << c.last_pc << std::dec << "@" << c.last_cycle;
}

// Checks made until the next maintenance step is a few hundred checks
// away, so that the spin meets it; the idle detector starts afresh.
void near_the_maintenance_step(CPUState &cpu)
{
    while ((psx_interrupt_fast_maintenance() & 0x3FFFu) != 0x3F00u)
        psx_check_interrupts_at(&cpu, 0x80000080u);
    psx_idle_skip_resync_after_restore(psx_cycle_count);
}

// With the idle detector watching every block end (outside a handler, the
// checks due at every block end) the passes made at once are those whose
// checks would each only note the loop, one or two checks a pass: their
// counts are made and the last check stands as it would.
TEST_F(MmioTest, SerialStatusPollPassesMadeAtOnceReadWhatEveryPassWouldRead)
{
    const int32_t saved_idle = g_idle_skip_enabled;
    struct Mode {
        const char *what;
        int32_t idle;
        uint32_t checks;
    };
    for (const Mode &m : {Mode{"quiet block ends", 0, 1}, Mode{"watched block ends", 1, 1},
                          Mode{"watched, two blocks a pass", 1, 2}})
    for (uint32_t cost : {9u, 10u, 123u}) {
        SCOPED_TRACE(testing::Message() << m.what << " cost " << cost);
        g_idle_skip_enabled = m.idle;
        restart_clock();
        near_the_maintenance_step(cpu);
        const ChecksMade plain_start = checks_made();
        const SpinExchange plain = spin_a_pad_exchange(cpu, cost, m.checks, false);
        const ChecksMade plain_checks = checks_made(plain_start);
        restart_clock();
        near_the_maintenance_step(cpu);
        const ChecksMade fast_start = checks_made();
        const SpinExchange fast = spin_a_pad_exchange(cpu, cost, m.checks, true);
        EXPECT_EQ(checks_made(fast_start), plain_checks);
        if (m.idle) {
            EXPECT_GT(plain_checks.entries, plain.spin.reads.size() * m.checks * 3 / 4) << "the passes' checks ran";
        }
        EXPECT_EQ(fast.spin.reads, plain.spin.reads);
        EXPECT_EQ(fast.spin.debug_polls, plain.spin.debug_polls);
        EXPECT_FALSE(plain.spin.debug_polls.empty());
        EXPECT_EQ(fast.replies, plain.replies);
        EXPECT_EQ(fast.accesses, plain.accesses);
        EXPECT_EQ(fast.sio_digest, plain.sio_digest);
        EXPECT_EQ(fast.devices, plain.devices);
        EXPECT_NE(plain.devices.i_stat & (1u << PSX_IRQ_SIO0), 0u) << "the ACK interrupt came";
        EXPECT_GT(fast.spin.made_at_once, plain.spin.reads.size() * 3 / 4) << "most passes were made at once";
    }
    g_idle_skip_enabled = saved_idle;
    sio_init();
    i_mask = 0;
}

uint32_t skip_reads_of_nothing(uint32_t, uint32_t)
{
    return 0;
}

void trace_nothing(uint32_t, uint32_t, uint32_t) {}

int32_t g_idle_before_watching = -1;

// The block ends watched by the idle detector after a check at the loop's
// head: every check due.
void watch_block_ends(CPUState &cpu, bool on)
{
    g_idle_skip_enabled = on ? 1 : g_idle_before_watching;
    if (on)
        psx_check_interrupts_at(&cpu, 0x80001E0Cu);
    ASSERT_EQ(psx_attention_cycle, on ? 0u : psx_attention_cycle);
}

// No pass is made at once where a read could answer something else (another
// register, another width, a value the port does not show) or where
// anything observes every access or every block.
TEST_F(MmioTest, SerialStatusPollPassesAreMadeOnlyWhereNothingElseCouldShow)
{
    struct Case {
        const char *what;
        uint32_t address, size, value;
        bool made;
        void (*set)(CPUState &cpu, bool on);
    };
    auto none = [](CPUState &, bool) {};
    const Case cases[] = {
        {"the status halfword", 0xBF801044, 2, 0x0005, true, none},
        {"in KUSEG", 0x1F801044, 2, 0x0005, true, none},
        {"another value", 0xBF801044, 2, 0x0007, false, none},
        {"the status's upper half", 0xBF801046, 2, 0x0000, false, none},
        {"a byte", 0xBF801044, 1, 0x0005, false, none},
        {"KSEG2", 0xFF801044, 2, 0x0005, false, none},
        {"the GPU status", 0xBF801814, 2, 0x0005, false, none},
        {"a root counter", 0xBF801100, 2, 0x0005, false, none},
        {"the control register", 0xBF80104A, 2, 0x0000, false, none},
        {"lockstep", 0xBF801044, 2, 0x0005, false, [](CPUState &, bool on) { g_ls_mode = on; }},
        {"shard recording", 0xBF801044, 2, 0x0005, false, [](CPUState &, bool on) { g_ds_recording = on; }},
        {"a read watch", 0xBF801044, 2, 0x0005, false, [](CPUState &, bool on) { g_ram_read_watch_active = on; }},
        {"precise slicing", 0xBF801044, 2, 0x0005, false, [](CPUState &, bool on) { g_psx_precise_slice = on; }},
        {"a read trace", 0xBF801044, 2, 0x0005, false,
         [](CPUState &, bool on) { g_psx_host.debug_trace_mmio_read = on ? trace_nothing : nullptr; }},
        {"another read slot", 0xBF801044, 2, 0x0005, false,
         [](CPUState &c, bool on) { c.read16 = on ? read_stat_through_the_decode_at : psx_read_half; }},
        {"a batch open", 0xBF801044, 2, 0x0005, false, [](CPUState &, bool on) {
             if (on)
                 psx_cyc_charge(3);
         }},
        {"an attention due", 0xBF801044, 2, 0x0005, false,
         [](CPUState &, bool on) { psx_attention_cycle = on ? psx_cycle_count + 9 : UINT64_MAX; }},
        {"the card data watch armed", 0xBF801044, 2, 0x0005, false, [](CPUState &, bool on) {
             if (on)
                 card_data_writes_arm(0x5A, 1, 0, 0);
             else
                 card_data_writes_reset();
         }},
        {"no port", 0xBF801044, 2, 0x0005, false, [](CPUState &, bool on) {
             g_psx_devices.sio_status_reads_skip = on ? skip_reads_of_nothing : sio_status_reads_skip;
         }},
        {"watched block ends", 0xBF801044, 2, 0x0005, true, [](CPUState &c, bool on) { watch_block_ends(c, on); }},
        {"watched, an interrupt pending", 0xBF801044, 2, 0x0005, false, [](CPUState &c, bool on) {
             watch_block_ends(c, on);
             i_mask = on ? 1u << PSX_IRQ_TMR2 : 0;
             i_stat = on ? 1u << PSX_IRQ_TMR2 : 0;
         }},
        {"watched at audited sites only", 0xBF801044, 2, 0x0005, false, [](CPUState &c, bool on) {
             watch_block_ends(c, on);
             psx_idle_skip_set_audited_only(on);
         }},
        {"watched with the idle detector off", 0xBF801044, 2, 0x0005, false, [](CPUState &, bool on) {
             psx_attention_cycle = on ? 0 : psx_attention_cycle;
             g_idle_skip_enabled = on ? 0 : g_idle_before_watching;
         }},
    };
    g_idle_before_watching = g_idle_skip_enabled;
    const PsxHostHooks saved = g_psx_host;
    SpinReads spin;
    g_spin = &spin;
    g_psx_host.debug_poll = note_debug_poll;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        restart_clock();
        sio_init();
        meet_the_debug_poll();
        psx_native_span_charge(1); // the devices served, their deadline ahead
        psx_attention_cycle = UINT64_MAX;
        psx_cycles_charge_refresh();
        c.set(cpu, true);
        const uint64_t cycle = psx_get_cycle_count(), accesses = g_mmio_access_count;
        const uint32_t n = psx_poll_passes(&cpu, c.address, c.size, c.value, 9, 1, 10);
        EXPECT_EQ(n, c.made ? 10u : 0u);
        EXPECT_EQ(psx_get_cycle_count() - cycle, 9u * n);
        EXPECT_EQ(g_mmio_access_count - accesses, n);
        c.set(cpu, false);
        psx_cyc_batch_flush();
    }
    g_psx_host = saved;
    g_psx_devices.sio_status_reads_skip = sio_status_reads_skip;
    restart_clock();
}

// A program waiting for the vblank by polling the GPU status every
// `poll_cycles`, with the root counters running (counter 2 at system clock
// / 8 with its target interrupt, counter 1 counting scanlines): what it saw
// and left behind.
struct StatusPolls {
    std::vector<uint32_t> stats; // every status value read
    DevicesLeftBehind devices;
    uint32_t reads_left_behind = 0; // status reads after which the devices were not at now
};

StatusPolls poll_the_gpu_status(bool catch_up_every_read, uint32_t poll_cycles)
{
    constexpr uint32_t kGpuStat = 0x1F801814;
    gpu_init();
    i_mask = (1u << PSX_IRQ_VBLANK) | (1u << PSX_IRQ_TMR2);
    mmio_write_sized(0x1F801128, 0x0123, 2);                            // counter 2's target
    mmio_write_sized(0x1F801124, 0x0200 | 0x0010 | 0x0008 | 0x0040, 2); // clock / 8, IRQ and reset at target, repeat
    mmio_write_sized(0x1F801114, 0x0100, 2);                            // counter 1 on the hblank
    StatusPolls out;
    const uint32_t polls = 1300000 / poll_cycles; // past two vblanks
    for (uint32_t n = 0; n < polls; ++n) {
        psx_native_span_charge(poll_cycles);
        if (catch_up_every_read)
            psx_devices_mmio_sync();
        out.stats.push_back(mmio_read_sized(kGpuStat, 4));
        if (psx_devices_synced_cycle() != psx_cycle_count)
            ++out.reads_left_behind;
    }
    out.devices = devices_left_behind();
    return out;
}

TEST_F(MmioTest, GpuStatusReadsBetweenEventsLeaveTheDevicesAndEndTheSame)
{
    for (uint32_t poll_cycles : {7u, 301u, 5000u}) {
        SCOPED_TRACE(poll_cycles);
        restart_clock();
        const StatusPolls caught_up = poll_the_gpu_status(true, poll_cycles);
        restart_clock();
        const StatusPolls left = poll_the_gpu_status(false, poll_cycles);
        EXPECT_EQ(left.stats, caught_up.stats);
        EXPECT_EQ(left.devices, caught_up.devices);
        const size_t flips = std::count_if(left.stats.begin() + 1, left.stats.end(), [&](const uint32_t &s) {
            return ((s ^ (&s)[-1]) >> 31) != 0;
        });
        EXPECT_EQ(flips, 2u) << "the status's line bit turned at both vblanks";
        EXPECT_EQ(caught_up.reads_left_behind, 0u);
        if (poll_cycles < 1000) {
            EXPECT_GT(left.reads_left_behind, left.stats.size() / 2) << "most reads came between events";
        }
    }
    gpu_init();
    i_mask = 0;
}

// What the console reads back of a write: each register keeps only its own
// bits (the serial ports' modes and SIO1's control, DICR), and a word read
// of the 16-bit registers of the interrupt controller and the root counters
// finds in its upper half what the bus holds, here the word the write drove.
TEST_F(MmioTest, RegistersReadBackWhatTheConsoleKeeps)
{
    struct Case {
        const char *name;
        uint32_t addr, size, value, read_addr, read_size, expect;
    };
    const Case cases[] = {
        {"JOY_MODE", 0x1F801048, 2, 0xFFFF, 0x1F801048, 2, 0x013F},
        {"SIO_MODE", 0x1F801058, 2, 0xFFFF, 0x1F801058, 2, 0x00FF},
        {"SIO_CTRL", 0x1F80105A, 2, 0xFFBF, 0x1F80105A, 2, 0x1F2F},
        {"SIO_CTRL with its reset bit", 0x1F80105A, 2, 0xFFFF, 0x1F80105A, 2, 0},
        {"SIO_BAUD", 0x1F80105E, 2, 0xABCD, 0x1F80105E, 2, 0xABCD},
        {"DICR", 0x1F8010F4, 4, 0x007F7FFF, 0x1F8010F4, 4, 0x007F003F},
        {"DICR bit 6", 0x1F8010F4, 4, 0x00000040, 0x1F8010F4, 4, 0},
        {"I_MASK", 0x1F801074, 4, 0xFFFFFFFF, 0x1F801074, 4, 0xFFFF07FF},
        {"I_MASK word", 0x1F801074, 4, 0xABCD0405, 0x1F801074, 4, 0xABCD0405},
        {"I_MASK upper half", 0x1F801074, 4, 0xABCD0405, 0x1F801076, 2, 0xABCD},
        {"I_MASK top byte", 0x1F801074, 4, 0xABCD0405, 0x1F801077, 1, 0xAB},
        {"I_MASK after a halfword store", 0x1F801074, 2, 0x0001, 0x1F801074, 4, 0x00000001},
        {"counter 1 target", 0x1F801118, 4, 0x12345678, 0x1F801118, 4, 0x12345678},
        {"counter 1 target, upper half", 0x1F801118, 4, 0x12345678, 0x1F80111A, 2, 0x1234},
        {"counter 2 target after a byte store", 0x1F801128, 1, 0x99, 0x1F801128, 4, 0x00000099},
    };
    for (const Case &c : cases) {
        write(c.addr, c.value, c.size);
        EXPECT_EQ(read(c.read_addr, c.read_size), c.expect) << c.name;
    }
    write(0x1F801058, 0x00FF, 2);
    write(0x1F80105A, 0x0040, 2);
    EXPECT_EQ(read(0x1F801058, 2), 0u) << "SIO1's reset clears its mode";
    EXPECT_EQ(read(0x1F801048, 2), 0x013Fu) << "and leaves SIO0 alone";
}

// The bus keeps the last word any access carried: a read of a 32-bit
// register leaves its value there for the next 16-bit register's upper half.
TEST_F(MmioTest, TheUpperHalfOfASixteenBitRegisterIsTheWordTheBusHolds)
{
    i_stat = 0x0005;
    write(0x1F801108, 0x0000BEEF, 4);
    EXPECT_EQ(read(0x1F801108, 4), 0x0000BEEFu);
    write(0x1F801070, 0xFFFFFFFF, 4); // acknowledges nothing
    EXPECT_EQ(read(0x1F801070, 4), 0xFFFF0005u);
    EXPECT_EQ(read(0x1F801108, 4), 0xFFFFBEEFu) << "the upper half I_STAT's read left";
    const uint32_t status = read(0x1F801814, 4);
    EXPECT_EQ(read(0x1F801108, 4), (status & 0xFFFF0000u) | 0xBEEFu) << "GPUSTAT's upper half";
    EXPECT_EQ(read(0x1F801074, 4), status & 0xFFFF0000u);
    write(0x1F801060, 0x00000B88, 4); // RAM_SIZE
    EXPECT_EQ(read(0x1F801070, 4), 0x0005u);
    EXPECT_EQ(read(0x1F80110C, 4), 0u) << "no register behind the counter's fourth word";
}

TEST_F(MmioTest, RootCounterNarrowStoresWriteTheWholeBusWord)
{
    struct Case {
        uint32_t word_addr, word, addr, size, value, expect;
    };
    const Case cases[] = {
        {0x1F801100, 0x1234, 0x1F801101, 1, 0xAB, 0xAB00},       // counter 0 value
        {0x1F801118, 0x1234, 0x1F801118, 1, 0xCD, 0x00CD},       // counter 1 target
        {0x1F801118, 0x1234, 0x1F801118, 1, 0x0000BEEF, 0xBEEF}, // the whole register
        {0x1F801108, 0x1234, 0x1F801108, 2, 0x12345678, 0x5678},
        {0x1F801100, 0x1234, 0x1F801102, 2, 0xBEEF, 0x0000},     // bus 0xBEEF0000
        {0x1F801104, 0x0058, 0x1F801105, 1, 0x01, 0x0500},       // mode: bit 8 from the bus, bit 10 by the write
        {0x1F801124, 0x02FF, 0x1F801124, 1, 0x40, 0x0440},
    };
    for (const Case &c : cases) {
        write(c.word_addr, c.word, 4);
        write(c.addr, c.value, c.size);
        EXPECT_EQ(read(c.word_addr, 2), c.expect) << std::hex << c.addr << " size " << c.size;
    }
}

TEST_F(MmioTest, MdecNarrowStoresWriteTheWholeBusWord)
{
    constexpr uint32_t kDataInRequest = 1u << 28;
    write(0x1F801824, 0, 4);                     // control: input DMA off
    EXPECT_EQ(read(0x1F801824, 4) & kDataInRequest, 0u);
    write(0x1F801826, 0x4000, 2);                // bus 0x40000000: input DMA on
    EXPECT_NE(read(0x1F801824, 4) & kDataInRequest, 0u);
    write(0x1F801824, 0x0000, 2);                // bus 0: input DMA off again
    EXPECT_EQ(read(0x1F801824, 4) & kDataInRequest, 0u);
    write(0x1F801827, 0x40, 1);                  // bus 0x40000000
    EXPECT_NE(read(0x1F801824, 4) & kDataInRequest, 0u);
    write(0x1F801824, 0x40000000, 1);            // the whole register
    EXPECT_NE(read(0x1F801824, 4) & kDataInRequest, 0u);
    EXPECT_EQ(read(0x1F801828, 4), 0u);
}

TEST_F(MmioTest, RefusedRenderPassReadReturnsZeroUncounted)
{
    g_psx_render_pass_active = 1;
    const uint64_t before = g_mmio_access_count;
    const uint64_t faults = g_render_pass_device_read_faults;
    testing::internal::CaptureStderr();
    EXPECT_EQ(read(0x1F801C00, 2), 0u); // SPU
    EXPECT_EQ(read(0x1F801800, 1), 0u); // CD-ROM
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_mmio_access_count, before);
    EXPECT_EQ(g_render_pass_device_read_faults, faults + 2);

    i_stat = 0x5;
    EXPECT_EQ(read(0x1F801070, 4), 0x5u); // I_STAT stays readable
    EXPECT_EQ(g_mmio_access_count, before + 1);
    g_psx_render_pass_active = 0;
    EXPECT_EQ(render_pass_mmio_read_allowed(0x1F801C00, 2), 1);
}

TEST_F(MmioTest, RenderPassReadPolicyByDevice)
{
    g_psx_render_pass_active = 1;
    testing::internal::CaptureStderr();
    const struct {
        uint32_t addr;
        int allowed;
    } cases[] = {
        {0x1F801040, 0}, {0x1F80105E, 0}, {0x1F801800, 0}, {0x1F801820, 0}, {0x1F801824, 0},
        {0x1F801C00, 0}, {0x1F801FFE, 0}, {0x1F801070, 1}, {0x1F801100, 1}, {0x1F8010F0, 1},
        {0x1F801814, 1}, {0x1F801000, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(render_pass_mmio_read_allowed(c.addr, 4), c.allowed) << std::hex << c.addr;
    testing::internal::GetCapturedStderr();
    g_psx_render_pass_active = 0;
}

TEST_F(MmioTest, Gp0SourceIsThePortUnlessTheShellLoopWrites)
{
    EXPECT_EQ(mmio_gp0_source(), 0x1F801810u);
    debug_cpu_ptr = &cpu;
    cpu.gpr[4] = 0x80012344;
    g_debug_last_store_pc = 0x80050B1C;
    EXPECT_EQ(mmio_gp0_source(), 0x1F801810u); // not the SCPH-1001 image
    psx_bios_image.crc32 = PSX_SCPH1001_CRC32;
    std::memcpy(memory_get_ram_ptr() + 0x50B1C, memory_get_bios_ptr() + 0x38B1C, 4);
    EXPECT_EQ(mmio_gp0_source(), psx_gpu_packet_key(0x80012340));
    EXPECT_EQ(mmio_gp0_source(), 0x00012340u);
    memory_get_ram_ptr()[0x50B1C] ^= 0xFF; // the loop was replaced
    EXPECT_EQ(mmio_gp0_source(), 0x1F801810u);
    memory_get_ram_ptr()[0x50B1C] ^= 0xFF;
    g_debug_last_store_pc = 0x80050B20;
    EXPECT_EQ(mmio_gp0_source(), 0x1F801810u);
    debug_cpu_ptr = nullptr;
    g_debug_last_store_pc = 0x80050B1C;
    EXPECT_EQ(mmio_gp0_source(), 0x1F801810u);
}

TEST_F(MmioTest, GuestBusAccessReachesTheDecode)
{
    psx_write_half(0x1F801074, 0x0005);
    EXPECT_EQ(i_mask, 0x5u);
    i_stat = 0x4;
    EXPECT_EQ(psx_read_word(0xBF801070), 0x4u);
    psx_write_byte(0xBF801070, 0xFB);
    EXPECT_EQ(i_stat, 0u);
    psx_write_byte(0xBF801074, 0x12345681); // the whole register reaches the bus
    EXPECT_EQ(i_mask, 0x681u);
}

// The serial port, CD-ROM and SPU ports replaced by recorders: the port
// accesses one guest access becomes, in order, each read answering the next
// scripted value.
class DevicePortTest : public MmioTest {
protected:
    void SetUp() override
    {
        MmioTest::SetUp();
        saved_ = g_psx_devices;
        s_calls.clear();
        s_answers.clear();
        g_psx_devices.sio_read = [](uint32_t p) { return answer("sio", p); };
        g_psx_devices.sio_read_status = [] { return answer("sio", 0x1F801044); };
        g_psx_devices.sio_write = [](uint32_t p, uint32_t v) { note("sio", 'w', p, v); };
        g_psx_devices.cdrom_read = [](uint32_t p) { return answer("cd", p); };
        g_psx_devices.cdrom_write = [](uint32_t p, uint32_t v) { note("cd", 'w', p, v); };
        g_psx_devices.spu_read = [](uint32_t p) { return answer("spu", p); };
        g_psx_devices.spu_write = [](uint32_t p, uint32_t v) { note("spu", 'w', p, v); };
    }

    void TearDown() override
    {
        g_psx_devices = saved_;
        MmioTest::TearDown();
    }

    static void note(const char *device, char kind, uint32_t p, uint32_t v)
    {
        char text[48];
        std::snprintf(text, sizeof text, "%s %c %08X %X", device, kind, p, v);
        s_calls.push_back(text);
    }

    static uint32_t answer(const char *device, uint32_t p)
    {
        const uint32_t v = s_answers.empty() ? 0 : s_answers.front();
        if (!s_answers.empty())
            s_answers.erase(s_answers.begin());
        note(device, 'r', p, v);
        return v;
    }

    static std::vector<std::string> s_calls;
    static std::vector<uint32_t> s_answers;
    PsxConsoleDevices saved_{};
};

std::vector<std::string> DevicePortTest::s_calls;
std::vector<uint32_t> DevicePortTest::s_answers;

// Byte, halfword and word accesses to the three units without 32-bit
// registers. The SPU's 16-bit bus splits a word into its two halfwords and
// reaches a byte through its halfword (a store writing the halfword lane of
// the bus word); the CD-ROM's 8-bit bus repeats a byte access at the same
// port, lowest byte first; the serial port's halfword registers take the
// halfword lane of a byte store and give their bytes by lane, its data
// register its byte.
TEST_F(DevicePortTest, NarrowAndWideAccessesReachTheRegistersAsTheBusesDo)
{
    struct Case {
        uint32_t size;
        bool store;
        uint32_t addr;
        uint32_t value; // stored, or the load's result
        std::vector<uint32_t> answers;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        // SPU
        {4, true, 0x1F801C08, 0x12345678, {}, {"spu w 1F801C08 5678", "spu w 1F801C0A 1234"}},
        {2, true, 0x1F801C0A, 0xABCD1234, {}, {"spu w 1F801C0A 1234"}},
        {1, true, 0x1F801C08, 0x00001234, {}, {"spu w 1F801C08 1234"}},
        {1, true, 0x1F801C09, 0x000000AB, {}, {"spu w 1F801C08 AB00"}},
        {1, true, 0x1F801C0A, 0x12345678, {}, {"spu w 1F801C0A 5678"}},
        {1, true, 0x1F801C0B, 0x000012AB, {}, {"spu w 1F801C0A AB00"}},
        {4, false, 0x1F801C08, 0xBBBBAAAA, {0xAAAA, 0xBBBB}, {"spu r 1F801C08 AAAA", "spu r 1F801C0A BBBB"}},
        {2, false, 0x1F801C0A, 0x1234, {0x1234}, {"spu r 1F801C0A 1234"}},
        {1, false, 0x1F801C08, 0x34, {0x1234}, {"spu r 1F801C08 1234"}},
        {1, false, 0x1F801C09, 0x12, {0x1234}, {"spu r 1F801C08 1234"}},
        // CD-ROM
        {4, true, 0x1F801800, 0x44332211, {}, {"cd w 1F801800 11", "cd w 1F801800 22", "cd w 1F801800 33",
                                               "cd w 1F801800 44"}},
        {2, true, 0x1F801802, 0x1234BBAA, {}, {"cd w 1F801802 AA", "cd w 1F801802 BB"}},
        {1, true, 0x1F801801, 0x12345619, {}, {"cd w 1F801801 19"}},
        {4, false, 0x1F801800, 0x44332211, {0x11, 0x22, 0x33, 0x44},
         {"cd r 1F801800 11", "cd r 1F801800 22", "cd r 1F801800 33", "cd r 1F801800 44"}},
        {2, false, 0x1F801802, 0xBBAA, {0xAA, 0xBB}, {"cd r 1F801802 AA", "cd r 1F801802 BB"}},
        {1, false, 0x1F801803, 0xE3, {0xE3}, {"cd r 1F801803 E3"}},
        // serial port 0: data 1040, status 1044, mode 1048, control 104A, baud 104E
        {1, true, 0x1F801040, 0x00001234, {}, {"sio w 1F801040 34"}},
        {1, true, 0x1F801048, 0x0000000D, {}, {"sio w 1F801048 D"}},
        {1, true, 0x1F80104A, 0x00000012, {}, {"sio w 1F80104A 12"}},
        {1, true, 0x1F80104B, 0x00000013, {}, {"sio w 1F80104A 1300"}},
        {1, true, 0x1F80104E, 0x00000088, {}, {"sio w 1F80104E 88"}},
        {2, true, 0x1F80104A, 0x12340010, {}, {"sio w 1F80104A 10"}},
        {1, false, 0x1F801040, 0x5A, {0x5A}, {"sio r 1F801040 5A"}},
        {1, false, 0x1F801045, 0x56, {0x12345678}, {"sio r 1F801044 12345678"}},
        {2, false, 0x1F801046, 0x1234, {0x12345678}, {"sio r 1F801044 12345678"}},
        {1, false, 0x1F801049, 0xAB, {0xABCD}, {"sio r 1F801048 ABCD"}},
        {1, false, 0x1F80104B, 0x12, {0x1234}, {"sio r 1F80104A 1234"}},
        {2, false, 0x1F80104E, 0x0088, {0x0088}, {"sio r 1F80104E 88"}},
    };
    for (const Case &c : cases) {
        s_calls.clear();
        s_answers = c.answers;
        if (c.store)
            write(c.addr, c.value, c.size);
        else
            EXPECT_EQ(read(c.addr, c.size) & (0xFFFFFFFFu >> (32 - 8 * c.size)), c.value)
                << std::hex << c.addr << " size " << c.size;
        EXPECT_EQ(s_calls, c.calls) << std::hex << c.addr << " size " << c.size << (c.store ? " store" : " load");
    }
}

// The same through the SPU itself: a word store fills a voice's two ADSR
// halfwords, which read back by halfword, by word and by byte.
TEST_F(MmioTest, SpuWordStoresFillTwoHalfwordRegisters)
{
    spu_init();
    write(0x1F801C08, 0x12345678, 4);
    EXPECT_EQ(read(0x1F801C08, 2), 0x5678u);
    EXPECT_EQ(read(0x1F801C0A, 2), 0x1234u);
    EXPECT_EQ(read(0x1F801C08, 4), 0x12345678u);
    EXPECT_EQ(read(0x1F801C0B, 1), 0x12u);
    write(0x1F801C09, 0x9A, 1);
    EXPECT_EQ(read(0x1F801C08, 2), 0x9A00u) << "the halfword lane of the bus word";
    spu_init();
}

class GuestTtyTest : public ::testing::Test {
protected:
    void SetUp() override { psx_guest_tty_reset(); }
    void TearDown() override { psx_guest_tty_reset(); }

    static void put(const std::string &text)
    {
        for (char ch : text)
            psx_guest_tty_putchar(static_cast<unsigned char>(ch));
    }
};

TEST_F(GuestTtyTest, LinesAreEchoedWithoutCarriageReturns)
{
    testing::internal::CaptureStderr();
    put("hello\r\nworld");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tty: hello\n");
    char buffer[16] = {};
    uint64_t total = 0;
    EXPECT_EQ(psx_guest_tty_snapshot(buffer, sizeof buffer, &total), 12u);
    EXPECT_EQ(total, 12u);
    EXPECT_EQ(std::string(buffer, 12), "hello\r\nworld");
    EXPECT_EQ(psx_guest_tty_snapshot(buffer, 3, nullptr), 3u);
    EXPECT_EQ(std::string(buffer, 3), "rld");
    EXPECT_EQ(psx_guest_tty_snapshot(nullptr, 100, nullptr), 12u);
}

TEST_F(GuestTtyTest, ByteWritesToTheSerialTransmitPortAreGuestOutput)
{
    testing::internal::CaptureStderr();
    for (char ch : std::string("ok\n"))
        psx_write_byte(0xBF802023, static_cast<unsigned char>(ch));
    psx_write_word(0xBF802020, 'x'); // only byte writes of that register print
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tty: ok\n");
    uint64_t total = 0;
    EXPECT_EQ(psx_guest_tty_snapshot(nullptr, 0, &total), 0u);
    EXPECT_EQ(total, 3u);
}

TEST_F(GuestTtyTest, LongLinesBreakAfter256Characters)
{
    testing::internal::CaptureStderr();
    put(std::string(256, 'a').append("b\n"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("tty: ").append(256, 'a').append("\ntty: b\n"));
    testing::internal::CaptureStderr();
    put(std::string(256, 'c').append("\r\n"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("tty: ").append(256, 'c').append("\ntty: \n"));
}

TEST_F(GuestTtyTest, RingKeepsTheNewest64KiB)
{
    testing::internal::CaptureStderr();
    for (uint32_t i = 0; i < 65536 + 10; ++i)
        psx_guest_tty_putchar(i % 2 ? '\n' : static_cast<char>('0' + (i / 2) % 10));
    testing::internal::GetCapturedStderr();
    std::vector<char> buffer(70000);
    uint64_t total = 0;
    EXPECT_EQ(psx_guest_tty_snapshot(buffer.data(), 70000, &total), 65536u);
    EXPECT_EQ(total, 65546u);
    EXPECT_EQ(buffer[0], '0' + (10 / 2) % 10); // byte 10 is the oldest kept
    EXPECT_EQ(buffer[65535], '\n');
    psx_guest_tty_reset();
    EXPECT_EQ(psx_guest_tty_snapshot(buffer.data(), 10, &total), 0u);
    EXPECT_EQ(total, 0u);
}

} // namespace
