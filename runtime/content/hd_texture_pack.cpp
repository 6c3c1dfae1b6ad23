// The numeric-PNG pack's replacement index: the pack folder's layout, its
// numeric PNG names and Hashes.ini texts, built once when the pack opens,
// and the two hashes every part of the pack keys by.
#include "hd_texture_pack_internal.h"

#include "core/base/text_compare.h"
#include "devices/checksum/psx_checksum.h"
#include "platform/ini_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace hdtex {

namespace {

// 1 to 8 hexadecimal digits, nothing else.
std::optional<uint32_t> parse_hex_word(std::string_view text)
{
    // Eight digits fill exactly 32 bits, so the shifts below cannot lose any.
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    uint32_t value = 0;
    for (const char c : text) {
        const int digit = c >= '0' && c <= '9' ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0)
            return std::nullopt;
        // For 1F the value goes from 1 to 31. Leading zeros do not change it, so differently
        // written names can give the same key.
        value = value << 4 | uint32_t(digit);
    }
    return value;
}

// The length test comes first, since the subtraction would wrap for a text shorter than the tail.
bool ends_with_ignoring_case(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text_same_ci(text.substr(text.size() - tail.size()), tail);
}

} // namespace

// Reads a texture hash and a palette hash joined by one dash, the form shared by PNG names and
// Hashes.ini keys. An empty half is refused by parse_hex_word.
std::optional<uint64_t> parse_key_text(std::string_view text)
{
    const size_t dash = text.find('-');
    if (dash == std::string_view::npos || text.find('-', dash + 1) != std::string_view::npos)
        return std::nullopt;
    const std::optional<uint32_t> texture = parse_hex_word(text.substr(0, dash));
    const std::string_view palette_text = text.substr(dash + 1);
    // The word index, in any case, stands in for a palette hash and gives the any-palette key that
    // the matcher falls back to.
    const std::optional<uint32_t> palette =
        text_same_ci(palette_text, "index") ? HD_TEXTURE_ANY_PALETTE : parse_hex_word(palette_text);
    if (!texture || !palette)
        return std::nullopt;
    return make_key(*texture, *palette);
}

std::optional<uint64_t> parse_png_filename(std::string_view name)
{
    constexpr std::string_view kExtension = ".png";
    // A name that is nothing but the extension is refused here, so at least one character is left
    // to parse.
    if (name.size() <= kExtension.size() || !ends_with_ignoring_case(name, kExtension))
        return std::nullopt;
    return parse_key_text(name.substr(0, name.size() - kExtension.size()));
}

// Finds ambiguous entries as well; callers have to test that flag before using the path.
const EntryRecord *find_entry(const HdTexturePack &pack, uint64_t key)
{
    const auto it = pack.entries.find(key);
    return it == pack.entries.end() ? nullptr : &it->second;
}

namespace {

constexpr std::string_view kReplacementSuffix = "-texture-replacements";
constexpr const char *kHashesIni = "Hashes.ini";

// A message that is too long is cut and still ends in a null; a null buffer or a size of 0 is left
// alone.
void write_error(char *buffer, uint64_t size, const char *message)
{
    if (buffer && size > 0)
        std::snprintf(buffer, static_cast<size_t>(size), "%s", message);
}

// A creation failure: its message.
struct CreateError {
    // Not copied or freed, so it has to be a string literal, as it is at every throw here.
    const char *message;
};

bool is_regular(const fs::path &path)
{
    std::error_code ec;
    // The error_code form makes a failed query read as false instead of throwing.
    return fs::is_regular_file(path, ec);
}

bool is_numeric_png(const fs::directory_entry &entry, std::error_code &ec)
{
    // The name is tested first, so the file type is queried just for names that parse. A failed
    // query is left in ec for the caller to judge.
    return parse_png_filename(entry.path().filename().string()) && entry.is_regular_file(ec) && !ec;
}

// Whether a folder holds a numeric PNG; an unreadable folder holds none.
bool holds_numeric_png(const fs::path &folder)
{
    std::error_code ec;
    // The increment with an error code ends the loop on a read error, where the plain operator
    // would throw.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate code per entry, so that one entry whose type cannot be read does not end the
        // scan.
        std::error_code type_ec;
        if (is_numeric_png(*it, type_ec))
            return true;
    }
    return false;
}

