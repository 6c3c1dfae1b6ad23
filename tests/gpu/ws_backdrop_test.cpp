// Backdrops: the guest hooks' X mapping and range widening, the ring of
// their decisions and its JSON within any buffer, and the per-primitive
// gate with its debug modes, phase and background tags, each from the
// reset state.
#include "ws_test_support.h"

#include "core/time/video_timing.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_ports.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_backdrop_gate.h"
#include "gpu/widescreen/ws_diag.h"
#include "gpu/widescreen/ws_internal.h"
#include "gpu/widescreen/ws_tags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Address of a packet's header word. The first command word follows at kHeader + 4, and that is
// the address under which the gate finds a tag.
constexpr uint32_t kHeader = 0x80030000u;

// Runs each test at frame 100. The backdrop state is global, so it is reset both before and after
// a test; otherwise ring entries and counters would carry over into the next one.
class WsBackdropTest : public ws_test::WsLayerTest {
protected:
    WsBackdropTest() : WsLayerTest(100) {}
    void SetUp() override
    {
        WsLayerTest::SetUp();
        ws_backdrop_reset();
        gpu_write_gp1(0x08000001u); // 320 pixels
        gpu_ws_set_full_2d(1);      // every frame a game frame
    }
    void TearDown() override
    {
        ws_backdrop_reset();
        WsLayerTest::TearDown();
    }
    // Mode 1 narrows X about the centre by 3/4, the ratio of 4:3 to 16:9.
    static void squash() { gpu_ws_configure(16, 9, 0, 0, 1); }
    // Mode 2 widens the picture instead: 320 * 4/3 is 426 whole pixels, which leaves a margin of
    // 53 on each side.
    static void native_wide() { gpu_ws_configure(16, 9, 0, 0, 2); }
    // The command the GP0 unit executes: its words and word-0 address.
    static void command(uint32_t source, const std::vector<uint32_t> &words)
    {
        // Cleared first so that the words of a longer earlier command do not stay behind a shorter
        // one. The new words must fit the buffer.
        std::memset(g_gpu.gp0_cmd_buf, 0, sizeof g_gpu.gp0_cmd_buf);
        std::memcpy(g_gpu.gp0_cmd_buf, words.data(), words.size() * 4);
        g_gpu.gp0_cmd_source_addr = source;
    }
    // The return value n is the text length without the NUL, so it can be used directly as the
    // string's length.
    static std::string ring_json(int size = 1 << 16)
    {
        std::vector<char> buf(static_cast<size_t>(size));
        const int n = psx_ws_backdrop_ring_json(buf.data(), size);
        return std::string(buf.data(), static_cast<size_t>(n));
    }
};

// A flat triangle, a textured quad (CLUT 0x7A40, page 0x0105) and a
// textured rectangle.
const std::vector<uint32_t> kFlat = {0x20FFFFFFu, 0, 0x00100010u, 0x00200000u};
// Word 2 carries the CLUT in its upper half and word 4 the texture page, which is where the gate's
// CLUT and page modes have to find them.
const std::vector<uint32_t> kTexQuad = {0x2C808080u, 0, 0x7A400000u, 0, 0x01050000u, 0, 0, 0, 0};
const std::vector<uint32_t> kTexRect = {0x64808080u, 0, 0x7A400000u, 0x00100010u};

TEST_F(WsBackdropTest, BackdropXSquashesOrWidensAboutTheCentre)
{
    // Squash computes 160 + (x - 160) * 3/4, so 0 gives 160 - 120 = 40. The input 0xFFFF counts as
    // -1: -161 * 3 / 4 is -120.75, and the extra -2 before the truncating division rounds it to
    // -121, so the result is 39. With nothing configured X passes through unchanged.
    struct Case {
        const char *name;
        void (*configure)();
        int32_t x, want;
    } cases[] = {
        {"off", [] {}, 0, 0},
        {"squash left edge", squash, 0, 40},
        {"squash right edge", squash, 320, 280},
        {"squash centre", squash, 160, 160},
        {"squash sign-extends", squash, 0xFFFF, 160 + (-161 * 3 - 2) / 4},
        {"native-wide left edge", native_wide, 0, -53},
        {"native-wide right edge", native_wide, 320, 373},
    };
    for (const Case &c : cases) {
        // The reset also drops the full-2D setting, so it has to be made again before each case is
        // configured.
        ws_state_reset();
        gpu_ws_set_full_2d(1);
        c.configure();
        EXPECT_EQ(psx_ws_backdrop_x(c.x), c.want) << c.name;
    }
}

