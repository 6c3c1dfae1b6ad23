// Text of any origin (names, paths, messages of other modules) placed inside
// a JSON string, so that a reply or report stays valid JSON whatever the
// text holds.
#pragma once

#include <stddef.h>

#include <string>
#include <string_view>

// Copies src into out as the body of a JSON string, always well-formed
// UTF-8: a control character (below 32) becomes \u00XX with upper-case
// digits, a double quote or a backslash gets a backslash before it, a byte
// that starts no well-formed UTF-8 sequence becomes \uFFFD (the replacement
// character), every other sequence is copied whole. Stops at the end of src,
// or before an escape or sequence that would not fit within capacity
// characters; then writes a NUL, so out must
// hold capacity + 1 bytes. Returns the characters written. A null src
// writes the empty text; a null out writes nothing and returns 0.
size_t json_escape_string(const char *src, char *out, size_t capacity);
// The whole text escaped the same way, as a string.
std::string json_escaped(std::string_view text);
