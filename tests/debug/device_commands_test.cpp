// The device commands on a booted bus with the real devices: the demo's
// disc in the CD-ROM drive read by the drive's commands and channel 3, the
// serial port with pads and memory cards driven through its registers, the
// SPU through its registers, and the disc tray over a roster of the demo's
// and hello's discs.
#include "bus_fixture.h"
#include "debug_command_runner.h"
#include "drive_eject.h"
#include "scratch_files.h"

#include "core/bus/mmio.h"
#include "core/time/cycles.h"
#include "core/time/interrupts.h"
#include "core/time/timers.h"
#include "core/time/video_timing.h"
#include "debug/debug_host_hooks.h"
#include "devices/cdrom/cdrom.h"
#include "devices/cdrom/cdrom_diag.h"
#include "devices/dma/dma.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/memcard.h"
#include "devices/sio/sio.h"
#include "devices/sio/sio_diag.h"
#include "devices/sio/sio_pad.h"
#include "devices/spu/spu.h"
#include "devices/spu/spu_diag.h"
#include "menu/disc_menu.h"
#include "menu/disc_tray.h"
#include "present/fast_forward.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;
using test_debug::run_command;
using test_debug::json;

// Physical addresses of the device registers. The drive has four byte ports, and what ports 1 to 3
// mean depends on the index last written to port 0. A DMA channel's address register sits at its
// base, with block control 4 bytes and channel control 8 bytes above it.
constexpr uint32_t kCdPorts = 0x1F801800u;
constexpr uint32_t kDpcr = 0x1F8010F0u;
constexpr uint32_t kCh3 = 0x1F8010B0u;
constexpr uint32_t kCh2 = 0x1F8010A0u;
constexpr uint32_t kSioData = 0x1F801040u;
constexpr uint32_t kSioCtrl = 0x1F80104Au;
constexpr uint32_t kSpuKeyOn = 0x1F801D88u;
constexpr uint32_t kSpuVoice0Start = 0x1F801C06u;
constexpr uint32_t kSectorDest = 0x00100000u;

// Keeps the order of the reply, so a comparison against a literal list checks the direction of the
// listing as well as its members.
std::vector<int64_t> seqs(const Json &entries)
{
    std::vector<int64_t> out;
    for (const Json &e : entries)
        out.push_back(e["seq"].get<int64_t>());
    return out;
}

// Packs two decimal digits into one byte, tens in the high nibble: 16 gives 1 << 4 | 6, which is
// 0x16. It holds for 0 to 99.
uint8_t bcd(int v)
{
    return static_cast<uint8_t>(v / 10 << 4 | v % 10);
}

// Fixture that puts the devices into a known state before each test and offers helpers that drive
// them as a guest program would, through register writes and the passing of cycles. The commands
// under test then report what those accesses left in the rings.
class DeviceCommands : public test_support::BusTest {
protected:
    // The base fixture comes first and the devices after it. The trace and history clears follow
    // cdrom_init, so whatever mounting the disc records is not counted, and tests can expect
    // sequence numbers to start at 0.
    void SetUp() override
    {
        BusTest::SetUp();
        psx_cycles_reset_for_boot();
        timers_init();
        interrupts_init();
        dma_init();
        spu_init();
        sio_init();
        memcard_init_slots(nullptr, nullptr);
        cdrom_counters_reset();
        // The edge-case test relies on this 32: it asks for rate 0 and expects 32 back.
        cdrom_set_instant_rate(32);
        cdrom_init(VELMORANT_DEMO_CUE);
        // Starts with no roster, which the disc_select test needs for its first refusal and the
        // edge-case test for its refused menu open.
        cdrom_disc_roster_set(nullptr, 0, 0);
        cdrom_debug_clear_trace();
        cdrom_debug_clear_command_history();
        cdrom_debug_clear_sector_history();
        dma_debug_clear_trace();
        dma_debug_clear_cdrom_history();
        spu_event_reset();
        memory_imask_trace_reset();
        psx_disc_tray_reset();
        psx_runtime_menu_init();
        debug_host_hooks_install(nullptr);
        // The frame counter is a global that outlives the test, so its value is kept here and put
        // back in TearDown. At zero, records are stamped with frame 0 unless a test sets another
        // frame.
        frame_ = s_frame_count;
        s_frame_count = 0;
        // Assigned directly and not through the register, so the mask trace reset above still
        // reports a total of 0. The mask must start with bit 7 clear for the first write of 0x80
        // to count as a set.
        i_mask = 0;
        i_stat = 0;
    }

    // Undoes what a test may have changed in state shared by the process: disc, roster, rate,
    // cards, menu, hooks, turbo loads and clock. The base fixture is torn down last, after the
    // devices have been put back.
    void TearDown() override
    {
        test_support::eject_cdrom();
        cdrom_disc_roster_set(nullptr, 0, 0);
        cdrom_set_instant_rate(32);
        memcard_init_slots(nullptr, nullptr);
        sio_init();
        psx_disc_tray_reset();
        psx_runtime_menu_init();
        debug_host_hooks_install(nullptr);
        turbo_loads_set_enabled(0);
        psx_cycles_reset_for_boot();
        s_frame_count = frame_;
        BusTest::TearDown();
    }

    // ---- Guest time ----
    static void advance(uint64_t cycles)
    {
        // Splits a long wait into steps of at most 0x100000 cycles, each of which fits the 32-bit
        // argument. Three seconds, 101606400 cycles, become 96 full steps and one of 943104. For 0
        // cycles the loop is skipped and just the sync below runs.
        while (cycles) {
            const uint32_t step = static_cast<uint32_t>(cycles < 0x100000 ? cycles : 0x100000);
            psx_advance_cycles(step);
            cycles -= step;
        }
        psx_devices_mmio_sync();
    }

