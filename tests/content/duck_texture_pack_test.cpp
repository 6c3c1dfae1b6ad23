// Opening packs of the second texture-pack format: where the folders are,
// which files become entries and which only notes, ambiguous names, the
// options and aliases of config.yaml, the summary, and the numbering of a
// large generated pack.
#include "content/duck_texture_pack.h"
#include "content/duck_texture_pack_internal.h"

#include "scratch_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_files::ScratchDir;
using test_files::write_text;

// A 16 x 16 C16 upload named by its texture hash, and a P8 page.
std::string c16_name(uint64_t hash, const char *ext = ".png")
{
    // The longest name made here is 46 characters and an extension, so 96 bytes hold it with room
    // to spare.
    char name[96];
    // The hash is padded to sixteen upper-case digits: 0xAB gives
    // "texupload-C16-00000000000000AB-16x16-0-0-16x16.png". An empty ext gives the bare name,
    // which the config tests use as an alias key.
    std::snprintf(name, sizeof name, "texupload-C16-%016" PRIX64 "-16x16-0-0-16x16%s", hash, ext);
    return name;
}

std::string p8_page_name(uint64_t hash, uint64_t palette, unsigned x, unsigned y, const char *ext = ".png")
{
    char name[128];
    // Both hashes, x and y vary, while the 32x16 rectangle is fixed; the generated pack relies on
    // that size when it checks the geometry keys of the page index.
    std::snprintf(name, sizeof name, "texpage-P8-%016" PRIX64 "-%016" PRIX64 "-128x256-%u-%u-32x16-P0-255%s", hash,
                  palette, x, y, ext);
    return name;
}

// An opened pack, destroyed at the end of the scope.
struct Opened {
    // Stays null when opening fails. The destructor hands it on regardless, since
    // duck_texture_pack_destroy takes null.
    DuckTexturePack *pack = nullptr;
    int result = 0;
    // Starts with a text of its own, so that a test finding "" after success knows the open call
    // cleared the buffer.
    char error[256] = "unset";

    // Does not check the outcome itself. A test looks at result before it uses pack, because a
    // failed open leaves no pack to read.
    explicit Opened(const fs::path &root) { result = duck_texture_pack_create(root.c_str(), &pack, error, sizeof error); }
    ~Opened() { duck_texture_pack_destroy(pack); }
    // A copy would hold the same pack pointer, and the two destructors would destroy that pack
    // twice.
    Opened(const Opened &) = delete;
    Opened &operator=(const Opened &) = delete;

    DuckTexturePackInfo info() const
    {
        DuckTexturePackInfo i{};
        duck_texture_pack_get_info(pack, &i);
        return i;
    }
    // Copies the text into a string, so the result can still be compared after a later info call
    // or after the pack is gone.
    std::string note() const { return info().note; }
};

// Keeps the order of pack.entries, so two results are equal when the packs number the same files
// alike.
std::vector<std::string> entry_paths(const DuckTexturePack &pack)
{
    std::vector<std::string> paths;
    for (const DuckTextureEntry &e : pack.entries)
        paths.push_back(e.path);
    return paths;
}

TEST(DuckTexturePack, TheReplacementsFolderAndItsParentOpenTheSamePack)
{
    ScratchDir dir;
    const fs::path pack = dir / "pack";
    // The image files are empty here and in most tests below. They still become entries, because
    // opening goes by the names and does not decode the contents.
    write_text(pack / "replacements" / c16_name(1), "");
    write_text(pack / "replacements" / "sub" / c16_name(2), "");
    write_text(pack / "config.yaml", "DumpTexturePages: true\n");
    // The upper-case folder is passed as the root itself. It has to be recognised whatever its
    // case, so that the pack root becomes its parent, "other".
    const fs::path upper = dir / "other" / "REPLACEMENTS";
    write_text(upper / c16_name(3), "");

    struct Case {
        fs::path root;
        fs::path pack_root;
        size_t entries;
    } cases[] = {
        {pack, pack, 2},
        {pack / "replacements", pack, 2},
        {pack.string() + "/replacements/", pack, 2},
        {pack.string() + "/./sub/../replacements", pack, 2},
        {upper, dir / "other", 1},
    };
    // In the case with "/./sub/../", no folder "sub" lies directly under the pack, so the path
    // must be tidied as text; asking the file system to walk through it would find nothing.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.root);
        Opened opened(c.root);
        ASSERT_EQ(opened.result, 1) << opened.error;
        EXPECT_STREQ(opened.error, "");
        EXPECT_STREQ(opened.info().root, c.pack_root.c_str());
        // The dumps folder belongs beside the replacements folder, even when the latter was given
        // as the root.
        EXPECT_EQ(opened.pack->dumps_folder, (c.pack_root / "dumps").string());
        EXPECT_EQ(opened.pack->entries.size(), c.entries);
        EXPECT_EQ(opened.info().replacements, c.entries);
    }
    Opened parent(pack), child(pack / "replacements");
    EXPECT_EQ(entry_paths(*parent.pack), entry_paths(*child.pack));
    // "sub/..." comes before "texupload-..." because 's' sorts before 't', so hash 2 is entry 0
    // although its number is the higher one.
    EXPECT_EQ(entry_paths(*parent.pack)[0], (pack / "replacements" / "sub" / c16_name(2)).string()) << "sorted by path";
    // config.yaml lies beside the replacements folder and is read from there whichever of the two
    // folders is opened.
    EXPECT_TRUE(parent.pack->config.dump_texture_pages && child.pack->config.dump_texture_pages);
}

