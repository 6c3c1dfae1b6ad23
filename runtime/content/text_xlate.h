// Text translation: the game's Japanese text shown translated, from table
// files in the project's "translations" folder.
#pragma once

extern "C" {
// Start-up: the language is PSX_LANG when set and not empty, else language
// when not null and not empty (else unchanged); a root that is not null or
// empty makes the tables folder "<root>/translations"; PSX_XLATE_CAPTURE
// beginning with "0" or "1" switches text capture off or on.
void text_xlate_init(const char *project_root, const char *language);
// Selects the language: PSX_LANG when set and not empty, else code (null:
// the empty text). A change reloads the tables.
void text_xlate_set_language(const char *code);

// The current language ("en" before any choice) and the tables folder
// (empty until set); valid until the next change.
const char *text_xlate_language(void);
const char *text_xlate_tables_dir(void);
// Whether texts the game passes around are captured for translators.
int text_xlate_capture_on(void);

// After a CPU-to-VRAM upload of the rectangle lands.
void text_xlate_vram_upload(int x, int y, int w, int h);

// The debug report of sub-command sub (null: "stats"; also "glyph",
// "reload", "vpatch", "todo", anything else lists the captured texts) as one
// JSON value in buffer, cut to size - 1 characters and terminated; the full
// length of the text, 0 for a null buffer or a size below 1.
int text_xlate_debug_json(const char *sub, char *buffer, int size);
}
