// UTF-8 text as the UTF-16 text that Windows calls take. Ill-formed input
// does not fail: each maximal ill-formed part becomes U+FFFD, as the
// system's own converter does.
#pragma once

#include <string>

namespace psx_win_utf8 {

// A NUL-terminated text; null or empty gives an empty string.
std::u16string from_utf8(const char *text);

// A list of NUL-terminated texts ending with an empty one (a file-dialog
// filter). The result holds the same list and always ends in two NULs; null
// gives just the two NULs.
std::u16string multi_sz_from_utf8(const char *list);

} // namespace psx_win_utf8
