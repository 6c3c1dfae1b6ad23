// File picker requests and the built-in browser: what each builder asks
// for, the desktop dialog (a stand-in program first on PATH) and the
// fallback to the browser, and the browser's start, listing, filters and
// confirm steps on a scratch folder.
#include "builtin_picker.h"
#include "launcher_pick.h"

#include "model_fixture.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace launcher_test;

// What the callbacks of a test received, one entry per call (nullopt: null).
using Answers = std::vector<std::optional<std::string>>;

// Drives the file picker through its request builders, its desktop dialog and its browser
// functions, without drawing anything. PATH is cut down to a scratch folder, so a desktop dialog
// exists only after a test has written one; otherwise a request opens the browser. The browser
// keeps its state in the global g_picker, which tests read and also write directly, as typing
// would. A browse is opened, edited, then confirmed or finished, and the callback made here notes
// each answer in the caller's vector, which it holds by reference.
std::function<void(const char *)> record(Answers &answers)
{
    return [&answers](const char *path) {
        answers.push_back(path ? std::optional<std::string>(path) : std::nullopt);
    };
}

// The working folder changed for a scope.
class ScopedCwd {
public:
    // The old folder is read in the initializer, before the body changes it; in the opposite order
    // the destructor would return to the wrong place.
    explicit ScopedCwd(const fs::path &to) : old_(fs::current_path()) { fs::current_path(to); }
    // Runs also when a failed ASSERT leaves the test early, so the next test does not start in
    // this one's folder.
    ~ScopedCwd() { fs::current_path(old_); }

private:
    fs::path old_;
};

// Puts each test in front of an empty program folder and a browser in its initial state. Both
// globals outlive a test, so they are reset on the way in and on the way out.
class Picks : public ModelTest {
protected:
    void SetUp() override
    {
        g_native_picker_failed = false;
        g_picker = BuiltinPickerState{};
        bin_ = dir_ / "bin";
        fs::create_directories(bin_);
        // The scratch folder replaces PATH rather than going in front of it, so a dialog program
        // installed on the machine cannot answer. The two cleared variables would otherwise
        // influence where a browse starts.
        env_.set("PATH", bin_.c_str()).set("KESTAL_DISC_HINT", nullptr).set("KESTAL_APPIMAGE_PATH", nullptr);
    }
    void TearDown() override
    {
        // This also drops a callback still waiting in an open browser. Such callbacks can refer to
        // locals of the test that has just ended, so they must not stay for the next one.
        g_picker = BuiltinPickerState{};
        g_native_picker_failed = false;
    }
    // A dialog program that keeps its arguments (one line each) in "args",
    // then prints answer and exits with code, or crashes.
    void dialog(const std::string &answer, int code = 0, bool crash = false)
    {
        // The script names its shell by full path and relies on the shell's own printf and kill,
        // because PATH holds nothing else. The crash line stands before the answer, so a crash
        // prints nothing. Arguments are appended, so several runs gather in one file. The answer
        // goes between single quotes and therefore must not contain one.
        write_text(bin_ / "zenity", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >>'" +
                                        (dir_ / "args").string() + "'\n" + std::string(crash ? "kill -SEGV $$\n" : "") +
                                        "printf '%s' '" + answer + "'\nexit " + std::to_string(code) + "\n");
        // A freshly written file is not executable, and without this bit the program could not be
        // run.
        fs::permissions(bin_ / "zenity", fs::perms::owner_all);
    }
    fs::path bin_;
    test_support::ScopedEnv env_;
};

