// A cue sheet beside a small data track: parse_cue_sheet and the image it
// describes, as the drive opens it.
#include "fuzz_support.h"

#include "devices/disc/cue_sheet.h"
#include "devices/disc/iso_reader.h"

// Parses the input as a cue sheet on its own, then opens it as an image and reads sectors and
// track starts past the ends; no result is checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The track files are written once per process; later inputs replace only disc.cue.
    static const bool tracks = [] {
        const std::vector<uint8_t> sectors(2352 * 20, 0);
        fuzz::write_input(sectors.data(), sectors.size(), "track1.bin");
        fuzz::write_input(sectors.data(), 2352 * 3, "track2.bin");
        return true;
    }();
    (void)tracks;
    const auto file = fuzz::write_input(data, size, "disc.cue");
    fuzz::Quiet quiet;
    const VelmorantV4::CueSheet sheet = VelmorantV4::parse_cue_sheet(file);
    (void)sheet.usable();
    PS1::ISOReader reader;
    std::string error;
    if (!reader.Open(file, &error))
        return 0;
    uint8_t raw[2352];
    // Runs two sectors past the end, at most 40 in all: 20 sectors give LBAs 0 to 21.
    for (uint32_t lba = 0; lba < reader.GetSectorCount() + 2 && lba < 40; ++lba)
        (void)reader.ReadRawSector(lba, raw);
    for (uint32_t track = 0; track <= reader.TrackCount() + 1; ++track)
        (void)reader.TrackStartLBA(track);
    return 0;
}