// The root made absolute, normalised and without a trailing separator.
fs::path resolve_root(const char *root)
{
    std::string text = root ? root : "";
    // A null or empty argument falls back to the environment variable.
    if (text.empty()) {
        const char *env = std::getenv("VELMORANT_HD_TEXTURE_ROOT");
        text = env ? env : "";
    }
    if (text.empty())
        throw CreateError{"HD asset root is unset (VELMORANT_HD_TEXTURE_ROOT)"};
    std::error_code ec;
    fs::path path = fs::absolute(fs::path(text), ec).lexically_normal();
    // A trailing separator leaves an empty file name, so /packs/a/ is cut to /packs/a. Without
    // this, build_index would get the folder itself as its parent when looking for Hashes.ini. A
    // bare filesystem root has no relative part and is kept.
    if (!ec && !path.has_filename() && path.has_relative_path())
        path = path.parent_path();
    // The first test of ec is for the absolute path, the second for the directory query, which
    // sets it anew.
    if (ec || !fs::is_directory(path, ec) || ec)
        throw CreateError{"HD asset root is not a directory"};
    return path;
}

// The one "*-texture-replacements" folder of a nested pack.
fs::path nested_replacement_dir(const fs::path &root)
{
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec) && ends_with_ignoring_case(it->path().filename().string(), kReplacementSuffix))
            found.push_back(it->path());
    }
    // With several matches any choice would be arbitrary, and an unreadable root ends up here with
    // none.
    if (found.size() != 1)
        throw CreateError{"pack root must contain exactly one *-texture-replacements directory"};
    return found.front();
}

// Hashes.ini: "key = text" lines; "#" comments, section headers (which do
// not matter) and lines that do not read are skipped, and a later text for
// a key replaces an earlier.
constexpr IniSyntax kHashesSyntax{"#"};

std::map<uint64_t, std::string> read_hashes_ini(const fs::path &file)
{
    std::map<uint64_t, std::string> texts;
    std::vector<std::string> lines;
    ini_read_lines(file.string().c_str(), lines);
    for (const std::string &line : lines) {
        const IniLine parsed = ini_parse_line(line, kHashesSyntax);
        if (parsed.kind != IniLineKind::kEntry)
            continue;
        const std::optional<uint64_t> key = parse_key_text(parsed.key);
        // An entry with an empty value is skipped, so it does not wipe out an earlier text for the
        // same key.
        if (key && !parsed.value.empty())
            texts[*key] = std::string(parsed.value);
    }
    return texts;
}

// The numeric PNG files of the replacement folder, in path order.
std::vector<fs::path> list_numeric_pngs(const fs::path &folder)
{
    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        // Shares ec with the scan on purpose: unlike in holds_numeric_png, a failed type query
        // here fails the whole pack.
        if (is_numeric_png(*it, ec))
            files.push_back(it->path());
        // Leaves before the increment, which would overwrite the error.
        if (ec)
            break;
    }
    if (ec)
        throw CreateError{"failed to scan replacement directory"};
    if (files.empty())
        throw CreateError{"replacement directory has no numeric PNGs"};
    // Directory order is unspecified. Sorting makes the first file for a key, whose path the entry
    // keeps, the same on each run.
    std::sort(files.begin(), files.end());
    return files;
}

