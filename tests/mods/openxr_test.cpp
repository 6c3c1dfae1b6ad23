// The OpenXR state holders of a build without an OpenXR backend: enabling
// is refused, disabling names the backend as not compiled, no session
// becomes active, surfaces are validated but kept only while a backend
// would track with a frame open, the input and hand records go only to
// records of their size, the frame calls answer 0, and the mod runtime's
// request is refused while a render pass runs or a frame is open.
#include "core/bus/psx_mod_memory.h"
#include "mods/openxr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Checks the OpenXR state layer from outside, through its statistics, hand, input and surface
// calls. Enabling is refused in this build, so tests that need a tracking backend with an open
// frame write those flags straight into the statistics with psx_openxr_stats_set. Surfaces then
// pass through validation, the frame check and a buffer kept per eye before they can be read back.
// Statistics, sequences, buffers and the allocator hook are global, which is why the fixture
// resets around each test.
class OpenXrState : public ::testing::Test {
protected:
    void SetUp() override { psx_openxr_reset(); }
    void TearDown() override
    {
        g_psx_render_pass_active = 0;
        // The allocator hook stays in place until it is replaced. Left on the failing one, a later
        // test could not grow a surface buffer.
        psx_openxr_test_set_alloc(nullptr);
        psx_openxr_reset();
    }

    static PsxOpenXrStats stats()
    {
        PsxOpenXrStats s{};
        psx_openxr_stats(&s);
        return s;
    }
    // Reads the hand generation without advancing it, so callers can take differences between two
    // readings. The size must be filled in first or the query is refused, and each reading also
    // checks that no hand sample exists.
    static uint64_t hands_sequence()
    {
        PsxOpenXrHands h{};
        h.size = kOpenXrHandsSize;
        EXPECT_EQ(psx_openxr_hands(&h), 1);
        EXPECT_EQ(h.age_ms, kOpenXrNoSample);
        return h.sequence;
    }
    // Statistics as a backend tracking with a frame open would hold them.
    static void open_frame(bool tracking = true, bool frame_open = true)
    {
        // The whole statistics record is replaced, so the upload and failure counters restart at 0
        // here. The session flags stay 0 as well, which shows that keeping a surface depends on
        // tracking and the open frame, not on an active session.
        PsxOpenXrStats s{};
        s.tracking = tracking;
        s.frame_open = frame_open;
        psx_openxr_stats_set(&s);
    }
};

// A valid 64 x 64 surface over pixels whose bytes count up.
struct SurfaceImage {
    std::vector<uint8_t> pixels;
    PsxOpenXrSurface surface{};

    // The first byte shifts the counting pattern so that images can be told apart; values wrap at
    // 256. The default side of 64 gives 64 * 64 * 4 = 16384 bytes.
    explicit SurfaceImage(uint32_t side = 64, uint32_t eye = 0, uint8_t first = 0)
        : pixels(size_t(side) * side * 4)
    {
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t(first + i);
        surface.size = kOpenXrSurfaceSize;
        surface.eye = eye;
        surface.width = side;
        surface.height = side;
        surface.position_m[2] = -1.5f;
        surface.orientation_xyzw[3] = 1.0f;
        surface.quad_width_m = 0.5f;
        surface.quad_height_m = 0.5f;
        // Points into this object's own vector, so a resize of the vector may leave it dangling
        // and it must then be set again.
        surface.pixels = pixels.data();
    }
};

// The size tells the layer which record it is handed; with any other value psx_openxr_surface_get
// writes nothing.
PsxOpenXrSurface sized_surface()
{
    PsxOpenXrSurface s{};
    s.size = kOpenXrSurfaceSize;
    return s;
}

TEST_F(OpenXrState, OnlyADisableIsAcceptedAndNoSessionBecomesActive)
{
    EXPECT_EQ(stats().stage, nullptr);
    // Enabling comes again after a disable, to show that an accepted disable does not open the way
    // for a later enable.
    for (const int on : {1, 0, 1}) {
        EXPECT_EQ(psx_openxr_enable(on), on ? 0 : 1) << on;
        EXPECT_EQ(psx_openxr_session_active(), 0) << on;
        EXPECT_STREQ(stats().stage, "not_compiled") << on;
        EXPECT_EQ(stats().compiled, 0u);
        EXPECT_EQ(stats().running, 0u);
    }
}

