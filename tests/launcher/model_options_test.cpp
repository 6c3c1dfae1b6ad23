// The BIOS status, the memory cards, the multitap's players, the transfer
// paks, the battery save, the game password and the consoles' smaller
// options.
#include "model_fixture.h"

#include "devices/sio/memcard.h"
#include "launcher_binds.h"
#include "nes_binds.h"

#include <vector>

namespace {

using namespace launcher_test;

// The tests build on psx_game(), then change info_ and settings_ and call start(). A change to
// info_ or settings_ is followed by a new start() before its effect is checked, and each start()
// gives a model without what the last one had toggled.
class ModelOptions : public ModelTest {
protected:
    void SetUp() override { psx_game(); }
};

// ---- BIOS ----

struct BiosAnswer {
    // Rows without a callback leave this as it is, since nothing asks for the answer then.
    int result = 1;
    KestalLauncherCBiosVerify verdict{};
};
// The callbacks are plain function pointers and can capture nothing, so the answer and the
// recorded arguments are statics. They outlive a test: set s_bios_answer before start(), which
// already calls the verifier.
BiosAnswer s_bios_answer;
std::string s_bios_seen;

// Copies the verdict out even when the result is 0. The failing row relies on this: its verdict
// says ok with the text "ignored", and the model must use neither.
int answer_bios(const char *path, KestalLauncherCBiosVerify *out)
{
    s_bios_seen = path;
    *out = s_bios_answer.verdict;
    return s_bios_answer.result;
}

// Joins the three arguments with bars, so one string comparison checks them together. An empty
// BIOS path shows as two bars in a row, as in "host||" followed by the image.
int answer_bios_with_user(void *user, const char *path, const char *image, KestalLauncherCBiosVerify *out)
{
    s_bios_seen = std::string(static_cast<const char *>(user)) + "|" + path + "|" + image;
    *out = s_bios_answer.verdict;
    return s_bios_answer.result;
}

// Fields not named here stay zero from the braces, and snprintf cuts an overlong message to fit
// and still terminates it.
KestalLauncherCBiosVerify verdict(int ok, int elsewhere, int prepare, const char *message)
{
    KestalLauncherCBiosVerify v{};
    v.ok = ok;
    v.handled_elsewhere = elsewhere;
    v.prepare_offered = prepare;
    std::snprintf(v.message, sizeof v.message, "%s", message);
    return v;
}

// Each row starts a new model from one mix of path, callback and suppressor. Without a callback,
// opening the file decides; with one, the verdict does, unless the callback fails or there is no
// file to prepare.
TEST_F(ModelOptions, BiosStatusFromThePathOrTheHostsVerdict)
{
    write_text(dir_ / "bios.bin", "bios");
    const std::string present = (dir_ / "bios.bin").string(), missing = (dir_ / "none.bin").string();
    struct Case {
        const char *what;
        // False installs a null callback, which leaves the decision to whether the path opens.
        bool callback;
        BiosAnswer answer;
        std::string path;
        bool suppress;
        int ok, elsewhere, prepare;
        const char *message;
        // True in exactly the rows whose expected ok is 0. The row handled elsewhere has a verdict
        // with ok 0, yet the model reports 1 and no BIOS is missing.
        bool missing_bios;
    };
    // The two rows with an empty path and a callback get the same ok verdict with no text and
    // differ in the suppressor: without it the model fills in "Using OpenBIOS.", with it the
    // message stays empty. The first of them also offers preparing, which the model drops because
    // no file is chosen.
    const Case cases[] = {
        {"built-in, no callback", false, {}, "", false, 1, 0, 0, "Using OpenBIOS.", false},
        {"a file that opens", false, {}, present, false, 1, 0, 0, "", false},
        {"a file that does not", false, {}, missing, false, 0, 0, 0, "BIOS file not found.", true},
        {"a failing callback", true, {0, verdict(1, 0, 0, "ignored")}, present, false, 0, 0, 0,
         "BIOS verification failed.", true},
        {"usable", true, {1, verdict(1, 0, 0, "CRC32 1234.")}, present, false, 1, 0, 0, "CRC32 1234.", false},
        {"needs preparing", true, {1, verdict(0, 0, 1, "Prepare it.")}, present, false, 0, 0, 1, "Prepare it.", true},
        {"preparing means nothing without a file", true, {1, verdict(1, 0, 1, "")}, "", false, 1, 0, 0,
         "Using OpenBIOS.", false},
        {"the note suppressed", true, {1, verdict(1, 0, 0, "")}, "", true, 1, 0, 0, "", false},
        {"handled elsewhere", true, {1, verdict(0, 1, 0, "")}, present, false, 1, 1, 0, "", false},
    };
    for (const Case &c : cases) {
        info_.bios_choice_applies = 1;
        // Set in every round, null included, so that a callback from the row before does not stay
        // installed.
        info_.bios_verify = c.callback ? answer_bios : nullptr;
        info_.openbios_note_suppressor = c.suppress ? "yes" : nullptr;
        s_bios_answer = c.answer;
        std::snprintf(settings_.bios_path, sizeof settings_.bios_path, "%s", c.path.c_str());
        start();
        EXPECT_EQ(m().bios_ok, c.ok) << c.what;
        EXPECT_EQ(m().bios_elsewhere, c.elsewhere) << c.what;
        EXPECT_EQ(m().bios_needs_prepare, c.prepare) << c.what;
        EXPECT_STREQ(m().bios_message, c.message) << c.what;
        EXPECT_EQ(launcher_model_bios_missing(&m()), c.missing_bios) << c.what;
        // A BIOS that is handled elsewhere takes the choice away from the launcher, although
        // bios_choice_applies is still 1.
        EXPECT_EQ(launcher_model_bios_applies(&m()), !c.elsewhere) << c.what;
    }

    // The callback and path of the last row are still in place, so this start shows that the
    // host's flag alone switches the BIOS choice off.
    info_.bios_choice_applies = 0;
    start();
    EXPECT_EQ(m().bios_ok, 1) << "no BIOS choice: nothing to check";
    EXPECT_FALSE(launcher_model_bios_applies(&m()));
}

// Both verifiers are installed, and the one with user data must win: answer_bios would record the
// bare path with no bars.
TEST_F(ModelOptions, TheVerifierWithUserDataSeesTheImageAndIsAskedAgainOnEachImage)
{
    // An array and not a literal, because the user pointer is a void pointer to non-const data.
    char user[] = "host";
    info_.bios_choice_applies = 1;
    info_.bios_verify = answer_bios;
    info_.bios_verify_with_user = answer_bios_with_user;
    info_.bios_verify_user = user;
    s_bios_answer = {1, verdict(1, 0, 0, "fine")};
    start();
    // No BIOS is chosen yet, so the middle part is empty and the image is the one start() uses by
    // default.
    EXPECT_EQ(s_bios_seen, "host||" + (dir_ / "start.bin").string());
    write_text(dir_ / "other.cue", "cue");
    // Whether a BIOS suits may depend on the image, so a change of image has to ask the verifier
    // again without a change of BIOS path.
    launcher_model_set_rom(&m(), (dir_ / "other.cue").c_str());
    EXPECT_EQ(s_bios_seen, "host||" + (dir_ / "other.cue").string());

    write_text(dir_ / "bios" / "scph.bin", "bios");
    // The working directory belongs to the whole process. It is changed for the one call that must
    // resolve a relative path, and put back at once so that later file work is not affected.
    const fs::path before = fs::current_path();
    fs::current_path(dir_.path());
    // A pending proposal is planted by hand. Setting a path must drop it, otherwise an old
    // proposal could still be accepted over the newer choice.
    std::strcpy(m().bios_proposed, "proposed");
    m().bios_change_pending = 1;
    launcher_model_set_bios_path(&m(), "bios/scph.bin");
    fs::current_path(before);
    EXPECT_EQ(fs::path(m().settings.bios_path), dir_ / "bios" / "scph.bin") << "made absolute";
    EXPECT_EQ(s_bios_seen, "host|" + (dir_ / "bios" / "scph.bin").string() + "|" + (dir_ / "other.cue").string());
    EXPECT_STREQ(m().bios_proposed, "");
    EXPECT_EQ(m().bios_change_pending, 0);
    // Null is accepted and means the same as an empty path.
    launcher_model_set_bios_path(&m(), nullptr);
    EXPECT_STREQ(m().settings.bios_path, "") << "the built-in BIOS";
}

// ---- Memory cards ----

int inspect_card(const char *path, KestalLauncherCMemcard *out)
{
    // Returns before writing to out, as a host would for a card it cannot read.
    if (std::strstr(path, "broken"))
        return 0;
    // The search covers the whole path, so a folder with "blank" or "broken" in its name would
    // change the answer too.
    out->formatted = std::strstr(path, "blank") ? 0 : 1;
    // Index 0 is block 1 and index 14 is block 15. As a mask that is 1 plus 0x4000, the 0x4001
    // expected below.
    out->used[0] = out->used[14] = 1;
    return 1;
}

// Bit n of the mask stands for block n + 1. The sample mask 0x25 is binary 100101, so blocks 1, 3
// and 6, and 0x9 is blocks 1 and 4.
TEST_F(ModelOptions, CardBlocksFromTheInspectorOrSampleMasks)
{
    std::snprintf(settings_.memcard_path[0], LM_PATH, "%s", (dir_ / "card1.mcd").c_str());
    std::snprintf(settings_.memcard_path[1], LM_PATH, "%s", (dir_ / "blank.mcd").c_str());
    start();
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m(), 0), 0x25) << "no way to inspect: the sample masks";
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m(), 1), 0x9);
    // There are two card slots, 0 and 1; an index past them gives an empty mask.
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m(), 2), 0);

    // Slot 1 showed the sample mask 0x9 a moment ago. A card that was just created is known to be
    // empty, so it must give 0 even with no inspector.
    ASSERT_EQ(launcher_model_new_memcard(&m(), 1, (dir_ / "fresh.mcd").c_str()), 1);
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m(), 1), 0) << "a fresh card that was not inspected";
    const Bytes card = read_bytes(dir_ / "fresh.mcd");
    // Stops the test on a wrong size, because the next two lines index into the bytes.
    ASSERT_EQ(card.size(), MEMCARD_IMAGE_BYTES);
    EXPECT_EQ(card[0], 'M');
    EXPECT_EQ(card[1], 'C');

    info_.memcard_inspect = inspect_card;
    // The new model takes its cards from settings_ again, so slot 1 holds blank.mcd and not
    // fresh.mcd. The inspector would have called fresh.mcd formatted.
    start();
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m(), 0), 0x4001) << "blocks 1 and 15";
    EXPECT_EQ(m().card_valid[0], 1);
    EXPECT_EQ(m().card_valid[1], 0) << "an unformatted card";
    // Slot 0 had 0x4001 before. A failed inspection must clear that, and must not fall back to the
    // sample masks, which are for hosts with no inspector.
    launcher_model_set_memcard_path(&m(), 0, (dir_ / "broken.mcd").c_str());
    EXPECT_EQ(m().card_inspected[0], 0);
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m(), 0), 0) << "the host could not read it";
    launcher_model_set_memcard_path(&m(), 0, "");
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m(), 0), 0);
}

