// The game configuration reader's steps, shared by the files that read its
// tables (game_config.cpp the frame, [game] and [netplay]; vidazeiler.cpp the
// code-generation table and lists; load_accel.cpp the load acceleration;
// the widescreen_*.cpp files [widescreen] and its sub-tables).
#pragma once
#include "game_config.h"

#include <toml.hpp>

#include <string>
#include <unordered_set>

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
// [widescreen] with its cull, background, backdrop and dome tables.
void read_widescreen(GameConfigRead &read);
// The keys of [widescreen.cull] that list cull sites (the plain lists,
// clip_edge_width, masked_reject, packed_x, keep and sxy).
void read_widescreen_cull_sites(GameConfigRead &read, const toml::value &cull);
// The cull geometry of [widescreen.cull]: scale, angle, aspect cone and the
// guard pixels.
void read_widescreen_cull_geometry(GameConfigRead &read, const toml::value &cull);
// The screen immediates and switches of [widescreen.cull] (cull may be
// null), then [widescreen.bg2d], [widescreen.backdrop] and [widescreen.dome].
void read_widescreen_backgrounds(GameConfigRead &read, const toml::value &widescreen, const toml::value *cull);

// One [[widescreen.cull.sxy]] entry; used holds the physical word addresses
// of the earlier entries and receives this one's. Rule failures throw
// "{path}: [[widescreen.cull.sxy]] {rule}".
WidescreenSxyCullSite parse_sxy_cull_site(const toml::value &entry, const std::string &path,
                                          std::unordered_set<uint32_t> &used);

// [draw_distance] clamps, the refused [quality], [mod_immediate] sites.
void read_late_tables(GameConfigRead &read);

} // namespace VelmorantV4
