// The in-place [controller] edit of game.toml.
#include "game_toml_edit.h"

#include "core/base/text_compare.h"
#include "platform/atomic_file.h"

#include "toml_reader.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace VelmorantV4 {

namespace {

struct TomlLines {
    std::vector<std::string> lines;
    // Per line: whether it starts outside any value that spans lines (an
    // open array or inline table, a multi-line string), so that it can be a
    // table header or a key's line.
    std::vector<bool> statement;
    bool final_newline = false;
};

// The file's text; a missing file reads as empty. False when the entry
// exists but is not a readable regular file, or is a link to nothing.
bool read_text(const fs::path &file, std::string &text)
{
    std::error_code ec;
    const fs::file_status st = fs::status(file, ec);
    if (st.type() == fs::file_type::not_found)
        return !fs::is_symlink(fs::symlink_status(file, ec));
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
constexpr std::string_view kBlanks = " \t";

std::string_view unindented(const std::string &line)
{
    return text_trim_start(line, kBlanks);
}

bool is_blank(const std::string &line)
{
    return unindented(line).empty();
}

// Where a value may span lines: inside brackets or braces, or inside a
// multi-line string.
struct ValueScan {
    int depth = 0;
    std::string_view open_quotes; // the """ or ''' that closes the string
};

constexpr std::string_view kBasicQuotes = "\"\"\"";
constexpr std::string_view kLiteralQuotes = "'''";

// Index after the string that starts at i, on this line; a multi-line
// opener leaves the scan inside that string.
size_t skip_string(std::string_view s, size_t i, ValueScan &scan)
{
    const char q = s[i];
    const std::string_view triple = q == '"' ? kBasicQuotes : kLiteralQuotes;
    if (s.substr(i, 3) == triple) {
        scan.open_quotes = triple;
        return i + 3;
    }
    for (++i; i < s.size() && s[i] != q; ++i)
        if (q == '"' && s[i] == '\\')
            ++i;
    return i + 1;
}

// Index after the quotes that close the open multi-line string, or the
// line's end when it stays open.
size_t close_multiline(std::string_view s, size_t i, ValueScan &scan)
{
    for (; i < s.size(); ++i) {
        if (scan.open_quotes == kBasicQuotes && s[i] == '\\') {
            ++i;
            continue;
        }
        if (s.substr(i, 3) == scan.open_quotes) {
            scan.open_quotes = {};
            return i + 3;
        }
    }
    return s.size();
}

// Follows one line's strings, comments, brackets and braces.
void scan_line(std::string_view s, ValueScan &scan)
{
    size_t i = 0;
    while (i < s.size()) {
        if (!scan.open_quotes.empty()) {
            i = close_multiline(s, i, scan);
            continue;
        }
        const char c = s[i];
        if (c == '#')
            return;
        if (c == '"' || c == '\'') {
            i = skip_string(s, i, scan);
            continue;
        }
        if (c == '[' || c == '{')
            ++scan.depth;
        else if ((c == ']' || c == '}') && scan.depth > 0)
            --scan.depth;
        ++i;
    }
}

// Marks the lines that begin a statement. A header line's own brackets
// open nothing.
void mark_statements(TomlLines &t)
{
    ValueScan scan;
    t.statement.assign(t.lines.size(), false);
    for (size_t i = 0; i < t.lines.size(); ++i) {
        t.statement[i] = scan.depth == 0 && scan.open_quotes.empty();
        if (!(t.statement[i] && unindented(t.lines[i]).starts_with('[')))
            scan_line(t.lines[i], scan);
    }
}

// Any table or array-of-tables header.
bool opens_table(const TomlLines &t, size_t i)
{
    return t.statement[i] && unindented(t.lines[i]).starts_with('[');
}

// "[controller]", with any blanks inside the brackets and the name bare or
// quoted. Array-of-tables headers and dotted names do not match.
bool is_controller_header(const TomlLines &t, size_t i)
{
    const std::string_view s = unindented(t.lines[i]);
    if (!opens_table(t, i) || s.starts_with("[["))
        return false;
    const size_t close = s.find(']');
    if (close == std::string_view::npos)
        return false;
    const std::string_view name = text_trim(s.substr(1, close - 1), kBlanks);
    return name == "controller" || name == "\"controller\"" || name == "'controller'";
}

// key, any spaces and tabs, then "=": a longer or shorter key never matches.
bool assigns_key(const TomlLines &t, size_t i, std::string_view key)
{
    const std::string_view s = unindented(t.lines[i]);
    if (!t.statement[i] || s.starts_with('#') || !s.starts_with(key))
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
    while (end < t.lines.size() && !opens_table(t, end))
        ++end;
    size_t insert_at = header + 1;
    for (size_t i = header + 1; i < end; ++i) {
        if (assigns_key(t, i, key)) {
            t.lines[i] = entry;
            return join_lines(t);
        }
        if (!is_blank(t.lines[i]))
            insert_at = i + 1;
    }
    t.lines.insert(t.lines.begin() + static_cast<std::ptrdiff_t>(insert_at), entry);
    return join_lines(t);
}

// Whether text parses and its [controller] table holds key as value: an
// edit that would break the file, or not take effect, is never written.
bool edit_holds(const std::string &text, const char *key, bool value)
{
    try {
        const toml::value doc = VelmorantV4::toml_reader::parse_text(text, "game.toml");
        return toml::find<bool>(doc, "controller", key) == value;
    } catch (const std::exception &) {
        return false;
    }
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
    TomlLines t = split_lines(raw);
    mark_statements(t);
    const std::string entry = std::string(key) + " = " + (value ? "true" : "false");
    size_t header = 0;
    while (header < t.lines.size() && !is_controller_header(t, header))
        ++header;
    const std::string text = header < t.lines.size() ? upsert_into_table(t, header, key, entry)
                                                      : append_table(join_lines(t), entry);
    return edit_holds(text, key, value) && psx::atomic_write_file(link_target(file), text);
}

} // namespace VelmorantV4
