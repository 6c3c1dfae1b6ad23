// The code-generation configuration hash: the members of GameConfig that
// steer code generation (patch and acceleration sites, mod hook sites,
// widescreen cull sites) reduced to one 32-bit value that keys the caches
// of compiled overlays. Equal for equal covered members on every run and
// host, whatever order the file writes its sites in; members it does not
// cover never change it. The generator package computes the same value
// from game.toml (velmorant/codegen/config_hash.py): the two must agree bit
// for bit.
#pragma once
#include "game_config.h"

#include <cstdint>

namespace VelmorantV4 {

uint32_t overlay_codegen_config_hash(const GameConfig &config);

} // namespace VelmorantV4
