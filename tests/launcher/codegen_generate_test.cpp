// Generating from the player's disc: the generator's progress lines and
// output tail, the failure messages, the arguments the generator receives,
// the refusals before anything is written, and the sidecars that remember
// the player's disc and BIOS. The generator is a stand-in script that
// records its arguments and prints what the test gives it.
#include "codegen_fixture.h"
#include "codegen_generate.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <vector>

namespace {

using namespace codegen_test;

// One call of the progress callback. The text is copied, so it can be compared after the callback
// has returned.
struct Report {
    float fraction;
    std::string text; // "(null)" for a null text
};

// The user pointer must be a vector of Report. A null text is stored as a visible word, which
// keeps it distinct from an empty one.
void record_report(void *user, float fraction, const char *text)
{
    static_cast<std::vector<Report> *>(user)->push_back({fraction, text ? text : "(null)"});
}

// The arguments a stand-in recorded, NUL after each.
std::vector<std::string> recorded_arguments(const fs::path &file)
{
    const std::string all = read_text(file);
    std::vector<std::string> args;
    for (size_t start = 0; start < all.size();) {
        const size_t end = all.find('\0', start);
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

// Fills the host's state by hand instead of running its search for tools, so each test begins with
// a host that is ready to generate and a generator script it controls.
class CodegenGenerate : public CodegenTest {
protected:
    void SetUp() override
    {
        CodegenTest::SetUp();
        // A skip in the base SetUp returns only from that function, so this one has to stop by
        // itself.
        if (IsSkipped())
            return;
        write_text(project() / "velmorant/velmorant_cli.py", "# the generator\n");
        write_text(project() / "game.toml", "[game]\nname = \"t\"\n");
        codegen_copy(g_codegen.cli_path, (project() / "velmorant/velmorant_cli.py").c_str());
        codegen_copy(g_codegen.game_toml, (project() / "game.toml").c_str());
        codegen_copy(g_codegen.build_dir, (project() / "build").c_str());
        codegen_copy(g_codegen.exe_path, (project() / "build/velmorant").c_str());
        codegen_copy(g_codegen.exe_basename, "velmorant");
        g_codegen.ready = true;
        write_text(dir / "disc.cue", "FILE \"disc.bin\" BINARY\n");
        // With an empty body the script records its arguments, prints nothing and exits with 0,
        // which makes success the default for each test.
        stand_in("");
    }
    // The interpreter the host finds: a script that records its arguments
    // in args.bin, prints body's output and exits with body's status.
    void stand_in(const std::string &body)
    {
        const fs::path script = dir / "python";
        // The arguments are recorded before the body runs, so args.bin exists even when the body
        // fails or kills the script. Its absence therefore means that the generator was not
        // started.
        write_text(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done >'" +
                               (dir / "args.bin").string() + "'\n" + body + "\n");
        fs::permissions(script, fs::perms::owner_all);
        ::setenv("QUENLET_PYTHON", script.c_str(), 1);
    }
    int generate(const std::string &disc, std::string *error = nullptr)
    {
        // The filler in out lets a test see that a failed run leaves the caller's buffer alone.
        // The 256 bytes of err limit a message to 255 characters.
        char out[512] = "unchanged", err[256] = "";
        // The reports pile up over several calls in one test, since nothing here clears them.
        const int ok = host_prepare_generate(disc.c_str(), out, sizeof out, err, sizeof err, record_report, &reports);
        if (error)
            *error = err;
        last_out = out;
        return ok;
    }
    std::vector<Report> reports;
    std::string last_out;
};

// ---- Progress lines and the output tail ----

TEST(CodegenProgress, PhaseLogErrorAndOtherLines)
{
    // A fraction of -1 stands for no usable pct. A phase event shows its message, or its phase
    // name when the message is empty, or a null text when both are. The event key has to open the
    // line with no blank before its value, though a blank before the pct value is accepted.
    struct Case {
        const char *line;
        std::vector<std::pair<float, std::string>> reports;
    } cases[] = {
        {R"({"event":"phase","phase":"emit","pct":0.5})", {{0.5f, "emit"}}},
        {R"({"event": "phase","phase":"emit","pct":0.5})", {}}, // a blank before the value: no event
        {R"({"event":"phase","message":"Writing C","phase":"emit","pct": 0.4})", {{0.4f, "Writing C"}}},
        {R"({"event":"phase","message":"","phase":"","pct":"x"})", {{-1.0f, "(null)"}}},
        {R"({"event":"phase"})", {{-1.0f, "(null)"}}},
        {R"({"event":"log","message":"a \"quoted\" \\ word"})", {{-1.0f, "a \"quoted\" \\ word"}}},
        {R"({"event":"log","message":""})", {}},
        {R"({"event":"error","message":"bad disc"})", {{-1.0f, "bad disc"}}},
        {R"({"event":"phaseX","message":"m","pct":1})", {}},
        {R"({"event":"result","message":"done"})", {}},
        {R"( {"event":"log","message":"not first"})", {}},
        {"plain text", {}},
        {R"({"event":"log","message":"unterminated)", {{-1.0f, "unterminated"}}},
    };
    for (const Case &c : cases) {
        std::vector<Report> got;
        handle_progress_line(c.line, record_report, &got);
        // Has to stop the test on a mismatch, because the loop below indexes both lists with the
        // same counter.
        ASSERT_EQ(got.size(), c.reports.size()) << c.line;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_FLOAT_EQ(got[i].fraction, c.reports[i].first) << c.line;
            EXPECT_EQ(got[i].text, c.reports[i].second) << c.line;
        }
    }
    // With a null user pointer, record_report would write through null if it were called. The line
    // passes only because a null line gives no report.
    handle_progress_line(nullptr, record_report, nullptr);
}

