// A debug server on a free loopback port in front of a freshly booted bus,
// and a thread that stands in for the emulator's main thread by polling it.
#pragma once

#include "bus_fixture.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace test_debug {

// The debug server's probes, overrides, rings and capture mark as before
// any start, the frame count at 0, and the owners' rings and switches its
// presentation and renderer commands change (the presented images, the
// GPU timeline, the frame trace, the post effects, the render-pass arms
// and the OpenXR layer) back at their start.
void reset_debug_state();

// The GPU at power-on behind the software rasterizer with its switches off,
// the widescreen layer, the GTE's projection settings and NCLIP statistics,
// PGXP's switches and the host hooks of the debug server as at start.
void reset_graphics_state();

// The keys of a reply object in the order they were written.
std::vector<std::string> keys_of(const nlohmann::ordered_json &object);

// Polls the server every millisecond, as the emulator's safe points do,
// until it is stopped or destroyed.
class Poller {
public:
    Poller();
    ~Poller();
    Poller(const Poller &) = delete;
    Poller &operator=(const Poller &) = delete;
    void stop();

private:
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// A freshly booted bus and GPU on the software renderer, the state above
// at its start, the guest context lent to the frame recorder, and no host
// services.
class SoftwareGpuTest : public test_support::BusTest {
protected:
    void SetUp() override;
    void TearDown() override;
};

class DebugServerTest : public test_support::BusTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the server on port_; false when it does not listen.
    bool start();
    // One request and its whole reply.
    std::string ask(const std::string &request, int timeout_ms = 20000) const;

    int port_ = -1;
};

// The graphics commands' tests: a booted bus with the graphics state reset,
// the debug server's CPU context known and the frame count at 77.
class GraphicsCommandTest : public test_support::BusTest {
protected:
    static constexpr uint64_t kFrame = 77;
    void SetUp() override;
    void TearDown() override;
};

constexpr const char *kPong = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
constexpr const char *kBusy = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";

} // namespace test_debug
