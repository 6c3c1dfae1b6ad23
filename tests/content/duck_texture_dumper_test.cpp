// The texture dumper of the second texture-pack format over uploads and
// draws made here: which reports change observations, palettes told
// apart, the reduced palette range, the size thresholds, alpha, the error
// that stops dumping until a reset, and the queue's back-pressure. Dumps
// land in the scratch pack's `dumps` folder and are read back.
#include "duck_texture_fixture.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <filesystem>
#include <thread>

namespace {

using duck_fixture::draw_query;
using duck_fixture::PackFolder;
using duck_fixture::Vram;
namespace fs = std::filesystem;

// A scratch pack with its own VRAM image and wrapped dumper calls, so that a test reads as one
// path: fill words, upload, report draws, flush, then look in the folder. A report returns 1 for a
// changed observation, 0 for no change and -1 once dumping has failed; the text of the latest
// report or flush is in last_message.
struct Dumping : PackFolder {
    Vram vram;
    DuckTexturePack *p = nullptr;

    // The base class owns and destroys the pack; p only points to it. No config.yaml is written,
    // so default options hold unless a test sets p->config.
    Dumping() { p = &open(); }
    int upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
    {
        return duck_texture_pack_track_upload(p, x, y, w, h, vram.words.data(), vram.words.size());
    }
    int report(const HdTextureDrawQuery &q, int semi = 0)
    {
        // Starting from an empty string means that a call which writes no message clears the text
        // of an earlier one.
        char message[256] = "";
        const int r = duck_texture_pack_dump_draw(p, &q, semi, message, sizeof message);
        last_message = message;
        return r;
    }
    int flush()
    {
        char message[256] = "";
        const int r = duck_texture_pack_flush_dumps(p, message, sizeof message);
        last_message = message;
        return r;
    }
    std::vector<fs::path> dumps() const
    {
        std::vector<fs::path> out;
        std::error_code ec;
        // With the error_code overload a missing folder gives an empty range and not an exception,
        // so a test in which nothing was dumped sees 0 files.
        for (const auto &e : fs::directory_iterator(dir / "dumps", ec))
            out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string last_message;
};

// The RGBA of a dumped PNG.
std::vector<uint8_t> read_png(const fs::path &file, int &w, int &h)
{
    int n = 0;
    stbi_uc *pixels = stbi_load(file.c_str(), &w, &h, &n, 4);
    std::vector<uint8_t> out;
    // A failed load leaves the result empty, and w and h may then be unset, so the caller starts
    // them at 0.
    if (pixels)
        out.assign(pixels, pixels + size_t(w) * h * 4);
    stbi_image_free(pixels);
    return out;
}

DuckTextureKey key_of(const fs::path &file)
{
    DuckTextureKey key{};
    EXPECT_EQ(duck_texture_parse_name(file.filename().c_str(), &key), 1) << file;
    return key;
}

TEST(DuckTextureDumper, DirectColourWithoutItsOptionMarksSampledOnly)
{
    Dumping d;
    d.vram.fill(0, 0, 64, 64, 1);
    ASSERT_EQ(d.upload(0, 0, 64, 64), 1);
    // Mode 2 is direct colour, which the default options do not dump: the report is 0, yet the
    // upload's source is marked as sampled.
    EXPECT_EQ(d.report(draw_query(d.vram, 2, 0, 0, 0, 15, 0, 15)), 0);
    EXPECT_EQ(d.p->uploads[0].source->sampled, 1);
    EXPECT_TRUE(d.p->uploads[0].source->observations.empty());
}

TEST(DuckTextureDumper, AdjacentDrawsGrowOneObservationAndARepeatChangesNothing)
{
    Dumping d;
    d.vram.fill(0, 0, 64, 64, 2);
    ASSERT_EQ(d.upload(0, 0, 64, 64), 1);
    // 8 x 8 words in mode 0: 32 texels a row.
    EXPECT_EQ(d.report(draw_query(d.vram, 0, 0, 0, 0, 31, 0, 7)), 1);
    // Texels 32 to 63 are words 8 to 15, right beside the first draw's words 0 to 7, so the two
    // areas join into one that is 16 words wide.
    EXPECT_EQ(d.report(draw_query(d.vram, 0, 0, 0, 32, 63, 0, 7)), 1);
    EXPECT_EQ(d.report(draw_query(d.vram, 0, 0, 0, 32, 63, 0, 7)), 0);
    const auto &obs = d.p->uploads[0].source->observations;
    ASSERT_EQ(obs.size(), 1u);
    EXPECT_EQ(obs[0].x, 0u);
    EXPECT_EQ(obs[0].y, 0u);
    EXPECT_EQ(obs[0].w, 16u);
    EXPECT_EQ(obs[0].h, 8u);
    // A semi-transparent repeat counts as a change once.
    EXPECT_EQ(d.report(draw_query(d.vram, 0, 0, 0, 0, 63, 0, 7), 1), 1);
    EXPECT_EQ(d.report(draw_query(d.vram, 0, 0, 0, 0, 63, 0, 7), 1), 0);
}

TEST(DuckTextureDumper, TwoPaletteContentsGiveTwoDumps)
{
    Dumping d;
    d.vram.fill(0, 0, 64, 64, 3);
    d.vram.fill(0, 480, 16, 1, 4);
    d.vram.fill(0, 481, 16, 1, 5);
    ASSERT_EQ(d.upload(0, 0, 64, 64), 1);
    // Both draws sample the same texels and differ only in the palette row, so only the palette's
    // contents can keep the observations apart.
    EXPECT_EQ(d.report(draw_query(d.vram, 0, 0, 0, 0, 63, 0, 15, 0, 480)), 1);
    EXPECT_EQ(d.report(draw_query(d.vram, 0, 0, 0, 0, 63, 0, 15, 0, 481)), 1);
    EXPECT_EQ(d.p->uploads[0].source->observations.size(), 2u);
    ASSERT_EQ(d.flush(), 1) << d.last_message;
    const auto files = d.dumps();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_NE(key_of(files[0]).palette_hash, key_of(files[1]).palette_hash);
    EXPECT_EQ(key_of(files[0]).texture_hash, key_of(files[1]).texture_hash);
}

TEST(DuckTextureDumper, AReducedPaletteRangeNamesTheIndicesUsed)
{
    Dumping d;
    // 4 x 16 words of indices 3..6 only (16 x 16 texels).
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            d.vram.at(x, y) = uint16_t(3 | (4 + (x + y) % 3) << 4 | 5 << 8 | 6 << 12);
    d.vram.fill(0, 480, 16, 1, 6);
    ASSERT_EQ(d.upload(0, 0, 4, 16), 1);
    EXPECT_EQ(d.report(draw_query(d.vram, 0, 0, 0, 0, 15, 0, 15)), 1);
    ASSERT_EQ(d.flush(), 1) << d.last_message;
    const auto files = d.dumps();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].filename().string().find("P3-6"), std::string::npos) << files[0];
    const DuckTextureKey key = key_of(files[0]);
    // Each word has 3 as its first index and 6 as its last; the word at (1, 0), for one, is
    // 0x6553.
    EXPECT_EQ(key.first_palette_index, 3);
    EXPECT_EQ(key.last_palette_index, 6);
    // The range 3 to 6 has four entries, and the hash is expected over that many words from the
    // start of the palette row, not from entry 3.
    EXPECT_EQ(key.palette_hash, d.vram.palette(0, 480, 4)); // entries 0..3
}