TEST(DuckTexturePack, NamesThatDifferOnlyInHashCaseOrExtensionMakeOneAmbiguousEntry)
{
    ScratchDir dir;
    const std::string upper = c16_name(0xAB), lower = "texupload-C16-00000000000000ab-16x16-0-0-16x16.png";
    // Four files share one identity: the hash in either case, and three extensions, one of them in
    // capitals.
    for (const std::string &name : {upper, lower, c16_name(0xAB, ".webp"), c16_name(0xAB, ".JPG")})
        write_text(dir / "replacements" / name, "");
    write_text(dir / "replacements" / c16_name(0xCD), "");
    Opened opened(dir.path());
    ASSERT_EQ(opened.result, 1);
    const DuckTexturePackInfo info = opened.info();
    // One entry for the four AB files and one for CD. The three repeats are neither entries nor
    // counted as ignored.
    EXPECT_EQ(info.replacements, 2u);
    EXPECT_EQ(info.ambiguous, 1u) << "counted once for its three repeats";
    EXPECT_EQ(info.ignored, 0u);
    EXPECT_STREQ(info.note, "");
    // The first in path order: ".JPG" sorts before ".png" and ".webp".
    EXPECT_EQ(opened.pack->entries[0].path, (dir / "replacements" / c16_name(0xAB, ".JPG")).string());
    EXPECT_TRUE(opened.pack->entries[0].ambiguous);
    // The CD file is the control: a name that occurs once must not pick up the mark of its
    // neighbour.
    EXPECT_FALSE(opened.pack->entries[1].ambiguous);
}

