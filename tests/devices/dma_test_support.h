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
    static inline std::deque<uint32_t> cd_words;
    static inline bool cd_ready = true;
    static inline uint32_t sector_words = 0;
    static inline int32_t setloc_lba = -1;
    static inline uint32_t drive_calls = 0;
    static inline std::vector<uint32_t> spu_written;
    static inline uint32_t spu_next = 0xA0000000u;

    static int ready() { return cd_ready && !cd_words.empty(); }
    static uint32_t read()
    {
        if (cd_words.empty())
            return 0;
        const uint32_t w = cd_words.front();
        cd_words.pop_front();
        return w;
    }
    static uint32_t sector() { return sector_words; }
    static int32_t lba() { return setloc_lba; }
    static void drive(DmaDriveValues *out)
    {
        ++drive_calls;
        *out = DmaDriveValues{0x22, 1, 0x20, 0x40, 1, static_cast<uint8_t>(cd_words.empty() ? 0 : 1)};
    }
    static uint32_t spu_write(uint32_t w)
    {
        spu_written.push_back(w);
        return 0;
    }
    static uint32_t spu_read() { return spu_next++; }

    static void reset()
    {
        cd_words.clear();
        cd_ready = true;
        sector_words = 0;
        setloc_lba = -1;
        drive_calls = 0;
        spu_written.clear();
        spu_next = 0xA0000000u;
    }

    static inline const DmaDevicePorts kTable = {ready, read, sector, lba, drive, spu_write, spu_read};
};

class DmaTest : public test_support::BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        psx_devices_install(nullptr);
        psx_guest_cycle_scale_set(1);
        psx_cycles_reset_for_boot();
        interrupts_init();
        dirty_ram_reset_for_boot();
        gr_install(nullptr, GR_SOFTWARE);
        gpu_set_power_on_video_mode(0);
        gpu_init();
        gr_install(&gpu_test::kRecorder, GR_SOFTWARE);
        gpu_reset_state(0);
        gpu_write_gp0(0xE3000000u); // drawing area 0,0 - 1023,511
        gpu_write_gp0(0xE407FFFFu);
        gpu_test::oplog().clear();
        ScriptedPorts::reset();
        dma_install_device_ports(&ScriptedPorts::kTable);
        dma_init();
        mdec_init();
    }

    void TearDown() override
    {
        dma_install_device_ports(nullptr);
        dma_init();
        gr_install(nullptr, GR_SOFTWARE);
        g_psx_guest_time_frozen = 0;
        psx_in_device_service = 0;
        psx_cycles_reset_for_boot();
        BusTest::TearDown();
    }

    static void wr(uint32_t address, uint32_t value) { psx_write_word(address, value); }
    static uint32_t rd(uint32_t address) { return psx_read_word(address); }
    static uint32_t ram(uint32_t offset) { return ram_word(offset); }
    static void set_ram(uint32_t offset, uint32_t value)
    {
        uint8_t *r = memory_get_ram_ptr() + offset;
        for (int i = 0; i < 4; ++i)
            r[i] = static_cast<uint8_t>(value >> (8 * i));
    }
    static void set_ram_words(uint32_t offset, const std::vector<uint32_t> &words)
    {
        for (size_t i = 0; i < words.size(); ++i)
            set_ram(offset + 4u * static_cast<uint32_t>(i), words[i]);
    }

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
    static uint64_t run_until(const std::function<bool()> &done, uint64_t limit)
    {
        const uint64_t t0 = psx_cycle_count;
        while (!done() && psx_cycle_count - t0 < limit)
            psx_advance_cycles(1);
        return psx_cycle_count - t0;
    }

    static void advance(uint32_t cycles) { psx_advance_cycles(cycles); }
};

} // namespace dma_test
