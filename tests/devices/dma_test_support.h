// A booted bus with the console's devices on the guest time line, the DMA
// controller and the MDEC at power-on, the GPU behind a recording backend,
// and scripted CD-ROM and SPU ports for channels 3 and 4.
#pragma once

#include "bus_fixture.h"
#include "gpu_test_support.h"

#include "core/bus/code_tracking.h"
#include "core/bus/psx_memory.h"
#include "core/time/cycle_scale.h"
#include "core/time/cycles.h"
#include "core/time/interrupts.h"
#include "core/time/psx_irq.h"
#include "devices/dma/dma.h"
#include "devices/mdec/mdec.h"

#include <deque>
#include <functional>
#include <vector>

namespace dma_test {

constexpr uint32_t kDpcr = 0x1F8010F0u;
constexpr uint32_t kDicr = 0x1F8010F4u;
constexpr uint32_t kAllChannelsOn = 0x0FFFFFFFu; // every enable bit set
constexpr uint32_t kStart = 0x01000000u;         // CHCR bit 24
constexpr uint32_t kTrigger = 0x10000000u;       // CHCR bit 28
constexpr uint32_t kOtcStart = kStart | kTrigger | 2u; // channel 6 in sync mode 0
constexpr uint32_t kFromRam = 1u;

constexpr uint32_t madr(uint32_t ch)
{
    return 0x1F801080u + 0x10u * ch;
}
constexpr uint32_t bcr(uint32_t ch)
{
    return madr(ch) + 4u;
}
constexpr uint32_t chcr(uint32_t ch)
{
    return madr(ch) + 8u;
}
constexpr uint32_t sync_mode(uint32_t mode)
{
    return mode << 9;
}
// DICR: channel enable, master enable, flag.
constexpr uint32_t irq_enable(uint32_t ch)
{
    return 1u << (16 + ch);
}
constexpr uint32_t kMasterEnable = 1u << 23;
constexpr uint32_t flag(uint32_t ch)
{
    return 1u << (24 + ch);
}

// Channels 3 and 4 against scripted devices.
struct ScriptedPorts {
    static std::deque<uint32_t> cd_words;
    static bool cd_ready;
    static uint32_t sector_words;
    static int32_t setloc_lba;
    static uint32_t drive_calls;
    static std::vector<uint32_t> spu_written;
    static uint32_t spu_next;

    static int ready();
    static uint32_t read();
    static uint32_t sector() { return sector_words; }
    static int32_t lba() { return setloc_lba; }
    static void drive(DmaDriveValues *out);
    static uint32_t spu_write(uint32_t w);
    static uint32_t spu_read() { return spu_next++; }

    static void reset();

    static const DmaDevicePorts kTable;
};

class DmaTest : public test_support::BusTest {
protected:
    void SetUp() override;
    void TearDown() override;

    static void wr(uint32_t address, uint32_t value) { psx_write_word(address, value); }
    static uint32_t rd(uint32_t address) { return psx_read_word(address); }
    static uint32_t ram(uint32_t offset) { return ram_word(offset); }
    static void set_ram(uint32_t offset, uint32_t value);
    static void set_ram_words(uint32_t offset, const std::vector<uint32_t> &words);

    static bool dma_irq() { return (i_stat >> PSX_IRQ_DMA) & 1u; }
    static bool busy(uint32_t ch) { return (dma_read(chcr(ch)) & kStart) != 0; }

    // Starts channel ch with the given registers through the bus.
    static void start(uint32_t ch, uint32_t m, uint32_t b, uint32_t c)
    {
        wr(madr(ch), m);
        wr(bcr(ch), b);
        wr(chcr(ch), c);
    }

    // Advances guest time one cycle at a time until done() or `limit`
    // cycles; returns the cycles that passed.
    static uint64_t run_until(const std::function<bool()> &done, uint64_t limit);

    static void advance(uint32_t cycles) { psx_advance_cycles(cycles); }
};

} // namespace dma_test
