// The widescreen test program's RAM code (demo/tests/widescreen) the three
// ways code runs: translated into the game image, interpreted as changed
// code, and natively from the shard the generator makes of it for the site
// tables configured, published as a compile job publishes it or found in
// the cache when the loader starts, as on a later run. Its quad
// cull (visible when the right edge is not left of the screen and the left
// edge is left of column 320) is widened at its two configured sites, and
// with the second table its BLTZ is also a branch kept while widening;
// every way gives the interpreter's answers at 4:3, squashed at 16:9 and
// native-wide at 16:9. The test program's game frame, which copies that
// code into RAM and calls it there, draws the same quads every way.
#include "guest_program.h"
#include "scratch_files.h"

#include "widescreen.h"
#include "config/codegen_hash.h"
#include "config/game_config.h"
#include "core/bus/code_tracking.h"
#include "core/bus/code_tracking_internal.h"
#include "core/bus/psx_memory.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_state.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_internal.h"
#include "host/title/game_config_handoff.h"
#include "overlay/dirty_ram.h"
#include "overlay/shard/shard_loader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Shard: published into the running loader, as a compile job publishes it;
// Cached: in the cache when the loader starts, as on the next run.
enum class Path { Translated, Interpreted, Shard, Cached };
constexpr Path kPaths[] = {Path::Interpreted, Path::Translated, Path::Shard, Path::Cached};
const char *const kPathNames[] = {"translated", "interpreted", "shard", "cached shard"};

constexpr const char *kGameId = "WSCODE";
constexpr int kMargin16x9 = 53; // the X margin at 16:9 on 320 columns

struct Tables {
    const char *name, *toml, *shard;
};
const Tables kTitle{"title", VELMORANT_WS_TITLE_TOML, "widescreen_code_title"};
const Tables kKeep{"keep", VELMORANT_WS_KEEP_TOML, "widescreen_code_keep"};

struct Aspect {
    const char *name;
    int num, den, mode;
};
const Aspect kAspects[] = {{"4:3", 4, 3, 0}, {"16:9 squash", 16, 9, 1}, {"16:9 native-wide", 16, 9, 2}};

// Screen edges the sweep gives the cull: left and right edges from well
// left of the screen to well right of it.
std::vector<std::pair<int32_t, int32_t>> sweep()
{
    std::vector<std::pair<int32_t, int32_t>> edges;
    for (int32_t left = -160; left <= 480; left += 8)
        edges.emplace_back(left, left + 40 - 160 + (left & 0x30));
    return edges;
}

class WidescreenPaths : public test_support::GuestProgramTest {
protected:
    void SetUp() override
    {
        GuestProgramTest::SetUp();
        start_gpu_and_dma();
        gpu_write_gp1(0x08000001u); // the program's 320 x 240 display
        ws_state_reset();
        ASSERT_TRUE(load_program(VELMORANT_WS_CODE_EXE));
        keep_translated_text();
    }
    void TearDown() override
    {
        overlay_loader_shutdown();
        ws_state_reset();
        stop_gpu_and_dma();
        GuestProgramTest::TearDown();
    }

    // The tables handed to the layer as start-up hands them, then the
    // player's aspect; squashed frames are game frames throughout.
    void configure(const Tables &t, const Aspect &a)
    {
        ws_state_reset();
        widescreen_handoff(VelmorantV4::load_game_config(t.toml), handoff_sinks_live());
        gpu_ws_configure(a.num, a.den, 0, 0, a.mode);
        gpu_ws_set_full_2d(1);
    }

    // Translated: RAM holds the registered image and the loader is off.
    // Otherwise the image is changed code, so that its translation is
    // refused; for the shard the loader starts over a cache folder holding
    // only the shard's manifest, and the library is then published there
    // as a compile job publishes it; for the cached shard the library is
    // in the folder when the loader starts.
    void take_path(Path path, const Tables &t)
    {
        overlay_loader_shutdown();
        if (path == Path::Translated) {
            dirty_ram_set_bitmap_words(nullptr, 0);
            dirty_ram_register_text_image(exe_.phys(), exe_.payload.data(), exe_.size());
            return;
        }
        dirty_ram_forget_text_image();
        dirty_ram_mark_executable_range(exe_.phys(), exe_.size());
        if (path == Path::Shard || path == Path::Cached)
            publish_shard(t, path == Path::Cached);
    }

