// Text translation: the game's Japanese text shown translated, from table
// files in the project's "translations" folder: strings the game passes to
// functions swapped for translated copies, labels and messages rewritten in
// guest RAM, glyph images replaced in VRAM after uploads; and, for
// translators, the Japanese texts the game uses, captured.
#pragma once
#include "psx_cpu.h"

#include <stdint.h>

extern "C" {
// Start-up: the language is PSX_LANG when set and not empty, else language
// when not null and not empty (else unchanged); a root that is not null or
// empty makes the tables folder "<root>/translations"; PSX_XLATE_CAPTURE
// beginning with "0" or "1" switches text capture off or on. Then loads the
// tables; an element of a table array that is not a table throws the TOML
// library's type error (one line naming the file).
void text_xlate_init(const char *project_root, const char *language);
// Selects the language: PSX_LANG when set and not empty, else code (null:
// the empty text). A change reloads the tables (and may throw as init does).
void text_xlate_set_language(const char *code);

// Before the dispatcher enters the guest function at target: may point
// argument registers 4 to 7 at translated copies of the strings they point
// to, in the stack area 0x900 bytes below the stack pointer, and rewrites
// labels and messages in place every 512 calls. Returns at once while
// neither applying nor capturing.
void text_xlate_on_dispatch(CPUState *cpu, uint32_t target);

// Back to the state before start-up: no tables, nothing captured, the
// counters and the scratch ring at 0, the language "en", no folder,
// capture off.
void text_xlate_reset(void);

// The current language ("en" before any choice) and the tables folder
// (empty until set); valid until the next change.
const char *text_xlate_language(void);
const char *text_xlate_tables_dir(void);
// Whether texts the game passes around are captured for translators.
int text_xlate_capture_on(void);

// After a CPU-to-VRAM upload of the rectangle lands: the VRAM patches
// inside it whose expected pixels stand there are written.
void text_xlate_vram_upload(int x, int y, int w, int h);

// The debug report of sub-command sub (null: "stats"; also "glyph",
// "reload", "vpatch", "todo", anything else lists the captured texts) as one
// JSON value in buffer, never past it and always terminated; the characters
// written, 0 for a null buffer or a size below 1. "reload" may throw as
// init does.
int text_xlate_debug_json(const char *sub, char *buffer, int size);
}
