// PS-X EXE reader: header rules against the memory map, payload and BSS
// rules, the guard record and the static-analysis bound.
#include "psexe.h"

#include <fmt/format.h>

#include <bit>
#include <cstddef>
#include <cstring>
#include <fstream>

// parse_buffer copies the file's first 2,048 bytes straight over the struct, so byte order and
// field offsets must match the file exactly. These asserts stop the build when an edit to
// PS1ExeHeader moves one of the tested fields.
static_assert(std::endian::native == std::endian::little, "the header is read as little-endian words");
static_assert(offsetof(Velmorant::PS1ExeHeader, initial_pc) == 0x10);
static_assert(offsetof(Velmorant::PS1ExeHeader, load_address) == 0x18);
static_assert(offsetof(Velmorant::PS1ExeHeader, bss_address) == 0x28);
static_assert(offsetof(Velmorant::PS1ExeHeader, reserved) == 0x38);
static_assert(offsetof(Velmorant::PS1ExeHeader, guard_magic) == 0x7E0);
static_assert(offsetof(Velmorant::PS1ExeHeader, guard_bytes) == 0x7E8);

namespace Velmorant {

namespace {

constexpr uint32_t kRamWindow = 0x800000;    // main RAM in each segment
// The header and one instruction word, 2,052 bytes in all.
constexpr size_t kMinimumFile = kPs1ExeHeaderBytes + 4;

// Segment of an address (bits 31..29): 0 KUSEG, 4 KSEG0, 5 KSEG1; others
// are no segment an image can live in.
uint32_t segment(uint32_t address)
{
    return address >> 29;
}

bool valid_segment(uint32_t address)
{
    const uint32_t s = segment(address);
    return s == 0 || s == 4 || s == 5;
}

const char *segment_name(uint32_t address)
{
    // validate_header asks for names after both addresses have passed in_main_ram, so the default
    // case can only be segment 5.
    switch (segment(address)) {
    case 0:
        return "KUSEG";
    case 4:
        return "KSEG0";
    default:
        return "KSEG1";
    }
}

bool in_main_ram(uint32_t address)
{
    // The mask covers bits 23..28, which must be clear for an offset below 8 MiB. 0x807FFFFF
    // passes, 0x80800000 fails on bit 23, and 0xC0000000 fails on its segment.
    return valid_segment(address) && (address & 0x1F800000u) == 0;
}

uint32_t physical(uint32_t address)
{
    return address & 0x1FFFFFFFu;
}

// Compares physical addresses, so a BSS given through KSEG0 is measured correctly against code
// loaded through KUSEG. An empty BSS, or one that starts at or after the end of the code, passes
// at once.
bool bss_fits(const PS1Executable &exe, std::string &error)
{
    const PS1ExeHeader &h = exe.header;
    if (h.bss_size == 0)
        return true;
    const uint64_t code_start = physical(h.load_address);
    const uint64_t code_end = code_start + h.text_size;
    const uint64_t bss_start = physical(h.bss_address);
    if (bss_start >= code_end)
        return true;
    // The ends are summed in 64 bits from the addresses as written. They serve the messages, which
    // then show the header's own values without wrapping.
    const uint64_t bss_end = uint64_t{h.bss_address} + h.bss_size;
    const uint64_t load_end = uint64_t{h.load_address} + h.text_size;
    if (bss_start < code_start) {
        error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) begins before code [0x{:08X}, 0x{:08X})",
                            h.bss_address, bss_end, h.load_address, load_end);
        return false;
    }
    // A BSS that starts inside the image is accepted when the payload is zero from that point to
    // its end. With load address 0x80010000, text size 0x2000 and BSS at 0x80011800, the bytes at
    // 0x1800..0x1FFF must be zero.
    for (size_t i = bss_start - code_start; i < exe.payload.size(); ++i)
        if (exe.payload[i] != 0) {
            error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) overlaps non-zero code/data [0x{:08X}, 0x{:08X})",
                                h.bss_address, bss_end, h.load_address, load_end);
            return false;
        }
    return true;
}

} // namespace

