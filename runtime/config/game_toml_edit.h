// The one edit the program makes to a title's hand-written game.toml: a
// boolean of its [controller] table, set line by line so that every other
// line, comment and blank line stays as it was.
#pragma once
#include <filesystem>

namespace VelmorantV4 {

// Sets the line "key = true" (or "false") in the [controller] table of
// file: the first line that assigns key there is replaced whole, else the
// line goes after the table's last non-blank line, else directly after the
// header; a file without the table gets it appended. Headers match with
// blanks inside the brackets; lines inside values that span lines (arrays,
// multi-line strings) are never taken for headers or keys. Carriage
// returns that end lines are dropped. A missing file counts as empty.
// False, with the file untouched, for a null or empty key, a file that
// exists but cannot be read, a link to nothing, an edit whose result would
// not parse or would not set the key (an array of tables or inline table of
// that name, a file already broken), or a file that cannot be replaced; the
// new text replaces the old one
// whole through a temporary file, so a failed write never leaves half a file
// (a file reached through a symbolic link is replaced where the link points).
bool upsert_game_toml_controller_bool(const std::filesystem::path &file, const char *key, bool value);

} // namespace VelmorantV4
