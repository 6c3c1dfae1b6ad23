// The translations folder the xlatetext tests give the program: the
// greeting swapped for "Hello", the label rewritten as "OK", the message as
// "Hi" and the glyph replaced, at the places the program's ELF names; and
// the bytes each should leave.
#pragma once

#include "xlatetext.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace xlatetext {

using Bytes = std::vector<uint8_t>;

// The table file's text for a program whose ELF is elf_path.
std::string table_file(const std::string &elf_path);
// Writes it as <root>/translations/xlatetext.toml.
void write_tables(const std::filesystem::path &root, const std::string &elf_path);

// The greeting's translation as the printing function receives it.
Bytes hello_bytes();
// The label and the message as the program keeps them, and as the tables
// rewrite them.
Bytes label_bytes();
Bytes label_translated();
Bytes message_bytes();
Bytes message_translated();
// The glyph as uploaded, and the patch's pixels.
std::vector<uint16_t> glyph_pixels();
std::vector<uint16_t> patch_pixels();

} // namespace xlatetext
