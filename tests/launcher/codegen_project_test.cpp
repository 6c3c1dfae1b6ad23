// The code-generation host's entry: the join rule, project discovery, the
// generated-sources check, the disc scanner, the self-check report and the
// code-generation part of the launcher's game record.
#include "codegen_fixture.h"
#include "launcher_records.h"
#include "scoped_env.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace {

using namespace codegen_test;

// A linked configuration with variable names of the test's own.
CodegenHostConfig test_config()
{
    // The braces set everything to null or zero first, so a field not assigned below reads as not
    // configured.
    CodegenHostConfig c{};
    c.display_name = "Test Title";
    c.project_root_env = "TEST_PROJECT_ROOT";
    c.build_dir_env = "TEST_BUILD_DIR";
    c.force_setup_env = "TEST_FORCE_SETUP";
    // Tests below clear this name or exe_basename to get a configuration that the host treats as
    // not linked.
    c.build_target = "psx-runtime";
    // This name shows up in the expected paths: generated/title_dispatch.c for the sources and
    // build/title for the program.
    c.exe_basename = "title";
    return c;
}

// A project folder: the generator script, and game.toml with the text.
void make_project(const fs::path &root, const std::string &toml = "[game]\nname = \"t\"\n")
{
    write_text(root / "velmorant/velmorant_cli.py", "# generator\n");
    write_text(root / "game.toml", toml);
}

// This one file decides whether the sources count as present, so its content does not matter to
// the tests.
void make_generated(const fs::path &root)
{
    write_text(root / "generated/title_dispatch.c", "/* dispatch */\n");
}

// The size includes the terminator: abc/def has seven characters and fits in 8 bytes but not in 7.
// A join that does not fit fails with an empty result, never a shortened path. An empty first part
// adds no separator, an empty second part leaves a trailing one, and two empty parts fail even
// with room to spare.
TEST(CodegenJoin, NeverCutsAPath)
{
    struct Case {
        const char *a, *b;
        size_t size;
        bool ok;
        const char *out;
    } cases[] = {
        {"abc", "def", 8, true, "abc/def"},   // exactly at capacity
        {"abc", "def", 9, true, "abc/def"},   // below
        {"abc", "def", 7, false, ""},         // one above: fails, nothing cut
        {"abc/", "def", 8, true, "abc/def"},  // ends in a separator already
        {"ab\\", "def", 8, true, "ab\\/def"}, // a backslash is part of a name here
        {"", "def", 4, true, "def"},          {"abc", "", 5, true, "abc/"}, {"", "", 4, false, ""},
    };
    for (const Case &c : cases) {
        char out[16];
        // With the buffer full of x, the empty result expected on failure can only come from the
        // join writing a terminator itself.
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(codegen_join(out, c.size, c.a, c.b), c.ok) << c.a << " + " << c.b << " in " << c.size;
        EXPECT_STREQ(out, c.out) << c.a << " + " << c.b << " in " << c.size;
    }
}

// Trailing and doubled slashes are passed over, so /tmp/x/ splits like /tmp/x. A bare name has the
// current folder as its parent, and the root is its own parent with an empty last component. A
// backslash does not split a name.
TEST(CodegenJoin, ParentAndLastComponent)
{
    struct Case {
        const char *path, *parent, *last;
    } cases[] = {{"/tmp/x", "/tmp", "x"}, {"/tmp/x/", "/tmp", "x"}, {"/tmp", "/", "tmp"},       {"/", "/", ""},
                 {"x", ".", "x"},         {"a//b", "a", "b"},       {"/tc/bin/", "/tc", "bin"}, {"a\\b", ".", "a\\b"}};
    for (const Case &c : cases) {
        char parent[64];
        codegen_parent(parent, sizeof parent, c.path);
        EXPECT_STREQ(parent, c.parent) << c.path;
        EXPECT_EQ(codegen_last_component(c.path), c.last) << c.path;
    }
}