    // ---- The CD-ROM drive through its ports ----
    static void cd_port(uint32_t port, uint8_t v) { psx_write_byte(kCdPorts + port, v); }
    // Index 0 must be selected first, because only then is port 2 the parameter queue and port 1
    // the command register. The parameters go in before the code, since writing the code starts
    // the command.
    static void cd_command(uint8_t code, std::initializer_list<uint8_t> params = {})
    {
        cd_port(0, 0);
        for (uint8_t p : params)
            cd_port(2, p);
        cd_port(1, code);
    }
    // Under index 1, port 3 reads as the interrupt flags, whose low three bits hold the number of
    // the pending interrupt, 0 for none. The index stays at 1 afterwards, which is why the other
    // helpers select their own index again.
    static uint8_t cd_flag()
    {
        cd_port(0, 1);
        return static_cast<uint8_t>(psx_read_byte(kCdPorts + 3) & 7);
    }
    // Writing ones to the low five flag bits under index 1 clears them, whichever interrupt was
    // pending, and lets the drive deliver its next one.
    static void cd_ack()
    {
        cd_port(0, 1);
        cd_port(3, 0x1F);
    }
    // Waits for interrupt n and acknowledges it; false when it never came.
    static bool cd_take(uint8_t n)
    {
        // Gives up after 20000 polls of 2000 cycles, 40 million cycles or about 1.2 seconds of
        // guest time. A different pending interrupt is not acknowledged inside the loop, so it
        // holds the wait to its limit. The acknowledgement below follows in either case.
        for (int i = 0; i < 20000 && cd_flag() != n; ++i)
            advance(2000);
        const bool seen = cd_flag() == n;
        cd_ack();
        advance(2000);
        return seen;
    }
    // Setloc and ReadN from lba; then n sectors, each moved into RAM by
    // channel 3 when by_dma; then Pause.
    static void read_sectors(int lba, int n, bool by_dma)
    {
        // Disc time runs 150 sectors, two seconds, ahead of the sector number. For lba 16 this is
        // 166: minute 0, second 166 / 75 = 2, frame 166 % 75 = 16, sent in BCD as 00 02 16.
        const int at = lba + 150;
        cd_command(0x02, {bcd(at / 4500), bcd(at / 75 % 60), bcd(at % 75)});
        // A failed ASSERT returns from this helper alone and not from the test that called it, so
        // the test's own checks still run after the failure is recorded.
        ASSERT_TRUE(cd_take(3));
        cd_command(0x06);
        ASSERT_TRUE(cd_take(3));
        for (int i = 0; i < n; ++i) {
            // Interrupt 1 announces a sector. It is taken before the transfer, and the sector is
            // moved out before the wait for the next one.
            ASSERT_TRUE(cd_take(1)) << "sector " << i;
            if (by_dma)
                dma_sector();
        }
        // Pause answers twice, with interrupt 3 when it is accepted and interrupt 2 when the drive
        // has stopped. The results of both waits are dropped, so a missing answer does not fail
        // the helper.
        cd_command(0x09);
        cd_take(3);
        cd_take(2);
    }
    // Setloc and ReadN from lba; the drive streams until the sector history
    // has grown by n, each interrupt acknowledged as it comes; then Pause.
    static void stream_sectors(int lba, uint64_t n)
    {
        const int at = lba + 150;
        cd_command(0x02, {bcd(at / 4500), bcd(at / 75 % 60), bcd(at % 75)});
        ASSERT_TRUE(cd_take(3));
        cd_command(0x06);
        ASSERT_TRUE(cd_take(3));
        // A null pointer asks for the running total alone. The loop compares against this baseline
        // because the total keeps growing over repeated calls. It stops after 100000 steps of 100
        // cycles even if the sectors never came, without reporting it, so the caller has to check
        // the total.
        const uint64_t start = cdrom_debug_get_sector_history(nullptr);
        for (int i = 0; i < 100000 && cdrom_debug_get_sector_history(nullptr) < start + n; ++i) {
            advance(100);
            cd_ack();
        }
        cd_command(0x09);
        // Lets 200000 cycles pass and acknowledges whatever arrives, be it a late sector or one of
        // the answers to Pause, so that nothing blocks the next command.
        for (int i = 0; i < 4; ++i) {
            advance(50000);
            cd_ack();
        }
    }
    static void dma_sector()
    {
        // With index 0, bit 7 written to port 3 requests the sector data. This has to come before
        // the channel starts, or there would be nothing for it to move.
        cd_port(0, 0);
        cd_port(3, 0x80);
        // Bit 15 is the master enable of channel 3. It is merged into the present value so that
        // the other channels keep their settings.
        psx_write_word(kDpcr, psx_read_word(kDpcr) | 0x8000u);
        psx_write_word(kCh3, kSectorDest);
        // The low half is the length in words: 0x200 is 512 words or 2048 bytes, the user data of
        // one sector.
        psx_write_word(kCh3 + 4, 0x00010200u);
        // Bit 24 starts the channel and bit 28 triggers it at once. Bit 0 is clear, so the data
        // goes from the device to RAM. The loop below waits for bit 24 to drop, for at most a
        // million cycles.
        psx_write_word(kCh3 + 8, 0x11000000u);
        for (int i = 0; i < 1000 && (psx_read_word(kCh3 + 8) & 0x01000000u); ++i)
            advance(1000);
    }

    // ---- The serial port ----
    static uint8_t sio_send(uint8_t byte)
    {
        // The write starts the transfer, and the reply can be read once the byte has had its
        // cycles. More time then passes before the acknowledgement, so a device's acknowledge
        // pulse can arrive first.
        sio_write(kSioData, byte);
        sio_advance(1088);
        const uint8_t reply = static_cast<uint8_t>(sio_read(kSioData));
        sio_advance(170);
        // Bit 4 acknowledges the port's interrupt. It is merged into the present control value
        // because a bare 0x0010 would drop the select line and end the exchange after one byte.
        sio_write(kSioCtrl, static_cast<uint16_t>(sio_peek_ctrl() | 0x0010));
        return reply;
    }
    static void sio_exchange(int port, const std::vector<uint8_t> &bytes, bool deselect = true)
    {
        // Enables the transmitter, selects the device and turns on the acknowledge interrupt; bit
        // 13 chooses the second port. Clearing control afterwards releases the device. With
        // deselect false the device stays selected, which is how the card test leaves a
        // transaction open.
        sio_write(kSioCtrl, static_cast<uint16_t>(0x1003 | (port ? 0x2000 : 0)));
        for (uint8_t b : bytes)
            sio_send(b);
        if (deselect)
            sio_write(kSioCtrl, 0);
    }
    // One pad read: 0x01 addresses the pad, 0x42 asks for its buttons, and three more bytes clock
    // out the answer. It adds five trace entries and, with a pad connected, four interrupts, since
    // the last byte is not acknowledged.
    static void pad_poll() { sio_exchange(0, {0x01, 0x42, 0x00, 0x00, 0x00}); }

    uint64_t frame_ = 0;
};

// ---- CD-ROM ----

TEST_F(DeviceCommands, CdromRingsAfterTheirClearAnswerEmpty)
{
    // Moving the sectors by DMA matters here: the drive alone would leave the DMA trace empty, and
    // the check that each ring holds something before its clear would fail.
    read_sectors(16, 3, true);
    const char *const cases[][2] = {
        {"{\"cmd\":\"cdrom_sector_history_clear\"}", "{\"cmd\":\"cdrom_sector_history\"}"},
        {"{\"cmd\":\"cdrom_command_history_clear\"}", "{\"cmd\":\"cdrom_command_history\"}"},
        {"{\"cmd\":\"cdrom_trace_clear\"}", "{\"cmd\":\"cdrom_trace_dump\"}"},
        {"{\"cmd\":\"dma_trace_clear\"}", "{\"cmd\":\"dma_trace_dump\"}"},
    };
    for (const auto &c : cases) {
        const Json before = json(run_command(c[1]));
        EXPECT_GT(before["total"], 0u) << c[1];
        // Inserting at position 1 puts the id just behind the opening brace. The reply is compared
        // as raw text, so the order of its keys and its closing newline are part of the check.
        EXPECT_EQ(run_command(std::string(c[0]).insert(1, "\"id\":3,")), "{\"id\":3,\"ok\":true}\n");
        EXPECT_EQ(run_command(c[1]), "{\"id\":0,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[],\"emitted\":0}\n")
            << c[1];
    }
}

