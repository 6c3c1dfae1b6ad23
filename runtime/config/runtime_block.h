// The runtime block's reader, called by the game configuration reader after
// its own tables, and the number lookup its tables share.
#pragma once
#include "runtime_config.h"

#include <toml.hpp>

#include <filesystem>

namespace VelmorantV4 {

// Reads the eight runtime tables of a parsed game.toml in their fixed order
// into a defaulted record; relative paths resolve against project_root.
// Throws std::runtime_error with the failing key's message, or the TOML
// library's error for a value of the wrong type.
RuntimeConfig parse_runtime_block(const toml::value &root, const std::filesystem::path &project_root);
// key as a double: a TOML float as is, a TOML integer converted; any other
// type is the TOML library's type error.
double toml_number(const toml::value &table, const char *key);

// The runtime block's tables, in their reading order (runtime_block.cpp,
// runtime_video.cpp).
void read_localization(const toml::value &t, RuntimeConfig &r);
void read_runtime(const toml::value &t, const std::filesystem::path &project_root, RuntimeConfig &r);
void read_tulimon_timing(const toml::value &t, RuntimeConfig &r);
void read_timing(const toml::value &t, RuntimeConfig &r);
void read_video(const toml::value &t, const std::filesystem::path &project_root, RuntimeConfig &r);
void read_launcher(const toml::value &t, RuntimeConfig &r);
void read_audio(const toml::value &t, RuntimeConfig &r);
void read_controller(const toml::value &t, RuntimeConfig &r);

} // namespace VelmorantV4
