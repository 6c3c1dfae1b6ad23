// The game configuration reader's steps, shared by the files that read its
// tables (game_config.cpp the frame, [game] and [netplay]; vidazeiler.cpp the
// code-generation table and lists; load_accel.cpp the load acceleration).
#pragma once
#include "game_config.h"

#include <toml.hpp>

#include <string>

namespace VelmorantV4 {

// A read in progress: the record being built and what its tables need.
struct GameConfigRead {
    GameConfig config;
    std::string path;     // the file's absolute path, the "{}" of "{}: " messages
    std::string exe_text; // [game] exe (or rom) as written
    const toml::value &root;
};

// [vidazeiler] up to and including its [[vidazeiler.patch]] entries.
void read_vidazeiler(GameConfigRead &read);
// [data_shards] funcs and the [vidazeiler] function lists.
void read_codegen_lists(GameConfigRead &read);
// [load_accel.vsync_query].
void read_load_accel(GameConfigRead &read);
// [draw_distance] clamps, the refused [quality], [mod_immediate] sites.
void read_late_tables(GameConfigRead &read);

} // namespace VelmorantV4
