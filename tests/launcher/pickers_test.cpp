// The desktop dialogs through a stand-in dialog program alone on PATH, as
// zenity and as kdialog: it records its arguments and answers what the test
// tells it, so the file filter check, cancelling, crashing and the
// self-test are seen from both sides, and awkward titles, paths, patterns
// and labels are checked to arrive as single arguments.
#include "launcher_pickers.h"

#include "scoped_env.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_files::read_text;
using test_files::write_text;

// The fixture and the script talk through files in dir_: "answer", "code" and "crash" tell the
// script what to do, and "args" collects what it was given. The script only appends to "args", so
// calls() returns every call since the test began, in order, warning boxes included.
class Pickers : public ::testing::Test {
protected:
    Pickers()
    {
        // The program must sit exactly one folder below dir_, because the script finds its files
        // by cutting its own name from $0 and going up one level.
        const fs::path bin = dir_ / "bin";
        fs::create_directories(bin);
        // Arguments NUL-separated; the answer and the exit code from files.
        // Only the shell's own commands run, so PATH holds nothing else and
        // no dialog program of the machine's is found instead.
        write_text(bin / "zenity", "#!/bin/sh\n"
                                   "d=\"${0%/*}/..\"\n"
                                   "for a in \"$@\"; do printf '%s\\0' \"$a\"; done >>\"$d/args\"\n"
                                   "printf '\\n' >>\"$d/args\"\n"
                                   "[ -f \"$d/crash\" ] && kill -SEGV $$\n"
                                   "[ -f \"$d/answer\" ] && while IFS= read -r l || [ -n \"$l\" ]; do\n"
                                   "  printf '%s\\n' \"$l\"; done <\"$d/answer\"\n"
                                   "c=0; [ -f \"$d/code\" ] && read -r c <\"$d/code\"\n"
                                   "exit $c\n");
        // Without the execute bit the script could not be started as a program.
        fs::permissions(bin / "zenity", fs::perms::owner_all);
        path_.set("PATH", bin.c_str());
    }

    // Sets the reply for every later dialog until the next answer(). An empty text prints nothing
    // at all, while "\n" prints one empty line, and the tests tell these apart. The code file has
    // no newline at its end, which is fine: the shell's read still fills the variable at end of
    // file.
    void answer(const std::string &text, int code = 0)
    {
        write_text(dir_ / "answer", text);
        write_text(dir_ / "code", std::to_string(code));
    }

    // Every call's arguments (without the program's name), one list per
    // call.
    std::vector<std::vector<std::string>> calls() const
    {
        // Each argument ends in NUL and each call in a newline. A newline met while arg is empty
        // therefore closes the call, and one in the middle of an argument is kept as text:
        // "--title=a\nb" stays whole. This works only while no recorded argument begins with a
        // newline.
        std::vector<std::vector<std::string>> out;
        std::vector<std::string> args;
        std::string arg;
        for (const char c : read_text(dir_ / "args")) {
            if (c == '\0') {
                args.push_back(arg);
                arg.clear();
            } else if (c == '\n' && arg.empty()) {
                out.push_back(args);
                args.clear();
            } else {
                arg += c;
            }
        }
        return out;
    }

    test_files::ScratchDir dir_;
    test_support::ScopedEnv path_;
    // Starts non-empty, so a test that finds "" afterwards knows the picker cleared it.
    char out_[512] = "old";
};

const char *const kCue[] = {"*.cue"};
// Despite its dot, this pattern also accepts names with no extension, as the last case of the
// filter test shows.
const char *const kAny[] = {"*.*"};

