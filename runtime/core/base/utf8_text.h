// Well-formed UTF-8, as every reader and writer of text checks it: no
// overlong forms, no surrogates, nothing above U+10FFFF.
#pragma once

#include <stddef.h>

#include <string_view>

// The length (1 to 4) of the well-formed UTF-8 sequence at text[at], or 0
// when none starts there (a stray continuation byte, an invalid lead byte,
// a sequence cut short by the end of the text).
size_t utf8_sequence(std::string_view text, size_t at);
// The longest prefix of text[0, n) that ends at a sequence's end: n less
// the bytes of a sequence cut short at the end.
size_t utf8_whole_prefix(std::string_view text, size_t n);
