// Derived discs: a package's VCDIFF delta turns the player's stock disc
// image into another disc, built once by an external xdelta3 decoder,
// checked by size and SHA-256, and kept in the mods root's "cache" folder
// under the plan fingerprint; the session then mounts it instead.
#pragma once

#include "mod_resolver.h"

#include <filesystem>
#include <string>

namespace VelmorantV4 {

// The derived-disc step of a plan's installation: the cache file of the
// plan's first derived disc, built when it is not cached yet (empty path
// when the plan declares none); false with the reason.
bool prepare_derived_disc(const ModResolution &plan, std::filesystem::path &path, std::string &reason);

// A regular file of exactly the entry's output size.
bool valid_cached_disc(const std::filesystem::path &path, const ModResolution::DerivedDisc &entry);

// Runs the decoder on the source image and the patch into output, the
// files passed as separate arguments with no shell; false with the reason
// when it cannot start or exits with a code other than 0.
bool run_xdelta_decode(const std::filesystem::path &decoder, const std::filesystem::path &source,
                       const std::filesystem::path &patch, const std::filesystem::path &output, std::string *error);

// The decoder: VELMORANT_XDELTA3 when set and not empty, else "xdelta3"
// in the folder that holds the mods root.
std::filesystem::path derived_disc_decoder();

} // namespace VelmorantV4
