// HD movie packs made by the tests (see fmv_pack.h).
#include "fmv_pack.h"

#include "scratch_files.h"

#include <stb_image_write.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fmv_pack {

namespace {

void append_le32(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void append_be32(Bytes &b, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<uint8_t>(v >> shift));
}

// The length counts the data alone, but the CRC covers type and data, so both are joined in body
// first. The type must have four characters.
void png_chunk(Bytes &png, const char *type, const Bytes &data)
{
    append_be32(png, static_cast<uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    append_be32(png, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// The image writer may hand over its output in several pieces, so each call appends to the vector
// passed as context.
void append_to(void *context, void *data, int size)
{
    auto *out = static_cast<Bytes *>(context);
    out->insert(out->end(), static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
}

Bytes solid_rgb(int width, int height, uint32_t rgb)
{
    Bytes pixels(size_t(width) * size_t(height) * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = uint8_t(rgb >> 16);
        pixels[i + 1] = uint8_t(rgb >> 8);
        pixels[i + 2] = uint8_t(rgb);
    }
    return pixels;
}

} // namespace

// Overwrites four bytes that must already exist. In an index, offset 8 is the entry count, right
// after the 8-byte magic.
void put_le32(Bytes &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = static_cast<uint8_t>(v >> (8 * i));
}

Bytes index_bytes(const Movie &m)
{
    // The magic and twelve words put the thumbnails at offset 56; version 3 adds two sector words,
    // which moves them to 64. Any version other than 3 is written in the version 2 form.
    Bytes b;
    const char *magic = m.version == 3 ? "FMVHD003" : "FMVHD002";
    b.insert(b.end(), magic, magic + 8);
    for (uint32_t v : {uint32_t(m.thumbs.size()), m.thumb_w, m.thumb_h, m.frames_per_entry, m.rate_num, m.rate_den,
                       m.content_w, m.content_h, m.ref_w, m.ref_h, uint32_t(m.left), uint32_t(m.top)})
        append_le32(b, v);
    if (m.version == 3) {
        append_le32(b, uint32_t(m.first_lba));
        append_le32(b, uint32_t(m.last_lba));
    }
    for (const Bytes &t : m.thumbs)
        b.insert(b.end(), t.begin(), t.end());
    // The sector words follow the last thumbnail as one block. Their number is not stored apart,
    // so the list must be as long as thumbs.
    if (m.version == 3)
        for (uint32_t s : m.sectors)
            append_le32(b, s);
    return b;
}

std::vector<uint32_t> source_frame(int width, int height, int seed)
{
    std::vector<uint32_t> frame(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Eight bands lie side by side; at width 320 each is 40 pixels wide.
            const int band = x * 8 / width;
            // Seed 1 in band 2 starts at 10 + 83 = 93 in the top row and gains less than 120 on
            // the way down. As 37 and 120 share no factor, 120 successive seeds from 0 give
            // different pictures.
            const int grey = 10 + (seed * 37 + band * 23) % 120 + y * 120 / height;
            // Grey can run from 10 to 248, so both sides need the clamp: 260 becomes 255 and -2
            // becomes 0.
            const int r = std::min(grey + 12, 255), b = std::max(grey - 12, 0);
            frame[size_t(y) * size_t(width) + size_t(x)] =
                0xFF000000u | uint32_t(r) << 16 | uint32_t(grey) << 8 | uint32_t(b);
        }
    return frame;
}

std::vector<uint32_t> letterboxed(const std::vector<uint32_t> &picture, int width, int picture_height, int height,
                                  int top)
{
    std::vector<uint32_t> frame(size_t(width) * size_t(height), 0xFF000000u);
    // Rows that fall outside the frame are skipped, so top may be negative or push the picture
    // past the lower edge.
    for (int y = 0; y < picture_height; ++y)
        if (top + y >= 0 && top + y < height)
            std::copy_n(picture.begin() + long(y) * width, width, frame.begin() + long(top + y) * width);
    return frame;
}

Bytes thumbnail(const uint32_t *argb, int stride, int x0, int y0, int w, int h, uint32_t tw, uint32_t th)
{
    Bytes cells(size_t(tw) * th);
    for (uint32_t k = 0; k < th; ++k)
        for (uint32_t i = 0; i < tw; ++i) {
            // A cell ends where its neighbour begins, so the cells cover the region without gap or
            // overlap. With w = 100 and tw = 16, cell 0 spans [0, 6) and cell 1 spans [6, 12). A
            // region narrower than tw leaves some cells empty.
            const int xa = x0 + int(int64_t(w) * i / tw), xb = x0 + int(int64_t(w) * (i + 1) / tw);
            const int ya = y0 + int(int64_t(h) * k / th), yb = y0 + int(int64_t(h) * (k + 1) / th);
            uint64_t sum = 0, count = 0;
            for (int y = ya; y < yb; ++y)
                for (int x = xa; x < xb; ++x) {
                    const uint32_t c = argb[size_t(y) * size_t(stride) + size_t(x)];
                    // The weights add up to 256, so white gives exactly 255. The shift is made per
                    // pixel, before averaging.
                    sum += (29u * (c & 0xFF) + 150u * (c >> 8 & 0xFF) + 77u * (c >> 16 & 0xFF)) >> 8;
                    ++count;
                }
            cells[k * tw + i] = count ? uint8_t(sum / count) : 0;
        }
    return cells;
}

uint32_t distance(const Bytes &a, const Bytes &b)
{
    // The inputs must not be empty, and b must be at least as long as a. The mean is cut to an
    // integer, so a total of 191 over 192 cells counts as 0.
    uint64_t sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += uint64_t(std::abs(int(a[i]) - int(b[i])));
    return uint32_t(sum / a.size());
}

fs::path frame_file(const fs::path &movie, int frame, const char *extension)
{
    char name[32];
    std::snprintf(name, sizeof name, "%06d.%s", frame, extension);
    return movie / "frames" / name;
}

void write_png_frame(const fs::path &movie, int frame, int width, int height, uint32_t rgb)
{
    fs::create_directories(movie / "frames");
    Bytes png;
    const Bytes pixels = solid_rgb(width, height, rgb);
    stbi_write_png_to_func(append_to, &png, width, height, 3, pixels.data(), width * 3);
    test_files::write_bytes(frame_file(movie, frame, "png"), png);
}

void write_jpeg_frame(const fs::path &movie, int frame, int width, int height, uint32_t rgb)
{
    fs::create_directories(movie / "frames");
    Bytes jpeg;
    const Bytes pixels = solid_rgb(width, height, rgb);
    // JPEG is lossy, so decoded pixels may differ slightly from rgb even at this quality.
    stbi_write_jpg_to_func(append_to, &jpeg, width, height, 3, pixels.data(), 95);
    test_files::write_bytes(frame_file(movie, frame, "jpg"), jpeg);
}

Bytes grey_png(uint32_t width, uint32_t height)
{
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    append_be32(ihdr, width);
    append_be32(ihdr, height);
    // Bit depth 8 and colour type 0, which is grey; then default compression and filtering, and no
    // interlacing.
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
    png_chunk(png, "IHDR", ihdr);
    // Each row is a filter byte followed by one byte per pixel, so 16 x 4 takes 68 bytes. All
    // zeros mean unfiltered black rows, which pack very small.
    const Bytes rows(size_t(height) * (size_t(width) + 1), 0);
    // Goes into compress2 as the room available and comes back as the length used, to which packed
    // is then cut.
    uLongf packed_size = compressBound(static_cast<uLong>(rows.size()));
    Bytes packed(packed_size);
    compress2(packed.data(), &packed_size, rows.data(), static_cast<uLong>(rows.size()), 1);
    packed.resize(packed_size);
    png_chunk(png, "IDAT", packed);
    png_chunk(png, "IEND", {});
    return png;
}

void write_movie(const fs::path &folder, const Movie &m)
{
    fs::create_directories(folder);
    test_files::write_bytes(folder / "index.bin", index_bytes(m));
}

void write_list(const fs::path &pack, const std::string &text)
{
    fs::create_directories(pack);
    test_files::write_bytes(pack / "liste.txt", Bytes(text.begin(), text.end()));
}

} // namespace fmv_pack