TEST(DuckTextureDumper, AreasBelowTheWidthThresholdAreNotDumped)
{
    // Four words are 16 texels in mode 0 and three are 12. Both draws are observed and both
    // flushes succeed; the narrow area is left out without an error.
    for (const uint32_t words : {4u, 3u}) {
        SCOPED_TRACE(words);
        Dumping d;
        d.vram.fill(0, 0, 4, 16, 7);
        ASSERT_EQ(d.upload(0, 0, 4, 16), 1);
        EXPECT_EQ(d.report(draw_query(d.vram, 0, 0, 0, 0, uint8_t(words * 4 - 1), 0, 15)), 1);
        ASSERT_EQ(d.flush(), 1);
        EXPECT_EQ(d.dumps().size(), words == 4 ? 1u : 0u);
    }
}

TEST(DuckTextureDumper, ColourZeroIsTransparentUnlessAlphaIsForced)
{
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force);
        Dumping d;
        d.p->config.dump_c16_textures = true;
        d.p->config.dump_texture_force_alpha_channel = force;
        d.vram.fill(0, 0, 16, 16, 8);
        d.vram.at(0, 0) = 0;
        d.vram.at(1, 0) = 0x801F; // red with the mask bit
        ASSERT_EQ(d.upload(0, 0, 16, 16), 1);
        EXPECT_EQ(d.report(draw_query(d.vram, 2, 0, 0, 0, 15, 0, 15), 1), 1);
        ASSERT_EQ(d.flush(), 1) << d.last_message;
        const auto files = d.dumps();
        ASSERT_EQ(files.size(), 1u);
        int w = 0, h = 0;
        const std::vector<uint8_t> rgba = read_png(files[0], w, h);
        ASSERT_EQ(w, 16);
        ASSERT_EQ(h, 16);
        // Four bytes a texel: bytes 0 to 3 are the zero word at (0, 0), bytes 4 to 7 are 0x801F at
        // (1, 0), whose low five bits are all set and give red 255.
        EXPECT_EQ(rgba[3], force ? 255 : 0);
        EXPECT_EQ(rgba[0], 0);
        EXPECT_EQ(rgba[4], 255);
        EXPECT_EQ(rgba[5], 0);
        EXPECT_EQ(rgba[7], force ? 255 : 143); // semi-transparent texel
    }
}