// Creating a card either gives a complete file and a changed slot, or returns 0 with the slot's
// path and fresh mark untouched.
TEST_F(ModelOptions, ANewCardIsWrittenWholeOrTheModelStaysAsItWas)
{
    info_.memcard_inspect = inspect_card;
    start();
    const std::string taken = (dir_ / "taken.mcd").string();
    write_text(taken, "a card of the player's");
    // Copied into a string, since a pointer into the model would follow the change it is meant to
    // detect.
    const std::string before = m().settings.memcard_path[0];
    struct Case {
        const char *what;
        std::string path;
    };
    const Case cases[] = {
        {"the name is taken", taken},
        {"no such folder", (dir_ / "missing" / "new.mcd").string()},
        {"an empty path", ""},
        {"a path too long to keep", (dir_ / std::string(600, 'c')).string()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(launcher_model_new_memcard(&m(), 0, c.path.c_str()), 0) << c.what;
        EXPECT_EQ(std::string(m().settings.memcard_path[0]), before) << c.what;
        EXPECT_EQ(m().card_fresh[0], 0) << c.what;
    }
    // Creation must refuse a name in use and not truncate the file: a player's saves may be in it.
    EXPECT_EQ(read_text(taken), "a card of the player's");
    EXPECT_EQ(launcher_model_new_memcard(&m(), 0, nullptr), 0);
    // Slot 2 does not exist. The check on the next line shows that the refusal leaves no file
    // behind, which creating first and checking the slot later would do.
    EXPECT_EQ(launcher_model_new_memcard(&m(), 2, (dir_ / "third.mcd").c_str()), 0);
    EXPECT_FALSE(fs::exists(dir_ / "third.mcd"));

    ASSERT_EQ(launcher_model_new_memcard(&m(), 0, (dir_ / "new.mcd").c_str()), 1);
    EXPECT_EQ(fs::path(m().settings.memcard_path[0]), dir_ / "new.mcd");
    EXPECT_EQ(m().card_fresh[0], 1);
    // With an inspector installed, the new card is inspected as part of its creation, with no
    // further call.
    EXPECT_EQ(m().card_inspected[0], 1);

    launcher_model_toggle_memcard(&m(), 0);
    EXPECT_EQ(m().settings.memcard_enabled[0], 0);
    launcher_model_toggle_memcard(&m(), 0);
    EXPECT_EQ(m().settings.memcard_enabled[0], 1);
}

// ---- Players, multitap and paks ----

TEST_F(ModelOptions, TheMultitapDecidesHowManyPlayersShow)
{
    info_.player_count = 8;
    start();
    EXPECT_TRUE(launcher_model_multitap_available(&m()));
    // Eight players are possible, but two show until the multitap is on.
    EXPECT_EQ(launcher_model_visible_player_count(&m()), 2);
    launcher_model_toggle_multitap(&m());
    EXPECT_EQ(launcher_model_visible_player_count(&m()), 8);
    // The player index counts from 0, so 4 opens the page of player 5. Switching the multitap off
    // leaves indexes 0 and 1, and the open page must move into that range.
    launcher_model_open_config(&m(), 4);
    launcher_model_toggle_multitap(&m());
    EXPECT_EQ(m().config_player, 1) << "the page moves from player 5 to player 2";
    EXPECT_FALSE(launcher_model_multitap_enabled(&m()));

    EXPECT_TRUE(launcher_model_multitap_analog_available(&m()));
    launcher_model_toggle_multitap_analog(&m());
    EXPECT_TRUE(launcher_model_multitap_analog_enabled(&m()));
    launcher_model_toggle_multitap_analog(&m());
    EXPECT_FALSE(launcher_model_multitap_analog_enabled(&m()));

    info_.default_pad_type = 2; // digital pads only, for every player
    start();
    EXPECT_FALSE(launcher_model_multitap_analog_available(&m()));

    // With two players there is nothing for a multitap to add, so it is unavailable and the toggle
    // leaves the setting at 0.
    info_.player_count = 2;
    start();
    EXPECT_FALSE(launcher_model_multitap_available(&m()));
    launcher_model_toggle_multitap(&m());
    EXPECT_EQ(m().settings.multitap, 0);
    // A null model is allowed here and counts as one player.
    EXPECT_EQ(launcher_model_visible_player_count(nullptr), 1);
}

// Fills in the record even when it reports failure, so a record's text alone does not show that it
// is valid; pak_info_valid does. A null save gives "no save".
int describe_cart(const char *cart, const char *save, KestalLauncherCCartInfo *out)
{
    std::snprintf(out->title, sizeof out->title, "%s", lm_final_component(cart));
    std::snprintf(out->save_note, sizeof out->save_note, "%s", save ? "save" : "no save");
    return std::strstr(cart, "bad") == nullptr;
}

TEST_F(ModelOptions, TransferPaksFollowThePlayersOfTheirProfile)
{
    info_.platform_name = "NINTENDO 64";
    info_.player_count = 3;
    info_.transfer_pak_info = describe_cart;
    // Put into the settings before start(), so the checks below see the host asked about port 1
    // with no setter called.
    std::strcpy(settings_.transfer_pak_cart[1], "/carts/red.gb");
    start();
    EXPECT_EQ(launcher_model_pak_ports(&m()), 3) << "the ports follow the players";
    EXPECT_EQ(m().pak_info_valid[1], 1) << "asked at start";
    EXPECT_STREQ(m().pak_info[1].save_note, "no save");
    EXPECT_TRUE(launcher_model_tpak_enabled(&m(), 1)) << "not set, with a cartridge";
    EXPECT_FALSE(launcher_model_tpak_enabled(&m(), 0)) << "not set, without one";
    // The setting has three states. While unset it follows the cartridge; the toggle stores an
    // explicit -1, so the cartridge that is still in place does not turn the pak on again.
    launcher_model_toggle_tpak(&m(), 1);
    EXPECT_EQ(m().settings.transfer_pak_enabled[1], -1);
    // A new save path asks the host again, which is why the note changes from "no save" to "save".
    launcher_model_set_tpak_save(&m(), 1, "/saves/red.sav");
    EXPECT_STREQ(m().pak_info[1].save_note, "save");
    // Choosing a cartridge turns the pak on, even where the host cannot read it; the failure shows
    // in pak_info_valid alone.
    launcher_model_set_tpak_rom(&m(), 0, "/carts/bad.gb");
    EXPECT_EQ(m().settings.transfer_pak_enabled[0], 1);
    EXPECT_EQ(m().pak_info_valid[0], 0) << "the host could not read it";
    launcher_model_clear_tpak(&m(), 1);
    EXPECT_STREQ(m().settings.transfer_pak_cart[1], "");
    EXPECT_EQ(m().pak_info_valid[1], 0);
    // Three players give ports 0 to 2. Port 3 is refused although the settings array has a place
    // for it.
    launcher_model_set_tpak_rom(&m(), 3, "/carts/blue.gb");
    EXPECT_STREQ(m().settings.transfer_pak_cart[3], "") << "beyond the ports";

    // On this platform the host's number counts, but the multitap is off and two of the eight
    // players show: the smaller of 3 and 2 is 2.
    info_.platform_name = "PLAYSTATION";
    info_.player_count = 8;
    info_.pak_ports = 3;
    start();
    EXPECT_EQ(launcher_model_pak_ports(&m()), 2) << "the host's ports, limited by the visible players";
}

// Options that the host does not offer must stay at 0, and values out of range or too long are
// brought within limits when they are set.
TEST_F(ModelOptions, StylusAudioDeviceSolarAndDisplayToggles)
{
    info_.offers_virtual_stylus = info_.offers_solar_sensor = info_.offers_integer_scaling = 1;
    start();
    EXPECT_TRUE(launcher_model_virtual_stylus_enabled(&m())) << "0 counts as on";
    // The first toggle turns off an unset option and so must store -1. Storing 0 would read as on
    // again.
    launcher_model_toggle_virtual_stylus(&m());
    EXPECT_EQ(m().settings.virtual_stylus, -1);
    launcher_model_toggle_virtual_stylus(&m());
    EXPECT_EQ(m().settings.virtual_stylus, 1);

    EXPECT_STREQ(launcher_model_audio_device_label(&m()), "(system default)");
    launcher_model_set_audio_device(&m(), "USB Audio");
    EXPECT_STREQ(launcher_model_audio_device_label(&m()), "USB Audio");

    // Spaces and tabs at both ends go first, then the text is cut to 15 characters, which drops
    // the last two of these 17.
    launcher_model_set_solar_zip(&m(), " \t 12345-67890123456 \t");
    EXPECT_STREQ(m().settings.solar_postal_code, "12345-678901234");
    // Trimmed first, then cut to 7 characters. Cutting first would spend two of the seven on the
    // leading spaces and leave "Nether" one letter shorter still.
    launcher_model_set_solar_country(&m(), "  Netherlands ");
    EXPECT_STREQ(m().settings.solar_country, "Netherl");
    launcher_model_set_solar_country(&m(), nullptr);
    EXPECT_STREQ(m().settings.solar_country, "");
    launcher_model_set_solar_source(&m(), 9);
    // Step 12 comes down to 8, and a full sun of 100 goes up to 300.
    launcher_model_set_solar_manual_step(&m(), 12);
    launcher_model_set_solar_full_sun(&m(), 100);
    EXPECT_EQ(m().settings.solar_source, 1);
    EXPECT_EQ(m().settings.solar_manual_step, 8);
    EXPECT_EQ(m().settings.solar_full_sun, 300);
    launcher_model_toggle_integer_scale(&m());
    launcher_model_toggle_hdpack(&m());
    launcher_model_toggle_msu1(&m());
    EXPECT_EQ(m().settings.integer_scaling, 1);
    EXPECT_EQ(m().settings.hd_pack, 0) << "HD packs are not offered";
    EXPECT_EQ(m().settings.msu1_enabled, 0) << "MSU-1 is not offered";

    // The restart drops the 300 stored above. The setter then has no effect, so even 900, which is
    // above the lower limit, is not kept.
    info_.offers_solar_sensor = 0;
    start();
    launcher_model_set_solar_full_sun(&m(), 900);
    EXPECT_EQ(m().settings.solar_full_sun, 0);
}

// ---- Battery save ----

TEST_F(ModelOptions, ImportingOrClearingTheSaveKeepsABackup)
{
    // info_ keeps a bare pointer into this string, so the string must stay alive and unchanged
    // while models use it.
    const std::string save = (dir_ / "game.srm").string();
    info_.battery_save_path = save.c_str();
    write_text(dir_ / "game.srm", "old save");
    write_text(dir_ / "import.srm", "imported save");
    start();
    // The existing save goes to the .bak name before the imported bytes take its place.
    launcher_model_import_sram(&m(), (dir_ / "import.srm").c_str());
    EXPECT_EQ(read_text(dir_ / "game.srm"), "imported save");
    EXPECT_EQ(read_text(dir_ / "game.srm.bak"), "old save");

    launcher_model_import_sram(&m(), (dir_ / "missing.srm").c_str());
    EXPECT_EQ(read_text(dir_ / "game.srm"), "imported save") << "a source that does not open changes nothing";

    // There is one backup, not a series: the imported save replaces "old save" in it.
    launcher_model_clear_sram(&m());
    EXPECT_FALSE(fs::exists(dir_ / "game.srm"));
    EXPECT_EQ(read_text(dir_ / "game.srm.bak"), "imported save");
    // A clear without a save must leave the backup alone. Otherwise pressing it twice would lose
    // the last copy of the player's save.
    launcher_model_clear_sram(&m());
    EXPECT_EQ(read_text(dir_ / "game.srm.bak"), "imported save") << "no save: nothing to back up";

    launcher_model_import_sram(&m(), (dir_ / "import.srm").c_str());
    EXPECT_EQ(read_text(dir_ / "game.srm"), "imported save") << "a first save needs no backup";
}

// The model's bytes (it is one flat record), to see that an operation
// changed nothing in it.
Bytes model_bytes(const LauncherModel &m)
{
    // Padding is compared along with the fields. That works because a model is compared with its
    // own earlier bytes and not with another model.
    const auto *p = reinterpret_cast<const uint8_t *>(&m);
    return Bytes(p, p + sizeof m);
}

// Each row blocks the write in a different place: the folder, the backup, or the save itself.
// Import and clear must both give up without touching the model or the disk.
TEST_F(ModelOptions, ABatterySaveThatCannotBeWrittenLeavesEverythingAsItWas)
{
    write_text(dir_ / "import.srm", "imported save");
    struct Case {
        const char *what;
        fs::path save;
        // A plain function pointer, so the lambdas below capture nothing and get the save path as
        // an argument.
        void (*prepare)(const fs::path &save);
    };
    const Case cases[] = {
        {"a save in a folder that does not exist", dir_ / "missing" / "game.srm", [](const fs::path &) {}},
        {"a backup name taken by a folder", dir_ / "a" / "game.srm",
         [](const fs::path &save) {
             // With a folder at the .bak name no backup can be made. Import and clear must then
             // leave "old save" in place, since going on would destroy the single copy.
             write_text(save, "old save");
             fs::create_directories(save.string() + ".bak");
         }},
        {"a save name taken by a folder", dir_ / "b" / "game.srm",
         [](const fs::path &save) { fs::create_directories(save); }},
    };
    for (const Case &c : cases) {
        const std::string save = c.save.string();
        info_.battery_save_path = save.c_str();
        c.prepare(c.save);
        start();
        // Taken after start(), so that what starting fills in does not count as a change.
        const Bytes before = model_bytes(m());
        // Only the backup row has a regular file here. The last row has something at that path
        // too, but it is a folder, which is why both facts are kept.
        const bool was_file = fs::is_regular_file(c.save), existed = fs::exists(c.save);
        launcher_model_import_sram(&m(), (dir_ / "import.srm").c_str());
        EXPECT_EQ(model_bytes(m()), before) << c.what;
        EXPECT_EQ(fs::is_regular_file(c.save), was_file) << c.what;
        if (was_file) {
            EXPECT_EQ(read_text(c.save), "old save") << c.what;
        }
        launcher_model_clear_sram(&m());
        EXPECT_EQ(model_bytes(m()), before) << c.what;
        EXPECT_EQ(fs::exists(c.save), existed) << c.what << ": nothing is removed";
    }
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
    // An empty folder also shows that no temporary or partial file was left inside it.
    EXPECT_TRUE(fs::is_empty(dir_ / "b" / "game.srm"));
}

TEST_F(ModelOptions, CopyingAFileReplacesTheTargetWhole)
{
    // 24581 bytes: far longer than the old target, and not a multiple of 8192, so a copy made in
    // blocks of that size would have to handle a last block of 5.
    const Bytes big(3 * 8192 + 5, 0x5A);
    write_bytes(dir_ / "big.bin", big);
    write_text(dir_ / "target.bin", "old");
    EXPECT_TRUE(lm_copy_file((dir_ / "big.bin").c_str(), (dir_ / "target.bin").c_str()));
    EXPECT_EQ(read_bytes(dir_ / "target.bin"), big);
    // Both failures must leave the target from the first copy complete; a copy that truncated the
    // target before opening the source would fail here.
    EXPECT_FALSE(lm_copy_file((dir_ / "none.bin").c_str(), (dir_ / "target.bin").c_str()));
    EXPECT_FALSE(lm_copy_file((dir_ / "big.bin").c_str(), (dir_ / "no" / "target.bin").c_str()));
    EXPECT_EQ(read_bytes(dir_ / "target.bin"), big);
}

// ---- The game password ----

std::vector<uint8_t> password_record(const std::vector<uint8_t> &digits)
{
    // Builds the expected record independently of the launcher: 9 bytes of heading, the digits,
    // then one check byte, 22 bytes for twelve digits. The digits must not be empty, because the
    // check starts from the first one.
    std::vector<uint8_t> r = {'Z', 'U', 'P', 'P', 'A', 'S', 'S', 0, 1};
    r.insert(r.end(), digits.begin(), digits.end());
    // Digits 1 and 2 would give 0x9A ^ 1 = 0x9B, then 0x9B * 33 = 0x13FB, and 0x13FB ^ 2 = 0x13F9,
    // so a check byte of 0xF9. The 32-bit value may wrap, which does no harm as its low byte alone
    // is kept.
    uint32_t h = 0x9Au ^ digits[0];
    for (size_t i = 1; i < digits.size(); ++i)
        h = (h * 33u) ^ digits[i];
    r.push_back(static_cast<uint8_t>(h));
    return r;
}

TEST_F(ModelOptions, APasswordIsTwelveDigitsKeptInTheSaveFile)
{
    const std::string save = (dir_ / "game.sav").string();
    info_.password_save_path = save.c_str();
    info_.record_offset = 4000;
    // The save ends well before the record's offset. The filler 0x77 lets the old bytes be told
    // from the zeros that must fill the gap.
    write_bytes(dir_ / "game.sav", Bytes(100, 0x77));
    start();
    EXPECT_STREQ(m().password, "");

    const std::vector<uint8_t> digits = {1, 2, 3, 4, 5, 6, 7, 8, 8, 7, 6, 5};
    launcher_model_password_commit(&m(), "1234-5678-8765");
    const Bytes written = read_bytes(dir_ / "game.sav");
    // Offset 4000 plus the 22 bytes of the record. The three ranges checked next cover the file
    // without a gap: 0 to 99, 100 to 3999, and 4000 to the end.
    ASSERT_EQ(written.size(), 4022u) << "grown to the record's end";
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 100), Bytes(100, 0x77));
    EXPECT_EQ(Bytes(written.begin() + 100, written.begin() + 4000), Bytes(3900, 0));
    EXPECT_EQ(Bytes(written.begin() + 4000, written.end()), password_record(digits));
    EXPECT_STREQ(m().password, "1234-5678-8765");

    struct Case {
        const char *text;
        bool taken;
    };
    // Dashes are optional and blanks at the ends are dropped. A 9 is refused, and so are 11 or 13
    // digits, a letter, and null.
    const Case cases[] = {
        {" 123456788765\r\n", true}, {"1234-5678-9765", false}, {"1234-5678-876", false},
        {"1234-5678-87651", false},  {"1234 5678 876x", false}, {nullptr, false},
    };
    for (const Case &c : cases) {
        // Reset to 10 bytes for every row, so the size tells the result: 4022 means a record was
        // written, 10 means the file was not touched.
        write_bytes(dir_ / "game.sav", Bytes(10, 1));
        launcher_model_password_commit(&m(), c.text);
        EXPECT_EQ(read_bytes(dir_ / "game.sav").size(), c.taken ? 4022u : 10u) << (c.text ? c.text : "null");
    }
}

