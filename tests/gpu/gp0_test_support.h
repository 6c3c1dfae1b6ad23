// GP0 decode tests: the recorder with every drawing argument written out,
// a fixture that resets the decode's neighbours and switches around each
// test, and helpers that build command words.
#pragma once

#include "gpu_test_support.h"
#include "core/bus/psx_memory.h"
#include "core/time/video_timing.h"
#include "gpu/gp0_hooks.h"
#include "gpu/gp0_prepare.h"
#include "gpu/ws_config.h"
#include "gpu/widescreen/ws_internal.h"

#include <cstring>
#include <string>
#include <vector>

namespace gp0_test {

using Ops = std::vector<std::string>;

// The recorder of gpu_test_support.h with the drawing arguments spelled out.
extern const GrBackend kDetailRecorder;

// ---- Words ----
inline uint32_t vtx(int x, int y)
{
    return (static_cast<uint32_t>(y) & 0xFFFFu) << 16 | (static_cast<uint32_t>(x) & 0xFFFFu);
}
inline uint32_t cmd(uint32_t opcode, uint32_t colour = 0) { return opcode << 24 | (colour & 0xFFFFFFu); }
inline uint32_t uv(int u, int v, uint32_t high = 0) { return high << 16 | static_cast<uint32_t>(v) << 8 | u; }
inline uint32_t clut(int x, int y) { return static_cast<uint32_t>(y) << 6 | static_cast<uint32_t>(x) >> 4; }
inline uint32_t size(int w, int h) { return static_cast<uint32_t>(h) << 16 | static_cast<uint32_t>(w); }
// E3 / E4 / E5 words.
inline uint32_t area_tl(int x, int y) { return 0xE3000000u | static_cast<uint32_t>(y) << 10 | x; }
inline uint32_t area_br(int x, int y) { return 0xE4000000u | static_cast<uint32_t>(y) << 10 | x; }
inline uint32_t offset(int x, int y)
{
    return 0xE5000000u | (static_cast<uint32_t>(y) & 0x7FFu) << 11 | (static_cast<uint32_t>(x) & 0x7FFu);
}

// Whether a recorded operation changes pixels.
bool is_draw(const std::string &op);

// One row of a table of commands: the words sent to the port one at a time
// and the drawing operations they give.
struct DrawCase {
    const char *name;
    std::vector<uint32_t> words;
    Ops expected; // drawing operations only
};

// A GPU behind the detail recorder with the whole VRAM as draw area, no
// widescreen, no precision services and every decode switch off.
class Gp0Test : public gpu_test::RecordingGpuTest {
protected:
    void SetUp() override;
    void TearDown() override;

    static void reset_neighbours();

    // Sends a command whose word 0 comes from guest address `source`.
    static void gp0_from(uint32_t source, std::initializer_list<uint32_t> words);

    // Only the operations that change pixels.
    static Ops draws();

    static void use_opengl() { gr_install(&kDetailRecorder, GR_OPENGL); }

    // Sends a row's words and expects its drawing operations, with the
    // command decode idle after them.
    static void run(const DrawCase &c);
};

} // namespace gp0_test