TEST(CodegenProgress, MessagesAreCutToTheirFields)
{
    std::vector<Report> got;
    // Longer than either field, so both cuts show: a message keeps 239 characters and a phase name
    // 63.
    const std::string message(600, 'm');
    handle_progress_line(("{\"event\":\"log\",\"message\":\"" + message + "\"}").c_str(), record_report, &got);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, std::string(239, 'm'));
    got.clear();
    // There is no message in this event, so the text comes from the phase name and its shorter
    // limit applies.
    handle_progress_line(("{\"event\":\"phase\",\"phase\":\"" + message + "\"}").c_str(), record_report, &got);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, std::string(63, 'm'));
}

// Uses the fixture although no generator runs: the line changes the host's state and sets an
// environment variable, and the fixture resets the one and restores the other.
TEST_F(CodegenGenerate, AResultLineTakesAnExistingToolchainFolder)
{
    fs::create_directories(dir / "tc/bin");
    handle_progress_line(("{\"event\":\"result\",\"toolchain_bin\":\"" + (dir / "none/bin").string() + "\"}").c_str(),
                         nullptr, nullptr);
    // A reported folder that does not exist is ignored, so it cannot displace a working toolchain.
    EXPECT_STREQ(g_codegen.cli_toolchain_bin, "");
    handle_progress_line(("{\"event\":\"result\",\"toolchain_bin\":\"" + (dir / "tc/bin").string() + "\"}").c_str(),
                         nullptr, nullptr);
    EXPECT_EQ(std::string(g_codegen.cli_toolchain_bin), (dir / "tc/bin").string());
    // The state keeps the bin folder itself, while the variable gets its parent, the root of the
    // toolchain.
    EXPECT_EQ(std::string(std::getenv("VELMORANT_TOOLCHAIN_DIR")), (dir / "tc").string());
}