TEST_F(DeviceCommands, SectorHistoryFiltersOnTheLbaAsTheKeyReadsIt)
{
    read_sectors(16, 8, false); // sectors 16 to 23
    // The type of the lba key decides its base: the number 16 is sector 16, while the text \"16\"
    // is read as 0x16, sector 22. A value of -1 filters nothing, the same as leaving the key out.
    struct Case {
        const char *line;
        std::set<int> lbas;
    } const cases[] = {
        {"{\"cmd\":\"cdrom_sector_history\",\"lba\":16}", {16}},
        {"{\"cmd\":\"cdrom_sector_history\",\"lba\":\"16\"}", {22}}, // hexadecimal text
        {"{\"cmd\":\"cdrom_sector_history\",\"lba\":-1}", {16, 17, 18, 19, 20, 21, 22, 23}},
        {"{\"cmd\":\"cdrom_sector_history\"}", {16, 17, 18, 19, 20, 21, 22, 23}},
    };
    for (const Case &c : cases) {
        const Json r = json(run_command(c.line));
        std::set<int> lbas;
        for (const Json &e : r["entries"])
            lbas.insert(e["lba"].get<int>());
        EXPECT_EQ(lbas, c.lbas) << c.line;
        EXPECT_EQ(r["emitted"], r["entries"].size());
    }
    // The bytes are 01 followed by the text CD001, which opens an ISO 9660 volume descriptor. A
    // history record reports 128 bytes, not the whole 2048 of the sector.
    const Json sixteen = json(run_command("{\"cmd\":\"cdrom_sector_history\",\"lba\":16}"))["entries"][0];
    EXPECT_EQ(sixteen["hex"].get<std::string>().substr(0, 12), "014344303031") << "the volume descriptor";
    EXPECT_EQ(sixteen["bytes_len"], 128);
    // Eight sectors hold sequence numbers 0 to 7, so a count of 3 gives 7, 6, 5. This listing runs
    // newest first, unlike the drive trace, which runs oldest first.
    const std::vector<int64_t> newest_first = seqs(json(run_command("{\"cmd\":\"cdrom_sector_history\",\"count\":3}"))["entries"]);
    EXPECT_EQ(newest_first, (std::vector<int64_t>{7, 6, 5}));
}

TEST_F(DeviceCommands, SectorHistoryPastItsCapacityHoldsTheNewest8192)
{
    cdrom_set_instant_rate(4096);
    cdrom_set_speed(0);
    // Ninety runs of at least 100 sectors make 9000 or more records, enough to wrap a ring of
    // 8192.
    for (int run = 0; run < 90; ++run)
        stream_sectors(16, 100);
    // TearDown restores the rate but not the speed, so the speed is set back here, before an
    // ASSERT could leave the test early.
    cdrom_set_speed(1);
    const CdromSectorRecord *ring = nullptr;
    const uint64_t total = cdrom_debug_get_sector_history(&ring);
    ASSERT_GT(total, 8192u);
    const Json all = json(run_command("{\"cmd\":\"cdrom_sector_history\",\"count\":9000}"));
    EXPECT_EQ(all["total"], total);
    // Sequence numbers keep counting when the ring wraps. With a total of 9000 the surviving
    // records would be 808 to 8999, and a requested count of 9000 is cut to the 8192 that are
    // held.
    EXPECT_EQ(all["oldest"], total - 8192);
    EXPECT_EQ(all["emitted"], 8192);
    EXPECT_EQ(all["entries"].front()["seq"], total - 1);
    EXPECT_EQ(all["entries"].back()["seq"], total - 8192);
}

TEST_F(DeviceCommands, HistoriesAndTraceFollowTheirFrameWindows)
{
    // Setting the counter by hand stamps the first read with frame 5 and the second with frame 6,
    // which gives the windows below something to separate. A window whose low end lies above its
    // high end matches nothing and is not an error.
    s_frame_count = 5;
    read_sectors(16, 2, false);
    s_frame_count = 6;
    read_sectors(20, 2, false);
    struct Case {
        const char *line;
        bool any;
    } const cases[] = {
        {"{\"cmd\":\"cdrom_command_history\",\"frame_lo\":100,\"frame_hi\":99}", false},
        {"{\"cmd\":\"cdrom_command_history\",\"frame_lo\":5,\"frame_hi\":5}", true},
        {"{\"cmd\":\"cdrom_command_history\",\"frame_lo\":7}", false},
        {"{\"cmd\":\"cdrom_trace_dump\",\"count\":10,\"frame_hi\":5}", false}, // only the newest ten are walked
        {"{\"cmd\":\"cdrom_trace_dump\",\"count\":65536,\"frame_hi\":5}", true},
        {"{\"cmd\":\"cdrom_trace_dump\",\"count\":10,\"frame_lo\":6}", true},
    };
    // For the trace, count is applied before the frame filter. The newest ten entries belong to
    // frame 6, so asking for frames up to 5 finds nothing until count reaches further back.
    for (const Case &c : cases) {
        const Json r = json(run_command(c.line));
        EXPECT_EQ(r["emitted"].get<int>() > 0, c.any) << c.line;
        for (const Json &e : r["entries"])
            EXPECT_TRUE(e["frame"] == 5 || e["frame"] == 6);
    }
    const Json ten = json(run_command("{\"cmd\":\"cdrom_trace_dump\",\"count\":10}"));
    const std::vector<int64_t> s = seqs(ten["entries"]);
    ASSERT_EQ(s.size(), 10u);
    EXPECT_EQ(s.back(), ten["total"].get<int64_t>() - 1) << "oldest first, ending at the newest";
    // Both reads end with Pause, so the newest entry of the command history is code 0x09.
    const Json cmd = json(run_command("{\"cmd\":\"cdrom_command_history\",\"count\":1}"))["entries"][0];
    EXPECT_EQ(cmd["cmd"], "0x09");
    EXPECT_EQ(cmd["kind"], "exec");
}