TEST_F(OpenXrState, ASessionIsActiveOnlyWithAllFourSessionFlags)
{
    // The active row carries state 0 while the refused rows carry 4, so the answer is shown to
    // follow the four flags and not the state word.
    const struct {
        uint32_t compiled, enabled, initialized, running, state;
        int active;
    } cases[] = {
        {1, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 4, 0}, {1, 0, 1, 1, 4, 0},
        {1, 1, 0, 1, 4, 0}, {1, 1, 1, 0, 4, 0}, {0, 0, 0, 0, 4, 0},
    };
    for (const auto &c : cases) {
        PsxOpenXrStats s{};
        s.compiled = c.compiled;
        s.enabled = c.enabled;
        s.initialized = c.initialized;
        s.running = c.running;
        s.state = c.state;
        psx_openxr_stats_set(&s);
        EXPECT_EQ(psx_openxr_session_active(), c.active)
            << c.compiled << c.enabled << c.initialized << c.running;
    }
}

TEST_F(OpenXrState, RecentringAndResetsAdvanceTheHandSequence)
{
    const uint64_t start = hands_sequence();
    EXPECT_EQ(psx_openxr_recenter(), start + 1);
    EXPECT_EQ(psx_openxr_recenter(), start + 2);
    // A disable also moves the hand generation on by one, so the total after two recentres is
    // start + 3.
    psx_openxr_enable(0);
    EXPECT_EQ(hands_sequence(), start + 3);
    PsxOpenXrHands wrong{};
    wrong.size = 96;
    EXPECT_EQ(psx_openxr_hands(&wrong), 0);
    EXPECT_EQ(wrong.sequence, 0u) << "nothing copied";
    EXPECT_EQ(psx_openxr_hands(nullptr), 0);
}

TEST_F(OpenXrState, EachInputQueryAdvancesTheSequenceAndClearsTheHands)
{
    PsxOpenXrInput first{}, second{};
    first.size = second.size = kOpenXrInputSize;
    // Taken before the two queries. Each adds one generation, which gives hands + 2 below.
    const uint64_t hands = hands_sequence();
    ASSERT_EQ(psx_openxr_input(&first), 1);
    ASSERT_EQ(psx_openxr_input(&second), 1);
    EXPECT_EQ(second.sequence, first.sequence + 1);
    EXPECT_EQ(second.size, kOpenXrInputSize);
    EXPECT_EQ(second.active[0] | second.active[1] | second.buttons[0] | second.buttons[1], 0u) << "neutral input";
    EXPECT_EQ(hands_sequence(), hands + 2) << "each query clears the hands as a recentre does";
    // The snapshot call needs no size set beforehand, unlike psx_openxr_input, and returns the
    // last answered record byte for byte.
    PsxOpenXrInput snapshot{};
    psx_openxr_input_snapshot(&snapshot);
    EXPECT_EQ(std::memcmp(&snapshot, &second, sizeof snapshot), 0);

    for (const uint32_t size : {0u, 95u, 97u, 240u}) {
        PsxOpenXrInput wrong{};
        wrong.size = size;
        // A marker value, so that even a write of 0 by a refused query would show.
        wrong.sequence = 77;
        EXPECT_EQ(psx_openxr_input(&wrong), 0) << size;
        EXPECT_EQ(wrong.sequence, 77u) << "nothing written";
    }
    EXPECT_EQ(psx_openxr_input(nullptr), 0);
    psx_openxr_input_snapshot(&snapshot);
    EXPECT_EQ(snapshot.sequence, second.sequence) << "a refused query counts nothing";
}

TEST_F(OpenXrState, ShutdownClearsOnlyTheEnabledWordOfTheStatistics)
{
    PsxOpenXrStats filled;
    // A non-zero pattern in all words makes any field that shutdown clears visible in the
    // comparison below.
    std::memset(&filled, 0x5A, sizeof filled);
    // The pattern is no usable address, so the two pointer fields get real values before the
    // record is handed over.
    filled.stage = "running";
    filled.last_failure = nullptr;
    psx_openxr_stats_set(&filled);
    const uint64_t hands = hands_sequence();
    PsxOpenXrInput in{};
    in.size = kOpenXrInputSize;
    ASSERT_EQ(psx_openxr_input(&in), 1);

    // The return value is the new hand generation: one step for the input query above and one for
    // the shutdown itself.
    EXPECT_EQ(psx_openxr_shutdown(), hands + 2) << "the input query took one generation";
    EXPECT_EQ(hands_sequence(), hands + 2);
    PsxOpenXrStats expected = filled;
    expected.enabled = 0;
    const PsxOpenXrStats after = stats();
    EXPECT_EQ(std::memcmp(&after, &expected, sizeof after), 0);
    // Shutdown zeroes the input sequence but leaves the size, so the cleared record is still a
    // well-formed one.
    psx_openxr_input_snapshot(&in);
    EXPECT_EQ(in.sequence, 0u) << "the input record is cleared";
    EXPECT_EQ(in.size, kOpenXrInputSize);

    psx_openxr_enable(0);
    EXPECT_STREQ(stats().stage, "not_compiled");
    EXPECT_EQ(stats().state, 0u) << "enabling zeroes the statistics";
}

