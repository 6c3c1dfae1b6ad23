// Replacement names of the second texture-pack format, both ways, and the
// two VRAM hashes against XXH3 over bytes laid out here.
#include "content/duck_texture_names.h"

#include <xxhash.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The palette hash is in lower case, while the canonical form below has it in upper case: parsing
// takes both, formatting writes upper case.
const char kP4[] = "texupload-P4-00000000000012AB-0123456789abcdef-64x256-0-192-64x64-P0-14";
const char kP4Canonical[] = "texupload-P4-00000000000012AB-0123456789ABCDEF-64x256-0-192-64x64-P0-14";

// Formats a key for comparison. A refused key gives a text that no real name can equal, so the
// check fails readably instead of reading an unset buffer.
std::string canonical(const DuckTextureKey &key)
{
    char name[kDuckTextureNameMax + 1];
    return duck_texture_format_name(&key, name, sizeof name) ? name : "(invalid)";
}

// The P4 example with its Y token zero-padded to make the name n bytes long.
std::string p4_of_length(size_t n)
{
    // The fixed pieces take 56 + 16 characters and the number 192 takes 3, so n must be at least
    // 75, or the subtraction below wraps around. For n = 192 it inserts 117 zeros, and the
    // extension counts towards the length.
    const std::string head = "texupload-P4-00000000000012AB-0123456789abcdef-64x256-0-";
    const std::string tail = "-64x64-P0-14.png";
    return head + std::string(n - head.size() - tail.size() - 3, '0') + "192" + tail;
}

