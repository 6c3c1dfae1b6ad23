// The launcher's and the disc tray's callbacks, and the file picker of a
// build without a dialog.
#include "config/user_settings.h"
#include "devices/sio/memcard.h"
#include "host/launch/launcher_adapters.h"
#include "host/media/file_picker.h"
#include "mods/mod_runtime.h"
#include "present/present_hooks.h"

#include "scratch_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_files::Bytes;
using test_files::read_bytes;
using test_files::ScratchDir;
using test_files::write_bytes;
using test_files::write_text;

TEST(MemcardInspect, RefusesOnlyAMissingPathOrRecord)
{
    // The third name need not exist: a missing file still gives 1, as the next test shows, so that
    // 0 is owed to the null record alone.
    KestalLauncherCMemcard card{};
    EXPECT_EQ(ae_memcard_inspect(nullptr, &card), 0);
    EXPECT_EQ(ae_memcard_inspect("", &card), 0);
    EXPECT_EQ(ae_memcard_inspect("card.mcd", nullptr), 0);
}

TEST(MemcardInspect, SummarisesTheCardFile)
{
    ScratchDir dir;
    Bytes formatted(MEMCARD_IMAGE_BYTES);
    memcard_format(formatted.data());
    Bytes used = formatted;
    // The directory frame of block n starts at n * MEMCARD_FRAME_BYTES, so frame 0 is left as
    // formatted and the first bytes of frames 1 and 3 are marked.
    for (const int block : {1, 3}) // directory frames of blocks 1 and 3 in use
        used[block * MEMCARD_FRAME_BYTES] = 0x51;
    // Cut to 1000 bytes, the image begins like a formatted card but is too short for one, and has
    // to be reported as unformatted.
    Bytes short_card(formatted.begin(), formatted.begin() + 1000);
    write_bytes(dir / "used.mcd", used);
    write_bytes(dir / "empty.mcd", formatted);
    write_bytes(dir / "short.mcd", short_card);
    const struct {
        const char *file;
        uint32_t formatted, used_blocks;
        std::vector<int> used;
    } cases[] = {
        {"used.mcd", 1, 2, {0}}, // block 1 is flag 0
        {"empty.mcd", 1, 0, {}},
        {"short.mcd", 0, 0, {}},
        {"missing.mcd", 0, 0, {}},
    };
    for (const auto &c : cases) {
        KestalLauncherCMemcard card;
        // Filling the record with 0x7F shows up a field the call leaves unset: for missing.mcd the
        // zeros expected below have to be written by the call.
        std::memset(&card, 0x7F, sizeof card);
        // A result of 1 means that path and record were usable, not that a card was found; the
        // short and the missing file give 1 too and differ in formatted.
        ASSERT_EQ(ae_memcard_inspect((dir / c.file).c_str(), &card), 1) << c.file;
        EXPECT_EQ(card.formatted, c.formatted) << c.file;
        EXPECT_EQ(card.used_blocks, c.used_blocks) << c.file;
        // Flag i belongs to block i + 1, so blocks 1 and 3 in use give flags 0 and 2, and the
        // other thirteen stay 0.
        uint8_t expected[15] = {};
        if (c.used_blocks)
            expected[0] = expected[2] = 1;
        EXPECT_EQ(0, std::memcmp(card.used, expected, sizeof expected)) << c.file;
    }
}

// A relayed call adds one entry to each list, so one index reads the same call across the three.
struct ProgressSeen {
    std::vector<void *> users;
    std::vector<float> fractions;
    // Pointers are kept, not copies: the comparison in the test holds if the very same address
    // arrives, and null can be told from an empty text.
    std::vector<const char *> texts;
};

TEST(BiosPrepareProgress, RelaysToTheLauncherUnchanged)
{
    // Static, so that the lambda below reaches it without a capture; emptied next, because its
    // entries would otherwise still be there if the test ran twice in one process.
    static ProgressSeen seen;
    seen = {};
    int user = 0;
    AeBiosProgressRelay relay = {[](void *u, float f, const char *t) {
                                     seen.users.push_back(u);
                                     seen.fractions.push_back(f);
                                     seen.texts.push_back(t);
                                 },
                                 &user};
    const char *text = "Building BIOS module";
    ae_bios_prepare_progress(&relay, 0.25f, text);
    ae_bios_prepare_progress(&relay, 1.0f, nullptr);
    EXPECT_EQ(seen.users, (std::vector<void *>{&user, &user}));
    EXPECT_EQ(seen.fractions, (std::vector<float>{0.25f, 1.0f}));
    EXPECT_EQ(seen.texts, (std::vector<const char *>{text, nullptr}));

    // A relay without a function and a null relay must both be accepted quietly; the count stays
    // at the two calls made above.
    AeBiosProgressRelay silent = {nullptr, &user};
    ae_bios_prepare_progress(&silent, 0.5f, text);
    ae_bios_prepare_progress(nullptr, 0.5f, text);
    EXPECT_EQ(seen.fractions.size(), 2u) << "no launcher function: nothing relayed";
}

TEST(LauncherLobbyView, FollowsTheFlag)
{
    // A flag other than 0 turns the view on, -5 included. The zeros in between show that it goes
    // off again, and the last row leaves it off for later tests.
    const struct {
        int flag;
        bool shown;
    } cases[] = {{1, true}, {0, false}, {-5, true}, {0, false}};
    for (const auto &c : cases) {
        ae_launcher_lobby_view(c.flag);
        EXPECT_EQ(VelmorantV4::mod_runtime_netplay_lobby_view(), c.shown) << c.flag;
    }
}