// Letter case is ignored, only the last extension counts (".bak", not ".cue"), and a dot in a
// folder's name is no extension. A refused file gives the same result as a cancel, 0 with an empty
// buffer.
TEST_F(Pickers, TheFilterChecksTheWholeExtension)
{
    struct Case {
        const char *chosen;
        const char *const *patterns;
        int result;
    };
    const Case kCases[] = {
        {"/discs/GAME.CUE", kCue, 1},
        {"/discs/game.cue.bak", kCue, 0},
        {"/discs/game", kCue, 0},
        {"/discs.cue/game", kCue, 0},
        {"/discs/game", kAny, 1},
    };
    for (const Case &c : kCases) {
        // The newline ends the program's output line; the path handed back comes without it.
        answer(std::string(c.chosen) + "\n");
        EXPECT_EQ(launcher_try_pick_file("Pick", c.patterns, 1, "Cue sheets", out_, sizeof out_), c.result)
            << c.chosen;
        EXPECT_STREQ(out_, c.result ? c.chosen : "") << c.chosen;
    }
    const auto all = calls();
    // Five file dialogs and three warnings make eight calls. It is an ASSERT because the lines
    // below index into the list.
    ASSERT_EQ(all.size(), 8u) << "three refusals show the warning box";
    // Call 0 is the accepted GAME.CUE, call 1 the dialog that chose game.cue.bak, and call 2 the
    // warning that follows it.
    EXPECT_EQ(all[2][0], "--warning");
    EXPECT_EQ(all[2].back(), "--text=That file type is not allowed for this picker.\nPlease choose a file matching "
                             "the filter (for PlayStation discs, select the .cue sheet).");
    EXPECT_EQ(all[0].back(), "--file-filter=Cue sheets | *.cue");
}

TEST_F(Pickers, CancelFailureAndBadBuffers)
{
    // Exit code 1 with no output is how the dialog reports a cancel.
    answer("", 1);
    EXPECT_EQ(launcher_try_pick_folder("Folder", out_, sizeof out_), 0);
    EXPECT_STREQ(out_, "");
    // The script would still answer "cancelled", which gives 0, so the -1 here and on the next
    // check comes from the unusable buffer: a null pointer, then a size of zero.
    EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, nullptr, 10), -1);
    EXPECT_EQ(launcher_try_pick_save_file(nullptr, nullptr, 0, nullptr, out_, 0), -1);
    answer("/x\n", 0);
    // The script kills itself after recording its arguments and before printing the answer. Death
    // by signal must give -1, not the 0 of a cancel.
    write_text(dir_ / "crash", "");
    EXPECT_EQ(launcher_try_pick_file("T", nullptr, 0, nullptr, out_, sizeof out_), -1)
        << "a crash is a failure to run: the built-in browser takes over";
    // The crash file stays in force until removed, so the calls below would fail too.
    fs::remove(dir_ / "crash");
    answer("\n", 0);
    EXPECT_EQ(launcher_try_pick_file("T", nullptr, 0, nullptr, out_, sizeof out_), 0) << "an empty path";
    answer("/a/very/long/path\n", 0);
    // Room for six characters and the terminator: "/a/very/long/path" is cut to "/a/ver", and the
    // call still reports 1.
    char small[7];
    EXPECT_EQ(launcher_try_pick_save_file("T", nullptr, 0, nullptr, small, sizeof small), 1);
    EXPECT_STREQ(small, "/a/ver");
    EXPECT_EQ(launcher_native_file_picker_available(), 1);
}

TEST_F(Pickers, AwkwardTextsArriveAsSingleArguments)
{
    // A leading dash, quotes, a command substitution and a newline: each would change or split the
    // argument if the text passed through a shell or an option parser on its own.
    const std::string title = "-t \"q\" $(touch x) 'a'\nb";
    const std::string start = "-start folder/$(id)";
    answer("/chosen\n");
    EXPECT_EQ(launcher_try_pick_folder_in(title.c_str(), start.c_str(), out_, sizeof out_), 1);
    const auto all = calls();
    ASSERT_EQ(all.size(), 1u);
    // The title and the start folder are joined to their option names, so their leading dashes
    // cannot make them options of their own.
    const std::vector<std::string> expected = {"--file-selection", "--directory", "--title=" + title,
                                               "--filename=" + start};
    EXPECT_EQ(all[0], expected);
    EXPECT_FALSE(fs::exists("x"));
}

