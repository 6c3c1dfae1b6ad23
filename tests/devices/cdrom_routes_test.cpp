// Warm CD routes: registration and its refusals, the tracking of Setloc
// targets along a route, the fixed sector period of an active route and its
// wait for the guest, and the statistics the debug server reads.
#include "cdrom_fixture.h"

#include <map>
#include <regex>
#include <string>

namespace cdrom_test {
namespace {

using Members = std::map<std::string, long long>;

// The numeric members of a JSON fragment.
Members members_of(const std::string &json)
{
    Members m;
    // Matches a quoted name followed by an integer; members with string or nested values are
    // passed over. The pattern is static so that it is compiled once.
    static const std::regex member("\"(\\w+)\":(-?\\d+)");
    for (std::sregex_iterator it(json.begin(), json.end(), member), end; it != end; ++it)
        m[(*it)[1]] = std::stoll((*it)[2]);
    return m;
}

Members route_stats()
{
    char text[512];
    const int n = cdrom_warm_route_stats_json(text, sizeof text);
    EXPECT_GT(n, 0);
    // The length must leave room for the terminating zero, since members_of reads the buffer as a
    // C string.
    EXPECT_LT(n, int(sizeof text));
    return members_of(text);
}

class CdromRoutes : public CdromTest {
protected:
    void TearDown() override
    {
        // The streaming test raises the speed to 4. Restoring it here works even when a fatal
        // assertion ends that test early.
        cdrom_set_speed(1);
        CdromTest::TearDown();
    }

    static int add_route(int32_t arm, std::initializer_list<uint32_t> lbas, int32_t rate)
    {
        const std::vector<uint32_t> v(lbas);
        return cdrom_register_warm_route(arm, v.data(), uint32_t(v.size()), rate);
    }

