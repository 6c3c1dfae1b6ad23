// Colour emoji and country flags for launcher text: finds emoji sequences
// in UTF-8 text and draws one sequence at a time into a small straight-alpha
// RGBA image, from the country-flag sheet for regional-indicator pairs and
// from the system's colour emoji font for everything else. Plain functions
// with file-level state, called on the launcher's main thread only. Text
// arguments are byte ranges (pointer and length, no terminating NUL needed).
#pragma once

#include <cstdint>

// The result of every render call: width x height pixels, rows top to
// bottom without gaps, bytes red, green, blue, alpha (not premultiplied).
// The caller releases it with kestal_emoji_free; a failed render leaves it
// all zero.
struct KestalEmojiImage {
    int32_t width;
    int32_t height;
    uint8_t *pixels;
};

// 1 and the byte range of the first emoji sequence at or after start; 0
// when there is none or a pointer is null.
int kestal_emoji_scan(const char *text, int length, int start, int *out_start, int *out_length);
// 1 and a filled image of the sequence at pixel_size; 0 otherwise (image
// zeroed). A flag the sheet holds comes from the sheet.
int kestal_emoji_render(const char *text, int length, int pixel_size, KestalEmojiImage *image);
// Frees the pixels and zeroes the record; image may be null.
void kestal_emoji_free(KestalEmojiImage *image);
// "freetype" when the colour emoji font draws, else "none"; the first call
// of either (or of a render that needs the font) probes once.
const char *kestal_emoji_backend_name(void);
int kestal_emoji_backend_available(void);

// Loads the country-flag sheet, a PNG grid of 26 x 26 cells (row: first
// letter, column: second letter). 1 when it replaced the sheet; 0 keeps any
// sheet already loaded.
int kestal_emoji_flags_load(const char *path);
// 1 while a sheet is loaded.
int kestal_emoji_flags_available(void);
// 1 when a sheet is loaded and its cell for the two letters (either case)
// holds a flag.
int kestal_emoji_flags_has(char first, char second);
// 1 and the two upper-case letters when text is exactly one pair of
// regional indicators (8 bytes); the outs may be null.
int kestal_emoji_flags_code(const char *text, int length, char *first, char *second);
// 1 and the flag scaled by box filtering to pixel_height; 0 otherwise.
int kestal_emoji_flags_render(char first, char second, int pixel_height, KestalEmojiImage *image);

// The colour-font path on its own: 1 and the sequence drawn at pixel_size.
int kestal_emoji_render_freetype(const char *text, int length, int pixel_size, KestalEmojiImage *image);
// "freetype" when the program was built with the colour-font path, else
// "none".
const char *kestal_emoji_freetype_name(void);

// The scanner's steps, for its tests.
// One code point at text (length bytes left): *cp and its byte count, 0 and
// 0 with no bytes, U+FFFD and 1 for a byte that starts no sequence.
int utf8_decode(const char *text, int length, uint32_t *cp);
// The byte length of one emoji element at text, or 0.
int scan_element(const char *text, int length);
// True for the code points drawn as text unless U+FE0F follows.
bool is_emoji_text_default(uint32_t cp);
