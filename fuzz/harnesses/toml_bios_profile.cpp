// A BIOS profile: load_bios_config.
#include "fuzz_support.h"

#include "config/bios_config.h"

// Writes the input to a file and loads it; a std::exception counts as a refusal, other exception
// types escape.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto file = fuzz::write_input(data, size, "bios.toml");
    fuzz::Quiet quiet;
    try {
        (void)VelmorantV4::load_bios_config(file);
    } catch (const std::exception &) {
    }
    return 0;
}
