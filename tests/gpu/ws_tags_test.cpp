// Widescreen primitive tags: guards, the command-word reader, the tagging
// conditions, ageing, the probe replacement rule and the lookups against
// packets sent through the GP0 port, each from the reset state.
#include "ws_test_support.h"

#include "core/bus/psx_memory.h"
#include "core/bus/psx_mod_memory.h"
#include "core/time/video_timing.h"
#include "gpu/gpu_ports.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_diag.h"
#include "gpu/widescreen/ws_internal.h"
#include "gpu/widescreen/ws_tags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Address of a packet's header word. The command words start 4 bytes later, so readers of commands
// get kHeader + 4 and the tagging calls get kHeader itself.
constexpr uint32_t kHeader = 0x80030000u;
// A textured rectangle (0x64): colour, position, palette and U/V, size.
const std::vector<uint32_t> kRect = {0x64808080u, 0x00100020u, 0x00000000u | 100u, 0x00200040u};

// The tests begin at frame 100. Most of them write a packet to RAM, tag it by its header address,
// send its words through GP0 and then look the tag up. A hit needs the right key, an age the
// lookup accepts and words that match the stored guard.
class WsTagsTest : public ws_test::WsLayerTest {
protected:
    WsTagsTest() : WsLayerTest(100) {}

    // Returns 1 for a hit, 0 when no entry has the key, -1 when the entry's age is out of range
    // and -2 when the word count or the words differ. The age is measured against the current
    // s_frame_count.
    static int hud_lookup(uint32_t header, int count, int *side = nullptr, int *extra = nullptr)
    {
        return ws_hud_anchor_lookup_result_ex(WS_ANCHOR_HUD, psx_gpu_packet_key(header), count,
                                              static_cast<uint32_t>(s_frame_count), side, extra);
    }
    static GpuWsTagStats hud_stats()
    {
        // Starts from zero and passes null for the second group of counters, which these tests do
        // not look at.
        GpuWsTagStats s{};
        gpu_ws_get_tag_stats(&s, nullptr);
        return s;
    }
};

TEST_F(WsTagsTest, GuardsOfKnownWordLists)
{
    const uint32_t zero = 0;
    // An empty list may be null and still has a hash of its own. It also differs from the list
    // with a single zero word, so the length matters even when the content is zero.
    EXPECT_EQ(ws_packet_guard(nullptr, 0).hash, 0x44BD2BD473CCF799ull);
    EXPECT_EQ(ws_packet_guard(&zero, 1).hash, 0x746534C4C59997F6ull);
    EXPECT_EQ(ws_packet_guard(&zero, 1).count, 1u);
}

TEST_F(WsTagsTest, CommandWordsNeedAReadableDrawingCommand)
{
    put_packet(kHeader, kRect);
    put_packet(kHeader + 0x100, {0x02000000u, 0, 0});     // a fill
    put_packet(kHeader + 0x200, {0x48000000u, 0, 0, 0}); // a polyline
    uint32_t words[12] = {};
    int n = 0;
    // The count is not passed in: the reader derives the four words of a 0x64 rectangle from the
    // command itself.
    ASSERT_EQ(ws_hud_command_words(kHeader + 4, words, &n), 1);
    EXPECT_EQ(std::vector<uint32_t>(words, words + n), kRect);
    const struct {
        const char *what;
        uint32_t address;
    } refused[] = {
        {"unaligned", kHeader + 6},         {"a fill", kHeader + 0x104},   {"a polyline", kHeader + 0x204},
        {"beyond the RAM", 0x80300000u},    {"the top of the space", 0xFFFFFFFCu},
    };
    for (const auto &c : refused)
        EXPECT_EQ(ws_hud_command_words(c.address, words, &n), 0) << c.what;

    // In the GPU-DMA arena a command is read only within its used part.
    const uint32_t arena = psx_mod_gpu_dma_memory_alloc(16, 4); // the header and three words
    // Sixteen bytes hold the header and three command words, up to arena + 15. The rectangle's
    // fourth word would start at arena + 16, the first byte that is not in use yet.
    ASSERT_NE(arena, 0u);
    for (uint32_t i = 0; i < 3; ++i)
        psx_write_word(arena + 4 + 4 * i, kRect[i]);
    EXPECT_EQ(ws_hud_command_words(arena + 4, words, &n), 0) << "its last word past the used part";
    // The next allocation must follow directly, so that it extends the used part over the missing
    // word. The same command then becomes readable without being rewritten.
    ASSERT_EQ(psx_mod_gpu_dma_memory_alloc(4, 4), arena + 16);
    psx_write_word(arena + 16, kRect[3]);
    ASSERT_EQ(ws_hud_command_words(arena + 4, words, &n), 1);
    EXPECT_EQ(std::vector<uint32_t>(words, words + n), kRect);
}