TEST_F(Picks, RomRequestTitlesAndPatterns)
{
    psx_game();
    start();
    const char *const patterns[] = {"*.cue", nullptr, "*.chd", "*.iso"};
    struct Case {
        const char *title;
        const char *const *patterns;
        int count;
        const char *expected_title;
        std::vector<std::string> expected;
    };
    // The count covers array entries, not usable patterns: with 3 the null second entry is read
    // and skipped, which leaves "*.cue" and "*.chd". A count of 0 ignores the array, and a null
    // array gives no filters even with a count of 4. Null and empty titles both take the default.
    const Case kCases[] = {
        {"Pick", patterns, 4, "Pick", {"*.cue", "*.chd", "*.iso"}},
        {"", patterns, 3, "Select game file", {"*.cue", "*.chd"}},
        {nullptr, patterns, 0, "Select game file", {}},
        {nullptr, nullptr, 4, "Select game file", {}},
    };
    for (const Case &c : kCases) {
        const PickRequest r = rom_pick_request(&m(), c.title, c.patterns, c.count, "Discs", true);
        EXPECT_EQ(r.kind, PICK_OPEN);
        EXPECT_EQ(r.title, c.expected_title);
        EXPECT_EQ(r.filters, c.expected) << c.count;
        EXPECT_EQ(r.filter_label, "Discs");
        EXPECT_TRUE(r.embedded);
        // The builder leaves the callback empty; it describes what to ask for, not what happens
        // with the answer.
        EXPECT_FALSE(r.on_pick);
    }
    EXPECT_EQ(rom_pick_request(&m(), "T", nullptr, 0, nullptr, false).filter_label, "");
}

TEST_F(Picks, TheRomRequestStartsAtTheImageOrTheHint)
{
    psx_game();
    start();
    EXPECT_EQ(rom_pick_request(&m(), "T", nullptr, 0, nullptr, false).start_path, m().rom_path) << "the image";
    const fs::path hint = dir_ / "hint.cue";
    write_text(hint, "FILE");
    // The model still names the image after this, so the next request shows that the file's
    // existence is checked and not just the path's presence.
    fs::remove(m().rom_path);
    env_.set("KESTAL_DISC_HINT", hint.c_str());
    EXPECT_EQ(rom_pick_request(&m(), "T", nullptr, 0, nullptr, false).start_path, hint.string()) << "image gone";
    // The hint has to be a file: an existing folder is refused, and the start stays empty.
    env_.set("KESTAL_DISC_HINT", dir_.path().c_str());
    EXPECT_EQ(rom_pick_request(&m(), "T", nullptr, 0, nullptr, false).start_path, "") << "a folder hint";
    EXPECT_EQ(rom_pick_request(nullptr, "T", nullptr, 0, nullptr, false).start_path, "");
}

TEST_F(Picks, AMoveLeavesTheRequestEmpty)
{
    PickRequest a;
    a.kind = PICK_SAVE;
    a.title = "t";
    a.filters = {"*.x"};
    a.start_path = "/s";
    a.embedded = true;
    a.on_pick = [](const char *) {};
    // A defaulted move would copy kind and embedded and leave them set in the source, and the
    // standard does not promise an empty string or function after a move. The checks on a
    // therefore demand an explicit reset to the defaults.
    PickRequest b(std::move(a));
    EXPECT_EQ(b.kind, PICK_SAVE);
    EXPECT_TRUE(b.on_pick);
    EXPECT_EQ(a.kind, PICK_OPEN);
    EXPECT_TRUE(a.title.empty() && a.filters.empty() && a.start_path.empty());
    EXPECT_FALSE(a.embedded);
    EXPECT_FALSE(a.on_pick);
}

TEST_F(Picks, TheBiosRequestOffersBinAndRom)
{
    psx_game();
    start();
    // The null title selects the default one, and the embedded argument is carried through into
    // the browser's state.
    request_bios_picker(&m(), nullptr, true); // no dialog program: the browser
    ASSERT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Select BIOS file");
    EXPECT_EQ(g_picker.filters, (std::vector<std::string>{"*.bin", "*.rom"}));
    EXPECT_EQ(g_picker.filter_label, "BIOS image (.bin .rom)");
    EXPECT_TRUE(g_picker.embedded);
}