TEST_F(Pickers, AwkwardPatternsAndLabelsArriveInOneArgument)
{
    // The count passed is 4, so the null and the empty pattern are really visited; both are left
    // out of the filter, without leaving extra spaces. The chosen ".cue" file matches the first
    // pattern.
    const char *const patterns[] = {"*.cue", "-x \"q\" $(touch y)\n'z'", nullptr, ""};
    const std::string label = "-L \"a\" $(id)";
    answer("/chosen.cue\n");
    EXPECT_EQ(launcher_try_pick_file("T", patterns, 4, label.c_str(), out_, sizeof out_), 1);
    EXPECT_EQ(launcher_try_pick_save_file("T", patterns, 4, label.c_str(), out_, sizeof out_), 1);
    const auto all = calls();
    ASSERT_EQ(all.size(), 2u);
    const std::string filter = "--file-filter=" + label + " | *.cue -x \"q\" $(touch y)\n'z'";
    EXPECT_EQ(all[0], (std::vector<std::string>{"--file-selection", "--title=T", filter}));
    EXPECT_EQ(all[1],
              (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite", "--title=T", filter}));
    EXPECT_FALSE(fs::exists("y"));
}

// With a null title each picker supplies its own. The title's index depends on the options before
// it: one for a file, two for a folder, three for a save dialog.
TEST_F(Pickers, TheDefaultTitles)
{
    answer("/p\n");
    launcher_pick_rom(out_, sizeof out_);
    launcher_pick_folder(nullptr, out_, sizeof out_);
    // No patterns means no filter: "/p" is accepted without a warning box, which would have made a
    // fifth call.
    launcher_pick_file(nullptr, nullptr, 0, nullptr, out_, sizeof out_);
    launcher_pick_save_file(nullptr, nullptr, 0, nullptr, out_, sizeof out_);
    const auto all = calls();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0][1], "--title=Select game file");
    EXPECT_EQ(all[1][2], "--title=Select folder");
    EXPECT_EQ(all[2][1], "--title=Select file");
    EXPECT_EQ(all[3][3], "--title=Save file");
    EXPECT_EQ(all[3][1], "--save");
}