TEST(DuckTextureName, ParsesAndFormatsTheNamesOfTheGrammar)
{
    // Names grouped by the rule they test. Numbers may carry leading zeros, but hashes need
    // exactly 16 digits. X and the rectangle are in texels and must fall on whole words: P4 steps
    // by 4, so X = 2 and width 62 are refused, and P8 steps by 2, so X = 1 is. The rectangle must
    // also fit: Y = 193 with height 64 ends at 257, past 256.
    struct Case {
        std::string name;
        // The text the parsed key must format to, which drops the extension and any leading zeros.
        const char *canonical; // null: refused
        // Set to 1 only by the names whose format token starts with ST.
        uint8_t st_marker = 0;
    } cases[] = {
        {kP4, kP4Canonical},
        {std::string(kP4) + ".png", kP4Canonical},
        {std::string(kP4) + ".PNG", kP4Canonical},
        {std::string(kP4) + ".WebP", kP4Canonical},
        {std::string(kP4) + ".jpeg", kP4Canonical},
        {std::string(kP4) + ".x.png", kP4Canonical},
        {std::string(kP4) + ".bmp", nullptr},
        {std::string(kP4) + ".png.txt", nullptr},
        {"texpage-C16-0000000000000001-256x256-0-0-256x256", "texpage-C16-0000000000000001-256x256-0-0-256x256"},
        {"texpage-C16-0000000000000001-255x256-0-0-255x256", nullptr},
        {"texpage-C16-0000000000000001-256x255-0-0-256x255", nullptr},
        {"texpage-P8-00000000000000AA-00000000000000BB-128x256-02-010-0254x0246-P000-255.jpg",
         "texpage-P8-00000000000000AA-00000000000000BB-128x256-2-10-254x246-P0-255"},
        {"texpage-P8-00000000000000AA-00000000000000BB-128x256-4-0-254x16-P0-255", nullptr}, // past 256 texels
        {"texupload-P4-00000000000012AB-0123456789abcdef-64x256-2-192-64x64-P0-14", nullptr},
        {"texupload-P4-00000000000012AB-0123456789abcdef-64x256-0-192-62x64-P0-14", nullptr},
        {"texupload-P4-00000000000012AB-0123456789abcdef-64x256-4-192-256x64-P0-14", nullptr},
        {"texupload-P4-00000000000012AB-0123456789abcdef-64x256-0-193-64x64-P0-14", nullptr},
        {"texupload-P4-00000000000012AB-0123456789abcdef-64x256-0-192-64x64-P3-16", nullptr},
        {"texupload-P4-00000000000012AB-0123456789abcdef-64x256-0-192-64x64-P3-15",
         "texupload-P4-00000000000012AB-0123456789ABCDEF-64x256-0-192-64x64-P3-15"},
        {"texupload-P8-00000000000012AB-0123456789abcdef-32x16-2-0-60x16-P200-100", nullptr},
        {"texupload-P8-00000000000012AB-0123456789abcdef-32x16-2-0-60x16-P100-200",
         "texupload-P8-00000000000012AB-0123456789ABCDEF-32x16-2-0-60x16-P100-200"},
        {"texupload-P8-00000000000012AB-0123456789abcdef-32x16-1-0-60x16-P100-200", nullptr},
        {"texupload-P8-00000000000012AB-0123456789abcdef-32x16-2-0-60x16-P100-256", nullptr},
        {"texupload-P8-00000000000012AB-0123456789abcdef-32x16-2-0-60x16-100-200", nullptr},
        {"texupload-STP8-00000000000012AB-0123456789abcdef-32x16-2-0-60x16-P100-200",
         "texupload-STP8-00000000000012AB-0123456789ABCDEF-32x16-2-0-60x16-P100-200", 1},
        {"texupload-ST-00000000000012AB-0123456789abcdef-32x16-2-0-60x16-P100-200", nullptr},
        {"texupload-STC16-FFFFFFFFFFFFFFFF-1024x512-0-0-1024x512", "texupload-STC16-FFFFFFFFFFFFFFFF-1024x512-0-0-1024x512",
         1},
        {"texupload-C16-FFFFFFFFFFFFFFFF-1025x512-0-0-1024x512", nullptr},
        {"texupload-C16-FFFFFFFFFFFFFFFF-1024x513-0-0-1024x512", nullptr},
        {"texupload-C16-FFFFFFFFFFFFFFFF-16x16-0-0-0x16", nullptr},
        {"texupload-C16-FFFFFFFFFFFFFFFF-16X16-0-0-16x16", nullptr}, // only a lower-case x splits
        {"texupload-C16-FFFFFFFFFFFFFFFF-16x16-+0-0-16x16", nullptr},
        {"texupload-C16-FFFFFFFFFFFFFFFF-16x16- 0-0-16x16", nullptr},
        {"texupload-C16-FFFFFFFFFFFFFFFF-0000000000000000-16x16-0-0-16x16-P0-0", nullptr}, // C16 has 7 tokens
        {"texupload-P4-00000000000012AB-64x256-0-192-64x64", nullptr}, // P4 has 10
        {"texupload-C16-0xFFFFFFFFFFFFFF-16x16-0-0-16x16", nullptr},
        {"texupload-P4-0000000000012AB-0123456789abcdef-64x256-0-192-64x64-P0-14", nullptr},   // 15 digits
        {"texupload-P4-000000000000012AB-0123456789abcdef-64x256-0-192-64x64-P0-14", nullptr}, // 17 digits
        {"texupload-P4-00000000000012AB-0123456789abcde-64x256-0-192-64x64-P0-14", nullptr},
        {"TexUpload-P4-00000000000012AB-0123456789abcdef-64x256-0-192-64x64-P0-14", nullptr},
        {"vram-write-00000000000012AB-64x256.png", nullptr},
        {std::string("packs/") + kP4 + ".png", nullptr},
        {std::string("packs\\") + kP4, nullptr},
        {p4_of_length(192), kP4Canonical},
        {p4_of_length(193), nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DuckTextureKey key;
        // Fills the key with a pattern, padding included, so that any byte written for a refused
        // name can be seen.
        std::memset(&key, 0x5A, sizeof key);
        const DuckTextureKey before = key;
        const int parsed = duck_texture_parse_name(c.name.c_str(), &key);
        // A parse answers with 1 or 0 and has no separate error code.
        EXPECT_EQ(parsed, c.canonical ? 1 : 0);
        if (!c.canonical) {
            EXPECT_EQ(std::memcmp(&key, &before, sizeof key), 0) << "a refused name leaves the key alone";
            continue;
        }
        EXPECT_EQ(canonical(key), c.canonical);
        EXPECT_EQ(key.st_marker, c.st_marker);
        // Starts from zeros, while the other key started from the pattern. The byte comparison
        // below therefore also proves that a successful parse leaves nothing of the old contents
        // behind.
        DuckTextureKey again{};
        ASSERT_EQ(duck_texture_parse_name(c.canonical, &again), 1);
        EXPECT_EQ(std::memcmp(&again, &key, sizeof key), 0) << "the canonical name gives the same key";
    }
    DuckTextureKey key{};
    // Null arguments count as a refused name and do not crash.
    EXPECT_EQ(duck_texture_parse_name(nullptr, &key), 0);
    EXPECT_EQ(duck_texture_parse_name(kP4, nullptr), 0);
}

TEST(DuckTextureName, TheP4ExampleDecodesToItsFields)
{
    DuckTextureKey key{};
    ASSERT_EQ(duck_texture_parse_name(kP4, &key), 1);
    // Leading zeros in the name only pad the hash to 16 digits.
    EXPECT_EQ(key.texture_hash, 0x12ABu);
    EXPECT_EQ(key.palette_hash, 0x0123456789ABCDEFu);
    EXPECT_EQ(key.kind, DUCK_TEXTURE_UPLOAD);
    EXPECT_EQ(key.format, DUCK_TEXTURE_P4);
    // Width and height are in VRAM words and lines: 64 words hold 256 texels at 4 bits. The
    // rectangle further down is in texels.
    EXPECT_EQ(key.width, 64);
    EXPECT_EQ(key.height, 256);
    EXPECT_EQ(key.x, 0);
    EXPECT_EQ(key.y, 192);
    EXPECT_EQ(key.rect_width, 64);
    EXPECT_EQ(key.rect_height, 64);
    EXPECT_EQ(key.first_palette_index, 0);
    // The last index is inclusive, so this range holds 15 of the 16 colours.
    EXPECT_EQ(key.last_palette_index, 14);
    EXPECT_EQ(key.st_marker, 0);
}

TEST(DuckTextureName, FormattingNeedsAValidKeyAndRoomForTheWholeName)
{
    DuckTextureKey key{};
    ASSERT_EQ(duck_texture_parse_name(kP4, &key), 1);
    const size_t length = std::strlen(kP4Canonical);
    // Has exactly the room needed, terminator included, so a write past the end would leave the
    // buffer and show up under a memory checker.
    std::vector<char> buffer(length + 1, '#');
    EXPECT_EQ(duck_texture_format_name(&key, buffer.data(), length + 1), 1);
    EXPECT_STREQ(buffer.data(), kP4Canonical);
    // A name that does not fit is refused as a whole rather than cut, since a cut name could not
    // be parsed back.
    EXPECT_EQ(duck_texture_format_name(&key, buffer.data(), length), 0) << "no room for the terminator";
    EXPECT_EQ(duck_texture_format_name(&key, buffer.data(), 0), 0);
    EXPECT_EQ(duck_texture_format_name(&key, nullptr, 64), 0);
    EXPECT_EQ(duck_texture_format_name(nullptr, buffer.data(), 64), 0);

    // One way to break a key that is otherwise valid. Each function changes a copy, so the faults
    // do not add up. In the reversed range both indices are legal for P4 and only their order is
    // wrong. In the last C16 case the hash and first index are cleared, but the last index is
    // still 14, which alone is enough to refuse it.
    struct Fault {
        const char *what;
        void (*spoil)(DuckTextureKey &);
    } faults[] = {
        {"kind 2", [](DuckTextureKey &k) { k.kind = 2; }},
        {"format 3", [](DuckTextureKey &k) { k.format = 3; }},
        {"marker 2", [](DuckTextureKey &k) { k.st_marker = 2; }},
        {"width 0", [](DuckTextureKey &k) { k.width = 0; }},
        {"rect height 0", [](DuckTextureKey &k) { k.rect_height = 0; }},
        {"range reversed", [](DuckTextureKey &k) { k.first_palette_index = 15, k.last_palette_index = 14; }},
        {"C16 with a palette hash", [](DuckTextureKey &k) { k.format = DUCK_TEXTURE_C16; }},
        {"C16 with a palette range",
         [](DuckTextureKey &k) { k.format = DUCK_TEXTURE_C16, k.palette_hash = 0, k.first_palette_index = 0; }},
        {"P4 page 128 words wide", [](DuckTextureKey &k) { k.kind = DUCK_TEXTURE_PAGE, k.width = 128; }},
    };
    for (const Fault &f : faults) {
        DuckTextureKey spoilt = key;
        f.spoil(spoilt);
        char name[256];
        EXPECT_EQ(duck_texture_format_name(&spoilt, name, sizeof name), 0) << f.what;
        // The validity check and the formatter must agree, or a key could pass one and fail the
        // other.
        EXPECT_FALSE(duck_texture_valid_key(spoilt)) << f.what;
    }
    DuckTextureKey page = key;
    page.kind = DUCK_TEXTURE_PAGE;
    EXPECT_TRUE(duck_texture_valid_key(page)) << "a 64 x 256 P4 upload is also a page";
}

TEST(DuckTextureName, ImageExtensionsIgnoreLetterCase)
{
    // Only the last extension of the last path component counts. A dot in a folder name is ignored
    // with either kind of slash, and a bare "png" without a dot is no extension.
    struct Case {
        const char *path;
        bool image;
    } cases[] = {
        {"a.png", true}, {"a.PNG", true}, {"a.Jpg", true}, {"a.jpeg", true}, {"dir/a.WEBP", true},
        {"a.bmp", false}, {"a.png.txt", false}, {"png", false}, {"a.", false}, {"dir.png/a", false},
        {"dir.png\\a", false}, {"a.pngx", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(duck_texture_image_extension(c.path), c.image) << c.path;
}

// VRAM words whose two bytes differ and whose rows differ, so that a hash
// fed in the wrong byte or row order, or wrapping, differs.
std::vector<uint16_t> random_vram()
{
    // A fixed seed gives the same words on each run, so a failure can be repeated.
    std::mt19937 rng(1234);
    std::vector<uint16_t> vram(1024 * 512);
    for (uint16_t &w : vram)
        w = static_cast<uint16_t>(rng());
    return vram;
}

// The rectangle laid out byte by byte, low byte first, rows top to bottom.
uint64_t reference_rect_hash(const std::vector<uint16_t> &vram, unsigned x, unsigned y, unsigned w, unsigned h)
{
    // Built byte by byte so that the expected hash does not depend on the byte order of the
    // machine running the test.
    std::vector<uint8_t> bytes;
    for (unsigned row = y; row < y + h; ++row)
        for (unsigned col = x; col < x + w; ++col) {
            // A VRAM row is 1024 words, so row and column give the index row * 1024 + col.
            const uint16_t word = vram[row * 1024 + col];
            bytes.push_back(static_cast<uint8_t>(word & 0xFF));
            bytes.push_back(static_cast<uint8_t>(word >> 8));
        }
    return XXH3_64bits(bytes.data(), bytes.size());
}

TEST(DuckTextureHash, RectanglesHashTheirWordsLowByteFirstRowByRow)
{
    const std::vector<uint16_t> vram = random_vram();
    // Several rectangles touch an edge of VRAM without crossing it: 1000 + 24 = 1024 and 500 + 12
    // = 512. Others sit around 240 bytes, where XXH3 changes its method: 120 words are 240 bytes
    // and 121 are 242, each tried as a single row and as a block of rows.
    struct Rect {
        unsigned x, y, w, h;
    } rects[] = {
        {0, 0, 1, 1}, {5, 7, 3, 2}, {0, 0, 1024, 1}, {1000, 500, 24, 12}, {64, 256, 256, 256}, {17, 3, 1023 - 17, 509},
        {1020, 508, 4, 4}, {900, 0, 120, 1}, {0, 392, 1, 120}, {30, 30, 12, 10}, {30, 30, 11, 11}, {900, 0, 121, 1},
    };
    for (const Rect &r : rects) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
        const uint64_t hash = duck_texture_hash_rect(vram.data(), vram.size(), r.x, r.y, r.w, r.h);
        EXPECT_EQ(hash, reference_rect_hash(vram, r.x, r.y, r.w, r.h));
        // 0 is the answer for a refused rectangle, so a real one must not produce it here.
        EXPECT_NE(hash, 0u);
    }
    const uint64_t full = reference_rect_hash(vram, 0, 0, 1024, 512);
    // Over the whole VRAM the rows follow each other without gaps, so the rectangle hash and the
    // plain word hash must be equal.
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size(), 0, 0, 1024, 512), full);
    EXPECT_EQ(duck_texture_hash_words_le(vram.data(), vram.size()), full);
}