TEST_F(OpenXrState, SurfaceDescriptorsAreCheckedFieldByField)
{
    using Edit = std::function<void(PsxOpenXrSurface &)>;
    // Ordered comparisons with NaN are false, so a check written as \"refuse when too large\"
    // would let it through. The cases capture this value, which is why the edits are std::function
    // objects and not plain function pointers.
    const float nan = std::nanf("");
    // The limits are tested on both sides: 1024 passes and 1025 fails, a position of 100 passes
    // and 100.5 fails. The rotation is judged by its squared length, where 1.005 is near enough to
    // 1 and 0.98 or 1.02 is not.
    const struct {
        const char *what;
        Edit edit;
        int valid;
    } cases[] = {
        {"as made", [](PsxOpenXrSurface &) {}, 1},
        {"size 63", [](PsxOpenXrSurface &s) { s.size = 63; }, 0},
        {"size 65", [](PsxOpenXrSurface &s) { s.size = 65; }, 0},
        {"eye 1", [](PsxOpenXrSurface &s) { s.eye = 1; }, 1},
        {"eye 2", [](PsxOpenXrSurface &s) { s.eye = 2; }, 0},
        {"width 0", [](PsxOpenXrSurface &s) { s.width = 0; }, 0},
        {"width 1024", [](PsxOpenXrSurface &s) { s.width = 1024; }, 1},
        {"width 1025", [](PsxOpenXrSurface &s) { s.width = 1025; }, 0},
        {"height 0", [](PsxOpenXrSurface &s) { s.height = 0; }, 0},
        {"height 1025", [](PsxOpenXrSurface &s) { s.height = 1025; }, 0},
        {"head-locked", [](PsxOpenXrSurface &s) { s.flag = 1; }, 1},
        {"flag 2", [](PsxOpenXrSurface &s) { s.flag = 2; }, 0},
        {"position 100 away", [](PsxOpenXrSurface &s) { s.position_m[0] = -100.0f; }, 1},
        {"position 100.5 away", [](PsxOpenXrSurface &s) { s.position_m[1] = 100.5f; }, 0},
        {"position not a number", [nan](PsxOpenXrSurface &s) { s.position_m[2] = nan; }, 0},
        {"quaternion squared length 1.02", [](PsxOpenXrSurface &s) { s.orientation_xyzw[3] = std::sqrt(1.02f); }, 0},
        {"quaternion squared length 0.98", [](PsxOpenXrSurface &s) { s.orientation_xyzw[3] = std::sqrt(0.98f); }, 0},
        {"quaternion squared length 1.005", [](PsxOpenXrSurface &s) { s.orientation_xyzw[3] = std::sqrt(1.005f); },
         1},
        {"quaternion infinite", [](PsxOpenXrSurface &s) { s.orientation_xyzw[0] = INFINITY; }, 0},
        {"quad 2 m wide", [](PsxOpenXrSurface &s) { s.quad_width_m = 2.0f; }, 1},
        {"quad 2.5 m wide", [](PsxOpenXrSurface &s) { s.quad_width_m = 2.5f; }, 0},
        {"quad 0.0005 m high", [](PsxOpenXrSurface &s) { s.quad_height_m = 0.0005f; }, 0},
        {"quad height not a number", [nan](PsxOpenXrSurface &s) { s.quad_height_m = nan; }, 0},
        {"no pixels", [](PsxOpenXrSurface &s) { s.pixels = nullptr; }, 0},
    };
    SurfaceImage image;
    for (const auto &c : cases) {
        // A fresh copy per case, so that edits do not add up; the pixel pointer still refers to
        // the shared image.
        PsxOpenXrSurface s = image.surface;
        c.edit(s);
        // Only the descriptor may be judged here. The 1024 wide case describes 1024 * 64 * 4 =
        // 262144 bytes over a buffer of 16384, so touching the pixels would read past its end.
        EXPECT_EQ(psx_openxr_surface_valid(&s), c.valid) << c.what;
    }
    EXPECT_EQ(psx_openxr_surface_valid(nullptr), 0);
}