struct OsdMessage {
    std::string text;
    int ms;
};
// At file scope because the hook set in SetUp captures nothing. It outlives a fixture, so SetUp
// empties it.
std::vector<OsdMessage> s_osd;

// Start-up's disc variables, settings.toml beside them, and the on-screen
// display recorded.
class DiscTrayHook : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_osd.clear();
        PresentHostHooks h = {};
        h.osd_message = [](const char *text, int ms) { s_osd.push_back({text, ms}); };
        present_host_hooks_install(&h);
        // The context points at the fixture's own members: a swap shows directly in mounted_,
        // disc_text_ and disc_path_, and a test can still change writable_ after SetUp.
        context_.mounted_disc = &mounted_;
        context_.disc_text = &disc_text_;
        context_.disc_path = &disc_path_;
        context_.settings_path = dir_ / "settings.toml";
        context_.settings_writable = &writable_;
    }
    void TearDown() override { present_host_hooks_install(nullptr); }

    void swap_to_disc_two() { startup_disc_tray_hook(&context_, 2, "/games/Game (Disc 2).cue"); }

    // Needs s_osd empty before the swap, since it asks for exactly one message. The size is
    // asserted before s_osd[0] is read; a failure there leaves this helper, not the calling test.
    void expect_swapped() const
    {
        EXPECT_EQ(mounted_, 2);
        EXPECT_EQ(disc_text_, "/games/Game (Disc 2).cue");
        EXPECT_EQ(disc_path_, fs::path("/games/Game (Disc 2).cue"));
        ASSERT_EQ(s_osd.size(), 1u);
        EXPECT_EQ(s_osd[0].text, "Disc 2 inserted");
        EXPECT_EQ(s_osd[0].ms, 2500);
    }

    ScratchDir dir_;
    int32_t mounted_ = 1;
    std::string disc_text_ = "/games/Game (Disc 1).cue";
    fs::path disc_path_ = "/games/Game (Disc 1).cue";
    bool writable_ = true;
    DiscTrayHookContext context_;
};

TEST_F(DiscTrayHook, ASwapIsKeptInTheDiscTableWithTheOtherSettings)
{
    write_text(context_.settings_path, "[video]\nrenderer = \"software\"\n\n[disc]\nselected = 1\n\n[mods]\nkeep = 7\n");
    swap_to_disc_two();
    expect_swapped();
    const VelmorantV4::UserSettings u = VelmorantV4::load_user_settings(context_.settings_path);
    EXPECT_FALSE(u.parse_failed);
    EXPECT_TRUE(u.has_disc_selected);
    EXPECT_EQ(u.disc_selected, 2);
    EXPECT_TRUE(u.has_disc_path);
    EXPECT_EQ(u.disc_path, fs::path("/games/Game (Disc 2).cue"));
    EXPECT_TRUE(u.has_renderer);
    EXPECT_EQ(u.renderer, 0);
    // The raw bytes are searched because UserSettings has no place to show a key its reader does
    // not know.
    const Bytes written = read_bytes(context_.settings_path);
    const std::string text(written.begin(), written.end());
    EXPECT_NE(text.find("keep = 7"), std::string::npos) << "what the reader does not know survives: " << text;
}

TEST_F(DiscTrayHook, ABrokenOrProtectedSettingsFileIsNeverWritten)
{
    const std::string broken = "[video\nrenderer = 1\n";
    write_text(context_.settings_path, broken);
    swap_to_disc_two();
    expect_swapped();
    const Bytes after = read_bytes(context_.settings_path);
    EXPECT_EQ(std::string(after.begin(), after.end()), broken);

    // A broken file that could not be moved aside stays unwritten even when
    // it no longer reads as broken.
    s_osd.clear();
    // With the file gone, a swap would normally create it, as the next test shows; its absence
    // afterwards is therefore due to writable_ alone.
    fs::remove(context_.settings_path);
    writable_ = false;
    swap_to_disc_two();
    expect_swapped();
    EXPECT_FALSE(fs::exists(context_.settings_path));
}

TEST_F(DiscTrayHook, AMissingSettingsFileIsCreatedWithTheDisc)
{
    swap_to_disc_two();
    expect_swapped();
    const VelmorantV4::UserSettings u = VelmorantV4::load_user_settings(context_.settings_path);
    EXPECT_EQ(u.disc_selected, 2);
    EXPECT_EQ(u.disc_path, fs::path("/games/Game (Disc 2).cue"));
}

TEST(FilePicker, WithoutADialogTheOptionIsNamed)
{
    // Set beforehand so that a picker which clears or replaces the path on failure is noticed.
    fs::path path = "/previous/disc.cue";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pick_runtime_file("Select Demo disc image (.cue / .bin / .img / .iso / .car / .chd)",
                                   "PS1 Disc Images (*.cue)\0*.cue\0", path, "--disc"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "velmorant: headless — cannot prompt for 'Select Demo disc image (.cue / .bin / .img / .iso / .car / "
              ".chd)'.\n  Supply it on the command line:  --disc <path>   (or set it in game.toml).\n");
    EXPECT_EQ(path, fs::path("/previous/disc.cue")) << "the path is kept";
}

} // namespace
