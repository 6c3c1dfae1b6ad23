// The program itself, headless, on the xlatetext title's disc
// (demo/tests/xlatetext/xlatetext_title.c), in a project root holding a
// translations folder: start-up reports the tables it loaded, and the debug
// server's "xlate" command shows them applied (the greeting swapped, the
// label written, the glyph patched) and loads them again after an edit.
// With capture on and no tables, the listing holds the title's Japanese
// strings. The title is linked above the demo's text, so its code runs in
// the interpreter.
#include "debug_client.h"
#include "program_run.h"
#include "scratch_files.h"
#include "xlatetext_tables.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Each test gets its own scratch project from SetUp, but a process exists only once start() has
// set run_. xlate() and poll() reach it through port_, so they need start() first, and TearDown
// quits nothing while run_ is null.
class XlateTextProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_files::link_or_copy(VELMORANT_PROGRAM, dir_ / "velmorant");
        fs::create_directories(dir_ / "bios");
        fs::copy_file(VELMORANT_OPENBIOS_IMAGE, dir_ / "bios" / "openbios.bin");
        // The marker makes the folder the project root of its game.toml.
        test_files::write_text(dir_ / ".gitignore", "");
        // The paths sit in single quotes, TOML's literal strings, so backslashes in them stay as
        // they are; a single quote inside a path would end the string early.
        test_files::write_text(dir_ / "game.toml",
                               std::string("[game]\nname = \"Xlate\"\nid = \"XLAT_000.01\"\nexe = '") +
                                   VELMORANT_XLATETEXT_TITLE_EXE + "'\ndiscs = ['" + VELMORANT_XLATETEXT_TITLE_CUE +
                                   "']\n[vidazeiler]\nseeds = \"s\"\n");
    }

    void TearDown() override
    {
        if (!run_)
            return;
        // The reply is compared as raw text, so key order, spacing and the closing newline count.
        // The quit has to come before wait_end(), which waits for the process to finish.
        EXPECT_EQ(test_debug::round_trip(port_, "{\"cmd\":\"quit\",\"id\":9}\n"), "{\"id\":9,\"ok\":true}\n");
        const test_process::Outcome end = run_->wait_end();
        EXPECT_EQ(end.code, 0) << end.out << end.err;
    }

    void start(std::vector<std::string> environment = {})
    {
        port_ = test_debug::free_port();
        ASSERT_GT(port_, 0);
        environment.push_back("PSX_DEBUG_SERVER=1");
        run_ = std::make_unique<test_process::Background>(
            dir_ / "velmorant", std::vector<std::string>{"--headless", "--debug-port", std::to_string(port_)},
            dir_.path(), environment);
        // Waits for the server to announce itself, so that the first round_trip() does not run
        // before the port is listening.
        ASSERT_TRUE(run_->wait_for("velmorant: debug server LISTENING")) << test_files::read_text(dir_ / "err.txt");
    }

    // The "xlate" reply's report for the sub-command.
    Json xlate(const std::string &sub) const
    {
        // sub goes into the JSON unescaped, so it must hold no quotes or backslashes.
        const Json r = Json::parse(
            test_debug::round_trip(port_, "{\"cmd\":\"xlate\",\"id\":1,\"sub\":\"" + sub + "\"}\n"));
        EXPECT_EQ(r["ok"], true) << r.dump();
        return r["xlate"];
    }

    // The report once done(report) holds, or the last one after many polls.
    template <class Done> Json poll(const std::string &sub, Done done) const
    {
        Json report;
        // The pauses alone add up to 2000 x 10 ms = 20 s. Running out of attempts is not a failure
        // here, so callers check the returned report again.
        for (int attempt = 0; attempt < 2000; ++attempt) {
            report = xlate(sub);
            if (done(report))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return report;
    }

    // Declared before run_ and so destroyed after it, because members go in reverse order: the
    // folder outlives the object for the process started in it.
    test_files::ScratchDir dir_;
    int port_ = 0;
    std::unique_ptr<test_process::Background> run_;
};

