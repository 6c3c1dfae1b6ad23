// Widescreen layer tests: a booted bus with the GPU and the layer in their
// reset state at a chosen frame, guest packets written into RAM and sent
// through the GP0 port from there.
#pragma once

#include "bus_fixture.h"

#include <cstdint>
#include <vector>

namespace ws_test {

class WsLayerTest : public test_support::BusTest {
protected:
    explicit WsLayerTest(uint64_t start_frame) : start_frame_(start_frame) {}
    void SetUp() override;
    // Everything back to its reset state: the layer, its GP0 table, the
    // backend, the GPU and the frame count.
    void TearDown() override;

    static void frame(uint64_t f);
    // The packet's tag word (its word count in the top byte) at `header`,
    // its words after it.
    static void put_packet(uint32_t header, const std::vector<uint32_t> &words);
    // The words through the GP0 port, word 0 read from header + 4.
    static void send_from(uint32_t header, const std::vector<uint32_t> &words);

private:
    uint64_t start_frame_;
};

} // namespace ws_test