    static uint32_t config_hash(const Tables &t)
    {
        return VelmorantV4::overlay_codegen_config_hash(VelmorantV4::load_game_config(t.toml));
    }

    void publish_shard(const Tables &t, bool cached)
    {
        const fs::path root = scratch_.path() / t.name;
        char tag[64];
        std::snprintf(tag, sizeof tag, "cg18_%08x_gc%08x_f0", overlay_loader_codegen_hash(), config_hash(t));
        const fs::path folder = root / kGameId / "gcc" / overlay_loader_arch_abi() / tag;
        const fs::path library = folder / "001E0000_00000001.so";
        const fs::path shards = VELMORANT_SHARD_DIR;
        fs::create_directories(folder);
        for (fs::path p = folder; p != scratch_.path(); p = p.parent_path())
            ::chmod(p.c_str(), 0700);
        fs::remove(library);
        fs::copy_file(shards / (std::string(t.shard) + ".ranges"), folder / "001E0000_00000001.ranges",
                      fs::copy_options::overwrite_existing);
        const auto put_library = [&] {
            fs::copy_file(shards / (std::string(t.shard) + ".so"), library);
            ::chmod(library.c_str(), 0644);
        };
        if (cached)
            put_library();
        overlay_loader_init(root.c_str(), kGameId, config_hash(t));
        if (cached)
            return;
        put_library();
        EXPECT_GT(overlay_loader_commit_published(overlay_loader_prepare_published(library.c_str())), 0)
            << "the shard was not published";
    }

    // cull_visible(left, right) for every pair of the sweep.
    std::vector<uint32_t> cull_results()
    {
        std::vector<uint32_t> out;
        for (const auto &[left, right] : sweep()) {
            EXPECT_TRUE(run(static_cast<uint32_t>(left), static_cast<uint32_t>(right)));
            out.push_back(cpu.gpr[2]);
        }
        return out;
    }

    // The quads of the game frame (widescreen.h) the cull keeps.
    uint32_t quads_kept()
    {
        uint32_t kept = 0;
        for (int q = 0; q < WS_QUADS; ++q) {
            const int32_t left = WS_SCREEN_X(WS_QUAD_X0(q)), right = WS_SCREEN_X(WS_QUAD_X1(q));
            EXPECT_TRUE(run(static_cast<uint32_t>(left), static_cast<uint32_t>(right)));
            kept += cpu.gpr[2];
        }
        return kept;
    }

    // The test program's game frame, drawn with its copied cull running the
    // path taken: the program itself runs interpreted below the RAM code.
    // Its result words, and the drawing commands the GPU took for it.
    struct Frame {
        std::vector<uint32_t> results;
        uint64_t draws = 0;
        uint64_t interpreted = 0; // guest instructions the interpreter ran
    };
    Frame game_frame(const test_support::ExeImage &program)
    {
        dirty_ram_mark_executable_range(program.phys(), program.size());
        Frame f;
        uint64_t before = 0, after = 0;
        const uint64_t interpreted = g_dirty_ram_insns_run;
        gpu_get_gp0_stats(nullptr, nullptr, &before, nullptr, nullptr);
        EXPECT_TRUE(run(program, WS_FRAME_GAME)) << "the game frame did not finish";
        gpu_get_gp0_stats(nullptr, nullptr, &after, nullptr, nullptr);
        f.draws = after - before;
        f.interpreted = g_dirty_ram_insns_run - interpreted;
        for (uint32_t i = 0; i < 4; ++i)
            f.results.push_back(guest_word(WS_RESULT_ADDRESS + 4 * i));
        return f;
    }

    test_files::ScratchDir scratch_;
};