// Gives each distinct key one entry. Three files for one key count 3 in png_files and 1 in
// ambiguous_keys, and the entry keeps the first file's path.
void index_files(HdTexturePack &pack, const std::vector<fs::path> &files,
                 const std::map<uint64_t, std::string> &texts)
{
    for (const fs::path &file : files) {
        // The list holds names that already parsed, so the optional has a value.
        const uint64_t key = *parse_png_filename(file.filename().string());
        ++pack.png_files;
        const auto [it, added] = pack.entries.try_emplace(key);
        EntryRecord &entry = it->second;
        if (!added) {
            // Counted when the second file turns up, not again for a third.
            if (!entry.ambiguous)
                ++pack.ambiguous_keys;
            entry.ambiguous = true;
            continue;
        }
        // The key holds the texture hash in its high 32 bits and the palette hash in its low 32.
        entry.texture_hash = uint32_t(key >> 32);
        entry.palette_hash = uint32_t(key);
        entry.path = file.lexically_normal().string();
        const auto text = texts.find(key);
        if (text != texts.end())
            entry.text = text->second;
        pack.texture_hashes.insert(entry.texture_hash);
    }
}

// FNV-1a over the sorted keys, low byte first: the same for the same keys.
uint32_t pack_identity(const HdTexturePack &pack)
{
    std::vector<uint64_t> keys;
    keys.reserve(pack.entries.size());
    for (const auto &entry : pack.entries)
        keys.push_back(entry.first);
    // Sorting takes the container's iteration order out of the hash.
    std::sort(keys.begin(), keys.end());
    uint32_t hash = 0x811C9DC5u;
    for (const uint64_t key : keys)
        for (int byte = 0; byte < 8; ++byte)
            hash = (hash ^ uint8_t(key >> (8 * byte))) * 0x01000193u;
    // 0 is what hd_texture_pack_identity gives for a null pack, so a pack with keys that hashes to
    // 0 gets 1. Paths, texts and pixels do not enter the hash.
    return !keys.empty() && hash == 0 ? 1 : hash;
}

// Accepts two layouts: numeric PNGs directly in the root, or Hashes.ini in the root with the PNGs
// in one nested folder. The flat layout is tried first and wins when both would fit.
void build_index(HdTexturePack &pack, const char *root_text)
{
    const fs::path root = resolve_root(root_text);
    fs::path folder, hashes_ini;
    if (holds_numeric_png(root)) {
        folder = root;
        // In the flat layout a Hashes.ini beside the PNGs is preferred to one in the parent
        // folder.
        hashes_ini = is_regular(root / kHashesIni) ? root / kHashesIni : root.parent_path() / kHashesIni;
    } else if (is_regular(root / kHashesIni)) {
        folder = nested_replacement_dir(root);
        hashes_ini = root / kHashesIni;
    } else {
        throw CreateError{"no numeric PNGs or Hashes.ini + replacement directory found"};
    }
    pack.root = root.string();
    pack.replacement_dir = folder.lexically_normal().string();
    // Read before the files are indexed, because index_files attaches the texts as it creates
    // entries.
    const std::map<uint64_t, std::string> texts = read_hashes_ini(hashes_ini);
    // Counts distinct keys, so a key repeated in the file counts once.
    pack.hashes_ini_keys = texts.size();
    index_files(pack, list_numeric_pngs(folder), texts);
    // Needs the finished entries, so it comes last.
    pack.identity = pack_identity(pack);
}

} // namespace

} // namespace hdtex

