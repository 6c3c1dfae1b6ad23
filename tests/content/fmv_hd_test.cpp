// HD movie packs that the tests make: which folder is opened, which list
// lines and indexes are taken, how frames are decoded within their limits,
// and how a shown movie frame is matched, followed and answered with its HD
// frame.
#include "content/fmv_hd.h"
#include "content/fmv_hd_internal.h"

#include "fmv_pack.h"
#include "scoped_env.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using fmv_pack::Bytes;
using fmv_pack::Movie;
using test_files::ScratchDir;

constexpr int kW = 320, kH = 240;
constexpr uint32_t kTw = 16, kTh = 12;

std::string debug_json()
{
    char text[1024];
    gpu_fmv_hd_debug_json(text, sizeof text);
    return text;
}

long long json_value(const char *name)
{
    const std::string text = debug_json();
    std::smatch m;
    const std::regex field(std::string("\"") + name + "\":(-?[0-9]+)");
    // The match keeps iterators into the searched string, so text has to be a named variable that
    // outlives it. A missing field fails the test and gives -99, which differs from the -1 that
    // cur_src can hold.
    EXPECT_TRUE(std::regex_search(text, m, field)) << name << " in " << text;
    return m.empty() ? -99 : std::stoll(m[1]);
}

// By default stream sector 95 lies inside the 90 to 1000 of movie_of, but delivered sector 0 comes
// before its first entry. A version 3 match therefore needs a delivered sector of 100 or more.
FmvHdTimeline timeline(uint32_t serial, uint64_t cycle = 1000, int32_t delivered = 0, int32_t stream_lba = 95,
                       uint64_t generation = 1)
{
    FmvHdTimeline t{};
    t.guest_cycle = cycle;
    t.guest_frame = cycle / 1000;
    t.epoch = 0;
    t.stream_generation = generation;
    t.stream_lba = stream_lba;
    t.delivered_lba = delivered;
    t.decode_serial = serial;
    return t;
}

// The thumbnail of a whole source frame.
Bytes whole_thumbnail(const std::vector<uint32_t> &frame, int width = kW, int height = kH)
{
    return fmv_pack::thumbnail(frame.data(), width, 0, 0, width, height, kTw, kTh);
}

// A version-3 movie of `entries` source frames (seeds first_seed on), its
// entries shown from sector 100 + 10 e, over the whole frame.
Movie movie_of(int entries, int first_seed = 0)
{
    Movie m;
    m.thumb_w = kTw;
    m.thumb_h = kTh;
    m.first_lba = 90;
    m.last_lba = 1000;
    for (int e = 0; e < entries; ++e) {
        m.thumbs.push_back(whole_thumbnail(fmv_pack::source_frame(kW, kH, first_seed + e)));
        m.sectors.push_back(uint32_t(100 + 10 * e));
    }
    return m;
}

// An HD frame's colour from its first pixel, as 0xRRGGBB.
uint32_t colour_of(const FmvHdFrame &f)
{
    return uint32_t(f.pixels[0]) << 16 | uint32_t(f.pixels[1]) << 8 | f.pixels[2];
}

// Allows 6 steps a channel because JPEG does not keep colours exactly. Frames that exist only as
// PNG can be compared for equality.
bool near_colour(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 6)
            return false;
    return true;
}

