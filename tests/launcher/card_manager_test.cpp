// The memory-card manager against the test card service: mirroring the
// drafts, loads, saves with backups, copies, the file requests, the
// unsaved-changes guard, stale confirmations and the window's pieces.
#include "card_manager.h"
#include "card_picker.h"
#include "fake_card_service.h"
#include "pages_fixture.h"
#include "panel_registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace launcher_test {
namespace {

namespace cm = card_manager_ui;
namespace fs = std::filesystem;

// Runs the manager's functions and window against a fake card service that works on real image
// files in the fixture's temporary folder. Both the manager state and the fake's state are global,
// so set-up and tear-down clear them around each test. A usual test opens the manager on two card
// paths, changes a draft through a command or an answered file request, then checks the mirrored
// views, the notice, the guard and the fake's request log. Drawing tests also run frames and look
// for text, windows or vertex colours in the result.
class CardManager : public PagesTest {
protected:
    void SetUp() override
    {
        PagesTest::SetUp();
        fake_card::reset();
        cm::shutdown();
        // Gives each test the same starting clock; IconsAnimateOnTheFrameClock overwrites it with
        // fixed times so the icon frame shown does not depend on real time.
        cm::state().icon_clock = -1.0;
        fake_card::g.backup[0] = (dir_ / "backup1").string();
        fake_card::g.backup[1] = (dir_ / "backup2").string();
        fs::create_directories(dir_ / "backup1");
        fs::create_directories(dir_ / "backup2");
        fs::create_directories(dir_ / "cards");
    }
    void TearDown() override
    {
        // The manager shuts down first, while the fake service it may still have open and the base
        // fixture are both in place.
        cm::shutdown();
        fake_card::reset();
        PagesTest::TearDown();
    }

    // Writes a real image under the cards folder and returns its path, so loads, saves and backups
    // go through the file system. Each SaveSpec gives file name, title, block count and icon frame
    // count, in that order.
    std::string card(const std::string &name, const std::vector<fake_card::SaveSpec> &saves)
    {
        const std::string path = (dir_ / "cards" / name).string();
        EXPECT_TRUE(fake_card::write_file(path, fake_card::make_card(saves)));
        return path;
    }

