// The numeric-PNG pack's replacement index: the layouts it opens and the
// message of each it refuses, the file names and Hashes.ini lines it takes,
// keys carried twice, the identity of a key set, and the word and palette
// hashes.
#include "hd_texture_pack_files.h"

#include "content/hd_texture_pack.h"
#include "devices/checksum/psx_checksum.h"
#include "scoped_env.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using hd_pack_files::OpenPack;
using hd_pack_files::write_empty;
using test_files::ScratchDir;
using test_files::write_text;

// Runs a create that has to be refused and hands back its message. The out pointer starts as a
// junk value and the buffer as "stale", so a refusal that left either untouched would fail a check
// here or in the caller.
std::string create_error(const char *root)
{
    HdTexturePack *pack = reinterpret_cast<HdTexturePack *>(1);
    char error[256] = "stale";
    EXPECT_EQ(hd_texture_pack_create(root, &pack, error, sizeof error), 0) << root;
    EXPECT_EQ(pack, nullptr);
    return error;
}

TEST(HdTextureIndex, NestedLayoutNeedsExactlyOneReplacementFolder)
{
    ScratchDir dir;
    // The two folders differ in the case of their suffix and both count, so the layout is refused;
    // once the first is gone, the upper-case one alone makes the pack open.
    write_text(dir / "Hashes.ini", "");
    write_empty(dir / "a-texture-replacements" / "1-2.png");
    write_empty(dir / "B-TEXTURE-REPLACEMENTS" / "3-4.png");
    EXPECT_EQ(create_error(dir.path().c_str()), "pack root must contain exactly one *-texture-replacements directory");

    fs::remove_all(dir / "a-texture-replacements");
    OpenPack pack(dir.path());
    ASSERT_NE(pack.get(), nullptr) << pack.error();
    HdTexturePackInfo info{};
    hd_texture_pack_get_info(pack.get(), &info);
    EXPECT_EQ(fs::path(info.replacement_dir), dir / "B-TEXTURE-REPLACEMENTS");
    EXPECT_EQ(fs::path(info.root), dir.path());
    EXPECT_EQ(info.png_files, 1u);
    EXPECT_EQ(hd_texture_pack_lookup(pack.get(), 3, 4, nullptr), 1);
    EXPECT_EQ(hd_texture_pack_lookup(pack.get(), 1, 2, nullptr), 0);
}

