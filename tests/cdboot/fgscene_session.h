// The frame-generation title (demo/tests/fgscene) in a session started the
// way the program starts, on a hidden OpenGL window through SDL's offscreen
// driver, with the test plugins of one mod package: where the title's
// drawing function lies, a call of it again out of band, and the folder and
// start-up of such a session.
#pragma once

#include "psx_cpu.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fgscene_session {

struct Title {
    uint32_t draw_frame = 0, first_word = 0, sentinel = 0;
};

// The drawing function's address and first instruction word (where an
// instruction hook goes), and the return address a call of it again uses.
Title read_title();

// The title's drawing function run again for frame number into the buffer
// whose first row is buffer_y.
void draw_again(CPUState *cpu, const Title &title, uint32_t number, uint32_t buffer_y);

// The open BIOS, a game.toml for the title under the OpenGL renderer (with
// video, further lines of its [video] table) and the installed package
// "passes" whose feature holds the plugins.
void prepare_folder(const std::filesystem::path &dir, const std::vector<std::string> &plugins,
                    const std::string &video = "");

// In the child: enters dir with the environment the session needs (present
// rate as the host's refresh, render-pass verification on) and the input
// state reset; the caller then registers its plugins and calls start.
void enter(const std::filesystem::path &dir, uint32_t present_rate);
[[noreturn]] void start(const std::filesystem::path &dir);

// In the test: runs the session prepared in dir in a fresh process (at most
// limit_polls polls), expects it to exit with 0, and returns what its
// plugins wrote into seen.json (an empty object when nothing); out is the
// child's output, for failure messages.
nlohmann::json run_child(const std::filesystem::path &dir, int limit_polls, std::string &out);

} // namespace fgscene_session
