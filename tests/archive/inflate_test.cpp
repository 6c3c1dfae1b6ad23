// The raw DEFLATE decoder: streams of a standard encoder and of zip, exact
// sizes, and hand-made streams that break the format.
#include "archive/inflate.h"
#include "archive/zip_reader.h"
#include "program_run.h"
#include "scratch_files.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the raw DEFLATE decoder from both sides: streams made by zlib and the zip program have to
// decode to the original bytes, and small streams assembled by hand have to be accepted or refused
// as their table row says. Nearly everything goes through decodes, which passes the announced
// output size along, because a stream yielding more or less than that counts as a failure. The
// generated data is the same on every run: 700 noisy bytes, then 1,400 bytes of a repeated
// nine-letter word, over and over. The noise takes the generator's top byte, as its low bits
// repeat after short periods.
Bytes sample(size_t size)
{
    Bytes bytes(size);
    uint32_t state = 12345;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        // Runs of repeats between noise, so that every block kind and back
        // references across blocks occur.
        bytes[i] = (i / 700) % 3 == 0 ? static_cast<uint8_t>(state >> 24) : static_cast<uint8_t>("velmorant"[i % 9]);
    }
    return bytes;
}

Bytes raw_deflate(const Bytes &data, int level)
{
    z_stream z{};
    // Negative window bits make zlib write a raw stream, without the zlib header and checksum that
    // this decoder does not expect.
    deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, data.size()) + 16);
    z.next_in = const_cast<Bytef *>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // A single call is enough because the buffer is sized from deflateBound, which covers the
    // whole input.
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The size is what the caller announces, not a limit. The output is dropped unless a test wants to
// look at it.
bool decodes(const Bytes &stream, uint64_t size, Bytes *out = nullptr)
{
    Bytes scratch;
    Bytes &target = out ? *out : scratch;
    return psx::inflate_deflate(stream.data(), stream.size(), size, target);
}

// Bits written least significant first; Huffman codes from their first bit.
struct BitWriter {
    Bytes bytes;
    // Starting at 8 means "current byte full", so the first bit appends a byte and an unused
    // writer stays empty.
    int used = 8;
    void bit(unsigned b)
    {
        if (used == 8) {
            bytes.push_back(0);
            used = 0;
        }
        // Masking with 1 lets the callers pass a shifted value without clearing its higher bits.
        bytes.back() |= static_cast<uint8_t>((b & 1) << used++);
    }
    void bits(unsigned value, int count)
    {
        for (int i = 0; i < count; ++i)
            bit(value >> i);
    }
    // Huffman codes go in from their most significant bit, the reverse of bits(). Swapping the two
    // would still give bytes, but of a different stream.
    void code(unsigned value, int length)
    {
        for (int i = length - 1; i >= 0; --i)
            bit(value >> i);
    }
    // A symbol of the fixed literal/length code.
    void fixed(unsigned symbol)
    {
        // The four ranges of the fixed code have lengths 8, 9, 7 and 8. For example 'z' is 122 and
        // becomes 0x30 + 122 = 0xAA in 8 bits, and the end of block, 256, becomes seven zero bits.
        if (symbol < 144)
            code(0x30 + symbol, 8);
        else if (symbol < 256)
            code(0x190 + symbol - 144, 9);
        else if (symbol < 280)
            code(symbol - 256, 7);
        else
            code(0xC0 + symbol - 280, 8);
    }
};

TEST(Inflate, StandardStreamsAtEveryLevelRoundTrip)
{
    // 300,000 bytes exceed both the 32 KiB window and the 65,535 bytes a stored block can hold, so
    // level 0 needs several blocks.
    const Bytes data = sample(300000);
    for (int level = 0; level <= 9; ++level) {
        SCOPED_TRACE(level);
        const Bytes stream = raw_deflate(data, level);
        Bytes out;
        ASSERT_TRUE(decodes(stream, data.size(), &out));
        EXPECT_EQ(out, data);
        EXPECT_FALSE(decodes(stream, data.size() - 1)) << "one byte more than announced";
        EXPECT_FALSE(decodes(stream, data.size() + 1)) << "one byte less than announced";
        EXPECT_FALSE(decodes(Bytes(stream.begin(), stream.end() - 1), data.size())) << "cut short";
    }
}