TEST_F(WsBackdropTest, AdaptiveMarginWidensTheLoadersRange)
{
    // With a margin of 53 and an extent of 20 a bound moves outward by 4: an upper bound of 100
    // becomes 104, while 2 - 4 and 0x7FFE + 4 are held at 0 and 0x7FFF. The sign of the extent
    // does not matter, and an extent of zero moves nothing.
    struct Case {
        const char *name;
        bool automatic, adaptive;
        int32_t bound, upper, extent, want;
    } cases[] = {
        {"lower bound clamps at 0", true, true, 2, 0, 20, 0},
        {"upper bound clamps at 0x7FFF", true, true, 0x7FFE, 1, 20, 0x7FFF},
        {"negative extent", true, true, 100, 1, -20, 104},
        {"no extent", true, true, 100, 1, 0, 100},
        {"not adaptive", true, false, 100, 1, 20, 100},
        {"automatic hooks off", false, true, 100, 1, 20, 100},
    };
    for (const Case &c : cases) {
        ws_state_reset();
        gpu_ws_set_full_2d(1);
        native_wide();
        gpu_ws_set_margin_override(53);
        gpu_ws_set_auto_hooks(0, c.automatic ? 1 : 0);
        gpu_ws_set_adaptive_backdrop_preload(c.adaptive ? 1 : 0);
        // The preload hook reports the automatic switch alone; it still answers 1 when the
        // adaptive part is off and the value stays unwidened.
        EXPECT_EQ(psx_ws_backdrop_preload(), c.automatic ? 1 : 0) << c.name;
        // The sequence number before the call is the index of the entry that the call is about to
        // write.
        const uint32_t seq = ws_backdrop_ring_seq();
        EXPECT_EQ(psx_ws_backdrop_value(c.bound, c.upper, c.extent), c.want) << c.name;
        // An entry is noted even when the value comes back unchanged, so the ring also shows the
        // hooks that decided to do nothing.
        ASSERT_EQ(ws_backdrop_ring_seq(), seq + 1) << c.name;
        const WsBdRingEntry &e = *ws_backdrop_ring_entry(seq);
        EXPECT_EQ(e.frame, 100u);
        // Kind 1 is a lower bound and kind 2 an upper one; the extent is noted below as its
        // magnitude, so -20 is stored as 20.
        EXPECT_EQ(e.kind, c.upper ? 2u : 1u);
        EXPECT_EQ(static_cast<int32_t>(e.o), c.bound);
        EXPECT_EQ(static_cast<int32_t>(e.fin), c.want);
        EXPECT_EQ(static_cast<int32_t>(e.wc), c.extent < 0 ? -c.extent : c.extent);
    }
    // The interpreter notes its own entry: the hook adds none and clears
    // the flag.
    g_ws_bd_from_interp = 1;
    const uint32_t seq = ws_backdrop_ring_seq();
    psx_ws_backdrop_value(5, 0, 20);
    EXPECT_EQ(ws_backdrop_ring_seq(), seq);
    EXPECT_EQ(g_ws_bd_from_interp, 0);
    // The flag holds for one call only. The first call left the sequence at seq, so the + 1 below
    // counts this second call alone.
    psx_ws_backdrop_value(5, 0, 20);
    EXPECT_EQ(ws_backdrop_ring_seq(), seq + 1);
}

TEST_F(WsBackdropTest, TheRingKeepsThe512MostRecent)
{
    // The text is a fragment without outer braces, and an empty ring still gives a complete one
    // with an empty list.
    EXPECT_EQ(ring_json(), "\"seq\":0,\"n\":0,\"ents\":[]");
    // Each entry carries its own number as its pc, so the checks can tell which one survived.
    // Entry 512 takes the place of entry 0, which leaves 1 to 512.
    for (uint32_t i = 0; i < 513; ++i)
        psx_ws_backdrop_ring_note(i, 1, 2, -3, 0xFFFF, 4, 5, 6, 0x80010000u, 0x80020000u);
    EXPECT_EQ(ws_backdrop_ring_seq(), 513u);
    EXPECT_EQ(ws_backdrop_ring_entry(0), nullptr) << "overwritten by the 513th";
    ASSERT_NE(ws_backdrop_ring_entry(512), nullptr);
    EXPECT_EQ(ws_backdrop_ring_entry(512)->pc, 512u);
    EXPECT_EQ(ws_backdrop_ring_entry(513), nullptr) << "not yet written";
    // An entry of this shape takes about 113 characters, so 512 of them come to nearly 58,000; the
    // larger buffer keeps truncation out of this test.
    const std::string json = ring_json(1 << 20);
    // The oldest surviving entry comes first. The noted fin of 0xFFFF is printed as -1, that is,
    // as a signed 16-bit value.
    EXPECT_EQ(json.rfind("\"seq\":513,\"n\":512,\"ents\":[{\"f\":100,\"pc\":\"00000001\",\"k\":1,\"wc\":2,\"o\":-3,"
                         "\"fin\":-1,\"ext\":4,\"cam\":5,\"cnt\":6,\"base\":\"80010000\",\"dl\":\"80020000\"},",
                         0),
              0u)
        << json.substr(0, 200);
    // 0x200 is 512, the newest entry.
    EXPECT_NE(json.find("\"pc\":\"00000200\""), std::string::npos);
    EXPECT_EQ(json.back(), ']');
}

