// A backend table that records every operation it receives as one line of
// text, and fixtures that put a freshly reset GPU behind the software table
// or behind the recorder.
#pragma once

#include "core/base/psx_env.h"
#include "core/time/video_timing.h"
#include "gpu/gp0_decode.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_vram_dirty.h"
#include "gpu/gr_dispatch.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace gpu_test {

// The recorder's lines, oldest first.
std::vector<std::string> &oplog();

// The VRAM the recorder was given by its init.
uint16_t *&recorder_vram();

// Appends one printf-formatted line to the log.
void note(const char *format, ...);

// Every slot filled.
extern const GrBackend kRecorder;

// The required slots only: 9-11 and 32-43 are null.
GrBackend make_required_only();

// A freshly initialised GPU behind the software table, NTSC power-on.
class GpuTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static void gp0(std::initializer_list<uint32_t> words)
    {
        for (uint32_t w : words)
            gpu_write_gp0(w);
    }

    static void gp1(uint32_t word) { gpu_write_gp1(word); }
    static uint32_t stat() { return gpu_read_gpustat(); }
    static uint16_t px(int x, int y) { return vram[(y & 511) * 1024 + (x & 1023)]; }
    static void set_px(int x, int y, uint16_t v) { vram[(y & 511) * 1024 + (x & 1023)] = v; }
};

// The same GPU with the recorder active; the reset's own calls are dropped.
class RecordingGpuTest : public GpuTest {
protected:
    void SetUp() override;

    // The lines logged since the last take, and an empty log.
    static std::vector<std::string> take();
};

} // namespace gpu_test
