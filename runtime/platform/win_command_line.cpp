// Windows command-line quoting and joining.
#include "win_command_line.h"

#include <cstdlib>
#include <cstring>

namespace {

// Counts every character put and stores those that leave room for the NUL.
struct BoundedText {
    char *out;
    size_t cap;
    size_t length = 0;

    // length keeps counting past cap, so the same code measures with a null out and writes with a
    // real one.
    void put(char c, size_t times = 1)
    {
        for (; times > 0; --times, ++length)
            if (out && length + 1 < cap)
                out[length] = c;
    }
};

bool needs_quotes(const char *arg)
{
    // An empty argument without quotes would vanish from the line.
    return !*arg || std::strpbrk(arg, " \t\n\v\"") != nullptr;
}

void put_quoted(BoundedText &text, const char *arg)
{
    if (!needs_quotes(arg)) {
        for (const char *p = arg; *p; ++p)
            text.put(*p);
        return;
    }
    text.put('"');
    for (const char *p = arg;; ++p) {
        size_t backslashes = 0;
        for (; *p == '\\'; ++p)
            ++backslashes;
        // Backslashes at the end come before the closing quote, so one is written as two.
        if (!*p) {
            text.put('\\', backslashes * 2);
            break;
        }
        // For a\"b one backslash precedes the quote: 1 * 2 + 1 = 3 are put, then the quote. Before
        // other characters backslashes stand for themselves.
        text.put('\\', *p == '"' ? backslashes * 2 + 1 : backslashes);
        text.put(*p);
    }
    text.put('"');
}

} // namespace

size_t psx_win_cmdline_quote(const char *arg, char *out, size_t cap)
{
    BoundedText text{out, cap};
    put_quoted(text, arg ? arg : "");
    // "abcdef" with cap 4 stores "abc" and the NUL at index 3, and returns 6.
    if (out && cap > 0)
        out[text.length < cap ? text.length : cap - 1] = '\0';
    return text.length;
}

char *psx_win_cmdline_join(int argc, char **argv)
{
    const int count = argv && argc > 0 ? argc : 0;
    // The 1 is for the final NUL; the + 1 for each argument covers the blank between two.
    size_t size = 1;
    for (int i = 0; i < count; ++i)
        size += psx_win_cmdline_quote(argv[i], nullptr, 0) + 1;
    char *line = static_cast<char *>(std::malloc(size));
    if (!line)
        return nullptr;
    BoundedText text{line, size};
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text.put(' ');
        put_quoted(text, argv[i] ? argv[i] : "");
    }
    line[text.length] = '\0';
    return line;
}
