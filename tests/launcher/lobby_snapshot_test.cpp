// The lobby snapshot over a scripted service: seats and spectator places,
// the guests' readiness counts, needed-file labels, the files this player
// still has to select, and what a row dropped on another asks for.
#include "lobby_snapshot.h"

#include "fake_mod_provider.h"
#include "fake_netplay.h"
#include "model_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace launcher_test;
namespace np = fake_netplay;

// Tests script members and resources, take a snapshot and check the numbers the lobby page would
// show. The drop tests also go through the seat tables made from that snapshot.
class LobbySnap : public ModelTest {
protected:
    void SetUp() override
    {
        np::reset();
        fake_mod::reset();
        table_ = np::table();
        provider_ = fake_mod::table();
        psx_game();
        info_.netplay = &table_;
        info_.offers_netplay = 1;
        info_.mod_provider = &provider_;
        start();
        np::g.calls.clear();
    }
    void TearDown() override
    {
        np::reset();
        fake_mod::reset();
    }
    // Returns a reference to the one stored snapshot. The next call overwrites it, so values read
    // through an older reference change too.
    const LobbySnapshot &snap()
    {
        np_lobby_snapshot(&m(), &table_, &snap_);
        return snap_;
    }
    // Drops the row of dragged_slot on row `row` of table `target`.
    void drop(int target, int row, int dragged_slot)
    {
        snap();
        SeatTable tables[2];
        const int n = lobby_seat_tables(snap_, tables);
        seat_table_drop(&m(), &table_, snap_, tables, n, target, row, dragged_slot);
    }
    std::string status() const { return model_->lobby.status; }

    KestalLauncherCNetplayCallbacks table_{};
    KestalLauncherCModProvider provider_{};
    LobbySnapshot snap_{};
};

TEST_F(LobbySnap, TheRoomSizeComesFromTheRoomTheModelOrTheRule)
{
    // The room's size comes first, then the model's, then the service's limit, and values below 2
    // are passed over. So {3, 7, 0} gives 3, {1, 1, 1} falls through to 2, and 12 is held to 8
    // seats.
    struct Case {
        int room_max, model_size, limit, seats;
    } const cases[] = {{0, 0, 0, 2}, {1, 1, 1, 2}, {12, 0, 0, 8}, {0, 5, 0, 5}, {0, 0, 6, 6}, {3, 7, 0, 3}};
    for (const Case &c : cases) {
        np::g.room_max = c.room_max;
        np::g.room_limit = c.limit;
        m().lobby.room_size = c.model_size;
        m().player_count = 1;
        EXPECT_EQ(snap().seat_count, c.seats) << c.room_max << " " << c.model_size << " " << c.limit;
        // Only the shown seats are limited: for a room of 12 the model keeps 12 while seat_count
        // is 8.
        if (c.room_max >= 2)
            EXPECT_EQ(m().lobby.room_size, c.room_max) << "the room's size is kept";
    }
}

TEST_F(LobbySnap, SpectatorPlacesNeedAFirstSlotAndShowAtMostFour)
{
    np::g.room_max = 4;
    np::g.spectators_enabled = 1;
    np::g.spectator_slots = 4;
    np::g.first_spectator = 0;
    EXPECT_EQ(snap().spectator_count, 0);
    np::g.first_spectator = 8;
    // Six places are offered but four are shown, slots 8 to 11. A member's place is its slot minus
    // 8, so slot 11 lands in the last entry, while slots 7, 12 and -1 fall outside.
    np::g.spectator_slots = 6;
    np::g.members = {np::member(0, "Host", 0, 1), np::member(8, "Watcher", 0, 0, 1), np::member(7, "Low", 0, 0, 1),
                     np::member(12, "Beyond", 0, 0, 1), np::member(11, "Last", 0, 0, 1), np::member(9, "Gone", 0, 0, 1),
                     np::member(-1, "Negative"), np::member(9, "", 0, 0, 1)};
    const LobbySnapshot &s = snap();
    EXPECT_EQ(s.spectator_count, 4);
    EXPECT_EQ(s.first_spectator, 8);
    EXPECT_STREQ(s.spectators[0].name, "Watcher");
    EXPECT_STREQ(s.spectators[3].name, "Last");
    EXPECT_EQ(s.spectator_present[1], 0) << "a later empty record replaces the earlier one";
    EXPECT_EQ(s.spectator_present[2], 0);
    EXPECT_EQ(s.seated, 1);
    np::g.spectators_enabled = 0;
    EXPECT_EQ(snap().spectator_count, 0);
}

