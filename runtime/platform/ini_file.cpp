// The shared INI reader and writer (see ini_file.h).
#include "ini_file.h"

#include "atomic_file.h"
#include "core/base/text_compare.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBlanks = " \t";
// An entry longer than this is cut to it, while a section name longer than kMaxHeaderName is
// refused: a cut name would be the name of another section.
constexpr size_t kMaxEntryLine = 767;
constexpr size_t kMaxHeaderName = 95;

// Whether the file is missing, a regular file that opens for reading, or
// neither; an opened stream is left in in.
IniFile open_file(const char *path, std::ifstream &in)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // Tested before ec, because a missing file can set ec as well and must still count as missing.
    if (status.type() == fs::file_type::not_found)
        return IniFile::kMissing;
    // A folder can open as a stream on POSIX, so the type is checked before the open is tried.
    if (ec || status.type() != fs::file_type::regular)
        return IniFile::kUnreadable;
    in.open(path, std::ios::binary);
    return in ? IniFile::kRead : IniFile::kUnreadable;
}

// The text up to its first line break.
std::string one_line(const char *text)
{
    // Null counts as empty text. Cutting at the break keeps a value such as "1\n[x]" from putting
    // a second line, here a header, into the file: "1" is left.
    std::string_view t = text ? text : "";
    return std::string(t.substr(0, t.find_first_of("\r\n")));
}

// The line a "#" comments out, as an entry line; empty for any other.
std::string_view commented_out(std::string_view line)
{
    // For "  #key = 1" the result is "key = 1", which ini_line_sets can then test like a live
    // line. Other comment characters of the syntax are not looked at.
    line = text_trim_start(line, kBlanks);
    return line.starts_with('#') ? line.substr(1) : std::string_view();
}

bool blank(std::string_view line)
{
    return text_trim_start(line, kBlanks).empty();
}

// Where ini_put_entry put its entry: the line at, and the lines it added
// there (0: it replaced line at).
struct Put {
    size_t at, added;
};

// Tries four places in turn: a new section at the end, the live entry, a commented-out entry, then
// a new line in the last range of the section. It changes lines alone; a caller that keeps flags
// beside them has to follow the returned Put.
Put put_entry(std::vector<std::string> &lines, std::string_view section, std::string_view key,
              const std::string &entry, const IniSyntax &syntax)
{
    const std::vector<IniRange> ranges = ini_section_ranges(lines, section, syntax);
    if (ranges.empty()) {
        // Taken before the separating blank line, so added counts that too: 3 lines after a
        // non-empty last line, otherwise 2. An empty section does not get here, as
        // ini_section_ranges gives it a range even in an empty file.
        const size_t at = lines.size();
        if (!lines.empty() && !lines.back().empty())
            lines.emplace_back();
        lines.push_back("[" + std::string(section) + "]");
        lines.push_back(entry);
        return {at, lines.size() - at};
    }
    if (const size_t at = ini_find_entry(lines, section, key, syntax); at < lines.size()) {
        lines[at] = entry;
        return {at, 0};
    }
    // Reached when no live entry sets the key. The search runs forwards, so the first
    // commented-out line gives way, unlike ini_find_entry, which takes the last match.
    for (const IniRange &range : ranges)
        for (size_t i = range.begin; i < range.end; ++i)
            if (ini_line_sets(commented_out(lines[i]), key, syntax)) {
                lines[i] = entry;
                return {i, 0};
            }
    // With "[a]", "x = 1", "" and "[b]", a new key of section a goes in at 2, above the blank line
    // that sets off the next header.
    const size_t at = ini_after_last_line(lines, ranges.back());
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
    return {at, 1};
}

} // namespace

IniFile ini_read_file(const char *path, std::string &bytes)
{
    // Cleared first, so that any result but kRead leaves no bytes, and the readers built on this
    // one then give no lines.
    bytes.clear();
    std::ifstream in;
    if (!path)
        return IniFile::kMissing;
    if (const IniFile state = open_file(path, in); state != IniFile::kRead)
        return state;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return IniFile::kUnreadable;
    bytes = text.str();
    return IniFile::kRead;
}

// Takes one '\r' off before each break. A final break adds no empty line: "a\r\nb\n" gives "a" and
// "b", and "\n" gives one empty line.
std::vector<std::string> ini_split_lines(std::string_view bytes)
{
    std::vector<std::string> lines;
    lines.reserve(64);
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        // Without the npos case, end + 1 would wrap to 0 and the last, unbroken line would be read
        // for ever.
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    }
    return lines;
}

IniFile ini_read_lines(const char *path, std::vector<std::string> &lines)
{
    std::string bytes;
    const IniFile state = ini_read_file(path, bytes);
    lines = ini_split_lines(bytes);
    return state;
}