TEST_F(ModelOptions, ThePasswordRecordIsCheckedWhenReadBack)
{
    const std::string save = (dir_ / "game.sav").string();
    info_.password_save_path = save.c_str();
    Bytes file(2048, 0);
    // A commit writes the same layout, but building the record here tests reading without relying
    // on the launcher's writing.
    const std::vector<uint8_t> record = password_record({8, 8, 8, 8, 1, 1, 1, 1, 2, 2, 2, 2});
    std::copy(record.begin(), record.end(), file.begin());
    write_bytes(dir_ / "game.sav", file);
    start();
    EXPECT_STREQ(m().password, "8888-1111-2222") << "offset 0 when the host gives none";

    // Index 21 is the last of the 22 bytes, after 9 of heading and 12 digits. The digits
    // themselves are still valid, so the check byte is the sole reason to refuse them.
    file[21] ^= 1;
    write_bytes(dir_ / "game.sav", file);
    launcher_model_password_reload(&m());
    EXPECT_STREQ(m().password, "") << "a wrong check byte";

    // A damaged record does not stop a new password from being written over it.
    launcher_model_password_commit(&m(), "111122223333");
    EXPECT_EQ(read_bytes(dir_ / "game.sav").size(), 2048u) << "a file that is long enough keeps its size";
    EXPECT_STREQ(m().password, "1111-2222-3333");

    fs::remove(dir_ / "game.sav");
    // The file is gone, so its size must come from the host's minimum. The record would need just
    // 22 bytes at offset 0.
    info_.save_minimum_size = 8192;
    start();
    launcher_model_password_commit(&m(), "111122223333");
    EXPECT_EQ(read_bytes(dir_ / "game.sav").size(), 8192u) << "a new save of the host's minimum size";
}