TEST_F(Picks, DialogAnswersReachTheCallbackOnce)
{
    struct Case {
        const char *answer;
        int code;
        bool crash;
        std::optional<std::string> expected; // unset with the browser open instead
        bool browser;
    };
    // Exit code 0 with a path is an answer, and its line end is cut off. Exit code 1 is a cancel,
    // which reaches the callback as null without opening the browser. A crash or another code such
    // as 7 counts as a failed dialog and opens the browser instead.
    const Case kCases[] = {
        {"/games/a.cue\n", 0, false, "/games/a.cue", false},
        {"", 1, false, std::nullopt, false},
        {"", 0, true, std::nullopt, true},
        {"", 7, false, std::nullopt, true},
    };
    for (const Case &c : kCases) {
        g_picker = BuiltinPickerState{};
        dialog(c.answer, c.code, c.crash);
        Answers answers;
        ui_pick_file(nullptr, "T", {"*.cue"}, "Discs", record(answers));
        EXPECT_EQ(g_picker.open, c.browser) << c.code;
        // After a failed dialog the callback is still owed its answer. Finishing the browser with
        // null delivers it, so the count of one below holds for all four rows.
        if (c.browser) {
            EXPECT_TRUE(answers.empty());
            EXPECT_TRUE(g_native_picker_failed);
            builtin_picker_finish(nullptr);
        }
        ASSERT_EQ(answers.size(), 1u) << c.code;
        EXPECT_EQ(answers[0], c.expected) << c.code;
    }
}

TEST_F(Picks, AnEmptyTitleLeavesTheDialogItsOwn)
{
    struct Case {
        int kind;
        const char *title;
    };
    const Case kCases[] = {{PICK_OPEN, "--title=Select file"},
                           {PICK_SAVE, "--title=Save file"},
                           {PICK_FOLDER, "--title=Select folder"}};
    dialog("/chosen\n");
    for (const Case &c : kCases) {
        // The script appends, so without this the titles of earlier kinds would still be in the
        // file and could satisfy the search.
        fs::remove(dir_ / "args");
        Answers answers;
        PickRequest r;
        r.kind = c.kind;
        r.on_pick = record(answers);
        ui_pick(nullptr, std::move(r));
        ASSERT_EQ(answers.size(), 1u) << c.kind;
        EXPECT_EQ(answers[0], "/chosen") << c.kind;
        const std::string args = read_text(dir_ / "args");
        // The line end makes the search cover the end of the argument too, so a longer title that
        // merely begins with the expected words does not pass.
        EXPECT_NE(args.find(std::string(c.title) + "\n"), std::string::npos) << args;
        EXPECT_EQ(args.find("--title=\n"), std::string::npos) << "no empty title is passed on: " << args;
    }
}

TEST_F(Picks, AfterAFailureTheDialogIsStillTriedFirst)
{
    dialog("", 0, true);
    Answers answers;
    ui_pick_folder(nullptr, "F", record(answers));
    EXPECT_TRUE(g_native_picker_failed);
    // Closing the browser gives the first answer, null; that is why the dialog's path is expected
    // at index 1.
    builtin_picker_finish(nullptr);
    // Replaces the crashing script with a working one. Were the failure flag taken as a reason to
    // skip the dialog, the browser would open here and no second answer would arrive.
    dialog("/chosen\n");
    ui_pick_folder(nullptr, "F", record(answers));
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], "/chosen");
    EXPECT_TRUE(g_native_picker_failed) << "the flag stays";
}

TEST_F(Picks, ACancelledPickChangesNothing)
{
    psx_game();
    start();
    // A copy is taken because the comparison needs the text from before the requests, not whatever
    // the model holds afterwards.
    const std::string before = m().rom_path;
    dialog("", 1);
    request_rom_picker(&m(), "T", nullptr, 0, nullptr, false);
    request_disc_slot_picker(&m(), 0, "T", nullptr, 0, nullptr, false);
    request_bios_picker(&m(), "T", false);
    EXPECT_EQ(m().rom_path, before);
    EXPECT_STREQ(m().settings.bios_path, "");
}

// ---- The built-in browser ----

PickRequest request(int kind, std::string start = {}, std::vector<std::string> filters = {})
{
    // The callback stays empty here; tests that look at answers set on_pick before they open the
    // browser.
    PickRequest r;
    r.kind = kind;
    r.start_path = std::move(start);
    r.filters = std::move(filters);
    return r;
}

TEST_F(Picks, OpeningStartsBesideTheImageWithItFilledIn)
{
    psx_game();
    start();
    // The request has no start path, so the folder and the file field both come from the model's
    // image. Reopening as a folder browse keeps that folder but must clear the file name left by
    // this one.
    open_builtin_picker(&m(), request(PICK_OPEN));
    EXPECT_EQ(fs::path(g_picker.folder), dir_.path());
    EXPECT_STREQ(g_picker.file, m().rom_path);
    EXPECT_STREQ(g_picker.title, "Select file");
    EXPECT_TRUE(g_picker.focus_file);
    open_builtin_picker(&m(), request(PICK_FOLDER));
    EXPECT_EQ(fs::path(g_picker.folder), dir_.path());
    EXPECT_STREQ(g_picker.file, "") << "never for a folder";
    EXPECT_STREQ(g_picker.title, "Select folder");
    open_builtin_picker(&m(), request(PICK_SAVE));
    EXPECT_STREQ(g_picker.title, "Save file");
}