TEST_F(XlateTextProgram, TheDebugServerShowsTheTablesApplied)
{
    xlatetext::write_tables(dir_.path(), VELMORANT_XLATETEXT_TITLE_ELF);
    start();
    // The two [[entry]] tables give the 2, and the one with a ram_addr is also the msg-inplace.
    // The log is read once, without polling, so this line must be out before the server announces
    // itself.
    EXPECT_NE(test_files::read_text(dir_ / "err.txt")
                  .find("[xlate] loaded 2 entries + 1 glyph-labels + 1 vram-patches + 1 msg-inplace from 1 file(s) in " +
                        (dir_.path() / "translations").string() + " (lang=en apply=on)"),
              std::string::npos)
        << test_files::read_text(dir_ / "err.txt");

    const Json stats = poll("stats", [](const Json &s) { return s["hits"].get<uint64_t>() > 0; });
    EXPECT_EQ(stats["table_entries"], 2);
    EXPECT_GT(stats["hits"].get<uint64_t>(), 0u) << stats.dump();
    EXPECT_EQ(stats["apply"], true);

    // The size is tested first so that g[0] is not touched while the list is empty; indexing past
    // the end of a const array is undefined.
    const Json glyph = poll("glyph", [](const Json &g) { return g.size() == 1 && g[0]["patched"] == true; });
    ASSERT_EQ(glyph.size(), 1u) << glyph.dump();
    EXPECT_EQ(glyph[0]["en"], "OK");
    EXPECT_EQ(glyph[0]["patched"], true);
    EXPECT_EQ(glyph[0]["width"], XLATE_LABEL_BYTES);

    const Json vpatch = xlate("vpatch");
    ASSERT_EQ(vpatch["patches"].size(), 1u) << vpatch.dump();
    EXPECT_EQ(vpatch["patches"][0]["x"], XLATE_GLYPH_X);
    EXPECT_EQ(vpatch["patches"][0]["y"], XLATE_GLYPH_Y);
    EXPECT_GT(vpatch["patches"][0]["applied"].get<uint64_t>(), 0u) << "after the title's uploads";

    // These are the farewell's bytes from the capture test. The reload takes in the whole folder,
    // so the 2 entries become 3.
    test_files::write_text(dir_ / "translations" / "more.toml",
                           "[[entry]]\nsrc_hex = \"82b382e682a482c882e7\"\nen = \"Bye\"\n");
    EXPECT_EQ(xlate("reload"), Json::parse("{\"reloaded\":true,\"entries\":3}"));
}

TEST_F(XlateTextProgram, CaptureListsTheTitlesJapaneseStrings)
{
    start({"PSX_XLATE_CAPTURE=1"});
    const std::string greeting = "82b182f182c982bf82cd", farewell = "82b382e682a482c882e7";
    auto holds = [&](const Json &listing, const std::string &hex) {
        for (const Json &r : listing)
            if (r["hex"] == hex)
                return true;
        return false;
    };
    // Polls for both strings, as one may be listed before the other; the separate checks below
    // then show which is missing.
    const Json listing = poll("all", [&](const Json &l) { return holds(l, greeting) && holds(l, farewell); });
    EXPECT_TRUE(holds(listing, greeting)) << listing.dump();
    EXPECT_TRUE(holds(listing, farewell)) << listing.dump();
    for (const Json &r : listing) {
        if (r["hex"] == greeting) {
            EXPECT_EQ(r["xl"], false);
        }
    }
    EXPECT_EQ(test_files::read_text(dir_ / "err.txt").find("[xlate] loaded"), std::string::npos)
        << "no translations folder, no tables";
}

TEST_F(XlateTextProgram, ATableArrayHoldingANonTableStopsStartUp)
{
    fs::create_directories(dir_ / "translations");
    // This is valid TOML, so the syntax is not what gets refused: the array holds a string where
    // [[entry]] would give a table.
    test_files::write_text(dir_ / "translations" / "broken.toml", "entry = [\"text\"]\n");
    const test_process::Outcome end = test_process::run(dir_ / "velmorant", {"--headless"}, dir_.path());
    EXPECT_EQ(end.code, 1);
    EXPECT_NE(end.err.find("failed to load --game"), std::string::npos) << end.err;
    EXPECT_NE(end.err.find("broken.toml"), std::string::npos) << end.err;
}

} // namespace
