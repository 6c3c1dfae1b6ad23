// Windows command lines: quoting that the system's splitter undoes, the
// bounded output, and joining.
#include "platform/win_command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Calls the quoting twice: capacity 0 measures, then a buffer with one more byte for the NUL is
// filled. For "a b" that is 5 and 6. The 0x7F filler makes a missing NUL show up.
std::string quote(const char *arg)
{
    const size_t length = psx_win_cmdline_quote(arg, nullptr, 0);
    std::string out(length + 1, '\x7F');
    EXPECT_EQ(psx_win_cmdline_quote(arg, out.data(), out.size()), length);
    EXPECT_EQ(out[length], '\0');
    out.resize(length);
    return out;
}

std::string join(std::vector<const char *> args, int argc)
{
    // The joined line is released with free, so the pointer carries that as its deleter. argc is
    // passed separately from the vector so that tests can give counts that do not match it.
    std::unique_ptr<char, void (*)(void *)> line(psx_win_cmdline_join(argc, const_cast<char **>(args.data())),
                                                 std::free);
    return line ? line.get() : "(null)";
}

// The system's rule for every argument after the program name: blanks and
// tabs separate outside quotes; 2n backslashes and a quote give n
// backslashes and toggle quoting, 2n+1 give n and a literal quote; other
// backslashes are literal.
std::vector<std::string> split_after_program(const std::string &line)
{
    std::vector<std::string> args;
    // The program name ends at the first blank, so it must not contain one itself. Without any
    // blank, npos is beyond the size and the result is empty.
    size_t i = line.find(' ');
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        // Blanks at the end of the line do not start another argument.
        if (i >= line.size())
            break;
        std::string arg;
        bool quoted = false;
        // The step of this loop passes over the quote or ordinary character handled last; the
        // backslashes before it are skipped inside the body.
        for (; i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')); ++i) {
            size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\')
                ++backslashes, ++i;
            if (i < line.size() && line[i] == '"') {
                // Three backslashes and a quote, for example, give one backslash and a literal
                // quote; two give one backslash and switch quoting.
                arg.append(backslashes / 2, '\\');
                if (backslashes % 2)
                    arg += '"';
                else
                    quoted = !quoted;
            } else {
                arg.append(backslashes, '\\');
                // Backslashes may have been the last thing on the line, leaving no character to
                // read.
                if (i >= line.size())
                    break;
                if (!quoted && (line[i] == ' ' || line[i] == '\t'))
                    break;
                arg += line[i];
            }
        }
        // Added even when empty, because a pair of quotes alone is an argument.
        args.push_back(arg);
    }
    return args;
}

TEST(WinCommandLine, Quoting)
{
    const struct {
        const char *arg;
        const char *quoted;
    } cases[] = {
        {"abc", "abc"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"a\"b", "\"a\\\"b\""},
        {"a b\\", "\"a b\\\\\""},
        {"a\\b c", "\"a\\b c\""},
        {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
        {"C:\\games\\", "C:\\games\\"},
        {"tab\there", "\"tab\there\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"v\vtab", "\"v\vtab\""},
        {"\\\\server\\share dir\\\\", "\"\\\\server\\share dir\\\\\\\\\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(quote(c.arg), c.quoted) << c.arg;
    EXPECT_EQ(quote(nullptr), "\"\"") << "null counts as empty";
}

TEST(WinCommandLine, BoundedOutputLikeSnprintf)
{
    const char *arg = "a b c d e f"; // quoted: 13 characters
    // The capacity includes the NUL: 4 leaves room for three characters, 13 loses just the closing
    // quote and 14 holds everything. The returned length stays 13 throughout.
    const struct {
        size_t cap;
        std::string written;
    } cases[] = {
        {1, ""}, {4, "\"a "}, {13, "\"a b c d e f"}, {14, "\"a b c d e f\""}, {40, "\"a b c d e f\""},
    };
    for (const auto &c : cases) {
        char out[64];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(psx_win_cmdline_quote(arg, out, c.cap), 13u) << c.cap;
        EXPECT_EQ(std::string(out), c.written) << c.cap;
        // The NUL sits at written.size(), so the byte after it must still hold the filler.
        EXPECT_EQ(out[c.written.size() + 1], '#') << "nothing written past the NUL";
    }
    char untouched = '#';
    EXPECT_EQ(psx_win_cmdline_quote(arg, &untouched, 0), 13u);
    EXPECT_EQ(untouched, '#') << "capacity 0 writes nothing";
    // An argument that needs no quotes is cut in the same way, to three characters and the NUL.
    char small[4];
    EXPECT_EQ(psx_win_cmdline_quote("abcdefghij", small, sizeof small), 10u);
    EXPECT_STREQ(small, "abc");
}

TEST(WinCommandLine, Joining)
{
    EXPECT_EQ(join({}, 0), "");
    EXPECT_EQ(join({"prog"}, -1), "");
    // A null entry still takes its place as an empty argument, so later ones keep their positions.
    EXPECT_EQ(join({"prog", nullptr}, 2), "prog \"\"");
    EXPECT_EQ(join({"velmorant.exe", "--disc", "C:\\My Games\\disc 1.cue", "--bios", "SCPH-1001.bin"}, 5),
              "velmorant.exe --disc \"C:\\My Games\\disc 1.cue\" --bios SCPH-1001.bin");
    std::unique_ptr<char, void (*)(void *)> none(psx_win_cmdline_join(3, nullptr), std::free);
    ASSERT_NE(none, nullptr);
    EXPECT_STREQ(none.get(), "") << "a null vector joins nothing";
}

TEST(WinCommandLine, TheSystemsSplitterGivesTheArgumentsBack)
{
    const std::vector<const char *> args = {
        "prog", "plain", "", "two words", "quote\"inside", "trailing\\", "trailing space\\", "\\\"",
        "\\\\\"\\\\", "\t", "\"", "\"\"", "a\\\\b c", "C:\\Program Files\\", "end",
    };
    const std::string line = join(args, int(args.size()));
    const std::vector<std::string> back = split_after_program(line);
    // The splitter leaves out the program name, so its result is one shorter and shifted by one.
    // This must stop the test on a mismatch, since the loop below indexes by args.
    ASSERT_EQ(back.size(), args.size() - 1) << line;
    for (size_t i = 1; i < args.size(); ++i)
        EXPECT_EQ(back[i - 1], args[i]) << line;
}

} // namespace
