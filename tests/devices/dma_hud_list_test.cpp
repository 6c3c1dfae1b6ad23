// An ordering table sent through channel 2 with the widescreen layer in
// 16:9 squash and automatic UI placement: the pre-pass at the channel's
// start finds the HUD drawn at the front-most depth, and the GP0 decode
// moves it with its group's edge; a guest write to a HUD packet between the
// pre-pass and its draw drops the results for the rest of the list.
#include "dma_test_support.h"

#include "gpu/gp0_hooks.h"
#include "gpu/gpu_ports.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_internal.h"

#include <string>
#include <vector>

using namespace dma_test;

namespace {

constexpr uint32_t kLinkedList = kStart | sync_mode(2) | kFromRam;
constexpr uint32_t kEnd = 0x00FFFFFFu;
constexpr uint32_t kList = 0x14000u;

uint32_t header(uint32_t words, uint32_t next)
{
    return words << 24 | (next & 0xFFFFFFu);
}

uint32_t vtx(int x, int y)
{
    return static_cast<uint32_t>(y) << 16 | (static_cast<uint32_t>(x) & 0xFFFFu);
}

class DmaHudList : public DmaTest {
protected:
    void SetUp() override
    {
        DmaTest::SetUp();
        wr(kDpcr, kAllChannelsOn);
        psx_devices_service_to_now();
        ws_state_reset();
        gp0_ws_hooks_install(gpu_ws_gp0_hooks());
        gpu_write_gp1(0x08000001u); // 320 x 240
        gpu_write_gp1(0x03000000u);
        gpu_write_gp0(0xE3000000u);
        gpu_write_gp0(0xE4000000u | 239u << 10 | 319u);
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(16, 9, 0, 0, 1); // world squashed by 3/4
        gpu_ws_set_auto_ui_squash(1);
        // Two ordering-table slots, then the HUD: two 8 x 8 tiles, one near
        // each edge, on the front-most slot.
        set_ram_words(kList, {header(0, kList + 4), header(0, kList + 8), header(4, kEnd), 0x70FFFFFFu, vtx(4, 10),
                              0x70FFFFFFu, vtx(300, 100)});
        gpu_test::oplog().clear();
    }

    void TearDown() override
    {
        gp0_ws_hooks_install(nullptr);
        ws_state_reset();
        DmaTest::TearDown();
    }

    // The X of every drawn rectangle.
    static std::vector<int> rect_xs()
    {
        std::vector<int> xs;
        for (const std::string &line : gpu_test::oplog())
            if (line.rfind("draw_flat_rect(", 0) == 0)
                xs.push_back(std::stoi(line.substr(15)));
        return xs;
    }
};

TEST_F(DmaHudList, TheHudKeepsToTheScreenEdges)
{
    wr(madr(2), kList);
    wr(chcr(2), kLinkedList);
    EXPECT_EQ(g_ws.ui_prepass_count, 2u);
    EXPECT_EQ(rect_xs(), (std::vector<int>{3, 305})) << "4 and 20 from their edges, squashed";
}

TEST_F(DmaHudList, InPlaceTheHudTurnsAboutItsOwnMiddle)
{
    gpu_ws_set_auto_ui_in_place(1);
    wr(madr(2), kList);
    wr(chcr(2), kLinkedList);
    EXPECT_EQ(rect_xs(), (std::vector<int>{5, 301}));
}

TEST_F(DmaHudList, AGuestWriteBeforeTheDrawDropsTheResults)
{
    wr(madr(2), kList);
    psx_in_device_service = 1; // the walk runs on guest time, unheld
    dma_write(chcr(2), kLinkedList);
    psx_in_device_service = 0;
    psx_next_service_cycle = 0; // the walk's first step is due
    ASSERT_EQ(g_ws.ui_prepass_count, 2u);
    ASSERT_EQ(dma_gpu_linked_list_active(), 1);
    set_ram(kList + 12, 0x70FFFFFEu); // the first tile's colour
    advance(200);
    ASSERT_EQ(dma_gpu_linked_list_active(), 0);
    EXPECT_EQ(g_ws.ui_stale_why[5], 1u);
    EXPECT_EQ(g_ws.ui_prepass_count, 0u);
    const std::vector<int> xs = rect_xs();
    ASSERT_EQ(xs.size(), 2u);
    EXPECT_NE(xs[0], 3) << "not moved with its group";
    EXPECT_NE(xs[1], 305);
}

} // namespace