// The tests build on each other: the sums and segment comparisons further down rely on the
// addresses and the size having passed the earlier ones. A true result can still leave a warning
// in error, so callers must go by the return value and not by whether the text is empty.
bool PS1ExeParser::validate_header(const PS1ExeHeader &h, std::string &error)
{
    if (std::memcmp(h.magic, "PS-X EXE", 8) != 0) {
        // The magic has no terminating NUL, so the string is built with an explicit length of 8.
        error = fmt::format("Invalid magic identifier. Expected 'PS-X EXE', got '{}'", std::string(h.magic, 8));
        return false;
    }
    if (!in_main_ram(h.load_address)) {
        error = fmt::format("Invalid load address 0x{:08X}. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, "
                            "KSEG0 0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF",
                            h.load_address);
        return false;
    }
    if (h.text_size == 0) {
        error = "Invalid file size: 0 bytes";
        return false;
    }
    if (h.text_size > kRamWindow) {
        error = fmt::format("Suspicious file size: {} bytes (> 8 MiB main-RAM window)", h.text_size);
        return false;
    }
    // The window is a power of two, so the mask yields the offset inside it. Load address
    // 0x807FF000 with size 0x1000 ends exactly at 0x800000 and passes; four bytes more are
    // refused. The 64-bit sum cannot wrap.
    if ((h.load_address & (kRamWindow - 1)) + uint64_t{h.text_size} > kRamWindow) {
        const uint64_t segment_base = h.load_address & 0xE0000000u;
        error = fmt::format("Load region overflows RAM: 0x{:08X}-0x{:08X} (beyond 0x{:08X})", h.load_address,
                            uint64_t{h.load_address} + h.text_size, segment_base + kRamWindow);
        return false;
    }
    if (!in_main_ram(h.initial_pc)) {
        error = fmt::format("Invalid entry point 0x{:08X}. Must be in main RAM (KUSEG, KSEG0 or KSEG1)", h.initial_pc);
        return false;
    }
    if (segment(h.initial_pc) != segment(h.load_address)) {
        error = fmt::format("Entry point 0x{:08X} ({}) and load address 0x{:08X} ({}) are in different segments; "
                            "an image has one link segment",
                            h.initial_pc, segment_name(h.initial_pc), h.load_address, segment_name(h.load_address));
        return false;
    }
    const uint64_t load_end = uint64_t{h.load_address} + h.text_size;
    // An entry point outside the image is accepted with a warning, since other code may be loaded
    // there later. The end is exclusive: an entry exactly at load_end draws the warning.
    if (h.initial_pc < h.load_address || h.initial_pc >= load_end)
        error = fmt::format("Warning: Entry point 0x{:08X} is outside loaded range [0x{:08X}, 0x{:08X}). "
                            "This may indicate overlay-based loading.",
                            h.initial_pc, h.load_address, load_end);
    return true;
}

bool PS1Executable::validate(std::string &error) const
{
    if (!PS1ExeParser::validate_header(header, error))
        return false;
    // bss_fits indexes the payload by offsets taken from the header, so the two sizes must agree
    // before it runs.
    if (payload.size() != header.text_size) {
        error = fmt::format("Code data size mismatch: header specifies {} bytes, got {}", header.text_size,
                            payload.size());
        return false;
    }
    return bss_fits(*this, error);
}

// Works from the outside in: minimum length, header rules, exact file length, then payload and
// guard record. The final validate repeats the header rules, which costs little and keeps one
// definition of a valid executable. Callers get either a complete executable or nullopt with the
// message.
std::optional<PS1Executable> PS1ExeParser::parse_buffer(const std::vector<uint8_t> &file, std::string &error)
{
    if (file.size() < kMinimumFile) {
        error = fmt::format("Buffer too small: {} bytes (minimum {} bytes)", file.size(), kMinimumFile);
        return std::nullopt;
    }
    PS1Executable exe{};
    std::memcpy(&exe.header, file.data(), kPs1ExeHeaderBytes);
    if (!validate_header(exe.header, error))
        return std::nullopt;
    const uint64_t expected = kPs1ExeHeaderBytes + uint64_t{exe.header.text_size};
    // The length must match exactly, so trailing bytes are refused as well as missing ones. A text
    // size of 2,048 requires a file of 4,096 bytes.
    if (file.size() != expected) {
        error = fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}", expected,
                            exe.header.text_size, file.size());
        return std::nullopt;
    }
    exe.payload.assign(file.begin() + kPs1ExeHeaderBytes, file.end());
    exe.analysis_guard_bytes = decode_analysis_guard_bytes(exe.header, exe.header.text_size);
    if (!exe.validate(error))
        return std::nullopt;
    return exe;
}

