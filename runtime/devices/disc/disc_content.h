// The content of a disc image: the SHA-256 of its data (every raw sector of
// a CHD, else the whole data-track file) and the check of a disc against the
// digests and table-of-contents fingerprints a title requires. Start-up's
// launch checks and the mod runtime's commits both measure discs this way.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace VelmorantV4 {

// Required whole-image SHA-256 digests and TOC fingerprints (64 lower-case
// hex digits each), filled by start-up from the game configuration; empty
// when the game requires none.
std::vector<std::string> &required_disc_sha256();
std::vector<std::string> &required_disc_fps();

// SHA-256 of a disc's data in hex: every raw sector of a CHD, else the whole
// data-track file. An empty path gives true and an empty digest; a failure
// gives false and, when asked for, one sentence in `error`.
bool disc_content_sha256(const std::filesystem::path &disc, std::string &digest, std::string *error);

// True when the disc's layout matches one of the fingerprints (when any are
// listed) and its content digest one of the digests (when any are listed).
// On refusal `error`, when given, holds the message for the player.
bool required_disc_content_matches(const std::filesystem::path &disc, const std::vector<std::string> &sha256_list,
                                   std::string *error, const std::vector<std::string> &fingerprint_list);

} // namespace VelmorantV4