TEST_F(DeviceCommands, SectorDumpCopiesFromTheLastSector)
{
    read_sectors(16, 1, false);
    // A negative offset is raised to 0, and a length running past the 2048 bytes is cut, so 16
    // bytes from 2046 become 2. An offset beyond the end is reported back unchanged with no bytes,
    // not refused.
    struct Case {
        const char *line;
        int offset;
        unsigned len;
    } const cases[] = {
        {"{\"cmd\":\"cdrom_sector_dump\",\"len\":6}", 0, 6},
        {"{\"cmd\":\"cdrom_sector_dump\",\"offset\":-4,\"len\":0}", 0, 1}, // len 0 reads as 1
        {"{\"cmd\":\"cdrom_sector_dump\",\"offset\":2046,\"len\":16}", 2046, 2},
        {"{\"cmd\":\"cdrom_sector_dump\",\"offset\":5000}", 5000, 0},
    };
    for (const Case &c : cases) {
        const Json r = json(run_command(c.line));
        EXPECT_EQ(r["offset"], c.offset) << c.line;
        EXPECT_EQ(r["len"], c.len) << c.line;
        EXPECT_EQ(r["hex"].get<std::string>().size(), 2 * c.len) << c.line;
        EXPECT_EQ(r["last"]["lba"], 16);
    }
    EXPECT_EQ(json(run_command("{\"cmd\":\"cdrom_sector_dump\",\"len\":6}"))["hex"], "014344303031");
    const Json state = json(run_command("{\"cmd\":\"cdrom_state\",\"id\":2}"));
    EXPECT_EQ(state["has_disc"], 1);
    EXPECT_EQ(state["last_sector"]["lba"], 16);
    EXPECT_EQ(state["read_msf"].size(), 3u);
}

// ---- DMA ----

TEST_F(DeviceCommands, DmaStateListsSevenChannelsAndTheLastEightCancels)
{
    Json r = json(run_command("dma_state"));
    ASSERT_EQ(r["channels"].size(), 7u);
    EXPECT_EQ(r["channels"][6]["ch"], 6);
    EXPECT_TRUE(r["gpu_ot_cancels"].empty());
    // Twenty walks of a two-node list, each cancelled by a CHCR write.
    psx_write_word(0x00020000u, 0x00020004u);
    // The first node's word has a zero length byte and points to 0x20004. This second node carries
    // the end marker 0xFFFFFF, so the list sends no data to the GPU.
    psx_write_word(0x00020004u, 0x00FFFFFFu);
    // Bit 11 is the master enable of channel 2.
    psx_write_word(kDpcr, psx_read_word(kDpcr) | 0x800u);
    for (uint32_t k = 1; k <= 20; ++k) {
        psx_write_word(kCh2, 0x00020000u);
        // The flag is raised just around the start of the walk. The second control write, with
        // start bit 24 clear, must find the walk still running, or no cancel is counted.
        psx_in_device_service = 1;
        dma_write(kCh2 + 8, 0x01000401u);
        psx_in_device_service = 0;
        // Gives each cancel its own program counter, 0x80040001 to 0x80040014, so the check below
        // can tell which cancels the reply kept.
        g_debug_last_store_pc = 0x80040000u + k;
        psx_write_word(kCh2 + 8, 0x00000401u);
    }
    r = json(run_command("dma_state"));
    EXPECT_EQ(r["gpu_ot"]["cancels"], 20);
    EXPECT_EQ(r["gpu_ot_chcr"]["cancel_ring_count"], 20);
    ASSERT_EQ(r["gpu_ot_cancels"].size(), 8u);
    for (uint32_t i = 0; i < 8; ++i) {
        char pc[16];
        // Eight of twenty are listed, so the first is number 20 - 8 + 1 = 13: the addresses run
        // from 0x8004000D to 0x80040014.
        std::snprintf(pc, sizeof pc, "0x%08X", 0x80040000u + 13 + i);
        EXPECT_EQ(r["gpu_ot_cancels"][i]["pc"], pc) << "the 13th to the 20th, oldest first";
    }
}

TEST_F(DeviceCommands, CdromTransferHistoryShowsTheOldestOrTheNewest)
{
    // One transfer per sector gives records 0 to 99. Both forms of the listing ascend; the newest
    // flag only moves the start, from record 0 to record 98.
    read_sectors(16, 100, true);
    const Json oldest = json(run_command("{\"cmd\":\"dma_cdrom_history\",\"count\":2}"));
    EXPECT_EQ(oldest["total"], 100);
    EXPECT_EQ(seqs(oldest["entries"]), (std::vector<int64_t>{0, 1}));
    const Json newest = json(run_command("{\"cmd\":\"dma_cdrom_history\",\"count\":2,\"newest\":1}"));
    EXPECT_EQ(seqs(newest["entries"]), (std::vector<int64_t>{98, 99}));
    const Json first = oldest["entries"][0];
    EXPECT_EQ(first["lba"], 16);
    EXPECT_EQ(first["moved_words"], 512);
    EXPECT_EQ(first["completed"], 1);
    EXPECT_EQ(first["sector_read_pos_end"], 2048);
    // The sector's first bytes 01 43 44 30 read as a little-endian word are 0x30444301. The 512
    // words moved match the read position of 2048 bytes.
    EXPECT_EQ(first["first_words"][0], "0x30444301");
    // The transfers ran in frame 0, so a window starting at frame 1 is empty.
    EXPECT_EQ(json(run_command("{\"cmd\":\"dma_cdrom_history\",\"frame_lo\":1}"))["emitted"], 0);
    const Json trace = json(run_command("{\"cmd\":\"dma_trace_dump\",\"count\":2}"));
    EXPECT_EQ(trace["entries"].back()["kind"], "complete");
    EXPECT_EQ(trace["entries"].back()["ch"], 3);

    // Both bounds are inclusive: equal values select exactly that sector.
    const Json sixteen = json(run_command("{\"cmd\":\"cd_read_log\",\"lba_lo\":16,\"lba_hi\":16}"));
    ASSERT_FALSE(sixteen["entries"].empty());
    for (const Json &e : sixteen["entries"])
        EXPECT_EQ(e["lba"], 16);
    EXPECT_EQ(json(run_command("{\"cmd\":\"cd_read_log\",\"max_entries\":1}"))["entries"].size(), 1u);
    EXPECT_EQ(json(run_command("{\"cmd\":\"cd_read_log\",\"tail\":5}"))["entries"].size(), 5u);
}

// ---- Serial port and memory cards ----

