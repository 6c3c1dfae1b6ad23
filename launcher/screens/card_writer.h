// The card manager's blank card writer.
#pragma once

// Writes a blank, formatted 131,072-byte PlayStation memory-card image to a
// new file. The file is created whole or not at all and an existing entry
// is never overwritten. 0 on success; -1 for a null or empty path, when
// memory is short, the name is taken or the file cannot be written.
int kestalui_memcard_format_file(const char *path);
