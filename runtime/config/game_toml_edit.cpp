// The in-place [controller] edit of game.toml.
#include "game_toml_edit.h"

#include "platform/atomic_file.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace VelmorantV4 {

namespace {

struct TomlLines {
    std::vector<std::string> lines;
    bool final_newline = false;
};

// The file's text; a missing file reads as empty. False when the entry
// exists but is not a readable regular file.
bool read_text(const fs::path &file, std::string &text)
{
    std::error_code ec;
    const fs::file_status st = fs::status(file, ec);
    if (st.type() == fs::file_type::not_found)
        return true;
    if (ec || st.type() != fs::file_type::regular)
        return false;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Lines split at line feeds, each without the carriage returns that ended
// it. A final line feed makes no extra empty line.
TomlLines split_lines(const std::string &text)
{
    TomlLines t;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        t.lines.push_back(std::move(line));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    t.final_newline = !text.empty() && text.back() == '\n';
    return t;
}

std::string join_lines(const TomlLines &t)
{
    std::string text;
    for (size_t i = 0; i < t.lines.size(); ++i) {
        text += t.lines[i];
        if (i + 1 < t.lines.size() || t.final_newline)
            text += '\n';
    }
    return text;
}

// The line without its leading spaces and tabs.
std::string_view unindented(const std::string &line)
{
    const size_t first = line.find_first_not_of(" \t");
    return first == std::string::npos ? std::string_view() : std::string_view(line).substr(first);
}

bool is_blank(const std::string &line)
{
    return unindented(line).empty();
}

bool opens_table(const std::string &line)
{
    return unindented(line).starts_with('[');
}

// "[controller]": the text between the first "[" and the first "]" is the
// table name exactly.
bool is_controller_header(const std::string &line)
{
    const std::string_view s = unindented(line);
    if (!s.starts_with('['))
        return false;
    const size_t close = s.find(']');
    return close != std::string_view::npos && s.substr(1, close - 1) == "controller";
}

// key, any spaces and tabs, then "=": a longer or shorter key never matches.
bool assigns_key(const std::string &line, std::string_view key)
{
    const std::string_view s = unindented(line);
    if (s.starts_with('#') || !s.starts_with(key))
        return false;
    const size_t after = s.find_first_not_of(" \t", key.size());
    return after != std::string_view::npos && s[after] == '=';
}

std::string append_table(std::string text, const std::string &entry)
{
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    return text + "\n[controller]\n" + entry + "\n";
}

std::string upsert_into_table(TomlLines t, size_t header, const std::string &key, const std::string &entry)
{
    size_t end = header + 1;
    while (end < t.lines.size() && !opens_table(t.lines[end]))
        ++end;
    size_t insert_at = header + 1;
    for (size_t i = header + 1; i < end; ++i) {
        if (assigns_key(t.lines[i], key)) {
            t.lines[i] = entry;
            return join_lines(t);
        }
        if (!is_blank(t.lines[i]))
            insert_at = i + 1;
    }
    t.lines.insert(t.lines.begin() + static_cast<std::ptrdiff_t>(insert_at), entry);
    return join_lines(t);
}

// The file a link names, so that the replacement lands there and the link
// stays a link.
fs::path link_target(const fs::path &file)
{
    std::error_code ec;
    if (!fs::is_symlink(file, ec))
        return file;
    const fs::path target = fs::canonical(file, ec);
    return ec ? file : target;
}

} // namespace

bool upsert_game_toml_controller_bool(const fs::path &file, const char *key, bool value)
{
    if (!key || !*key)
        return false;
    std::string raw;
    if (!read_text(file, raw))
        return false;
    const TomlLines t = split_lines(raw);
    const std::string entry = std::string(key) + " = " + (value ? "true" : "false");
    size_t header = 0;
    while (header < t.lines.size() && !is_controller_header(t.lines[header]))
        ++header;
    const std::string text = header < t.lines.size() ? upsert_into_table(t, header, key, entry)
                                                      : append_table(join_lines(t), entry);
    return psx::atomic_write_file(link_target(file), text);
}

} // namespace VelmorantV4
