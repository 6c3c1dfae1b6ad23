// JSON string bodies.
#include "json_escape.h"

size_t json_escape_string(const char *src, char *out, size_t capacity)
{
    static const char kHex[] = "0123456789ABCDEF";
    if (!out)
        return 0;
    size_t n = 0;
    for (const char *p = src ? src : ""; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32) {
            if (capacity - n < 6)
                break;
            out[n++] = '\\';
            out[n++] = 'u';
            out[n++] = '0';
            out[n++] = '0';
            out[n++] = kHex[c >> 4];
            out[n++] = kHex[c & 15];
        } else if (c == '"' || c == '\\') {
            if (capacity - n < 2)
                break;
            out[n++] = '\\';
            out[n++] = static_cast<char>(c);
        } else {
            if (capacity - n < 1)
                break;
            out[n++] = static_cast<char>(c);
        }
    }
    out[n] = '\0';
    return n;
}

std::string json_escaped(std::string_view text)
{
    const std::string source(text);
    std::string out(source.size() * 6, '\0'); // \u00XX at the most per byte
    out.resize(json_escape_string(source.c_str(), out.data(), out.size()));
    return out;
}