    // The manager opened on a model whose slots hold the two paths.
    void open_with(const std::string &one, const std::string &two,
                   const KestalLauncherCCardService *table = fake_card::table())
    {
        // The order matters: the service table must be in info_ before start() hands it to the
        // model, and both paths must be in the settings before open_manager, which loads the two
        // slots from them.
        psx_game();
        info_.card_service = table;
        start();
        std::snprintf(m().settings.memcard_path[0], sizeof m().settings.memcard_path[0], "%s", one.c_str());
        std::snprintf(m().settings.memcard_path[1], sizeof m().settings.memcard_path[1], "%s", two.c_str());
        cm::open_manager(&m());
    }
    // Card one holds a one-block and a two-block save, so 3 of 15 blocks are used and 12 are free.
    // Card two holds one single-block save with three icon frames. Many counts below start from
    // these 2 and 1 saves.
    void open_two()
    {
        open_with(card("one.mcd", {{"BESLES-00001GAME", "Game One", 1, 1}, {"BESLES-00002LONG", "Long One", 2, 2}}),
                  card("two.mcd", {{"BASLUS-00003THIRD", "Third", 1, 3}}));
    }
    // The pending file request answered with path (as the dialog would).
    void answer(const std::string &path)
    {
        // A failed ASSERT returns from this helper alone; the calling test carries on.
        ASSERT_TRUE(cm::state().picker.pending);
        // The request is moved out and the state reset before finish_pick runs, because the
        // callback may raise a new request, and one that is still pending would make the manager
        // refuse it.
        cm::Picker p = std::move(cm::state().picker);
        cm::state().picker = cm::Picker{};
        cm::finish_pick(p, {path, ""});
    }
    cardview::View &view(int slot) { return cm::state().cards[slot]; }
    // Draws several frames by default because ImGui popups and self-sizing windows can need more
    // than one frame to appear and settle. The lambda stays in draw_, so later frames draw the
    // manager too.
    void manager_frames(int n = 3)
    {
        draw_ = [this] { cm::draw(&m(), theme_); };
        for (int i = 0; i < n; ++i)
            frame();
    }
};

// ---- The service contract ----

TEST_F(CardManager, OpeningCopiesTheTableAndMirrorsBothDrafts)
{
    open_two();
    EXPECT_EQ(m().card_service, fake_card::table());
    ASSERT_TRUE(cm::state().open);
    EXPECT_EQ(fake_card::g.opened, 1);
    ASSERT_EQ(view(0).card.saves.size(), 2u);
    EXPECT_EQ(view(0).card.saves[1].file, "BESLES-00002LONG");
    EXPECT_EQ(view(0).card.saves[1].title, "Long One");
    EXPECT_EQ(view(0).card.saves[1].blocks, 2u);
    EXPECT_EQ(view(0).card.saves[1].icons.size(), 2u);
    EXPECT_EQ(view(0).card.blocks_free, 12);
    // Block use follows the order of the saves: the one-block save takes index 0 and the two-block
    // save takes 1 and 2, so index 3 is the first free one.
    EXPECT_TRUE(view(0).card.used[0] && view(0).card.used[2] && !view(0).card.used[3]);
    EXPECT_EQ(view(1).card.saves[0].icons.size(), 3u);
    // An index of -1 means that no save is selected; opening a card selects nothing.
    EXPECT_EQ(view(0).selected, -1);
    EXPECT_TRUE(view(0).loaded && view(0).card.valid && view(0).card.structure_ok);
    // The log keeps requests in call order, so entry 0 is the load of slot 0 and entry 1 concerns
    // slot 1.
    EXPECT_EQ(fake_card::g.log[0].request.op, KESTAL_CARD_LOAD);
    EXPECT_EQ(fake_card::g.log[1].request.slot, 1);
}

// A version 2 table is refused by offered() and by open_manager itself, and the service is never
// opened. With version 1 the manager is offered, yet a running game still keeps it from opening.
TEST_F(CardManager, OnlyVersionOneIsOffered)
{
    psx_game();
    info_.card_service = fake_card::table(2);
    start();
    EXPECT_FALSE(cm::offered(&m()));
    cm::open_manager(&m());
    EXPECT_FALSE(cm::state().open);
    EXPECT_EQ(fake_card::g.opened, 0);
    info_.card_service = fake_card::table();
    start();
    EXPECT_TRUE(cm::offered(&m()));
    m().offers.game_running = 1;
    cm::open_manager(&m());
    EXPECT_FALSE(cm::state().open);
}

TEST_F(CardManager, SaveButtonOnlyForVersionOne)
{
    // start() runs again with a new table each round, so the button has to follow the version just
    // handed over and not the one from the round before.
    for (int version : {1, 2}) {
        psx_game();
        info_.card_service = fake_card::table(version);
        start();
        panel_frames(700, [this] { panel_save_draw(&m(), shell_); });
        EXPECT_EQ(drew("Open Memory Card Manager"), version == 1) << version;
    }
}

TEST_F(CardManager, FailedOpenOfTheServiceSetsTheNotice)
{
    fake_card::g.open_fails = true;
    open_with("", "");
    EXPECT_FALSE(cm::state().open);
    EXPECT_EQ(cm::state().notice, "Cannot create card service");
    // Without an open service, command() throws to its caller, while open_manager turns the same
    // kind of failure into a notice.
    EXPECT_THROW(cm::command(KESTAL_CARD_LOAD, 0, 0, 0, "", false, cm::kCurrentGeneration), std::runtime_error);
}

TEST_F(CardManager, GetNullLeavesThatViewAsItWas)
{
    open_two();
    // Set after opening, so slot 1 has already been mirrored once. The load into slot 0 then
    // refreshes the views, and a null state for slot 1 must keep the earlier copy: clean, with one
    // save.
    fake_card::g.null_get_slot = 1;
    fake_card::g.drafts[1].dirty = true; // would show if slot 1 were read again
    ASSERT_TRUE(cm::load(0, card("three.mcd", {})));
    EXPECT_TRUE(view(0).card.saves.empty());
    EXPECT_FALSE(view(1).dirty);
    EXPECT_EQ(view(1).card.saves.size(), 1u);
}

TEST_F(CardManager, DeletingTheSelectedLastSaveClearsTheSelection)
{
    open_two();
    // Index 1 is the last of two saves. After the delete one save is left, index 1 is out of
    // range, and the selection has to fall back to -1 so that later actions don't index past the
    // list.
    view(0).selected = 1;
    cm::command(KESTAL_CARD_DELETE, 0, 1, 0, "", true, cm::kCurrentGeneration);
    EXPECT_EQ(view(0).card.saves.size(), 1u);
    EXPECT_EQ(view(0).selected, -1);
    EXPECT_TRUE(view(0).dirty);
}

// Slot 1 never held a card, so its pane shows the failed path and the reason. Slot 0 already holds
// one, so a later failed load changes the notice and leaves its path, saves and empty unavailable
// text alone.
TEST_F(CardManager, FailedLoadShowsThePathOnlyInAnEmptyPane)
{
    open_with(card("one.mcd", {{"BESLES-1", "A", 1, 1}}), (dir_ / "missing.mcd").string());
    EXPECT_FALSE(view(1).loaded);
    EXPECT_EQ(view(1).path, (dir_ / "missing.mcd").string());
    EXPECT_EQ(view(1).unavailable, "Not a memory card image: " + (dir_ / "missing.mcd").string());
    EXPECT_EQ(cm::state().notice, view(1).unavailable);
    const std::string bad = (dir_ / "bad.mcd").string();
    EXPECT_FALSE(cm::load(0, bad));
    EXPECT_EQ(cm::state().notice, "Not a memory card image: " + bad);
    EXPECT_TRUE(view(0).unavailable.empty());
    EXPECT_EQ(view(0).path, (dir_ / "cards" / "one.mcd").string());
    EXPECT_EQ(view(0).card.saves.size(), 1u);
}

TEST_F(CardManager, SavingCardTwoWritesItWithBackups)
{
    open_two();
    const std::string two = view(1).path;
    // The braces name the source as slot, save index and the generation of the view it was read
    // from; the last argument is the target slot. The copy changes the draft, and the file stays
    // as it was until save_now.
    cm::copy_entry({0, 0, view(0).generation}, 1);
    EXPECT_EQ(cm::state().notice, "Save copied to the other card draft. Use Save Card to write it.");
    ASSERT_TRUE(view(1).dirty);
    // An empty path saves to the card's own file. A path given here turns the request into
    // KESTAL_CARD_SAVE_AS, as the next test shows.
    ASSERT_TRUE(cm::save_now(1, ""));
    EXPECT_EQ(cm::state().notice, "Memory Card 2 saved. Backups verified.");
    EXPECT_FALSE(view(1).dirty);
    // Read back from disk: the save already on the card comes first and the copied one after it.
    EXPECT_EQ(fake_card::save_names(fake_card::read_file(two)),
              (std::vector<std::string>{"BASLUS-00003THIRD", "BESLES-00001GAME"}));
    EXPECT_TRUE(fs::exists(dir_ / "backup1" / "two.mcd.bak"));
    EXPECT_TRUE(fs::exists(dir_ / "backup2" / "two.mcd.bak"));
    EXPECT_EQ(fake_card::g.log.back().request.flag, 1);
}

TEST_F(CardManager, ServiceErrorsBecomeTheNoticeAndLeaveTheViews)
{
    open_two();
    fake_card::g.fail_op = KESTAL_CARD_SAVE;
    fake_card::g.fail_text = "Disk full";
    // Marked by hand, with no edit made, to show that a failed save leaves the dirty flag set and
    // the changes still count as unsaved.
    view(0).dirty = true;
    EXPECT_FALSE(cm::save_now(0, ""));
    EXPECT_EQ(cm::state().notice, "Disk full");
    EXPECT_TRUE(view(0).dirty);
    fake_card::g.fail_op = KESTAL_CARD_SAVE_AS;
    EXPECT_FALSE(cm::save_now(0, (dir_ / "as.mcd").string()));
    // The fake logs a request even when it makes it fail, so the operation and path can be checked
    // after the error.
    EXPECT_EQ(fake_card::g.log.back().request.op, KESTAL_CARD_SAVE_AS);
    EXPECT_EQ(fake_card::g.log.back().path, (dir_ / "as.mcd").string());
}

// A service handing out one crafted state: null texts, too many frames and
// saves.
KestalLauncherCCardSave g_crafted_saves[KESTAL_CARD_BLOCKS];
// Global because the lambdas in crafted_table become plain C function pointers and can't capture
// anything; the returned pointer must also stay valid after the call.
KestalLauncherCCardState g_crafted;
const KestalLauncherCCardService *crafted_table()
{
    static KestalLauncherCCardService t;
    // Starting from the fake's table keeps its version and the other entries, so the manager
    // accepts it. Replacing get and run means that no file is read, whatever paths are given.
    t = *fake_card::table();
    t.get = [](void *, int) -> const KestalLauncherCCardState * { return &g_crafted; };
    t.run = [](void *, const KestalLauncherCCardRequest *, char *) { return 1; };
    return &t;
}

TEST_F(CardManager, ServiceRecordsAreClampedAndNullTextsEmpty)
{
    // Zeroing leaves the path and message pointers null, which the views must show as empty text.
    g_crafted = {};
    for (auto &s : g_crafted_saves) {
        s = {};
        s.file = s.title = s.region = s.game_id = s.raw_title = "x";
        s.icon_frames = 7;
    }
    g_crafted_saves[0].title = nullptr;
    g_crafted.loaded = 1;
    // The array behind saves has KESTAL_CARD_BLOCKS entries, so trusting a count of 1000 would
    // read far past its end. The view stops at 15 saves; in the same way 7 icon frames become 3
    // and 99 free blocks become 15.
    g_crafted.save_count = 1000;
    g_crafted.blocks_free = 99;
    g_crafted.used_blocks = 0xFFFF;
    g_crafted.saves = g_crafted_saves;
    open_with("a", "b", crafted_table());
    // The model's path is "a", but the view takes its path from the service state, where it is
    // null.
    EXPECT_EQ(view(0).path, "");
    EXPECT_EQ(view(0).unavailable, "");
    EXPECT_TRUE(view(0).card.messages.empty());
    ASSERT_EQ(view(0).card.saves.size(), 15u);
    EXPECT_EQ(view(0).card.saves[0].title, "");
    EXPECT_EQ(view(0).card.saves[3].icons.size(), 3u);
    EXPECT_EQ(view(0).card.blocks_free, 15);
}

// ---- The file requests ----

TEST_F(CardManager, ImportStartsInTheFolderOpenWithThePath)
{
    open_two();
    cm::request_import(0);
    ASSERT_TRUE(cm::state().picker.pending);
    // The import request carries the folder alone, so the dialog gets that folder and no file
    // name. The open request further down carries the card's full path, which gives its parent as
    // folder and the path itself as name.
    const cardpicker::Dialog in = cardpicker::dialog_for({CARDPICK_IMPORT_SAVE, cm::state().picker.path});
    EXPECT_EQ(in.folder, (dir_ / "cards").string());
    EXPECT_EQ(in.name, "");
    EXPECT_EQ(in.title, "Import PS1 save");
    EXPECT_EQ(in.filter, &cardpicker::save_filter);
    EXPECT_FALSE(in.save);
    // Dropped by hand, since a second request is refused while one is pending.
    cm::state().picker = cm::Picker{};
    cm::request_open(0, nullptr);
    const cardpicker::Dialog op = cardpicker::dialog_for({CARDPICK_OPEN_CARD, cm::state().picker.path});
    EXPECT_EQ(op.folder, (dir_ / "cards").string());
    EXPECT_EQ(op.name, view(0).path);
    EXPECT_EQ(op.title, "Open Card");
    EXPECT_EQ(op.filter, &cardpicker::card_filter);
}

TEST_F(CardManager, DialogKindsAndLongNames)
{
    struct Case {
        int kind;
        const char *title;
        bool save;
        const char *extension;
    } cases[] = {{CARDPICK_OPEN_CARD, "Open Card", false, "mcd"},
                 {CARDPICK_SAVE_CARD_AS, "Save Card As", true, "mcd"},
                 {CARDPICK_EXPORT_SAVE, "Export PS1 save", true, "mcs"},
                 {CARDPICK_IMPORT_SAVE, "Import PS1 save", false, "mcs"}};
    for (const Case &c : cases) {
        const cardpicker::Dialog d = cardpicker::dialog_for({c.kind, "/x/y.mcd"});
        EXPECT_EQ(d.title, c.title);
        EXPECT_EQ(d.save, c.save) << c.title;
        EXPECT_EQ(d.default_extension, c.extension);
    }
    // The slash plus kMaxName - 1 letters makes exactly kMaxName characters, the longest name
    // accepted. One more character drops both name and folder; the path is not cut short, which
    // would point at some other file.
    const std::string longest = "/" + std::string(cardpicker::kMaxName - 1, 'a');
    EXPECT_EQ(cardpicker::dialog_for({0, longest}).name, longest);
    EXPECT_EQ(cardpicker::dialog_for({0, longest + "a"}).name, "");
    EXPECT_EQ(cardpicker::dialog_for({0, longest + "a"}).folder, "");
    EXPECT_EQ(cardpicker::filter_patterns(cardpicker::card_filter),
              (std::vector<std::string>{"*.mcd", "*.mcr", "*.mc", "*.srm"}));
}

TEST_F(CardManager, DialogFailureSetsTheNoticeCancelNothing)
{
    open_two();
    // choose() takes the request, a function that shows the dialog and one that gives the error
    // code. When the dialog returns false, a code of 0 means the user cancelled and any other is a
    // failure. When it returns true the code is ignored, here 7.
    const auto refuse = [](const cardpicker::Dialog &, std::string *) { return false; };
    const cardpicker::Result failed = cardpicker::choose({0, ""}, refuse, [] { return 12290; });
    EXPECT_EQ(failed.error, "The file dialog failed (code 12290). No card was changed.");
    const cardpicker::Result cancelled = cardpicker::choose({0, ""}, refuse, [] { return 0; });
    EXPECT_TRUE(cancelled.error.empty() && cancelled.path.empty());
    const cardpicker::Result chosen = cardpicker::choose(
        {0, ""}, [](const cardpicker::Dialog &, std::string *p) { return *p = "/c.mcd", true; }, [] { return 7; });
    EXPECT_EQ(chosen.path, "/c.mcd");
    bool ran = false;
    cm::Picker p;
    p.callback = [&](const std::string &) { ran = true; };
    cm::state().notice = "before";
    // An empty result leaves even the old notice in place, and a failed one replaces it. Neither
    // runs the callback, so no card is touched.
    cm::finish_pick(p, cancelled);
    EXPECT_EQ(cm::state().notice, "before");
    cm::finish_pick(p, failed);
    EXPECT_EQ(cm::state().notice, failed.error);
    EXPECT_FALSE(ran);
}

TEST_F(CardManager, OneFileRequestAtATime)
{
    open_two();
    cm::request_import(0);
    cm::request_import(1);
    EXPECT_EQ(cm::state().notice, "A file selection is already pending");
    EXPECT_EQ(cm::state().picker.path, (dir_ / "cards").string());
}

TEST_F(CardManager, ExportNameStaysInTheCardsFolder)
{
    EXPECT_EQ(cm::export_name("BESLES-00001GAME"), "BESLES-00001GAME.mcs");
    // Each ".." and each separator or control character becomes one underscore. "../../etc/x"
    // gives four for "../../", then "etc", one for the slash and "x". Without this a file name
    // read from a card could lead the export out of its folder.
    EXPECT_EQ(cm::export_name("../../etc/x"), "____etc_x.mcs");
    // The literal is split because a hex escape takes every hex digit that follows: "\x01c" in one
    // piece would be the single character 0x1C.
    EXPECT_EQ(cm::export_name("a\\b\x01" "c"), "a_b_c.mcs");
    EXPECT_EQ(cm::export_name(".."), "_.mcs");
    open_two();
    // Changes the mirrored name alone; the fake's draft keeps the real one. The export still works
    // because the request names the save by its index.
    view(1).card.saves[0].file = "../evil";
    view(1).selected = 0;
    cm::request_export(1);
    EXPECT_EQ(cm::state().picker.path, (dir_ / "cards" / "__evil.mcs").string());
    answer((dir_ / "out.mcs").string());
    EXPECT_EQ(cm::state().notice, "MCS exported. No card changed and no backup created.");
    // A single-save file is a 128-byte directory frame followed by the save's blocks, here one
    // block of 8192 bytes.
    EXPECT_EQ(fake_card::read_file((dir_ / "out.mcs").string()).size(), 128u + 8192u);
}

TEST_F(CardManager, ImportAddsTheSaveToTheDraft)
{
    open_two();
    view(0).selected = 0;
    cm::request_export(0);
    answer((dir_ / "one.mcs").string());
    cm::request_import(1);
    answer((dir_ / "one.mcs").string());
    EXPECT_EQ(cm::state().notice, "Save imported into the draft. Use Save Card to write changes.");
    EXPECT_EQ(view(1).card.saves.size(), 2u);
    EXPECT_TRUE(view(1).dirty);
    cm::request_import(1);
    // A whole card image is not a single-save file, so the service's own error text ends up in the
    // notice.
    answer((dir_ / "cards" / "one.mcd").string());
    EXPECT_EQ(cm::state().notice, "Not a single-save file that fits: " + (dir_ / "cards" / "one.mcd").string());
}

// ---- The guard ----

TEST_F(CardManager, OpeningOverACleanDraftLoadsAtOnce)
{
    open_two();
    cm::request_open(0, nullptr);
    answer(card("new.mcd", {}));
    EXPECT_EQ(view(0).path, (dir_ / "cards" / "new.mcd").string());
    EXPECT_EQ(cm::state().guard.action, cm::NEXT_NONE);
}

TEST_F(CardManager, AFailedOpenOverACleanDraftAsksNothing)
{
    open_two();
    cm::request_open(0, nullptr);
    answer((dir_ / "bad.mcd").string());
    EXPECT_EQ(cm::state().notice, "Not a memory card image: " + (dir_ / "bad.mcd").string());
    EXPECT_EQ(cm::state().guard.action, cm::NEXT_NONE);
    EXPECT_EQ(view(0).card.saves.size(), 2u);
    // Copying makes draft 0 dirty with 3 saves, so the next open has to ask first. The generation
    // is read from the view again for each copy, because an old one would be refused.
    cm::copy_entry({1, 0, view(1).generation}, 0);
    cm::request_open(0, nullptr);
    answer((dir_ / "bad.mcd").string());
    cm::guard_discard(); // the draft is clean now, the load still fails
    EXPECT_EQ(cm::state().guard.action, cm::NEXT_NONE);
    // Back to 2 saves: the discard dropped the copied one even though the load after it failed.
    EXPECT_EQ(view(0).card.saves.size(), 2u);
    cm::copy_entry({1, 0, view(1).generation}, 0);
    cm::request_open(0, nullptr);
    answer((dir_ / "bad.mcd").string());
    cm::guard_save_and_continue(); // saved, then the load fails: nothing more to ask
    EXPECT_EQ(cm::state().guard.action, cm::NEXT_NONE);
}

TEST_F(CardManager, OpeningOverADirtyDraftAsksFirst)
{
    open_two();
    cm::copy_entry({1, 0, view(1).generation}, 0);
    cm::request_open(0, nullptr);
    answer(card("new.mcd", {}));
    EXPECT_EQ(cm::state().guard.action, cm::NEXT_OPEN);
    // The two original saves plus the copied one: nothing is loaded or lost while the guard waits
    // for an answer.
    EXPECT_EQ(view(0).card.saves.size(), 3u);
    cm::guard_discard();
    EXPECT_EQ(view(0).path, (dir_ / "cards" / "new.mcd").string());
    EXPECT_EQ(cm::state().guard.action, cm::NEXT_NONE);
}

TEST_F(CardManager, ClosingWithCardTwoDirtyAsksAboutCardTwo)
{
    open_two();
    cm::copy_entry({0, 0, view(0).generation}, 1);
    cm::close_manager();
    // The close is held back, not refused: the window stays open and the guard remembers the
    // action and the slot until it is answered.
    EXPECT_TRUE(cm::state().open);
    EXPECT_EQ(cm::state().guard.action, cm::NEXT_CLOSE);
    EXPECT_EQ(cm::state().guard.slot, 1);
    cm::guard_discard();
    EXPECT_FALSE(cm::state().open);
    // This guard came from closing the window, so finishing it must not let the launcher exit as
    // well. exit_ready is set when the guard was raised by intercept_exit.
    EXPECT_FALSE(cm::state().exit_ready);
    EXPECT_EQ(view(1).card.saves.size(), 1u);
    EXPECT_EQ(fake_card::g.log.back().request.op, KESTAL_CARD_DISCARD);
    EXPECT_EQ(fake_card::g.log.back().request.flag, 1);
}

TEST_F(CardManager, ClosingTheLauncherAsksAboutCardOneThenTwo)
{
    open_two();
    // The window is closed but the service is still open, so drafts can still change.
    // intercept_exit has to find them and bring the window back to ask.
    cm::state().open = false;
    cm::copy_entry({0, 0, view(0).generation}, 1);
    cm::copy_entry({1, 0, view(1).generation}, 0);
    ASSERT_TRUE(cm::intercept_exit());
    EXPECT_TRUE(cm::state().open);
    EXPECT_EQ(cm::state().guard.slot, 0);
    cm::guard_discard();
    EXPECT_EQ(cm::state().guard.slot, 1);
    // Card two is still dirty after card one's answer. The exit is released once both drafts are
    // clean, and a further intercept_exit then returns false.
    EXPECT_FALSE(cm::state().exit_ready);
    cm::guard_discard();
    EXPECT_TRUE(cm::state().exit_ready);
    EXPECT_FALSE(cm::state().open);
    EXPECT_FALSE(cm::intercept_exit());
}

TEST_F(CardManager, KeepEditingKeepsEverythingOpen)
{
    open_two();
    cm::copy_entry({0, 0, view(0).generation}, 1);
    ASSERT_TRUE(cm::intercept_exit());
    // Drops the held exit as well as the prompt, while the changed draft stays dirty.
    cm::guard_keep_editing();
    EXPECT_EQ(cm::state().guard.action, cm::NEXT_NONE);
    EXPECT_TRUE(cm::state().open);
    EXPECT_FALSE(cm::state().exit_ready);
    EXPECT_TRUE(view(1).dirty);
}

TEST_F(CardManager, SaveAndContinueThenCloses)
{
    open_two();
    cm::copy_entry({0, 0, view(0).generation}, 1);
    cm::close_manager();
    // Raises a file request while the guard still holds the close. Answering it writes the new
    // file and then carries on with the close in the same call.
    cm::guard_save_as_and_continue();
    answer((dir_ / "as.mcd").string());
    EXPECT_FALSE(cm::state().open);
    EXPECT_EQ(fake_card::save_names(fake_card::read_file((dir_ / "as.mcd").string())).size(), 2u);
    // Reopened by hand to go through the plain save path with the other card, without setting up
    // the service again.
    cm::state().open = true;
    cm::copy_entry({1, 0, view(1).generation}, 0);
    cm::close_manager();
    cm::guard_save_and_continue();
    EXPECT_FALSE(cm::state().open);
    EXPECT_EQ(cm::state().notice, "Memory Card 1 saved. Backups verified.");
}

TEST_F(CardManager, CopyToAnEmptyPaneOpensACardFirst)
{
    open_with(card("one.mcd", {{"BESLES-1", "A", 1, 1}}), "");
    view(0).selected = 0;
    // Slot 1 has no card to copy to, so the manager asks for one first and makes the copy in the
    // request's callback, after the load. The copy back finds card one loaded and needs no
    // request.
    cm::copy_selected(&m(), 0);
    ASSERT_TRUE(cm::state().picker.pending);
    EXPECT_EQ(cm::state().picker.kind, CARDPICK_OPEN_CARD);
    answer(card("two.mcd", {}));
    EXPECT_EQ(view(1).card.saves.size(), 1u);
    EXPECT_EQ(cm::state().notice, "Save copied to the other card draft. Use Save Card to write it.");
    view(1).selected = 0;
    cm::copy_selected(&m(), 1);
    EXPECT_FALSE(cm::state().picker.pending);
    EXPECT_EQ(view(0).card.saves.size(), 2u);
}

TEST_F(CardManager, StaleDeleteAndSaveAreRefused)
{
    open_two();
    view(0).selected = 0;
    cm::request_delete(0);
    ASSERT_TRUE(cm::state().delete_prompt.request);
    EXPECT_EQ(cm::state().delete_prompt.file, "BESLES-00001GAME");
    // Changes the draft between prompt and confirmation. The prompt recorded the save and the
    // draft it was opened on, so the confirmation is refused: after a change the same index may
    // name another save.
    cm::copy_entry({1, 0, view(1).generation}, 0);
    cm::confirm_delete();
    EXPECT_EQ(cm::state().notice, "Save selection changed; select it again");
    EXPECT_EQ(view(0).card.saves.size(), 3u);
    EXPECT_FALSE(cm::state().delete_prompt.request);
    cm::request_save(0, false);
    // The same rule for saving: draft 0 now has 4 saves, which is not what the user was asked
    // about, so nothing is written and it stays dirty.
    cm::copy_entry({1, 0, view(1).generation}, 0);
    cm::confirm_save();
    EXPECT_EQ(cm::state().notice, "Draft changed after confirmation was opened; review and save again.");
    EXPECT_TRUE(view(0).dirty);
    view(0).selected = 0;
    cm::request_delete(0);
    cm::confirm_delete();
    EXPECT_EQ(cm::state().notice, "Save removed from the draft. Use Save Card to write changes.");
    // Four saves after the two copies, less the one deleted. Nothing changed between this request
    // and its confirmation, so it goes through.
    EXPECT_EQ(view(0).card.saves.size(), 3u);
}

// ---- The window and panes ----

TEST_F(CardManager, WindowSizesOnAnEightHundredDisplay)
{
    const cm::WindowSizes z = cm::window_sizes(800, 600, 16);
    EXPECT_EQ(z.min_w, 620);
    EXPECT_EQ(z.min_h, 330);
    // The display less 24 in each direction: 800 - 24 = 776 and 600 - 24 = 576. On the 500 by 300
    // display the same margin caps the minimum at 476 by 276, so the window can't be forced larger
    // than the screen.
    EXPECT_EQ(z.first_w, 776);
    EXPECT_EQ(z.first_h, 576);
    EXPECT_EQ(z.max_w, 776);
    const cm::WindowSizes small = cm::window_sizes(500, 300, 32);
    EXPECT_EQ(small.min_w, 476);
    EXPECT_EQ(small.min_h, 276);
}

TEST_F(CardManager, NarrowCanvasKeepsPaneWidthAndScrolls)
{
    // Two panes with a gap of 8 would get (400 - 8) / 2 = 196 each, below the minimum of 280, so
    // they keep 280 and the canvas scrolls. The scrollbar takes 14 of the height: 300 - 14 = 286.
    const cm::PaneLayout narrow = cm::pane_layout(400, 300, 8, 16, 14);
    EXPECT_TRUE(narrow.scrolls);
    EXPECT_EQ(narrow.width, 280);
    EXPECT_EQ(narrow.height, 286);
    // (1008 - 8) / 2 = 500 is wide enough, so there is no scrollbar and nothing comes off the
    // height. The 50 available is raised to a floor of 60.
    const cm::PaneLayout wide = cm::pane_layout(1008, 50, 8, 16, 14);
    EXPECT_FALSE(wide.scrolls);
    EXPECT_EQ(wide.width, 500);
    EXPECT_EQ(wide.height, 60);
}

TEST_F(CardManager, IconFramesFollowTheirDurations)
{
    struct Case {
        size_t frames;
        double at;
        // The times sit on either side of each change: two frames switch between 0.31 and 0.33 and
        // start over by 0.65, three switch about every 0.22 and start over by 0.67. Counts of 1
        // and 0 give frame 0, so an icon without frames needs no special case.
        int shown;
    } cases[] = {{2, 0.0, 0}, {2, 0.31, 0}, {2, 0.33, 1}, {2, 0.65, 0}, {3, 0.21, 0},
                 {3, 0.23, 1}, {3, 0.45, 2}, {3, 0.67, 0}, {1, 5.0, 0}, {0, 1.0, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(cm::icon_frame(c.frames, c.at), c.shown) << c.frames << " at " << c.at;
}

// Whether the last frame drew a vertex of the colour.
bool drew_colour(ImU32 colour)
{
    // GetDrawData can be null before a frame has been rendered, hence the check in the loop.
    // Colours are compared exactly, so a blended or faded icon would not match.
    const ImDrawData *d = ImGui::GetDrawData();
    for (int l = 0; d && l < d->CmdListsCount; ++l)
        for (const ImDrawVert &v : d->CmdLists[l]->VtxBuffer)
            if (v.col == colour)
                return true;
    return false;
}

// The test card's icon frame f: every pixel palette entry f + 1.
ImU32 icon_colour(int f)
{
    // Scales a five-bit red value of (f + 1) * 2 to eight bits with integer division: frames 0, 1
    // and 2 give 16, 32 and 49, far enough apart to tell the frames from each other.
    return IM_COL32((f + 1) * 2 * 255 / 31, 0, 0, 255);
}

TEST_F(CardManager, IconsAnimateOnTheFrameClock)
{
    open_two(); // card 1: one frame and two frames; card 2: three frames
    struct Case {
        double at;
        // Whether frame 1 or 2 of some icon is visible. At 0.23 the three-frame icon alone has
        // moved on; at 0.45 it shows frame 2 while the two-frame icon shows frame 1; at 0.70 both
        // have started over. Frame 0 is drawn each time because one save has a single frame.
        bool frame1, frame2;
    } cases[] = {{0.10, false, false}, {0.23, true, false}, {0.33, true, false}, {0.45, true, true}, {0.70, false, false}};
    for (const Case &c : cases) {
        cm::state().icon_clock = c.at;
        manager_frames(2);
        EXPECT_TRUE(drew_colour(icon_colour(0))) << c.at;
        EXPECT_EQ(drew_colour(icon_colour(1)), c.frame1) << c.at;
        EXPECT_EQ(drew_colour(icon_colour(2)), c.frame2) << c.at;
    }
}

TEST_F(CardManager, FitCutsWholeCharacters)
{
    // Text can be measured only inside a frame, where ImGui has a current font; EndFrame closes it
    // without drawing.
    ImGui::NewFrame();
    const std::string text = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    EXPECT_EQ(cm::fit(text, 1000), text);
    const float dots = ImGui::CalcTextSize("...").x;
    // Room for the dots and two of the eight two-byte characters, with half a pixel to absorb
    // rounding. A cut by bytes could split a character and leave invalid UTF-8. With a width of 1
    // the dots are returned even though they don't fit.
    const std::string cut = cm::fit(text, dots + ImGui::CalcTextSize("\xC3\xA9\xC3\xA9").x + 0.5f);
    EXPECT_EQ(cut, "\xC3\xA9\xC3\xA9...");
    EXPECT_EQ(cm::fit(text, 1), "...");
    ImGui::EndFrame();
}

TEST_F(CardManager, WrongPayloadSizeIsIgnored)
{
    open_two();
    const cardview::Drag drag{1, 0, view(1).generation};
    // One byte short of a Drag, so it must be turned down before its fields are read, and the
    // draft stays at 2 saves.
    EXPECT_FALSE(cm::drop_payload(0, &drag, sizeof drag - 1));
    EXPECT_EQ(view(0).card.saves.size(), 2u);
    EXPECT_TRUE(cm::drop_payload(1, &drag, sizeof drag)); // onto its own pane: a copy into the same slot
    EXPECT_EQ(view(1).card.saves.size(), 2u);
}

TEST_F(CardManager, WindowDrawsBothPanesAndUnavailableCards)
{
    open_with(card("one.mcd", {{"BESLES-1", "First save", 1, 1}}), (dir_ / "missing.mcd").string());
    manager_frames();
    EXPECT_TRUE(drew("Drag or copy saves between card drafts."));
    EXPECT_TRUE(drew("Memory Card 1"));
    EXPECT_TRUE(drew("Valid card"));
    EXPECT_TRUE(drew("14 / 15 blocks free"));
    // The pane shows the reason, and the missing file's name is still drawn so that the user can
    // tell which card failed.
    EXPECT_TRUE(drew("Unavailable: Not a memory card image"));
    EXPECT_TRUE(drew("Copy to Card 2"));
    EXPECT_TRUE(drew("Copy to Card 1"));
    EXPECT_TRUE(drew("missing.mcd"));
}

TEST_F(CardManager, DetailsWithoutASelectionShowOnlyClose)
{
    open_two();
    cm::state().details = true;
    cm::state().details_slot = 1;
    manager_frames();
    EXPECT_NE(window("Save details"), nullptr);
    EXPECT_FALSE(drew("Memory Card: 2"));
    // Selecting a save is enough to fill the window that is already open, since it reads the
    // view's selection on each draw. The size is one block of 8192 bytes.
    view(1).selected = 0;
    manager_frames();
    EXPECT_TRUE(drew("Memory Card: 2"));
    EXPECT_TRUE(drew("Game ID: SLUS-00003"));
    EXPECT_TRUE(drew("Size: 8192 bytes | 1 blocks | 3 icon frames"));
}

TEST_F(CardManager, GuardDialogShowsForTheDirtyCard)
{
    open_two();
    cm::copy_entry({0, 0, view(0).generation}, 1);
    ASSERT_TRUE(cm::intercept_exit());
    manager_frames();
    EXPECT_NE(window("Unsaved card changes"), nullptr);
    EXPECT_TRUE(drew("Memory Card 2 has unsaved changes."));
    cm::guard_keep_editing();
    // The window list reflects what was drawn, so frames must run again before the closed prompt
    // disappears from it.
    manager_frames();
    EXPECT_EQ(window("Unsaved card changes"), nullptr);
    EXPECT_NE(window("Memory Card Manager"), nullptr);
}

} // namespace
} // namespace launcher_test
