// The INI reader and writer every INI file of the program goes through:
// reading a file (whole, as lines, or as a line reader with a bounded
// buffer sees it), the sections and "key = value" lines of a file under
// that file's own rules, one-line edits that keep every other line and
// comment, and replacing the file at once.
//
// A file's rules (IniSyntax) say what opens a comment, what makes a header
// and how names compare. Reader and writer take the same rules, and the
// copy of a key a reader keeps is the last one in the file (in any copy of
// its section), so the writer edits that copy.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// How a file stands: not there, read, or there but not readable (a folder,
// say), which no writer ever replaces.
enum class IniFile { kMissing, kRead, kUnreadable };

// The whole file's bytes (empty unless read).
IniFile ini_read_file(const char *path, std::string &bytes);
// The file's lines, split at "\n" with a "\r" before it dropped (text
// after the last "\n" is a line when it is not empty); none unless read.
IniFile ini_read_lines(const char *path, std::vector<std::string> &lines);
// The file as a line reader taking at most max bytes at a time sees it: a
// longer line comes in pieces; every piece keeps the "\n" it ends with.
IniFile ini_read_pieces(const char *path, size_t max, std::vector<std::string> &pieces);
std::vector<std::string> ini_split_lines(std::string_view bytes);

// Whether a writer may replace the file: it is not there, or it is a
// regular file that can be read.
bool ini_may_replace(const char *path);
// Replaces the file with the text, or the lines each followed by "\n",
// through a temporary file that keeps the old file's permissions; a file
// that is there but cannot be read is left alone. True when written; else
// the reason goes to *error when given ("no file name", "the file is there
// but cannot be read", or the replacement's own).
bool ini_write_text(const char *path, std::string_view text, std::string *error = nullptr);
bool ini_write_lines(const char *path, const std::vector<std::string> &lines);

// What a "[" line without its "]" does.
enum class IniOpenHeader {
    kNames,  // opens the section named by the rest of the line
    kSkipped, // nothing: the section before it goes on
    kCloses,  // closes the section before it: the lines up to the next
              // header belong to none
};

// A file's rules.
struct IniSyntax {
    // The characters that open a comment line (after blanks).
    std::string_view comments = "#";
    IniOpenHeader open_header = IniOpenHeader::kNames;
    // A header's name is trimmed of blanks (else taken as it stands, up to
    // the "]" or the end of the line).
    bool trim_header = false;
    // Section names and keys compare ignoring ASCII letter case.
    bool sections_ignore_case = true;
    bool keys_ignore_case = true;
    // Whether "[" lines are headers at all; a file without sections reads
    // every line as an entry or nothing.
    bool sections = true;
    // Lines of this many bytes or more read as nothing (0: none).
    size_t skipped_from = 0;
    // The file's reader takes at most this many bytes at a time, so that a
    // longer line comes in pieces, each read as a line (0: whole lines).
    size_t piece = 0;
};

// The rules of the host's config.ini, which the launcher edits and the
// host reads: "#" and ";" comments, "[name" a header without its "]",
// names ignoring letter case.
inline constexpr IniSyntax kIniConfigSyntax{"#;"};

// A file as its reader takes it under the rules: its lines, or the pieces
// of syntax.piece bytes a longer line comes in, each without its line end,
// and whether each ends its line in the file (the last always does). A
// writer edits these, so that it finds the line the reader keeps.
struct IniLines {
    std::vector<std::string> lines;
    std::vector<bool> ends;
};
IniFile ini_read_units(const char *path, const IniSyntax &syntax, IniLines &units);
// Writes the units back, each followed by "\n" when it ends its line:
// every unit the writer left alone is read again as it was.
bool ini_write_units(const char *path, const IniLines &units);
// Replaces a unit, or inserts one before index at, as a line of its own: a
// piece of a longer line before it ends its line there (which its reader
// takes as one blank piece more).
void ini_units_set(IniLines &units, size_t at, std::string line);
void ini_units_insert(IniLines &units, size_t at, std::string line);

enum class IniLineKind { kBlank, kComment, kHeader, kBadHeader, kEntry, kOther };

// One line as the rules see it. A header's name; an entry's key (the
// trimmed text before the first "=") and value (the trimmed text after it).
struct IniLine {
    IniLineKind kind = IniLineKind::kBlank;
    std::string_view name, key, value;
};

// The line without the white space around it, classified (a line the
// rules skip for its length is kOther).
IniLine ini_parse_line(std::string_view line, const IniSyntax &syntax);

// The section a reader is in as it goes through a file's lines.
struct IniCursor {
    std::string section;     // the last header's name (empty before any)
    bool in_section = false; // a header has been read
    bool closed = false;     // a "[" line without "]" closed the section
};

// Reads one line: a header moves the cursor (one without its "]" as the
// rules say); the line's parse is returned either way.
IniLine ini_cursor_read(IniCursor &cursor, std::string_view line, const IniSyntax &syntax);
// Whether the cursor stands in the named section ("": before any header).
bool ini_cursor_in(const IniCursor &cursor, std::string_view section, const IniSyntax &syntax);
bool ini_same_name(std::string_view a, std::string_view b, bool ignore_case);

// The line sets key: an entry whose key is key under the rules.
bool ini_line_sets(std::string_view line, std::string_view key, const IniSyntax &syntax);

// The lines [begin, end) of each copy of a section, header excluded; the
// lines before the first header stand for the section "" (no header).
struct IniRange {
    size_t header, begin, end;
};
std::vector<IniRange> ini_section_ranges(const std::vector<std::string> &lines, std::string_view section,
                                         const IniSyntax &syntax);

// The line a reader keeps for key in the section: the last one that sets
// it in any copy of the section; lines.size() when none does.
size_t ini_find_entry(const std::vector<std::string> &lines, std::string_view section, std::string_view key,
                      const IniSyntax &syntax);

// The index after the last non-blank line of a copy of a section (its
// header's index + 1 when it has none).
size_t ini_after_last_line(const std::vector<std::string> &lines, const IniRange &range);

// Puts entry (a whole line) in the section for key: over the line a
// reader keeps, else over the first commented-out "# key =" line of the
// section (the "#" and blanks around it aside), else after the last
// non-blank line of the section's last copy; a missing section is
// appended as "[section]" and the line, after one empty line when the
// last line is not empty.
void ini_put_entry(std::vector<std::string> &lines, std::string_view section, std::string_view key,
                   const std::string &entry, const IniSyntax &syntax);
void ini_put_entry(IniLines &units, std::string_view section, std::string_view key, const std::string &entry,
                   const IniSyntax &syntax);

// Sets "key = value" (a null value counts as "") in the file as
// ini_put_entry does over the units its reader takes, keeping every other
// line (line ends come back as LF). Key and value are cut at the first
// line break, the line at 767 characters (or the rules' piece), the
// section's name at 95. True when the file was written; false for bad
// arguments or a file that is there but cannot be read or cannot be
// written.
bool ini_file_set(const char *path, const char *section, const char *key, const char *value,
                  const IniSyntax &syntax);
