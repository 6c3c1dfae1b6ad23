// The checks start-up makes of a chosen disc image: its identity, boot
// serial and program, and the other title's program it may hold.
#include "fuzz_support.h"

#include "host/media/disc_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto file = fuzz::write_input(data, size, "disc.iso");
    fuzz::Quiet quiet;
    (void)validate_disc_image(file, "SLUS_000.01");
    (void)other_program_on_disc(file, fuzz::scratch() / "missing.exe");
    std::string digest, error;
    (void)VelmorantV4::disc_content_sha256(file, digest, &error);
    return 0;
}