    // The next INT1 is flagged exactly at `cycle`; it is acknowledged.
    static void expect_int1_at(uint64_t cycle)
    {
        // Checking one cycle before and then on the cycle itself pins the deadline exactly. The
        // cycle must still lie ahead, and the acknowledge lets an active route go on to its next
        // sector.
        advance_to(cycle - 1);
        EXPECT_EQ(flag(), 0) << "early, at " << now();
        advance(1);
        EXPECT_EQ(flag(), 1) << "not at " << cycle;
        ack();
    }
};

TEST_F(CdromRoutes, NoRoutesInTheStatistics)
{
    const Members m = route_stats();
    EXPECT_EQ(m.at("configured"), 0);
    EXPECT_EQ(m.at("routes"), 0);
    // -1 stands for no route and no arming LBA, because 0 is a valid route index.
    EXPECT_EQ(m.at("active_route"), -1);
    EXPECT_EQ(m.at("arm_lba"), -1);
    EXPECT_EQ(m.at("route_entries"), 0);
    EXPECT_EQ(m.at("rate"), 0);
}

// The steps form one sequence, each starting from the tracking state the previous one left, so
// their order matters.
TEST_F(CdromRoutes, SetlocTargetsFollowTheRoute)
{
    ASSERT_EQ(add_route(1000, {2000, 2010}, 64), 1);
    struct Step {
        int32_t lba;
        long long armed, active, active_route, next, matches, mismatches;
    };
    // next_entry is the index of the entry expected next: 1 after 2000, and 2, past the end, after
    // 2010. matches counts activations rather than entries followed, so it stays at 1 when the
    // route advances.
    const Step steps[] = {
        {1000, 1, 0, -1, 0, 0, 0}, // arms
        {2000, 0, 1, 0, 1, 1, 0},  // activates
        {2000, 0, 1, 0, 1, 1, 0},  // a repeated seek is allowed
        {2010, 0, 1, 0, 2, 1, 0},  // advances
        {3000, 0, 0, -1, 0, 1, 1}, // abandons
    };
    for (const Step &s : steps) {
        setloc(s.lba);
        const Members m = route_stats();
        SCOPED_TRACE(s.lba);
        EXPECT_EQ(m.at("armed"), s.armed);
        EXPECT_EQ(m.at("active"), s.active);
        EXPECT_EQ(m.at("active_route"), s.active_route);
        EXPECT_EQ(m.at("next_entry"), s.next);
        EXPECT_EQ(m.at("matches"), s.matches);
        EXPECT_EQ(m.at("mismatches"), s.mismatches);
    }
    // Abandoning a route ends its tracking but not its registration: it can still be armed at
    // 1000.
    const Members m = route_stats();
    EXPECT_EQ(m.at("configured"), 1);
    EXPECT_EQ(m.at("enabled"), 1);
    EXPECT_EQ(m.at("arm_lba"), 1000);
    EXPECT_EQ(m.at("route_entries"), 2);
    EXPECT_EQ(m.at("rate"), 64);
}

TEST_F(CdromRoutes, ArmedRouteNotFollowedCountsAMismatch)
{
    add_route(1000, {2000}, 64);
    setloc(1000);
    // 2500 is not the first entry of the route armed at 1000, so the arming is dropped and counted
    // without the route ever becoming active.
    setloc(2500);
    const Members m = route_stats();
    EXPECT_EQ(m.at("armed"), 0);
    EXPECT_EQ(m.at("active"), 0);
    EXPECT_EQ(m.at("mismatches"), 1);
}

// Arming at 1000 leaves all three routes as candidates. The seek to 3000 rules out route 0, and
// route 1 wins over the identical route 2 by its order; the rate of 16 confirms which one was
// taken.
TEST_F(CdromRoutes, TheFirstRouteArmedThereWhoseFirstEntryMatchesIsTaken)
{
    add_route(1000, {2000}, 8);
    add_route(1000, {3000}, 16);
    add_route(1000, {3000}, 32);
    setloc(1000);
    setloc(3000);
    const Members m = route_stats();
    EXPECT_EQ(m.at("active_route"), 1);
    EXPECT_EQ(m.at("rate"), 16);
    // A route of one entry stays active until a seek elsewhere.
    setloc(3000);
    EXPECT_EQ(route_stats().at("active"), 1);
    setloc(3001);
    EXPECT_EQ(route_stats().at("active"), 0);
}

TEST_F(CdromRoutes, RefusedRegistrationsChangeNothing)
{
    // 65 entries, one more than a route may have, so that the oversized count still describes real
    // memory.
    const uint32_t lbas[65] = {};
    EXPECT_EQ(cdrom_register_warm_route(10, lbas, 0, 32), 0);
    EXPECT_EQ(cdrom_register_warm_route(10, lbas, 65, 32), 0);
    EXPECT_EQ(cdrom_register_warm_route(-1, lbas, 1, 32), 0);
    EXPECT_EQ(cdrom_register_warm_route(10, nullptr, 1, 32), 0);
    EXPECT_EQ(route_stats().at("configured"), 0);
    // Sixteen routes of 64 entries fill both limits exactly. The seventeenth, though valid in
    // itself, finds no room.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(cdrom_register_warm_route(10 + i, lbas, 64, 32), 1);
    EXPECT_EQ(cdrom_register_warm_route(100, lbas, 1, 32), 0);
    EXPECT_EQ(route_stats().at("routes"), 16);
}

TEST_F(CdromRoutes, ResetRemovesTheRoutes)
{
    add_route(1000, {2000}, 64);
    setloc(1000);
    // Makes the route active and the match count 1, so the zeros below show a real reset.
    setloc(2000);
    insert(s_discs->cue);
    const Members m = route_stats();
    EXPECT_EQ(m.at("configured"), 0);
    EXPECT_EQ(m.at("routes"), 0);
    EXPECT_EQ(m.at("active"), 0);
    EXPECT_EQ(m.at("matches"), 0);
}

TEST_F(CdromRoutes, DisablingResetsTheTracking)
{
    add_route(1000, {2000, 2010}, 64);
    setloc(1000);
    setloc(2000);
    // The call returns the resulting setting as 0 or 1, which is why enabling with 5 below gives
    // 1.
    EXPECT_EQ(cdrom_warm_route_set_enabled(0), 0);
    Members m = route_stats();
    EXPECT_EQ(m.at("active"), 0);
    EXPECT_EQ(m.at("active_route"), -1);
    setloc(1000); // not tracked while disabled
    EXPECT_EQ(route_stats().at("armed"), 0);
    EXPECT_EQ(cdrom_warm_route_set_enabled(5), 1);
    // The seek made while disabled left no trace, so the route has to be armed again from its
    // start.
    setloc(1000);
    EXPECT_EQ(route_stats().at("armed"), 1);
}

// Rate 0 registers as 1 sector per frame, 10,000 as 4,096 (137 cycles,
// raised to 500); the period holds whatever the speed setting.
TEST_F(CdromRoutes, AnActiveRouteStreamsAtItsRate)
{
    // The period is the cycles of one frame, 33,868,800 / 60 = 564,480, divided by the registered
    // rate: 64 sectors per frame gives 8,820.
    struct Case {
        int32_t rate, registered;
        uint64_t period;
    };
    for (const Case &c : {Case{64, 64, 8820}, Case{0, 1, 564480}, Case{10000, 4096, 500}}) {
        SCOPED_TRACE(c.rate);
        // Clears the previous case's route, which has the same arming LBA and first entry and
        // would otherwise be taken first.
        insert(s_discs->cue);
        cdrom_set_speed(4);
        add_route(2, {5, 30}, c.rate);
        EXPECT_EQ(route_stats().at("rate"), c.registered);
        setmode(0x80);
        // Seeking to 2 arms the route and seeking to 5 activates it. Both must come before ReadN
        // for the stream to start at the route's rate.
        setloc(2);
        setloc(5);
        // Periods are counted from the command itself: the first sector comes one period after
        // ReadN, with no seek time added.
        const uint64_t t = now();
        command(0x06);
        take(3);
        expect_int1_at(t + c.period);
        expect_int1_at(t + 2 * c.period);
    }
}

TEST_F(CdromRoutes, AnActiveRouteWaitsForTheGuestBetweenSectors)
{
    add_route(2, {5}, 64);
    setmode(0x80);
    setloc(2);
    setloc(5);
    command(0x06);
    take(3);
    EXPECT_EQ(wait_flag(1, 20000, 10), 8820u);
    // Counted before the wait, so that an INT1 pended behind the unacknowledged one would show as
    // a difference.
    const uint64_t pended = g_cdrom_stats.int1_pended;
    advance(100000); // INT1 unacknowledged: the stream holds
    EXPECT_EQ(g_cdrom_stats.int1_pended, pended);
    EXPECT_EQ(g_cdrom.irq.pending_dataready, 0);
    EXPECT_EQ(cdrom_get_delivered_lba(), 5);
    Members m = route_stats();
    EXPECT_GT(m.at("consumer_waits"), 0);
    // The second sector falls due 8,820 cycles after the first, and the stream waits from then on:
    // at least 100,000 - 8,820 = 91,180 cycles.
    EXPECT_GE(m.at("consumer_wait_cycles"), 100000 - 8820);
    EXPECT_EQ(m.at("sectors"), 1);
    ack();
    // A full period runs after the acknowledge; the time spent waiting is not credited to the next
    // sector.
    advance(8820);
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(cdrom_get_delivered_lba(), 6);
    EXPECT_EQ(route_stats().at("sectors"), 2);
}

} // namespace
} // namespace cdrom_test
