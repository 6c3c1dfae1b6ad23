// Texture dumps of a pack of the second texture-pack format: an RGBA image
// and the file in the pack's `dumps` folder it is written to, as a PNG that
// appears whole under its name or not at all and never replaces a file
// that is there, so that an author never sees a half-written dump and the
// dumps of an earlier run stay as they were.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// An image of a pack: rows top to bottom, 4 bytes a pixel (R, G, B, A).
struct DuckImage {
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
};

struct DuckDump {
    std::string path; // the target file, UTF-8
    std::shared_ptr<const DuckImage> image;
};

// The number the next dump's temporary file is named by ("<target>.partial-"
// and the number after an increment), for every pack of the program.
extern std::atomic<uint64_t> dump_sequence;

// Writes one dump: its folders made, skipped when something is at the
// target already (or comes there before publication), else encoded under
// png_writer_mutex into a temporary file of its own and published without
// replacing. Nothing is flushed to disk: a dump can be made again. Empty on success or a
// skip; else the reason: "cannot create texture dump directory: " and the
// system's text, "cannot create temporary texture dump PNG", "cannot write
// texture dump PNG", "cannot publish texture dump PNG", or "texture dump
// allocation failed". No temporary file is left in any case.
std::string duck_dump_write(const DuckDump &dump);
