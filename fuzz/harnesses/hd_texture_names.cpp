// A numeric-PNG pack's folder as it comes: file names and a Hashes.ini. The
// input's lines up to one holding "==" name empty files of a flat pack
// folder; what follows is its Hashes.ini. The pack opens exactly when some
// name is numeric, and then indexes every numeric name under the key the
// rules below give it (a key of two names ambiguous), with the text the
// last Hashes.ini line of exactly that key gives. The rules are written
// here again, from the definition, to check the pack's reading.
#include "fuzz_support.h"

#include "content/hd_texture_pack.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Caps the files one input creates; usable names past the 64th are dropped from both the folder
// and the expected set, so the two still agree.
constexpr size_t kMaxFiles = 64;

// Packs the texture half into the high 32 bits and the palette half into the low 32: "1a-2" gives
// 0x0000001A00000002. The whole text must match, and the limit of eight digits keeps stoull from
// throwing on overflow.
std::optional<uint64_t> key_of(const std::string &text)
{
    static const std::regex key("([0-9A-Fa-f]{1,8})-([0-9A-Fa-f]{1,8}|[iI][nN][dD][eE][xX])");
    std::smatch m;
    if (!std::regex_match(text, m, key))
        return std::nullopt;
    const uint64_t texture = std::stoull(m[1].str(), nullptr, 16);
    const std::string palette = m[2].str();
    // "index" in any letter case maps to 0xFFFFFFFF, the same key as a written "FFFFFFFF", so the
    // two spellings collide. A five-digit palette such as "12345" also has length five but cannot
    // start with i.
    const uint64_t low = palette.size() == 5 && std::tolower(palette[0]) == 'i' ? 0xFFFFFFFFull
                                                                               : std::stoull(palette, nullptr, 16);
    return texture << 32 | low;
}

// The length test keeps the subtraction below from wrapping and refuses a bare ".png"; the
// extension matches in any letter case.
std::optional<uint64_t> name_key(const std::string &name)
{
    if (name.size() <= 4)
        return std::nullopt;
    std::string extension = name.substr(name.size() - 4);
    for (char &c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".png" ? key_of(name.substr(0, name.size() - 4)) : std::nullopt;
}

std::string trimmed(const std::string &text)
{
    size_t begin = 0, end = text.size();
    // isspace is undefined for negative char values, hence the casts; text of spaces alone gives
    // an empty string.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

std::map<uint64_t, std::string> ini_texts(const std::string &ini)
{
    std::map<uint64_t, std::string> texts;
    size_t at = 0;
    while (at < ini.size()) {
        // A last line without a newline ends at size(); at then becomes size() + 1, which ends the
        // loop.
        const size_t end = std::min(ini.find('\n', at), ini.size());
        std::string line = ini.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        line = trimmed(line);
        const size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || line[0] == '[' || equals == std::string::npos)
            continue;
        const std::optional<uint64_t> key = key_of(trimmed(line.substr(0, equals)));
        // Only the first equals sign splits, so "1-2 = a=b" gives "a=b". An empty value is skipped
        // and leaves an earlier text for that key in place.
        const std::string value = trimmed(line.substr(equals + 1));
        if (key && !value.empty())
            texts[*key] = value;
    }
    return texts;
}

// Keeps each name a plain file directly in the pack folder. "Hashes.ini" is refused because
// has_ini could stay false while such a file existed.
bool usable_name(const std::string &name)
{
    return !name.empty() && name.size() <= 200 && name != "." && name != ".." && name != "Hashes.ini" &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input = fuzz::text_of(data, size);
    const fs::path root = fuzz::scratch() / "hd_names_pack";
    // Files left by the previous input would otherwise be indexed too and upset the counts.
    fs::remove_all(root);
    fs::create_directories(root);

    std::set<std::string> names;
    size_t at = 0;
    bool has_ini = false;
    while (at < input.size()) {
        const size_t end = std::min(input.find('\n', at), input.size());
        const std::string line = input.substr(at, end - at);
        at = end + 1;
        if (line.find("==") != std::string::npos) {
            has_ini = true;
            break;
        }
        if (usable_name(line) && names.size() < kMaxFiles && names.insert(line).second)
            std::ofstream(root / line).put('\0');
    }
    // When the separator is the last line and has no newline, at is size() + 1, and substr would
    // throw.
    const std::string ini = has_ini && at < input.size() ? input.substr(at) : "";
    if (has_ini)
        std::ofstream(root / "Hashes.ini", std::ios::binary) << ini;

    // Numeric names by key, in path order.
    std::map<uint64_t, std::vector<std::string>> by_key;
    for (const std::string &name : names)
        if (const std::optional<uint64_t> key = name_key(name))
            by_key[*key].push_back(name);
    for (auto &[key, carriers] : by_key)
        std::sort(carriers.begin(), carriers.end(),
                  [&](const std::string &a, const std::string &b) { return root / a < root / b; });

    HdTexturePack *pack = nullptr;
    char error[256] = "";
    const int opened = hd_texture_pack_create(root.c_str(), &pack, error, sizeof error);
    FUZZ_CHECK(opened == (by_key.empty() ? 0 : 1));
    if (!opened) {
        FUZZ_CHECK(pack == nullptr && error[0] != '\0');
        return 0;
    }
    FUZZ_CHECK(error[0] == '\0');
    const std::map<uint64_t, std::string> texts = ini_texts(ini);
    HdTexturePackInfo info{};
    hd_texture_pack_get_info(pack, &info);
    size_t files = 0, ambiguous = 0;
    for (const auto &[key, carriers] : by_key) {
        files += carriers.size();
        ambiguous += carriers.size() > 1;
        HdTextureLookup found{};
        const int result = hd_texture_pack_lookup(pack, uint32_t(key >> 32), uint32_t(key), &found);
        // Takes the texture half alone, and must hold even when the full key is ambiguous.
        FUZZ_CHECK(hd_texture_pack_has_texture(pack, uint32_t(key >> 32)) == 1);
        if (carriers.size() > 1) {
            FUZZ_CHECK(result == 2 && found.path == nullptr);
            continue;
        }
        FUZZ_CHECK(result == 1);
        FUZZ_CHECK(fs::path(found.path) == root / carriers.front());
        const auto text = texts.find(key);
        // The text reaches callers as a C string: up to its first NUL.
        FUZZ_CHECK(std::strcmp(found.text, text == texts.end() ? "" : text->second.c_str()) == 0);
    }
    FUZZ_CHECK(info.png_files == files);
    FUZZ_CHECK(info.ambiguous == ambiguous);
    // Counted in keys, not files: "1-2.png", "01-2.png" and "3-4.png" give 3 files, 1 ambiguous
    // key and 1 replacement.
    FUZZ_CHECK(info.replacements == by_key.size() - ambiguous);
    // Distinct keys with a text count here whether or not a file carries them.
    FUZZ_CHECK(info.hashes_ini_keys == (has_ini ? texts.size() : 0));
    FUZZ_CHECK(hd_texture_pack_identity(pack) != 0);
    hd_texture_pack_destroy(pack);
    return 0;
}