TEST(CodegenTail, NotesAndErrorNotes)
{
    // The note follows the last line that is not empty. The error note changes only on an error
    // event or on text that looks like a failure, so a traceback stays there while later lines
    // move the note on. A phase line without a message is kept as raw text.
    struct Case {
        std::vector<const char *> lines;
        const char *note, *error_note;
    } cases[] = {
        {{"compiling", "done"}, "done", ""},
        {{"Traceback (most recent call last):", "  File x"}, "  File x", "Traceback (most recent call last):"},
        {{R"({"event":"error","message":"disc refused"})", "after"}, "after", "disc refused"},
        {{R"({"event":"log","message":"build FAILED here"})"}, "build FAILED here", "build FAILED here"},
        {{R"({"event":"log","message":"fine"})", ""}, "fine", ""},
        {{R"({"event":"phase","phase":"emit"})"}, R"({"event":"phase","phase":"emit"})", ""},
        {{"fatal: x", "Fatal: y", "an error", "it failed"}, "it failed", "it failed"},
    };
    for (const Case &c : cases) {
        // A new tail for each row, since notes carry over from line to line by design.
        CliTail tail;
        for (const char *line : c.lines)
            cli_tail_note(&tail, line);
        EXPECT_STREQ(tail.note, c.note) << c.lines[0];
        EXPECT_STREQ(tail.error_note, c.error_note) << c.lines[0];
    }
}

// ---- Running the generator ----

TEST_F(CodegenGenerate, FailuresAndTheirMessages)
{
    // Exit status 3 is reported as a failed disc verification, with the generator's own error in
    // place of the general wording if it gave one. Other failures name the exit status or the
    // signal and add the noted output, if there is any. The last row mixes in NUL and other odd
    // bytes and ends without a line break, yet its last words still have to be found.
    struct Case {
        const char *body;
        const char *message;
    } cases[] = {
        {"exit 3", "Disc verification failed (wrong dump)."},
        {R"(echo '{"event":"error","message":"disc.cue boots X.EXE, but game.toml names Y.EXE"}'; exit 3)",
         "Disc verification failed: disc.cue boots X.EXE, but game.toml names Y.EXE"},
        {"echo building; echo 'Traceback (most recent call last):' >&2; exit 1",
         "velmorant generate failed (exit 1): Traceback (most recent call last):"},
        {"echo just a line; exit 2", "velmorant generate failed (exit 2): just a line"},
        {"exit 4", "velmorant generate failed (exit 4)."},
        {"echo about to stop; kill -9 $$", "velmorant generate was stopped by signal 9: about to stop"},
        {"printf 'bin\\000\\001\\377ary\\r\\nlast words'; exit 1", "velmorant generate failed (exit 1): last words"},
    };
    for (const Case &c : cases) {
        stand_in(c.body);
        std::string error;
        EXPECT_EQ(generate((dir / "disc.cue").string(), &error), 0) << c.body;
        EXPECT_EQ(error, c.message) << c.body;
        EXPECT_EQ(last_out, "unchanged") << c.body;
        // The stamp marks a finished run, so a failed one must not leave it behind.
        EXPECT_FALSE(fs::exists(project() / ".velmorant_last_generate")) << c.body;
    }
}

TEST_F(CodegenGenerate, ALongLineIsCutAndTheMessageFitsItsBuffer)
{
    // One line of 40,000 characters, far more than the message can hold.
    stand_in("head -c 40000 /dev/zero | tr '\\0' 'e'; echo; exit 1");
    std::string error;
    EXPECT_EQ(generate((dir / "disc.cue").string(), &error), 0);
    // The whole buffer is used: 256 bytes less the terminator. The cut falls at the end, so the
    // exit status at the front survives.
    EXPECT_EQ(error.size(), 255u);
    EXPECT_EQ(error.rfind("velmorant generate failed (exit 1): eeee", 0), 0u) << error;
}

