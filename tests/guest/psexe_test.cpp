// Checks the guest toolchain's output: the PS-X EXE built for the "hello"
// guest program, and the converter's handling of bad input. Suite names start
// with "guest" so that `ctest -R guest` selects them.

#include "scratch_files.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

// The header fills one 2048-byte sector, the same unit the image size must be a multiple of.
constexpr std::size_t kHeaderSize = 2048;
constexpr std::uint32_t kLoadAddress = 0x80010000;
// Lies 16 bytes below 0x80200000, the end of RAM that the .bss test uses as its limit.
constexpr std::uint32_t kDefaultStack = 0x801FFFF0;

const fs::path kGuestDir = fs::path(VELMORANT_BINARY_DIR) / "guest";

// A file that cannot be opened yields an empty vector rather than an error, so callers check the
// size.
Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& data) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Reads little-endian, so the bytes 00 00 01 80 give 0x80010000. Each byte is widened to unsigned
// before shifting, which keeps a high top byte out of a signed int's sign bit, and at() throws if
// the data is too short.
std::uint32_t U32(const Bytes& data, std::size_t offset) {
    return static_cast<std::uint32_t>(data.at(offset)) |
           static_cast<std::uint32_t>(data.at(offset + 1)) << 8 |
           static_cast<std::uint32_t>(data.at(offset + 2)) << 16 |
           static_cast<std::uint32_t>(data.at(offset + 3)) << 24;
}

std::uint16_t U16(const Bytes& data, std::size_t offset) {
    return static_cast<std::uint16_t>(data.at(offset) | data.at(offset + 1) << 8);
}