TEST_F(Picks, TheStartFallsBackToTheWorkingFolder)
{
    const fs::path app = dir_ / "app";
    const fs::path home = dir_ / "home";
    fs::create_directories(app);
    fs::create_directories(home);
    const fs::path cwd = dir_ / "cwd";
    fs::create_directories(cwd);
    ScopedCwd in(cwd);
    struct Case {
        const char *start, *appimage, *home;
        fs::path expected;
    };
    const std::string appimage = (app / "Game.AppImage").string();
    // The rows take away one source after another: the folder holding the AppImage goes before
    // HOME, and HOME before the working folder. A source that names a missing folder is passed
    // over like an unset one, as the last row shows for both the start path and the AppImage. The
    // null model keeps a game image out of the choice.
    const Case kCases[] = {
        {"", appimage.c_str(), home.c_str(), app},
        {"", nullptr, home.c_str(), home},
        {"", nullptr, "/no/such/home", cwd},
        {"", nullptr, nullptr, cwd},
        {"/no/such/start", "/no/such/app/x", nullptr, cwd},
    };
    for (const Case &c : kCases) {
        env_.set("KESTAL_APPIMAGE_PATH", c.appimage).set("HOME", c.home);
        open_builtin_picker(nullptr, request(PICK_OPEN, c.start));
        EXPECT_EQ(fs::path(g_picker.folder), c.expected) << (c.home ? c.home : "no HOME");
    }
}

TEST_F(Picks, TheListingFoldersFirstThenMatchingFilesByName)
{
    const fs::path f = dir_ / "list";
    for (const char *sub : {"b-dir", "A-dir"})
        fs::create_directories(f / sub);
    for (const char *file : {"disc.Cue", "Zeta.CUE", "alpha.cue", "track.bin", "alp.cue"})
        write_text(f / file, "x");
    // Both links match the filter but lead to no file: one target is missing, the other link
    // points at itself. They must be left out quietly, without ending the listing or setting a
    // status.
    fs::create_symlink(f / "missing", f / "dangling.cue");
    fs::create_symlink(f / "loop.cue", f / "loop.cue");
    // The byte FF cannot occur in UTF-8, so this name is left out although its ending matches.
    write_text(f / std::string("bad\xFF.cue"), "x");
    open_builtin_picker(nullptr, request(PICK_OPEN, f.string(), {"*.CUE"}));
    std::vector<std::string> names;
    for (const PickerEntry &e : builtin_picker_list())
        names.push_back(fs::path(e.path).filename().string() + (e.is_dir ? "/" : ""));
    // Folders and files are each sorted without regard to case; by byte value "Zeta.CUE" would
    // come before "alp.cue". "alp.cue" precedes "alpha.cue" because the dot sorts before "h". The
    // filter removes "track.bin" but does not touch the folders.
    EXPECT_EQ(names, (std::vector<std::string>{"A-dir/", "b-dir/", "alp.cue", "alpha.cue", "disc.Cue", "Zeta.CUE"}));
    EXPECT_STREQ(g_picker.status, "");
    g_picker.kind = PICK_FOLDER;
    EXPECT_EQ(builtin_picker_list().size(), 2u) << "folders only";
}

TEST_F(Picks, PatternsIgnoreLetterCase)
{
    struct Case {
        std::vector<std::string> filters;
        const char *path;
        bool accepted;
    };
    // A pattern without a star must equal the whole file name, so "game.bin" refuses "xgame.bin".
    // "*.*" also accepts a name without a dot, an empty pattern or an empty list accepts
    // everything, and the star may stand for nothing, as in ".cue".
    const Case kCases[] = {
        {{"*.cue"}, "/d/disc.Cue", true},  {{"*.CUE"}, "/d/disc.Cue", true},   {{"*.cue"}, "/d/disc.bin", false},
        {{"GAME.BIN"}, "/d/game.bin", true}, {{"game.bin"}, "/d/xgame.bin", false}, {{}, "/d/any.thing", true},
        {{"*.*"}, "/d/any", true},         {{""}, "/d/any", true},             {{"*.cue"}, "/d/.cue", true},
    };
    for (const Case &c : kCases) {
        g_picker.filters = c.filters;
        EXPECT_EQ(builtin_picker_matches(c.path), c.accepted) << c.path;
    }
}

