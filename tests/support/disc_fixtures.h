// Disc image fixtures made at test time: a scratch folder, ISO 9660 images
// from the system's ISO maker, raw Mode 2 Form 1 track files with proper EDC
// and parity, cue sheets, CHD images from the system's CHD tool, and a small
// CHD writer of our own for cases that tool cannot produce.
#pragma once

#include "devices/disc/cd_sector.h"
#include "devices/disc/chd_reader.h"
#include "scratch_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace disc_fixtures {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kUser = 2048;
constexpr uint32_t kRaw = 2352;

using test_files::read_bytes;
using test_files::ScratchDir;
using test_files::write_bytes;
using test_files::write_text;

// Deterministic filler.
Bytes pseudo_random(size_t n, uint32_t seed);

// Whether a program of that name is on the search path.
bool have_tool(const char *name);

// The path in single quotes, for a shell command line.
std::string quoted(const fs::path &p);

// Runs a shell command with its output dropped; true when it succeeded.
bool run_quiet(const std::string &cmd);

// ISO 9660 image of a folder tree, as bytes.
Bytes make_iso(const fs::path &tree, const fs::path &out, const std::string &volume);

// A small game-like tree: SYSTEM.CNF, a data file, nested folders and a
// folder with enough entries to fill more than one directory sector.
void make_game_tree(const fs::path &tree);

// Raw Mode 2 Form 1 sector: sync, BCD header of LBA + 150, subheader, user
// data, EDC and parity.
Bytes mode2_form1_sector(uint32_t lba, const uint8_t *user);

// A cooked image as a raw Mode 2 Form 1 track.
Bytes iso_to_raw(const Bytes &iso);

// Sector `index` of an image of `size`-byte sectors.
Bytes sector_of(const Bytes &image, uint32_t index, uint32_t size);

// ---------------------------------------------------------------------------
// A minimal CHD v5 writer: one codec (CD zstd) or none, every hunk
// compressed, a Huffman table with 4-bit codes for all 16 hunk types.
// ---------------------------------------------------------------------------

struct ChdMeta {
    std::string tag;
    std::string text;
};

struct ChdImage {
    uint32_t hunk_bytes = 8 * PS1::kCHDFrameBytes;
    Bytes frames;                 // whole frames of 2,448 bytes
    std::vector<ChdMeta> metadata;
    uint32_t version = 5;
    bool parent = false;          // write a parent digest
    bool corrupt_map_crc = false;
};

void write_chd(const fs::path &path, const ChdImage &image);

// Frames whose sector bytes carry their own frame number, so a read shows
// which stored frame it came from.
Bytes numbered_frames(uint32_t count);

// A CHT2 track metadata line.
std::string cht2(int track, const std::string &type, int frames, int pregap = 0,
                 const std::string &pgtype = "MODE1");

} // namespace disc_fixtures
