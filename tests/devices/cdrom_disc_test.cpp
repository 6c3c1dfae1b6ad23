// The disc roster and the disc change: which paths the roster keeps, the
// lid cycle a change runs as the guest sees it, the disc token of save-slot
// names, and a change to an image that does not open, which leaves the
// drive as it was.
#include "cdrom_fixture.h"

#include "devices/cdrom/cdrom_host_hooks.h"

#include <string>

namespace cdrom_test {
namespace {

// The hook is a plain function pointer and cannot carry a test object, so the calls are collected
// here. SetUp empties the list for each test.
std::vector<int> s_scopes;

void note_scope(int disc)
{
    s_scopes.push_back(disc);
}

// Installs a hook that notes each disc scope, and holds the paths of two images. The roster and
// the hooks are shared by the whole program, so TearDown clears both before the bus goes down.
class CdromDisc : public CdromTest {
protected:
    void SetUp() override
    {
        CdromTest::SetUp();
        s_scopes.clear();
        CdromHostHooks hooks{};
        hooks.set_disc_scope = note_scope;
        cdrom_host_hooks_install(&hooks);
        // Kept as members so that the c_str() pointers handed to the roster stay valid for the
        // whole test.
        disc1_ = s_discs->cue.string();
        disc2_ = s_discs->single.string();
    }

    void TearDown() override
    {
        cdrom_host_hooks_install(nullptr);
        cdrom_disc_roster_set(nullptr, 0, 0);
        CdromTest::TearDown();
    }

    void two_discs(int32_t selected = 1)
    {
        const char *paths[] = {disc1_.c_str(), disc2_.c_str()};
        cdrom_disc_roster_set(paths, 2, selected);
    }

    // The newest trace record of `kind`.
    static const CdromTraceRecord *newest_trace(uint8_t kind)
    {
        const CdromTraceRecord *ring = nullptr;
        const uint64_t total = cdrom_debug_get_trace(&ring);
        // Walks back from the newest record and stops after one full ring, because older numbers
        // would find newer records in their slots. The test happens before the decrement takes
        // effect, so an empty trace ends the loop at once and gives null.
        for (uint64_t seq = total; seq-- > 0 && total - seq <= CDROM_TRACE_CAPACITY;)
            if (ring[seq % CDROM_TRACE_CAPACITY].kind == kind)
                return &ring[seq % CDROM_TRACE_CAPACITY];
        return nullptr;
    }

