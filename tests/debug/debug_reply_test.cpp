// The debug commands' toolkit: reading parameters from request lines and
// building replies.
#include "debug/debug_reply.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// What the sends append while the scope lasts.
class ReplyCapture {
public:
    // Starts with 64 bytes, which longer replies outgrow. The sends then write through a pointer
    // to reply_, so the object has to stay where it is, and captures must not overlap: the end of
    // one clears the target for both.
    ReplyCapture()
    {
        debug_reply_init(&reply_, 64);
        debug_reply_target(&reply_);
    }
    // The target is cleared before the buffer is freed, so no later send can write into released
    // memory.
    ~ReplyCapture()
    {
        debug_reply_target(nullptr);
        debug_reply_free(&reply_);
    }
    // Built from the length rather than the terminator, so a NUL inside the reply would show up in
    // a comparison.
    std::string text() const { return std::string(reply_.data, reply_.len); }
    const DebugReply &reply() const { return reply_; }

private:
    DebugReply reply_;
};

struct StrCase {
    const char *line;
    const char *key;
    // The whole buffer, with its terminator: size 4 leaves room for three characters.
    size_t size;
    const char *expected; // null: not found
};

TEST(DebugReply, TextParametersAreFoundByPlainKeySearch)
{
    // The euro sign takes three bytes in UTF-8, so ab and the sign need five bytes and a
    // terminator. Size 6 holds them; size 5 would split the sign, so the value stops at ab. A key
    // with nothing after it yields an empty text, while null is kept for a key that was not found.
    const StrCase cases[] = {
        {"{\"cmd\":\"read_ram\"}", "cmd", 64, "read_ram"},
        {"{\"cmd\" : \"frame\",\"id\":1}", "cmd", 64, "frame"},
        {"{\"cmd\":frame,\"id\":1}", "cmd", 64, "frame"},           // a bare word
        {"{\"cmd\":12}", "cmd", 64, "0xC"},                          // bare digits become hexadecimal
        {"{\"addr\":2147549184}", "addr", 32, "0x80010000"},
        {"{\"addr\":-5}", "addr", 32, "-5"},                         // not digits only
        {"{\"addr\":1.5}", "addr", 32, "1.5"},
        {"{\"addr\":\"12\"}", "addr", 32, "12"},                      // quoted digits stay as they are
        {"{\"a\":\"x\\\"y\"}", "a", 32, "x\\"},                       // no escapes: the value ends at a quote
        {"{\"note\":\"the \\\"cmd\\\" key\",\"cmd\":\"ping\"}", "cmd", 64, "ping"}, // an escaped quote is no quote
        {"{\"note\":\"say \"cmd\": \"frame\" here\",\"cmd\":\"ping\"}", "cmd", 64, "frame"}, // first occurrence, inside a value
        {"{\"cmd\":\"abcdefgh\"}", "cmd", 4, "abc"},                  // cut to size - 1
        {"{\"cmd\":abcdefgh}", "cmd", 4, "abc"},
        {"{\"f\":\"ab\xE2\x82\xAC\"}", "f", 5, "ab"},              // never through a character
        {"{\"f\":ab\xE2\x82\xAC}", "f", 4, "ab"},
        {"{\"f\":\"ab\xE2\x82\xAC\"}", "f", 6, "ab\xE2\x82\xAC"},
        {"{\"f\":\"a\xF0\x9F\x8E\xAE\"}", "f", 5, "a"},
        {"{\"f\":\"a\xFF\xFF\"}", "f", 3, "a\xFF"},                 // not UTF-8: cut as it is
        {"{\"x\":1,\"cmd\"", "cmd", 64, ""},                          // the key is the last thing
        {"{\"x\":\"tab\tand]\n\"}", "x", 64, "tab\tand]\n"},
        {"{\"x\":tab\tand]}", "x", 64, "tab\tand]"},                  // tabs and brackets do not end a bare value
        {"{cmd:\"ping\"}", "cmd", 64, nullptr},                       // the key must be quoted
        {"", "cmd", 64, nullptr},
    };
    for (const StrCase &c : cases) {
        // Filled with a visible character so that a result left unwritten cannot pass for an empty
        // string.
        std::vector<char> buf(c.size, '#');
        const char *got = json_get_str(c.line, c.key, buf.data(), buf.size());
        if (!c.expected) {
            // Leaves before the checks below, which need a pointer that is not null.
            EXPECT_EQ(got, nullptr) << c.line;
            continue;
        }
        ASSERT_NE(got, nullptr) << c.line;
        EXPECT_STREQ(got, c.expected) << c.line;
    }
}

struct IntCase {
    const char *line;
    int32_t expected;
};

