// Program entry. Start-up grows here step by step; for now it identifies the
// build and, given a BIOS image, loads it onto the memory bus.
#include "psx_memory.h"

#include <cstdio>
#include <cstring>

#ifndef VELMORANT_BUILD_IDENTITY
#define VELMORANT_BUILD_IDENTITY "0000000000000000000000000000000000000000000000000000000000000000"
#endif

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::fprintf(stderr, "velmorant: execution=%s identity=%s\n", "ENHANCED", VELMORANT_BUILD_IDENTITY);
    std::fflush(stderr);

    const char *bios = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--bios") == 0 && i + 1 < argc)
            bios = argv[++i];
        else if (argv[i][0] != '-' && !bios)
            bios = argv[i];
    }
    if (!bios) {
        std::printf("velmorant: no BIOS image given (usage: velmorant --bios <file>)\n");
        return 0;
    }
    memory_init(bios);
    std::printf("velmorant: BIOS %s loaded, checksum 0x%08X\n", bios, memory_get_bios_checksum());
    return 0;
}
