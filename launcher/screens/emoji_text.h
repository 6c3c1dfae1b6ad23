// Display text: player text in which each emoji sequence is one private-use
// character (kEmojiCodePointBase + its sprite's index, three bytes of
// UTF-8) that the main font draws as the sprite's colour glyph. Display
// text is only drawn and edited; plain text, with the emoji's own bytes,
// is what is stored, compared and sent.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <string>

// The size emoji_restore's output must have.
constexpr size_t kEmojiRestoreSize = 1024;

// out holds text's display form, NUL-terminated and cut at a character
// boundary to fit (an emoji that does not fit is dropped whole). A sequence
// seen for the first time is registered and drawn once while the cache has
// room; one that did not draw keeps its own bytes. text may be null.
void emoji_display(const char *text, char *out, size_t out_size);
// out (kEmojiRestoreSize bytes) holds text with every registered sprite
// character turned back into its sequence: at most 1,023 bytes and a NUL.
void emoji_restore(const char *text, char *out);
// The same without a length limit (for the clipboard).
std::string emoji_restore_text(const char *text);
// The edit callback of a text input (made with the edit-callback flag):
// turns what was typed or pasted into display text in place and keeps the
// cursor after what it was after. Always 0.
int emoji_input_callback(ImGuiInputTextCallbackData *data);
// Called right after drawing a text input that holds display text (one
// whose edit callback is emoji_input_callback): while it is the active
// item, typed emoji go into it as sprite characters.
void emoji_input_mark(void);
// Whether the active item is an input marked so.
bool emoji_input_active(void);