// Discovery is tested from a blank state: no root is stored, and the configuration names the
// environment variables to look at.
class CodegenProject : public CodegenTest {
protected:
    void SetUp() override
    {
        CodegenTest::SetUp();
        // The base fixture leaves a project root behind, so it has to be cleared after the base
        // set-up, not before.
        g_codegen.project_root[0] = '\0';
        config = test_config();
        // The global keeps a pointer, not a copy; the configuration is a member so that it lives
        // as long as the test does.
        g_codegen.cfg = &config;
    }
    CodegenHostConfig config{};
    // The test program lies in the source tree, itself a project: its
    // folder is one of the test's own.
    test_files::ProgramFolder program_folder;
};

// The starting folder counts as one of the ten. From p/1/2/3/4/5/6/7/8/9 the nine numbered folders
// are looked at and p is the tenth, so it is found; starting one folder deeper makes p the
// eleventh and out of reach.
TEST_F(CodegenProject, WalkUpFindsTheProjectWithinTenFolders)
{
    make_project(dir / "p");
    fs::path deep = dir / "p";
    for (int i = 1; i <= 10; ++i)
        deep /= std::to_string(i);
    fs::create_directories(deep);
    char out[1024];
    EXPECT_TRUE(walk_up_for_project_root((dir / "p/1/2/3/4/5/6/7/8/9").c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), (dir / "p").string());
    EXPECT_FALSE(walk_up_for_project_root(deep.c_str(), out, sizeof out));
}

// The generator makes the project: with the title's marker, or without
// one (a plain checkout, whose first generation writes it).
TEST_F(CodegenProject, TheGeneratorMakesTheProject)
{
    write_text(dir / "p/game.toml", "[game]\n");
    EXPECT_FALSE(looks_like_project_root((dir / "p").c_str()));
    write_text(dir / "p/velmorant/velmorant_cli.py", "");
    EXPECT_TRUE(looks_like_project_root((dir / "p").c_str()));
    fs::remove(dir / "p/game.toml");
    EXPECT_TRUE(looks_like_project_root((dir / "p").c_str()));
}

// The source tree is found from the releases folder itself and from one or two levels inside it.
// The folder name must match as a whole, so Releases2 gives nothing, but its case is ignored, as
// the renamed RELEASES shows.
TEST_F(CodegenProject, SourceTreeBesideReleases)
{
    make_project(dir / "X/src/current");
    fs::create_directories(dir / "X/releases/build-7/sub");
    fs::create_directories(dir / "X/Releases2");
    char out[1024];
    for (const char *start : {"X/releases/build-7", "X/releases", "X/releases/build-7/sub"}) {
        EXPECT_TRUE(try_quenlet_src_current((dir / start).c_str(), out, sizeof out)) << start;
        EXPECT_EQ(std::string(out), (dir / "X/src/current").string()) << start;
    }
    EXPECT_FALSE(try_quenlet_src_current((dir / "X/Releases2").c_str(), out, sizeof out));
    fs::rename(dir / "X/releases", dir / "X/RELEASES");
    EXPECT_TRUE(try_quenlet_src_current((dir / "X/RELEASES/build-7").c_str(), out, sizeof out));
}

TEST_F(CodegenProject, AProjectVariableWithoutTheGeneratorIsIgnored)
{
    write_text(dir / "no-generator/game.toml", "[game]\n");
    make_project(dir / "cwd-project");
    ::setenv("TEST_PROJECT_ROOT", (dir / "no-generator").c_str(), 1);
    const fs::path old = fs::current_path();
    // The working folder belongs to the whole process, so it is put back right after the call;
    // later tests would otherwise start inside a folder that belongs to this one.
    fs::current_path(dir / "cwd-project");
    const bool found = discover_project_root();
    fs::current_path(old);
    EXPECT_TRUE(found);
    EXPECT_EQ(std::string(g_codegen.project_root), (dir / "cwd-project").string());

    make_project(dir / "env-project");
    ::setenv("TEST_PROJECT_ROOT", (dir / "env-project").c_str(), 1);
    // The first search has already stored cwd-project. The second must replace it, so a changed
    // variable takes effect without the root being cleared first.
    EXPECT_TRUE(discover_project_root());
    EXPECT_EQ(std::string(g_codegen.project_root), (dir / "env-project").string());
}

