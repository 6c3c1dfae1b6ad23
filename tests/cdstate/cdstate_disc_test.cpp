// The drive's status and positions as the console reports them: the
// drive-state program (demo/tests/cdstate), booted from its disc by the
// translated open BIOS, reads a sector, resets the drive, seeks to the start
// of the disc, to LBA 0, into the lead-out and past the drive's reach, and
// records every reply. Run translated and interpreted, each reply equals the
// console's: GetlocL fails after the reset and succeeds once a seek has
// landed on a sector (the start of the disc included); seeks and reads
// acknowledge with the motor on; Getstat after ReadN shows the seek; a seek
// to 74:00:00 lands in the lead-out (track AA), one to 74:30:00 fails and
// leaves no position.
#include "cdstate.h"

#include "drive_eject.h"
#include "openbios_boot.h"
#include "scoped_env.h"
#include "devices/cdrom/cdrom.h"
#include "devices/disc/cd_sector.h"
#include "devices/sio/memcard.h"
#include "devices/sio/sio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace test_support;

constexpr uint64_t kCycleBudget = 400000000;
constexpr int32_t kLeadOutProbe = 74 * 4500 - 150; // 74:00:00

struct Reply {
    uint32_t irq = 0;
    Bytes bytes;

    bool operator==(const Reply &o) const { return irq == o.irq && bytes == o.bytes; }
};

std::ostream &operator<<(std::ostream &os, const Reply &r)
{
    os << "INT" << r.irq << " [";
    for (size_t i = 0; i < r.bytes.size(); ++i)
        os << (i ? " " : "") << std::hex << std::uppercase << (r.bytes[i] < 16 ? "0" : "") << int(r.bytes[i])
           << std::dec;
    return os << "]";
}

bool s_done = false;

void mark_write8(uint32_t address, uint32_t value)
{
    if ((address & 0x1FFFFFFFu) != (CDSTATE_MARK_PORT & 0x1FFFFFFFu)) {
        psx_write_byte(address, value);
        return;
    }
    if (value == CDSTATE_MARK_DONE) {
        s_done = true;
        boot_run().stopped = true;
        boot_end_run();
    }
}