TEST(HdTextureIndex, EveryRefusalHasItsOneMessage)
{
    ScratchDir dir;
    // An empty or null root falls back to this variable, so the two "unset" cases below hold only
    // while it names no folder.
    test_support::ScopedEnv env("VELMORANT_HD_TEXTURE_ROOT", nullptr);
    char error[64] = "stale";
    EXPECT_EQ(hd_texture_pack_create("x", nullptr, error, sizeof error), 0);
    EXPECT_STREQ(error, "out_pack is null");

    write_text(dir / "file", "");
    fs::create_directories(dir / "empty");
    fs::create_directories(dir / "ini_only");
    write_text(dir / "ini_only" / "Hashes.ini", "");
    write_text(dir / "no_pngs" / "Hashes.ini", "");
    // One replacement folder is present, so the layout passes; cover.png is no key, which leaves
    // the index empty and brings the last message of the table.
    write_empty(dir / "no_pngs" / "x-texture-replacements" / "cover.png");
    // A folder does not stand in for the ini file, so this root is refused as having no layout at
    // all, not for its missing replacement folder.
    write_text(dir / "ini_folder" / "Hashes.ini" / "inside", ""); // a folder named Hashes.ini
    struct Case {
        std::string root;
        const char *message;
    } cases[] = {
        {"", "HD asset root is unset (VELMORANT_HD_TEXTURE_ROOT)"},
        {(dir / "missing").string(), "HD asset root is not a directory"},
        {(dir / "file").string(), "HD asset root is not a directory"},
        {(dir / "empty").string(), "no numeric PNGs or Hashes.ini + replacement directory found"},
        {(dir / "ini_folder").string(), "no numeric PNGs or Hashes.ini + replacement directory found"},
        {(dir / "ini_only").string(), "pack root must contain exactly one *-texture-replacements directory"},
        {(dir / "no_pngs").string(), "replacement directory has no numeric PNGs"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(create_error(c.root.c_str()), c.message) << c.root;
    EXPECT_EQ(create_error(nullptr), "HD asset root is unset (VELMORANT_HD_TEXTURE_ROOT)");

    // A short buffer takes what fits; none at all is no fault.
    HdTexturePack *pack = nullptr;
    // Eight bytes hold seven characters and the terminator, so the message is cut after "no nume".
    char short_error[8];
    EXPECT_EQ(hd_texture_pack_create((dir / "empty").c_str(), &pack, short_error, sizeof short_error), 0);
    EXPECT_STREQ(short_error, "no nume");
    EXPECT_EQ(hd_texture_pack_create((dir / "empty").c_str(), &pack, nullptr, 0), 0);
}

TEST(HdTextureIndex, TheEnvironmentNamesTheRootAndSuccessLeavesNoMessage)
{
    ScratchDir dir;
    write_empty(dir / "pack" / "1-2.png");
    // Joining an empty name leaves a trailing separator on the variable's value, which info.root
    // must not keep.
    test_support::ScopedEnv env("VELMORANT_HD_TEXTURE_ROOT", (dir / "pack" / "").c_str());
    for (const char *root : {static_cast<const char *>(nullptr), ""}) {
        HdTexturePack *pack = nullptr;
        char error[32] = "stale";
        ASSERT_EQ(hd_texture_pack_create(root, &pack, error, sizeof error), 1);
        EXPECT_STREQ(error, "");
        HdTexturePackInfo info{};
        hd_texture_pack_get_info(pack, &info);
        EXPECT_EQ(fs::path(info.root), dir / "pack") << "absolute, without the trailing separator";
        hd_texture_pack_destroy(pack);
    }
}

TEST(HdTextureIndex, OnlyStrictNumericNamesAreIndexed)
{
    ScratchDir dir;
    // A half is one to eight hex digits in either case, or "index" in any case on the palette
    // side; the extension's case does not count either.
    const char *valid[] = {"0-0.png", "1a2b3c4d-00ff00ff.PNG", "1A2B3C4D-Index.png", "1f-INDEX.png",
                           "ffffffff-fffffffe.pNg"};
    // Among the near misses are a sign, an empty half, a third half, a ninth digit, a prefix, a
    // space, a longer word and an extension that is not the last.
    const char *invalid[] = {"-1.png",      "1-.png",        "1--2.png",     "cover.png",
                             "1a2b-3c4d-5e.png", "1a2b3c4d-00ff00ff.jpg", "123456789-0.png", "0-123456789.png",
                             "0x1-0.png",   "1-2 .png",      " 1-2.png",     "1-2.png.txt",
                             "1-indexx.png", "g-1.png",      ".png",         "1-+2.png"};
    for (const char *name : valid)
        write_empty(dir / name);
    for (const char *name : invalid)
        write_empty(dir / name);
    fs::create_directories(dir / "7-7.png"); // a folder is no file
    OpenPack pack(dir.path());
    ASSERT_NE(pack.get(), nullptr) << pack.error();
    HdTexturePackInfo info{};
    hd_texture_pack_get_info(pack.get(), &info);
    // An invalid name taken by mistake would raise this count even though no lookup below asks for
    // it.
    EXPECT_EQ(info.png_files, std::size(valid));
    EXPECT_EQ(info.replacements, std::size(valid));
    struct Key {
        uint32_t texture, palette;
    } keys[] = {{0, 0}, {0x1A2B3C4D, 0x00FF00FF}, {0x1A2B3C4D, HD_TEXTURE_ANY_PALETTE}, {0x1F, HD_TEXTURE_ANY_PALETTE},
                {0xFFFFFFFF, 0xFFFFFFFE}};
    for (const Key &k : keys) {
        HdTextureLookup found{};
        EXPECT_EQ(hd_texture_pack_lookup(pack.get(), k.texture, k.palette, &found), 1) << std::hex << k.texture;
        EXPECT_EQ(found.texture_hash, k.texture);
        EXPECT_EQ(found.palette_hash, k.palette);
        EXPECT_EQ(fs::path(found.path).parent_path(), dir.path());
        // Without a Hashes.ini line the text is an empty string, not null; EXPECT_STREQ tells the
        // two apart.
        EXPECT_STREQ(found.text, "");
        EXPECT_EQ(hd_texture_pack_has_texture(pack.get(), k.texture), 1);
    }
    EXPECT_EQ(hd_texture_pack_has_texture(pack.get(), 7), 0);
    EXPECT_EQ(hd_texture_pack_lookup(pack.get(), 7, 7, nullptr), 0);
}

TEST(HdTextureIndex, AKeyCarriedTwiceIsAmbiguousAndFoundByNoLookup)
{
    ScratchDir dir;
    // Leading zeros and letter case do not change a key: all three names read as texture 0xAB with
    // palette 1.
    write_empty(dir / "00ab-1.png");
    write_empty(dir / "AB-0001.png");
    write_empty(dir / "ab-00000001.png");
    write_empty(dir / "5-5.png");
    OpenPack pack(dir.path());
    ASSERT_NE(pack.get(), nullptr) << pack.error();
    HdTexturePackInfo info{};
    hd_texture_pack_get_info(pack.get(), &info);
    // Files and keys are counted apart: four files, one key carried more than once, and one key,
    // 5-5, that can be used.
    EXPECT_EQ(info.png_files, 4u);
    EXPECT_EQ(info.ambiguous, 1u);
    EXPECT_EQ(info.replacements, 1u);
    HdTextureLookup found{};
    found.path = "stale";
    // The answer 2 sets an ambiguous key apart from a missing one, and the record is cleared so
    // that no stale path is used.
    EXPECT_EQ(hd_texture_pack_lookup(pack.get(), 0xAB, 1, &found), 2);
    EXPECT_EQ(found.path, nullptr);
    EXPECT_EQ(hd_texture_pack_has_texture(pack.get(), 0xAB), 1);
}

TEST(HdTextureIndex, HashesIniTextsAttachToExactlyTheirKeys)
{
    ScratchDir dir;
    write_empty(dir / "ABC-INDEX.png");
    write_empty(dir / "abc-index.png.bak");
    write_empty(dir / "def-1.png");
    write_empty(dir / "99-2.png");
    write_empty(dir / "77-7.png");
    // The line for abc-1 names a key without a file: it is counted but does not lend its text to
    // abc-index. The later def-1 line wins, and the one with nothing after the sign does not clear
    // it. A bare 99-2, a 0x prefix or inner spaces give no text, and 77-7 is split at its first
    // equals sign.
    write_text(dir / "Hashes.ini",
               "# comment = not-a-key\r\n"
               "[section]\r\n"
               "abc-index = Title\r\n"
               "abc-1 = Other\n"
               "  def-1\t=  first  \n"
               "def-1 = second\n"
               "def-1 =\n"
               "99-2\n"
               "0x99-2 = hex prefix\n"
               "99 - 2 = spaced\n"
               "77-7 = a = b\n"
               "=\n");
    OpenPack pack(dir.path());
    ASSERT_NE(pack.get(), nullptr) << pack.error();
    struct Case {
        uint32_t texture, palette;
        const char *text;
    } cases[] = {{0xABC, HD_TEXTURE_ANY_PALETTE, "Title"}, {0xDEF, 1, "second"}, {0x99, 2, ""}, {0x77, 7, "a = b"}};
    for (const Case &c : cases) {
        HdTextureLookup found{};
        ASSERT_EQ(hd_texture_pack_lookup(pack.get(), c.texture, c.palette, &found), 1);
        EXPECT_STREQ(found.text, c.text) << std::hex << c.texture;
    }
    HdTexturePackInfo info{};
    hd_texture_pack_get_info(pack.get(), &info);
    EXPECT_EQ(info.hashes_ini_keys, 4u) << "abc-index, abc-1, def-1 and 77-7";
}

TEST(HdTextureIndex, AFlatPackTakesItsParentsHashesIniWhenItHasNone)
{
    ScratchDir dir;
    write_empty(dir / "pack" / "1-2.png");
    write_text(dir / "Hashes.ini", "1-2 = from the parent\n");
    std::string text;
    {
        // The inner scope closes the first pack before the folder gets its own file; the second
        // pack is opened afresh to read it.
        OpenPack pack(dir / "pack");
        HdTextureLookup found{};
        ASSERT_EQ(hd_texture_pack_lookup(pack.get(), 1, 2, &found), 1);
        EXPECT_STREQ(found.text, "from the parent");
    }
    write_text(dir / "pack" / "Hashes.ini", "1-2 = its own\n");
    OpenPack pack(dir / "pack");
    HdTextureLookup found{};
    ASSERT_EQ(hd_texture_pack_lookup(pack.get(), 1, 2, &found), 1);
    EXPECT_STREQ(found.text, "its own");
}

// Opens the folder afresh on each call, so files added or removed between two calls show in the
// result, and closes it again before returning.
uint32_t identity_of(const fs::path &root)
{
    OpenPack pack(root);
    EXPECT_NE(pack.get(), nullptr) << pack.error();
    return hd_texture_pack_identity(pack.get());
}

TEST(HdTextureIndex, TheIdentityFollowsTheKeysAlone)
{
    ScratchDir dir;
    write_empty(dir / "flat" / "ab-1.png");
    write_empty(dir / "flat" / "cd-index.png");
    const uint32_t identity = identity_of(dir / "flat");
    EXPECT_NE(identity, 0u);

    // The same two keys in another spelling, now with a text: neither file names nor Hashes.ini
    // may enter the identity.
    write_empty(dir / "renamed" / "000000AB-00000001.PNG");
    write_empty(dir / "renamed" / "CD-Index.png");
    write_text(dir / "renamed" / "Hashes.ini", "ab-1 = Title\n");
    EXPECT_EQ(identity_of(dir / "renamed"), identity);

    write_text(dir / "nested" / "Hashes.ini", "cd-index = Other\n");
    write_empty(dir / "nested" / "game-texture-replacements" / "ab-1.png");
    write_empty(dir / "nested" / "game-texture-replacements" / "cd-index.png");
    EXPECT_EQ(identity_of(dir / "nested"), identity);

    // This key shares its texture half with cd-index, so the palette half has to count too.
    write_empty(dir / "flat" / "cd-0.png");
    EXPECT_NE(identity_of(dir / "flat"), identity);
    fs::remove(dir / "flat" / "cd-0.png");
    fs::remove(dir / "flat" / "cd-index.png");
    EXPECT_NE(identity_of(dir / "flat"), identity);

    EXPECT_EQ(hd_texture_pack_identity(nullptr), 0u);
}

TEST(HdTextureIndex, NullPacksAnswerAsNothing)
{
    HdTexturePackInfo info{};
    // A leftover value shows that the call clears the record for a null pack and does not just
    // return.
    info.png_files = 9;
    hd_texture_pack_get_info(nullptr, &info);
    EXPECT_EQ(info.png_files, 0u);
    EXPECT_EQ(info.root, nullptr);
    hd_texture_pack_get_info(nullptr, nullptr);
    EXPECT_EQ(hd_texture_pack_lookup(nullptr, 1, 2, nullptr), -1);
    EXPECT_EQ(hd_texture_pack_has_texture(nullptr, 1), 0);
    hd_texture_pack_destroy(nullptr);
}

TEST(HdTextureHashes, TheWordCrcIsTheCrcOfTheWordsAsVramStoresThem)
{
    // Each word is hashed low byte first, so 0x1234 enters as 0x34, 0x12, whatever the byte order
    // of the machine.
    const uint16_t one = 0x0001;
    const uint8_t bytes[] = {0x01, 0x00};
    EXPECT_EQ(hd_texture_crc32_words_le(&one, 1), crc32_compute(bytes, 2));
    const uint16_t words[] = {0x1234, 0xABCD, 0x8000};
    const uint8_t word_bytes[] = {0x34, 0x12, 0xCD, 0xAB, 0x00, 0x80};
    EXPECT_EQ(hd_texture_crc32_words_le(words, 3), crc32_compute(word_bytes, 6));
    EXPECT_EQ(hd_texture_crc32_words_le(nullptr, 3), 0u);
    EXPECT_EQ(hd_texture_crc32_words_le(words, 0), 0u);
}

TEST(HdTextureHashes, APaletteWrapsWithinItsRow)
{
    std::vector<uint16_t> vram(1024 * 512);
    // Spreads the index over the bits of the word, so that entries taken from a wrong column or
    // row are very likely to change the hash.
    for (size_t i = 0; i < vram.size(); ++i)
        vram[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
    const auto crc_of = [&](uint32_t row, std::vector<uint32_t> columns) {
        std::vector<uint16_t> entries;
        for (const uint32_t c : columns)
            entries.push_back(vram[row * 1024 + c]);
        return hd_texture_crc32_words_le(entries.data(), entries.size());
    };
    // Depth 0 has 16 entries: from column 1020 come 1020 to 1023, then 0 to 11 of the same row 7,
    // not of row 8.
    std::vector<uint32_t> wrapped = {1020, 1021, 1022, 1023};
    for (uint32_t c = 0; c < 12; ++c)
        wrapped.push_back(c);
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 1020, 7, 0), crc_of(7, wrapped));
    std::vector<uint32_t> wide;
    for (uint32_t c = 0; c < 256; ++c)
        wide.push_back(c + 64);
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 64, 3, 1), crc_of(3, wide));
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 64 + 1024, 3 + 512, 1), crc_of(3, wide))
        << "positions wrap around VRAM";
    EXPECT_NE(hd_texture_hash_clut(vram.data(), vram.size(), 1020, 7, 0), 0u);
    // VRAM one word short is refused as a whole, though row 7 lies well inside it.
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size() - 1, 1020, 7, 0), 0u);
    // Depth 2 is direct colour and has no palette to hash; depth 3 gives 0 as well.
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 0, 0, 2), 0u);
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 0, 0, 3), 0u);
    EXPECT_EQ(hd_texture_hash_clut(nullptr, vram.size(), 0, 0, 0), 0u);
}

} // namespace
