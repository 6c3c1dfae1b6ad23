// Whether a folder a player picks for a mod is an installable pack of the
// second texture-pack format for the mod's game: the pack folder found in
// the selection, its game declared, the pack opened and every replacement
// image read and decoded once. Nothing is written to disk.
#include "hd_textures.h"

#include "config/toml_reader.h"
#include "content/duck_texture_pack.h"
#include "content/texture_image.h"
#include "core/base/image_reader.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Counts every entry the scan meets, files included, not just folders.
constexpr size_t kMaxScanEntries = 4096;
constexpr int kMaxScanDepth = 3;
constexpr uint64_t kMaxFileBytes = 64ull << 20;
// Limits the sum of the file sizes on disk over all images; decoded sizes are limited per image by
// kDecodeBudget.
constexpr uint64_t kMaxTotalBytes = 4ull << 30;
constexpr size_t kMaxFiles = 65536;
constexpr uint64_t kDecodeBudget = 64ull << 20;

// A failure of the check, reported after "Not installed - ".
struct InstallError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The letters (upper-cased) and digits of an id.
std::string normalised_id(const std::string &id)
{
    // Makes spelling variants equal: "ab-12_c" and "AB12C" both give "AB12C". Bytes of 0x80 and
    // above are dropped, whatever the locale says of them.
    std::string out;
    for (const unsigned char c : id)
        if (std::isalnum(c) && c < 0x80)
            out.push_back(char(std::toupper(c)));
    return out;
}

// Whether a folder is a pack for the game: a "replacements" folder, and
// the id among texture-pack.toml's game_ids or, without that file, as the
// folder's name.
bool qualifies(const fs::path &folder, const std::string &target)
{
    std::error_code ec;
    if (!fs::is_directory(folder / "replacements", ec))
        return false;
    const fs::path manifest = folder / "texture-pack.toml";
    // A manifest decides alone: once the file exists, the folder's name no longer counts. Errors
    // in reading or parsing it are thrown and end the whole check, not just this candidate.
    if (!fs::is_regular_file(manifest, ec))
        return normalised_id(folder.filename().string()) == target;
    const toml::value toml = VelmorantV4::toml_reader::parse_text(VelmorantV4::toml_reader::read_text(manifest), manifest.string());
    for (const std::string &id : toml::find<std::vector<std::string>>(toml, "game_ids"))
        if (normalised_id(id) == target)
            return true;
    return false;
}

// The qualifying folders below the selection, links not followed.
std::vector<fs::path> candidates_in(const fs::path &folder, const std::string &target)
{
    // When the selection itself qualifies, nothing below it is searched, so a pack nested inside
    // cannot make it ambiguous.
    if (qualifies(folder, target))
        return {folder};
    std::vector<fs::path> found;
    size_t entries = 0;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        if (++entries > kMaxScanEntries)
            throw InstallError("Folder scan limit reached; select the pack folder itself.");
        const fs::directory_entry &entry = *it;
        if (entry.is_symlink() || !entry.is_directory()) {
            continue; // a link to a folder is not entered
        }
        const std::string name = entry.path().filename().string();
        // Such a folder is neither tested nor entered. Without this the images of a large pack
        // would use up the entry limit.
        if (it.depth() > kMaxScanDepth || name == "replacements" || name == "dumps") {
            it.disable_recursion_pending();
            continue;
        }
        // The scan still descends into a folder that qualifies, so a second pack inside it counts
        // as another candidate.
        if (qualifies(entry.path(), target))
            found.push_back(entry.path());
    }
    return found;
}

// The one pack of the selection.
fs::path pack_folder(const fs::path &folder, const std::string &game_id)
{
    const std::vector<fs::path> found = candidates_in(folder, normalised_id(game_id));
    if (found.empty())
        throw InstallError("Incompatible or unidentified pack: no target for " + game_id +
                           ". Select a matching game-ID folder or a pack declaring game_ids in texture-pack.toml.");
    if (found.size() > 1)
        throw InstallError("Several compatible packs found; select the desired pack folder.");
    return found.front();
}

struct PackCloser {
    void operator()(DuckTexturePack *pack) const { duck_texture_pack_destroy(pack); }
};

// Opens the pack as play would; its replacement count.
uint64_t open_pack(const fs::path &folder)
{
    DuckTexturePack *raw = nullptr;
    char error[1024] = {};
    if (!duck_texture_pack_create(folder.string().c_str(), &raw, error, sizeof error))
        throw InstallError(error);
    // Takes over the pack before anything below can throw, so it is closed on every path,
    // including the normal return.
    const std::unique_ptr<DuckTexturePack, PackCloser> pack(raw);
    DuckTexturePackInfo info{};
    duck_texture_pack_get_info(pack.get(), &info);
    const std::string note = info.note ? info.note : "";
    // Stricter than opening alone: a pack that opens but reports ambiguity or any note is refused,
    // with the note as the reason where there is one.
    if (info.ambiguous || !note.empty())
        throw InstallError(note.empty() ? "Ambiguous replacement names." : note);
    return info.replacements;
}