TEST(DuckTextureHash, RectanglesOutsideVramOrWithoutAreaHashToZero)
{
    const std::vector<uint16_t> vram = random_vram();
    // Crosses the right edge, as 1000 + 30 = 1030 is past 1024. The next one crosses the bottom
    // with 500 + 13 = 513. Neither wraps round nor is clipped.
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size(), 1000, 0, 30, 1), 0u);
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size(), 0, 500, 1, 13), 0u);
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size(), 0, 0, 0, 1), 0u);
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size(), 0, 0, 1, 0), 0u);
    // The buffer must hold the full VRAM even when the rectangle needs only its first word.
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size() - 1, 0, 0, 1, 1), 0u);
    EXPECT_EQ(duck_texture_hash_rect(nullptr, vram.size(), 0, 0, 1, 1), 0u);
    EXPECT_NE(duck_texture_hash_rect(vram.data(), vram.size(), 1000, 511, 24, 1), 0u) << "the last word of VRAM";
}

TEST(DuckTextureHash, WordsHashInChunksAsOneStream)
{
    const std::vector<uint16_t> vram = random_vram();
    // Counts just below, at and above 1024 words, plus one of several thousand, show that no word
    // is lost or repeated where one chunk ends and the next begins.
    for (const size_t count : {size_t(1), size_t(1023), size_t(1024), size_t(1025), size_t(3000)}) {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < count; ++i) {
            bytes.push_back(static_cast<uint8_t>(vram[i] & 0xFF));
            bytes.push_back(static_cast<uint8_t>(vram[i] >> 8));
        }
        EXPECT_EQ(duck_texture_hash_words_le(vram.data(), count), XXH3_64bits(bytes.data(), bytes.size())) << count;
    }
    const uint64_t empty = XXH3_64bits("", 0);
    // No words is valid input, even with a null pointer, and gives the hash of zero bytes. A null
    // pointer with a count of 1 is refused with 0 instead.
    EXPECT_EQ(duck_texture_hash_words_le(nullptr, 0), empty);
    EXPECT_EQ(duck_texture_hash_words_le(vram.data(), 0), empty);
    EXPECT_EQ(duck_texture_hash_words_le(nullptr, 1), 0u);
    // One word more than VRAM holds is refused, although the memory behind the pointer is really
    // there.
    std::vector<uint16_t> too_many(vram.size() + 1, 0x1234);
    EXPECT_EQ(duck_texture_hash_words_le(too_many.data(), too_many.size()), 0u);
}

} // namespace