TEST_F(CodegenGenerate, SuccessReportsProgressWritesTheStampAndTheDiscSidecars)
{
    stand_in(R"(echo '{"event":"phase","message":"Writing C","phase":"emit","pct":0.4}'; exit 0)");
    fs::create_directories(project() / "build");
    const std::string disc = (dir / "disc.cue").string();
    // Taken before the run, so the stamp can be checked against a range of whole seconds instead
    // of one exact value.
    const long long before = std::time(nullptr);
    ASSERT_EQ(generate(disc), 1);
    EXPECT_EQ(last_out, disc);
    // Guards the indexing below. The count is a minimum, so further reports between the checked
    // ones do no harm.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front().text, "Starting velmorant generate\u2026");
    EXPECT_FLOAT_EQ(reports[1].fraction, 0.4f);
    EXPECT_EQ(reports[1].text, "Writing C");
    EXPECT_FLOAT_EQ(reports.back().fraction, 1.0f);
    EXPECT_EQ(reports.back().text, "Generate complete");
    const long long stamp = std::stoll(read_text(project() / ".velmorant_last_generate"));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, static_cast<long long>(std::time(nullptr)));
    // The same path must be in all three places. The working folder is one of them, so this test
    // also writes outside its scratch folder.
    for (const fs::path &folder : {project(), fs::current_path(), project() / "build"})
        EXPECT_EQ(read_text(folder / "disc.cfg"), disc + "\n") << folder;
    EXPECT_FALSE(fs::exists(project() / ".velmorant_write_probe"));
}

TEST_F(CodegenGenerate, OddPathsReachTheGeneratorAsSingleArguments)
{
    // A leading dash, an expansion, a command substitution, both kinds of quote, a backslash and a
    // line break. Any shell between the host and the generator would split or change this name.
    const std::string odd = "-odd $HOME `true` 'single' \"double\" \\ back\nline";
    fs::create_directories(dir / "work");
    write_text(dir / "work" / (odd + ".cue"), "cue");
    write_text(dir / (odd + ".rom"), "rom");
    const fs::path old = fs::current_path();
    // The disc is passed as a bare relative name that starts with a dash. The expected list has
    // its absolute path, so the host must resolve it before the generator can take it for an
    // option.
    fs::current_path(dir / "work");
    // Stages only the BIOS, which is where the --bios argument in the expected list comes from.
    host_persist_setup(nullptr, nullptr, (dir / (odd + ".rom")).c_str());
    const int ok = generate(odd + ".cue");
    // Restored before the assertion, because a failing ASSERT_EQ leaves the test at once and later
    // tests would run in the wrong folder.
    fs::current_path(old);
    ASSERT_EQ(ok, 1);
    const std::vector<std::string> expected = {(project() / "velmorant/velmorant_cli.py").string(),
                                               "generate",
                                               "--project-root",
                                               project().string(),
                                               "--config",
                                               (project() / "game.toml").string(),
                                               "--disc",
                                               (dir / "work" / (odd + ".cue")).string(),
                                               "--bios",
                                               (dir / (odd + ".rom")).string(),
                                               "--gen-marker",
                                               "title_dispatch.c",
                                               "--json-progress"};
    EXPECT_EQ(recorded_arguments(dir / "args.bin"), expected);
    EXPECT_EQ(read_text(project() / "bios.cfg"), (dir / (odd + ".rom")).string() + "\n");
}