bool is_replacement_file(const fs::directory_entry &entry)
{
    std::string ext = entry.path().extension().string();
    // Lower-cased so that ".PNG" counts as well; the cast matters because tolower is undefined for
    // negative char values.
    for (char &c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return entry.is_regular_file() && (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".webp");
}

// Reads, decodes and checks the scale of one replacement file.
void check_image(const fs::directory_entry &entry, uint64_t &total_bytes)
{
    // The key parsed from the file name supplies the texture's size for the scale check below, so
    // one image with a name that does not parse refuses the whole pack. The running total is
    // shared by all files of one check.
    const std::string name = entry.path().filename().string();
    DuckTextureKey key{};
    if (!duck_texture_parse_name(name.c_str(), &key))
        throw InstallError("Invalid replacement filename: " + name);
    const uint64_t size = entry.file_size();
    total_bytes += size;
    // Tested before the file is read, so an oversized file is never loaded; an empty one is
    // refused here too.
    if (size < 1 || size > kMaxFileBytes || total_bytes > kMaxTotalBytes)
        throw InstallError("Replacement image exceeds installer limits.");
    std::vector<uint8_t> bytes;
    DecodedTextureImage image;
    std::string message;
    if (!image_file_bytes(entry.path(), bytes) ||
        !texture_image_decode(bytes.data(), bytes.size(), kDecodeBudget, image, message))
        throw InstallError("Invalid image " + name + ": " + message);
    // Both sides must be the same whole multiple of the texture. For a 64x32 texture, 256x128
    // passes with 4 and 4, while 256x64 gives 4 and 2 and is refused. The nonzero tests come first
    // because they guard the modulo and the divisions.
    const bool whole = key.rect_width && key.rect_height && image.width % key.rect_width == 0 &&
                       image.height % key.rect_height == 0 &&
                       image.width / key.rect_width == image.height / key.rect_height;
    if (!whole)
        throw InstallError("Replacement image has an incompatible scale: " + name);
}

// Checks every replacement file; how many there are.
size_t check_replacements(const fs::path &folder)
{
    size_t files = 0;
    uint64_t total_bytes = 0;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(folder / "replacements")) {
        // Any link below the folder ends the check, even one that is not an image, whereas the
        // search for the pack just passes over links.
        if (entry.is_symlink())
            throw InstallError("Linked replacement files are not supported.");
        if (!is_replacement_file(entry))
            continue;
        if (++files > kMaxFiles)
            throw InstallError("Replacement image exceeds installer limits.");
        check_image(entry, total_bytes);
    }
    return files;
}

// A text that is too long is cut to fit and still terminated.
void put(char *buffer, size_t size, const std::string &text)
{
    if (buffer && size)
        std::snprintf(buffer, size, "%s", text.c_str());
}

// Steps after the selection is known to be a folder; the verdict text.
bool validate(fs::path folder, const std::string &game_id, char *resolved, size_t resolved_size,
              std::string &message)
{
    // "packs/abc/" has an empty file name, and its parent is "packs/abc". This has to come before
    // the next test, or "abc/replacements/" would not be recognised as a replacements folder.
    if (folder.filename().empty())
        folder = folder.parent_path(); // a trailing separator
    if (folder.filename() == "replacements")
        folder = folder.parent_path();
    const fs::path pack = pack_folder(folder, game_id);
    const uint64_t replacements = open_pack(pack);
    const size_t files = check_replacements(pack);
    // Returns false instead of throwing, so the message goes out without the "Not installed - "
    // prefix.
    if (files == 0) {
        message = "No texture pack installed";
        return false;
    }
    // Compares the files on disk with what the pack itself counts: ten images of which the pack
    // counts nine are refused, since one of them would go unused.
    if (files != replacements)
        throw InstallError("Incomplete or aliased pack: replacement/image counts differ.");
    const std::string absolute = fs::absolute(pack).lexically_normal().string();
    // The extra 1 is the terminator: 259 characters need a buffer of 260. A path is refused rather
    // than cut, and a null buffer is refused as well.
    if (!resolved || absolute.size() + 1 > resolved_size)
        throw InstallError("Selected path is too long.");
    std::snprintf(resolved, resolved_size, "%s", absolute.c_str());
    message = "Installed - " + std::to_string(files) + " validated images; target " + game_id +
              ". Asset coverage depends on the pack.";
    return true;
}

} // namespace

// A path is left in resolved only together with a return of 1: it is emptied at the start and
// again after a failure. Exceptions derived from std::exception end here as the message text and
// do not reach the C caller.
extern "C" int gpu_hd_textures_validate_install(const char *folder, const char *game_id, char *resolved,
                                                size_t resolved_size, char *message, size_t message_size)
{
    if (resolved && resolved_size)
        resolved[0] = '\0';
    if (!folder || !*folder) {
        put(message, message_size, "No texture pack installed");
        return 0;
    }
    const fs::path selected = fs::path(folder);
    std::error_code ec;
    if (!fs::is_directory(selected, ec)) {
        put(message, message_size, "No texture pack installed - selected folder is missing.");
        return 0;
    }
    std::string text;
    bool ok = false;
    try {
        ok = validate(selected, game_id ? game_id : "", resolved, resolved_size, text);
    } catch (const std::exception &e) {
        text = std::string("Not installed - ") + e.what();
        ok = false;
    }
    if (!ok && resolved && resolved_size)
        resolved[0] = '\0';
    put(message, message_size, text);
    return ok ? 1 : 0;
}
