// HD movie packs made by the tests: synthetic source frames, their grey
// thumbnails by the matcher's luma and cell rule, "index.bin" files of
// either version, "liste.txt", and HD frames as PNG or JPEG.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fmv_pack {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// One movie's index.
struct Movie {
    int version = 3;
    uint32_t thumb_w = 16, thumb_h = 12;
    uint32_t frames_per_entry = 1;
    uint32_t rate_num = 0, rate_den = 1;
    uint32_t content_w = 0, content_h = 0, ref_w = 0, ref_h = 0;
    int32_t left = 0, top = 0;
    int32_t first_lba = 0, last_lba = 0;
    std::vector<Bytes> thumbs;    // one per entry, thumb_w x thumb_h
    std::vector<uint32_t> sectors; // version 3: one per entry
};

// The index.bin bytes of a movie (a word of the header may be overridden
// afterwards at its offset).
Bytes index_bytes(const Movie &m);
void put_le32(Bytes &b, size_t at, uint32_t v);

// A picture of width x height 0xAARRGGBB pixels that differs from every
// other seed's, smooth enough vertically that a few rows of shift stay
// close: horizontal bands of colour whose grey ramps slowly down the frame.
std::vector<uint32_t> source_frame(int width, int height, int seed);
// The same picture drawn into a frame at rows [top, top + picture height)
// of a black frame of height rows.
std::vector<uint32_t> letterboxed(const std::vector<uint32_t> &picture, int width, int picture_height, int height,
                                  int top);
// The grey thumbnail of a region: cells' integer mean luma
// (29 B + 150 G + 77 R) >> 8, 0 for a cell without pixels.
Bytes thumbnail(const uint32_t *argb, int stride, int x0, int y0, int w, int h, uint32_t tw, uint32_t th);
// Mean absolute difference of two thumbnails, as the matcher counts it.
uint32_t distance(const Bytes &a, const Bytes &b);

// HD frame files: "<movie>/frames/%06d.png" or ".jpg" of one RGB colour.
void write_png_frame(const fs::path &movie, int frame, int width, int height, uint32_t rgb);
void write_jpeg_frame(const fs::path &movie, int frame, int width, int height, uint32_t rgb);
// A grey PNG of any size, small on disc (zlib over zero rows).
Bytes grey_png(uint32_t width, uint32_t height);
// The path of an HD frame file.
fs::path frame_file(const fs::path &movie, int frame, const char *extension);

// Writes movie's index.bin into folder (made as needed).
void write_movie(const fs::path &folder, const Movie &m);
void write_list(const fs::path &pack, const std::string &text);

} // namespace fmv_pack