// Pieces hold at most max bytes and keep their line break: with max 4, "abcdef\n" gives "abcd" and
// "ef\n", while "abcd\n" gives "abcd" and "\n". A max of 0 gives no pieces.
IniFile ini_read_pieces(const char *path, size_t max, std::vector<std::string> &pieces)
{
    pieces.clear();
    std::string bytes;
    const IniFile state = ini_read_file(path, bytes);
    std::string_view rest = bytes;
    while (!rest.empty() && max > 0) {
        const size_t end = rest.substr(0, max).find('\n');
        const size_t size = end == std::string_view::npos ? std::min(max, rest.size()) : end + 1;
        pieces.emplace_back(rest.substr(0, size));
        rest.remove_prefix(size);
    }
    return state;
}

// Keeps lines and ends the same length; ends tells whether a line break followed the unit, so that
// ini_write_units can join the pieces of a long line again. With a piece of 4, "abcdef\n" becomes
// "abcd" (false) and "ef" (true).
IniFile ini_read_units(const char *path, const IniSyntax &syntax, IniLines &units)
{
    units = {};
    if (syntax.piece == 0) {
        const IniFile state = ini_read_lines(path, units.lines);
        units.ends.assign(units.lines.size(), true);
        return state;
    }
    std::vector<std::string> pieces;
    const IniFile state = ini_read_pieces(path, syntax.piece, pieces);
    for (std::string &piece : pieces) {
        // Every piece holds at least one byte, so back() is valid here.
        const bool ends = piece.back() == '\n';
        if (ends)
            piece.resize(piece.size() - (piece.size() >= 2 && piece[piece.size() - 2] == '\r' ? 2 : 1));
        units.lines.push_back(std::move(piece));
        units.ends.push_back(ends);
    }
    // A last line without a break gets one when written, and units appended after it start on a
    // line of their own.
    if (!units.ends.empty())
        units.ends.back() = true;
    return state;
}

bool ini_write_units(const char *path, const IniLines &units)
{
    std::string text;
    for (size_t i = 0; i < units.lines.size(); ++i) {
        text.append(units.lines[i]);
        if (units.ends[i])
            text.push_back('\n');
    }
    return ini_write_text(path, text);
}

// The line is taken by value, so a caller may pass units.lines[at] itself.
void ini_units_set(IniLines &units, size_t at, std::string line)
{
    units.lines[at] = std::move(line);
    units.ends[at] = true;
    // A piece of a longer line before it ends there: the reader, which took
    // that piece whole, then takes the line break as a blank piece.
    if (at > 0)
        units.ends[at - 1] = true;
}

void ini_units_insert(IniLines &units, size_t at, std::string line)
{
    // An empty unit makes room in both arrays; ini_units_set then fills it and also ends the unit
    // before, so the new line does not run on from a piece.
    units.lines.insert(units.lines.begin() + static_cast<std::ptrdiff_t>(at), std::string());
    units.ends.insert(units.ends.begin() + static_cast<std::ptrdiff_t>(at), true);
    ini_units_set(units, at, std::move(line));
}

// A missing file may be replaced, as there is nothing to lose; one that is there but cannot be
// read may not.
bool ini_may_replace(const char *path)
{
    std::ifstream in;
    return path && open_file(path, in) != IniFile::kUnreadable;
}

bool ini_write_text(const char *path, std::string_view text, std::string *error)
{
    // The empty name needs its own test: it would pass ini_may_replace as a missing file.
    const char *refused = !path || !*path ? "no file name"
                          : !ini_may_replace(path) ? "the file is there but cannot be read"
                                                   : nullptr;
    if (refused && error)
        *error = refused;
    return !refused && psx::atomic_write_file(path, text, error);
}

bool ini_write_lines(const char *path, const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text.append(line).push_back('\n');
    return ini_write_text(path, text);
}

// The order of the tests decides the kind: blank, too long, comment, header, entry. With sections
// off, a line starting with '[' goes on to the entry test.
IniLine ini_parse_line(std::string_view line, const IniSyntax &syntax)
{
    IniLine parsed;
    const std::string_view text = text_trim(line, kTextWhiteSpace);
    if (text.empty())
        return parsed;
    // Measures the line with its outer blanks, not the trimmed text.
    if (syntax.skipped_from && line.size() >= syntax.skipped_from) {
        parsed.kind = IniLineKind::kOther;
        return parsed;
    }
    if (syntax.comments.find(text[0]) != std::string_view::npos) {
        parsed.kind = IniLineKind::kComment;
        return parsed;
    }
    if (text[0] == '[' && syntax.sections) {
        const size_t close = text.find(']');
        const bool open = close == std::string_view::npos && syntax.open_header != IniOpenHeader::kNames;
        parsed.kind = open ? IniLineKind::kBadHeader : IniLineKind::kHeader;
        // For "[ab] x", close is 3 and the name is the 2 characters "ab"; what follows the bracket
        // is ignored. Without a bracket the name is the rest of the line.
        parsed.name = text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        if (syntax.trim_header)
            parsed.name = text_trim(parsed.name);
        return parsed;
    }
    // The first '=' divides the line, so "a=b=c" has key "a" and value "b=c".
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
        parsed.kind = IniLineKind::kOther;
        return parsed;
    }
    parsed.kind = IniLineKind::kEntry;
    parsed.key = text_trim(text.substr(0, eq), kTextWhiteSpace);
    parsed.value = text_trim(text.substr(eq + 1), kTextWhiteSpace);
    return parsed;
}