extern "C" {

// Gives 1 and a pack the caller must destroy, or 0 with a null pack and a message. Every exception
// is caught here, so none crosses the C interface.
int hd_texture_pack_create(const char *root, HdTexturePack **out, char *error, uint64_t error_size)
{
    if (error && error_size > 0)
        error[0] = '\0';
    if (!out) {
        hdtex::write_error(error, error_size, "out_pack is null");
        return 0;
    }
    *out = nullptr;
    try {
        // The unique_ptr frees a half-built pack when build_index throws.
        auto pack = std::make_unique<HdTexturePack>();
        hdtex::build_index(*pack, root);
        *out = pack.release();
        return 1;
    } catch (const hdtex::CreateError &failure) {
        hdtex::write_error(error, error_size, failure.message);
    } catch (const std::exception &failure) {
        hdtex::write_error(error, error_size, failure.what());
    } catch (...) {
        hdtex::write_error(error, error_size, "unknown error while opening the texture pack");
    }
    return 0;
}

void hd_texture_pack_destroy(HdTexturePack *pack)
{
    if (!pack)
        return;
    // The worker uses the cache inside the pack, so it has to be stopped and joined before the
    // pack's memory goes; destroying a thread that is still joinable would also end the process.
    hdtex::decode_cache_shutdown(pack->decode);
    delete pack;
}

void hd_texture_pack_get_info(const HdTexturePack *pack, HdTexturePackInfo *info)
{
    if (!info)
        return;
    *info = HdTexturePackInfo{};
    if (!pack)
        return;
    // The strings belong to the pack and must not be used after it is destroyed.
    info->root = pack->root.c_str();
    info->replacement_dir = pack->replacement_dir.c_str();
    info->png_files = pack->png_files;
    // Ambiguous keys have an entry but no usable replacement: 10 entries with 2 ambiguous give 8.
    info->replacements = pack->entries.size() - pack->ambiguous_keys;
    info->ambiguous = pack->ambiguous_keys;
    info->hashes_ini_keys = pack->hashes_ini_keys;
}

// Looks up the exact key without the any-palette fallback of the matcher. Gives 1 when found, 0
// when absent, 2 when ambiguous and -1 without a pack; out is filled for 1 alone.
int hd_texture_pack_lookup(const HdTexturePack *pack, uint32_t texture_hash, uint32_t palette_hash,
                           HdTextureLookup *out)
{
    if (out)
        *out = HdTextureLookup{};
    if (!pack)
        return -1;
    const hdtex::EntryRecord *entry = hdtex::find_entry(*pack, hdtex::make_key(texture_hash, palette_hash));
    if (!entry)
        return 0;
    if (entry->ambiguous)
        return 2;
    if (out)
        *out = HdTextureLookup{entry->texture_hash, entry->palette_hash, entry->path.c_str(), entry->text.c_str()};
    return 1;
}

uint32_t hd_texture_pack_identity(const HdTexturePack *pack)
{
    return pack ? pack->identity : 0;
}

// A texture hash whose keys are all ambiguous counts too, since the first file for a key already
// records it.
int hd_texture_pack_has_texture(const HdTexturePack *pack, uint32_t texture_hash)
{
    return pack && pack->texture_hashes.count(texture_hash) ? 1 : 0;
}

uint32_t hd_texture_crc32_words_le(const uint16_t *words, uint64_t count)
{
    if (!words || count == 0)
        return 0;
    // VRAM words are stored low byte first on every host this runs on.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    // The checksum takes bytes, two for each word.
    return crc32_compute(words, count * 2);
}

// Hashes the 16 or 256 palette words of a draw. Gives 0 for direct colour or when the whole VRAM
// is not supplied.
uint32_t hd_texture_hash_clut(const uint16_t *vram, uint64_t vram_words, uint32_t clut_x, uint32_t clut_y,
                              uint8_t depth)
{
    if (!vram || vram_words < hdtex::kVramWords || depth > 1)
        return 0;
    const uint32_t entries = depth == 0 ? 16 : 256;
    const uint16_t *row = vram + size_t(clut_y & 0x1FF) * hdtex::kVramWidth;
    const uint32_t x = clut_x & 0x3FF;
    // A palette running past the right edge goes on at column 0 of the same row: with x 1016 and
    // 16 entries, 8 words come from the edge and 8 from the start.
    const uint32_t first = std::min(entries, hdtex::kVramWidth - x);
    // Starting from all ones and inverting once at the end gives both parts the checksum of one
    // unbroken run. When nothing wraps, the second update has length 0.
    uint32_t reg = crc32_update(0xFFFFFFFFu, row + x, uint64_t(first) * 2);
    reg = crc32_update(reg, row, uint64_t(entries - first) * 2);
    return ~reg;
}
}