// The host is unready and lacks files, and this player lacks a file, yet neither is counted.
// "Mods" lacks both a mod and a file: it counts as not ready, but not among those needing files,
// because the mod comes first.
TEST_F(LobbySnap, GuestsAreCountedButNeverTheHostOrOwnFiles)
{
    np::g.room_max = 6;
    auto host = np::member(0, "Host", 0, 1);
    host.ready = 0;
    host.mods_checked = 1;
    host.missing_files = 3;
    auto self = np::member(1, "Me", 1);
    self.mods_checked = 1;
    self.missing_files = 1;
    auto files = np::member(2, "Files");
    files.mods_checked = 1;
    files.missing_files = 2;
    files.ready = 0;
    lm_copy(files.files, "pk/feat");
    auto mods = np::member(3, "Mods");
    mods.mods_checked = 1;
    mods.missing_mods = 1;
    mods.missing_files = 1;
    auto unready = np::member(4, "Late");
    unready.ready = 0;
    np::g.members = {host, self, files, mods, unready};
    const LobbySnapshot &s = snap();
    EXPECT_EQ(s.seated, 5);
    EXPECT_EQ(s.needs_files_count, 1);
    // No resource is scripted for pk/feat, so the feature's own name stands in for the label.
    EXPECT_STREQ(s.needs_files_text, "Files (feat)");
    EXPECT_EQ(s.not_ready_count, 3);
    EXPECT_STREQ(s.not_ready_names, "Files, Mods, Late");
    EXPECT_EQ(s.local_is_host, 0);
    EXPECT_EQ(s.cannot_launch, launcher_model_can_launch(&m()) ? 0 : 1);
}

TEST_F(LobbySnap, LongNameListsAreCutButCountsStayExact)
{
    np::g.room_max = 8;
    // Seven names of 40 characters and the separators come to 292 characters. The count must not
    // be taken from the text, which may be cut.
    for (int seat = 1; seat < 8; ++seat) {
        auto p = np::member(seat, std::string(40, char('a' + seat)).c_str());
        p.ready = 0;
        np::g.members.push_back(p);
    }
    auto service_text = np::member(0, "", 0, 1);
    // With the whole array filled, copying until a NUL would run past its end, so the read has to
    // be bounded by the field. The 63 characters below are what a 64-byte field holds.
    std::memset(service_text.name, 'H', sizeof service_text.name); // no terminator from the service
    np::g.members.push_back(service_text);
    const LobbySnapshot &s = snap();
    EXPECT_EQ(s.not_ready_count, 7);
    EXPECT_LT(std::strlen(s.not_ready_names), sizeof s.not_ready_names);
    EXPECT_EQ(std::strlen(s.players[0].name), 63u) << "service text is cut inside its field";
}

// Either sign is enough in a room of four: the link mode or a linked lobby number. Without the
// linked_lobby entry the number 5 cannot be read, and the link mode is 0 by then.
TEST_F(LobbySnap, LinkedLobbiesOnlyForRoomsOfMoreThanThree)
{
    np::g.link_mode = 1;
    np::g.room_max = 3;
    EXPECT_EQ(snap().linked, 0);
    np::g.room_max = 4;
    EXPECT_EQ(snap().linked, 1);
    np::g.link_mode = 0;
    np::g.linked = 5;
    EXPECT_EQ(snap().linked, 1);
    table_.linked_lobby = nullptr;
    EXPECT_EQ(snap().linked, 0);
}

TEST_F(LobbySnap, FileLabelsAreListedOnceInOrderOfFirstAppearance)
{
    fake_mod::g.resources = {fake_mod::resource("pk", "feat", "r1", "Other game ROM", 1),
                             fake_mod::resource("pk", "feat", "r2", "Optional", 0),
                             fake_mod::resource("pk", "two", "r3", "Other game ROM", 1),
                             fake_mod::resource("pk", "two", "r4", "Sound bank", 1)};
    // Items are package/feature pairs split by semicolons; empty ones and those without a slash
    // are skipped. "pk/two;pk/feat" gives "Other game ROM" from r3, "Sound bank" from r4, and then
    // nothing for r1, whose label is already there. The optional r2 is not listed.
    struct Case {
        const char *files;
        const char *labels;
    } const cases[] = {
        {nullptr, ""},
        {"", ""},
        {"pk/feat;pk/feat;;noslash", "Other game ROM"},
        {"pk/two;pk/feat", "Other game ROM, Sound bank"},
        {"pk/none", "none"},
        {"x/", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lobby_files_labels(&m(), c.files), c.labels) << (c.files ? c.files : "null");
    provider_.feature_resource_get = nullptr;
    EXPECT_EQ(lobby_files_labels(&m(), "pk/feat"), "feat") << "without the provider's resources";
}

// Five resources shrink to two: r3 repeats the label of r1, r5 is ready, and r9 belongs to a
// package that is not installed, so its mod has to come first. The empty item in "feat,,two" is
// skipped.
TEST_F(LobbySnap, MissingFilesSkipUninstalledReadyAndRepeatedLabels)
{
    auto same = fake_mod::resource("pk", "two", "r3", "Other game ROM", 1);
    auto ready = fake_mod::resource("pk", "two", "r5", "Ready one", 1);
    ready.record.ready = 1;
    fake_mod::g.resources = {fake_mod::resource("pk", "feat", "r1", "Other game ROM", 1), same, ready,
                             fake_mod::resource("pk", "two", "r4", "Sound bank", 1),
                             fake_mod::resource("gone", "f", "r9", "Not installed", 1)};
    np::g.plan = {np::plan_entry("pk", "Pack", 1, "feat,,two"), np::plan_entry("gone", "Gone", 0, "f")};
    const std::vector<LobbyMissingFile> files = lobby_local_missing_files(&m(), &table_);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].feature, "feat");
    EXPECT_EQ(files[0].title, "Pack");
    EXPECT_STREQ(files[1].resource.label, "Sound bank");
    const LobbySnapshot &s = snap();
    EXPECT_EQ(s.local_missing_count, 2);
    EXPECT_STREQ(s.local_missing_labels, "Other game ROM, Sound bank");
    // A service that cannot give a plan means no missing files, not an error.
    table_.plan_get = nullptr;
    EXPECT_TRUE(lobby_local_missing_files(&m(), &table_).empty());
}

