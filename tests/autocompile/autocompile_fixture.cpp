/*
 * Puts the compiler, the capture unit, the shard loader and the code provider back to their start
 * state around each test, since all of them are global. The helpers configure a command, drive its
 * job by polling, or only watch its state.
 */
#include "autocompile_fixture.h"

#include "overlay/capture/capture_internal.h"
#include "overlay/capture/code_provider.h"
#include "overlay/shard/shard_loader.h"
#include "platform/shell_quote.h"

#include <chrono>
#include <thread>

namespace test_support {

namespace {
// Up to 20,000 naps of 1 ms: a stuck job fails its test after some 20 seconds.
constexpr int kWaitSteps = 20000;
constexpr auto kWaitStep = std::chrono::milliseconds(1);
} // namespace

void AutocompileTest::SetUp()
{
    autocompile_reset();
    overlay_capture_reset();
    overlay_loader_shutdown();
    code_provider_install(nullptr);
}

void AutocompileTest::TearDown()
{
    autocompile_reset();
    overlay_capture_reset();
    overlay_loader_shutdown();
    code_provider_install(nullptr);
}

void AutocompileTest::configure(const std::string &command)
{
    autocompile_set_cache_paths((dir / "cache").c_str(), (dir / "overlay_captures.json").c_str());
    autocompile_configure(command.c_str(), dir.path().c_str());
}

bool AutocompileTest::poll_until_idle()
{
    for (int i = 0; i < kWaitSteps; ++i) {
        autocompile_poll_main();
        if (!autocompile_busy())
            return true;
        std::this_thread::sleep_for(kWaitStep);
    }
    return false;
}

bool AutocompileTest::wait_for_state(int state)
{
    for (int i = 0; i < kWaitSteps; ++i) {
        if (g_autocompile.state.load() == state)
            return true;
        std::this_thread::sleep_for(kWaitStep);
    }
    return false;
}

std::string AutocompileTest::status()
{
    char text[16384];
    autocompile_status_json(text, sizeof text);
    return text;
}

std::string AutocompileTest::printing(const std::string &text)
{
    // The text is an argument of '%s', so percent signs and backslashes in it stay as written.
    return "printf '%s' " + shell_quote(text);
}

} // namespace test_support
