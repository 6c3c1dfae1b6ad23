// Reads of the drive's registers between events: a loader that polls the
// interrupt flags and takes each sector by data-port byte reads, with the
// root counters and the vblank running, sees the same values and leaves
// every device in the same state whether each read first brings the
// devices to now or leaves them until an event is due. While the drive's
// catch-up depends on where it is split (CD audio playing), no read leaves
// them behind.
#include "cdrom_fixture.h"
#include "devices_left_behind.h"

#include "core/bus/mmio.h"
#include "core/time/psx_irq.h"

#include <algorithm>
#include <vector>

namespace cdrom_test {
namespace {

constexpr uint32_t kPorts = 0x1F801800u;
constexpr uint32_t kTimer2Mode = 0x1F801124u, kTimer2Target = 0x1F801128u;

// What a run saw and left behind.
struct LoaderRun {
    std::vector<uint32_t> seen;     // every register value read
    std::vector<uint32_t> horizons; // the idle horizon asked after each sector's first byte
    Bytes cdrom_section;
    uint32_t dma_digest = 0;
    test_support::DevicesLeftBehind devices;
    uint32_t reads_left_behind = 0; // reads after which the devices were not at now
    uint32_t reads_while_playing = 0, left_behind_while_playing = 0;
};

class CdromDeferredReads : public CdromTest {
protected:
    // One register read through the bus, `gap` cycles after the last.
    static uint32_t bus_read(LoaderRun &run, uint32_t port, uint32_t gap, bool catch_up)
    {
        psx_native_span_charge(gap);
        if (catch_up)
            psx_devices_mmio_sync();
        const uint32_t v = mmio_read_sized(kPorts + port, 1);
        run.seen.push_back(v);
        const bool behind = psx_devices_synced_cycle() != psx_cycle_count;
        run.reads_left_behind += behind;
        if (g_cdrom.audio.playing) {
            ++run.reads_while_playing;
            run.left_behind_while_playing += behind;
        }
        return v;
    }

    static void bus_write(uint32_t port, uint8_t v) { mmio_write_sized(kPorts + port, v, 1); }

    // Polls the flags every `gap` cycles until an interrupt shows.
    static uint32_t poll_flags(LoaderRun &run, uint32_t gap, bool catch_up)
    {
        bus_write(0, 1);
        for (uint32_t n = 0; n < 200000; ++n)
            if (const uint32_t f = bus_read(run, 3, gap, catch_up) & 7u)
                return f;
        return 0;
    }

    // `sectors` INT1s of a running stream (or whatever interrupts come),
    // each answered by reading `bytes` data bytes and the response, then
    // acknowledged.
    static void take_interrupts(LoaderRun &run, uint32_t sectors, uint32_t bytes, uint32_t gap, bool catch_up)
    {
        for (uint32_t s = 0; s < sectors; ++s) {
            const uint32_t f = poll_flags(run, gap, catch_up);
            run.seen.push_back(0x100u | f);
            bus_write(0, 0);
            bus_write(3, 0x80); // want data
            for (uint32_t b = 0; b < bytes; ++b) {
                bus_read(run, 2, gap, catch_up);
                if (b == 0)
                    run.horizons.push_back(psx_idle_cycles_to_next_observable_event());
            }
            while (bus_read(run, 0, gap, catch_up) & 0x20u)
                bus_read(run, 1, gap, catch_up);
            bus_write(0, 1);
            bus_write(3, 0x1F); // acknowledge
        }
    }

    static void finish(LoaderRun &run)
    {
        run.devices = test_support::devices_left_behind();
        run.cdrom_section.resize(cdrom_snapshot_bytes());
        cdrom_snapshot_write(run.cdrom_section.data());
        run.dma_digest = dma_state_digest();
    }