// A failed commit must not show the new password, because the player would take it for saved.
TEST_F(ModelOptions, APasswordThatCannotBeSavedLeavesTheModelAsItWas)
{
    Bytes record_file(2048, 0);
    const std::vector<uint8_t> record = password_record({8, 8, 8, 8, 1, 1, 1, 1, 2, 2, 2, 2});
    std::copy(record.begin(), record.end(), record_file.begin());
    struct Case {
        const char *what;
        bool text_file;
        bool kept; // the file is there at start, then a folder takes its name
        const char *password;
    };
    const Case cases[] = {
        {"a save in a folder that does not exist", false, false, ""},
        {"a save whose name a folder took", false, true, "8888-1111-2222"},
        {"a text file in a folder that does not exist", true, false, ""},
        {"a text file whose name a folder took", true, true, "OLDPASS"},
    };
    for (const Case &c : cases) {
        const fs::path file = c.kept ? dir_ / (c.text_file ? "password.txt" : "game.sav") : dir_ / "missing" / "p";
        const std::string path = file.string();
        // One of the two paths is set and the other is null, in each round, so the storage used in
        // an earlier row cannot take the write.
        info_.password_save_path = c.text_file ? nullptr : path.c_str();
        info_.password_text_path = c.text_file ? path.c_str() : nullptr;
        if (c.kept) {
            if (c.text_file)
                write_text(file, "OLDPASS\n");
            else
                write_bytes(file, record_file);
        }
        start();
        EXPECT_STREQ(m().password, c.password) << c.what;
        if (c.kept) {
            // The swap comes after start(): the password has to load from a good file first, and
            // the folder then makes the later write fail.
            fs::remove(file);
            fs::create_directory(file);
        }
        const Bytes before = model_bytes(m());
        launcher_model_password_commit(&m(), "1234-5678-8765");
        EXPECT_EQ(model_bytes(m()), before) << c.what;
        // Where a folder took the name, it must still be a folder; in the other rows nothing may
        // exist at the path.
        EXPECT_EQ(fs::is_directory(file), c.kept) << c.what;
        EXPECT_FALSE(fs::exists(dir_ / "missing")) << c.what;
    }
}