void PutU16(Bytes& data, std::size_t offset, std::uint16_t value) {
    data.at(offset) = static_cast<std::uint8_t>(value);
    data.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(Bytes& data, std::size_t offset, std::uint32_t value) {
    // Writes the low byte first, mirroring U32.
    for (int i = 0; i < 4; ++i) data.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// Primary opcodes defined on the R3000 (MIPS I plus the coprocessor ops).
bool IsMipsIOpcode(std::uint32_t word) {
    // The primary opcode is the top six bits: 0x27BDFFE8 gives 9, an ALU-immediate. A zero word
    // gives 0 and is accepted, which is why the entry point test checks for zero separately.
    const std::uint32_t op = word >> 26;
    if (op <= 0x0F) return true;                      // SPECIAL, REGIMM, jumps, branches, ALU-immediate
    if (op >= 0x10 && op <= 0x13) return true;        // COP0..COP3
    if (op >= 0x20 && op <= 0x26) return true;        // loads
    if ((op >= 0x28 && op <= 0x2B) || op == 0x2E) return true;  // stores
    if (op >= 0x30 && op <= 0x33) return true;        // LWC0..LWC3
    if (op >= 0x38 && op <= 0x3B) return true;        // SWC0..SWC3
    return false;
}

// Loads the converted program and the ELF it came from for each test, so header fields can be
// checked against their source.
class guest_hello_exe : public ::testing::Test {
protected:
    void SetUp() override {
        exe_ = ReadFile(kGuestDir / "hello.exe");
        elf_ = ReadFile(kGuestDir / "hello.elf");
        // A fatal failure in SetUp keeps the test body from running. The bodies index the header
        // without bounds checks, so they depend on this size.
        ASSERT_GE(exe_.size(), kHeaderSize) << "missing or truncated " << (kGuestDir / "hello.exe");
        // 52 bytes is the size of a 32-bit ELF header, enough for the fixed fields read below.
        ASSERT_GE(elf_.size(), 52u) << "missing or truncated " << (kGuestDir / "hello.elf");
    }

    // The three accessors read the entry point, load address and image size from the header. The
    // size does not include the header itself.
    std::uint32_t pc() const { return U32(exe_, 0x10); }
    std::uint32_t dest() const { return U32(exe_, 0x18); }
    std::uint32_t size() const { return U32(exe_, 0x1C); }

    Bytes exe_;
    Bytes elf_;
};

TEST_F(guest_hello_exe, HeaderMagicAndReservedWords) {
    EXPECT_EQ(std::string(exe_.begin(), exe_.begin() + 8), "PS-X EXE");
    for (std::size_t i = 8; i < 0x10; ++i) EXPECT_EQ(exe_[i], 0) << "byte 0x" << std::hex << i;
    EXPECT_EQ(U32(exe_, 0x20), 0u) << "data address";
    EXPECT_EQ(U32(exe_, 0x24), 0u) << "data size";
    EXPECT_EQ(U32(exe_, 0x34), 0u) << "stack size";
    for (std::size_t i = 0x38; i < 0x4C; ++i) EXPECT_EQ(exe_[i], 0) << "byte 0x" << std::hex << i;

    const std::string marker = "Velmorant guest program";
    // The marker is 23 characters long, so it ends at 0x63 and the loop below expects zeros from
    // there up to 0x7FF.
    EXPECT_EQ(std::string(exe_.begin() + 0x4C, exe_.begin() + 0x4C + marker.size()), marker);
    for (std::size_t i = 0x4C + marker.size(); i < kHeaderSize; ++i)
        EXPECT_EQ(exe_[i], 0) << "byte 0x" << std::hex << i;
}

TEST_F(guest_hello_exe, LayoutAndEntryPoint) {
    EXPECT_EQ(dest(), kLoadAddress);
    EXPECT_EQ(size() % 2048, 0u);
    EXPECT_EQ(size(), exe_.size() - kHeaderSize);
    EXPECT_GE(pc(), dest());
    // The end is exclusive: an entry point equal to dest() + size() would lie just past the image.
    EXPECT_LT(pc(), dest() + size());
    EXPECT_EQ(pc(), U32(elf_, 0x18)) << "pc should be the ELF entry point";
    EXPECT_EQ(U32(exe_, 0x30), kDefaultStack);
    EXPECT_NE(U32(exe_, 0x14), 0u) << "gp should come from the _gp symbol";

    // Turns the entry address into a file offset: with an entry 0x10 bytes above the load address,
    // the word is read at 2048 + 16 = 2064.
    const std::uint32_t first = U32(exe_, kHeaderSize + (pc() - dest()));
    EXPECT_NE(first, 0u);
    EXPECT_TRUE(IsMipsIOpcode(first)) << "first word 0x" << std::hex << first;
}

TEST_F(guest_hello_exe, BssFollowsImageInRam) {
    const std::uint32_t bss_addr = U32(exe_, 0x28);
    const std::uint32_t bss_size = U32(exe_, 0x2C);
    // hello.c has a zero-initialised variable, so there is a .bss area.
    ASSERT_GT(bss_size, 0u);
    EXPECT_EQ(bss_addr % 4, 0u);
    EXPECT_EQ(bss_size % 4, 0u);
    EXPECT_GT(bss_addr, dest());
    // The image is padded to a sector, so .bss may start inside the padding or exactly at its end,
    // but not beyond it.
    EXPECT_LE(bss_addr, dest() + size());
    // The sum is formed in 64 bits so that an oversized .bss cannot wrap around and slip under the
    // limit.
    EXPECT_LE(static_cast<std::uint64_t>(bss_addr) + bss_size, 0x80200000u);
}

// The image after the header is the ELF's loadable segment byte for byte
// (with zero padding), and the ELF is a plain static executable.
TEST_F(guest_hello_exe, ImageMatchesElfSegment) {
    EXPECT_EQ(U16(elf_, 0x10), 2) << "ELF type should be EXEC (not PIE)";
    EXPECT_EQ(U16(elf_, 0x12), 8) << "ELF machine should be MIPS";
    const std::uint32_t phoff = U32(elf_, 0x1C);
    const std::uint16_t phentsize = U16(elf_, 0x2A);
    const std::uint16_t phnum = U16(elf_, 0x2C);
    int loads = 0;
    for (std::uint16_t i = 0; i < phnum; ++i) {
        // Entry i starts at phoff + i * phentsize; with a table at 52 and 32-byte entries, entry 1
        // is at 84.
        const std::size_t ph = phoff + static_cast<std::size_t>(i) * phentsize;
        const std::uint32_t type = U32(elf_, ph);
        EXPECT_NE(type, 3u) << "unexpected PT_INTERP";
        EXPECT_NE(type, 4u) << "unexpected PT_NOTE (build-id?)";
        // Only type 1, a loadable segment, has bytes to compare; the two unwanted types are
        // checked before this skip.
        if (type != 1) continue;
        ++loads;
        const std::uint32_t offset = U32(elf_, ph + 4);
        const std::uint32_t vaddr = U32(elf_, ph + 8);
        const std::uint32_t filesz = U32(elf_, ph + 16);
        // These three checks must come before the comparison: they keep vaddr - dest() from
        // wrapping and both ranges inside their buffers.
        ASSERT_GE(vaddr, dest());
        ASSERT_LE(vaddr + filesz, dest() + size());
        ASSERT_LE(offset + filesz, elf_.size());
        const std::size_t at = kHeaderSize + (vaddr - dest());
        // Compares filesz bytes only, since .bss occupies memory but has no bytes in the file.
        EXPECT_TRUE(std::equal(elf_.begin() + offset, elf_.begin() + offset + filesz, exe_.begin() + at))
            << "segment at 0x" << std::hex << vaddr << " differs";
    }
    // Also guards against an empty pass, as a loop that finds no loadable segment would compare
    // nothing.
    EXPECT_EQ(loads, 1) << "the linker script keeps everything in one segment";
}

// --- Converter ---------------------------------------------------------------

struct RunResult {
    // Stays -1 if the shell could not be started or the command did not exit normally, so it
    // cannot be taken for a real exit status.
    int exit_code;
    std::string output;
};

// Runs the converter script through the shell and merges stderr into the captured output, so error
// messages can be searched. The arguments are pasted in as they are, so callers quote paths
// themselves.
RunResult RunConverter(const std::string& args) {
    const std::string command = std::string("'") + VELMORANT_PYTHON + "' '" + VELMORANT_ELF2PSEXE + "' " + args + " 2>&1";
    RunResult result{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe)) result.output += buffer.data();
    // Called only after the output has been read to its end, so the child is not cut off while
    // still writing.
    const int status = pclose(pipe);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Single quotes keep a path with spaces as one shell argument.
std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

// A 52-byte ELF header with no program or section headers; callers adjust it.
Bytes MinimalElfHeader() {
    // All bytes start at zero, so the program header count at 0x2C stays 0. Unchanged, the header
    // passes the format checks and fails only for having no segments.
    Bytes h(52, 0);
    h[0] = 0x7F; h[1] = 'E'; h[2] = 'L'; h[3] = 'F';
    h[4] = 1;  // 32-bit
    h[5] = 1;  // little-endian
    h[6] = 1;  // version
    PutU16(h, 0x10, 2);  // ET_EXEC
    PutU16(h, 0x12, 8);  // EM_MIPS
    PutU32(h, 0x14, 1);
    PutU32(h, 0x18, kLoadAddress);
    PutU16(h, 0x28, 52);
    PutU16(h, 0x2A, 32);
    PutU16(h, 0x2E, 40);
    return h;
}

// The name becomes both a file name and part of the test's name, so it must be unique and use only
// letters, digits and underscores.
struct BadInput {
    const char* name;
    Bytes contents;
    const char* expected_message;
};

// Prints the case name instead of the raw bytes in test listings.
void PrintTo(const BadInput& input, std::ostream* os) { *os << input.name; }

class guest_elf2psexe_rejects : public ::testing::TestWithParam<BadInput> {};

TEST_P(guest_elf2psexe_rejects, BadInput) {
    const BadInput& param = GetParam();
    const test_files::ScratchDir dir;
    const fs::path input = dir / (std::string(param.name) + ".elf");
    const fs::path output = dir / (std::string(param.name) + ".exe");
    WriteFile(input, param.contents);

    const RunResult r = RunConverter(Quote(input) + " " + Quote(output));
    // Rejected input exits with 1, while wrong usage exits with 2, as the test without arguments
    // expects.
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find("elf2psexe: error:"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(param.expected_message), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(output)) << "no output should be left behind on error";
}

// Each ELF case but the last changes one field of the valid header, so the expected message can
// only come from the check on that field.
INSTANTIATE_TEST_SUITE_P(
    Cases, guest_elf2psexe_rejects,
    ::testing::Values(
        BadInput{"text_file", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, "not an ELF file"},
        BadInput{"elf64", [] { Bytes h = MinimalElfHeader(); h[4] = 2; return h; }(), "not a 32-bit ELF"},
        BadInput{"big_endian", [] { Bytes h = MinimalElfHeader(); h[5] = 2; return h; }(), "not a little-endian ELF"},
        BadInput{"x86", [] { Bytes h = MinimalElfHeader(); PutU16(h, 0x12, 3); return h; }(), "not a MIPS ELF"},
        BadInput{"pie", [] { Bytes h = MinimalElfHeader(); PutU16(h, 0x10, 3); return h; }(), "position-independent"},
        BadInput{"no_segments", MinimalElfHeader(), "no loadable segments"}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

TEST(guest_elf2psexe, UsageWithoutArguments) {
    const RunResult r = RunConverter("");
    EXPECT_EQ(r.exit_code, 2) << r.output;
    EXPECT_NE(r.output.find("usage:"), std::string::npos) << r.output;
}

// Converting the same ELF again with another stack gives identical bytes
// apart from the stack word: the output is deterministic.
TEST(guest_elf2psexe, StackOptionAndDeterminism) {
    const test_files::ScratchDir dir;
    const fs::path output = dir / "hello_stack.exe";
    const RunResult r = RunConverter("--stack 0x801FFF00 " + Quote(kGuestDir / "hello.elf") + " " + Quote(output));
    ASSERT_EQ(r.exit_code, 0) << r.output;

    // Not const, because its stack word is patched below before the two files are compared whole.
    Bytes original = ReadFile(kGuestDir / "hello.exe");
    const Bytes converted = ReadFile(output);
    ASSERT_EQ(converted.size(), original.size());
    EXPECT_EQ(U32(converted, 0x30), 0x801FFF00u);
    // With the one intended difference removed, any other differing byte fails the comparison.
    PutU32(original, 0x30, 0x801FFF00u);
    EXPECT_TRUE(original == converted);
}

}  // namespace
