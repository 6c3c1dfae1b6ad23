// Single-quoted shell words.
#include "shell_quote.h"

std::string shell_quote(const std::string &value)
{
    std::string out = "'";
    for (const char c : value) {
        // it's becomes 'it'\''s': the quoting closes, an escaped quote follows, and quoting
        // reopens.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}