TEST_F(CodegenProject, SourcesMissingFollowsTheGeneratedDispatchUnit)
{
    make_project(project());
    ::setenv("TEST_PROJECT_ROOT", project().c_str(), 1);
    EXPECT_EQ(velmorant_codegen_host_sources_missing(&config), 1);
    make_generated(project());
    EXPECT_EQ(velmorant_codegen_host_sources_missing(&config), 0);

    CodegenHostConfig unlinked = config;
    unlinked.build_target = nullptr;
    // The sources are taken away again so that the 0 below comes from the absent build target
    // alone, not from files that are present.
    fs::remove(project() / "generated/title_dispatch.c");
    EXPECT_EQ(velmorant_codegen_host_sources_missing(&unlinked), 0);
}

// A backend needs both its files, and the dispatch unit must also mention the backend record. That
// is a search for text: the bare name on a line is accepted, with no declaration around it.
TEST_F(CodegenProject, GeneratedBiosBackends)
{
    const fs::path gen = dir / "p/velmorant/generated";
    EXPECT_FALSE(generated_bios_backend_present((dir / "p").c_str()));
    write_text(gen / "OpenBIOS_full.c", "");
    write_text(gen / "OpenBIOS_dispatch.c", "/* unit */\nconst PsxBiosBackend OpenBIOS_psx_bios_backend = {0};\n");
    EXPECT_TRUE(generated_bios_backend_present((dir / "p").c_str()));
    write_text(gen / "OpenBIOS_dispatch.c", "/* no backend record */\n");
    EXPECT_FALSE(generated_bios_backend_present((dir / "p").c_str()));
    write_text(gen / "OpenBIOS_dispatch.c", "OpenBIOS_psx_bios_backend\n");
    fs::remove(gen / "OpenBIOS_full.c");
    EXPECT_FALSE(generated_bios_backend_present((dir / "p").c_str()));
    // The program's built-in BIOS counts as present whatever the folder holds.
    EXPECT_EQ(bios_backends_missing(), 0);
}

