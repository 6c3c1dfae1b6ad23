// The freeze watchdog on a translated guest that spins forever in one
// function while frames go on: after two seconds the window is a spin
// freeze, and the dump holds eight captures of the main thread's stack,
// each passing through the translated function.
#include "harness.h"

#include "guest_symbols.h"
#include "scratch_files.h"
#include "core/exec/exec_state.h"
#include "core/exec/freeze_watchdog.h"
#include "core/time/video_timing.h"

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

constexpr const char *kSpinFunction = "func_" STRINGIFY(GUEST_HEX_spin_forever);
constexpr const char *kDumpPrefix = "psx_freeze_dump_spin_";

// Counts a frame every NTSC frame's worth of guest cycles, as the debug
// server does on every vertical blank.
constexpr uint32_t kFrameCycles = 564480;
uint32_t s_into_frame = 0;

uint32_t frame_horizon()
{
    return kFrameCycles - s_into_frame;
}

void frame_advance(uint32_t cycles)
{
    s_into_frame += cycles;
    for (; s_into_frame >= kFrameCycles; s_into_frame -= kFrameCycles)
        ++s_frame_count;
}

const PsxDeviceService kFrameDevice[] = {{"frames", frame_horizon, nullptr, frame_advance}};
const PsxDeviceTable kFrameTable = {nullptr, kFrameDevice, 1};

bool is_dump(const fs::path &p)
{
    const std::string name = p.filename().string();
    return name.rfind(kDumpPrefix, 0) == 0 && p.extension() == ".json";
}

// Ends the process once a freeze dump is in the working folder (it appears
// whole, by rename); after 30 seconds without one, with status 3.
void exit_once_dumped()
{
    for (int i = 0; i < 300; ++i) {
        for (const auto &entry : fs::directory_iterator("."))
            if (is_dump(entry.path()))
                _exit(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    _exit(3);
}

class FreezeGuestDeathTest : public TranslatedTest {};

TEST_F(FreezeGuestDeathTest, AGuestSpinningInOneFunctionIsClassifiedAndDumped)
{
    test_files::ScratchDir dir;
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    EXPECT_EXIT(
        {
            psx_devices_install(&kFrameTable);
            debug_cpu_ptr = &cpu;
            cpu.gpr[29] = exe_.stack;
            cpu.gpr[31] = 0;
            freeze_heartbeat_start("spin");
            std::thread(exit_once_dumped).detach();
            psx_dispatch(&cpu, GUEST_SYM_spin_forever);
            _exit(4);
        },
        ::testing::ExitedWithCode(0), "");
    fs::current_path(previous);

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
