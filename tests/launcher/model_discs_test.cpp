// The disc set: finding the other discs beside the one that is present,
// following the selected image to its slot, and the slot queries.
#include "model_fixture.h"

#include <vector>

namespace {

using namespace launcher_test;

// The rows handed to the model borrow their path text from paths_, and info_ borrows rows_, so
// both vectors must stay unchanged from disc_game() until the model is done with them. Being
// members, they outlive each test body.
class ModelDiscs : public ModelTest {
protected:
    // A two-or-more-disc game whose default paths lie in a folder that does
    // not exist, so that only the player's files are present.
    void disc_game(std::vector<const char *> default_names)
    {
        // psx_game() leaves image_locked alone, so a lock set by a test survives a later
        // disc_game() call.
        psx_game();
        paths_.clear();
        for (const char *name : default_names)
            paths_.push_back((dir_ / "shipped" / name).string());
        // The rows are built in a second loop, once paths_ has stopped growing. A push_back that
        // reallocates moves the strings, and a c_str() taken earlier could then dangle.
        rows_.clear();
        for (const std::string &p : paths_)
            rows_.push_back({0, nullptr, p.c_str()});
        // Set again on each call, because refilling rows_ may have moved its storage.
        info_.discs = rows_.data();
        info_.disc_count = static_cast<int32_t>(rows_.size());
    }

