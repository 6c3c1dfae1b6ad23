// A disc image file (.iso/.bin, 2,048- or 2,352-byte sectors) as the drive
// and the disc identity read it: the volume, the root folder, the boot
// program and every sector's read.
#include "fuzz_support.h"

#include "devices/disc/disc_identity.h"
#include "devices/disc/iso_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto file = fuzz::write_input(data, size, "disc.bin");
    fuzz::Quiet quiet;
    PS1::ISOReader reader;
    std::string error;
    if (!reader.Open(file, &error))
        return 0;
    (void)reader.ListFiles("/");
    (void)VelmorantV4::boot_program_path(reader);
    (void)VelmorantV4::disc_toc_fingerprint(reader);
    uint8_t raw[2352], user[2048], q[12];
    bool valid = false;
    const uint32_t sectors = reader.GetSectorCount();
    for (uint32_t lba = 0; lba < sectors + 2 && lba < 64; ++lba) {
        (void)reader.ReadSector(lba, user);
        (void)reader.ReadRawSector(lba, raw);
        (void)reader.ReadSubChannelQ(lba, q, &valid);
    }
    for (uint32_t track = 0; track <= reader.TrackCount() + 1; ++track) {
        (void)reader.TrackStartLBA(track);
        (void)reader.TrackPregapLBA(track);
        (void)reader.TrackIsAudio(track);
    }
    return 0;
}