TEST_F(DeviceCommands, CardBufferDumpRefusesOrClampsAsAsked)
{
    // SetUp bound neither slot to a card, so the default slot has nothing to read.
    EXPECT_EQ(run_command("{\"cmd\":\"card_buffer_dump\",\"id\":1}"),
              "{\"id\":1,\"ok\":false,\"error\":\"slot empty or read failed\"}\n")
        << "an empty slot";
    test_files::ScratchDir scratch;
    memcard_init(scratch.path().c_str());
    // A card holds 131072 bytes. An offset of exactly that size passes the range check and then
    // fails as a read, while one byte more is refused as a bad offset. A length is cut to what
    // remains: from 131000 that is 72 bytes. A length of 0 is refused here, though
    // cdrom_sector_dump reads it as 1.
    struct Case {
        const char *line;
        const char *error; // null: answered
        int len;
    } const cases[] = {
        {"{\"cmd\":\"card_buffer_dump\",\"slot\":2}", "bad slot", 0},
        {"{\"cmd\":\"card_buffer_dump\",\"slot\":-1}", "bad slot", 0},
        {"{\"cmd\":\"card_buffer_dump\",\"offset\":-1}", "bad offset", 0},
        {"{\"cmd\":\"card_buffer_dump\",\"offset\":131073}", "bad offset", 0},
        {"{\"cmd\":\"card_buffer_dump\",\"len\":0}", "bad len", 0},
        {"{\"cmd\":\"card_buffer_dump\",\"offset\":131072}", "slot empty or read failed", 0},
        {"{\"cmd\":\"card_buffer_dump\",\"offset\":131000}", nullptr, 72},
        {"{\"cmd\":\"card_buffer_dump\",\"slot\":1,\"len\":1000000}", nullptr, 131072},
        {"{\"cmd\":\"card_buffer_dump\",\"offset\":0,\"len\":2}", nullptr, 2},
    };
    for (const Case &c : cases) {
        const Json r = json(run_command(c.line));
        if (c.error) {
            EXPECT_EQ(r["error"], c.error) << c.line;
            continue;
        }
        EXPECT_EQ(r["len"], c.len) << c.line;
        EXPECT_EQ(r["hex"].get<std::string>().size(), 2u * c.len) << c.line;
    }
    // The bytes 4D 43 are the letters MC that open a formatted card. This command prints lowercase
    // hex, whereas mc_status prints the same bytes in uppercase.
    EXPECT_EQ(json(run_command("{\"cmd\":\"card_buffer_dump\",\"len\":2}"))["hex"], "4d43");
}

TEST_F(DeviceCommands, McStatusShowsEachSlotWithItsPathEscaped)
{
    Json r = json(run_command("mc_status"));
    EXPECT_EQ(r["slot0"]["present"], false);
    EXPECT_EQ(r["slot1"]["path"], "");
    test_files::ScratchDir scratch;
    memcard_init(scratch.path().c_str());
    const std::string odd = (scratch / "back\\slash.mcd").string();
    // The order matters: the file is formatted first so that it exists as a card, then slot 1 is
    // bound to it, and the reload makes its contents current before the status is read.
    ASSERT_EQ(memcard_format_file(odd.c_str()), 0);
    ASSERT_EQ(memcard_rebind_path(1, odd.c_str()), 0);
    memcard_reload_bound();
    const std::string text = run_command("{\"cmd\":\"mc_status\",\"id\":4}");
    // The path holds one backslash, which JSON must write as two. The raw text is searched for the
    // escaped form, and the parsed path is later compared with the original to show that it
    // survives the round trip.
    EXPECT_NE(text.find("back\\\\slash.mcd"), std::string::npos) << text;
    r = json(text);
    for (const char *slot : {"slot0", "slot1"}) {
        EXPECT_EQ(r[slot]["present"], true) << slot;
        EXPECT_EQ(r[slot]["magic"], "MC") << slot;
        EXPECT_EQ(r[slot]["magic_hex"], "4D43") << slot;
    }
    EXPECT_EQ(r["slot1"]["path"], odd);
}

TEST_F(DeviceCommands, SioTraceGivesTheNewestBytesOrAWindow)
{
    EXPECT_EQ(run_command("{\"cmd\":\"sio_trace\"}"), "{\"id\":0,\"ok\":true,\"total\":0,\"count\":0,\"entries\":[\n]}\n\n");
    for (int i = 0; i < 6; ++i)
        pad_poll(); // 30 bytes
    // A count of 0 is read as 1 and gives the newest byte, number 29 of 0 to 29. That is the last
    // byte of a poll, hence the 0x00.
    Json r = json(run_command("{\"cmd\":\"sio_trace\",\"count\":0}"));
    EXPECT_EQ(r["total"], 30);
    EXPECT_EQ(seqs(r["entries"]), (std::vector<int64_t>{29}));
    EXPECT_EQ(r["entries"][0]["tx"], "0x00");
    EXPECT_EQ(json(run_command("{\"cmd\":\"sio_trace\",\"count\":5}"))["entries"][1]["tx"], "0x42");
    // Without before and after, the window reaches 8 back and 16 ahead. Around 5 it is cut at 0
    // and ends at 21; around 35 it starts at 27 and is cut at the newest byte, 29. Around 100 it
    // would start at 92, so nothing is left. A negative before counts as 0.
    struct Case {
        const char *line;
        int64_t first, last; // -1: none
    } const cases[] = {
        {"{\"cmd\":\"sio_trace_window\",\"seq\":5}", 0, 21},
        {"{\"cmd\":\"sio_trace_window\",\"seq\":20,\"before\":-3,\"after\":2}", 20, 22},
        {"{\"cmd\":\"sio_trace_window\",\"seq\":35}", 27, 29},
        {"{\"cmd\":\"sio_trace_window\",\"seq\":100}", -1, -1},
    };
    for (const Case &c : cases) {
        r = json(run_command(c.line));
        const std::vector<int64_t> s = seqs(r["entries"]);
        EXPECT_EQ(r["emitted"], s.size()) << c.line;
        if (c.first < 0) {
            EXPECT_TRUE(s.empty()) << c.line;
            continue;
        }
        ASSERT_FALSE(s.empty()) << c.line;
        EXPECT_EQ(s.front(), c.first) << c.line;
        EXPECT_EQ(s.back(), c.last) << c.line;
        EXPECT_EQ(s.size(), static_cast<size_t>(c.last - c.first + 1)) << c.line;
    }
    EXPECT_EQ(json(run_command("{\"cmd\":\"sio_trace_window\"}"))["error"], "missing seq");
    // The thirty bytes above appear in the byte trace but leave this one at 0, and an empty trace
    // still answers ok.
    EXPECT_EQ(run_command("{\"cmd\":\"sio_pc_window\",\"byte_seq\":10}"),
              "{\"id\":0,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":10,\"entries\":[\n],\"emitted\":0}\n\n");
    EXPECT_EQ(json(run_command("{\"cmd\":\"sio_ctrl_reg_window\"}"))["error"], "missing byte_seq");
    EXPECT_EQ(run_command("{\"cmd\":\"chain_trace\",\"count\":9}"),
              "{\"id\":0,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n");
}