TEST_F(Pickers, TheSelfTestRunsWhenAskedFor)
{
    answer("/disc.cue\n");
    // These three values count as off, and the self-test then returns 0.
    for (const char *off : {"", "0", "false"}) {
        test_support::ScopedEnv env("KESTAL_UI_PICKER_SELFTEST", off);
        EXPECT_EQ(launcher_file_picker_selftest(), 0) << off;
    }
    // Only the whole value "0" is off, so "00" turns the self-test on.
    test_support::ScopedEnv env("KESTAL_UI_PICKER_SELFTEST", "00");
    testing::internal::CaptureStdout();
    EXPECT_EQ(launcher_file_picker_selftest(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[picker-selftest] native_available=1\n"
                                                      "[picker-selftest] result=1 path=[/disc.cue]\n"
                                                      "[picker-selftest] builtin_fallback=no\n");
}

// The same stand-in answering as kdialog, the program used when no zenity
// is found.
class KdialogPickers : public Pickers {
protected:
    // The base constructor has already written the script, so renaming it leaves no zenity to
    // find. The script works under either name, since it takes only the folder from $0.
    KdialogPickers() { fs::rename(dir_ / "bin" / "zenity", dir_ / "bin" / "kdialog"); }
};

// Five pickers run and the refused .bin file adds a "--sorry" box, giving six calls. Without a
// start folder the dialog gets ".", and without a label the pattern serves as its own label, as in
// "*.cue|*.cue".
TEST_F(KdialogPickers, TheArgumentsOfEachDialog)
{
    answer("/discs/game.cue\n");
    EXPECT_EQ(launcher_try_pick_file("Pick", kCue, 1, "Cue sheets", out_, sizeof out_), 1);
    EXPECT_STREQ(out_, "/discs/game.cue");
    EXPECT_EQ(launcher_try_pick_save_file("Save", kCue, 1, nullptr, out_, sizeof out_), 1);
    EXPECT_EQ(launcher_try_pick_folder_in("Folder", "/start", out_, sizeof out_), 1);
    EXPECT_EQ(launcher_try_pick_folder("Folder", out_, sizeof out_), 1);
    answer("/discs/game.bin\n");
    EXPECT_EQ(launcher_try_pick_file("Pick", kCue, 1, "Cue sheets", out_, sizeof out_), 0) << "refused";
    EXPECT_STREQ(out_, "");
    const std::vector<std::vector<std::string>> expected = {
        {"--title=Pick", "--getopenfilename", ".", "*.cue|Cue sheets"},
        {"--title=Save", "--getsavefilename", ".", "*.cue|*.cue"},
        {"--title=Folder", "--getexistingdirectory", "/start"},
        {"--title=Folder", "--getexistingdirectory", "."},
        {"--title=Pick", "--getopenfilename", ".", "*.cue|Cue sheets"},
        {"--title=Pick", "--sorry",
         "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for PlayStation "
         "discs, select the .cue sheet)."},
    };
    EXPECT_EQ(calls(), expected);
    EXPECT_EQ(launcher_native_file_picker_available(), 1);
}

TEST_F(KdialogPickers, AwkwardTextsArriveAsSingleArguments)
{
    const std::string title = "-t \"q\" $(touch x) 'a'\nb";
    // Here the start folder is an argument by itself, unlike zenity's "--filename=", so it needs
    // "./" put in front.
    const std::string start = "-start folder/$(id)";
    const char *const patterns[] = {"*.cue", "*.b'in' $(touch y)\n\"z\""};
    // "/chosen" matches neither pattern, so the folder dialog accepts it but the file dialog
    // refuses it, which adds the third call.
    answer("/chosen\n");
    EXPECT_EQ(launcher_try_pick_folder_in(title.c_str(), start.c_str(), out_, sizeof out_), 1);
    EXPECT_EQ(launcher_try_pick_file(title.c_str(), patterns, 2, "-L |x", out_, sizeof out_), 0)
        << "refused by the filter";
    const auto all = calls();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], (std::vector<std::string>{"--title=" + title, "--getexistingdirectory", "./" + start}))
        << "a path beginning with '-' is never read as an option";
    // Patterns are joined by spaces before the first '|'; the label's own '|' is passed on
    // unchanged.
    EXPECT_EQ(all[1], (std::vector<std::string>{"--title=" + title, "--getopenfilename", ".",
                                                "*.cue *.b'in' $(touch y)\n\"z\"|-L |x"}));
    EXPECT_EQ(all[2][1], "--sorry");
    EXPECT_FALSE(fs::exists("x"));
    EXPECT_FALSE(fs::exists("y"));
}

TEST_F(KdialogPickers, CancelAndCrash)
{
    answer("", 1);
    EXPECT_EQ(launcher_try_pick_file("T", nullptr, 0, nullptr, out_, sizeof out_), 0);
    write_text(dir_ / "crash", "");
    EXPECT_EQ(launcher_try_pick_file("T", nullptr, 0, nullptr, out_, sizeof out_), -1);
    // With no patterns the filter argument is left out, not passed empty.
    EXPECT_EQ(calls()[0], (std::vector<std::string>{"--title=T", "--getopenfilename", "."}));
}

TEST(PickersWithoutProgram, NoDialogProgramMeansNoNativePicker)
{
    test_files::ScratchDir empty;
    test_support::ScopedEnv env("PATH", empty.path().c_str());
    // The buffer is cleared even when no dialog could be started.
    char out[16] = "x";
    EXPECT_EQ(launcher_native_file_picker_available(), 0);
    EXPECT_EQ(launcher_try_pick_file("T", nullptr, 0, nullptr, out, sizeof out), -1);
    EXPECT_STREQ(out, "");
}

} // namespace