TEST_F(Picks, AFolderThatCannotBeOpened)
{
    open_builtin_picker(nullptr, request(PICK_OPEN, dir_.path().string()));
    // Written straight into the field, as if typed; the folder is not tested until it is entered
    // or listed.
    std::snprintf(g_picker.folder, sizeof g_picker.folder, "%s", (dir_ / "nope").c_str());
    builtin_picker_enter_folder();
    EXPECT_STREQ(g_picker.status, "That folder does not exist or cannot be opened.");
    EXPECT_TRUE(builtin_picker_list().empty());
    EXPECT_STREQ(g_picker.status, "That folder does not exist or cannot be opened.") << "not replaced";
    // Listing sets its own message only while the status is empty. Clearing the more exact message
    // by hand lets the listing's message show.
    g_picker.status[0] = '\0';
    builtin_picker_list();
    EXPECT_STREQ(g_picker.status, "Unable to open this folder.");
    builtin_picker_list();
    EXPECT_STREQ(g_picker.status, "Unable to open this folder.") << "until something clears it";
    // Going up works from the path's text, so it leads out of a folder that does not exist, and it
    // clears the message on the way.
    builtin_picker_up();
    EXPECT_STREQ(g_picker.status, "");
    EXPECT_EQ(fs::path(g_picker.folder), dir_.path());
}

TEST_F(Picks, SaveModeJoinsRelativeNamesAndArmsBeforeOverwriting)
{
    fs::create_directories(dir_ / "sub");
    write_text(dir_ / "old.bin", "x");
    struct Case {
        std::string typed;
        std::string finished; // empty: not finished
        const char *status;
    };
    // Doubles the leading slash, which makes a path that is absolute but not in normal form. The
    // expected answer shows that the browser normalizes what was typed.
    const std::string absolute = "//" + (dir_ / "sub/abs.bin").string().substr(1);
    // Relative names are joined to the folder shown. "D:new.bin" is an ordinary relative name
    // here, not a drive. "sub/" ends in a separator and so names no file. The existing file must
    // stay the last row, because the checks after the loop start from the armed state it leaves.
    const Case kCases[] = {
        {"sub/new.bin", (dir_ / "sub/new.bin").string(), ""},
        {absolute, fs::path(absolute).lexically_normal().string(), ""},
        {"D:new.bin", (dir_ / "D:new.bin").string(), ""},
        {"sub/", "", "Type a file name to save as."},
        {"", "", "Type a file name to save as."},
        {"nowhere/x.bin", "", "That folder does not exist."},
        {"old.bin", "", "That file already exists. Press Overwrite to replace it."},
    };
    for (const Case &c : kCases) {
        Answers answers;
        PickRequest r = request(PICK_SAVE, dir_.path().string());
        r.on_pick = record(answers);
        open_builtin_picker(nullptr, std::move(r));
        std::snprintf(g_picker.file, sizeof g_picker.file, "%s", c.typed.c_str());
        const bool finished = builtin_picker_confirm(false);
        EXPECT_EQ(finished, !c.finished.empty()) << c.typed;
        if (finished)
            EXPECT_EQ(answers, Answers{c.finished}) << c.typed;
        else
            EXPECT_STREQ(g_picker.status, c.status) << c.typed;
    }
    EXPECT_TRUE(g_picker.overwrite_armed);
    builtin_picker_file_edited();
    EXPECT_FALSE(g_picker.overwrite_armed) << "an edit disarms";
    EXPECT_FALSE(builtin_picker_confirm(false)) << "armed again";
    EXPECT_TRUE(builtin_picker_confirm(false)) << "the second press overwrites";
}