TEST_F(WsTagsTest, HudTagsAgeAndFailTheirGuard)
{
    gpu_ws_configure(16, 9, 0, 0, 1);
    put_packet(kHeader, kRect);
    // The -7 gives only a direction: the lookup later reports side -1, and extra 1 for a projected
    // tag.
    ASSERT_EQ(gpu_ws_tag_hud_prim_projected(kHeader, -7), 1);
    send_from(kHeader, kRect);
    int side = 0, extra = 0;
    const struct {
        uint64_t frame;
        int result;
    } ages[] = {{100, 1}, {101, 1}, {102, 1}, {103, -1}, {99, -1}};
    // The tag is from frame 100 and counts up to 2 frames later. Frame 99 is refused too, so a
    // counter moved back does not make a tag look fresh.
    for (const auto &c : ages) {
        frame(c.frame);
        EXPECT_EQ(hud_lookup(kHeader, 4, &side, &extra), c.result) << c.frame;
    }
    // The loop ends in frame 99, where the tag is out of range, so the counter returns to 100
    // before the side is read.
    frame(100);
    hud_lookup(kHeader, 4, &side, &extra);
    EXPECT_EQ(std::vector<int>({side, extra}), std::vector<int>({-1, 1}));
    EXPECT_EQ(hud_lookup(kHeader, 3), -2) << "another word count";
    // Only the X coordinate changes, from 32 to 33. The tag keeps its guard from tagging time, so
    // one changed bit in the sent words is enough to miss.
    send_from(kHeader, {0x64808080u, 0x00100021u, 100u, 0x00200040u});
    EXPECT_EQ(hud_lookup(kHeader, 4), -2) << "the packet was rewritten";
    EXPECT_EQ(hud_lookup(kHeader + 0x40, 4), 0) << "never tagged";
    EXPECT_EQ(hud_stats().tag_calls, 1u);
}

TEST_F(WsTagsTest, BadHeadersStoreNothingAndCountARejection)
{
    gpu_ws_configure(16, 9, 0, 0, 1);
    put_packet(kHeader, kRect);
    put_packet(kHeader + 0x100, {0x02000000u, 0, 0});
    // In turn an unaligned address, one beyond RAM, one at the top of the address space where
    // adding 4 wraps to 0, and a readable packet that holds a fill.
    const uint32_t bad[] = {kHeader + 2, 0x80300000u, 0xFFFFFFFCu, kHeader + 0x100};
    for (uint32_t h : bad)
        EXPECT_EQ(gpu_ws_tag_hud_prim(h, 1), 0) << std::hex << h;
    EXPECT_EQ(hud_stats().tag_rejected, 4u);
    EXPECT_EQ(hud_stats().tag_calls, 0u);
    gpu_ws_configure(4, 3, 0, 0, 1);
    EXPECT_EQ(gpu_ws_tag_hud_prim(kHeader, 1), 0) << "a 1:1 squash tags no HUD";
}