TEST_F(WsBackdropTest, RingJsonStaysInsideAnyBuffer)
{
    // Forty entries of about 111 characters need some 4,400 bytes, more than the largest buffer
    // below, so every size has to cut the text short.
    for (uint32_t i = 0; i < 40; ++i)
        psx_ws_backdrop_ring_note(i, 2, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(psx_ws_backdrop_ring_json(nullptr, 100), 0);
    char one = 'x';
    EXPECT_EQ(psx_ws_backdrop_ring_json(&one, 0), 0);
    // Every size up to 300 is tried, since the head and the first entries end there; beyond that,
    // steps of 97 vary where the cut falls within an entry.
    for (int size = 1; size <= 4096; size += (size < 300 ? 1 : 97)) {
        // The 16 bytes behind the stated size hold a pattern that must survive the call.
        std::vector<char> buf(static_cast<size_t>(size) + 16, '\x7F');
        const int n = psx_ws_backdrop_ring_json(buf.data(), size);
        // The length stays below the size because the NUL needs a byte too; with size 1 the text
        // can only be empty.
        ASSERT_LT(n, size) << size;
        EXPECT_EQ(buf[static_cast<size_t>(n)], '\0') << size;
        for (size_t i = static_cast<size_t>(size); i < buf.size(); ++i)
            ASSERT_EQ(buf[i], '\x7F') << "written past the buffer of " << size;
    }
}

TEST_F(WsBackdropTest, DebugGateModes)
{
    native_wide();
    // A reference to the live tuning, so the writes in the loop take effect at the next gate call.
    GpuWsBackdropTuning &b = *gpu_ws_backdrop_tuning();
    // The range is compared with the RAM offset of the source: 0x80030004 becomes 0x30004, which
    // lies within 0x30000 to 0x30010. Modes 2 and 3 share one value field. The page 0x0305 matches
    // the quad's 0x0105, so the bit in which they differ is ignored.
    struct Case {
        const char *name;
        int mode;
        uint32_t lo, hi;
        uint16_t value;
        const std::vector<uint32_t> *words;
        uint32_t source;
        int want;
    } cases[] = {
        {"range lo = hi", 1, 0x30004, 0x30004, 0, &kFlat, 0x80030004u, 0},
        {"range holds the source", 1, 0x30000, 0x30010, 0, &kFlat, 0x80030004u, 1},
        {"range, source unknown", 1, 0, 0x1FFFFF, 0, &kFlat, 0xFFFFFFFFu, 0},
        {"CLUT", 2, 0, 0, 0x7A40, &kTexQuad, 0x80030004u, 1},
        {"CLUT differs", 2, 0, 0, 0x7A41, &kTexQuad, 0x80030004u, 0},
        {"texture page", 3, 0, 0, 0x0305, &kTexQuad, 0x80030004u, 1},
        {"tagged", 4, 0, 0, 0, &kTexQuad, 0x80030004u, 0},
        {"textured untagged", 5, 0, 0, 0, &kTexRect, 0x80030004u, 1},
        {"textured", 6, 0, 0, 0, &kFlat, 0x80030004u, 0},
        {"always", 7, 0, 0, 0, &kFlat, 0x80030004u, 1},
        {"untextured", 8, 0, 0, 0, &kTexRect, 0x80030004u, 0},
        {"untextured flat", 8, 0, 0, 0, &kFlat, 0x80030004u, 1},
        {"mode out of range", 9, 0, 0, 0, &kFlat, 0x80030004u, 0},
    };
    int matched = 0;
    for (const Case &c : cases) {
        b.dbg_mode = c.mode;
        b.dbg_lo = c.lo;
        b.dbg_hi = c.hi;
        b.dbg_clut = c.value;
        command(c.source, *c.words);
        EXPECT_EQ(psx_ws_prim_in_backdrop(), c.want) << c.name;
        // Six of the cases match, and the snapshot must report the same total.
        matched += c.want;
    }
    EXPECT_EQ(b.dbg_match_n, 0) << "last frame's copy waits for the snapshot";
    // The snapshot hands over the running count and restarts it, which is why a second one without
    // any primitive in between reads 0.
    psx_ws_dbg_gate_frame_snapshot();
    EXPECT_EQ(b.dbg_match_n, matched);
    EXPECT_EQ(b.dbg_match_tagged, 0);
    psx_ws_dbg_gate_frame_snapshot();
    EXPECT_EQ(b.dbg_match_n, 0);
    // The case with the unknown source 0xFFFFFFFF is left out of the range; otherwise src_hi would
    // hold that value.
    EXPECT_EQ(b.src_lo, 0x80030004u);
    EXPECT_EQ(b.src_hi, 0x80030004u);
}

TEST_F(WsBackdropTest, SourceRangeRestartsEachFrame)
{
    native_wide();
    const GpuWsBackdropTuning &b = *gpu_ws_backdrop_tuning();
    // Out of order on purpose: the lowest address comes second, so neither the first nor the last
    // source seen can pass for the minimum.
    for (const uint32_t s : {0x80030010u, 0x80030004u, 0x80030020u}) {
        command(s, kFlat);
        psx_ws_prim_in_backdrop();
    }
    EXPECT_EQ(b.src_lo, 0x80030004u);
    EXPECT_EQ(b.src_hi, 0x80030020u);
    frame(101);
    // The first source of the new frame sets both ends. Had the old range been kept, src_lo would
    // still be 0x80030004.
    command(0x80030040u, kFlat);
    psx_ws_prim_in_backdrop();
    EXPECT_EQ(b.src_lo, 0x80030040u);
    EXPECT_EQ(b.src_hi, 0x80030040u);
}

TEST_F(WsBackdropTest, PhaseBackdropEndsWithTheFirstShadedPolygon)
{
    native_wide();
    gpu_ws_set_nw_phase_backdrop(1);
    // No other command is loaded until the textured quad, so the answers up to there differ only
    // by phase, frame and switch.
    command(0x80030004u, kFlat);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1) << "a new frame";
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1) << "before the 3D part";
    ws_bg_phase_note(0x20);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1) << "a flat polygon leaves the phase open";
    // 0x38 is a shaded quad, and it closes the phase for the rest of the frame.
    ws_bg_phase_note(0x38);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0) << "the 3D part started";
    frame(101);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1) << "the next frame starts with its background";
    gpu_ws_set_nw_phase_backdrop(0);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0) << "untagged without the phase backdrop";
    // The gate answers 2 for an edge source, so callers can tell it from a backdrop primitive,
    // which gives 1.
    gpu_ws_set_nw_textured_edges(1, 50);
    command(0x80030004u, kTexQuad);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 2) << "a textured edge source";
    command(0x80030004u, kTexRect);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0) << "rectangles are no edge source";
}

