// Texture dumps as PNG files: the exact bytes of the smallest image, the
// stored blocks at the 65,535-byte edge, images read back with stb_image,
// and the dump job's file handling (folders made, an existing target left
// as it was, no temporary file left behind).
#include "content/duck_texture_dump.h"
#include "core/base/png_writer.h"

#include "scratch_files.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

using test_files::Bytes;
using test_files::ScratchDir;
namespace fs = std::filesystem;

Bytes encoded(const Bytes &pixels, unsigned width, unsigned height, unsigned channels)
{
    char *buffer = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&buffer, &size);
    EXPECT_EQ(png_write_channels(f, pixels.data(), width, height, channels), 1);
    std::fclose(f);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

void be32(Bytes &out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(uint8_t(v >> s));
}

uint32_t read_be32(const Bytes &b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// A chunk as PNG lays it out, its CRC from zlib's.
void chunk(Bytes &out, const char *type, const Bytes &data)
{
    be32(out, uint32_t(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    be32(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

Bytes pattern(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 29 + (i >> 8));
    return b;
}

TEST(DuckDumpPng, OnePixelGivesTheExact73ByteFile)
{
    const Bytes pixel = {0x11, 0x22, 0x33, 0x44};
    Bytes expected = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    chunk(expected, "IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0});
    const Bytes filtered = {0, 0x11, 0x22, 0x33, 0x44};
    Bytes zlib = {0x78, 0x01, 1, 5, 0, 0xFA, 0xFF};
    zlib.insert(zlib.end(), filtered.begin(), filtered.end());
    be32(zlib, uint32_t(adler32(1, filtered.data(), uInt(filtered.size()))));
    chunk(expected, "IDAT", zlib);
    chunk(expected, "IEND", {});
    const Bytes file = encoded(pixel, 1, 1, 4);
    ASSERT_EQ(file.size(), 73u);
    EXPECT_EQ(file, expected);
    EXPECT_EQ(Bytes(file.end() - 4, file.end()), (Bytes{0xAE, 0x42, 0x60, 0x82}));
}

TEST(DuckDumpPng, StoredBlocksSplitAfter65535FilteredBytes)
{
    struct Case {
        unsigned width, height, channels;
        size_t filtered, blocks;
    };
    const Case cases[] = {
        {64, 255, 4, 65535, 1},   // 255 rows of 257 bytes
        {5, 4096, 3, 65536, 2},   // 4096 rows of 16 bytes
        {1, 13108, 4, 65540, 2},  // 5 bytes a row
        {255, 514, 1, 131584, 3}, // 256 bytes a row
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filtered);
        ASSERT_EQ(size_t(c.height) * (1 + c.width * c.channels), c.filtered);
        const Bytes pixels = pattern(size_t(c.width) * c.height * c.channels);
        const Bytes file = encoded(pixels, c.width, c.height, c.channels);
        ASSERT_EQ(std::string(file.begin() + 37, file.begin() + 41), "IDAT");
        const uint32_t idat = read_be32(file, 33);
        EXPECT_EQ(idat, 2 + 5 * c.blocks + c.filtered + 4);
        EXPECT_EQ(file.size(), 57 + idat);
        // The first block's header: final only when it is the one block.
        EXPECT_EQ(file[43], c.blocks == 1 ? 1 : 0);
    }
}

TEST(DuckDumpPng, EveryImageReadsBackAsWritten)
{
    for (const auto [w, h] : {std::pair{1u, 1u}, {3u, 7u}, {256u, 256u}, {130u, 300u}}) {
        const Bytes rgba = pattern(size_t(w) * h * 4);
        const Bytes file = encoded(rgba, w, h, 4);
        int rw = 0, rh = 0, channels = 0;
        stbi_uc *back = stbi_load_from_memory(file.data(), int(file.size()), &rw, &rh, &channels, 4);
        ASSERT_NE(back, nullptr) << stbi_failure_reason();
        EXPECT_EQ(rw, int(w));
        EXPECT_EQ(rh, int(h));
        EXPECT_EQ(channels, 4);
        EXPECT_EQ(Bytes(back, back + rgba.size()), rgba);
        stbi_image_free(back);
    }
}

std::shared_ptr<const DuckImage> image_of(uint32_t w, uint32_t h)
{
    auto image = std::make_shared<DuckImage>();
    image->rgba = pattern(size_t(w) * h * 4);
    image->width = w;
    image->height = h;
    return image;
}

size_t entries_in(const fs::path &folder)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(folder))
        ++n;
    return n;
}

TEST(DuckDumpJob, WritesTheTargetInNewFoldersAndReadsBack)
{
    ScratchDir dir;
    const fs::path target = dir / "dumps/sub/texture.png";
    ASSERT_EQ(duck_dump_write({target.string(), image_of(9, 5)}), "");
    std::ifstream in(target, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), {});
    int w = 0, h = 0, n = 0;
    stbi_uc *back = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 4);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Bytes(back, back + 9 * 5 * 4), image_of(9, 5)->rgba);
    stbi_image_free(back);
    EXPECT_EQ(entries_in(target.parent_path()), 1u);
}

TEST(DuckDumpJob, LeavesAnExistingTargetUntouchedWithNoTemporaryFile)
{
    ScratchDir dir;
    const fs::path target = dir / "texture.png";
    {
        std::ofstream(target, std::ios::binary) << "author's file";
    }
    EXPECT_EQ(duck_dump_write({target.string(), image_of(4, 4)}), "");
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "author's file");
    // A link at the target counts as something there; it is not followed.
    const fs::path link = dir / "link.png", aim = dir / "aim.png";
    fs::create_symlink(aim, link);
    EXPECT_EQ(duck_dump_write({link.string(), image_of(4, 4)}), "");
    EXPECT_FALSE(fs::exists(aim));
    EXPECT_EQ(entries_in(dir.path()), 2u);
}

TEST(DuckDumpJob, AFolderThatCannotBeMadeIsReported)
{
    ScratchDir dir;
    {
        std::ofstream(dir / "dumps") << "a file where the folder goes";
    }
    const std::string why = duck_dump_write({(dir / "dumps/texture.png").string(), image_of(2, 2)});
    EXPECT_EQ(why.rfind("cannot create texture dump directory: ", 0), 0u) << why;
    EXPECT_GT(why.size(), std::string("cannot create texture dump directory: ").size());
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

// The temporary file is the target's name, ".partial-" and the next
// number of dump_sequence; one of that name already there (not this
// job's) fails the job and stays as it was.
TEST(DuckDumpJob, ATakenTemporaryNameFailsTheJobAndIsLeftAlone)
{
    ScratchDir dir;
    const fs::path target = dir / "texture.png";
    const uint64_t next = dump_sequence.load() + 1;
    fs::path taken = target;
    taken += ".partial-" + std::to_string(next);
    {
        std::ofstream(taken, std::ios::binary) << "another writer's";
    }
    EXPECT_EQ(duck_dump_write({target.string(), image_of(4, 4)}), "cannot create temporary texture dump PNG");
    EXPECT_EQ(dump_sequence.load(), next);
    std::ifstream in(taken, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "another writer's");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(entries_in(dir.path()), 1u);
    // The next job takes the next number and writes the target.
    EXPECT_EQ(duck_dump_write({target.string(), image_of(4, 4)}), "");
    EXPECT_TRUE(fs::is_regular_file(target));
    EXPECT_EQ(entries_in(dir.path()), 2u);
}

} // namespace