// Requests carry the slot number counted from 0, while the messages count seats from 1: slot 3 is
// "P4".
TEST_F(LobbySnap, AGuestDropsOnlyItsOwnRow)
{
    np::g.room_max = 4;
    np::g.members = {np::member(0, "Host", 0, 1), np::member(1, "Me", 1), np::member(2, "Bo")};
    drop(0, 3, 1);
    EXPECT_EQ(np::g.calls, (std::vector<std::string>{"request_seat(3)"})) << "own row on an empty seat";
    np::g.calls.clear();
    drop(0, 2, 1);
    EXPECT_EQ(np::g.calls, (std::vector<std::string>{"request_swap(2)"})) << "own row on a taken seat";
    np::g.calls.clear();
    drop(0, 3, 2);
    drop(0, 1, 1);
    EXPECT_TRUE(np::g.calls.empty()) << "another's row, and a row on itself";

    // Non-zero answers are refusals. A failed swap names the player asked, a failed move names the
    // seat, and a table without request_swap can only report the seat as taken.
    np::g.swap_result_answer = 1;
    drop(0, 2, 1);
    EXPECT_EQ(status(), "Could not ask Bo to swap seats.");
    np::g.seat_result = 1;
    drop(0, 3, 1);
    EXPECT_EQ(status(), "Could not move to P4 (seat refused by the host).");
    table_.request_swap = nullptr;
    drop(0, 2, 1);
    EXPECT_EQ(status(), "P3 is taken.");
}

TEST_F(LobbySnap, TheHostMovesAnyoneButNotItselfIntoSpectatorsWhenTheRoomSaysNo)
{
    np::g.room_max = 2;
    np::g.is_host = 1;
    np::g.spectators_enabled = 1;
    np::g.spectator_slots = 2;
    np::g.first_spectator = 8;
    np::g.members = {np::member(0, "Me", 1, 1), np::member(1, "Bo"), np::member(8, "Cy", 0, 0, 1)};
    // Row 1 of the spectator table is slot 8 + 1 = 9, which is where the recorded number comes
    // from.
    drop(1, 1, 1);
    EXPECT_EQ(np::g.calls, (std::vector<std::string>{"host_move_member(1,9)"}));
    np::g.calls.clear();
    // The refusal is decided here from the room's setting, before the service is asked, so the
    // call list stays empty.
    np::g.host_may_spectate = 0;
    drop(1, 1, 0);
    EXPECT_EQ(status(), "This room cannot run the match with the host in the spectator table.");
    EXPECT_TRUE(np::g.calls.empty());
    np::g.host_may_spectate = 1;
    drop(1, 1, 0);
    EXPECT_EQ(np::g.calls, (std::vector<std::string>{"host_move_member(0,9)"}));
    np::g.calls.clear();
    np::g.move_result = 2;
    drop(0, 1, 8);
    EXPECT_EQ(status(), "Could not move Cy to P2.");
    np::g.calls.clear();
    // Between seats the host's own row asks for a swap like a guest's would, and does not use
    // host_move_member. The failing move_result therefore has no effect here.
    drop(0, 1, 0);
    EXPECT_EQ(np::g.calls, (std::vector<std::string>{"request_swap(1)"})) << "the host's own row among seats";
}

TEST_F(LobbySnap, AGuestSpectatorSwappingWithTheHostNeedsTheRoomsConsent)
{
    np::g.room_max = 2;
    np::g.spectators_enabled = 1;
    np::g.spectator_slots = 1;
    np::g.first_spectator = 8;
    np::g.host_may_spectate = 0;
    np::g.members = {np::member(0, "Host", 0, 1), np::member(8, "Me", 1, 0, 1)};
    // Swapping with seat 0 would put the host in slot 8, so the room's rule applies even though a
    // guest made the drop. The empty seat 1 moves nobody else and is simply requested.
    drop(0, 0, 8);
    EXPECT_EQ(status(), "This room cannot run the match with the host in the spectator table.");
    EXPECT_TRUE(np::g.calls.empty());
    drop(0, 1, 8);
    EXPECT_EQ(np::g.calls, (std::vector<std::string>{"request_seat(1)"}));
}

} // namespace