TEST_F(CodegenGenerate, RefusalsComeBeforeAnythingIsWritten)
{
    // Each row breaks one condition, and an empty message marks a run that must succeed. That row
    // has a temporary folder named proj beside project: a plain prefix comparison would match
    // them, so the check has to respect folder boundaries. The row before it shows that letter
    // case is ignored.
    struct Case {
        const char *name;
        std::function<void()> arrange;
        const char *disc;
        std::string message;
    } cases[] = {
        {"not ready", [] { g_codegen.ready = false; }, "disc.cue", "Local codegen tools are not available."},
        {"no disc", [] {}, "", "No disc selected."},
        {"project in the temporary folder", [this] { ::setenv("TMPDIR", dir.path().c_str(), 1); }, "disc.cue",
         "This game is running from a temporary folder (" + project().string() +
             "), usually because the downloaded ZIP was opened without extracting it. Extract the whole ZIP to a "
             "normal folder, then run the game from there."},
        {"the project as the temporary folder, in other letter case",
         [this] { ::setenv("TMPDIR", (dir / "PROJECT").c_str(), 1); }, "disc.cue",
         "This game is running from a temporary folder (" + project().string() +
             "), usually because the downloaded ZIP was opened without extracting it. Extract the whole ZIP to a "
             "normal folder, then run the game from there."},
        {"a temporary folder whose name begins the project's", [this] { ::setenv("TMPDIR", (dir / "proj").c_str(), 1); },
         "disc.cue", ""},
        {"a staged BIOS that is gone", [this] { codegen_copy(g_codegen.wizard_bios, (dir / "gone.rom").c_str()); },
         "disc.cue", "Staged BIOS not found: " + (dir / "gone.rom").string()},
    };
    for (const Case &c : cases) {
        // Undoes what the previous row arranged. Without this a cleared ready flag or a missing
        // BIOS would decide the following rows too.
        g_codegen.ready = true;
        g_codegen.wizard_bios[0] = '\0';
        ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
        fs::remove(dir / "args.bin");
        c.arrange();
        std::string error;
        // An empty name has to stay empty. Joined to the folder it would become a path, and the
        // row for a missing disc would test something else.
        const std::string disc = *c.disc ? (dir / c.disc).string() : "";
        if (c.message.empty()) {
            EXPECT_EQ(generate(disc, &error), 1) << c.name << ": " << error;
            // The successful row really writes its files. They have to go, or the next row's
            // checks that nothing was written would fail.
            fs::remove_all(project() / "build");
            fs::remove(project() / "disc.cfg");
            fs::remove(project() / ".velmorant_last_generate");
            continue;
        }
        EXPECT_EQ(generate(disc, &error), 0) << c.name;
        EXPECT_EQ(error, c.message) << c.name;
        EXPECT_FALSE(fs::exists(dir / "args.bin")) << c.name;
        EXPECT_FALSE(fs::exists(project() / "disc.cfg")) << c.name;
        EXPECT_FALSE(fs::exists(project() / "bios.cfg")) << c.name;
        EXPECT_FALSE(fs::exists(project() / "build")) << c.name;
    }
}

// ---- Sidecars ----

TEST_F(CodegenGenerate, AnEmptyBiosRemovesEveryBiosSidecar)
{
    write_text(dir / "retail.rom", "rom");
    fs::create_directories(project() / "build");
    host_persist_setup(nullptr, nullptr, (dir / "retail.rom").c_str());
    const std::vector<fs::path> folders = {project(), fs::current_path(), project() / "build"};
    for (const fs::path &folder : folders)
        EXPECT_EQ(read_text(folder / "bios.cfg"), (dir / "retail.rom").string() + "\n") << folder;
    // An empty BIOS is a choice of none and clears the sidecars, whereas a null one means no
    // change.
    host_persist_setup(nullptr, "", "");
    for (const fs::path &folder : folders)
        EXPECT_FALSE(fs::exists(folder / "bios.cfg")) << folder;
    // The flag is what separates a deliberate choice of no BIOS from never having chosen, as the
    // path is empty in both cases.
    EXPECT_TRUE(g_codegen.wizard_bios_explicit);
    EXPECT_STREQ(g_codegen.wizard_bios, "");
    EXPECT_FALSE(fs::exists(project() / "disc.cfg")) << "an empty disc changes nothing";
}

