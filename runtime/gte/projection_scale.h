// The field-of-view scale of the projection distance H, as game.toml's
// [video] fov_scale gives it.
#pragma once
#include <filesystem>

// Parses game_toml again and returns [video] fov_scale: a number above 0
// and at most 8 (integers accepted); 1.0 when the table or the key is
// absent. Any other value, or a file that does not parse, is reported on
// standard error and gives 1.0 (the faithful projection).
double psx_projection_scale_load_config(const std::filesystem::path &game_toml);