TEST_F(WsTagsTest, TheNinthPacketOfAHomeSlotReplacesByAge)
{
    gpu_ws_configure(16, 9, 0, 0, 1);
    // Headers 0x4000 bytes apart share a home slot, and eight entries fit before one has to be
    // replaced. The ninth header is at 0x80050000, still within RAM.
    const auto header = [](int i) { return kHeader + static_cast<uint32_t>(i) * 0x4000u; };
    for (int i = 0; i < 9; ++i)
        put_packet(header(i), kRect);
    // One sent packet serves all the lookups, because the nine packets have identical words and so
    // pass the same guard.
    send_from(kHeader, kRect);
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ(gpu_ws_tag_hud_prim(header(i), 1), 1);
    EXPECT_EQ(hud_lookup(header(0), 4), 0) << "the home slot was taken over";
    EXPECT_EQ(hud_lookup(header(8), 4), 1);
    EXPECT_EQ(hud_lookup(header(7), 4), 1);

    ws_state_reset();
    // The reset cleared the tags and the mode, but the packets in RAM and the words last sent
    // remain usable, so neither is written again.
    gpu_ws_configure(16, 9, 0, 0, 1);
    for (int i = 0; i < 8; ++i)
        gpu_ws_tag_hud_prim(header(i), 1);
    // Now all eight entries are 3 frames old and may be replaced, so the last one probed gives
    // way, not the home slot. The entry in the home slot stays and reports its age with -1.
    frame(103);
    gpu_ws_tag_hud_prim(header(8), 1);
    EXPECT_EQ(hud_lookup(header(7), 4), 0) << "the furthest entry 3 frames old";
    EXPECT_EQ(hud_lookup(header(0), 4), -1);
    EXPECT_EQ(hud_lookup(header(8), 4), 1);
}

TEST_F(WsTagsTest, NativeWideTagConditions)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    put_packet(kHeader, kRect);
    // The table below spells these addresses out as offsets, so the two must be kept in step:
    // 0x100 is the flat quad, 0x200 the shaded quad and 0x300 the rectangle with U 200.
    const uint32_t mask = kHeader + 0x100, shaded = kHeader + 0x200, at200 = kHeader + 0x300;
    put_packet(mask, {0x28000000u, 0, 0x00000100u, 0x01000000u, 0x01000100u});
    put_packet(shaded, {0x38000000u, 0, 0, 0, 0, 0, 0, 0});
    put_packet(at200, {0x64808080u, 0, 200u, 0x00200040u});
    put_packet(kHeader + 0x400, {0x22000000u, 0, 0, 0}); // semi-transparent
    const struct {
        const char *what;
        int stored;
        int (*tag)();
    } cases[] = {
        {"radial 2.0", 1, [] { return gpu_ws_tag_radial_screen_mask_quad(kHeader + 0x100, 2.0f); }},
        {"radial shaded", 1, [] { return gpu_ws_tag_radial_screen_mask_quad(kHeader + 0x200, 64.0f); }},
        {"radial 0.5", 0, [] { return gpu_ws_tag_radial_screen_mask_quad(kHeader + 0x100, 0.5f); }},
        {"radial 65", 0, [] { return gpu_ws_tag_radial_screen_mask_quad(kHeader + 0x100, 65.0f); }},
        {"radial NaN", 0, [] { return gpu_ws_tag_radial_screen_mask_quad(kHeader + 0x100, std::nanf("")); }},
        {"radial on a rectangle", 0, [] { return gpu_ws_tag_radial_screen_mask_quad(kHeader, 2.0f); }},
        {"repeat U 100 + 64", 1, [] { return gpu_ws_tag_repeat_rect(kHeader, 64); }},
        {"repeat U 200 + 64", 0, [] { return gpu_ws_tag_repeat_rect(kHeader + 0x300, 64); }},
        {"repeat width 0", 0, [] { return gpu_ws_tag_repeat_rect(kHeader, 0); }},
        {"feedback", 1, [] { return gpu_ws_tag_feedback_rect(kHeader); }},
        {"feedback on a quad", 0, [] { return gpu_ws_tag_feedback_rect(kHeader + 0x100); }},
        {"screen mask", 1, [] { return gpu_ws_tag_screen_mask_quad(kHeader + 0x100); }},
        {"screen mask shaded", 0, [] { return gpu_ws_tag_screen_mask_quad(kHeader + 0x200); }},
        {"reveal clear", 1, [] { return gpu_ws_tag_black_reveal_rect(kHeader); }},
        {"background rect", 1, [] { return gpu_ws_tag_background_prim(kHeader); }},
        {"background quad", 1, [] { return gpu_ws_tag_background_prim(kHeader + 0x100); }},
        {"background semi-transparent", 0, [] { return gpu_ws_tag_background_prim(kHeader + 0x400); }},
    };
    // A radial factor of 64 passes and 65 does not, and NaN must fail the range test too. The
    // repeat cases turn on the 256 texels of a texture page: 100 + 64 = 164 fits, 200 + 64 = 264
    // does not.
    for (const auto &c : cases)
        EXPECT_EQ(c.tag(), c.stored) << c.what;
    // The same rectangle was accepted as feedback in the loop, so the mode is the only thing that
    // has changed.
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(gpu_ws_tag_feedback_rect(kHeader), 0) << "native-wide only";
}

