// ASCII text helpers of the configuration readers: case changes that leave
// every other byte alone, the launcher's form of a device text, and the
// file-name part of a path as written.
#pragma once
#include "core/base/text_compare.h"

#include <string>

namespace VelmorantV4 {

inline std::string lower_ascii(std::string s)
{
    return text_lower(s);
}

inline std::string upper_ascii(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// A controller device text as the launcher compares it: surrounding blanks,
// tabs and line breaks removed, ASCII lower-cased; empty when nothing else
// remains.
inline std::string normalize_launcher_device(const std::string &device)
{
    return text_lower(text_trim(device));
}

// The text after the last "/" or "\" (the whole text without one).
inline std::string file_name_part(const std::string &text)
{
    const size_t slash = text.find_last_of("/\\");
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

} // namespace VelmorantV4