TEST_F(OpenXrState, WithoutABackendAValidSurfaceIsRefused)
{
    SurfaceImage image;
    psx_openxr_enable(1);
    // Shows the descriptor itself is good, so the refusal that follows is due to the absent frame.
    ASSERT_EQ(psx_openxr_surface_valid(&image.surface), 1);
    EXPECT_EQ(psx_openxr_surface(&image.surface), 0);
    PsxOpenXrSurface out = sized_surface();
    EXPECT_EQ(psx_openxr_surface_get(0, &out), 0);
    EXPECT_EQ(stats().surface_uploads, 0u);
}

TEST_F(OpenXrState, SurfacesAreKeptOnlyWhileTrackingWithAFrameOpen)
{
    const struct {
        bool tracking, frame_open;
        int kept;
    } cases[] = {{true, true, 1}, {true, false, 0}, {false, true, 0}, {false, false, 0}};
    for (const auto &c : cases) {
        psx_openxr_reset();
        open_frame(c.tracking, c.frame_open);
        SurfaceImage image;
        EXPECT_EQ(psx_openxr_surface(&image.surface), c.kept) << c.tracking << c.frame_open;
        // Opening the frame state replaced the counters, so each case counts from 0 and a refused
        // surface leaves the count there.
        EXPECT_EQ(stats().surface_uploads, uint64_t(c.kept));
    }
}

TEST_F(OpenXrState, AKeptSurfaceIsTheLayersOwnCopyOfItsCheckedSides)
{
    open_frame();
    SurfaceImage image(16, 1, 3);
    image.pixels.resize(image.pixels.size() + 64, 0xEE); // beyond the declared sides
    // The resize may have moved the bytes, so the descriptor has to be pointed at them again.
    image.surface.pixels = image.pixels.data();
    ASSERT_EQ(psx_openxr_surface(&image.surface), 1);
    // The first 16 * 16 * 4 = 1024 bytes are saved before the caller's buffer is overwritten, as
    // the reference for what the layer must have kept.
    const std::vector<uint8_t> sent(image.pixels.begin(), image.pixels.begin() + 16 * 16 * 4);
    std::fill(image.pixels.begin(), image.pixels.end(), 0); // the caller reuses its buffer

    PsxOpenXrSurface out = sized_surface();
    EXPECT_EQ(psx_openxr_surface_get(0, &out), 0) << "eye 0 holds nothing";
    ASSERT_EQ(psx_openxr_surface_get(1, &out), 1);
    EXPECT_NE(out.pixels, image.pixels.data());
    EXPECT_EQ(out.width, 16u);
    EXPECT_EQ(out.eye, 1u);
    EXPECT_EQ(out.position_m[2], -1.5f);
    const auto *kept = static_cast<const uint8_t *>(out.pixels);
    EXPECT_EQ(std::vector<uint8_t>(kept, kept + sent.size()), sent);

    // A descriptor read back and handed in again copies the layer's own pixels.
    ASSERT_EQ(psx_openxr_surface(&out), 1);
    // Source and destination were the same eye's buffer in that call, so the pixels must come
    // through a copy onto themselves unchanged.
    PsxOpenXrSurface again = sized_surface();
    ASSERT_EQ(psx_openxr_surface_get(1, &again), 1);
    kept = static_cast<const uint8_t *>(again.pixels);
    EXPECT_EQ(std::vector<uint8_t>(kept, kept + sent.size()), sent);

    // A larger image grows the buffer; its pixels are the new ones.
    SurfaceImage larger(32, 1, 9);
    // 32 * 32 * 4 = 4096 bytes do not fit the 1024 the eye held so far.
    ASSERT_EQ(psx_openxr_surface(&larger.surface), 1);
    ASSERT_EQ(psx_openxr_surface_get(1, &again), 1);
    kept = static_cast<const uint8_t *>(again.pixels);
    EXPECT_EQ(std::vector<uint8_t>(kept, kept + larger.pixels.size()), larger.pixels);
    EXPECT_EQ(stats().surface_uploads, 3u);
    EXPECT_EQ(stats().surface_failures, 0u);
}

// Stands in for an allocator that is out of memory, whatever size is asked for.
void *no_memory(size_t)
{
    return nullptr;
}

