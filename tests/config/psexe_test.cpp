// The PS-X EXE reader: header rules with their messages, sizes, BSS, the
// guard record and the static-analysis bound.
#include "config/psexe.h"
#include "exe_builder.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Velmorant;
using exe_builder::Layout;
using exe_builder::make_exe;

namespace {

// Returns the text left by a refused buffer. An accepted buffer is recorded as a failure here,
// because an accepted image can also leave text in the error string.
std::string parse_error(const std::vector<uint8_t> &file)
{
    std::string error;
    EXPECT_FALSE(PS1ExeParser::parse_buffer(file, error).has_value());
    return error;
}

TEST(PsExe, HeaderRulesRefuseWithTheirMessages)
{
    // Each row changes one field of a layout that is otherwise valid, so the message comes from
    // the rule under test. The default image loads at 0x80010000 and holds 0x1000 bytes. The size
    // row is four bytes over 8 MiB: 0x800004 is 8388612. The overflow row ends one byte too far:
    // 0x80010000 + 0x7F0001 = 0x80800001.
    struct Case {
        Layout layout;
        const char *message;
    };
    const Case cases[] = {
        {{.load = 0x00800000u}, "Invalid load address 0x00800000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, "
                                "KSEG0 0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
        {{.load = 0xC0000000u}, "Invalid load address 0xC0000000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, "
                                "KSEG0 0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
        {{.text_size = 0}, "Invalid file size: 0 bytes"},
        {{.text_size = 0x800004}, "Suspicious file size: 8388612 bytes (> 8 MiB main-RAM window)"},
        {{.text_size = 0x7F0001}, "Load region overflows RAM: 0x80010000-0x80800001 (beyond 0x80800000)"},
        {{.pc = 0x90000000u}, "Invalid entry point 0x90000000. Must be in main RAM (KUSEG, KSEG0 or KSEG1)"},
        {{.pc = 0xA0010000u}, "Entry point 0xA0010000 (KSEG1) and load address 0x80010000 (KSEG0) are in different "
                              "segments; an image has one link segment"},
    };
    for (const Case &c : cases) {
        // The header is checked without its payload, so the size rules can be tested apart from
        // the check that file length and text_size agree.
        std::vector<uint8_t> header = make_exe(c.layout, nullptr);
        header.resize(2048);
        PS1ExeHeader h;
        std::memcpy(&h, header.data(), sizeof h);
        std::string error;
        EXPECT_FALSE(PS1ExeParser::validate_header(h, error));
        EXPECT_EQ(error, c.message);
    }
}

TEST(PsExe, BadMagicNamesWhatWasFound)
{
    std::vector<uint8_t> file = make_exe({});
    // Only the eighth character differs, so the comparison must cover the whole identifier.
    std::memcpy(file.data(), "PS-X EXF", 8);
    EXPECT_EQ(parse_error(file), "Invalid magic identifier. Expected 'PS-X EXE', got 'PS-X EXF'");
}

TEST(PsExe, LoadRegionMayEndExactlyAtTheEndOfRam)
{
    std::string error;
    // 0x80010000 + 0x7F0000 is exactly 0x80800000. The end is exclusive, so this is the largest
    // image that fits at this address.
    EXPECT_TRUE(PS1ExeParser::parse_buffer(make_exe({.text_size = 0x7F0000}), error).has_value()) << error;
}

TEST(PsExe, EntryPointAtTheEndOfTheImageIsAcceptedWithAWarning)
{
    std::string error;
    const auto exe = PS1ExeParser::parse_buffer(make_exe({.pc = 0x80011000u}), error);
    ASSERT_TRUE(exe.has_value());
    // Success can leave a warning in the error string, so callers must judge by the returned
    // optional and not by an empty text. The range is half-open: 0x80011000 is the first address
    // past the 0x1000 bytes.
    EXPECT_EQ(error, "Warning: Entry point 0x80011000 is outside loaded range [0x80010000, 0x80011000). "
                     "This may indicate overlay-based loading.");
}

TEST(PsExe, SizesOfBufferAndFile)
{
    // The minimum is the 2048-byte header plus one 4-byte word. The buffer is all zero and has no
    // magic either, so the size has to be checked first.
    EXPECT_EQ(parse_error(std::vector<uint8_t>(2051)), "Buffer too small: 2051 bytes (minimum 2052 bytes)");
    std::string error;
    EXPECT_TRUE(PS1ExeParser::parse_buffer(make_exe({.text_size = 4}), error).has_value());
    std::vector<uint8_t> longer = make_exe({});
    longer.push_back(0);
    // The length must match exactly; one trailing byte is refused just as a missing one would be.
    EXPECT_EQ(parse_error(longer), "File size mismatch: header specifies 6144 bytes total (2048 + 4096), got 6145");

    test_files::ScratchDir dir;
    // The file reader reports short input in its own words, "File" and not "Buffer".
    test_files::write_bytes(dir / "short.exe", std::vector<uint8_t>(2051));
    EXPECT_FALSE(PS1ExeParser::parse_file(dir / "short.exe", error).has_value());
    EXPECT_EQ(error, "File too small: 2051 bytes (minimum 2052 bytes)");
    EXPECT_FALSE(PS1ExeParser::parse_file(dir / "none.exe", error).has_value());
    EXPECT_EQ(error, "Failed to open file: " + (dir / "none.exe").string());
    test_files::write_bytes(dir / "ok.exe", make_exe({}));
    const auto exe = PS1ExeParser::parse_file(dir / "ok.exe", error);
    ASSERT_TRUE(exe.has_value());
    EXPECT_EQ(exe->payload.size(), 0x1000u);
}

TEST(PsExe, BssMayFollowTheCodeOrCoverZeroBytesOnly)
{
    std::vector<uint8_t> payload(0x1000, 0x11);
    // The first half of the payload is code and the second half is zero, which gives the BSS cases
    // a region they may cover.
    std::fill(payload.begin() + 0x800, payload.end(), 0);
    std::string error;
    EXPECT_TRUE(PS1ExeParser::parse_buffer(make_exe({.bss = 0x80011000u, .bss_size = 0x100}), error));
    // This BSS starts in the zero half and runs 0x100 bytes past the image. Only the part that
    // overlaps the image, offsets 0x800 to 0xFFF, has to be zero.
    EXPECT_TRUE(PS1ExeParser::parse_buffer(make_exe({.bss = 0x80010800u, .bss_size = 0x900}, &payload), error));
    // One nonzero byte at the very end of the overlap is enough to refuse the same layout.
    payload[0xFFF] = 1;
    EXPECT_EQ(parse_error(make_exe({.bss = 0x80010800u, .bss_size = 0x900}, &payload)),
              "BSS section [0x80010800, 0x80011100) overlaps non-zero code/data [0x80010000, 0x80011000)");
    // This range ends well before the code and touches none of it, yet it is refused because of
    // where it begins.
    EXPECT_EQ(parse_error(make_exe({.bss = 0x8000F000u, .bss_size = 0x100})),
              "BSS section [0x8000F000, 0x8000F100) begins before code [0x80010000, 0x80011000)");
}

TEST(PsExe, GuardRecordLeavesAtLeastOneWord)
{
    struct Case {
        uint32_t count, text_size, expected;
    };
    // A count is honoured only if it is a multiple of 4, at most 4096, and leaves a word of the
    // image: 4100 - 4096 = 4 passes, 4099 - 4096 = 3 does not. The row with 4100 of 8192 leaves
    // plenty, so it is the upper limit that refuses it. A bad count reads as 0, meaning no guard,
    // and not as an error.
    const Case cases[] = {{4096, 4100, 4096}, {4096, 4099, 0}, {6, 4100, 0}, {4100, 8192, 0}, {4, 8, 4}, {0, 8, 0}};
    for (const Case &c : cases) {
        PS1ExeHeader h{};
        std::memcpy(h.guard_magic, "VLMTGRD1", 8);
        h.guard_bytes = c.count;
        EXPECT_EQ(decode_analysis_guard_bytes(h, c.text_size), c.expected) << c.count << " " << c.text_size;
    }
    PS1ExeHeader plain{};
    // The same 4 of 8 bytes is accepted in the table above when the magic is present.
    plain.guard_bytes = 4;
    EXPECT_EQ(decode_analysis_guard_bytes(plain, 8), 0u) << "no magic";
}

TEST(PsExe, StaticAnalysisBound)
{
    std::string error;
    const auto parsed = PS1ExeParser::parse_buffer(make_exe({.text_size = 0x5A24}), error);
    ASSERT_TRUE(parsed.has_value());
    struct Case {
        uint32_t bound;
        bool ok;
        uint32_t size_after;
        const char *message;
    };
    // The image size 0x5A24 rounds up to 0x6000 in 4 KiB pages. That value and the exact size
    // leave the image whole, and a smaller bound must be page-aligned, so 0x5000 cuts and 0x5A20
    // is refused. 0x7000 is aligned but one page too far. 0x5002 and 0x7F0004 break more than one
    // rule, so their messages also fix the order of the checks.
    const Case cases[] = {
        {0x6000, true, 0x5A24, ""},
        {0x5A24, true, 0x5A24, ""},
        {0x5000, true, 0x5000, ""},
        {0x5A20, false, 0x5A24, "truncated game.text_size 0x5A20 must be 4 KiB page-aligned"},
        {0x7000, false, 0x5A24,
         "game.text_size 0x7000 exceeds PS-X EXE size 0x5A24 and is not its canonical page-rounded reservation"},
        {0, false, 0x5A24, "game.text_size must be nonzero"},
        {0x5002, false, 0x5A24, "game.text_size 0x5002 is not instruction-aligned"},
        {0x7F0004, false, 0x5A24, "game.text_size 0x7F0004 extends past PS1 RAM"},
    };
    for (const Case &c : cases) {
        // The bound edits the image in place, so each row needs a fresh copy. The guard is set to
        // 8 to make its removal visible.
        PS1Executable exe = *parsed;
        exe.analysis_guard_bytes = 8;
        error.clear();
        EXPECT_EQ(apply_static_analysis_bound(exe, c.bound, error), c.ok) << std::hex << c.bound;
        EXPECT_EQ(error, c.message);
        // Header and payload must shrink together, and a refused bound must leave both as they
        // were.
        EXPECT_EQ(exe.header.text_size, c.size_after);
        EXPECT_EQ(exe.payload.size(), c.size_after);
        if (c.bound == 0x5000) {
            EXPECT_EQ(exe.analysis_guard_bytes, 0u) << "cutting the image drops the guard";
        }
    }
    // The entry point lies inside the full image, which ends at 0x80015A24, but it is the first
    // address past a cut at 0x5000. The bound is refused because the cut would remove the entry
    // point.
    PS1Executable late = *PS1ExeParser::parse_buffer(make_exe({.pc = 0x80015000u, .text_size = 0x5A24}), error);
    EXPECT_FALSE(apply_static_analysis_bound(late, 0x5000, error));
    EXPECT_EQ(error, "game.text_size 0x5000 excludes entry_pc 0x80015000");
}

} // namespace