TEST(DebugReply, NumbersTakeEveryBaseAndFallBackToTheDefault)
{
    // The default of -77 differs from the values in the lines, so a fallback cannot be mistaken
    // for a parsed number. The leading digits are enough, so 5x gives 5, and values outside 32
    // bits stop at the nearest limit. The lowest one is written as a subtraction because
    // 2147483648 does not fit an int.
    const IntCase cases[] = {
        {"{\"cmd\":\"frame\"}", -77},     // absent
        {"{\"id\":12}", 12},
        {"{\"id\":\"12\"}", 12},          // quoted and bare alike
        {"{\"id\":012}", 10},             // octal
        {"{\"id\":0x1F}", 31},
        {"{\"id\":\"0x10\"}", 16},
        {"{\"id\":-3}", -3},
        {"{\"id\" :: 7}", 7},
        {"{\"id\":\"abc\"}", -77},
        {"{\"id\":abc}", -77},
        {"{\"id\":99999999999}", 2147483647}, // clamped
        {"{\"id\":-99999999999}", -2147483647 - 1},
        {"{\"id\":5x}", 5},
    };
    for (const IntCase &c : cases)
        EXPECT_EQ(json_get_int(c.line, "id", -77), c.expected) << c.line;
}

TEST(DebugReply, HexadecimalParametersKeepTheOutputWhenAbsent)
{
    // Quoted digits are read in base 16, so "100" gives 256. A bare 256 is first rewritten as
    // 0x100 and so keeps its decimal value. A value that is present but unreadable stores 0,
    // unlike an absent key.
    struct HexCase {
        const char *line;
        uint32_t expected;
    } const cases[] = {
        {"{\"addr\":\"80010000\"}", 0x80010000u},
        {"{\"addr\":\"0x1f\"}", 0x1Fu},
        {"{\"addr\":\"0X1F\"}", 0x1Fu},
        {"{\"addr\":\"100\"}", 0x100u},
        {"{\"addr\":256}", 256u}, // bare decimal: rewritten, so its value
        {"{\"addr\":\"zz\"}", 0u},
        {"{\"other\":1}", 0xDEADBEEFu},
    };
    for (const HexCase &c : cases) {
        // A marker that an absent key must leave untouched; it is set again for each case.
        uint32_t v = 0xDEADBEEFu;
        json_get_hex(c.line, "addr", &v);
        EXPECT_EQ(v, c.expected) << c.line;
    }
}

TEST(DebugReply, DecimalParametersSkipQuotesAndColons)
{
    // Any run of blanks, quotes and colons before the number is passed over, which is how the
    // third line arrives at -100. A leading plus sign is refused, and a failed read leaves the 7.0
    // in place.
    struct DecimalCase {
        const char *line;
        bool found;
        double value;
    } const cases[] = {
        {"{\"t\":.5}", true, 0.5},
        {"{\"t\":\"2.25\"}", true, 2.25},
        {"{\"t\" : \":\"\" -1e2}", true, -100.0},
        {"{\"t\":\"+1\"}", false, 7.0},
        {"{\"t\":x}", false, 7.0},
        {"{\"u\":1}", false, 7.0},
    };
    for (const DecimalCase &c : cases) {
        double v = 7.0;
        EXPECT_EQ(json_get_decimal(c.line, "t", &v), c.found) << c.line;
        EXPECT_DOUBLE_EQ(v, c.value) << c.line;
    }
}

TEST(DebugReply, FunctionTraceWindowsHaveDefaultsAndAClampedCount)
{
    // Sequence numbers follow their prefix, so 020 is octal for 16, while addresses are
    // hexadecimal even without one: 8001 is 0x8001. The count defaults to 256 and is held between
    // 1 and 2048. The upper sequence bound needs the full 64 bits.
    struct WindowCase {
        const char *line;
        uint64_t seq_lo, seq_hi;
        uint32_t addr_lo, addr_hi;
        int32_t count;
    } const cases[] = {
        {"{}", 0, 0, 0, 0xFFFFFFFFu, 256},
        {"{\"seq_lo\":\"0x10\",\"seq_hi\":\"020\",\"addr_lo\":\"8001\",\"addr_hi\":\"0x8002\",\"count\":5}", 16, 16,
         0x8001u, 0x8002u, 5},
        {"{\"seq_hi\":18446744073709551615,\"count\":0}", 0, 18446744073709551615ull, 0, 0xFFFFFFFFu, 1},
        {"{\"count\":99999}", 0, 0, 0, 0xFFFFFFFFu, 2048},
    };
    for (const WindowCase &c : cases) {
        // Seeded with values that the cases do not expect in these places, so a default that was
        // not written would show.
        uint64_t lo = 1, hi = 1;
        uint32_t alo = 1, ahi = 1;
        int32_t count = 0;
        fn_dump_parse(c.line, &lo, &hi, &alo, &ahi, &count);
        EXPECT_EQ(lo, c.seq_lo) << c.line;
        EXPECT_EQ(hi, c.seq_hi) << c.line;
        EXPECT_EQ(alo, c.addr_lo) << c.line;
        EXPECT_EQ(ahi, c.addr_hi) << c.line;
        EXPECT_EQ(count, c.count) << c.line;
    }
}

