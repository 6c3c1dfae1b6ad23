// A CHD image: its header, hunk map and metadata, the CD track list and
// the decode of its first two hunks and its last (zlib, LZMA, Zstandard,
// FLAC and the CD codecs; a hunk the map copies from another decodes that
// one). Each decoded CD sector has its error correction rebuilt, which
// costs most of a run: more hunks would find little more, slower.
#include "fuzz_support.h"

#include "devices/disc/chd_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto file = fuzz::write_input(data, size, "disc.chd");
    fuzz::Quiet quiet;
    PS1::CHDFile chd;
    std::string error;
    if (!chd.Open(file, &error))
        return 0;
    std::vector<PS1::CHDTrackInfo> tracks;
    (void)chd.ReadCdTracks(&tracks, &error);
    if (chd.HunkBytes() == 0 || chd.HunkBytes() > (1u << 20))
        return 0;
    std::vector<uint8_t> hunk(chd.HunkBytes());
    const uint32_t count = chd.HunkCount();
    for (uint32_t i = 0; i < count && i < 2; ++i)
        (void)chd.ReadHunk(i, hunk.data(), &error);
    if (count > 2)
        (void)chd.ReadHunk(count - 1, hunk.data(), &error);
    return 0;
}