TEST(DuckTextureDumper, AFailedWriteStopsDumpingUntilReset)
{
    Dumping d;
    d.vram.fill(0, 0, 64, 64, 9);
    ASSERT_EQ(d.upload(0, 0, 64, 64), 1);
    // A file where the dumps folder goes: the write fails.
    test_files::write_text(d.dir / "dumps", "not a folder");
    EXPECT_EQ(d.report(draw_query(d.vram, 0, 0, 0, 0, 63, 0, 15)), 1);
    EXPECT_EQ(d.flush(), -1);
    EXPECT_EQ(d.last_message.rfind("cannot create texture dump directory: ", 0), 0u) << d.last_message;
    // The error sticks: even a draw with a larger area is refused, and each refusal repeats the
    // text of the first failure.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(d.report(draw_query(d.vram, 0, 0, 0, 0, 63, 0, 31)), -1);
        EXPECT_EQ(d.last_message.rfind("cannot create texture dump directory: ", 0), 0u);
    }
    fs::remove(d.dir / "dumps");
    // The file in the way is removed as well, since after a reset alone the next write would fail
    // again. The upload stays tracked, so the draw needs no second one.
    duck_texture_pack_reset_dump(d.p);
    EXPECT_EQ(d.report(draw_query(d.vram, 0, 0, 0, 0, 63, 0, 31)), 1);
    ASSERT_EQ(d.flush(), 1) << d.last_message;
    EXPECT_EQ(d.dumps().size(), 1u);
}

TEST(DuckTextureDumper, EightQueuedJobsHoldBackTheNinth)
{
    Dumping d;
    d.vram.fill(0, 0, 64, 64, 10);
    ASSERT_EQ(d.upload(0, 0, 64, 64), 1);
    EXPECT_EQ(d.report(draw_query(d.vram, 0, 0, 0, 0, 63, 0, 15)), 1);
    DuckWorker &w = d.p->worker;
    auto image = std::make_shared<DuckImage>();
    {
        std::lock_guard lock(w.mutex);
        for (int i = 0; i < 8; ++i)
            w.dump_queue.push_back({(d.dir / "dumps" / ("queued" + std::to_string(i) + ".png")).string(), image});
        // A stand-in worker that takes no job: it fails once the dumper waits.
        w.thread = std::thread([&w] {
            // The delay gives finalize_source time to reach its wait on the full queue before the
            // error is set.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::lock_guard inner(w.mutex);
            EXPECT_EQ(w.dump_queue.size(), 8u) << "the ninth was queued past a full queue";
            // Set under the mutex and before the notify, so that a woken waiter finds the reason.
            w.error = "stand-in worker stopped";
            w.wake.notify_all();
        });
    }
    EXPECT_FALSE(finalize_source(*d.p, d.p->uploads[0].source, true));
    EXPECT_EQ(d.p->last_error, "stand-in worker stopped");
    // Destroying a std::thread that is still joinable ends the program, so it is joined here. The
    // mutex is taken only afterwards, as the thread needs it to finish.
    w.thread.join();
    std::lock_guard lock(w.mutex);
    EXPECT_EQ(w.dump_queue.size(), 8u);
    // The queued jobs carry an empty image and the observation was never written out, so both are
    // dropped by hand, and observation_count goes to 0 with them, leaving nothing pending when the
    // pack is destroyed.
    w.dump_queue.clear();
    w.error.clear();
    d.p->last_error.clear();
    for (auto &source : d.p->retained)
        source->observations.clear();
    d.p->observation_count = 0;
}

} // namespace

namespace {

TEST(DuckTextureDumper, ADumpCopiedIntoReplacementsMatchesItsDraw)
{
    Dumping d;
    d.vram.fill(0, 0, 64, 64, 11);
    d.vram.fill(0, 480, 16, 1, 12);
    ASSERT_EQ(d.upload(0, 0, 64, 64), 1);
    const HdTextureDrawQuery q = draw_query(d.vram, 0, 0, 0, 0, 63, 0, 15);
    EXPECT_EQ(d.report(q), 1);
    ASSERT_EQ(d.flush(), 1) << d.last_message;
    const auto files = d.dumps();
    ASSERT_EQ(files.size(), 1u);
    fs::create_directories(d.dir / "replacements");
    // The dump keeps its name, which holds the key, and is in place before the second pack is
    // opened on the folder.
    fs::copy_file(files[0], d.dir / "replacements" / files[0].filename());
    DuckTexturePack *reopened = nullptr;
    char error[256] = "";
    ASSERT_EQ(duck_texture_pack_create(d.dir.path().c_str(), &reopened, error, sizeof error), 1) << error;
    ASSERT_EQ(duck_texture_pack_track_upload(reopened, 0, 0, 64, 64, d.vram.words.data(), d.vram.words.size()), 1);
    DuckTextureMatch match{};
    EXPECT_EQ(duck_texture_pack_match(reopened, &q, &match), 1);
    EXPECT_EQ(fs::path(match.name).filename(), files[0].filename());
    // The dump is never written again over itself.
    EXPECT_EQ(duck_texture_pack_dump_draw(reopened, &q, 0, error, sizeof error), 1);
    // A dump whose file already exists counts as done, so the flush succeeds.
    EXPECT_EQ(duck_texture_pack_flush_dumps(reopened, error, sizeof error), 1) << error;
    duck_texture_pack_destroy(reopened);
    EXPECT_EQ(d.dumps().size(), 1u);
}

} // namespace