Bytes bcd_time(int32_t frames)
{
    Bytes t(3);
    PS1::cd_put_msf(t.data(), uint32_t(frames));
    return t;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

class CdstateDiscTest : public OpenBiosBootTest {
protected:
    ExeFile program_;
    Bytes bin_;

    void SetUp() override
    {
        OpenBiosBootTest::SetUp();
        if (HasFatalFailure())
            return;
        program_ = read_exe_file(VELMORANT_CDSTATE_EXE);
        ASSERT_FALSE(program_.payload.empty()) << VELMORANT_CDSTATE_EXE;
        bin_ = read_file(VELMORANT_CDSTATE_BIN);
        ASSERT_FALSE(bin_.empty()) << VELMORANT_CDSTATE_BIN;
    }

    void TearDown() override
    {
        psx_devices_install(nullptr);
        memcard_init_slots(nullptr, nullptr);
        sio_init();
        eject_cdrom();
        OpenBiosBootTest::TearDown();
    }

    int32_t disc_sectors() const { return int32_t(bin_.size() / PS1::kSectorRawBytes); }

    // GetlocL's answer at a data sector of the disc: its header and
    // subheader as the image holds them.
    Bytes header_of(int32_t lba) const
    {
        const uint8_t *raw = bin_.data() + size_t(lba) * PS1::kSectorRawBytes;
        return Bytes(raw + 12, raw + 20);
    }

    // Boots the disc and runs the program to its end mark; the replies it
    // recorded.
    std::vector<Reply> boot()
    {
        const std::string failure = boot_bring_up(cpu);
        EXPECT_TRUE(failure.empty()) << failure;
        psx_guest_tty_reset();
        g_psx_func_override_hook = boot_stop_at_idle;
        power_on_disc_devices();
        register_program_text(program_.load, program_.payload);
        psx_devices_install(boot_disc_devices());
        cdrom_init(VELMORANT_CDSTATE_CUE);
        cpu.write8 = mark_write8;
        s_done = false;
        run_from_reset(kCycleBudget);
        EXPECT_TRUE(s_done) << "the end mark was not reached\n" << tty_text();

        std::vector<Reply> replies;
        const uint32_t count = ram_word(CDSTATE_RESULT_ADDRESS);
        EXPECT_LE(count, CDSTATE_MAX_REPLIES);
        for (uint32_t i = 0; i < count && i < CDSTATE_MAX_REPLIES; ++i) {
            const uint32_t at = CDSTATE_RESULT_ADDRESS + 4 * (1 + i * CDSTATE_RECORD_WORDS);
            const uint32_t head = ram_word(at);
            Reply r;
            r.irq = head & 0xFF;
            for (uint32_t b = 0; b < ((head >> 8) & 0xFF) && b < 16; ++b)
                r.bytes.push_back(uint8_t(ram_word(at + 4 + (b & ~3u)) >> (8 * (b & 3))));
            replies.push_back(r);
        }
        return replies;
    }

    // The console's replies to the program's script, in order.
    std::vector<std::pair<const char *, Reply>> console_replies() const
    {
        const Bytes pregap_header = {0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00};
        const Bytes lead_out_position = concat({Bytes{0xAA, 0x01},
                                                bcd_time(kLeadOutProbe - disc_sectors()), Bytes{0x74, 0x00, 0x00}});
        return {
            {"Setloc 00:02:16", {3, {0x02}}},
            {"ReadN", {3, {0x02}}},
            {"ReadN: the sector", {1, {0x22}}},
            {"Pause while reading", {3, {0x22}}},
            {"Pause done", {2, {0x02}}},
            {"GetlocL: the sector read", {3, header_of(16)}},
            {"Init", {3, {0x02}}},
            {"Init done", {2, {0x02}}},
            {"GetlocL after the reset", {5, {0x03, 0x80}}},
            {"Setloc 00:00:00", {3, {0x02}}},
            {"the first SeekL", {3, {0x02}}},
            {"the first SeekL done", {2, {0x02}}},
            {"GetlocL at the start of the disc", {3, pregap_header}},
            {"ReadN at the start of the disc", {3, {0x02}}},
            {"Getstat after ReadN", {3, {0x42}}},
            {"ReadN: the first sector", {1, {0x22}}},
            {"Pause while reading", {3, {0x22}}},
            {"Pause done", {2, {0x02}}},
            {"Setloc 00:02:00", {3, {0x02}}},
            {"SeekL to LBA 0", {3, {0x02}}},
            {"SeekL to LBA 0 done", {2, {0x02}}},
            {"GetlocL at LBA 0", {3, header_of(0)}},
            {"Setloc 74:00:00", {3, {0x02}}},
            {"SeekL into the lead-out", {3, {0x02}}},
            {"SeekL into the lead-out done", {2, {0x02}}},
            {"GetlocP in the lead-out", {3, lead_out_position}},
            {"GetlocL in the lead-out", {5, {0x03, 0x80}}},
            {"Setloc 74:30:00", {3, {0x02}}},
            {"SeekL past the reach", {3, {0x02}}},
            {"SeekL past the reach fails", {5, {0x04, 0x04}}},
            {"GetlocP past the reach", {5, {0x05, 0x80}}},
        };
    }

    void expect_console(const std::vector<Reply> &replies, const char *run)
    {
        const auto expected = console_replies();
        ASSERT_EQ(replies.size(), expected.size()) << run;
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(replies[i], expected[i].second) << run << ", reply " << i << ": " << expected[i].first;
    }
};

TEST_F(CdstateDiscTest, TranslatedRunRepliesAsTheConsole)
{
    ASSERT_LT(disc_sectors(), kLeadOutProbe) << "the disc ends before 74:00:00";
    const uint64_t insns = g_dirty_ram_insns_run;
    const std::vector<Reply> replies = boot();
    EXPECT_EQ(g_dirty_ram_insns_run - insns, 0u) << "the program ran compiled";
    expect_console(replies, "translated");
}

TEST_F(CdstateDiscTest, InterpretedRunRepliesAsTheConsole)
{
    ScopedEnv force("PSX_FORCE_INTERP", "1");
    const uint64_t insns = g_dirty_ram_insns_run;
    const std::vector<Reply> replies = boot();
    EXPECT_GT(g_dirty_ram_insns_run - insns, 10000u) << "the program ran in the interpreter";
    expect_console(replies, "interpreted");
}

} // namespace
