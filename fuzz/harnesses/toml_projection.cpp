// The GTE's own read of game.toml's [video] fov_scale: always a usable
// scale.
#include "fuzz_support.h"

#include "gte/projection_scale.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto file = fuzz::write_input(data, size, "game.toml");
    fuzz::Quiet quiet;
    const double scale = psx_projection_scale_load_config(file);
    FUZZ_CHECK(scale > 0.0 && scale <= 8.0);
    return 0;
}