// Every path leaves the interpreter's answers, the shard's runs are native,
// and the answers are the widened ones: the quads past both old edges are
// kept at 16:9 only, and with the branch kept nothing right of the margin's
// left end is culled for its right edge.
TEST_F(WidescreenPaths, EveryPathWidensAsTheInterpreterDoes)
{
    for (const Tables &t : {kTitle, kKeep}) {
        for (const Aspect &a : kAspects) {
            SCOPED_TRACE(std::string(t.name) + " tables, " + a.name);
            std::vector<uint32_t> interpreted;
            for (Path path : kPaths) {
                SCOPED_TRACE(kPathNames[static_cast<int>(path)]);
                configure(t, a);
                take_path(path, t);
                PsxOverlayLoaderCounts before{};
                overlay_loader_counts(&before);
                const std::vector<uint32_t> results = cull_results();
                const uint32_t kept = quads_kept();
                PsxOverlayLoaderCounts after{};
                overlay_loader_counts(&after);
                if (path == Path::Shard || path == Path::Cached) {
                    EXPECT_GT(after.disp_native, before.disp_native) << "the shard did not run";
                }
                EXPECT_EQ(kept, a.mode == 0 ? WS_QUADS - 2u : WS_QUADS);
                if (path == Path::Interpreted)
                    interpreted = results;
                else
                    EXPECT_EQ(results, interpreted);
            }
            // What widening changes in the sweep, from the interpreter's
            // answers: the cull of the plain code, widened by the margin.
            const int32_t m = a.mode == 0 ? 0 : kMargin16x9;
            const bool kept_branch = t.toml == kKeep.toml && m > 0;
            size_t i = 0;
            for (const auto &[left, right] : sweep()) {
                const bool visible = (right >= -m || kept_branch) && left < 320 + m;
                EXPECT_EQ(interpreted[i++], visible ? 1u : 0u) << "left " << left << ", right " << right;
            }
        }
    }
}

} // namespace

namespace {

// The test program's whole game frame, its copied cull and sprite builder
// taking each path: the same result words (the quads it kept and drew
// among them) and the same number of drawing commands, the quads past
// both old edges drawn at 16:9 only.
TEST_F(WidescreenPaths, TheGameFrameDrawsAlikeOnEveryPath)
{
    install_dma_and_budget_devices();
    const test_support::ExeImage program = test_support::read_exe(VELMORANT_WS_PROGRAM_EXE);
    ASSERT_FALSE(program.payload.empty());
    ASSERT_LE(program.phys() + program.size(), exe_.phys()) << "the program lies below its RAM code";
    for (const Aspect &a : kAspects) {
        SCOPED_TRACE(a.name);
        std::vector<Frame> frames; // the interpreted frame first (kPaths)
        for (Path path : kPaths) {
            SCOPED_TRACE(kPathNames[static_cast<int>(path)]);
            configure(kTitle, a);
            take_path(path, kTitle);
            std::memcpy(memory_get_ram_ptr() + program.phys(), program.payload.data(), program.size());
            PsxOverlayLoaderCounts before{};
            overlay_loader_counts(&before);
            frames.push_back(game_frame(program));
            PsxOverlayLoaderCounts after{};
            overlay_loader_counts(&after);
            if (path == Path::Shard || path == Path::Cached) {
                EXPECT_GT(after.disp_native, before.disp_native) << "the shard did not run";
            }
            const Frame &f = frames.back();
            if (path != Path::Interpreted) {
                EXPECT_LT(f.interpreted, frames.front().interpreted)
                    << "the copied routines ran interpreted";
            }
            EXPECT_EQ(f.results[WS_R_DONE], WS_DONE);
            EXPECT_EQ(f.results[WS_R_PROJECTED], 4u * WS_QUADS);
            EXPECT_EQ(f.results[WS_R_QUADS], a.mode == 0 ? WS_QUADS - 2u : WS_QUADS);
            EXPECT_EQ(f.draws, f.results[WS_R_QUADS] + WS_HUDS) << "the kept quads and the HUD sprites";
            EXPECT_EQ(f.results, frames.front().results);
            EXPECT_EQ(f.draws, frames.front().draws);
        }
    }
}

} // namespace