TEST(DebugReply, EveryPieceEndsItsOwnLine)
{
    ReplyCapture capture;
    // The result is the length of the formatted text, 8 characters here, without the newline that
    // is added after it.
    EXPECT_EQ(debug_server_send_fmt("{\"id\":%d,", 3), 8);
    debug_server_send_line("\"ok\":true}");
    debug_server_send_fmt("%s\n", "x"); // a format ending in a newline leaves an empty line
    EXPECT_EQ(capture.text(), "{\"id\":3,\n\"ok\":true}\nx\n\n");
    // The terminator sits just past the length and is not counted in it.
    EXPECT_EQ(capture.reply().data[capture.reply().len], '\0');
}

TEST(DebugReply, OkAndErrorRepliesEscapeTheMessage)
{
    ReplyCapture capture;
    send_ok(4);
    send_error(5, "unknown command");
    send_error(-1, "a \"quoted\" path\\name\n");
    EXPECT_EQ(capture.text(), "{\"id\":4,\"ok\":true}\n"
                              "{\"id\":5,\"ok\":false,\"error\":\"unknown command\"}\n"
                              "{\"id\":-1,\"ok\":false,\"error\":\"a \\\"quoted\\\" path\\\\name\\u000A\"}\n");
}

TEST(DebugReply, TextOutsideACommandIsDropped)
{
    // The length is returned even though there is no target to hold the text.
    EXPECT_EQ(debug_server_send_fmt("%s", "lost"), 4);
    debug_server_send_line("lost too");
    // Opened after the sends, so an empty reply shows that the dropped text was not held back for
    // the next command.
    ReplyCapture capture;
    EXPECT_EQ(capture.text(), "");
}

TEST(DebugReply, LongTextsGrowTheReplyAndTheLimitKeepsWhatFits)
{
    ReplyCapture capture;
    const std::string big(100000, 'a');
    EXPECT_EQ(debug_server_send_fmt("%s", big.c_str()), 100000);
    EXPECT_EQ(capture.text(), big + "\n");

    DebugReply limited;
    ASSERT_TRUE(debug_reply_init(&limited, 16));
    // Four chunks of 16 MiB equal the limit exactly, but each piece also gets a newline, so the
    // total would be 4 bytes over. The fourth is therefore refused whole, not cut.
    const std::string chunk(kDebugReplyLimit / 4, 'b');
    for (int i = 0; i < 4; ++i)
        debug_reply_append(&limited, chunk.data(), chunk.size());
    EXPECT_EQ(limited.len, 3 * (chunk.size() + 1)) << "the fourth piece would pass 64 MiB";
    EXPECT_LE(limited.cap, kDebugReplyLimit);
    // A refusal does not close the reply: later pieces are still judged by their own size.
    debug_reply_append(&limited, "end", 3);
    EXPECT_EQ(std::string(limited.data + limited.len - 4), "end\n") << "a small piece still fits";
    // This reply is not owned by a ReplyCapture, so it has to be freed by hand.
    debug_reply_free(&limited);
}

TEST(DebugReply, WordArraysAreQuotedHexadecimalAndCutWhenTheBufferIsNearlyFull)
{
    // A quoted word takes 12 characters, but more room than that is demanded before one is
    // written. After the opening bracket, size 18 leaves 17 bytes and the first word goes in; size
    // 17 leaves 16 and it does not. At size 2 even the closing bracket is left out, as the last
    // byte is for the terminator.
    const uint32_t words[] = {0, 0x80010000u, 0xFFFFFFFFu};
    struct ArrayCase {
        size_t size;
        size_t count;
        std::string expected;
    } const cases[] = {
        {128, 0, "[]"},
        {128, 3, "[\"0x00000000\",\"0x80010000\",\"0xFFFFFFFF\"]"},
        {36, 3, "[\"0x00000000\",\"0x80010000\"]"}, // the third would start at 26 of 36
        {18, 3, "[\"0x00000000\"]"},
        {17, 3, "[]"},
        {16, 3, "[]"},
        {2, 3, "["},
    };
    for (const ArrayCase &c : cases) {
        std::vector<char> buf(c.size, '#');
        size_t pos = 0;
        append_word_array(buf.data(), buf.size(), &pos, words, c.count);
        EXPECT_EQ(std::string(buf.data(), pos), c.expected) << c.size;
        // Holds for the cut cases too, so the position can be used as an index into the buffer.
        EXPECT_LT(pos, c.size);
    }
}