TEST_F(DeviceCommands, CardTransactionsByTheirSlotWithTheOpenOneLast)
{
    test_files::ScratchDir scratch;
    memcard_init(scratch.path().c_str());
    // 0x81 addresses the card and 0x52 is its read command. Staying selected keeps the transaction
    // open, so it is listed as live although none has closed.
    sio_exchange(0, {0x81, 0x52}, false);
    Json r = json(run_command("card_txn_dump"));
    EXPECT_EQ(r["total_closed"], 0);
    EXPECT_EQ(r["open"], true);
    ASSERT_EQ(r["entries"].size(), 1u);
    EXPECT_EQ(r["entries"][0]["live"], true);
    EXPECT_EQ(r["entries"][0]["cmd"], "0x52");
    EXPECT_EQ(r["emitted"], 1);
    sio_write(kSioCtrl, 0);
    // Asks for card sector 1, whose number goes high byte first. A complete read takes 140 bytes:
    // 10 of command and header, 128 of data, a checksum and an end byte. Sent in full it closes as
    // a success.
    std::vector<uint8_t> read = {0x81, 0x52, 0x00, 0x00, 0x00, 0x01};
    read.resize(140, 0);
    sio_exchange(1, read);
    sio_exchange(0, read);
    sio_exchange(0, {0x81, 0x52}, false);
    // Three transactions are closed by now, in slots 0, 1 and 0, and a fourth is open in slot 0.
    // Count limits the closed ones before the slot filter applies, and the open one comes on top.
    // So count 1 gives 2, but count 1 with slot 1 gives none, because the newest closed one is in
    // slot 0.
    struct Case {
        const char *line;
        int emitted;
    } const cases[] = {
        {"{\"cmd\":\"card_txn_dump\"}", 4},
        {"{\"cmd\":\"card_txn_dump\",\"slot\":1}", 1},
        {"{\"cmd\":\"card_txn_dump\",\"slot\":0}", 3},
        {"{\"cmd\":\"card_txn_dump\",\"count\":1}", 2},
        {"{\"cmd\":\"card_txn_dump\",\"count\":1,\"slot\":1}", 0},
    };
    for (const Case &c : cases) {
        r = json(run_command(c.line));
        EXPECT_EQ(r["emitted"], c.emitted) << c.line;
        EXPECT_EQ(r["entries"].size(), static_cast<size_t>(c.emitted)) << c.line;
        for (const Json &e : r["entries"])
            EXPECT_TRUE(r["slot_filter"] == -1 || e["slot"] == r["slot_filter"]) << c.line;
    }
    EXPECT_EQ(json(run_command("{\"cmd\":\"card_txn_dump\",\"slot\":1}"))["entries"][0]["end_reason"], "success");
    EXPECT_EQ(json(run_command("{\"cmd\":\"card_trace_dump\",\"count\":-5,\"addr_lo\":\"0x10\"}")),
              json("{\"id\":0,\"ok\":true,\"total\":0,\"count\":-5,\"filtered\":1,\"entries\":[]}"));
}

TEST_F(DeviceCommands, SioInterruptWindowBoundsTheByteSequence)
{
    // Without a pad nothing would acknowledge the bytes, and the trace would hold no interrupts.
    // Thirty polls give 30 * 4 = 120 of them.
    sio_connect_pad(0);
    for (int i = 0; i < 30; ++i)
        pad_poll(); // 150 bytes, four acknowledged a poll
    // The window is given in byte numbers, not interrupt numbers. Around 3 the lower end would be
    // negative, so it becomes 0. Around 101 with nothing on either side one byte remains, the
    // second of its poll, which is acknowledged; the fifth byte of a poll would have no entry.
    struct Case {
        const char *line;
        uint32_t lo, hi;
    } const cases[] = {
        {"{\"cmd\":\"sio_irq_window\",\"byte_seq\":3}", 0, 19}, // no lower bound
        {"{\"cmd\":\"sio_irq_window\",\"byte_seq\":100,\"before\":8,\"after\":16}", 92, 116},
        {"{\"cmd\":\"sio_irq_window\",\"byte_seq\":101,\"before\":-8,\"after\":0,\"src\":2}", 101, 101},
    };
    for (const Case &c : cases) {
        const Json r = json(run_command(c.line));
        EXPECT_EQ(r["total"], 120) << c.line;
        ASSERT_FALSE(r["entries"].empty()) << c.line;
        EXPECT_EQ(r["emitted"], r["entries"].size());
        for (const Json &e : r["entries"]) {
            EXPECT_GE(e["byte_seq"], c.lo) << c.line;
            EXPECT_LE(e["byte_seq"], c.hi) << c.line;
            EXPECT_EQ(e["src"], "pad");
        }
    }
    EXPECT_EQ(json(run_command("{\"cmd\":\"sio_irq_window\",\"byte_seq\":100,\"src\":1}"))["emitted"], 0);
    EXPECT_EQ(json(run_command("{\"cmd\":\"sio_irq_window\",\"before\":3}"))["error"], "missing byte_seq");
    const Json dump = json(run_command("{\"cmd\":\"sio_irq_dump\",\"count\":3}"));
    EXPECT_EQ(dump["shown"], 3);
    EXPECT_EQ(seqs(dump["entries"]), (std::vector<int64_t>{117, 118, 119}));
}

TEST_F(DeviceCommands, ImaskTraceFromEmptyToTheLineSevenClears)
{
    EXPECT_EQ(run_command("imask_trace"), "{\"id\":0,\"ok\":true,\"bit7_sets\":0,\"bit7_clears\":0,\"total\":0,\"count\":0,"
                                          "\"entries\":[\n]}\n\n");
    // Three writes to the interrupt mask: the first sets bit 7, the controller and card line, the
    // second clears it, and the third changes another bit. So the total is 3 with one set and one
    // clear, and only_b7c keeps just the second write.
    psx_write_word(0x1F801074u, 0x80);
    psx_write_word(0x1F801074u, 0x01);
    psx_write_word(0x1F801074u, 0x05);
    Json r = json(run_command("imask_trace"));
    EXPECT_EQ(r["total"], 3);
    EXPECT_EQ(r["bit7_sets"], 1);
    EXPECT_EQ(r["bit7_clears"], 1);
    ASSERT_EQ(r["entries"].size(), 3u);
    EXPECT_EQ(r["entries"][2]["new"], "0x005");
    r = json(run_command("{\"cmd\":\"imask_trace\",\"only_b7c\":1}"));
    ASSERT_EQ(r["entries"].size(), 1u);
    EXPECT_EQ(r["entries"][0]["old"], "0x080");
    EXPECT_EQ(json(run_command("{\"cmd\":\"card_handoff\",\"count\":0}"))["entries"].size(), 0u);
}

// ---- SPU and audio ----

TEST_F(DeviceCommands, SpuRamStopsAtTheEndOfSoundRam)
{
    // Sound RAM ends at 0x80000, so 64 bytes asked from 0x7FFF0 are cut to 16. An address at the
    // end gives an empty answer, not an error. A length of 0 is read as 1, and 5000 is limited to
    // 4096.
    struct Case {
        const char *line;
        unsigned len;
    } const cases[] = {
        {"{\"cmd\":\"spu_ram\",\"addr\":\"0x7FFF0\",\"len\":64}", 16},
        {"{\"cmd\":\"spu_ram\",\"addr\":\"0x80000\"}", 0},
        {"{\"cmd\":\"spu_ram\",\"len\":0}", 1},
        {"{\"cmd\":\"spu_ram\",\"len\":5000}", 4096},
    };
    for (const Case &c : cases) {
        const Json r = json(run_command(c.line));
        EXPECT_EQ(r["len"], c.len) << c.line;
        EXPECT_EQ(r["hex"].get<std::string>().size(), 2u * c.len) << c.line;
    }
    EXPECT_EQ(json(run_command("{\"cmd\":\"spu_ram\",\"addr\":524288}"))["addr"], "0x80000");
}

