// bios.cfg and disc.cfg beside the program: the remembered BIOS and disc
// paths, anchored on the program's folder.
#include "fuzz_support.h"

#include "core/base/program_folder.h"
#include "host/media/bios_disc_location.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool redirected = [] {
        psx_program_folder_redirect(fuzz::scratch().c_str());
        return true;
    }();
    (void)redirected;
    const std::string program = (fuzz::scratch() / "velmorant").string();
    fuzz::Quiet quiet;
    for (const char *name : {"bios.cfg", "disc.cfg"}) {
        fuzz::write_input(data, size, name);
        (void)read_cached_path(program.c_str(), name);
    }
    return 0;
}
