// An HD movie pack's index ("index.bin") as it comes: it is taken only
// within its ranges and budget, and what is taken is what the file says.
// The legacy version is taken too (PSX_FMV_HD_LEGACY is set), so both
// layouts are read.
#include "fuzz_support.h"

#include "content/fmv_hd_internal.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool legacy = ::setenv("PSX_FMV_HD_LEGACY", "1", 1) == 0;
    FUZZ_CHECK(legacy);
    const std::filesystem::path movie = fuzz::scratch() / "movie";
    std::filesystem::create_directories(movie);
    fuzz::write_input(data, size, "movie/index.bin");
    FmvHdState &s = g_fmv_hd;
    if (fmv_hd_load_movie(movie.string())) {
        const FmvHdMovie &m = s.movies[0];
        FUZZ_CHECK(s.nmovies == 1);
        FUZZ_CHECK(m.entries >= 1 && m.thumb_w >= 1 && m.thumb_w <= 64 && m.thumb_h >= 1 && m.thumb_h <= 64);
        FUZZ_CHECK(m.frames_per_entry >= 1 && uint64_t(m.entries) * m.frames_per_entry <= 2147483615u);
        const size_t header = m.v3 ? 64 : 56;
        const uint64_t thumbs = uint64_t(m.entries) * m.thumb_w * m.thumb_h;
        FUZZ_CHECK(s.index_bytes == thumbs + (m.v3 ? 4ull * m.entries : 0));
        FUZZ_CHECK(header + s.index_bytes <= size);
        FUZZ_CHECK(std::memcmp(m.thumbs.get(), data + header, thumbs) == 0);
        for (uint32_t i = 1; m.v3 && i < m.entries; ++i)
            FUZZ_CHECK(m.sectors[i] > m.sectors[i - 1] && m.sectors[i] <= (1u << 30));
        FUZZ_CHECK(!m.v3 || (m.first_lba >= 0 && m.last_lba >= m.first_lba));
    } else {
        FUZZ_CHECK(s.nmovies == 0 && s.index_bytes == 0);
    }
    gpu_fmv_hd_shutdown();
    return 0;
}
