// The game_options.toml reader and the options file's name.
#include "game_options.h"

#include "toml_reader.h"

namespace fs = std::filesystem;

namespace VelmorantV4 {

using namespace toml_reader;

namespace {

// The name is read first because the later error messages quote it to identify the entry.
GameOption read_option(const toml::value &entry)
{
    GameOption o;
    o.name = text(entry, "name");
    o.addr = hex(entry, "addr", fmt::format("game_options [[option]] '{}' addr", o.name));
    o.size = static_cast<int32_t>(static_cast<uint32_t>(integer(entry, "size")));
    if (o.size != 1 && o.size != 2)
        fail("game_options [[option]] '{}' size must be 1 or 2: {}", o.name, o.size);
    if (has(entry, "init_store_pc"))
        o.init_store_pc = hex(entry, "init_store_pc", fmt::format("game_options '{}' init_store_pc", o.name));
    // min counts only together with max.
    if (has(entry, "max")) {
        // With max = 3 and no min the range is 0 to 3; max = -1 without min fails, since -1 is
        // below the default 0. Equal bounds pass and allow a single value.
        o.max = integer(entry, "max");
        o.min = has(entry, "min") ? integer(entry, "min") : 0;
        if (o.max < o.min)
            fail("game_options '{}' max ({}) < min ({})", o.name, o.max, o.min);
        o.has_range = true;
    }
    return o;
}

GameOptions read_options(const fs::path &path)
{
    // The library would read a folder as a file of unknown size.
    std::error_code ec;
    if (fs::is_directory(path, ec))
        fail("cannot read {}: not a file", path.string());
    const toml::value root = parse_checked(path);
    GameOptions options;
    if (has(root, "option"))
        for (const toml::value *entry : tables(root, "option"))
            options.push_back(read_option(*entry));
    return options;
}

// Explicit ASCII ranges keep the result independent of the locale and reject the bytes of
// multi-byte characters.
bool is_file_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

} // namespace

GameOptions load_game_options(const fs::path &path)
{
    if (path.empty())
        return {};
    std::error_code ec;
    // The error_code overload keeps a failed lookup from throwing: it counts as a missing file and
    // gives no options. A folder does exist, so it passes here and is refused in read_options.
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status))
        return {};
    return with_one_line_errors([&] { return read_options(path); });
}

std::string game_options_file_name(const std::string &title_id)
{
    // Dropping dots and slashes keeps the result a single path component: "AB_12.3/x" becomes
    // "AB_123x.options".
    std::string base;
    for (char c : title_id)
        if (is_file_name_char(c))
            base += c;
    return (base.empty() ? "game" : base) + ".options";
}

} // namespace VelmorantV4