bool ini_same_name(std::string_view a, std::string_view b, bool ignore_case)
{
    return ignore_case ? text_same_ci(a, b) : a == b;
}

// Lines must be fed in file order. A good header opens its section and lifts an earlier closing; a
// bad one closes under kCloses and otherwise leaves the cursor as it was.
IniLine ini_cursor_read(IniCursor &cursor, std::string_view line, const IniSyntax &syntax)
{
    const IniLine parsed = ini_parse_line(line, syntax);
    if (parsed.kind == IniLineKind::kHeader) {
        cursor.section.assign(parsed.name);
        cursor.in_section = true;
        cursor.closed = false;
    } else if (parsed.kind == IniLineKind::kBadHeader && syntax.open_header == IniOpenHeader::kCloses) {
        cursor.closed = true;
    }
    return parsed;
}

bool ini_cursor_in(const IniCursor &cursor, std::string_view section, const IniSyntax &syntax)
{
    if (cursor.closed)
        return false;
    // An empty section name means the lines above the first header, so a "[]" header does not
    // match it.
    if (section.empty())
        return !cursor.in_section;
    return cursor.in_section && ini_same_name(cursor.section, section, syntax.sections_ignore_case);
}

bool ini_line_sets(std::string_view line, std::string_view key, const IniSyntax &syntax)
{
    const IniLine parsed = ini_parse_line(line, syntax);
    return parsed.kind == IniLineKind::kEntry && ini_same_name(parsed.key, key, syntax.keys_ignore_case);
}

std::vector<IniRange> ini_section_ranges(const std::vector<std::string> &lines, std::string_view section,
                                         const IniSyntax &syntax)
{
    std::vector<IniRange> ranges;
    IniCursor cursor;
    bool open = section.empty();
    if (open)
        ranges.push_back({0, 0, 0});
    for (size_t i = 0; i < lines.size(); ++i) {
        const IniLineKind kind = ini_cursor_read(cursor, lines[i], syntax).kind;
        // A bad header ends a range just when it closed the cursor; otherwise its line stays
        // inside the range.
        if (kind != IniLineKind::kHeader && (kind != IniLineKind::kBadHeader || !cursor.closed))
            continue;
        if (open)
            ranges.back().end = i;
        open = ini_cursor_in(cursor, section, syntax);
        if (open)
            ranges.push_back({i, i + 1, i + 1});
    }
    if (open)
        ranges.back().end = lines.size();
    return ranges;
}

// Searches backwards through ranges and lines, so the last of several duplicates is found. The
// number of lines means none.
size_t ini_find_entry(const std::vector<std::string> &lines, std::string_view section, std::string_view key,
                      const IniSyntax &syntax)
{
    const std::vector<IniRange> ranges = ini_section_ranges(lines, section, syntax);
    for (auto range = ranges.rbegin(); range != ranges.rend(); ++range)
        for (size_t i = range->end; i > range->begin; --i)
            if (ini_line_sets(lines[i - 1], key, syntax))
                return i - 1;
    return lines.size();
}

// A range of blank lines alone gives its begin, right below the header.
size_t ini_after_last_line(const std::vector<std::string> &lines, const IniRange &range)
{
    size_t after = range.begin;
    for (size_t i = range.begin; i < range.end; ++i)
        if (!blank(lines[i]))
            after = i + 1;
    return after;
}

void ini_put_entry(std::vector<std::string> &lines, std::string_view section, std::string_view key,
                   const std::string &entry, const IniSyntax &syntax)
{
    put_entry(lines, section, key, entry, syntax);
}

void ini_put_entry(IniLines &units, std::string_view section, std::string_view key, const std::string &entry,
                   const IniSyntax &syntax)
{
    const Put put = put_entry(units.lines, section, key, entry, syntax);
    // put_entry has already grown lines, so ends must catch up before ini_units_set indexes it. A
    // replaced line adds 0 flags.
    units.ends.insert(units.ends.begin() + static_cast<std::ptrdiff_t>(put.at), put.added, true);
    ini_units_set(units, put.at, units.lines[put.at]);
}

bool ini_file_set(const char *path, const char *section, const char *key, const char *value,
                  const IniSyntax &syntax)
{
    const std::string section_name = one_line(section), key_name = one_line(key);
    // An empty section is allowed and means the top of the file; a null one is refused.
    if (!path || !*path || !section || key_name.empty() || section_name.size() > kMaxHeaderName)
        return false;
    IniLines units;
    // A missing file passes with no units, and the write then creates it.
    if (ini_read_units(path, syntax, units) == IniFile::kUnreadable)
        return false;
    // A null value writes the key with nothing after the '='.
    std::string entry = key_name + " = " + one_line(value);
    // A line the reader takes in pieces would not read as the entry.
    const size_t most = syntax.piece ? std::min(kMaxEntryLine, syntax.piece) : kMaxEntryLine;
    if (entry.size() > most)
        entry.resize(most);
    ini_put_entry(units, section_name, key_name, entry, syntax);
    return ini_write_units(path, units);
}
