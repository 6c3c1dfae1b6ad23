// Overlay capture tests: a booted bus with 2 MiB of RAM, the capture unit
// and the evidence bitmaps at their power-on state, the capture file in a
// scratch folder, and the game taken as started unless a test says not.
#pragma once
#include "base64_text.h"
#include "bus_fixture.h"
#include "scratch_files.h"

#include "core/exec/host_hooks.h"
#include "overlay/capture/capture_internal.h"
#include "overlay/capture/overlay_capture.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace test_support {

class CaptureTest : public BusTest {
protected:
    test_files::ScratchDir dir;
    PsxHostHooks saved_host{};
    uint32_t saved_floor = 0;
    static bool s_started;

    void SetUp() override;
    void TearDown() override;

    std::string capture_path() const { return (dir / "overlay_captures.json").string(); }
    std::string file_text() const;
    nlohmann::json file_json() const;
    // Entries of the ".d" store and lines of the history file.
    size_t store_files() const;
    std::vector<nlohmann::json> history() const;
    // Every file in the scratch folder whose name ends in ".tmp".
    size_t temporary_files() const;

    // Evidence of a RAM word (physical address).
    static void mark_executed(uint32_t phys);
    static void mark_dispatched(uint32_t phys, int plane);
    static void clear_evidence();
    // Keeps a block so that capture becomes active.
    static void activate();
    // Waits (bounded) until autocapture's writer has finished.
    static bool wait_written();
};


} // namespace test_support
