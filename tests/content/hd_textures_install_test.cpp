// The install check of a texture pack picked for a mod: packs written here
// (PNG, JPEG and WebP replacements) found in the selection, declared for
// the game or not, and every verdict the check gives.
#include "content/hd_textures.h"

#include "duck_texture_fixture.h"
#include "scratch_files.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <webp/encode.h>

#include <string>

namespace {

using test_files::Bytes;
namespace fs = std::filesystem;

constexpr const char *kGame = "SLUS-01234";

// The write callback of stb_image_write, which may deliver one file in several calls, so the data
// is added at the end. context is the Bytes that image_file passes in.
void append(void *context, void *data, int size)
{
    auto *out = static_cast<Bytes *>(context);
    out->insert(out->end(), static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
}

// add_image uses the value as an index into kExtension, so both must keep the same order.
enum class Kind { Png, Jpeg, Webp };

Bytes image_file(Kind kind, int w, int h)
{
    // One flat value fills all four channels, since these tests depend on the format and size of
    // an image and not on its picture.
    const Bytes rgba(size_t(w) * h * 4, 0x80);
    Bytes out;
    if (kind == Kind::Png)
        stbi_write_png_to_func(append, &out, w, h, 4, rgba.data(), w * 4);
    else if (kind == Kind::Jpeg)
        stbi_write_jpg_to_func(append, &out, w, h, 4, rgba.data(), 90);
    else {
        // libwebp allocates this buffer itself; it is copied into out and has to be released with
        // WebPFree.
        uint8_t *encoded = nullptr;
        const size_t size = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &encoded);
        out.assign(encoded, encoded + size);
        WebPFree(encoded);
    }
    return out;
}

// The canonical name of a 64 x 64 C16 upload with the given hash.
std::string replacement_name(uint64_t hash, const char *extension)
{
    const DuckTextureKey key = duck_fixture::upload_key(DUCK_TEXTURE_C16, hash, 0, 64, 64, 0, 0, 64, 64);
    char name[kDuckTextureNameMax];
    EXPECT_EQ(duck_texture_format_name(&key, name, sizeof name), 1);
    return std::string(name) + extension;
}

// A pack folder with its replacements folder; with a texture-pack.toml when
// toml is not empty.
fs::path make_pack(const fs::path &folder, const std::string &toml = "")
{
    // Also makes missing parents, so a folder such as a/b/c/SLUS_01234 needs no steps of its own,
    // and the toml below has a folder to go into.
    fs::create_directories(folder / "replacements");
    if (!toml.empty())
        test_files::write_text(folder / "texture-pack.toml", toml);
    return folder;
}

// w and h are the size of the image, while its name states 64 x 64 whatever they are. So 128 x 128
// is a replacement at scale 2, and 256 x 128 is one whose scales differ, 4 across and 2 down.
void add_image(const fs::path &pack, uint64_t hash, Kind kind, int w, int h)
{
    static const char *const kExtension[] = {".png", ".jpg", ".webp"};
    test_files::write_bytes(pack / "replacements" / replacement_name(hash, kExtension[int(kind)]),
                            image_file(kind, w, h));
}

struct Verdict {
    int result;
    std::string message, resolved;
};

Verdict validate(const fs::path &folder, const char *game = kGame)
{
    // Starts with text so that a refusal that leaves the buffer untouched shows up: the refusal
    // tests expect an empty path.
    char resolved[4096] = "stale";
    char message[1024] = "";
    const int result =
        gpu_hd_textures_validate_install(folder.c_str(), game, resolved, sizeof resolved, message, sizeof message);
    return {result, message, resolved};
}

TEST(HdTexturesInstall, AcceptsAPackOfEveryImageFormat)
{
    test_files::ScratchDir dir;
    const fs::path pack = make_pack(dir / "MyPack", "game_ids = [\"slus_01234\"]\n");
    add_image(pack, 1, Kind::Png, 256, 256);
    add_image(pack, 2, Kind::Jpeg, 64, 64);
    add_image(pack, 3, Kind::Webp, 128, 128);
    test_files::write_text(pack / "replacements" / "readme.txt", "not an image");
    // The pack itself, the folder above it and the replacements folder inside it must all resolve
    // to the same pack. The text file is passed over, neither refused nor counted among the 3
    // images.
    for (const fs::path &selected : {pack, fs::path(dir.path()), pack / "replacements"}) {
        SCOPED_TRACE(selected.string());
        const Verdict v = validate(selected);
        EXPECT_EQ(v.result, 1);
        EXPECT_EQ(v.message, "Installed - 3 validated images; target SLUS-01234. Asset coverage depends on the pack.");
        EXPECT_EQ(fs::path(v.resolved), fs::absolute(pack).lexically_normal());
    }
}

// Three folders, a/b/c, lie between the selection and the first pack, which is found; the second
// has four above it and is out of reach.
TEST(HdTexturesInstall, FindsThePackByGameIdFolderNameUpToDepthThree)
{
    test_files::ScratchDir dir;
    const fs::path shallow = make_pack(dir / "a/b/c/SLUS_01234");
    add_image(shallow, 1, Kind::Png, 64, 64);
    EXPECT_EQ(validate(dir.path()).result, 1);
    // The first pack has to go, or the second check would find it again.
    fs::remove_all(dir / "a");
    const fs::path deep = make_pack(dir / "a/b/c/d/slus01234");
    add_image(deep, 1, Kind::Png, 64, 64);
    EXPECT_EQ(validate(dir.path()).message,
              "Not installed - Incompatible or unidentified pack: no target for SLUS-01234. Select a matching "
              "game-ID folder or a pack declaring game_ids in texture-pack.toml.");
}

// The folder's name alone would match, as other tests here show, but a toml that lists game_ids
// without this game rules the pack out.
TEST(HdTexturesInstall, ANamedFolderWhoseTomlLacksTheIdIsNoCandidate)
{
    test_files::ScratchDir dir;
    const fs::path pack = make_pack(dir / "SLUS-01234", "game_ids = [\"SCES-99999\"]\n");
    add_image(pack, 1, Kind::Png, 64, 64);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(validate(pack).message.rfind("Not installed - Incompatible or unidentified pack", 0), 0u);
}

// build is a plain function pointer, so the lambdas cannot capture; what they need comes from root
// or the file's helpers.
struct MessageCase {
    const char *name;
    void (*build)(const fs::path &root);
    std::string message; // empty: any "Not installed - " text
};

TEST(HdTexturesInstall, EveryRefusalHasItsMessage)
{
    const MessageCase cases[] = {
        {"two sibling packs",
         [](const fs::path &root) {
             // Neither folder is named after the game, so both match through their toml alone and
             // nothing favours one of them.
             add_image(make_pack(root / "one", "game_ids = [\"SLUS-01234\"]"), 1, Kind::Png, 64, 64);
             add_image(make_pack(root / "two", "game_ids = [\"SLUS-01234\"]"), 1, Kind::Png, 64, 64);
         },
         "Not installed - Several compatible packs found; select the desired pack folder."},
        {"a 0-byte PNG",
         [](const fs::path &root) {
             // The name is valid, so it is the empty content that is refused, and by the size
             // limits, before any attempt to decode it is reported.
             const fs::path pack = make_pack(root / "SLUS-01234");
             test_files::write_bytes(pack / "replacements" / replacement_name(1, ".png"), {});
         },
         "Not installed - Replacement image exceeds installer limits."},
        {"64 x 64 at 256 x 128",
         [](const fs::path &root) { add_image(make_pack(root / "SLUS-01234"), 1, Kind::Png, 256, 128); },
         "Not installed - Replacement image has an incompatible scale: " + replacement_name(1, ".png")},
        {"only text files",
         [](const fs::path &root) {
             // With no image at all the answer is the plain text for an empty selection, without
             // the "Not installed - " prefix.
             test_files::write_text(make_pack(root / "SLUS-01234") / "replacements" / "notes.txt", "x");
         },
         "No texture pack installed"},
        {"a linked file",
         [](const fs::path &root) {
             // The link has a valid name and points to a good image in the same folder, so being a
             // link is the one thing to refuse.
             const fs::path pack = make_pack(root / "SLUS-01234");
             add_image(pack, 1, Kind::Png, 64, 64);
             fs::create_symlink(pack / "replacements" / replacement_name(1, ".png"),
                                pack / "replacements" / replacement_name(2, ".png"));
         },
         "Not installed - Linked replacement files are not supported."},
        {"a broken image",
         [](const fs::path &root) {
             test_files::write_text(make_pack(root / "SLUS-01234") / "replacements" / replacement_name(1, ".png"),
                                    "not a png");
         },
         "Not installed - Invalid image " + replacement_name(1, ".png") + ": texture image must be PNG, JPEG, or WebP"},
        {"a name that does not parse",
         [](const fs::path &root) {
             // The reverse of the case above: a sound PNG under a name that holds no texture key.
             test_files::write_bytes(make_pack(root / "SLUS-01234") / "replacements" / "texture.png",
                                     image_file(Kind::Png, 8, 8));
         },
         "Not installed - Invalid replacement filename: texture.png"},
        {"a toml without game_ids",
         [](const fs::path &root) { make_pack(root / "pack", "title = \"x\"\n"); },
         ""},
    };
    for (const MessageCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, as a pack left from an earlier one could be found as a
        // second candidate.
        test_files::ScratchDir dir;
        c.build(dir.path());
        const Verdict v = validate(dir.path());
        EXPECT_EQ(v.result, 0);
        EXPECT_EQ(v.resolved, "");
        if (!c.message.empty())
            EXPECT_EQ(v.message, c.message);
        else
            EXPECT_EQ(v.message.rfind("Not installed - ", 0), 0u) << v.message;
    }
}

TEST(HdTexturesInstall, MissingSelectionsAndShortBuffers)
{
    test_files::ScratchDir dir;
    EXPECT_EQ(validate("").message, "No texture pack installed");
    EXPECT_EQ(validate(dir / "nowhere").message, "No texture pack installed - selected folder is missing.");
    const fs::path pack = make_pack(dir / "SLUS-01234");
    // This pack would be accepted with larger buffers, so the refusal below comes from the 4 bytes
    // for its path.
    add_image(pack, 1, Kind::Png, 64, 64);
    char resolved[4] = "x";
    char message[16] = "";
    EXPECT_EQ(gpu_hd_textures_validate_install(pack.c_str(), kGame, resolved, sizeof resolved, message,
                                               sizeof message),
              0);
    // A path that does not fit is dropped whole, not cut, whereas the message keeps the 15
    // characters that fit before the terminator.
    EXPECT_STREQ(resolved, "");
    EXPECT_STREQ(message, "Not installed -"); // "Selected path is too long." cut to the buffer
}

} // namespace