TEST(DuckTexturePack, StrayFilesAreNotedOrPassedOverSilently)
{
    // Two things decide the outcome: whether the name starts like a replacement, with exact case,
    // and whether the rest is valid. "Texupload-..." fails the first test and is passed over,
    // whereas "texpage-nothing.webp" passes it and earns a note. The 17x16 name differs from a
    // valid one in its last width alone.
    struct Case {
        std::string file;
        const char *note; // "" for silence
    } cases[] = {
        {c16_name(1, ".txt"), "unsupported replacement image format"},
        {c16_name(1, ""), "unsupported replacement image format"},
        {"notes.txt", ""},
        {"readme", ""},
        {"Texupload-C16-0000000000000001-16x16-0-0-16x16.png", ""},
        {"vram-write-0000000000000001-64x64-0-0-64x64.png", "invalid or unsupported replacement filename"},
        {"texupload-C16-0000000000000001-16x16-0-0-17x16.png", "invalid or unsupported replacement filename"},
        {"texpage-nothing.webp", "invalid or unsupported replacement filename"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // A fresh folder for each case keeps the counts and the note down to a single file.
        ScratchDir dir;
        write_text(dir / "replacements" / c.file, "");
        Opened opened(dir.path());
        ASSERT_EQ(opened.result, 1);
        EXPECT_EQ(opened.info().replacements, 0u);
        EXPECT_EQ(opened.note(), c.note);
        // The ignored count goes up just where a note is written; files passed over silently leave
        // it at 0.
        EXPECT_EQ(opened.info().ignored, *c.note ? 1u : 0u);
    }
}

TEST(DuckTexturePack, OnlyAFolderOrNothingAtAllIsARoot)
{
    ScratchDir dir;
    {
        // A root that does not exist opens as an empty pack with result 1, and its path is still
        // reported.
        Opened missing(dir / "absent");
        ASSERT_EQ(missing.result, 1) << missing.error;
        EXPECT_EQ(missing.info().replacements, 0u);
        EXPECT_STREQ(missing.info().root, (dir / "absent").c_str());
    }
    {
        write_text(dir / "replacements", "a file");
        Opened file_replacements(dir.path());
        EXPECT_EQ(file_replacements.result, 1) << "a replacements file is no folder to scan";
        EXPECT_EQ(file_replacements.info().replacements, 0u);
    }
    write_text(dir / "file", "");
    // The second root is the file named "replacements" written above. Inside a pack it merely left
    // nothing to scan, but given as the root it makes opening fail.
    for (const fs::path &root : {dir / "file", dir / "replacements"}) {
        Opened opened(root);
        EXPECT_EQ(opened.result, 0);
        EXPECT_EQ(opened.pack, nullptr);
        EXPECT_STREQ(opened.error, "texture pack root is not a directory");
    }
    // A non-null value that points to no pack, used to see that a failed call overwrites it with
    // null. It is not dereferenced.
    DuckTexturePack *pack = reinterpret_cast<DuckTexturePack *>(&dir);
    char error[64];
    EXPECT_EQ(duck_texture_pack_create("", &pack, error, sizeof error), 0);
    EXPECT_EQ(pack, nullptr);
    EXPECT_STREQ(error, "texture pack root is unset");
    // A null root is refused like an empty one, and the next call shows that a null place for the
    // pack is refused as well.
    EXPECT_EQ(duck_texture_pack_create(nullptr, &pack, error, sizeof error), 0);
    EXPECT_EQ(duck_texture_pack_create(dir.path().c_str(), nullptr, error, sizeof error), 0);
    EXPECT_STREQ(error, "texture pack root is unset");
    // Eight bytes take the seven letters of "texture" and the terminating zero, so a long message
    // is shortened but still terminated.
    char small[8];
    EXPECT_EQ(duck_texture_pack_create((dir / "file").c_str(), &pack, small, sizeof small), 0);
    EXPECT_STREQ(small, "texture") << "cut to the buffer";
    // A caller that does not want the message may pass a null buffer of size 0.
    EXPECT_EQ(duck_texture_pack_create((dir / "file").c_str(), &pack, nullptr, 0), 0);
}

TEST(DuckTexturePack, ARelativeRootIsMadeAbsolute)
{
    ScratchDir dir;
    // The current folder belongs to the whole process, so it is kept here and put back at the end;
    // tests that run later would otherwise start in this scratch folder.
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    write_text(dir / "pack" / "replacements" / c16_name(5), "");
    {
        Opened opened("pack");
        ASSERT_EQ(opened.result, 1);
        // The expected root is built from current_path() and not from dir, since the system may
        // report the folder with its symbolic links resolved and the two texts could then differ.
        EXPECT_STREQ(opened.info().root, (fs::current_path() / "pack").c_str());
        EXPECT_EQ(opened.info().replacements, 1u);
    }
    fs::current_path(previous);
}

TEST(DuckTexturePack, OpeningWritesNothing)
{
    ScratchDir dir;
    write_text(dir / "replacements" / c16_name(1), "");
    // Both dump options are switched on, so an open that prepared for dumping would show itself by
    // creating "dumps".
    write_text(dir / "config.yaml", "DumpTexturePages: true\nDumpC16Textures: true\n");
    // Taken after the pack is written and before it is opened; otherwise the test's own files
    // would count as changes.
    const test_files::FolderEntries before(dir.path());
    Opened opened(dir.path());
    ASSERT_EQ(opened.result, 1);
    EXPECT_EQ(test_files::FolderEntries(dir.path()).changes_since(before), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(dir / "dumps"));
}

// The pack of one config.yaml text, opened.
struct ConfigPack {
    // The order of the members matters: root is initialised from dir, and opened, being last, is
    // destroyed first, so the pack is closed before the scratch folder object goes.
    ScratchDir dir;
    fs::path root = dir.path();
    // Held by pointer because the files must exist before the pack is opened, and because Opened
    // can be neither copied nor moved.
    std::unique_ptr<Opened> opened;

    // Opens nothing. AliasPack starts from here, then moves root and adds its files before it
    // calls open itself.
    ConfigPack() = default;
    explicit ConfigPack(const std::string &yaml) { open(yaml); }
    // The options are read while the pack is being opened, so config.yaml has to be complete
    // before Opened is made.
    void open(const std::string &yaml)
    {
        write_text(root / "config.yaml", yaml);
        fs::create_directories(root / "replacements");
        opened = std::make_unique<Opened>(root);
    }
    DuckTexturePackConfig config() const
    {
        DuckTexturePackConfig c;
        duck_texture_pack_get_config(opened->pack, &c);
        return c;
    }
};

TEST(DuckTexturePack, ConfigLinesSetOptionsOrSayWhyNot)
{
    // head is 23 characters, so 4073 'x' bring long_line to exactly 4096, the longest line
    // accepted. One character more, as in a later case, makes the whole line be skipped with a
    // note.
    const std::string head = "DumpC16Textures: true #", long_line = head + std::string(4096 - head.size(), 'x');
    struct Case {
        std::string yaml;
        // Lambdas without captures convert to this plain function pointer. For a refused value the
        // check is that the default still stands: "+8" is no valid integer and leaves the width
        // threshold at 16, and 70000 is above 65535 and leaves the splits at 0.
        bool (*holds)(const DuckTexturePack &);
        // The whole note, not a part of it. Some values are adjusted without a word: 9000 hash
        // cache entries become 4096 and the note stays empty. A '#' starts a comment after a
        // space, so "true # on" is read as true while "true#on" is an invalid boolean.
        const char *note;
    } cases[] = {
        {"DumpTexturePages: Yes\n", [](const DuckTexturePack &p) { return p.config.dump_texture_pages; }, ""},
        {"DumpTexturePages: oN\r\n", [](const DuckTexturePack &p) { return p.config.dump_texture_pages; }, ""},
        {"ReducePaletteRange: off\n", [](const DuckTexturePack &p) { return !p.config.reduce_palette_range; }, ""},
        {"DumpVRAMWriteForceAlphaChannel: 0\n",
         [](const DuckTexturePack &p) { return !p.config.dump_vram_write_force_alpha_channel; }, ""},
        {"MaxVRAMWriteSplits: 70000\n", [](const DuckTexturePack &p) { return p.config.max_vram_write_splits == 0; },
         "invalid config.yaml integer: MaxVRAMWriteSplits"},
        {"MaxVRAMWriteSplits: 65535\n",
         [](const DuckTexturePack &p) { return p.config.max_vram_write_splits == 65535; }, ""},
        {"DumpTextureWidthThreshold: +8\n",
         [](const DuckTexturePack &p) { return p.config.dump_texture_width_threshold == 16; },
         "invalid config.yaml integer: DumpTextureWidthThreshold"},
        {"DumpTextureHeightThreshold: \"008\"\n",
         [](const DuckTexturePack &p) { return p.config.dump_texture_height_threshold == 8; }, ""},
        {"MaxHashCacheEntries: 9000\n", [](const DuckTexturePack &p) { return p.hash_cache_entries == 4096; }, ""},
        {"MaxHashCacheEntries: 12 # a few\n", [](const DuckTexturePack &p) { return p.hash_cache_entries == 12; }, ""},
        {"MaxReplacementCacheVRAMUsage: 200\n",
         [](const DuckTexturePack &p) { return p.replacement_cache_bytes == 64u << 20; }, ""},
        {"MaxHashCacheVRAMUsageMB: 3\n", [](const DuckTexturePack &p) { return p.hash_cache_bytes == 3u << 20; }, ""},
        {"MaxHashCacheVRAMUsageMB: 4294967296\n",
         [](const DuckTexturePack &p) { return p.hash_cache_bytes == 64u << 20; },
         "invalid config.yaml cache limit: MaxHashCacheVRAMUsageMB"},
        {"  DumpC16Textures: true\n", [](const DuckTexturePack &p) { return !p.config.dump_c16_textures; },
         "unsupported nested config.yaml option: DumpC16Textures"},
        {"DumpC16Textures: 'TRUE'\n", [](const DuckTexturePack &p) { return p.config.dump_c16_textures; }, ""},
        {"DumpC16Textures: true # on\n", [](const DuckTexturePack &p) { return p.config.dump_c16_textures; }, ""},
        {"DumpC16Textures: true#on\n", [](const DuckTexturePack &p) { return !p.config.dump_c16_textures; },
         "invalid config.yaml boolean: DumpC16Textures"},
        {"dumpc16textures: true\n", [](const DuckTexturePack &p) { return !p.config.dump_c16_textures; },
         "unsupported config.yaml option: dumpc16textures"},
        {"# DumpC16Textures: true\n\n   \n", [](const DuckTexturePack &p) { return !p.config.dump_c16_textures; }, ""},
        {"DumpC16Textures true\n", [](const DuckTexturePack &p) { return !p.config.dump_c16_textures; },
         "unsupported config.yaml syntax"},
        {long_line + "\n", [](const DuckTexturePack &p) { return p.config.dump_c16_textures; }, ""},
        {long_line + "1\n", [](const DuckTexturePack &p) { return !p.config.dump_c16_textures; },
         "oversized config.yaml line"},
        {"ReplacementScaleLinearFilter: true\nConvertCopiesToWrites: yes\nDumpFullTexturePages: 1",
         [](const DuckTexturePack &p) {
             // Three options in one file, the last without a line end, must all take effect.
             return duck_texture_pack_linear_filter(&p) == 1 && p.config.convert_copies_to_writes &&
                    p.config.dump_full_texture_pages;
         },
         ""},
        {"Aliases:\nDumpC16Textures: true\n  DumpTexturePages: true\n",
         [](const DuckTexturePack &p) { return p.config.dump_c16_textures && !p.config.dump_texture_pages; },
         "unsupported nested config.yaml option: DumpTexturePages"},
    };
    for (const Case &c : cases) {
        // Cut to 80 characters, as two of the cases hold lines of about 4096.
        SCOPED_TRACE(c.yaml.substr(0, 80));
        ConfigPack pack(c.yaml);
        ASSERT_EQ(pack.opened->result, 1);
        EXPECT_TRUE(c.holds(*pack.opened->pack));
        EXPECT_EQ(pack.opened->note(), c.note);
    }
}

TEST(DuckTexturePack, WithoutConfigTheOptionsAreTheirDefaults)
{
    // An empty config.yaml is written, so these are the values of a file that sets nothing.
    ConfigPack pack("");
    const DuckTexturePackConfig c = pack.config();
    EXPECT_EQ(c.max_vram_write_splits, 0);
    EXPECT_EQ(c.max_vram_write_coalesce_width, 0);
    EXPECT_EQ(c.max_vram_write_coalesce_height, 0);
    EXPECT_EQ(c.dump_texture_width_threshold, 16);
    EXPECT_EQ(c.dump_texture_height_threshold, 16);
    EXPECT_EQ(c.dump_vram_write_width_threshold, 128);
    EXPECT_EQ(c.dump_vram_write_height_threshold, 128);
    EXPECT_FALSE(c.dump_texture_pages || c.dump_full_texture_pages || c.dump_texture_force_alpha_channel ||
                 c.dump_c16_textures || c.convert_copies_to_writes || c.replacement_scale_linear_filter);
    // These two options default to true. The config cases that switch them off therefore prove
    // that "off" and "0" are really read.
    EXPECT_TRUE(c.dump_vram_write_force_alpha_channel && c.reduce_palette_range);
    EXPECT_EQ(pack.opened->pack->hash_cache_entries, 256u);
    EXPECT_EQ(pack.opened->pack->hash_cache_bytes, 64u << 20);
    EXPECT_EQ(pack.opened->pack->replacement_cache_bytes, 64u << 20);
    EXPECT_EQ(duck_texture_pack_linear_filter(pack.opened->pack), 0);
}

TEST(DuckTexturePack, AConfigOverOneMebibyteIsSkipped)
{
    // The option line adds 22 bytes to 1048576, which puts the file over the limit. The option
    // stands on the first line and is still not applied: the file is skipped as a whole, not cut
    // short.
    ConfigPack pack("DumpC16Textures: true\n" + std::string(1048576, '#'));
    EXPECT_FALSE(pack.config().dump_c16_textures);
    EXPECT_EQ(pack.opened->note(), "config.yaml exceeds 1 MiB");
    // "DumpC16Textures: true", the line end and the '#' are 23 bytes, so the file comes to exactly
    // 1048576. Its second line is far longer than 4096 characters, but that does not undo the
    // option set on the first.
    ConfigPack exact("DumpC16Textures: true\n#" + std::string(1048576 - 23, '#'));
    EXPECT_TRUE(exact.config().dump_c16_textures) << "1 MiB exactly is read";
}

// A pack with one real replacement, a spare image and the aliases given;
// an image lies beside its replacements folder.
struct AliasPack : ConfigPack {
    explicit AliasPack(const std::string &aliases)
    {
        // Has to come first, since replacements() and open() both work from root.
        root = dir / "pack";
        write_text(replacements() / c16_name(1), "real");
        write_text(replacements() / "pics" / "spare.png", "spare");
        write_text(replacements() / "pics" / "spare.txt", "spare");
        write_text(root / "outside.png", "outside");
        // Supplies the heading, so a case gives just the lines under it. Those must be indented,
        // because an unindented line ends the alias section.
        open("Aliases:\n" + aliases);
    }
    // Valid once the open has succeeded; after a failure there is no pack behind the reference.
    const DuckTexturePack &pack() const { return *opened->pack; }
    fs::path replacements() const { return root / "replacements"; }
};

TEST(DuckTexturePack, AliasesNameImagesInsideTheReplacementsFolder)
{
    const std::string outside = "../outside.png";
    struct Case {
        std::string aliases;
        // Also decides how many entries are expected: the real file alone, or the real file and
        // the alias. A name that is already taken yields null and no note, because the scanned
        // file wins. Between two aliases of one name the first wins, again without a note.
        const char *target; // relative to replacements; null: no alias entry
        // A value on the line after '|' or '>-' must be indented deeply enough. Six spaces or four
        // tabs are taken; with three spaces the block is refused and the line is then read by
        // itself, which gives the second note. Any ".." in a target is refused, even in
        // "pics/../", which would stay inside the folder.
        std::string note;
    } cases[] = {
        {"  " + c16_name(2) + ": pics/spare.png\n", "pics/spare.png", ""},
        {"\t" + c16_name(2, "") + ": \"pics/spare.png\"\n", "pics/spare.png", ""},
        {"  " + c16_name(2) + ": |\n      pics/spare.png\n", "pics/spare.png", ""},
        {"  " + c16_name(2) + ": >-\n\t\t\t\tpics/spare.png\n", "pics/spare.png", ""},
        {"  " + c16_name(2) + ": |\n   pics/spare.png\n", nullptr,
         "unsupported alias block; unsupported config.yaml syntax"},
        {"  " + c16_name(2) + ": |\n", nullptr, "unsupported alias block"},
        {"  " + c16_name(1) + ": pics/spare.png\n", nullptr, ""}, // the real file stays
        {"  " + c16_name(2) + ": pics/spare.png\n  " + c16_name(2) + ": " + c16_name(1) + "\n", "pics/spare.png", ""},
        {"  " + c16_name(2) + ": pics/absent.png\n", nullptr, "alias target missing"},
        {"  " + c16_name(2) + ": pics/spare.txt\n", nullptr, "unsupported alias path"},
        {"  " + c16_name(2) + ": " + outside + "\n", nullptr, "unsupported alias path"},
        {"  " + c16_name(2) + ": pics/../" + c16_name(1) + "\n", nullptr, "unsupported alias path"},
        {"  " + c16_name(2) + ": pics\\..\\..\\x.png\n", nullptr, "unsupported alias path"},
        {"  " + c16_name(2) + ": /etc/x.png\n", nullptr, "unsupported alias path"},
        {"  " + c16_name(2) + ": ./pics/spare.png\n", "./pics/spare.png", ""},
        {"  not-a-name: pics/spare.png\n", nullptr, "invalid alias key"},
        {"  " + c16_name(2, ".bmp") + ": pics/spare.png\n", nullptr, "invalid alias key"},
        {"  " + c16_name(2) + ": pics/spare.png\nDumpC16Textures: true\n  " + c16_name(3) + ": pics/spare.png\n",
         "pics/spare.png", "unsupported nested config.yaml option: " + c16_name(3)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.aliases);
        AliasPack pack(c.aliases);
        ASSERT_EQ(pack.opened->result, 1) << pack.opened->error;
        EXPECT_EQ(pack.opened->note(), c.note);
        ASSERT_EQ(pack.pack().entries.size(), c.target ? 2u : 1u);
        // Scanned files are numbered before aliases, so the real file is entry 0 and an alias, if
        // there is one, entry 1.
        EXPECT_EQ(pack.pack().entries[0].path, (pack.replacements() / c16_name(1)).string());
        // An alias that repeats the name of a real file is dropped without marking that file
        // ambiguous.
        EXPECT_FALSE(pack.pack().entries[0].ambiguous);
        if (!c.target)
            continue;
        const DuckTextureEntry &alias = pack.pack().entries[1];
        // The target is appended as it was written: "./pics/spare.png" keeps its "./" in the
        // entry's path.
        EXPECT_EQ(alias.path, (pack.replacements() / c.target).string());
        // The key comes from the alias name. The target "spare.png" has no hash to offer.
        EXPECT_EQ(alias.key.texture_hash, 2u);
        // The index holds names without their extension, which is why an alias key may be written
        // with ".png" or without it.
        EXPECT_EQ(pack.pack().name_index.at("texupload-C16-0000000000000002-16x16-0-0-16x16"), 1u);
    }
}

TEST(DuckTexturePack, AliasesDoNotGoThroughFolderLinks)
{
    ScratchDir outside;
    write_text(outside / "x.png", "");
    // This first open happens before the link exists, so its result is not examined. The pack is
    // opened again once the link is in place.
    AliasPack pack("  " + c16_name(2) + ": linked/x.png\n");
    fs::create_directory_symlink(outside.path(), pack.replacements() / "linked");
    Opened reopened(pack.root);
    EXPECT_EQ(reopened.note(), "unsupported alias path");
    // The real file remains, and the alias is refused although its target exists and its text has
    // no "..".
    EXPECT_EQ(reopened.pack->entries.size(), 1u);
}

TEST(DuckTexturePack, TheScanEntersNoFolderLinkButTakesFileLinks)
{
    ScratchDir outside, dir;
    // Would become an entry with hash 7 if the scan followed the folder link.
    write_text(outside / c16_name(7), "");
    write_text(outside / "target.png", "");
    fs::create_directories(dir / "replacements");
    fs::create_directory_symlink(outside.path(), dir / "replacements" / "linked");
    // The link bears the replacement name and its target does not, so an entry with hash 8 shows
    // that the name of the link counts.
    fs::create_symlink(outside / "target.png", dir / "replacements" / c16_name(8));
    Opened opened(dir.path());
    ASSERT_EQ(opened.result, 1);
    ASSERT_EQ(opened.pack->entries.size(), 1u);
    EXPECT_EQ(opened.pack->entries[0].key.texture_hash, 8u);
    // Passing over a folder link is silent: it is neither noted nor counted.
    EXPECT_EQ(opened.info().ignored, 0u);
}

TEST(DuckTexturePack, FoldersSixteenDeepAreNotedAndNotEntered)
{
    ScratchDir dir;
    fs::path folder = dir / "replacements";
    // Depth 0 is the replacements folder itself. Each level gets a file with its own hash, so that
    // no two merge into one entry.
    for (int depth = 0; depth < 18; ++depth) {
        write_text(folder / c16_name(100 + depth), "");
        folder /= "d";
    }
    Opened opened(dir.path());
    ASSERT_EQ(opened.result, 1);
    EXPECT_EQ(opened.info().replacements, 16u) << "in the replacements folder and 15 folders below it";
    // At depth 16: the file and the folder "d" beside it; nothing deeper is seen.
    EXPECT_EQ(opened.info().ignored, 2u);
    // One note for each of the two things met at depth 16, equal texts not being merged. The files
    // at depth 17 add none, as their folder is not entered.
    EXPECT_EQ(opened.note(), "replacement nesting exceeds 16 levels; replacement nesting exceeds 16 levels");
}

TEST(DuckTexturePack, NotesStopGrowingAfterTwoKibibytesButKeepCounting)
{
    std::string yaml;
    for (int i = 0; i < 300; ++i)
        yaml += "UnknownOption" + std::to_string(i) + ": 1\n";
    // Each unknown option adds 46 to 48 characters, with "; " between them. After 42 notes the
    // text has 2046 characters, so the 43rd is still added and brings it to 2095; later ones are
    // just counted.
    ConfigPack pack(yaml);
    const DuckTexturePackInfo info = pack.opened->info();
    EXPECT_EQ(info.ignored, 300u);
    const std::string note = info.note;
    EXPECT_GT(note.size(), 2047u);
    // The limit is checked before a note is added and the last one is not cut, so the text may
    // pass 2047 by one whole note.
    EXPECT_LT(note.size(), 2047u + 64u);
    EXPECT_EQ(note.rfind("unsupported config.yaml option: UnknownOption0;", 0), 0u);
    EXPECT_EQ(note.find("UnknownOption299"), std::string::npos);
}

TEST(DuckTexturePack, GettersAnswerForANullPack)
{
    DuckTexturePackInfo info;
    // Filled with ones, so that the zeros found below must have been written by the getter.
    std::memset(&info, 0xFF, sizeof info);
    duck_texture_pack_get_info(nullptr, &info);
    EXPECT_EQ(info.root, nullptr);
    EXPECT_EQ(info.replacements, 0u);
    EXPECT_EQ(info.decoded_bytes, 0u);
    duck_texture_pack_get_info(nullptr, nullptr);
    DuckTexturePackConfig config;
    std::memset(&config, 0xFF, sizeof config);
    duck_texture_pack_get_config(nullptr, &config);
    // For a null pack the config is all zeros, not the defaults: an opened pack would say 16 here
    // and true for reduce_palette_range.
    EXPECT_EQ(config.dump_texture_width_threshold, 0);
    EXPECT_FALSE(config.reduce_palette_range);
    EXPECT_EQ(duck_texture_pack_linear_filter(nullptr), 0);
    EXPECT_EQ(duck_texture_pack_revision(nullptr), 0u);
    char error[64] = "";
    EXPECT_EQ(duck_texture_pack_flush_dumps(nullptr, error, sizeof error), -1);
    EXPECT_STRNE(error, "");
    duck_texture_pack_destroy(nullptr);

    ScratchDir dir;
    Opened opened(dir.path());
    // The revision of a new pack is 1, which sets it apart from the 0 given for no pack.
    EXPECT_EQ(duck_texture_pack_revision(opened.pack), 1u);
    // With nothing waiting to be written, a flush succeeds at once.
    EXPECT_EQ(duck_texture_pack_flush_dumps(opened.pack, error, sizeof error), 1);
    EXPECT_EQ(opened.info().dumped_textures, 0u);
    EXPECT_EQ(opened.info().pending_dump_sources, 0u);
}

TEST(DuckTexturePack, TheInfoNoteCarriesTheDumpErrors)
{
    ScratchDir dir;
    write_text(dir / "replacements" / "vram-write-1.png", "");
    Opened opened(dir.path());
    // The two errors are set by hand, as no dump is attempted here. The note joins its parts in a
    // fixed order: what opening noted, then last_error, then the worker's error.
    opened.pack->last_error = "cannot write dump";
    opened.pack->worker.error = "disk full";
    EXPECT_EQ(opened.note(), "invalid or unsupported replacement filename; cannot write dump; disk full");
    char error[64];
    // The flush fails while the worker holds an error, and it reports that error and not
    // last_error.
    EXPECT_EQ(duck_texture_pack_flush_dumps(opened.pack, error, sizeof error), -1);
    EXPECT_STREQ(error, "disk full");
    opened.pack->worker.error.clear();
    opened.pack->note_text.clear();
    // Empty parts leave no stray "; ", and last_error has outlived the failed flush.
    EXPECT_EQ(opened.note(), "cannot write dump");
}

// ---- a large generated pack ----

struct GeneratedPack {
    // duplicates counts the names that occur more than once, not the extra files, so that it can
    // be compared with info.ambiguous.
    size_t uploads = 0, pages = 0, duplicates = 0, invalid = 0;
};

// Names spread over nested folders, created in an order unlike the sorted
// one: C16 uploads, P8 pages of a few geometries, repeats of earlier names
// in lower-case hexadecimal and names that are no replacements.
GeneratedPack generate_pack(const fs::path &replacements, int count)
{
    GeneratedPack made;
    for (int i = count - 1; i >= 0; --i) {
        // The remainders by 7 and 5 spread the files over 35 folders, so neighbouring numbers land
        // far apart.
        const fs::path folder = replacements / ("g" + std::to_string(i % 7)) / ("h" + std::to_string(i % 5));
        std::string name;
        if (i % 10 == 9) {
            // A plain decimal number is not the sixteen-digit hash a name needs, so this file is
            // noted as invalid.
            name = "texupload-C16-" + std::to_string(i) + "-16x16-0-0-16x16.png";
            ++made.invalid;
        } else if (i % 3 == 0) {
            // x takes four values and y three, which makes twelve rectangles; i = 3, for instance,
            // gives x = 96 and y = 16.
            name = p8_page_name(uint64_t(i) << 20, 77, 32 * (i % 4), 16 * (i / 3 % 3));
            ++made.pages;
        } else {
            // The low digits ABCDEF put letters into each hash; without them the lower-case repeat
            // below would be spelled the same.
            name = c16_name(uint64_t(i) << 32 | 0xABCDEF);
            ++made.uploads;
        }
        write_text(folder / name, "");
        if (i % 500 == 2) { // folders whose names sort between "g1" and "g1/..." bytewise
            write_text(replacements / "g1-extra" / name, "");
            write_text(replacements / "g1.x" / name, "");
            // The name now lies in three files but makes one ambiguous entry, hence one and not
            // two.
            made.duplicates += 1;
        }
        // Numbers ending in 01 are never invalid, and leaving out multiples of three leaves
        // uploads only. None of them meets the condition above, which needs a number ending in 02,
        // so no name is counted twice.
        if (i % 100 == 1 && i % 3 != 0) { // an upload again, hex in lower case, elsewhere
            char lower[96];
            std::snprintf(lower, sizeof lower, "texupload-C16-%016" PRIx64 "-16x16-0-0-16x16.webp",
                          uint64_t(i) << 32 | 0xABCDEF);
            write_text(replacements / "again" / lower, "");
            ++made.duplicates;
        }
    }
    return made;
}

TEST(DuckTexturePack, AGeneratedPackOpensWithItsCountsInSortedOrder)
{
    ScratchDir dir;
    const GeneratedPack made = generate_pack(dir / "replacements", 3000);
    // The same folder is opened twice to show that the numbering does not depend on the run.
    Opened first(dir.path()), second(dir.path());
    ASSERT_EQ(first.result, 1) << first.error;
    const DuckTexturePackInfo info = first.info();
    EXPECT_EQ(info.replacements, made.uploads + made.pages);
    EXPECT_EQ(info.ambiguous, made.duplicates);
    EXPECT_EQ(info.ignored, made.invalid);

    const std::vector<std::string> paths = entry_paths(*first.pack);
    EXPECT_EQ(paths, entry_paths(*second.pack));
    // Sorted as paths, which compare folder by folder, and not as strings. In a string "g1-extra/"
    // comes before "g1/" because '-' is less than '/', while as a folder name "g1" comes first.
    std::vector<fs::path> sorted(paths.begin(), paths.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_TRUE(std::equal(sorted.begin(), sorted.end(), paths.begin())) << "numbered in path order";
    // The repeats in "again/" sort first and so keep the name.
    EXPECT_EQ(paths[0].find((dir / "replacements" / "again").string()), 0u);

    size_t indexed_uploads = 0, indexed_pages = 0, groups = 0;
    // The index leads from a texture hash to entry numbers. Following each number back to its
    // entry shows that the numbers still fit after sorting and merging.
    for (const auto &[hash, numbers] : first.pack->upload_index[DUCK_TEXTURE_C16]) {
        for (const uint32_t n : numbers) {
            EXPECT_EQ(first.pack->entries[n].key.texture_hash, hash);
            EXPECT_EQ(first.pack->entries[n].key.kind, DUCK_TEXTURE_UPLOAD);
        }
        indexed_uploads += numbers.size();
    }
    for (const auto &[geometry, group] : first.pack->page_index[DUCK_TEXTURE_P8]) {
        ++groups;
        // The key packs four 16-bit fields, x, y, width and height, from the top down: x = 96 and
        // y = 16 give 0x0060001000200010.
        EXPECT_EQ(geometry, uint64_t(group.x) << 48 | uint64_t(group.y) << 32 | 32u << 16 | 16u);
        for (const auto &[hash, numbers] : group.by_hash)
            for (const uint32_t n : numbers) {
                const DuckTextureKey &key = first.pack->entries[n].key;
                EXPECT_EQ(key.texture_hash, hash);
                EXPECT_EQ(key.x, group.x);
                EXPECT_EQ(key.y, group.y);
                ++indexed_pages;
            }
    }
    // Together with the checks in the loops, these totals show that merged repeats are not left in
    // the index.
    EXPECT_EQ(indexed_uploads, made.uploads);
    EXPECT_EQ(indexed_pages, made.pages);
    EXPECT_EQ(groups, 12u) << "four columns times three rows of page rectangles";
    EXPECT_TRUE(first.pack->upload_index[DUCK_TEXTURE_P4].empty() && first.pack->page_index[DUCK_TEXTURE_C16].empty());
    // One name for each entry: the repeats share the name of the file that was kept.
    EXPECT_EQ(first.pack->name_index.size(), paths.size());
}

} // namespace

TEST(DuckTexturePack, OpeningFailsPastTheFileAndEntryLimits)
{
    ScratchDir dir;
    const fs::path replacements = dir / "replacements";
    fs::create_directories(replacements);
    const int limit = 262144;
    // Hashes run from 1 to 262144, which leaves 0 free for the alias below.
    for (int i = 0; i < limit; ++i)
        std::fclose(std::fopen((replacements / c16_name(uint64_t(i) + 1)).c_str(), "wb"));
    // As many files as the scan takes, each an entry: an alias is one more.
    write_text(replacements / "spare.png", "");
    // spare.png is no replacement name and does not count towards the file limit. The scan
    // therefore passes, and the alias becomes entry 262145.
    write_text(dir / "config.yaml", "Aliases:\n  " + c16_name(0) + ": spare.png\n");
    {
        Opened aliased(dir.path());
        EXPECT_EQ(aliased.result, 0);
        EXPECT_EQ(aliased.pack, nullptr);
        EXPECT_STREQ(aliased.error, "texture replacement entry limit (262144) exceeded");
    }
    // One more valid name makes the scan itself go over. The alias is still in config.yaml, but
    // the file limit is the error reported.
    write_text(replacements / c16_name(uint64_t(limit) + 1), "");
    Opened over(dir.path());
    EXPECT_EQ(over.result, 0);
    EXPECT_STREQ(over.error, "texture replacement file limit (262144) exceeded");
}