TEST(Inflate, ZipProgramEntriesRoundTrip)
{
    test_files::ScratchDir dir;
    const Bytes data = sample(200000);
    test_files::write_bytes(dir / "data.bin", data);
    // Needs a zip program on the path of the shell. It runs inside the scratch folder, so the
    // entry is named data.bin without a folder.
    const test_process::Outcome end = test_process::run("/bin/sh", {"-c", "zip -q -9 a.zip data.bin"}, dir.path());
    ASSERT_EQ(end.code, 0) << end.err;
    const Bytes zip = test_files::read_bytes(dir / "a.zip");
    psx::ZipArchive archive;
    std::string error;
    ASSERT_TRUE(psx::zip_open_strict(zip.data(), zip.size(), archive, {}, &error)) << error;
    ASSERT_EQ(archive.entries.size(), 1u);
    const psx::ZipEntry &entry = archive.entries[0];
    // Method 8 is DEFLATE. An entry that zip had merely stored would not exercise the decoder.
    ASSERT_EQ(entry.method, 8);
    const uint8_t *stream = nullptr;
    ASSERT_TRUE(psx::zip_entry_data(archive, entry, stream, &error)) << error;
    Bytes out;
    ASSERT_TRUE(psx::inflate_deflate(stream, static_cast<size_t>(entry.compressed_size), entry.size, out));
    EXPECT_EQ(out, data);
}

// size is the announced output length and ok the expected verdict, which for a bad row can come
// from the stream, the size or both.
struct StreamCase {
    const char *name;
    Bytes stream;
    uint64_t size;
    bool ok;
};

Bytes stored(bool final, const std::string &text, uint16_t nlen_xor = 0)
{
    // A final "abc" becomes 01 03 00 FC FF 61 62 63. With nlen_xor 1 the FC turns into FD and no
    // longer complements the length. The text has to stay within 65,535 bytes, since the length is
    // cut to 16 bits.
    const uint16_t len = static_cast<uint16_t>(text.size()), nlen = static_cast<uint16_t>(~len ^ nlen_xor);
    Bytes b{static_cast<uint8_t>(final ? 1 : 0), static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8),
            static_cast<uint8_t>(nlen), static_cast<uint8_t>(nlen >> 8)};
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

// A fixed block: a literal, then a back reference of length symbol and
// distance code with no extra bits, then the end of the block.
Bytes fixed_reference(unsigned length_symbol, unsigned distance_code)
{
    BitWriter w;
    // First the final-block flag, then block type 1, the fixed codes.
    w.bits(1, 1);
    w.bits(1, 2);
    w.fixed('z');
    w.fixed(length_symbol);
    w.code(distance_code, 5);
    w.fixed(256);
    return w.bytes;
}

TEST(Inflate, HandMadeStreamsTable)
{
    // Stored blocks made here fill whole bytes, so they can simply be joined.
    Bytes two_blocks = stored(false, "abc");
    const Bytes last = stored(true, "def");
    two_blocks.insert(two_blocks.end(), last.begin(), last.end());
    Bytes trailing = stored(true, "abc");
    trailing.push_back(0x55);
    // Symbol 285 copies 258 bytes and 257 copies 3; distance code 0 means 1 byte back and code 1
    // means 2. After the single literal that gives 1 + 258 = 259 bytes, while going 2 back reaches
    // before the start. Length symbol 286 and distance symbol 30 have codes but no meaning in the
    // format. The byte 0x07 sets the final flag and both type bits, which is the reserved type 3.
    const std::vector<StreamCase> rows{
        {"empty final stored block", stored(true, ""), 0, true},
        {"empty block, one byte announced", stored(true, ""), 1, false},
        {"stored block", stored(true, "abc"), 3, true},
        {"two stored blocks", two_blocks, 6, true},
        {"input after the final block", trailing, 3, true},
        {"NLEN not the complement", stored(true, "abc", 1), 3, false},
        {"stored block longer than announced", stored(true, "abc"), 2, false},
        {"no final block", stored(false, "abc"), 3, false},
        {"block type 3", {0x07, 0, 0, 0}, 0, false},
        {"no input", {}, 0, false},
        {"259 equal bytes", fixed_reference(285, 0), 259, true},
        {"258 announced for 259", fixed_reference(285, 0), 258, false},
        {"distance before the start", fixed_reference(257, 1), 4, false},
        {"distance symbol 30", fixed_reference(257, 30), 4, false},
        {"length symbol 286", fixed_reference(286, 0), 4, false},
    };
    for (const StreamCase &row : rows) {
        SCOPED_TRACE(row.name);
        Bytes out;
        EXPECT_EQ(decodes(row.stream, row.size, &out), row.ok);
        // The output's length is checked on success only; what a refused stream leaves in it is
        // left open.
        if (row.ok) {
            EXPECT_EQ(out.size(), row.size);
        }
    }
    Bytes out;
    // A distance of 1 makes the copy overlap its own output, so each byte has to be written before
    // the next one is read. A block copy that reads ahead would give wrong bytes at the right
    // length.
    ASSERT_TRUE(decodes(fixed_reference(285, 0), 259, &out));
    EXPECT_EQ(out, Bytes(259, 'z'));
}

} // namespace