TEST_F(Picks, OpenModeResolvesRelativeNamesAgainstTheWorkingFolder)
{
    const fs::path shown = dir_ / "shown", cwd = dir_ / "cwd";
    fs::create_directories(shown);
    fs::create_directories(cwd);
    write_text(shown / "only-here.cue", "x");
    write_text(cwd / "here.cue", "x");
    write_text(cwd / "here.txt", "x");
    ScopedCwd in(cwd);
    struct Case {
        const char *typed;
        bool finished;
    };
    // The second name exists only in the folder shown and is refused, since open mode looks in the
    // working folder. The third exists there but fails the filter. An accepted name is handed back
    // as typed, not turned into a full path.
    const Case kCases[] = {{"here.cue", true}, {"only-here.cue", false}, {"here.txt", false}};
    for (const Case &c : kCases) {
        Answers answers;
        PickRequest r = request(PICK_OPEN, shown.string(), {"*.cue"});
        r.filter_label = "Discs";
        r.on_pick = record(answers);
        open_builtin_picker(nullptr, std::move(r));
        std::snprintf(g_picker.file, sizeof g_picker.file, "%s", c.typed);
        EXPECT_EQ(builtin_picker_confirm(false), c.finished) << c.typed;
        if (c.finished)
            EXPECT_EQ(answers, Answers{std::string(c.typed)});
        else
            EXPECT_STREQ(g_picker.status, "Select an existing file matching: Discs") << c.typed;
    }
    // Without a filter label the message falls back to its general wording; the file field is
    // empty here, so there is nothing to accept.
    open_builtin_picker(nullptr, request(PICK_OPEN, shown.string()));
    builtin_picker_confirm(false);
    EXPECT_STREQ(g_picker.status, "Select an existing file of the right type.");
}

TEST_F(Picks, FolderModeNeedsAnExistingFolder)
{
    Answers answers;
    PickRequest r = request(PICK_FOLDER, dir_.path().string());
    r.on_pick = record(answers);
    open_builtin_picker(nullptr, std::move(r));
    std::snprintf(g_picker.folder, sizeof g_picker.folder, "%s", (dir_ / "gone").c_str());
    EXPECT_FALSE(builtin_picker_confirm(false));
    EXPECT_STREQ(g_picker.status, "Open an existing folder first.");
    // Choosing a folder entry moves the browser into it, which replaces the missing folder typed
    // above. The refused confirm gave no answer, so the later success is the single entry.
    builtin_picker_choose({(dir_ / "bin").string(), true});
    EXPECT_TRUE(builtin_picker_confirm(false));
    EXPECT_EQ(answers, Answers{(dir_ / "bin").string()});
    EXPECT_FALSE(g_picker.open);
}

TEST_F(Picks, ABrowseOpenedFromACallbackSurvivesTheOldOnesCleanUp)
{
    Answers second;
    int calls = 0;
    PickRequest r = request(PICK_FOLDER, dir_.path().string());
    // The callback opens another browse while the first is still being finished. The closing steps
    // must therefore be over before the callback is called, or they would wipe the new browse.
    r.on_pick = [&](const char *path) {
        ++calls;
        EXPECT_EQ(path, nullptr);
        PickRequest next = request(PICK_OPEN, dir_.path().string());
        next.on_pick = record(second);
        open_builtin_picker(nullptr, std::move(next));
    };
    open_builtin_picker(nullptr, std::move(r));
    builtin_picker_finish(nullptr);
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(g_picker.open);
    EXPECT_EQ(g_picker.kind, PICK_OPEN);
    // Ends the second browse. The first callback must have been released by now, so its count
    // stays at one and the null goes to the new one.
    builtin_picker_finish(nullptr);
    EXPECT_EQ(second, Answers{std::nullopt});
    EXPECT_EQ(calls, 1);
}

TEST_F(Picks, ANewBrowseDropsTheOldCallbackUncalled)
{
    Answers answers;
    PickRequest r = request(PICK_OPEN);
    r.on_pick = record(answers);
    open_builtin_picker(nullptr, std::move(r));
    // This request has no callback, so a finish that still reached the old one would leave an
    // entry in answers. Being replaced is not reported as a cancel.
    open_builtin_picker(nullptr, request(PICK_OPEN));
    builtin_picker_finish(nullptr);
    EXPECT_TRUE(answers.empty());
}

} // namespace