    std::string disc1_, disc2_;
};

TEST_F(CdromDisc, RosterSkipsNullPathsWithoutNumberingThem)
{
    const char *paths[] = {disc1_.c_str(), nullptr, disc2_.c_str()};
    // Numbers count the kept paths from 1. The third path therefore becomes disc 2, and the
    // selection of 2 means that disc, not the null entry.
    cdrom_disc_roster_set(paths, 3, 2);
    EXPECT_EQ(cdrom_disc_roster_count(), 2);
    EXPECT_EQ(cdrom_disc_selected(), 2);
    EXPECT_EQ(cdrom_disc_roster_path(1), disc1_);
    EXPECT_EQ(cdrom_disc_roster_path(2), disc2_);
    EXPECT_EQ(cdrom_disc_roster_path(0), nullptr);
    EXPECT_EQ(cdrom_disc_roster_path(3), nullptr);
}

TEST_F(CdromDisc, RosterLimitsAndSelection)
{
    // A path of 1,023 characters is kept and one of 1,024 is dropped, so the first case below
    // keeps two of its three paths.
    const std::string long_path(1024, 'a'), longest_kept(1023, 'b');
    const char *nine[9];
    for (auto &p : nine)
        p = disc1_.c_str();
    struct Case {
        std::vector<const char *> paths;
        int32_t count, selected;
        int32_t kept, selection;
    };
    // A selection past the kept discs becomes 0, as in the second case, where 3 is asked of two.
    // The count limits what is read, so the fourth case keeps one path of two. Nine paths are cut
    // to eight, and a list of nulls leaves no disc to select.
    const Case cases[] = {
        {{disc1_.c_str(), long_path.c_str(), longest_kept.c_str()}, 3, 2, 2, 2},
        {{disc1_.c_str(), disc2_.c_str()}, 2, 3, 2, 0},
        {{disc1_.c_str(), disc2_.c_str()}, 2, 0, 2, 0},
        {{disc1_.c_str(), disc2_.c_str()}, 1, 1, 1, 1},
        {{nine, nine + 9}, 9, 8, 8, 8},
        {{nullptr, nullptr}, 2, 1, 0, 0},
    };
    for (const Case &c : cases) {
        cdrom_disc_roster_set(c.paths.data(), c.count, c.selected);
        EXPECT_EQ(cdrom_disc_roster_count(), c.kept);
        EXPECT_EQ(cdrom_disc_selected(), c.selection);
    }
    cdrom_disc_roster_set(nullptr, 4, 1);
    EXPECT_EQ(cdrom_disc_roster_count(), 0);
}

TEST_F(CdromDisc, MountedImageSizes)
{
    // The size includes the pregaps that are not stored in any file: 40 + 150 + 30 + 75 + 30 = 325
    // sectors.
    EXPECT_EQ(cdrom_mounted_sector_count(), kDiscEnd);
    EXPECT_EQ(cdrom_mounted_track_count(), 3u);
    insert(s_discs->single);
    EXPECT_EQ(cdrom_mounted_sector_count(), kDataSectors);
    EXPECT_EQ(cdrom_mounted_track_count(), 1u);
    eject();
    EXPECT_EQ(cdrom_mounted_sector_count(), 0u);
    EXPECT_EQ(cdrom_mounted_track_count(), 0u);
}

TEST_F(CdromDisc, SelectionsThatAreRefused)
{
    const char *paths[] = {disc1_.c_str(), ""};
    cdrom_disc_roster_set(paths, 2, 1);
    IsoDisc *const mounted = g_cdrom.disc;
    for (int32_t n : {-1, 0, 2, 3})
        EXPECT_EQ(cdrom_disc_select(n), 0) << n;
    // A refused selection must leave no mark: the same image object, the same selected number, no
    // interrupt, and no call of the scope hook.
    EXPECT_EQ(g_cdrom.disc, mounted);
    EXPECT_EQ(cdrom_disc_selected(), 1);
    EXPECT_EQ(flag(), 0);
    EXPECT_TRUE(s_scopes.empty());
}

// The guest sees the lid open at once, and its next Getstat after the two
// seconds shows the Shell-open bit once.
TEST_F(CdromDisc, DiscChangeRunsTheLidCycle)
{
    two_discs();
    start_reading(3);
    // With the INT1 out of the way, the INT5 of the opening lid can be flagged at once.
    ack();
    const int64_t generation = cdrom_get_stream_generation();
    ASSERT_EQ(cdrom_disc_select(2), 1);
    EXPECT_EQ(take(5), (Bytes{0x11, 0x08}));
    EXPECT_FALSE(g_cdrom.stream.reading);
    // The drive reports no disc while the lid is open, although the new image is already mounted:
    // the sector count below is the 40 of the single-track disc.
    EXPECT_EQ(cdrom_has_disc(), 0);
    EXPECT_EQ(cdrom_disc_selected(), 2);
    EXPECT_EQ(cdrom_mounted_sector_count(), kDataSectors);
    EXPECT_EQ(cdrom_get_setloc_lba(), -1);
    EXPECT_EQ(cdrom_get_delivered_lba(), -1);
    EXPECT_EQ(cdrom_get_stream_generation(), generation + 1);
    EXPECT_EQ(g_cdrom.fifo.size, 0);
    EXPECT_EQ(s_scopes, std::vector<int>{2});
    const CdromTraceRecord *mounted = newest_trace('M');
    ASSERT_NE(mounted, nullptr);
    EXPECT_EQ(mounted->value, 2u);
    EXPECT_EQ(mounted->detail, 1u);
    const CdromTraceRecord *lid = newest_trace('O');
    ASSERT_NE(lid, nullptr);
    EXPECT_EQ(lid->detail, kCdLidOpenCycles);

    advance(kCdLidOpenCycles);
    EXPECT_EQ(cdrom_has_disc(), 1);
    // The first Getstat reports the Shell-open bit, 0x10, together with the motor bit, 0x02, and
    // clears it, so the second gives 0x02 alone.
    command(0x01);
    EXPECT_EQ(take(3), Bytes{0x12});
    command(0x01);
    EXPECT_EQ(take(3), Bytes{0x02});
    start_reading(7);
    EXPECT_EQ(take(1), Bytes{0x22});
    set_request(0x80);
    // Both images use the same data track, so these bytes show that reading works again; the
    // sector count above is what tells the discs apart.
    EXPECT_EQ(read_data(2048), user_of(7));
}

TEST_F(CdromDisc, OneDiscRosterClearsTheDiscToken)
{
    const char *paths[] = {disc2_.c_str()};
    cdrom_disc_roster_set(paths, 1, 0);
    ASSERT_EQ(cdrom_disc_select(1), 1);
    // With a single disc in the roster the hook gets 0 and not the disc number; the change with
    // two discs above passes 2.
    EXPECT_EQ(s_scopes, std::vector<int>{0});
}

TEST_F(CdromDisc, DiscChangeResetsWarmRouteTracking)
{
    two_discs();
    const uint32_t entries[] = {5};
    cdrom_register_warm_route(2, entries, 1, 64);
    // Setloc to 2 and then to entry 5 makes the route active. The disc change drops that progress
    // but keeps the registration, so the count of routes stays at 1.
    setloc(2);
    setloc(5);
    char text[512];
    cdrom_warm_route_stats_json(text, sizeof text);
    ASSERT_NE(std::string(text).find("\"active\":1"), std::string::npos) << text;
    cdrom_disc_select(2);
    cdrom_warm_route_stats_json(text, sizeof text);
    EXPECT_NE(std::string(text).find("\"active\":0"), std::string::npos) << text;
    EXPECT_NE(std::string(text).find("\"routes\":1"), std::string::npos) << text;
}

// An image that does not open is found out before anything changes: the
// game keeps its disc and its stream.
TEST_F(CdromDisc, ChangeToAnImageThatDoesNotOpenKeepsTheDisc)
{
    // The scratch folder exists but no file of this name is written to it, so the open fails.
    const std::string missing = (s_discs->dir / "missing.cue").string();
    const char *paths[] = {disc1_.c_str(), missing.c_str()};
    cdrom_disc_roster_set(paths, 2, 1);
    start_reading(3);
    ack();
    IsoDisc *const mounted = g_cdrom.disc;
    testing::internal::CaptureStderr();
    EXPECT_EQ(cdrom_disc_select(2), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("could not be opened"), std::string::npos) << err;
    EXPECT_EQ(g_cdrom.disc, mounted);
    EXPECT_EQ(cdrom_disc_selected(), 1);
    EXPECT_EQ(cdrom_has_disc(), 1);
    EXPECT_TRUE(g_cdrom.stream.reading);
    EXPECT_EQ(flag(), 0);
    EXPECT_TRUE(s_scopes.empty());
    // The limit is a little over one sector period of 451,584 cycles, so LBA 4 must follow LBA 3
    // without a new start delay.
    wait_flag(1, 500000);
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(cdrom_get_delivered_lba(), 4);
}

TEST_F(CdromDisc, ForcedReinsertKeepsTheImage)
{
    IsoDisc *const mounted = g_cdrom.disc;
    debug_force_cd_reinsert();
    // The lid cycle runs as for a disc change, with the same INT5 and the same open time, but the
    // image object stays and no disc scope is announced.
    EXPECT_EQ(g_cdrom.disc, mounted);
    EXPECT_EQ(take(5), (Bytes{0x11, 0x08}));
    const CdromTraceRecord *lid = newest_trace('O');
    ASSERT_NE(lid, nullptr);
    EXPECT_EQ(lid->detail, kCdLidOpenCycles);
    EXPECT_TRUE(s_scopes.empty());
}

} // namespace
} // namespace cdrom_test