    std::vector<std::string> paths_;
    std::vector<KestalLauncherCDisc> rows_;
};

TEST_F(ModelDiscs, AutofillFindsTheOtherDiscsBesideThePresentOne)
{
    struct Case {
        const char *what;
        std::vector<const char *> files; // made in the player's folder
        const char *present;             // selected for slot 1
        std::vector<std::string> filled; // slot 2 and on, "" when left empty
        int count;
    };
    // The fourth case holds a decoy. Replacing the 1 inside "Set Disc 10" as well would give "Set
    // Disc 20/Game Disc 2.cue", which exists too, so a wrong match shows up as a wrong path and
    // not merely as an empty slot.
    const Case cases[] = {
        {"word and space", {"Game (Disc 1).cue", "Game (Disc 2).cue"}, "Game (Disc 1).cue", {"Game (Disc 2).cue"}, 1},
        {"capitals without a separator", {"GAME_CD1.bin", "GAME_CD2.bin"}, "GAME_CD1.bin", {"GAME_CD2.bin"}, 1},
        {"every occurrence",
         {"disc1/game disc1.cue", "disc2/game disc2.cue"},
         "disc1/game disc1.cue",
         {"disc2/game disc2.cue"},
         1},
        {"a longer number is not the disc's",
         {"Set Disc 10/Game Disc 1.cue", "Set Disc 10/Game Disc 2.cue", "Set Disc 20/Game Disc 2.cue"},
         "Set Disc 10/Game Disc 1.cue",
         {"Set Disc 10/Game Disc 2.cue"},
         1},
        {"a sibling that is missing", {"Game (Disc 1).cue"}, "Game (Disc 1).cue", {""}, 0},
    };
    for (const Case &c : cases) {
        disc_game({"a.cue", "b.cue"});
        for (const char *file : c.files)
            write_text(dir_ / "player" / file, "FILE");
        // The present file has the name of neither default, a.cue nor b.cue, so it is taken by
        // slot 0. The expectations below count from there, hence the ASSERT on the selection.
        start((dir_ / "player" / c.present).c_str());
        ASSERT_EQ(launcher_model_disc_selected(&m()), 0) << c.what;
        EXPECT_EQ(launcher_model_autofill_sibling_discs(&m()), c.count) << c.what;
        // Slot 0 is the present disc, so entry i of filled belongs to slot i + 1.
        for (size_t i = 0; i < c.filled.size(); ++i) {
            const std::string expected = c.filled[i].empty() ? std::string() : (dir_ / "player" / c.filled[i]).string();
            EXPECT_EQ(std::string(m().disc_user_path[i + 1]), expected) << c.what;
        }
        // The next case must not see these files: "Game (Disc 2).cue" from the first case would
        // otherwise fill the slot that the last case expects to stay empty.
        fs::remove_all(dir_ / "player");
    }
}

TEST_F(ModelDiscs, AutofillNeedsASetAndAPresentReference)
{
    disc_game({"a.cue", "b.cue", "c.cue"});
    info_.image_locked = 1;
    // An empty string is not the same as no argument here: with null, start() would create and
    // select start.bin, which would be a present disc.
    start("");
    EXPECT_EQ(launcher_model_autofill_sibling_discs(&m()), 0) << "no present disc";
    EXPECT_EQ(launcher_model_discs_ready_count(&m()), 0);

    disc_game({"Game (Disc 1).cue"});
    // Both files exist, so the 0 below comes from the set having a single row and not from a
    // sibling that is missing.
    write_text(dir_ / "shipped" / "Game (Disc 1).cue", "FILE");
    write_text(dir_ / "shipped" / "Game (Disc 2).cue", "FILE");
    start();
    EXPECT_EQ(launcher_model_autofill_sibling_discs(&m()), 0) << "one disc is no set";
    EXPECT_EQ(launcher_model_autofill_sibling_discs(nullptr), 0);
}

TEST_F(ModelDiscs, SelectingAnImageMovesTheSetToItsSlot)
{
    // Neither default file is created. Slots are matched by name, so the .bin in another folder
    // still belongs to the second slot.
    disc_game({"game (Disc 1).cue", "game (Disc 2).cue"});
    write_text(dir_ / "mine" / "GAME (disc 2).bin", "BIN");
    write_text(dir_ / "mine" / "unrelated.bin", "BIN");
    start((dir_ / "mine" / "GAME (disc 2).bin").c_str());
    EXPECT_EQ(launcher_model_disc_selected(&m()), 1) << "the stems are equal ignoring letter case";
    // The setting holds the disc number counted from 1, while the selected slot counts from 0.
    EXPECT_EQ(m().settings.current_disc, 2);
    EXPECT_STREQ(m().disc_user_path[1], "") << "a matching slot keeps its own path";

    launcher_model_set_rom(&m(), (dir_ / "mine" / "unrelated.bin").c_str());
    EXPECT_EQ(launcher_model_disc_selected(&m()), 1);
    EXPECT_EQ(fs::path(launcher_model_disc_path(&m(), 1)), dir_ / "mine" / "unrelated.bin")
        << "an image of no slot becomes the selected slot's";

    // Slot 0 has no path from the player, so its default becomes the image, even though that file
    // does not exist.
    launcher_model_select_disc(&m(), 0);
    EXPECT_EQ(fs::path(m().rom_path), dir_ / "shipped" / "game (Disc 1).cue");
    EXPECT_EQ(m().settings.current_disc, 1);
    launcher_model_set_disc_path(&m(), 0, (dir_ / "mine" / "GAME (disc 2).bin").c_str());
    EXPECT_EQ(fs::path(m().rom_path), dir_ / "mine" / "GAME (disc 2).bin") << "the selected slot's image follows";
    // Null drops the player's path, and the slot answers with its default again.
    launcher_model_set_disc_path(&m(), 0, nullptr);
    EXPECT_EQ(fs::path(launcher_model_disc_path(&m(), 0)), dir_ / "shipped" / "game (Disc 1).cue");
}

TEST_F(ModelDiscs, SlotQueries)
{
    // A number of 0 means the position counted from 1, so slot 2 is disc 3. A null or empty label
    // becomes "Disc" and that number. The suggested name starts after the last separator of either
    // kind, as the mixed "/a/b\\three.cue" shows.
    static const KestalLauncherCDisc rows[] = {
        {0, "First", "/a/one.cue"}, {7, nullptr, "C:\\discs\\two.cue"}, {0, "", "/a/b\\three.cue"}, {0, nullptr, "four"}};
    psx_game();
    info_.discs = rows;
    info_.disc_count = 4;
    info_.image_locked = 1;
    start("");
    struct Case {
        int slot;
        int number;
        const char *label;
        const char *suggested;
    };
    // Slots 4 and -1 lie just outside the four rows and give 0 and empty strings, never null.
    const Case cases[] = {
        {0, 1, "First", "one.cue"}, {1, 7, "Disc 7", "two.cue"}, {2, 3, "Disc 3", "three.cue"},
        {3, 4, "Disc 4", "four"},   {4, 0, "", ""},             {-1, 0, "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(launcher_model_disc_number(&m(), c.slot), c.number) << c.slot;
        EXPECT_STREQ(launcher_model_disc_label(&m(), c.slot), c.label) << c.slot;
        EXPECT_STREQ(launcher_model_disc_suggested_name(&m(), c.slot), c.suggested) << c.slot;
    }
    EXPECT_EQ(launcher_model_disc_ready(&m(), 0), 0);
    EXPECT_EQ(launcher_model_disc_selected(nullptr), -1);
    EXPECT_EQ(launcher_model_disc_count(nullptr), 0);

    // A path that is too long is cut, not refused: 600 characters become 511, what 512 bytes hold
    // with the terminator.
    const std::string long_path(600, 'x');
    launcher_model_set_disc_path(&m(), 3, long_path.c_str());
    EXPECT_EQ(std::strlen(launcher_model_disc_path(&m(), 3)), 511u);
}

} // namespace