TEST_F(DeviceCommands, SpuEventsAndVoicesShowTheKeyOns)
{
    EXPECT_EQ(run_command("{\"cmd\":\"spu_events_reset\",\"id\":2}"), "{\"id\":2,\"ok\":true}\n\n");
    EXPECT_EQ(run_command("spu_events"), "{\"id\":0,\"ok\":true,\"total\":0,\"count\":0,\"events\":[]}\n");
    // The start has to be written before the key-ons, because the events carry its address: 4096 *
    // 8 is 0x8000.
    psx_write_half(kSpuVoice0Start, 4096);
    // Bit 0 keys on voice 0. Repeating the write while the voice already plays still records an
    // event each time, which the total of 1000 confirms.
    for (int i = 0; i < 1000; ++i)
        psx_write_half(kSpuKeyOn, 1);
    const Json r = json(run_command("{\"cmd\":\"spu_events\",\"count\":10}"));
    EXPECT_EQ(r["total"], 1000);
    ASSERT_EQ(r["count"], 10);
    EXPECT_EQ(seqs(r["events"]), (std::vector<int64_t>{990, 991, 992, 993, 994, 995, 996, 997, 998, 999}));
    for (const Json &e : r["events"]) {
        EXPECT_EQ(e["kind"], "KEYON");
        EXPECT_EQ(e["v"], 0);
        EXPECT_EQ(e["addr"], "0x08000");
    }
    const Json voices = json(run_command("spu_voices"));
    ASSERT_EQ(voices["voices"].size(), 24u);
    EXPECT_EQ(voices["voices"][0]["start"], "0x08000") << "the start register times eight";
    EXPECT_EQ(voices["voices"][0]["active"], 1);
    EXPECT_EQ(json(run_command("spu_status"))["key_on_count"], 1000);
}

TEST_F(DeviceCommands, AudioCommandsTakeTheHostsFiguresAndRefuseWavDumps)
{
    Json out = json(run_command("audio_stats"))["out"];
    EXPECT_EQ(out["active"], 0);
    EXPECT_EQ(out["mode"], "legacy-push") << "the preset mode stays without a host";
    EXPECT_EQ(out["host_rate"], 44100);
    DebugHostHooks hooks = {};
    // A capture-free lambda, so it converts to the plain function pointer the hook needs. Its
    // result of 1 shows up as active, and a legacy value of 0 selects the bridge-pull mode.
    hooks.audio_out_stats = [](double *fill, double *target, uint64_t *under, uint64_t *drops, double *corr,
                               int *legacy, int *rate) {
        *fill = 12.25;
        *target = 40;
        *under = 3;
        *drops = 4;
        *corr = 0.000125;
        *legacy = 0;
        *rate = 48000;
        return 1;
    };
    debug_host_hooks_install(&hooks);
    out = json(run_command("audio_stats"))["out"];
    // The reply rounds: 12.25 ms is printed with one decimal as 12.2, and the correction 0.000125
    // with five as 0.00013.
    EXPECT_EQ(out, json("{\"active\":1,\"mode\":\"bridge-pull\",\"host_rate\":48000,\"fill_ms\":12.2,\"target_ms\":40.0,"
                        "\"underruns\":3,\"overflow_drops\":4,\"correction\":0.00013}"));
    const char *const wav[][2] = {
        {"{\"cmd\":\"audio_wav\",\"tap\":0}", "missing path"},
        {"{\"cmd\":\"audio_wav\",\"path\":\"tap.wav\"}", "dump failed (bad tap/path or empty ring)"},
        {"{\"cmd\":\"audio_wav\",\"path\":\"../tap.wav\",\"tap\":9}", "dump failed (bad tap/path or empty ring)"},
    };
    // These refusals carry their text under err, not under error as the card and serial commands
    // do.
    for (const auto &c : wav)
        EXPECT_EQ(json(run_command(c[0]))["err"], c[1]) << c[0];
    EXPECT_EQ(json(run_command("{\"cmd\":\"audio_events\",\"count\":0}"))["count"].get<unsigned>() <= 1, true);
}

// ---- Movie decoder ----

TEST_F(DeviceCommands, MdecTraceWindowAndMovieConfiguration)
{
    // Comparing parsed JSON ignores spacing and key order, unlike the raw text comparisons
    // elsewhere.
    EXPECT_EQ(json(run_command("mdec_trace")),
              json("{\"id\":0,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],\"emitted\":0}"));
    const Json window = json(run_command("{\"cmd\":\"mdec_trace\",\"seq_lo\":5,\"seq_hi\":10}"));
    EXPECT_EQ(window["seq_lo"], 5);
    // The upper end is lowered to the total of 0 while the lower end stays at 5, so the window is
    // empty.
    EXPECT_EQ(window["seq_hi"], 0) << "limited by the total";
    EXPECT_EQ(json(run_command("fmv_state"))["config_path"], "(null)");
    DebugHostHooks hooks = {};
    hooks.fmv_config = [](int *skip, int *table, int *movie, int *hold, const char **path) {
        *skip = 1;
        *table = 0x80012340;
        *movie = 0x80012000;
        *hold = 4;
        *path = "a\tb\"c.toml";
    };
    debug_host_hooks_install(&hooks);
    const std::string text = run_command("fmv_state");
    EXPECT_NE(text.find("\"config_path\":\"a\\u0009b\\\"c.toml\""), std::string::npos) << text;
    const Json r = json(text);
    EXPECT_EQ(r["fmv_skip_total_table"], "0x80012340");
    EXPECT_EQ(r["auto_skip_fmv"], 1);
    EXPECT_EQ(json(run_command("mdec_state"))["trace_total"], 0);
    EXPECT_EQ(run_command("{\"cmd\":\"mdec_trace_clear\",\"id\":9}"), "{\"id\":9,\"ok\":true}\n");
}

// ---- Disc tray and load timing ----