TEST_F(WsTagsTest, ScreenTagsMarkTheExecutedPrimitive)
{
    gpu_ws_configure(16, 9, 0, 0, 1);
    put_packet(kHeader, kRect);
    send_from(kHeader, kRect);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
    // The tag comes after the packet was sent and still applies, since the question looks up the
    // last executed primitive when it is asked.
    ASSERT_EQ(gpu_ws_tag_screen_prim(kHeader, 12), 1);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 1);
    send_from(kHeader, {0x64808080u, 0x00100021u, 100u, 0x00200040u});
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0) << "rewritten words fail the guard";
    gpu_ws_configure(16, 9, 0, 0, 2);
    // Sends the original words again, so that the guard would match and only the mode can be the
    // reason for the 0.
    send_from(kHeader, kRect);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0) << "screen tags count only in squash mode";
    gpu_ws_configure(16, 9, 0, 0, 0);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
    EXPECT_EQ(gpu_ws_tag_tiled_strip(kHeader, 0, 100, 300), 0) << "tile beyond 256";
    EXPECT_EQ(gpu_ws_tag_stretched_prim(kHeader, 10, 10, 0, 1), 0) << "x0 not below x1";
}

TEST_F(WsTagsTest, RolesKeepTheOtherByteOnlyWithinTheFrame)
{
    put_packet(kHeader, kRect);
    send_from(kHeader, kRect);
    EXPECT_EQ(ws_tagged_world_primitive(), 0);
    // The world and HUD roles share one entry per packet, so tagging one role must not wipe out
    // the other within a frame.
    gpu_ws_tag_world_primitive(kHeader, 1);
    gpu_ws_tag_hud_primitive(kHeader, -3);
    EXPECT_EQ(ws_tagged_world_primitive(), 1) << "the same frame keeps the world byte";
    frame(101);
    gpu_ws_tag_hud_primitive(kHeader, 1);
    EXPECT_EQ(ws_tagged_world_primitive(), 0) << "a later frame starts the entry afresh";
    // Stamps the entry with frame 101, so the question in frame 104 finds it 3 frames old.
    gpu_ws_tag_world_primitive(kHeader, 1);
    frame(104);
    EXPECT_EQ(ws_tagged_world_primitive(), 0) << "three frames old";
    EXPECT_EQ(gpu_ws_tag_world_primitive(0, 1), 0) << "no key";
}

TEST_F(WsTagsTest, AGpuResetDropsTheGuardedTags)
{
    gpu_ws_configure(16, 9, 0, 0, 1);
    put_packet(kHeader, kRect);
    send_from(kHeader, kRect);
    gpu_ws_tag_hud_prim(kHeader, 1);
    gpu_ws_tag_screen_prim(kHeader, 0);
    gpu_reset_state(0);
    // Sent again so that the lookup has the matching words. A result of 0 then means that the
    // entry is gone, not that its guard failed.
    send_from(kHeader, kRect);
    EXPECT_EQ(hud_lookup(kHeader, 4), 0);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 1) << "screen tags only age out";
    // A reset that finds nothing to drop must not keep later ones from working: the tag stored
    // next has to be found, and the reset after it has to remove it.
    gpu_reset_state(0); // with nothing stored since
    gpu_ws_tag_hud_prim(kHeader, 1);
    send_from(kHeader, kRect);
    EXPECT_NE(hud_lookup(kHeader, 4), 0) << "tagged again";
    gpu_reset_state(0);
    send_from(kHeader, kRect);
    EXPECT_EQ(hud_lookup(kHeader, 4), 0) << "dropped again";
}

} // namespace
