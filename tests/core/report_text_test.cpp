// Report text: pieces appended whole or not at all, the formatter's
// conversions, the three escaping rules on odd strings, the UTC stamp, and
// report files replaced through a temporary file.
#include "core/exec/report_file.h"
#include "core/exec/report_text.h"

#include "scratch_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Reads exactly pos bytes, so the result is what was accepted, not what a refused append may have
// left further on in buf.
std::string text_of(const ReportText &t)
{
    return std::string(t.buf, t.pos);
}

TEST(ReportTextTest, FormatsTheConversionsItKnows)
{
    struct Case {
        std::string expected;
        std::string got;
    };
    char buf[64];
    const auto f = [&](auto... args) {
        // The format string is the first of args. Each result is copied out before the next call
        // reuses buf.
        report_format(buf, sizeof buf, args...);
        return std::string(buf);
    };
    // The rows cover both hex cases, zero and blank padding, and the 64-bit ends; the magnitude of
    // INT64_MIN has no positive int64_t, so it cannot simply be negated.
    const Case cases[] = {
        {"0x0000BEEF", f("0x%08X", 0xBEEFu)},
        {"0x7FFFFFFFFFFFFFFF", f("0x%llX", 0x7FFFFFFFFFFFFFFFull)},
        {"-42 42", f("%d %u", -42, 42u)},
        {"-9223372036854775808", f("%lld", static_cast<long long>(INT64_MIN))},
        {"18446744073709551615", f("%llu", ~0ull)},
        {"ab 00ff", f("%x %04x", 0xABu, 0xFFu)},
        {"   7|7", f("%4d|%zu", 7, size_t{7})},
        {"c%", f("%c%%", 'c')},
        {"-12", f("%ld", -12L)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(ReportTextTest, AppendAdvancesOnlyWhenTheWholeTextFits)
{
    char buf[8];
    // pos goes from 0 to 5, stays at 5 when 1234 is refused, and reaches 8 with 123: a full buffer
    // keeps no room for a terminator.
    ReportText t{buf, sizeof buf, 0};
    EXPECT_TRUE(append_fmt(t, "%s", "abcde"));
    EXPECT_FALSE(append_fmt(t, "%d", 1234)); // 5 + 4 > 8: dropped
    EXPECT_EQ(text_of(t), "abcde");
    EXPECT_TRUE(append_fmt(t, "%d", 123)); // overwrites what was dropped
    EXPECT_EQ(text_of(t), "abcde123");
    // At pos 8 of 8 even one byte is refused, but an empty append still succeeds.
    EXPECT_FALSE(report_append(t, "x", 1));
    EXPECT_TRUE(report_append(t, "", 0));
}

TEST(ReportTextTest, FormatReportsTheLengthItNeeded)
{
    char buf[4];
    // Like snprintf, the return value is the untruncated length: 6 is needed, while 4 bytes hold
    // three characters and the terminator.
    EXPECT_EQ(report_format(buf, sizeof buf, "%s", "abcdef"), 6u);
    EXPECT_STREQ(buf, "abc");
    // A null buffer of size 0 only measures.
    EXPECT_EQ(report_format(nullptr, 0, "%u", 12345u), 5u);
}

// limit counts bytes of output after escaping: with limit 4, abc and a quote stop at abc, since
// the two-byte escape would make 5.
struct EscapeCase {
    const char *name;
    const char *input;
    ReportEscape rule;
    size_t limit;
    const char *expected;
};

// Drop removes control characters, Space turns each into a blank, and Underscore also replaces
// quotes and backslashes. Malformed UTF-8 gives one question mark per bad byte, so the three-byte
// surrogate gives three. Split literals such as "\x01" "c" keep the hex escape from swallowing the
// next hex digit.
const EscapeCase kEscapeCases[] = {
    {"quote, backslash and newline", "a \"q\" \\ b\nc", ReportEscape::Drop, 383, "a \\\"q\\\" \\\\ bc"},
    {"control characters as spaces", "a\tb\x01" "c", ReportEscape::Space, 383, "a b c"},
    {"space stays", "a b", ReportEscape::Space, 383, "a b"},
    {"underscores", "x\"y\\z\n", ReportEscape::Underscore, 383, "x_y_z_"},
    {"utf-8 kept", "\xE2\x80\x94 ok", ReportEscape::Drop, 383, "\xE2\x80\x94 ok"},
    {"stray continuation byte", "a\x80" "b", ReportEscape::Drop, 383, "a?b"},
    {"truncated sequence", "a\xE2\x80", ReportEscape::Drop, 383, "a??"},
    {"overlong form", "\xC0\xAF", ReportEscape::Drop, 383, "??"},
    {"surrogate", "\xED\xA0\x80", ReportEscape::Drop, 383, "???"},
    {"cut at the limit", "abcdef", ReportEscape::Drop, 4, "abcd"},
    {"cut before an escape pair", "abc\"", ReportEscape::Drop, 4, "abc"},
    {"cut before a utf-8 sequence", "ab\xE2\x80\x94", ReportEscape::Drop, 4, "ab"},
    {"dropped characters cost nothing", "\n\n\nabcd", ReportEscape::Drop, 4, "abcd"},
};

TEST(ReportTextTest, EscapesOddStringsIntoValidJsonText)
{
    for (const EscapeCase &c : kEscapeCases) {
        char buf[512];
        ReportText t{buf, sizeof buf, 0};
        // Cutting at the limit still counts as success; only a lack of room in t makes the call
        // return false.
        EXPECT_TRUE(report_append_escaped(t, c.input, c.rule, c.limit)) << c.name;
        EXPECT_EQ(text_of(t), c.expected) << c.name;
    }
}

TEST(ReportTextTest, AnEscapedTextThatDoesNotFitIsDroppedWhole)
{
    char buf[6];
    ReportText t{buf, sizeof buf, 0};
    EXPECT_TRUE(report_append(t, "ab", 2));
    EXPECT_FALSE(report_append_escaped(t, "\"xyz", ReportEscape::Drop, 100)); // 5 bytes, 4 left
    EXPECT_EQ(text_of(t), "ab");
    // A null input is accepted and reported as success.
    EXPECT_TRUE(report_append_escaped(t, nullptr, ReportEscape::Drop, 100));
}

TEST(ReportTextTest, UtcTimestamps)
{
    // The rows hit the leap day of a century year divisible by 400, the last second of a leap day,
    // and a time past the signed 32-bit range.
    struct Case {
        int64_t seconds;
        const char *expected;
    } cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {1709251199, "2024-02-29T23:59:59Z"},
        {4102444800, "2100-01-01T00:00:00Z"},
    };
    for (const Case &c : cases) {
        // The stamp has 20 characters, plus one for the terminator.
        char out[21];
        ASSERT_TRUE(report_utc_timestamp(c.seconds, out)) << c.seconds;
        EXPECT_STREQ(out, c.expected);
    }
    char out[21];
    EXPECT_FALSE(report_utc_timestamp(-1, out));
}

TEST(ReportFileTest, ReplacesAFileWholeAndLeavesNoTemporary)
{
    test_files::ScratchDir dir;
    const std::string path = (dir / "report.json").string();
    test_files::write_text(path, "old");
    ASSERT_TRUE(report_file_replace(path.c_str(), "new", 3));
    EXPECT_EQ(test_files::read_bytes(path), (test_files::Bytes{'n', 'e', 'w'}));
    // A missing parent folder is not created; the replace fails instead.
    EXPECT_FALSE(report_file_replace((dir / "missing" / "x.json").string().c_str(), "x", 1));
    EXPECT_FALSE(report_file_replace("", "x", 1));
    size_t entries = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    // The target alone remains, so the successful replace left nothing beside it.
    EXPECT_EQ(entries, 1u);
}

TEST(ReportFileTest, StreamsThroughItsBufferAndCommitsOnce)
{
    test_files::ScratchDir dir;
    const std::string path = (dir / "dump.json").string();
    static ReportStream s;
    ASSERT_TRUE(report_stream_open(s, path.c_str()));
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing is visible before the commit";
    // 100 bytes more than the buffer holds, so part of the text must reach the file before the
    // commit.
    const std::string big(ReportStream::kBufferBytes + 100, 'x');
    report_stream_puts(s, "[");
    report_stream_write(s, big.data(), big.size());
    // Taking the descriptor has to flush the buffered text first. Otherwise the raw "!" would land
    // ahead of it and not at the last byte but one, as checked below.
    const int fd = report_stream_fd(s);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "!", 1), 1);
    report_stream_puts(s, "]");
    ASSERT_TRUE(report_stream_commit(s));
    const test_files::Bytes got = test_files::read_bytes(path);
    ASSERT_EQ(got.size(), big.size() + 3);
    EXPECT_EQ(got.front(), '[');
    EXPECT_EQ(got[got.size() - 2], '!');
    EXPECT_EQ(got.back(), ']');
    EXPECT_FALSE(report_stream_commit(s)) << "a stream commits once";
}

TEST(ReportFileTest, AStreamThatCannotBeCreatedLeavesNothing)
{
    test_files::ScratchDir dir;
    static ReportStream s;
    EXPECT_FALSE(report_stream_open(s, (dir / "no" / "dump.json").string().c_str()));
    // After a failed open the stream still takes calls: text is discarded, the descriptor is -1
    // and the commit reports failure, so a writer can check once at the end.
    report_stream_puts(s, "ignored");
    EXPECT_EQ(report_stream_fd(s), -1);
    EXPECT_FALSE(report_stream_commit(s));
    const std::string long_name(300, 'n');
    EXPECT_FALSE(report_stream_open(s, long_name.c_str()));
}

} // namespace