TEST_F(WsBackdropTest, BackgroundTagsMakeTheBackdropForTwoFrames)
{
    native_wide();
    // The packet is put in place before it is tagged, because the tag's guard depends on the
    // packet's words.
    put_packet(kHeader, kFlat);
    EXPECT_EQ(gpu_ws_background_stretch_active(), 0);
    EXPECT_EQ(gpu_ws_background_requires_full_composite(), 0);
    ASSERT_EQ(gpu_ws_tag_background_prim(kHeader), 1);
    EXPECT_EQ(gpu_ws_background_stretch_active(), 1);
    EXPECT_EQ(gpu_ws_background_requires_full_composite(), 1);
    command(kHeader + 4, kFlat);
    // Taken before both gate calls, so the later mismatch count also shows that the matching
    // command added none.
    GpuWsTagStats before{};
    gpu_ws_get_tag_stats(nullptr, &before);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    GpuWsTagStats after{};
    gpu_ws_get_tag_stats(nullptr, &after);
    EXPECT_EQ(after.hit, before.hit + 1);
    // Other words at the tagged address: the guard does not match.
    command(kHeader + 4, {0x20FFFFFFu, 0, 0x00100010u, 0x00200001u});
    psx_ws_prim_in_backdrop();
    gpu_ws_get_tag_stats(nullptr, &after);
    EXPECT_EQ(after.guard_mismatch, before.guard_mismatch + 1);
    // The tag dates from frame 100. At 102 its age is 2 and it still counts; at 103 it has run
    // out.
    frame(102);
    EXPECT_EQ(gpu_ws_background_stretch_active(), 1);
    frame(103);
    EXPECT_EQ(gpu_ws_background_stretch_active(), 0) << "three frames later";
    frame(99);
    EXPECT_EQ(gpu_ws_background_stretch_active(), 0) << "a tag from the future";
    squash();
    // Back at the tag's own frame, where its age is 0, so only the squash mode can be what turns
    // the stretch off.
    frame(100);
    EXPECT_EQ(gpu_ws_background_stretch_active(), 0) << "squash mode";
    EXPECT_EQ(gpu_ws_background_requires_full_composite(), 0);
}

} // namespace