TEST_F(ModelOptions, APasswordTextFileHoldsTheTextAsGiven)
{
    const std::string text = (dir_ / "password.txt").string();
    info_.password_text_path = text.c_str();
    // The password is the first line without its CR LF. The second line is not kept when a new
    // password is written.
    write_text(dir_ / "password.txt", "OLDPASS\r\nsecond line\n");
    start();
    EXPECT_STREQ(m().password, "OLDPASS");
    // Letters, spaces and a 9 are fine here: the twelve-digit rule belongs to the save-file
    // record, not to a text file.
    launcher_model_password_commit(&m(), "NEW PASS 9");
    EXPECT_EQ(read_text(dir_ / "password.txt"), "NEW PASS 9\n");
    EXPECT_STREQ(m().password, "NEW PASS 9");
}

// ---- Light gun ----

TEST_F(ModelOptions, LightGunTogglesGoToTheSettingsOrTheBindingFile)
{
    info_.offers_light_gun = 1;
    info_.offers_player_binding_reset = 1;
    start();
    launcher_model_toggle_zapper_mouse(&m());
    // Unset counts as off here, unlike the virtual stylus: the first toggle gives 1 and the second
    // an explicit -1.
    EXPECT_EQ(m().settings.light_gun_mouse_aim, 1);
    launcher_model_toggle_zapper_mouse(&m());
    EXPECT_EQ(m().settings.light_gun_mouse_aim, -1);
    launcher_model_toggle_zapper_crosshair(&m());
    EXPECT_EQ(m().settings.light_gun_crosshair, 1);

    const std::string binds = (dir_ / "keybinds.ini").string();
    // This call takes no model, so what it loads is kept outside the model and a restart does not
    // reset it. The two forget calls below drop it again.
    launcher_binds_load(nullptr, nullptr, binds.c_str());
    info_.offers_player_binding_reset = 0;
    start();
    launcher_model_toggle_zapper_crosshair(&m());
    launcher_binds_forget();
    kui_nes_binds_forget();
    // One toggle writes the whole section, with the mouse setting at its current value beside the
    // changed crosshair.
    EXPECT_EQ(read_text(dir_ / "keybinds.ini"), "[zapper]\nmouse = false\ncrosshair = true\n");
    EXPECT_EQ(m().settings.light_gun_crosshair, 0) << "the settings are left alone";

    info_.offers_light_gun = 0;
    start();
    launcher_model_toggle_zapper_mouse(&m());
    EXPECT_EQ(m().zapper_mouse, 0);
}

} // namespace