TEST_F(CodegenGenerate, ADiscSetIsOnePathALine)
{
    // The gap is written as an empty line so that the later disc keeps its position in the set.
    const char *discs[] = {"/d/one.cue", nullptr, "/d/three.cue", ""};
    host_persist_setup_discs(nullptr, discs, 4, nullptr);
    EXPECT_EQ(read_text(project() / "disc.cfg"), "/d/one.cue\n\n/d/three.cue\n\n");
    // The count reaches to the last entry with a path: the gap in the middle is included, the
    // empty one at the end is not.
    EXPECT_EQ(g_codegen.wizard_disc_count, 3);
    EXPECT_FALSE(g_codegen.wizard_bios_explicit) << "a null BIOS leaves the choice alone";
    // Removed so that the next check sees only what a set without any path does.
    fs::remove(project() / "disc.cfg");
    const char *none[] = {"", nullptr};
    host_persist_setup_discs(nullptr, none, 2, nullptr);
    EXPECT_FALSE(fs::exists(project() / "disc.cfg"));
    // Each path is 100 characters longer than the size of a disc path, and nine of them are
    // passed.
    const std::string long_path(kCodegenDiscPathBytes + 100, 'p');
    const char *too_long[] = {long_path.c_str(), long_path.c_str(), long_path.c_str(), long_path.c_str(),
                              long_path.c_str(), long_path.c_str(), long_path.c_str(), long_path.c_str(),
                              long_path.c_str()};
    host_persist_setup_discs(nullptr, too_long, 9, nullptr);
    EXPECT_FALSE(fs::exists(project() / "disc.cfg")) << "longer than 8,237 characters";
    // The count stops at eight although nine were given, and it is updated even when no sidecar is
    // written.
    EXPECT_EQ(g_codegen.wizard_disc_count, 8);
}

TEST_F(CodegenGenerate, TheBiosArgumentComesFromTheChoiceThenTheSidecars)
{
    write_text(dir / "a.rom", "a");
    write_text(dir / "b.rom", "b");
    char out[1100];
    EXPECT_EQ(resolve_bios_arg(out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    // Blanks, tabs and line ends after the path are trimmed, so a sidecar edited by hand still
    // works.
    write_text(project() / "build/bios.cfg", (dir / "b.rom").string() + " \t\r\n");
    EXPECT_EQ(resolve_bios_arg(out, sizeof out), 1);
    EXPECT_EQ(std::string(out), (dir / "b.rom").string());
    write_text(project() / "bios.cfg", "../a.rom\n"); // relative: found from the project root
    EXPECT_EQ(resolve_bios_arg(out, sizeof out), 1);
    EXPECT_EQ(std::string(out), (dir / "a.rom").string());
    // Both sidecars are still present, and the project's names a.rom, so getting b.rom shows that
    // the staged choice comes before them.
    codegen_copy(g_codegen.wizard_bios, (dir / "b.rom").c_str());
    EXPECT_EQ(resolve_bios_arg(out, sizeof out), 1);
    EXPECT_EQ(std::string(out), (dir / "b.rom").string());
    write_text(project() / "bios.cfg", "/no/such.rom\n");
    // With the build sidecar gone and the choice cleared, only a path to a missing file is left,
    // and that must not be passed on.
    fs::remove(project() / "build/bios.cfg");
    g_codegen.wizard_bios[0] = '\0';
    EXPECT_EQ(resolve_bios_arg(out, sizeof out), 0);
}

TEST_F(CodegenGenerate, TheLoopBreakerWindowEndsAfterSixHours)
{
    // The name before _dispatch.c differs from the title_dispatch.c marker, and the file is empty.
    // Its presence is enough for the note.
    write_text(project() / "generated/OTHER_dispatch.c", "");
    // Six hours are 21,600 seconds. That age is still inside the window, and one second more is
    // outside.
    for (const auto &[age, noted] : {std::pair{21600LL, true}, std::pair{21601LL, false}}) {
        // A second may pass between writing the stamp and reading it back.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const long long now = std::time(nullptr);
            write_text(project() / ".velmorant_last_generate", std::to_string(now - age) + "\n");
            const bool got = host_loop_breaker_note() != nullptr;
            // If the clock moved on, the host may have seen an age one second higher, and 21,600
            // would wrongly look expired. The result is dropped and the attempt repeated.
            if (std::time(nullptr) != now)
                continue;
            EXPECT_EQ(got, noted) << age;
            break;
        }
    }
}

} // namespace