// The opened pack is global to the process: the first lookup opens it from the environment and the
// files as they are then, and later changes count only after gpu_fmv_hd_shutdown. SetUp and
// TearDown both shut it down, so no test sees the pack of another.
class FmvHdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gpu_fmv_hd_shutdown();
        env_.set("PSX_FMV_HD_DIR", pack_.c_str()).set("PSX_FMV_HD_LEGACY", nullptr);
        // The counters are compared as differences from these values, so lookups of earlier tests
        // do not matter.
        gpu_fmv_hd_stats(&hd0_, &queries0_, &misses0_);
    }
    void TearDown() override { gpu_fmv_hd_shutdown(); }

    // Opens the pack through a lookup of a frame that matches nothing.
    void open()
    {
        const uint32_t pixel = 0;
        const FmvHdTimeline t = timeline(0);
        FmvHdFrame out{};
        gpu_fmv_hd_lookup(&pixel, 1, 1, 0, &t, &out);
    }
    // Looks the frame up until its HD frame is decoded (at most 20 s).
    int lookup_ready(const std::vector<uint32_t> &frame, const FmvHdTimeline &t, FmvHdFrame &out, int width = kW,
                     int height = kH)
    {
        // Retries go through the same counters as other lookups, so misses are checked only where
        // no retry came before.
        for (int i = 0; i < 4000; ++i) {
            if (gpu_fmv_hd_lookup(frame.data(), width, height, 0, &t, &out))
                return 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0;
    }
    // Waits until the frame's slot is no longer queued or decoding.
    int settled_state(int movie, int frame)
    {
        // The wait is 4000 times 5 ms, and -2 means that it ran out. A frame that was not
        // requested has state -1 and is returned at once.
        for (int i = 0; i < 4000; ++i) {
            const int state = fmv_hd_frame_state(movie, frame);
            if (state != kSlotQueued && state != kSlotDecoding)
                return state;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -2;
    }
    // Waits until frames [0, count) of a movie are all decoded or failed.
    void settle(int movie, int count)
    {
        // A frame not yet requested passes as well, so the lookup that queues the frames has to
        // come first.
        for (int f = 0; f < count; ++f)
            ASSERT_NE(settled_state(movie, f), -2) << "frame " << f;
    }
    uint64_t misses() const
    {
        uint64_t m = 0;
        gpu_fmv_hd_stats(nullptr, nullptr, &m);
        return m - misses0_;
    }

    // pack_ is made from dir_, so dir_ must be declared before it.
    ScratchDir dir_;
    fs::path pack_ = dir_ / "pack";
    test_support::ScopedEnv env_;
    uint64_t hd0_ = 0, queries0_ = 0, misses0_ = 0;
};

// ---- Opening ----

TEST_F(FmvHdTest, TheFolderZeroDisablesAndAnyOtherValueNamesAFolder)
{
    const test_files::WorkingFolder cwd;
    // Both folders hold a good pack under the working folder, so only the value "0" itself can
    // turn the feature off. "00" shows that the text is compared and not its number.
    for (const char *name : {"0", "00"}) {
        fmv_pack::write_movie(cwd.path() / name / "a", movie_of(1));
        fmv_pack::write_list(cwd.path() / name, "a\n");
    }
    const struct {
        const char *value;
        int enabled;
    } cases[] = {{"0", 0}, {"00", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        // The folder's name is read at opening, so the pack is closed first or the new value would
        // have no effect.
        gpu_fmv_hd_shutdown();
        env_.set("PSX_FMV_HD_DIR", c.value);
        open();
        EXPECT_EQ(json_value("init"), 1);
        EXPECT_EQ(json_value("enabled"), c.enabled);
        EXPECT_EQ(json_value("movies"), c.enabled);
    }
}

TEST_F(FmvHdTest, ListLinesThatLeaveThePackFolderAreIgnored)
{
    // Every named folder holds a good index, the pack's parent and the pack
    // itself too: only the filter keeps them out.
    for (const char *name : {"a", ".hidden", "sub/inner", "sub\\inner", "c:", "last"})
        fmv_pack::write_movie(pack_ / name, movie_of(1));
    fmv_pack::write_movie(pack_, movie_of(1));
    fmv_pack::write_movie(dir_.path(), movie_of(1));
    // An empty line, a comment, CR LF, a lone CR as line end and a last line without an end are
    // mixed in. "../pack/a" would lead back to the good folder a, but a path through the parent is
    // refused by its form.
    fmv_pack::write_list(pack_, "a\r\n\r\n# comment\n../pack/a\nsub/inner\nsub\\inner\nc:\n.\n..\n.hidden\rlast");
    open();
    EXPECT_EQ(json_value("enabled"), 1);
    EXPECT_EQ(json_value("movies"), 3) << "a, .hidden and last";
}

TEST_F(FmvHdTest, IndexesAreTakenOnlyWithinTheirRanges)
{
    // This index has a 64-byte header, two thumbnails of 16 * 12 = 192 bytes and then the sectors.
    // Entry 1's sector is thus at 64 + 384 + 4 = 452, written below as 68 + 2 * kTw * kTh. The
    // value 100 there equals entry 0's sector, and sectors must rise.
    const Bytes good = fmv_pack::index_bytes(movie_of(2));
    struct Case {
        const char *what;
        size_t offset; // a header word to change, or 0
        uint32_t value;
        bool taken;
    };
    // The cases change one word at a time. A content size of 8192 is still good and 8193 is not; a
    // content left of -1 is good and -2 is not. Last sector 89 lies one below the first, 90.
    const Case cases[] = {
        {"as written", 0, 0, true},
        {"no entries", 8, 0, false},
        {"thumbnails 64 wide", 12, 64, false}, // too short for its thumbnails then
        {"thumbnails 65 wide", 12, 65, false},
        {"thumbnails 0 high", 16, 0, false},
        {"no frames per entry", 20, 0, false},
        {"frames per entry at most", 20, 1073741823u, false}, // N x F above the limit with two entries
        {"content width 8193", 32, 8193, false},
        {"content height 8192", 36, 8192, true},
        {"reference width 8193", 40, 8193, false},
        {"content left -1", 48, uint32_t(-1), true},
        {"content left -2", 48, uint32_t(-2), false},
        {"content top 8193", 52, 8193, false},
        {"first sector -1", 56, uint32_t(-1), false},
        {"last sector before the first", 60, 89, false},
        {"equal sector neighbours", 68 + 2 * kTw * kTh, 100, false},
        {"a sector above 2^30", 68 + 2 * kTw * kTh, (1u << 30) + 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gpu_fmv_hd_shutdown();
        Bytes index = good;
        if (c.offset)
            fmv_pack::put_le32(index, c.offset, c.value);
        test_files::write_bytes(pack_ / "m" / "index.bin", index);
        fmv_pack::write_list(pack_, "m\n");
        open();
        EXPECT_EQ(json_value("movies"), c.taken ? 1 : 0);
    }
}

TEST_F(FmvHdTest, ShortIndexesAndTheLegacyVersionAreRefused)
{
    const Bytes v3 = fmv_pack::index_bytes(movie_of(1));
    Movie legacy = movie_of(1);
    legacy.version = 2;
    const Bytes v2 = fmv_pack::index_bytes(legacy);
    struct Case {
        const char *what;
        Bytes index;
        const char *legacy_switch;
        bool taken;
    };
    // An index shorter than its header asks for is refused, while bytes behind it are ignored. The
    // switch must be exactly "1": "12" begins with it and still does not count. A change to byte
    // 7, inside the magic, is refused even with the switch on.
    const Case cases[] = {
        {"63 bytes of version 3", Bytes(v3.begin(), v3.begin() + 63), nullptr, false},
        {"version 3 one byte short", Bytes(v3.begin(), v3.end() - 1), nullptr, false},
        {"version 3 with extra bytes", [&] { Bytes b = v3; b.push_back(7); return b; }(), nullptr, true},
        {"version 2 without the switch", v2, nullptr, false},
        {"version 2 with the switch 12", v2, "12", false},
        {"version 2 with the switch 1", v2, "1", true},
        {"55 bytes of version 2", Bytes(v2.begin(), v2.begin() + 55), "1", false},
        {"another magic", [&] { Bytes b = v3; b[7] = '4'; return b; }(), "1", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gpu_fmv_hd_shutdown();
        env_.set("PSX_FMV_HD_LEGACY", c.legacy_switch);
        test_files::write_bytes(pack_ / "m" / "index.bin", c.index);
        fmv_pack::write_list(pack_, "m\n");
        open();
        EXPECT_EQ(json_value("movies"), c.taken ? 1 : 0);
    }
}

// ---- Decoding ----

TEST_F(FmvHdTest, FramesAreDecodedFromTheJpegFirstAndElseThePng)
{
    Movie m = movie_of(3);
    fmv_pack::write_movie(pack_ / "m", m);
    fmv_pack::write_list(pack_, "m\n");
    // The two files of frame 0 differ in size and colour, so the size of the answer tells which
    // one was decoded.
    fmv_pack::write_jpeg_frame(pack_ / "m", 0, 64, 36, 0x2080C0);
    fmv_pack::write_png_frame(pack_ / "m", 0, 8, 8, 0xFF0000); // behind the JPEG
    fmv_pack::write_png_frame(pack_ / "m", 1, 48, 27, 0x40E020);
    const struct {
        int seed;
        int width, height;
        uint32_t colour;
    } cases[] = {{0, 64, 36, 0x2080C0}, {1, 48, 27, 0x40E020}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seed);
        FmvHdFrame out{};
        ASSERT_EQ(lookup_ready(fmv_pack::source_frame(kW, kH, c.seed), timeline(uint32_t(c.seed + 1), 1000, 100 + 10 * c.seed), out), 1);
        EXPECT_EQ(out.width, c.width);
        EXPECT_EQ(out.height, c.height);
        EXPECT_TRUE(near_colour(colour_of(out), c.colour)) << std::hex << colour_of(out);
        // A match whose frame is not ready may be answered with a decoded one up to two frames
        // before it, so frame 1 must be settled before the next case looks it up.
        settle(0, 2);
    }
    // This frame was not looked up itself; the lookups of the earlier ones queued it ahead.
    EXPECT_EQ(settled_state(0, 2), kSlotFailed) << "frame 2 has no file";
}

TEST_F(FmvHdTest, AFrameWiderThan8192PixelsFailsItsSlot)
{
    fmv_pack::write_movie(pack_ / "m", movie_of(2));
    fmv_pack::write_list(pack_, "m\n");
    fs::create_directories(pack_ / "m" / "frames");
    test_files::write_bytes(fmv_pack::frame_file(pack_ / "m", 0, "png"), fmv_pack::grey_png(8193, 1));
    test_files::write_bytes(fmv_pack::frame_file(pack_ / "m", 1, "png"), fmv_pack::grey_png(8192, 1));
    FmvHdFrame out{};
    const FmvHdTimeline t = timeline(1, 1000, 100);
    // One lookup is enough for both files: it matches frame 0 and queues frame 1 ahead.
    EXPECT_EQ(gpu_fmv_hd_lookup(fmv_pack::source_frame(kW, kH, 0).data(), kW, kH, 0, &t, &out), 0);
    EXPECT_EQ(settled_state(0, 0), kSlotFailed);
    EXPECT_EQ(settled_state(0, 1), kSlotReady) << "8192 pixels is within the limit";
    EXPECT_EQ(misses(), 0u) << "a match whose frame is not ready counts no miss";
}

// A frame of exactly 256 MiB of pixels is decoded; while it is held, a
// frame of one pixel more than the budget allows is not.
TEST_F(FmvHdTest, AFramePastTheDecodedBudgetIsNotDecoded)
{
    // A lookup queues 28 frames from its own on, here 0 to 27, so frame 28 is the first one left
    // out.
    constexpr int kLast = 28; // beyond the first lookup's prefetch
    fmv_pack::write_movie(pack_ / "m", movie_of(kLast + 1));
    fmv_pack::write_list(pack_, "m\n");
    fs::create_directories(pack_ / "m" / "frames");
    // 8192 * 8192 * 4 = 268435456 bytes are the whole 256 MiB, so not one further pixel fits while
    // this frame is held.
    test_files::write_bytes(fmv_pack::frame_file(pack_ / "m", 0, "png"), fmv_pack::grey_png(8192, 8192));
    test_files::write_bytes(fmv_pack::frame_file(pack_ / "m", kLast, "png"), fmv_pack::grey_png(1, 1));
    FmvHdFrame out{};
    ASSERT_EQ(lookup_ready(fmv_pack::source_frame(kW, kH, 0), timeline(1, 1000, 100), out), 1);
    EXPECT_EQ(out.width, 8192);
    EXPECT_EQ(fmv_hd_frame_state(0, kLast), -1) << "not requested yet";
    const FmvHdTimeline t = timeline(2, 2000, 100 + 10 * kLast);
    EXPECT_EQ(gpu_fmv_hd_lookup(fmv_pack::source_frame(kW, kH, kLast).data(), kW, kH, 0, &t, &out), 0)
        << "nothing ready within two frames before it";
    EXPECT_EQ(settled_state(0, kLast), kSlotFailed);
    // Alone, the small frame decodes.
    gpu_fmv_hd_shutdown();
    // The shutdown has released frame 0. That the same file decodes now shows that the failure
    // above came from the budget.
    ASSERT_EQ(lookup_ready(fmv_pack::source_frame(kW, kH, kLast), t, out), 1);
    EXPECT_EQ(out.width, 1);
}

TEST_F(FmvHdTest, ShutdownWhileDecodingJoinsAndTheNextLookupReopens)
{
    Movie m = movie_of(40);
    m.frames_per_entry = 1;
    fmv_pack::write_movie(pack_ / "m", m);
    fmv_pack::write_list(pack_, "m\n");
    for (int f = 0; f < 40; ++f)
        fmv_pack::write_png_frame(pack_ / "m", f, 640, 360, 0x102030u * uint32_t(f % 7 + 1));
    const std::vector<uint32_t> frame = fmv_pack::source_frame(kW, kH, 0);
    FmvHdFrame out{};
    for (int round = 0; round < 3; ++round) {
        const FmvHdTimeline t = timeline(1, 1000, 100);
        gpu_fmv_hd_lookup(frame.data(), kW, kH, 0, &t, &out); // 28 frames queued
        const auto start = std::chrono::steady_clock::now();
        // Frames are still queued or being decoded here, so this has to stop the work midway and
        // wait for the thread to end.
        gpu_fmv_hd_shutdown();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        // Reading the state does not open the pack again; only a lookup does.
        EXPECT_EQ(json_value("init"), 0);
        EXPECT_EQ(json_value("movies"), 0);
    }
    ASSERT_EQ(lookup_ready(frame, timeline(1, 1000, 100), out), 1);
    EXPECT_EQ(json_value("enabled"), 1);
    EXPECT_EQ(out.width, 640);
}

// ---- Matching ----

TEST_F(FmvHdTest, AmongEqualDistancesTheEarlierEntryIsTaken)
{
    Movie m = movie_of(4);
    // Version 2 matches without sectors: timeline(1) has delivered sector 0, at which no entry of
    // a version 3 movie from sector 100 on could match.
    m.version = 2;
    // Entries 1 and 2 are now both at distance 0 from the shown frame. The colour tells which was
    // taken: 0x202020 for entry 1, 0x303030 for entry 2.
    m.thumbs[2] = m.thumbs[1];
    env_.set("PSX_FMV_HD_LEGACY", "1");
    fmv_pack::write_movie(pack_ / "m", m);
    fmv_pack::write_list(pack_, "m\n");
    for (int f = 0; f < 4; ++f)
        fmv_pack::write_png_frame(pack_ / "m", f, 16, 16, 0x101010u * uint32_t(f + 1));
    FmvHdFrame out{};
    ASSERT_EQ(lookup_ready(fmv_pack::source_frame(kW, kH, 1), timeline(1), out), 1);
    EXPECT_EQ(json_value("cur_src"), 1);
    EXPECT_EQ(json_value("last_best_dist"), 0);
    EXPECT_EQ(colour_of(out), 0x202020u);
}

// The picture is 176 reference rows at row 32 of 240; the game shows it 8
// rows lower.
TEST_F(FmvHdTest, APictureShiftedEightRowsIsFoundWithPlusEightAndFollowedWithIt)
{
    // The picture fills rows 32 to 207 of the reference. Shown 8 rows lower it fills rows 40 to
    // 215 and is still whole within 240.
    constexpr int kPicH = 176, kTop = 32;
    Movie m;
    m.version = 2;
    m.thumb_w = kTw;
    m.thumb_h = kTh;
    m.content_h = kPicH;
    m.ref_w = kW;
    m.ref_h = kH;
    m.top = kTop;
    std::vector<std::vector<uint32_t>> pictures;
    for (int e = 0; e < 3; ++e) {
        pictures.push_back(fmv_pack::source_frame(kW, kPicH, e));
        // The thumbnail covers the picture alone, so a lookup must cut the same rows out of the
        // shown frame to reach distance 0.
        m.thumbs.push_back(fmv_pack::thumbnail(pictures.back().data(), kW, 0, 0, kW, kPicH, kTw, kTh));
        fmv_pack::write_png_frame(pack_ / "m", e, 32, 32, 0x303030u * uint32_t(e + 1));
    }
    env_.set("PSX_FMV_HD_LEGACY", "1");
    fmv_pack::write_movie(pack_ / "m", m);
    fmv_pack::write_list(pack_, "m\n");
    const std::vector<uint32_t> shown0 = fmv_pack::letterboxed(pictures[0], kW, kPicH, kH, kTop + 8);
    // The unshifted placement is off, neither so close that no other is
    // tried nor so far.
    const Bytes unshifted = fmv_pack::thumbnail(shown0.data(), kW, 0, kTop, kW, kPicH, kTw, kTh);
    // Checks the test's own picture: outside 5 to 27 the lookup would not go through the search
    // among shifts that this test is about.
    const uint32_t off = fmv_pack::distance(unshifted, m.thumbs[0]);
    ASSERT_GT(off, 4u);
    ASSERT_LE(off, 27u);
    FmvHdFrame out{};
    ASSERT_EQ(lookup_ready(shown0, timeline(1), out), 1);
    EXPECT_EQ(json_value("cur_src"), 0);
    EXPECT_EQ(json_value("dy"), 8);
    EXPECT_EQ(colour_of(out), 0x303030u);
    settle(0, 3);
    // The next source frame, shown the same way, is followed with dy 8: the
    // follow pass's one placement finds it exactly.
    const std::vector<uint32_t> shown1 = fmv_pack::letterboxed(pictures[1], kW, kPicH, kH, kTop + 8);
    ASSERT_EQ(lookup_ready(shown1, timeline(2, 2000), out), 1);
    EXPECT_EQ(json_value("cur_src"), 1);
    EXPECT_EQ(json_value("last_best_dist"), 0);
    EXPECT_EQ(json_value("dy"), 8);
    EXPECT_EQ(colour_of(out), 0x606060u);
}

TEST_F(FmvHdTest, FramesDeliveredBeforeTheFirstSectorEntryNeverMatch)
{
    fmv_pack::write_movie(pack_ / "m", movie_of(3));
    fmv_pack::write_list(pack_, "m\n");
    fmv_pack::write_png_frame(pack_ / "m", 0, 8, 8, 0x112233);
    const std::vector<uint32_t> frame = fmv_pack::source_frame(kW, kH, 0);
    FmvHdFrame out{};
    for (uint32_t serial = 1; serial <= 5; ++serial) {
        // The picture is that of entry 0, so only sector 99, one short of 100, keeps it from
        // matching. Each round has a new decode serial and counts one miss.
        const FmvHdTimeline t = timeline(serial, 1000 * serial, 99, 95);
        EXPECT_EQ(gpu_fmv_hd_lookup(frame.data(), kW, kH, 0, &t, &out), 0);
        // 4294967295 is the largest 32-bit value, which stands while no distance has been taken.
        EXPECT_EQ(json_value("last_best_dist"), 4294967295ll) << "no entry took part";
    }
    EXPECT_EQ(misses(), 5u);
    EXPECT_EQ(json_value("cur_src"), -1);
    // From sector 100 on, entry 0 is shown.
    ASSERT_EQ(lookup_ready(frame, timeline(6, 6000, 100, 95), out), 1);
    EXPECT_EQ(json_value("cur_src"), 0);
}

TEST_F(FmvHdTest, TwoFramesPerEntryAtFifteenEntriesASecondTakeTheSecondAfterAThirtiethOfASecond)
{
    Movie m = movie_of(2);
    m.frames_per_entry = 2;
    // An entry lasts 1/15 s and holds two HD frames, so the second is due after 1/30 s, or
    // 33868800 / 30 = 1128960 guest cycles. Entry 1 holds HD frames 2 and 3, whose colours are 30
    // and 40 times 0x010203.
    m.rate_num = 15;
    m.rate_den = 0; // reads as 1
    fmv_pack::write_movie(pack_ / "m", m);
    fmv_pack::write_list(pack_, "m\n");
    for (int f = 0; f < 4; ++f)
        fmv_pack::write_png_frame(pack_ / "m", f, 8, 8, 0x010203u * uint32_t(f + 1) * 10);
    const std::vector<uint32_t> frame = fmv_pack::source_frame(kW, kH, 1);
    constexpr uint64_t kStart = 5000000, kThirtieth = 33868800 / 30;
    // The first present sets the start. The decode serial stays 1, so the others are later
    // presents of the same source frame. One cycle before the thirtieth still gives frame 2, and
    // ten thirtieths on the entry stays at its last frame, 3.
    const struct {
        uint64_t cycle;
        uint32_t colour; // of HD frame 2 or 3
    } cases[] = {{kStart, 0x1E3C5A}, {kStart + kThirtieth - 1, 0x1E3C5A}, {kStart + kThirtieth, 0x285078},
                 {kStart + 10 * kThirtieth, 0x285078}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cycle - kStart);
        FmvHdFrame out{};
        ASSERT_EQ(lookup_ready(frame, timeline(1, c.cycle, 110), out), 1);
        EXPECT_EQ(colour_of(out), c.colour);
        settle(0, 4); // a frame not yet decoded would answer the one before it
    }
}

// Two movies of the same pictures: the one the follow pass holds stays
// while the stream goes on; a seek (new stream generation) searches again,
// and among equal distances the earlier movie wins.
TEST_F(FmvHdTest, AStreamGenerationChangeDropsTheMatch)
{
    Movie early = movie_of(2), late = movie_of(2);
    // Sector 60 lies in the late movie's 50 to 1000 but not in the early one's 140 to 1000, while
    // sector 150 lies in both. The second lookup could thus go to either movie, and only following
    // keeps it with the late one.
    early.first_lba = 140;
    late.first_lba = 50;
    fmv_pack::write_movie(pack_ / "early", early);
    fmv_pack::write_movie(pack_ / "late", late);
    fmv_pack::write_list(pack_, "early\nlate\n");
    for (int f = 0; f < 2; ++f) {
        // Both frames of a movie have the same colour, so the colour names the movie.
        fmv_pack::write_png_frame(pack_ / "early", f, 8, 8, 0x0000F0);
        fmv_pack::write_png_frame(pack_ / "late", f, 8, 8, 0xF00000);
    }
    const std::vector<uint32_t> frame0 = fmv_pack::source_frame(kW, kH, 0);
    const std::vector<uint32_t> frame1 = fmv_pack::source_frame(kW, kH, 1);
    FmvHdFrame out{};
    ASSERT_EQ(lookup_ready(frame0, timeline(1, 1000, 100, 60, 1), out), 1);
    EXPECT_EQ(colour_of(out), 0xF00000u) << "only the late movie holds sector 60";
    settle(1, 2);
    ASSERT_EQ(lookup_ready(frame1, timeline(2, 2000, 110, 150, 1), out), 1);
    EXPECT_EQ(colour_of(out), 0xF00000u) << "followed";
    const uint64_t serial = out.serial;
    // Picture, sectors and decode serial are those of the lookup before; only the generation, and
    // with it the cycle, has moved on.
    ASSERT_EQ(lookup_ready(frame1, timeline(2, 3000, 110, 150, 2), out), 1);
    EXPECT_EQ(colour_of(out), 0x0000F0u) << "searched again: the earlier movie";
    EXPECT_NE(out.serial, serial);
}

TEST_F(FmvHdTest, RepeatedPresentsOfOneFrameKeepItsSerial)
{
    fmv_pack::write_movie(pack_ / "m", movie_of(2));
    fmv_pack::write_list(pack_, "m\n");
    fmv_pack::write_png_frame(pack_ / "m", 0, 8, 8, 0x445566);
    fmv_pack::write_png_frame(pack_ / "m", 1, 8, 8, 0x778899);
    const std::vector<uint32_t> frame = fmv_pack::source_frame(kW, kH, 0);
    FmvHdFrame first{}, again{};
    ASSERT_EQ(lookup_ready(frame, timeline(1, 1000, 100), first), 1);
    // The cycle moves on but the decode serial does not, so this is a repeated present. It must
    // give the same pixels under the same serial, as a new serial stands for a new copy.
    ASSERT_EQ(lookup_ready(frame, timeline(1, 2000, 100), again), 1);
    EXPECT_EQ(again.serial, first.serial);
    EXPECT_EQ(again.pixels, first.pixels);
    // Nothing shown in between: the same frame is copied afresh.
    gpu_fmv_hd_reset_tracking();
    ASSERT_EQ(lookup_ready(frame, timeline(1, 3000, 100), again), 1);
    EXPECT_EQ(again.serial, first.serial + 1);
    uint64_t hd = 0, queries = 0;
    gpu_fmv_hd_stats(&hd, &queries, nullptr);
    // Only answered lookups count, so each lookup_ready adds one, however often it had to retry.
    EXPECT_EQ(hd - hd0_, 3u);
}

TEST_F(FmvHdTest, LookupsWithoutAnEnabledPackOrWithBadArgumentsCountNothing)
{
    const std::vector<uint32_t> frame = fmv_pack::source_frame(kW, kH, 0);
    const FmvHdTimeline t = timeline(1);
    FmvHdFrame out{};
    // This lookup opens the pack, finds no list and leaves it disabled. The files written
    // afterwards are not looked for until a shutdown.
    EXPECT_EQ(gpu_fmv_hd_lookup(frame.data(), kW, kH, 0, &t, &out), 0) << "no list";
    EXPECT_EQ(json_value("init"), 1);
    EXPECT_EQ(json_value("enabled"), 0);
    fmv_pack::write_movie(pack_ / "m", movie_of(1));
    fmv_pack::write_list(pack_, "m\n");
    EXPECT_EQ(gpu_fmv_hd_lookup(frame.data(), kW, kH, 0, &t, &out), 0) << "opened once only";
    gpu_fmv_hd_shutdown();
    // The next three calls are refused for one argument each: the width, the pixels and the
    // output.
    EXPECT_EQ(gpu_fmv_hd_lookup(frame.data(), 16385, 1, 0, &t, &out), 0);
    EXPECT_EQ(gpu_fmv_hd_lookup(nullptr, kW, kH, 0, &t, &out), 0);
    EXPECT_EQ(gpu_fmv_hd_lookup(frame.data(), kW, kH, 0, &t, nullptr), 0);
    // The pack is enabled by now, so the refusals come from the arguments and not from a pack that
    // did not open.
    EXPECT_EQ(json_value("enabled"), 1);
    uint64_t queries = 0;
    gpu_fmv_hd_stats(nullptr, &queries, nullptr);
    EXPECT_EQ(queries, queries0_);
    EXPECT_EQ(misses(), 0u);
}

} // namespace
