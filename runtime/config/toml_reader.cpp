// Typed lookups in a parsed TOML document.
#include "toml_reader.h"

#include <sstream>

namespace VelmorantV4::toml_reader {

toml::value parse_file(const std::filesystem::path &path)
{
    // The library reads a folder as a file of unknown size.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        fail("cannot read {}: not a file", path.string());
    try {
        return toml::parse(path.string());
    } catch (const toml::syntax_error &e) {
        fail("TOML syntax error in {}: {}", path.string(), one_line(e.what()));
    }
}

std::string one_line(const std::string &library_message)
{
    std::istringstream lines(library_message);
    std::string first, line, file, number;
    std::getline(lines, first);
    while (std::getline(lines, line)) {
        const size_t arrow = line.find("--> ");
        if (file.empty() && arrow != std::string::npos) {
            file = line.substr(arrow + 4);
            continue;
        }
        const size_t bar = line.find(" | ");
        const size_t digits = line.find_first_not_of(' ');
        if (number.empty() && bar != std::string::npos && digits < bar &&
            line.find_first_not_of("0123456789", digits) == bar)
            number = line.substr(digits, bar - digits);
    }
    if (file.empty())
        return first;
    return first + " (" + file + (number.empty() ? "" : ":" + number) + ")";
}

bool has(const toml::value &table, const char *key)
{
    return table.contains(key);
}

const toml::value *table_of(const toml::value &table, const char *key)
{
    if (!table.contains(key))
        return nullptr;
    const toml::value &v = toml::find(table, key);
    (void)v.as_table(); // the library's type error for anything else
    return &v;
}

std::string text(const toml::value &table, const char *key)
{
    return toml::find<std::string>(table, key);
}

std::string text_or(const toml::value &table, const char *key, const std::string &fallback)
{
    return table.contains(key) ? toml::find<std::string>(table, key) : fallback;
}

bool flag_or(const toml::value &table, const char *key, bool fallback)
{
    return table.contains(key) ? toml::find<bool>(table, key) : fallback;
}

int64_t integer(const toml::value &table, const char *key)
{
    return toml::find<std::int64_t>(table, key);
}

bool in_range(int64_t value, uint64_t lo, uint64_t hi)
{
    const uint64_t u = static_cast<uint64_t>(value);
    return u >= lo && u <= hi;
}

std::vector<std::string> texts(const toml::value &table, const char *key)
{
    return toml::find<std::vector<std::string>>(table, key);
}

uint32_t hex(const toml::value &table, const char *key, const std::string &label)
{
    return parse_hex(text(table, key), label);
}

void append_hex_list(const toml::value &table, const char *key, const std::string &label, std::vector<uint32_t> &out)
{
    if (!table.contains(key))
        return;
    for (const std::string &element : texts(table, key))
        out.push_back(parse_hex(element, label));
}

} // namespace VelmorantV4::toml_reader