// The scanner reads the first discs key inside the game table, which may run over several lines
// and hold comments. A string left open at the end of its line is dropped and reading resumes on
// the next, so b.cue is lost but c.cue is kept. A path too long for its slot is skipped without
// ending the list, and a ninth disc is ignored.
TEST_F(CodegenProject, DiscScanner)
{
    struct Case {
        const char *what;
        std::string toml;
        std::vector<std::string> discs;
    } cases[] = {
        {"comment and continued line",
         "[game]\ndiscs = [\"d1.cue\", # the first\n  \"d2.cue\"]\n",
         {"d1.cue", "d2.cue"}},
        {"second discs line never read", "[game]\ndiscs = [\"a.cue\"]\ndiscs = [\"b.cue\", \"c.cue\"]\n", {"a.cue"}},
        {"unterminated string dropped", "[game]\ndiscs = [\"a.cue\", \"b.cue\n  \"c.cue\"]\n", {"a.cue", "c.cue"}},
        {"other table", "[other]\ndiscs = [\"x\"]\n[game]\nname = \"t\"\n", {}},
        {"table after game", "[game]\nname = \"t\"\n[more]\ndiscs = [\"x\"]\n", {}},
        {"another key", "[game]\ndiscs_extra = [\"x\"]\n", {}},
        {"blanks and tabs", "  [game]\n\t discs\t = [ \"a\" ,\t\"b\" ]\n", {"a", "b"}},
        {"eight at most",
         "[game]\ndiscs = [\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\"]\n",
         {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {"too long skipped", "[game]\ndiscs = [\"" + std::string(1024, 'x') + "\", \"ok\"]\n", {"ok"}},
    };
    for (const Case &c : cases) {
        write_text(dir / "game.toml", c.toml);
        char out[kCodegenMaxDiscs][kCodegenDiscPathBytes];
        const int n = scan_game_discs((dir / "game.toml").c_str(), out);
        // Only the first n rows are turned into strings; the rows after them were never filled and
        // need not contain a terminator.
        std::vector<std::string> got(out, out + n);
        EXPECT_EQ(got, c.discs) << c.what;
    }
}

// The key is accepted without a table header, and a later line overrides an earlier one, so true
// followed by false gives false. A longer key, a commented line and an absent file all mean off.
TEST_F(CodegenProject, OverlayCacheFlag)
{
    struct Case {
        const char *toml;
        bool on;
    } cases[] = {{"[game]\noverlay_cache = true\n", true},
                 {"  overlay_cache\t=\ttrue\n", true},
                 {"overlay_cache = true\noverlay_cache = false\n", false},
                 {"overlay_cache_x = true\n", false},
                 {"# overlay_cache = true\n", false},
                 {"", false}};
    for (const Case &c : cases) {
        write_text(dir / "p/game.toml", c.toml);
        EXPECT_EQ(overlay_cache_configured((dir / "p").c_str()), c.on) << c.toml;
    }
    EXPECT_FALSE(overlay_cache_configured((dir / "none").c_str()));
}

TEST(CodegenJson, StringsAreEscaped)
{
    EXPECT_EQ(host_json_str("plain /path"), "\"plain /path\"");
    EXPECT_EQ(host_json_str("q\"b\\"), "\"q\\\"b\\\\\"");
    EXPECT_EQ(host_json_str("tab\tnl\n\x01\x1f"), "\"tab\\u0009nl\\u000a\\u0001\\u001f\"");
    EXPECT_EQ(host_json_str(nullptr), "\"\"");
}

// Runs the report into a stream in memory and returns its exit code together with the text, so
// tests can compare both at once.
std::pair<int, std::string> selfcheck(const CodegenHostConfig *config)
{
    char *text = nullptr;
    size_t size = 0;
    std::FILE *out = open_memstream(&text, &size);
    const int code = codegen_selfcheck_report(config, out);
    // The buffer and its size are settled only once the stream is flushed or closed, so this must
    // come before the text is read. Closing does not free the buffer; that remains for the caller.
    std::fclose(out);
    std::string s(text, size);
    std::free(text);
    return {code, s};
}

TEST_F(CodegenProject, SelfCheckWithoutConfigurationOrProject)
{
    CodegenHostConfig unlinked = config;
    unlinked.build_target = nullptr;
    EXPECT_EQ(selfcheck(&unlinked), std::make_pair(1, std::string("{\"error\": \"no codegen host config linked\"}\n")));
    EXPECT_EQ(selfcheck(nullptr).first, 1);
    ::setenv("TEST_PROJECT_ROOT", (dir / "nothing").c_str(), 1);
    const fs::path old = fs::current_path();
    // The variable points to a folder that does not exist, so discovery goes on to the working
    // folder. That is moved to the test's own folder, because the place the tests are started from
    // may lie inside a real project.
    fs::current_path(dir.path());
    const auto result = selfcheck(&config);
    fs::current_path(old);
    // The running test program's folder holds no project either.
    EXPECT_EQ(result, std::make_pair(1, std::string("{\"error\": \"project root not found\"}\n")));
}

// ---- The game record ----

class CodegenApply : public CodegenProject {
protected:
    // The base set-up comes first because it clears the stored root. The project made here has no
    // generated sources, so each test begins with them missing unless it adds them.
    void SetUp() override
    {
        CodegenProject::SetUp();
        make_project(project());
        ::setenv("TEST_PROJECT_ROOT", project().c_str(), 1);
    }
    KestalLauncherCGameInfo info{};
};

// A missing exe_basename is enough to make the host return 0 without touching the record, and a
// null record is accepted with the same result.
TEST_F(CodegenApply, ARecordWithoutConfigurationIsLeftAlone)
{
    CodegenHostConfig unlinked = config;
    unlinked.exe_basename = nullptr;
    EXPECT_EQ(velmorant_codegen_host_apply(&info, &unlinked), 0);
    EXPECT_EQ(info.setup_hooks_present, 0);
    EXPECT_EQ(velmorant_codegen_host_apply(nullptr, &config), 0);
}

// The hooks flag tells the launcher that a setup exists, even though no project was found to offer
// it for. The force variable demands the setup in that state too.
TEST_F(CodegenApply, WithoutAProjectOnlyTheHooksFlagIsSet)
{
    ::setenv("TEST_PROJECT_ROOT", (dir / "nothing").c_str(), 1);
    const fs::path old = fs::current_path();
    fs::current_path(dir.path());
    velmorant_codegen_host_apply(&info, &config);
    ::setenv("TEST_FORCE_SETUP", "1", 1);
    // A second, zeroed record keeps the values from the unforced call out of the forced checks.
    KestalLauncherCGameInfo forced{};
    velmorant_codegen_host_apply(&forced, &config);
    fs::current_path(old);
    EXPECT_EQ(info.setup_hooks_present, 1);
    EXPECT_EQ(info.codegen_offered, 0);
    EXPECT_EQ(info.setup_demanded, 0);
    EXPECT_EQ(forced.setup_demanded, 1);
    EXPECT_EQ(forced.setup_required, 1);
}

TEST_F(CodegenApply, MissingSourcesDemandTheSetupAndOfferGenerateAndRebuild)
{
    write_text(project() / "game.toml", "[game]\ndiscs = [\"disc1.cue\", \"/abs/disc2.cue\"]\n");
    EXPECT_EQ(velmorant_codegen_host_apply(&info, &config), 1);
    EXPECT_TRUE(g_codegen.ready);
    EXPECT_EQ(info.setup_hooks_present, 1);
    EXPECT_EQ(info.setup_demanded, 1);
    EXPECT_EQ(info.setup_required, 1);
    EXPECT_EQ(info.codegen_offered, 1);
    EXPECT_STREQ(info.generate_label, "Generate BIOS + game C & rebuild");
    EXPECT_STREQ(info.prepare_label, "Generate & rebuild\u2026");
    EXPECT_EQ(info.build_after_generate, 1);
    EXPECT_EQ(info.restart_after_build, 1);
    // These four callbacks are filled in even though the toolchain step is not offered below;
    // whether the step is shown is a separate field.
    EXPECT_TRUE(info.toolchain_ready && info.ensure_toolchain && info.toolchain_update_available &&
                info.toolchain_repair_note);
    // This machine's own toolchain passes the smoke test: no toolchain step.
    EXPECT_EQ(info.offers_toolchain, 0);
    // Discs are numbered from 1 in the order of game.toml. A relative path is joined to the
    // project root, while an absolute one is taken over unchanged.
    ASSERT_EQ(info.disc_count, 2);
    EXPECT_EQ(info.discs[0].number, 1);
    EXPECT_EQ(std::string(info.discs[0].path), (project() / "disc1.cue").string());
    EXPECT_STREQ(info.discs[1].path, "/abs/disc2.cue");
    // With no build variable set and no build folder present, the host settles on build under the
    // project root.
    EXPECT_EQ(std::string(g_codegen.build_dir), (project() / "build").string());
    EXPECT_EQ(std::string(g_codegen.exe_path), (project() / "build/title").string());
    EXPECT_EQ(std::string(g_codegen.game_toml), (project() / "game.toml").string());
}

// A plain checkout (the generator, no title's game.toml) offers the setup
// for the player's own disc but never demands it.
TEST_F(CodegenApply, APlainCheckoutOffersTheSetupWithoutDemandingIt)
{
    fs::remove(project() / "game.toml");
    EXPECT_EQ(velmorant_codegen_host_apply(&info, &config), 1);
    EXPECT_EQ(info.codegen_offered, 1);
    EXPECT_NE(info.prepare_generate, nullptr);
    EXPECT_EQ(info.setup_demanded, 0);
    EXPECT_EQ(info.setup_required, 0);
    EXPECT_EQ(info.prepare_blocker, nullptr);
    // The path is filled in although the file has just been removed, so it says where game.toml
    // belongs, not that it exists.
    EXPECT_EQ(std::string(g_codegen.game_toml), (project() / "game.toml").string());
}

// A folder the generator may not run from says so before the button, the
// same words the refused run gives.
TEST_F(CodegenApply, TheTemporaryFolderRefusalIsKnownBeforeTheButton)
{
    {
        // The variable is changed for this block alone. The message is looked at after it has been
        // restored, so the record must still hold a valid text by then.
        test_support::ScopedEnv temp("TMPDIR", dir.path().c_str());
        EXPECT_EQ(velmorant_codegen_host_apply(&info, &config), 1);
    }
    ASSERT_NE(info.prepare_blocker, nullptr);
    EXPECT_NE(std::string(info.prepare_blocker).find("temporary folder"), std::string::npos) << info.prepare_blocker;
}

TEST_F(CodegenApply, TheToolchainStepIsOfferedWhenNoSystemToolchainPassesTheSmokeTest)
{
    // PATH leads only to a folder standing in for the system's tools (the
    // compiler runs the assembler it finds there too).
    const std::string python = psx::process_find_on_path("python3");
    const std::string assembler = psx::process_find_on_path("as");
    ASSERT_FALSE(python.empty());
    ASSERT_FALSE(assembler.empty());
    ::setenv("QUENLET_PYTHON", fs::canonical(python).c_str(), 1);
    write_text(project() / "game.toml", "[game]\ndiscs = [\"disc1.cue\"]\n");
    struct Case {
        const char *name;
        // The flags are set one at a time: the first stands for the build driver, the third for
        // the linker and the last for a compiler that can really build. Each fault alone must
        // bring up the toolchain step, while generating stays on offer throughout.
        PackTools tools;
        int offered;
    } cases[] = {{"all working", {}, 0},
                 {"a compiler that cannot build", {true, true, true, false}, 1},
                 {"no linker", {true, true, false, true}, 1},
                 {"no build driver", {false, true, true, true}, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a folder of its own, so a tool made for one row cannot fill the gap that
        // the next one needs.
        const fs::path system = dir / "system" / c.name;
        make_pack(system, nullptr, c.tools);
        fs::create_symlink(fs::canonical(assembler), system / "bin/as");
        ::setenv("PATH", (system / "bin").c_str(), 1);
        KestalLauncherCGameInfo record{};
        EXPECT_EQ(velmorant_codegen_host_apply(&record, &config), 1);
        EXPECT_EQ(record.codegen_offered, 1);
        EXPECT_EQ(record.offers_toolchain, c.offered);
        EXPECT_TRUE(record.toolchain_ready && record.ensure_toolchain && record.toolchain_update_available &&
                    record.toolchain_repair_note);
    }
}

// The stamp records when a generation finished, in seconds since the epoch. Once the sources are
// there it has served its purpose and is deleted, otherwise it could bring up the loop warning if
// they went missing soon afterwards.
TEST_F(CodegenApply, PresentSourcesRemoveAStaleGenerateStamp)
{
    make_generated(project());
    write_text(project() / ".velmorant_last_generate", std::to_string(std::time(nullptr)) + "\n");
    velmorant_codegen_host_apply(&info, &config);
    EXPECT_EQ(info.setup_demanded, 0);
    EXPECT_EQ(info.codegen_offered, 1);
    EXPECT_FALSE(fs::exists(project() / ".velmorant_last_generate"));
    EXPECT_EQ(info.disc_count, 0);
}

TEST_F(CodegenApply, AForcedSetupKeepsTheStampAndTheNote)
{
    make_generated(project());
    write_text(project() / ".velmorant_last_generate", std::to_string(std::time(nullptr)) + "\n");
    // None of these values forces the setup: empty counts as unset, and 0yes shows that a leading
    // 0 is enough to mean no.
    for (const char *value : {"0", "", "0yes"}) {
        ::setenv("TEST_FORCE_SETUP", value, 1);
        KestalLauncherCGameInfo r{};
        velmorant_codegen_host_apply(&r, &config);
        EXPECT_EQ(r.setup_demanded, 0) << value;
        // The unforced call has just removed the stamp because the sources are present. It is
        // written again so that the forced call after the loop has one to keep.
        write_text(project() / ".velmorant_last_generate", std::to_string(std::time(nullptr)) + "\n");
    }
    ::setenv("TEST_FORCE_SETUP", "yes", 1);
    velmorant_codegen_host_apply(&info, &config);
    EXPECT_EQ(info.setup_demanded, 1);
    EXPECT_TRUE(fs::exists(project() / ".velmorant_last_generate"));
}

// The folder named by the variable need not exist yet, and rebuilding is still offered.
TEST_F(CodegenApply, TheBuildFolderVariableIsUsedEvenWhenItDoesNotExist)
{
    ::setenv("TEST_BUILD_DIR", (dir / "elsewhere/out").c_str(), 1);
    velmorant_codegen_host_apply(&info, &config);
    EXPECT_EQ(std::string(g_codegen.exe_path), (dir / "elsewhere/out/title").string());
    EXPECT_STREQ(info.prepare_label, "Generate & rebuild\u2026");
}

// Of the two existing folders build-release is expected. The text file there, whose name ends in
// the build target, replaces the configured basename, and the blank, tab and line ending after the
// name are stripped; left in, they would become part of the path.
TEST_F(CodegenApply, BuildFolderAndExecutableName)
{
    fs::create_directories(project() / "build-ci");
    fs::create_directories(project() / "build-release");
    write_text(project() / "build-release/velmorant_exe_name-psx-runtime.txt", "renamed-title \t\r\n");
    velmorant_codegen_host_apply(&info, &config);
    EXPECT_EQ(std::string(g_codegen.exe_path), (project() / "build-release/renamed-title").string());
}

// A build path that does not fit is not shortened. The host falls back to generating alone: the
// label drops the rebuild, the text asks for a manual one, and the toolchain callback stays null
// because nothing would be built.
TEST_F(CodegenApply, APathTooLongForTheBuildFolderOffersGenerateOnly)
{
    ::setenv("TEST_BUILD_DIR", std::string(1200, 'b').c_str(), 1);
    velmorant_codegen_host_apply(&info, &config);
    EXPECT_STREQ(info.prepare_label, "Generate sources\u2026");
    EXPECT_STREQ(info.generated_text, "Sources generated. Rebuild manually, then relaunch.");
    EXPECT_EQ(info.toolchain_ready, nullptr);
    EXPECT_EQ(info.codegen_offered, 1);
}

// A stamp one minute old with the sources still missing means that generating again would end in
// the same place. The note therefore names the file that was expected and the dispatch units that
// were found; notes.txt is not among them because it is no such unit.
TEST_F(CodegenApply, ARecentGenerateWithSourcesStillMissingExplainsTheLoop)
{
    write_text(project() / "generated/OTHER_dispatch.c", "");
    write_text(project() / "generated/notes.txt", "");
    write_text(project() / ".velmorant_last_generate", std::to_string(std::time(nullptr) - 60) + "\n");
    velmorant_codegen_host_apply(&info, &config);
    ASSERT_NE(info.prepare_note, nullptr);
    const std::string note = info.prepare_note;
    EXPECT_NE(note.find("cannot find generated/title_dispatch.c."), std::string::npos) << note;
    EXPECT_NE(note.find("generated/ contains: OTHER_dispatch.c."), std::string::npos) << note;
    EXPECT_NE(note.find("boot-EXE names disagree"), std::string::npos) << note;

    // The stamp counts for six hours, which is 21600 seconds, so 21601 is just too old. The
    // negative age puts the stamp a minute in the future, as after a clock change, and that is not
    // taken as recent either.
    for (long long age : {21601LL, -60LL}) {
        write_text(project() / ".velmorant_last_generate", std::to_string(std::time(nullptr) - age) + "\n");
        KestalLauncherCGameInfo r{};
        velmorant_codegen_host_apply(&r, &config);
        // The record still carries a note of another kind, so its text is searched instead of
        // being compared with null; the check relies on that note being set.
        EXPECT_EQ(std::string(r.prepare_note).find("A Generate completed"), std::string::npos) << age;
        EXPECT_EQ(host_loop_breaker_note(), nullptr) << age;
    }
}

} // namespace
