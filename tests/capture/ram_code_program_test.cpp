// The program itself on the widescreen test title, whose game frame copies
// its cull and sprite builder into RAM word by word with its own stores (no
// DMA) and calls them there, with the overlay cache on and the compile
// toolkit the build stages beside it: the copied routines run interpreted,
// their capture is written, the background compiler turns it into a shard
// and publishes it into the running program, whose later calls of them run
// natively with the same result words; the next run finds the shard in its
// cache and runs them natively from the start. The title runs native-wide
// at 16:9, where its cull's sites widen it to keep all its quads, and the
// cached shard keeps the quads the 4:3 cull keeps at 4:3.
#include "widescreen.h"

#include "debug_client.h"
#include "debug_command_runner.h"
#include "program_run.h"
#include "scratch_files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr int kWaitSteps = 6000;

// The player's aspect, as the debug server sets it.
struct Aspect {
    int num, den, native_wide;
};
constexpr Aspect k4x3{4, 3, 0}, k16x9{16, 9, 1};

std::string hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

class RamCodeProgram : public ::testing::Test {
protected:
    test_files::ScratchDir dir;
    fs::path program = dir / "velmorant";

    void SetUp() override
    {
        test_files::link_or_copy(VELMORANT_PROGRAM, program);
        fs::create_directories(dir / "bios");
        fs::copy_file(VELMORANT_OPENBIOS_IMAGE, dir / "bios" / "openbios.bin");
        fs::create_directory_symlink(VELMORANT_OVERLAY_TOOLCHAIN, dir / "overlay_toolchain");
        test_files::write_text(dir / "game.toml",
                               std::string("[game]\nname = \"Widescreen\"\nid = \"WIDE_000.01\"\nexe = '") +
                                   VELMORANT_WIDESCREEN_TITLE_EXE + "'\ndiscs = ['" + VELMORANT_WIDESCREEN_TITLE_CUE +
                                   "']\n[vidazeiler]\nseeds = \"s\"\n[runtime]\nidle_skip = true\n"
                                   "overlay_cache = true\noverlay_backend = \"gcc\"\n" +
                                   test_files::read_text(VELMORANT_WIDESCREEN_TOML));
    }

    struct Run {
        std::vector<uint32_t> results; // of a game frame drawn interpreted (or, cached, at once)
        Json loader;                   // the loader's status then
        std::vector<uint32_t> later;   // once the copied routines ran natively
        Json native;                   // the loader's status then
        Json candidate;                // the loader's candidate at the cull's address
        Json compile;                  // the compiler's status then
    };