TEST(DebugReply, EscapedTextsStopBeforeAnEscapeThatDoesNotFit)
{
    // A control character or an invalid byte becomes six characters, so a and a newline need a
    // capacity of 7. The two bytes of an unfinished sequence are replaced one by one, giving two
    // replacements. A null source gives an empty text.
    struct EscapeCase {
        const char *src;
        size_t capacity;
        const char *expected;
    } const cases[] = {
        {"plain", 16, "plain"},
        {"a\"b\\c", 16, "a\\\"b\\\\c"},
        {"\x01\x1F", 16, "\\u0001\\u001F"},
        {"\xC3\xA9", 16, "\xC3\xA9"}, // UTF-8 sequences are copied
        {"a\xE2\x82\xAC", 3, "a"},     // whole or not at all
        {"a\xE2\x82\xAC", 4, "a\xE2\x82\xAC"},
        {"\xFF\xC3(\xE2\x82", 32, "\\uFFFD\\uFFFD(\\uFFFD\\uFFFD"}, // bytes that start none
        {"\xED\xA0\x80", 32, "\\uFFFD\\uFFFD\\uFFFD"},           // a surrogate
        {"a\xFF", 6, "a"},
        {"abcdef", 3, "abc"},
        {"ab\"", 3, "ab"},            // the escape needs two
        {"a\n", 6, "a"},              // and this one six
        {"a\n", 7, "a\\u000A"},
        {nullptr, 4, ""},
    };
    for (const EscapeCase &c : cases) {
        // The capacity leaves out the terminator, hence the extra byte.
        std::vector<char> out(c.capacity + 1, '#');
        const size_t n = json_escape_string(c.src, out.data(), c.capacity);
        EXPECT_STREQ(out.data(), c.expected) << c.capacity;
        EXPECT_EQ(n, std::strlen(c.expected));
    }
}

TEST(DebugReply, CardTransactionsListTheirBytesInPieces)
{
    // The braces zero the fields that are not set below, which is why the sequence numbers and
    // functions print as zero.
    SioCardTxn txn{};
    txn.seq = 7;
    txn.port = 1;
    txn.command = 0x52;
    // Printed as 16 bits, so -1 appears as 0xFFFF.
    txn.sector = -1;
    txn.acked = 3;
    txn.end_state = 9;
    txn.end_reason = 2;
    txn.bytes = 2;
    txn.sent[0] = 0x81;
    txn.sent[1] = 0x52;
    txn.answered[0] = 0xFF;
    txn.answered[1] = 0x08;
    {
        ReplyCapture capture;
        // The second argument decides the live field: 1 here, 0 in the loop below.
        emit_card_txn_json(&txn, 1);
        EXPECT_EQ(capture.text(),
                  "{\"txn_seq\":7,\"slot\":1,\"cmd\":\"0x52\",\"sector\":\"0xFFFF\",\"bytes\":2,\"acks\":3,"
                  "\"start_byte_seq\":0,\"end_byte_seq\":0,\"start_func\":\"0x00000000\",\"end_func\":\"0x00000000\","
                  "\"end_reason\":\"abort_reselect\",\"terminal_state\":9,\"live\":true,\"tx\":[\n"
                  "\"0x81\"\n,\n\"0x52\"\n],\"rx\":[\n\"0xFF\"\n,\n\"0x08\"\n]}\n");
    }
    // The listing stops at 256 bytes in each direction, so a transaction of 300 lists 256. A
    // reason past the known ones is named unknown rather than refused.
    struct CountCase {
        uint16_t bytes;
        uint8_t reason;
        size_t listed;
        const char *reason_name;
    } const cases[] = {{0, 0, 0, "open"}, {300, 6, 256, "abort_other"}, {1, 7, 1, "unknown"}};
    for (const CountCase &c : cases) {
        txn.bytes = c.bytes;
        txn.end_reason = c.reason;
        // A fresh capture for each case, so that the count below covers a single transaction.
        ReplyCapture capture;
        emit_card_txn_json(&txn, 0);
        const std::string text = capture.text();
        size_t quoted_bytes = 0;
        // Starts at the tx key because the command, sector and function fields before it are
        // quoted hexadecimal too and would be counted.
        for (size_t at = text.find("\"0x", text.find("\"tx\"")); at != std::string::npos; at = text.find("\"0x", at + 1))
            ++quoted_bytes;
        // Doubled because the sent and answered lists have the same length.
        EXPECT_EQ(quoted_bytes, 2 * c.listed) << c.bytes;
        EXPECT_NE(text.find(std::string("\"end_reason\":\"") + c.reason_name + "\""), std::string::npos) << c.bytes;
        EXPECT_NE(text.find("\"live\":false"), std::string::npos);
    }
}

} // namespace
