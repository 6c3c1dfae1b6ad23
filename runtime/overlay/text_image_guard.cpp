// Arming the text image guard from the game's executable.
#include "text_image_guard.h"

#include "core/base/verbose.h"
#include "core/bus/code_tracking.h"
#include "devices/disc/iso_reader.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

// A file must be larger than this to hold any text; both readers refuse one of exactly 2048 bytes.
constexpr size_t kExeHeaderBytes = 2048;
// Drops the top three address bits, so 0x80010000 and 0xA0010000 both become 0x00010000.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;

// The registered bytes; the memory layer keeps a pointer to them for the
// whole run.
std::vector<uint8_t> s_text_image;

// Splits at either separator; a path ending in one yields an empty name, which read_disc_text
// treats as no name.
std::string last_component(const std::string &path)
{
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// s_text_image is replaced only after a complete read, so a failure leaves it untouched for the
// disc attempt.
bool read_host_text(const std::string &exe_path)
{
    if (exe_path.empty())
        return false;
    // Opening at the end lets tellg give the file size; the later seek returns to just past the
    // header.
    std::ifstream in(exe_path, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamoff size = in.tellg();
    // Also catches tellg's -1 on failure, and keeps the subtraction below from wrapping.
    if (size <= static_cast<std::streamoff>(kExeHeaderBytes))
        return false;
    std::vector<uint8_t> text(static_cast<size_t>(size) - kExeHeaderBytes);
    in.seekg(static_cast<std::streamoff>(kExeHeaderBytes));
    if (!in.read(reinterpret_cast<char *>(text.data()), static_cast<std::streamsize>(text.size())))
        return false;
    s_text_image = std::move(text);
    return true;
}

// The boot file SYSTEM.CNF names after "cdrom:", as written there, without
// folders or the version suffix.
std::string boot_file_name(PS1::ISOReader &disc)
{
    std::vector<uint8_t> cnf(2047);
    const uint32_t n = disc.ReadFile("SYSTEM.CNF", cnf.data(), static_cast<uint32_t>(cnf.size()));
    const std::string text(reinterpret_cast<const char *>(cnf.data()), n);
    // The lowered copy serves only the search; it has the same length, so p also indexes text,
    // where the name keeps its case.
    std::string lower = text;
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t p = lower.find("cdrom:");
    if (p == std::string::npos)
        return {};
    p += 6;
    while (p < text.size() && (text[p] == '/' || text[p] == '\\'))
        ++p;
    std::string name;
    // The size is tested before appending, so a name stops at 65 characters. "cdrom:\MAIN.EXE;1"
    // gives "MAIN.EXE".
    for (; p < text.size() && name.size() <= 64; ++p) {
        const char c = text[p];
        if (c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';')
            break;
        name += c;
    }
    return last_component(name);
}

bool read_disc_text(const std::string &exe_path, const std::string &disc_path, std::string &name)
{
    PS1::ISOReader disc;
    if (disc_path.empty() || !disc.Open(disc_path))
        return false;
    PS1::ISOFileEntry entry{};
    // The host path's name is tried on the disc even when no such host file could be read.
    name = last_component(exe_path);
    if (name.empty() || !disc.FindFile(name, &entry)) {
        name = boot_file_name(disc);
        if (name.empty() || !disc.FindFile(name, &entry))
            return false;
    }
    const uint32_t size = disc.GetFileSize(name);
    if (size <= kExeHeaderBytes)
        return false;
    std::vector<uint8_t> file(size);
    const uint32_t got = disc.ReadFile(name, file.data(), size);
    // A short read is accepted if it passes the header; only the bytes actually read are kept.
    if (got <= kExeHeaderBytes)
        return false;
    s_text_image.assign(file.begin() + kExeHeaderBytes, file.begin() + got);
    return true;
}

// Call only once s_text_image is filled, since the pointer handed over points into its buffer.
void register_text(uint32_t load_address)
{
    dirty_ram_register_text_image(load_address & kPhysicalMask, s_text_image.data(),
                                  static_cast<uint32_t>(s_text_image.size()));
}

} // namespace

void arm_text_image_guard(const std::string &exe_path, uint32_t load_address, const std::string &disc_path)
{
    std::string name;
    // The disc is opened only when the host file yields no text.
    if (read_host_text(exe_path)) {
        register_text(load_address);
        // The printed end is exclusive and the addresses are unmasked: 0x800 bytes at 0x80010000
        // print as 0x80010000..0x80010800.
        psx_verbose_printf("velmorant: text image guard armed (0x%08X..0x%08X, local EXE)\n", load_address,
                           load_address + static_cast<uint32_t>(s_text_image.size()));
    } else if (read_disc_text(exe_path, disc_path, name)) {
        register_text(load_address);
        psx_verbose_printf("velmorant: text image guard armed (0x%08X..0x%08X, disc %s)\n", load_address,
                           load_address + static_cast<uint32_t>(s_text_image.size()), name.c_str());
    } else {
        std::printf("velmorant: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) — native text "
                    "dispatch will be conservative\n");
    }
}