    // The result words of a whole frame of this kind; with quads, of the
    // first such frame that drew that many (the first game frame at a wider
    // aspect projects before it is known as one).
    static std::vector<uint32_t> drawn(const test_debug::Ask &ask, uint32_t frame, int quads = -1)
    {
        std::vector<uint32_t> words;
        for (int attempt = 0; attempt < 2000; ++attempt) {
            const std::string h = ask("{\"cmd\":\"read_ram\",\"addr\":\"" + hex(WS_RESULT_ADDRESS) +
                                      "\",\"len\":16}")["hex"];
            words.clear();
            for (size_t i = 0; i < 4; ++i)
                words.push_back(test_debug::hex_word(h, i));
            if (words[WS_R_DONE] == WS_DONE && words[WS_R_FRAME] == frame &&
                (quads < 0 || words[WS_R_QUADS] == static_cast<uint32_t>(quads)))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return words;
    }

    // Runs the title on its game frame at the aspect; with wait_native, on
    // until the copied cull runs natively and the compile run is over.
    Run run_title(bool wait_native, const Aspect &a)
    {
        const int port = test_debug::free_port();
        test_process::Background run(program, {"--headless", "--debug-port", std::to_string(port)}, dir.path(),
                                     {"PSX_DEBUG_SERVER=1"});
        Run r;
        EXPECT_TRUE(run.wait_for("velmorant: debug server LISTENING on 127.0.0.1:" + std::to_string(port) + "\n"))
            << test_files::read_text(dir / "out.txt") << test_files::read_text(dir / "err.txt");
        const test_debug::Ask ask = [&](const std::string &line) {
            return Json::parse(test_debug::round_trip(port, line + "\n"));
        };
        // The title screen first: the title names it in the scene word as
        // it starts.
        EXPECT_EQ(drawn(ask, WS_FRAME_TITLE)[WS_R_FRAME], static_cast<uint32_t>(WS_FRAME_TITLE));
        EXPECT_EQ(ask("{\"cmd\":\"ws_nw\",\"on\":" + std::to_string(a.native_wide) + "}")["ok"], true);
        const Json aspect = ask("{\"cmd\":\"display_aspect\",\"num\":" + std::to_string(a.num) +
                                ",\"den\":" + std::to_string(a.den) + "}");
        EXPECT_EQ(aspect["ok"], true) << aspect.dump();
        const Json shown = ask("{\"cmd\":\"write_ram\",\"addr\":\"" + hex(WS_SCENE_ADDRESS) + "\",\"val\":" +
                               std::to_string(WS_FRAME_GAME) + "}");
        EXPECT_EQ(shown["ok"], true) << shown.dump();
        r.results = drawn(ask, WS_FRAME_GAME, a.num == 16 ? WS_QUADS : WS_QUADS - 2);
        r.loader = ask("{\"cmd\":\"overlay_loader_status\"}");
        const std::string at_cull = "{\"cmd\":\"overlay_candidates\",\"pc\":\"" + hex(WS_CULL_ADDRESS) + "\"}";
        for (int step = 0; step < kWaitSteps; ++step) {
            r.native = ask("{\"cmd\":\"overlay_loader_status\"}");
            r.candidate = ask(at_cull)["candidates"];
            r.compile = ask("{\"cmd\":\"autocompile_status\"}")["compile"];
            const bool matched = !r.candidate.empty() && r.candidate[0]["match"] == 1;
            if (!wait_native || (matched && r.native["dispatch_native"].get<uint64_t>() > 0 &&
                                 r.compile["runs"] >= 1 && r.compile["state"] == "idle"))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        r.later = drawn(ask, WS_FRAME_GAME);
        const test_process::Outcome end = run.stop();
        EXPECT_EQ(end.code, 0) << end.out << end.err;
        return r;
    }

    // The windows of every snapshot the capture store holds.
    std::vector<Json> stored_windows() const
    {
        std::vector<Json> windows;
        const fs::path store = dir / "overlay_captures.json.d";
        if (!fs::is_directory(store))
            return windows;
        for (const auto &e : fs::directory_iterator(store))
            for (const Json &w : Json::parse(test_files::read_text(e.path())))
                windows.push_back(w);
        return windows;
    }
};

TEST_F(RamCodeProgram, RoutinesCopiedByTheGameAreCapturedCompiledPublishedAndRunNativelyNextTime)
{
    const Run first = run_title(true, k16x9);
    EXPECT_EQ(first.loader["dispatch_native"], 0) << "no shard yet: " << first.loader.dump();
    EXPECT_EQ(first.results[WS_R_DONE], WS_DONE);
    EXPECT_EQ(first.results[WS_R_QUADS], WS_QUADS) << "the interpreted cull widened at 16:9";

    // The copied routines' window, with both routines among its seeds.
    bool captured = false;
    for (const Json &w : stored_windows()) {
        if (w["load_addr"] != hex(WS_CODE_ADDRESS))
            continue;
        const Json &seeds = w["seeds"];
        captured = std::find(seeds.begin(), seeds.end(), hex(WS_CULL_ADDRESS)) != seeds.end() &&
                   std::find(seeds.begin(), seeds.end(), hex(WS_SPRITE_ADDRESS)) != seeds.end();
    }
    EXPECT_TRUE(captured) << "a capture holds the copied routines";

    ASSERT_FALSE(first.candidate.empty()) << first.native.dump() << first.compile.dump();
    EXPECT_EQ(first.candidate[0]["match"], 1) << first.candidate.dump();
    EXPECT_GT(first.native["dispatch_native"].get<uint64_t>(), 0u) << first.native.dump();
    EXPECT_EQ(first.later, first.results) << "the native calls' words are the interpreted ones";
    EXPECT_EQ(first.compile["degraded"], 0) << first.compile.dump();
    EXPECT_GE(first.compile["shard_ok"].get<int>(), 1) << first.compile.dump();
    EXPECT_EQ(first.compile["fails"], 0) << first.compile.dump();
    EXPECT_GE(first.compile["publish_prepare_count"].get<int>(), 1) << first.compile.dump();

    const Run second = run_title(false, k16x9);
    EXPECT_EQ(second.results, first.results);
    EXPECT_EQ(second.later, first.results);
    EXPECT_GE(second.loader["loads"].get<int>(), 1) << second.loader.dump();
    EXPECT_GT(second.loader["dispatch_native"].get<uint64_t>(), 0u)
        << "the copied routines run natively from the start: " << second.loader.dump();

    const Run narrow = run_title(false, k4x3);
    EXPECT_EQ(narrow.later[WS_R_QUADS], WS_QUADS - 2u) << "the shard's cull at 4:3 is the 4:3 cull";
    EXPECT_GT(narrow.loader["dispatch_native"].get<uint64_t>(), 0u) << narrow.loader.dump();
}

} // namespace