TEST_F(DeviceCommands, DiscSelectChangesOnlyWithinTheRoster)
{
    EXPECT_EQ(run_command("{\"cmd\":\"disc_select\",\"n\":2}"),
              "{\"id\":0,\"ok\":false,\"error\":\"no multi-disc roster registered\"}\n");
    const char *const one[] = {VELMORANT_DEMO_CUE};
    // Disc numbers count from 1; the last argument names the disc taken as mounted. With one disc,
    // asking for number 2 is refused, and the reply lists the roster.
    cdrom_disc_roster_set(one, 1, 1);
    Json r = json(run_command("{\"cmd\":\"disc_select\",\"n\":2}"));
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["discs"], Json::array({VELMORANT_DEMO_CUE}));
    const char *const two[] = {VELMORANT_DEMO_CUE, VELMORANT_HELLO_CUE};
    cdrom_disc_roster_set(two, 2, 1);
    EXPECT_EQ(json(run_command("{\"cmd\":\"disc_select\",\"n\":3}"))["ok"], false);
    // Read before the successful select, as the sector count is what shows that another image was
    // mounted.
    const uint32_t demo_sectors = cdrom_mounted_sector_count();
    r = json(run_command("{\"cmd\":\"disc_select\",\"n\":2}"));
    EXPECT_EQ(r["ok"], true);
    EXPECT_EQ(r["selected"], 2);
    EXPECT_EQ(r["count"], 2);
    EXPECT_NE(r["sectors"], demo_sectors) << "hello's disc is mounted";
    const Json log = json(run_command("disc_tray_log"));
    // Four selects were asked above and the log holds three events, so a refused select cannot be
    // assumed to show up in it.
    EXPECT_EQ(log["total"], 3);
    const char *const results[] = {"no_roster", "out_of_range", "ok"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(log["events"][i]["result"], results[i]);
        EXPECT_EQ(log["events"][i]["origin"], "debug_select");
    }
    EXPECT_EQ(log["events"][2]["from"], 1);
    EXPECT_EQ(log["events"][2]["to"], 2);
    EXPECT_EQ(json(run_command("cdrom_state"))["has_disc"], 0) << "the lid is open";
    // Three seconds at 33868800 cycles each. The new disc is mounted at once but is not seen by
    // the drive until the lid has closed again.
    advance(3ull * 33868800);
    EXPECT_EQ(json(run_command("cdrom_state"))["has_disc"], 1);
    const Json menu = json(run_command("runtime_menu"));
    EXPECT_EQ(menu["mounted"], 2);
    EXPECT_EQ(menu["tray_events"], 3);
    EXPECT_EQ(menu["last_result"], 0);
}

TEST_F(DeviceCommands, TheMenuCommandDrivesTheDiscMenu)
{
    const char *const two[] = {VELMORANT_DEMO_CUE, VELMORANT_HELLO_CUE};
    cdrom_disc_roster_set(two, 2, 1);
    // SetUp initialized the menu without a roster, so it is initialized again now that two discs
    // are registered.
    psx_runtime_menu_init();
    // The steps form one sequence, each starting from the state the last one left. Select moves
    // the choice and leaves the mounted disc alone; insert mounts the choice and closes the menu;
    // back closes it without a change.
    struct Step {
        const char *line;
        bool ok, open;
        int selected, mounted;
    } const steps[] = {
        {"{\"cmd\":\"runtime_menu\",\"op\":\"select\",\"n\":2}", false, false, 1, 1}, // closed
        {"{\"cmd\":\"runtime_menu\",\"op\":\"open\"}", true, true, 1, 1},
        {"{\"cmd\":\"runtime_menu\",\"op\":\"select\",\"n\":3}", false, true, 1, 1},
        {"{\"cmd\":\"runtime_menu\",\"op\":\"select\",\"n\":2}", true, true, 2, 1},
        {"{\"cmd\":\"runtime_menu\",\"op\":\"insert\"}", true, false, 2, 2},
        {"{\"cmd\":\"runtime_menu\",\"op\":\"open\"}", true, true, 2, 2},
        {"{\"cmd\":\"runtime_menu\",\"op\":\"input\",\"button\":1}", true, false, 2, 2}, // back
    };
    for (const Step &s : steps) {
        const Json r = json(run_command(s.line));
        EXPECT_EQ(r["ok"], s.ok) << s.line;
        EXPECT_EQ(r["open"], s.open) << s.line;
        EXPECT_EQ(r["selected"], s.selected) << s.line;
        EXPECT_EQ(r["mounted"], s.mounted) << s.line;
    }
    const Json log = json(run_command("disc_tray_log"));
    // Of the seven steps just the insert reaches the tray. Refused selects and a closed menu leave
    // no event.
    ASSERT_EQ(log["events"].size(), 1u);
    EXPECT_EQ(log["events"][0]["origin"], "menu");
}

TEST_F(DeviceCommands, TrayMenuAndSwitchesAnswerTheirEdgeCases)
{
    // The order of the lines matters, because settings carry over. Turbo loads takes 0 or 1, and
    // another number merely reports the state: 5 finds 0, and 7 finds the 1 set just before. In
    // the same way rate 0 reports 32 and 64 is stored. Opening the menu fails since no roster is
    // set.
    struct Case {
        const char *line;
        const char *key;
        Json value;
    } const cases[] = {
        {"{\"cmd\":\"runtime_menu\",\"op\":\"Open\"}", "ok", false},
        {"{\"cmd\":\"runtime_menu\",\"op\":\"open\"}", "ok", false},
        {"{\"cmd\":\"runtime_menu\",\"op\":\"status\"}", "ok", true},
        {"{\"cmd\":\"runtime_menu\"}", "open", false},
        {"{\"cmd\":\"cd_reinsert\"}", "ok", true},
        {"{\"cmd\":\"turbo_loads\",\"n\":5}", "enabled", 0},
        {"{\"cmd\":\"turbo_loads\",\"n\":1}", "enabled", 1},
        {"{\"cmd\":\"turbo_loads\",\"n\":7}", "enabled", 1},
        {"{\"cmd\":\"turbo_audio_sink\",\"n\":1}", "enabled", 0}, // no host to switch
        {"{\"cmd\":\"cdrom_instant_rate\",\"n\":0}", "instant_max_per_frame", 32},
        {"{\"cmd\":\"cdrom_instant_rate\",\"n\":64}", "instant_max_per_frame", 64},
        {"{\"cmd\":\"cd_overwrite\"}", "overwrites", 0},
        {"{\"cmd\":\"load_transitions\",\"count\":0}", "ok", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(json(run_command(c.line))[c.key], c.value) << c.line;
    const Json log = json(run_command("disc_tray_log"));
    // The one event comes from cd_reinsert; the refused menu calls left none.
    ASSERT_EQ(log["events"].size(), 1u);
    EXPECT_EQ(log["events"][0]["origin"], "debug_reinsert");
    EXPECT_EQ(log["events"][0]["requested"], 0);
    const std::string bursts = run_command("{\"cmd\":\"cdrom_bursts\",\"count\":0}");
    // rfind with position 0 can match at the start alone, so this tests for a prefix. The 64 is
    // the rate set by the table above.
    EXPECT_EQ(bursts.rfind("{\"id\":0,\"ok\":true,\"total\":0,\"instant_max_per_frame\":64,\"bursts\":[\n", 0), 0u)
        << bursts;
    EXPECT_TRUE(json(run_command("{\"cmd\":\"cdrom_timing\",\"reset\":1}")).contains("records"));
}

} // namespace