TEST_F(OpenXrState, ASurfaceWhoseBufferCannotGrowIsCountedAndRefused)
{
    open_frame();
    SurfaceImage small(16, 0, 1);
    ASSERT_EQ(psx_openxr_surface(&small.surface), 1);
    // Installed only after the small surface is kept, so eye 0 already owns a buffer of 16 * 16 *
    // 4 = 1024 bytes. The larger image needs 4096 and has to ask for memory, which fails.
    psx_openxr_test_set_alloc(no_memory);
    SurfaceImage larger(32, 0, 5);
    EXPECT_EQ(psx_openxr_surface(&larger.surface), 0);
    EXPECT_EQ(stats().surface_failures, 1u);
    EXPECT_EQ(stats().surface_uploads, 1u);
    // The eye keeps its last surface, and one that fits needs no new buffer.
    PsxOpenXrSurface out = sized_surface();
    ASSERT_EQ(psx_openxr_surface_get(0, &out), 1);
    EXPECT_EQ(out.width, 16u);
    const auto *kept = static_cast<const uint8_t *>(out.pixels);
    EXPECT_EQ(std::vector<uint8_t>(kept, kept + small.pixels.size()), small.pixels);
    // 8 * 8 * 4 = 256 bytes fit in the existing 1024, so this upload succeeds while allocation
    // still fails.
    SurfaceImage again(8, 0, 7);
    EXPECT_EQ(psx_openxr_surface(&again.surface), 1);
    EXPECT_EQ(stats().surface_uploads, 2u);
    // Buffers are not shared between eyes: the same 256 bytes fail here because eye 1 would need
    // its first allocation.
    SurfaceImage other_eye(8, 1, 7);
    EXPECT_EQ(psx_openxr_surface(&other_eye.surface), 0) << "the other eye has no buffer yet";
    EXPECT_EQ(stats().surface_failures, 2u);
    EXPECT_EQ(psx_openxr_surface_get(1, &out), 0);
}

TEST_F(OpenXrState, AKeptSurfaceIsHandedOnlyToARecordOfItsSizeWhileTheFrameIsOpen)
{
    open_frame();
    SurfaceImage image;
    ASSERT_EQ(psx_openxr_surface(&image.surface), 1);
    for (const uint32_t size : {0u, 63u, 65u, 176u}) {
        PsxOpenXrSurface out{};
        out.size = size;
        EXPECT_EQ(psx_openxr_surface_get(0, &out), 0) << size;
        EXPECT_EQ(out.width, 0u) << "nothing written";
    }
    PsxOpenXrSurface out = sized_surface();
    EXPECT_EQ(psx_openxr_surface_get(2, &out), 0);
    EXPECT_EQ(psx_openxr_surface_get(0, nullptr), 0);
    // Only the flags change; the stored surface stays, and becomes readable again once a frame is
    // open.
    open_frame(true, false);
    EXPECT_EQ(psx_openxr_surface_get(0, &out), 0) << "the frame closed";
    open_frame();
    EXPECT_EQ(psx_openxr_surface_get(0, &out), 1);
    // Shutdown leaves the tracking and frame flags as they were, so the refusal after it comes
    // from the freed surfaces and not from a closed frame.
    psx_openxr_shutdown();
    EXPECT_EQ(psx_openxr_surface_get(0, &out), 0) << "shutting down frees the surfaces";
}

TEST_F(OpenXrState, FrameCallsAnswerNothingAndNeverCopy)
{
    psx_openxr_enable(1);
    // Static because a lambda that converts to a function pointer cannot capture; a non-zero count
    // would mean a frame call ran the callback.
    static int copies = 0;
    const PsxOpenXrCopyFn copy = [](void *, int, uint32_t, int, int) { return ++copies; };
    EXPECT_EQ(psx_openxr_begin(512, 240, 1000.0), 0);
    EXPECT_EQ(psx_openxr_view(), 0);
    EXPECT_EQ(psx_openxr_quad(2.0, 1.5, 1.0), 0);
    psx_openxr_pair_metadata(5, 1234);
    psx_openxr_native_metadata(60);
    EXPECT_EQ(psx_openxr_end(1, copy, nullptr), 0);
    EXPECT_EQ(copies, 0);
    const PsxOpenXrStats s = stats();
    // The OR is 0 only when all four words are, so the pair and native metadata given above must
    // leave no trace either.
    EXPECT_EQ(s.submitted | s.submitted_pair_id | s.quad_submitted | s.native_submitted, 0u);
}

TEST_F(OpenXrState, TheInterpolationGateNeedsAllFour)
{
    // Walks all 16 combinations. The masked arguments arrive as 1, 2, 4 or 8, so any non-zero
    // value has to count as set; the last check adds a negative one.
    for (int bits = 0; bits < 16; ++bits)
        EXPECT_EQ(psx_openxr_interp_gate(bits & 1, bits & 2, bits & 4, bits & 8), bits == 15 ? 1 : 0) << bits;
    EXPECT_EQ(psx_openxr_interp_gate(-1, 7, 2, 1), 1);
}

} // namespace
