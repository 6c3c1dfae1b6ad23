/*
 * Puts the bus, the widescreen layer and the GPU into a known state around a test and feeds it
 * packets. A test picks the frame, writes a packet into RAM and sends its words with the source
 * address set, so tags kept by address can find it.
 */
#include "ws_test_support.h"

#include "core/bus/psx_memory.h"
#include "core/time/video_timing.h"
#include "gpu/gp0_hooks.h"
#include "gpu/gpu_ports.h"
#include "gpu/gr_dispatch.h"
#include "gpu/widescreen/ws_internal.h"

#include <cstring>

namespace ws_test {

void WsLayerTest::SetUp()
{
    BusTest::SetUp();
    boot(false);
    s_frame_count = start_frame_;
    ws_state_reset();
    gpu_init();
}

void WsLayerTest::TearDown()
{
    gp0_ws_hooks_install(nullptr);
    ws_state_reset();
    gr_install(nullptr, GR_SOFTWARE);
    gpu_init();
    s_frame_count = 0;
    BusTest::TearDown();
}

void WsLayerTest::frame(uint64_t f)
{
    s_frame_count = f;
}

void WsLayerTest::put_packet(uint32_t header, const std::vector<uint32_t> &words)
{
    // Dropping the segment bits gives an offset into 2 MB of RAM: 0x80030000 lands at 0x30000.
    uint8_t *ram = memory_get_ram_ptr() + (header & 0x1FFFFF);
    const uint32_t tag = static_cast<uint32_t>(words.size()) << 24;
    std::memcpy(ram, &tag, 4);
    std::memcpy(ram + 4, words.data(), 4 * words.size());
}

void WsLayerTest::send_from(uint32_t header, const std::vector<uint32_t> &words)
{
    gpu_set_gp0_source(header + 4);
    for (uint32_t w : words)
        gpu_write_gp0(w);
    gpu_set_gp0_source(0xFFFFFFFFu);
}

} // namespace ws_test
