// The freeze watchdog on a translated guest that stays in one function
// while frames go on and each raises the vertical blank. One that spins with
// interrupts off, answering none, is a spin freeze after two seconds, and
// the dump holds eight captures of the main thread's stack, each passing
// through the translated function, and the frames the debug server
// recorded. One that polls for every vertical blank and acknowledges it is
// alive: no dump.
#include "harness.h"

#include "guest_symbols.h"
#include "scratch_files.h"
#include "core/exec/exec_state.h"
#include "core/exec/freeze_watchdog.h"
#include "core/time/psx_irq.h"
#include "core/time/video_timing.h"
#include "debug/debug_rings.h"
#include "debug/debug_server.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#define STRINGIFY2(x) #x
#define STRINGIFY(x) STRINGIFY2(x)

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using translated::TranslatedTest;

// The host function of the spinning routine's code: its body.
constexpr const char *kSpinFunction = "func_" STRINGIFY(GUEST_HEX_spin_forever) "_body";
constexpr const char *kDumpPrefix = "psx_freeze_dump_spin_";

// Ends a frame every NTSC frame's worth of guest cycles, recorded by the
// debug server as the presenter's frame end does while it runs, and raises
// the vertical blank's line.
constexpr uint32_t kFrameCycles = 564480;
uint32_t s_into_frame = 0;

uint32_t frame_horizon()
{
    return kFrameCycles - s_into_frame;
}

void frame_advance(uint32_t cycles)
{
    s_into_frame += cycles;
    for (; s_into_frame >= kFrameCycles; s_into_frame -= kFrameCycles) {
        debug_server_record_frame();
        psx_irq_raise(PSX_IRQ_VBLANK, 0);
    }
}

const PsxDeviceService kFrameDevice[] = {{"frames", frame_horizon, nullptr, frame_advance}};
const PsxDeviceTable kFrameTable = {nullptr, kFrameDevice, 1};

bool is_dump(const fs::path &p)
{
    const std::string name = p.filename().string();
    return name.rfind(kDumpPrefix, 0) == 0 && p.extension() == ".json";
}

bool dumped()
{
    for (const auto &entry : fs::directory_iterator("."))
        if (is_dump(entry.path()))
            return true;
    return false;
}

// Ends the process once a freeze dump is in the working folder (it appears
// whole, by rename); after 30 seconds without one, with status 3.
void exit_once_dumped()
{
    for (int i = 0; i < 300; ++i) {
        if (dumped())
            _exit(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    _exit(3);
}

// The samples the heartbeat file's ring holds; 0 while it cannot be read.
size_t heartbeat_samples()
{
    std::ifstream in("psx_freeze_heartbeat.json");
    const Json heartbeat = Json::parse(in, nullptr, false);
    return heartbeat.is_discarded() ? 0 : heartbeat.value("ring", Json::array()).size();
}

// Ends the process once the watchdog has classified ten windows: with
// status 0 when no dump was written, else 5; after 30 seconds, with 3.
void exit_after_ten_verdicts()
{
    for (int i = 0; i < 300; ++i) {
        if (heartbeat_samples() >= 30)
            _exit(dumped() ? 5 : 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    _exit(3);
}

class FreezeGuestDeathTest : public TranslatedTest {
protected:
    // Runs fn under the watchdog in the working folder dir, with interrupts
    // off, while watch decides how the process ends.
    void run_watched(const fs::path &dir, uint32_t fn, void (*watch)())
    {
        const fs::path previous = fs::current_path();
        fs::current_path(dir);
        EXPECT_EXIT(
            {
                psx_devices_install(&kFrameTable);
                debug_cpu_ptr = &cpu;
                debug_rings_start();
                cpu.gpr[29] = exe_.stack;
                cpu.gpr[31] = 0;
                freeze_heartbeat_start("spin");
                std::thread(watch).detach();
                psx_dispatch(&cpu, fn);
                _exit(4);
            },
            ::testing::ExitedWithCode(0), "");
        fs::current_path(previous);
    }
};

TEST_F(FreezeGuestDeathTest, AGuestPollingForTheVerticalBlankIsNotFrozen)
{
    test_files::ScratchDir dir;
    run_watched(dir.path(), GUEST_SYM_poll_vblank_forever, exit_after_ten_verdicts);
    std::ifstream heartbeat(dir / "psx_freeze_heartbeat.json");
    const Json hb = Json::parse(heartbeat);
    EXPECT_EQ(hb["automatic_freeze_dumps"], 0);
    EXPECT_GT(hb["irq_ack_count"].get<uint64_t>(), 10u) << "it acknowledged every vertical blank";
}

TEST_F(FreezeGuestDeathTest, AGuestSpinningInOneFunctionIsClassifiedAndDumped)
{
    test_files::ScratchDir dir;
    run_watched(dir.path(), GUEST_SYM_spin_forever, exit_once_dumped);

    fs::path found;
    for (const auto &entry : fs::directory_iterator(dir.path()))
        if (is_dump(entry.path()))
            found = entry.path();
    ASSERT_FALSE(found.empty());
    std::ifstream in(found);
    const Json dump = Json::parse(in);
    EXPECT_EQ(dump["wedge_kind"], 5);
    EXPECT_EQ(dump["wedge_kind_name"], "spin_freeze");
    EXPECT_GE(dump["frame_count"].get<uint64_t>(), 10u) << "frames went on";
    const Json &history = dump["frame_history"];
    ASSERT_GE(history.size(), 10u) << "the debug server recorded the frames";
    for (size_t i = 1; i < history.size(); ++i)
        EXPECT_EQ(history[i]["frame"].get<uint64_t>(), history[i - 1]["frame"].get<uint64_t>() + 1);
    EXPECT_EQ(history.back()["last_func"], "(no tracking)");
    EXPECT_GE(dump["heartbeat_ring"].size(), 20u);
    EXPECT_EQ(dump["main_stack"], Json::array());
    ASSERT_EQ(dump["main_stack_samples"].size(), 8u);
    for (const Json &capture : dump["main_stack_samples"]) {
        bool in_spin = false;
        for (const Json &frame : capture)
            in_spin = in_spin || frame.value("symbol", "") == kSpinFunction;
        EXPECT_TRUE(in_spin) << capture.dump();
    }
    std::ifstream heartbeat(dir / "psx_freeze_heartbeat.json");
    EXPECT_EQ(Json::parse(heartbeat)["backend"], "spin");
}

} // namespace