    // The drive, counters and clock as SetUp leaves them, counter 2 running
    // at system clock / 8 with its target interrupt.
    static void restart()
    {
        psx_cycles_reset_for_boot();
        timers_init();
        interrupts_init();
        dma_init();
        insert(s_discs->cue);
        i_stat = 0;
        i_mask = (1u << PSX_IRQ_CDROM) | (1u << PSX_IRQ_TMR2) | (1u << PSX_IRQ_VBLANK);
        bus_write(0, 1);
        bus_write(2, 0x1F); // every drive interrupt enabled
        mmio_write_sized(kTimer2Target, 0x0321, 2);
        mmio_write_sized(kTimer2Mode, 0x0200 | 0x0010 | 0x0008 | 0x0040, 2);
    }

    // Setloc to LBA 2 and ReadN at double speed, then the stream's sectors.
    static LoaderRun load_sectors(bool catch_up, uint32_t gap)
    {
        restart();
        LoaderRun run;
        bus_write(0, 0);
        bus_write(2, 0x80); // double speed
        bus_write(1, 0x0E);
        take_interrupts(run, 1, 0, gap, catch_up);
        bus_write(0, 0);
        for (uint8_t p : {0x00, 0x02, 0x02})
            bus_write(2, p);
        bus_write(1, 0x02); // Setloc 00:02:02
        take_interrupts(run, 1, 0, gap, catch_up);
        bus_write(0, 0);
        bus_write(1, 0x06); // ReadN
        take_interrupts(run, 4, 64, gap, catch_up); // its acknowledge, then three sectors
        finish(run);
        return run;
    }

    // Play from track 2, then its position reports.
    static LoaderRun play_audio(bool catch_up, uint32_t gap)
    {
        restart();
        LoaderRun run;
        bus_write(0, 0);
        bus_write(2, 0x84); // double speed, reports
        bus_write(1, 0x0E);
        take_interrupts(run, 1, 0, gap, catch_up);
        bus_write(0, 0);
        bus_write(2, 0x02);
        bus_write(1, 0x03); // Play track 2
        take_interrupts(run, 2, 0, gap, catch_up);
        finish(run);
        return run;
    }
};

void expect_same(const LoaderRun &left, const LoaderRun &caught_up)
{
    EXPECT_EQ(left.seen, caught_up.seen);
    EXPECT_EQ(left.horizons, caught_up.horizons);
    EXPECT_EQ(left.cdrom_section, caught_up.cdrom_section);
    EXPECT_EQ(left.dma_digest, caught_up.dma_digest);
    EXPECT_EQ(left.devices, caught_up.devices);
    EXPECT_EQ(caught_up.reads_left_behind, 0u);
}

TEST_F(CdromDeferredReads, ReadsBetweenEventsLeaveTheDevicesAndEndTheSame)
{
    for (uint32_t gap : {5u, 23u, 301u, 4000u}) {
        SCOPED_TRACE(gap);
        const LoaderRun caught_up = load_sectors(true, gap);
        const LoaderRun left = load_sectors(false, gap);
        expect_same(left, caught_up);
        EXPECT_EQ(std::count(caught_up.seen.begin(), caught_up.seen.end(), 0x101u), 3)
            << "ReadN's acknowledge, then three sectors";
        EXPECT_NE(left.devices.i_stat & (1u << PSX_IRQ_TMR2), 0u) << "the counter's interrupt came";
        if (gap < 1000) {
            EXPECT_GT(left.reads_left_behind, left.seen.size() / 2) << "most reads came between events";
        }
    }
}

TEST_F(CdromDeferredReads, WhileCdAudioPlaysEveryReadBringsTheDevicesToNow)
{
    for (uint32_t gap : {23u, 4000u}) {
        SCOPED_TRACE(gap);
        const LoaderRun caught_up = play_audio(true, gap);
        const LoaderRun left = play_audio(false, gap);
        expect_same(left, caught_up);
        EXPECT_GT(left.reads_while_playing, 100u);
        EXPECT_EQ(left.left_behind_while_playing, 0u);
    }
}

} // namespace
} // namespace cdrom_test
