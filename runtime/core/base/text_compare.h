// The small text helpers the launcher and the host share: ASCII letter
// case (every other byte left alone), trimming, and the comparison of
// controller GUIDs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The blanks a trim takes by default: space, tab, line feed, carriage
// return, vertical tab and form feed.
inline constexpr std::string_view kTextWhiteSpace = " \t\n\r\v\f";

inline char text_lower_char(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The text with A..Z turned into a..z.
inline std::string text_lower(std::string_view text)
{
    std::string lowered(text);
    for (char &c : lowered)
        c = text_lower_char(c);
    return lowered;
}

// Equal ignoring ASCII letter case (the lengths must match).
inline bool text_same_ci(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (text_lower_char(a[i]) != text_lower_char(b[i]))
            return false;
    return true;
}

// The same for C strings; false when either is null.
inline bool text_same_ci(const char *a, const char *b)
{
    return a && b && text_same_ci(std::string_view(a), std::string_view(b));
}

// Two controller GUIDs name the same device: the first is not empty and
// both are equal ignoring letter case.
inline bool text_same_guid(std::string_view a, std::string_view b)
{
    return !a.empty() && text_same_ci(a, b);
}

// The text without the given characters at its start, its end, or both.
inline std::string_view text_trim_start(std::string_view text, std::string_view chars = kTextWhiteSpace)
{
    const size_t first = text.find_first_not_of(chars);
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

inline std::string_view text_trim_end(std::string_view text, std::string_view chars = kTextWhiteSpace)
{
    const size_t last = text.find_last_not_of(chars);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

inline std::string_view text_trim(std::string_view text, std::string_view chars = kTextWhiteSpace)
{
    return text_trim_end(text_trim_start(text, chars), chars);
}
