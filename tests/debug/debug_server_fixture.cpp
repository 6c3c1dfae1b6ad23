/*
 * Brings the process-wide debug, graphics and CPU state to a known start around each test. A
 * fixture's SetUp boots the bus, resets the modules and then lends its cpu to the recorder or the
 * server; TearDown withdraws that pointer, resets again and lets the bus go last. Resetting at
 * both ends keeps one test's settings from leaking into the next. Poller supplies a second thread
 * that serves requests, so a test can block on its reply.
 */
#include "debug_server_fixture.h"
#include "debug_client.h"

#include "core/exec/exec_state.h"
#include "core/time/video_timing.h"
#include "debug/debug_host_hooks.h"
#include "debug/debug_overrides.h"
#include "debug/debug_png.h"
#include "debug/debug_probes.h"
#include "debug/debug_rings.h"
#include "debug/debug_server.h"
#include "debug/debug_server_internal.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_ports.h"
#include "gpu/gr_dispatch.h"
#include "gpu/widescreen/ws_internal.h"
#include "gte/gte.h"
#include "gte/gte_extras.h"
#include "gte/pgxp.h"
#include "mods/openxr.h"
#include "present/frame_trace.h"
#include "present/gpu_timeline.h"
#include "present/present_diag.h"
#include "present/present_image_ring.h"
#include "render/gl_post_effects.h"
#include "render/gl_render_pass.h"
#include "savestate/fntrace.h"

#include <chrono>

namespace test_debug {

std::vector<std::string> keys_of(const nlohmann::ordered_json &object)
{
    std::vector<std::string> keys;
    // ordered_json iterates in insertion order, which a plain json object would replace with
    // sorted keys.
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

void reset_debug_state()
{
    debug_probes_reset();
    debug_overrides_reset();
    debug_rings_reset();
    debug_capture_mark_reset();
    fntrace_arm_clear();
    present_image_ring_reset();
    gpu_timeline_reset();
    psx_frame_trace_reset();
    guest_cycle_profile_reset();
    latency_ring_reset();
    stack_profile_reset();
    gl_post_effects_reset();
    gl_render_pass_reset();
    psx_openxr_reset();
    s_frame_count = 0;
}

void reset_graphics_state()
{
    g_gpu_config = GpuConfig{};
    gr_set_backend(GR_SOFTWARE);
    gpu_init();
    ws_state_reset();
    gte_extras_reset();
    gte_nclip_stats_reset();
    gte_nclip_exact_set_enabled(1);
    pgxp_settings_reset();
    debug_host_hooks_install(nullptr);
}

void GraphicsCommandTest::SetUp()
{
    BusTest::SetUp();
    reset_debug_state();
    reset_graphics_state();
    // This must follow reset_debug_state, which sets the count to 0.
    s_frame_count = kFrame;
    debug_cpu_ptr = &cpu;
}

void GraphicsCommandTest::TearDown()
{
    // Cleared first, so the recorder holds no pointer to a cpu that is going away.
    debug_cpu_ptr = nullptr;
    reset_graphics_state();
    reset_debug_state();
    BusTest::TearDown();
}

// The thread reads running_ at once, so that member must stay declared before thread_ and be
// initialised first.
Poller::Poller()
    : thread_([this] {
          while (running_.load()) {
              debug_server_poll();
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
      })
{
}

Poller::~Poller()
{
    stop();
}

void Poller::stop()
{
    running_.store(false);
    // After a join the thread is no longer joinable, so the destructor may call this again
    // following an explicit stop.
    if (thread_.joinable())
        thread_.join();
}

void SoftwareGpuTest::SetUp()
{
    BusTest::SetUp();
    reset_debug_state();
    gr_set_backend(GR_SOFTWARE);
    gpu_init();
    debug_cpu_ptr = &cpu;
}

void SoftwareGpuTest::TearDown()
{
    debug_cpu_ptr = nullptr;
    // Needed here because this fixture does not call reset_graphics_state, which removes the hooks
    // for the graphics tests.
    debug_host_hooks_install(nullptr);
    reset_debug_state();
    BusTest::TearDown();
}

void DebugServerTest::SetUp()
{
    BusTest::SetUp();
    reset_debug_state();
    debug_server_set_cpu(&cpu);
    port_ = free_port();
    ASSERT_GT(port_, 0);
}

void DebugServerTest::TearDown()
{
    // The server goes down before the context it answers from is withdrawn.
    debug_server_shutdown();
    debug_server_request(0);
    debug_server_set_reply_wait_steps(0);
    debug_server_set_cpu(nullptr);
    reset_debug_state();
    BusTest::TearDown();
}

bool DebugServerTest::start()
{
    debug_server_init(port_);
    int listening = 0;
    // Success is read from the status, as debug_server_init reports nothing here.
    debug_server_get_status(&listening, nullptr, nullptr);
    return listening == 1;
}

std::string DebugServerTest::ask(const std::string &request, int timeout_ms) const
{
    return round_trip(port_, request, timeout_ms);
}

} // namespace test_debug
