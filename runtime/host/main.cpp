// Program entry. Start-up grows here step by step; for now it identifies the
// build and loads a BIOS image onto the memory bus: the one given on the
// command line, else the built-in BIOS image beside the executable.
#include "console_wiring.h"
#include "psx_bios.h"
#include "core/bus/psx_memory.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#ifndef VELMORANT_BUILD_IDENTITY
#define VELMORANT_BUILD_IDENTITY "0000000000000000000000000000000000000000000000000000000000000000"
#endif

namespace {

std::string bios_beside_executable(const char *argv0)
{
    std::error_code ec;
    const auto exe = std::filesystem::canonical("/proc/self/exe", ec);
    const auto dir = ec ? std::filesystem::path(argv0).parent_path() : exe.parent_path();
    const auto path = dir / "openbios.bin";
    return std::filesystem::is_regular_file(path, ec) ? path.string() : std::string();
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::fprintf(stderr, "velmorant: execution=%s identity=%s\n", "ENHANCED", VELMORANT_BUILD_IDENTITY);
    std::fflush(stderr);

    std::string bios;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--bios") == 0 && i + 1 < argc)
            bios = argv[++i];
        else if (argv[i][0] != '-' && bios.empty())
            bios = argv[i];
    }
    const bool builtin = bios.empty();
    if (builtin)
        bios = bios_beside_executable(argv[0]);
    if (bios.empty()) {
        std::printf("velmorant: no BIOS image given and none beside the program (usage: velmorant --bios <file>)\n");
        return 0;
    }
    psx_console_wire();
    memory_init(bios.c_str());
    std::printf("velmorant: BIOS %s loaded, checksum 0x%08X\n", bios.c_str(), memory_get_bios_checksum());
    if (builtin && psx_bios_bundled() && psx_bios_bundled()->image->image_wordsum != memory_get_bios_checksum())
        std::printf("velmorant: warning: %s does not match the built-in BIOS\n", bios.c_str());
    return 0;
}
