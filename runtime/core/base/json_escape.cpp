// JSON string bodies.
#include "json_escape.h"
#include "utf8_text.h"

#include <cstring>

size_t json_escape_string(const char *src, char *out, size_t capacity)
{
    static const char kHex[] = "0123456789ABCDEF";
    if (!out)
        return 0;
    const std::string_view text(src ? src : "");
    size_t n = 0;
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const size_t length = utf8_sequence(text, at);
        if (c < 32 || length == 0) {
            if (capacity - n < 6)
                break;
            const char *escape = "\\uFFFD";
            char control[7] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15], '\0'};
            std::memcpy(out + n, length == 0 ? escape : control, 6);
            n += 6;
            at += 1;
            continue;
        }
        if (c == '"' || c == '\\') {
            if (capacity - n < 2)
                break;
            out[n++] = '\\';
            out[n++] = static_cast<char>(c);
            at += 1;
            continue;
        }
        if (capacity - n < length)
            break;
        std::memcpy(out + n, text.data() + at, length);
        n += length;
        at += length;
    }
    out[n] = '\0';
    return n;
}

std::string json_escaped(std::string_view text)
{
    const std::string source(text);
    std::string out(source.size() * 6, '\0'); // \u00XX or \uFFFD at the most per byte
    out.resize(json_escape_string(source.c_str(), out.data(), out.size()));
    return out;
}