std::optional<PS1Executable> PS1ExeParser::parse_file(const std::filesystem::path &file, std::string &error)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = fmt::format("Failed to open file: {}", file.string());
        return std::nullopt;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg gives -1 when the seek failed. That lands in this branch too and is reported as 0
    // bytes, and the conversion to size_t below never sees a negative size.
    if (size < static_cast<std::streamoff>(kMinimumFile)) {
        error = fmt::format("File too small: {} bytes (minimum {} bytes)", size < 0 ? 0 : size, kMinimumFile);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0, std::ios::beg);
    if (!in.read(reinterpret_cast<char *>(bytes.data()), size)) {
        error = "Failed to read file";
        return std::nullopt;
    }
    return parse_buffer(bytes, error);
}

uint32_t decode_analysis_guard_bytes(const PS1ExeHeader &h, uint32_t text_size)
{
    const uint32_t g = h.guard_bytes;
    // The lower limit of 4 is needed because 0 also passes the multiple-of-four test.
    const bool valid = std::memcmp(h.guard_magic, "VLMTGRD1", 8) == 0 && g % 4 == 0 && g >= 4 && g <= 4096;
    // The sum leaves one word of text beside the guard: a guard of 16 is valid with 20 bytes of
    // text, but gives 0 with 16.
    return valid && uint64_t{text_size} >= uint64_t{g} + 4 ? g : 0;
}

// Three outcomes succeed: a bound equal to the text size, a bound that is the text size rounded up
// to 4 KiB, and a smaller page-aligned bound. The last alone changes exe; the others merely
// confirm it. On failure exe is left as it was.
bool apply_static_analysis_bound(PS1Executable &exe, uint32_t n, std::string &error)
{
    PS1ExeHeader &h = exe.header;
    const uint32_t size = h.text_size;
    if (n == 0) {
        error = "game.text_size must be nonzero";
        return false;
    }
    if (n % 4 != 0) {
        error = fmt::format("game.text_size 0x{:X} is not instruction-aligned", n);
        return false;
    }
    if (uint64_t{physical(h.load_address)} + n > kRamWindow) {
        error = fmt::format("game.text_size 0x{:X} extends past PS1 RAM", n);
        return false;
    }
    // The smaller of bound and image size is used, so the entry point must lie in bytes that are
    // really loaded, not in the padding of a rounded-up bound.
    if (h.initial_pc < h.load_address || h.initial_pc >= uint64_t{h.load_address} + std::min(n, size)) {
        error = fmt::format("game.text_size 0x{:X} excludes entry_pc 0x{:08X}", n, h.initial_pc);
        return false;
    }
    if (n > size) {
        // For a text size of 0x1800 the sum is 0x27FF and the mask leaves 0x2000, the one larger
        // bound that is accepted. The payload is not padded to reach it.
        if (uint64_t{n} == ((uint64_t{size} + 0xFFF) & ~uint64_t{0xFFF}))
            return true;
        error = fmt::format("game.text_size 0x{:X} exceeds PS-X EXE size 0x{:X} and is not its canonical "
                            "page-rounded reservation",
                            n, size);
        return false;
    }
    if (n == size)
        return true;
    if (n % 0x1000 != 0) {
        error = fmt::format("truncated game.text_size 0x{:X} must be 4 KiB page-aligned", n);
        return false;
    }
    // resize would fill a payload shorter than the bound with zeros, so the size is confirmed
    // before anything is changed.
    if (exe.payload.size() != size) {
        error = fmt::format("cannot apply analysis bound: EXE payload is {} bytes, header is {}", exe.payload.size(),
                            size);
        return false;
    }
    // Header size and payload shrink together, because PS1Executable::validate demands that they
    // match. The guard count was worked out for the full text and is cleared with it.
    h.text_size = n;
    exe.payload.resize(n);
    exe.analysis_guard_bytes = 0;
    return true;
}

} // namespace Velmorant
