// game.toml as start-up reads it: load_game_config, whose failures are
// exceptions with one-line messages.
#include "fuzz_support.h"

#include "config/game_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto file = fuzz::write_input(data, size, "game.toml");
    fuzz::Quiet quiet;
    try {
        (void)VelmorantV4::load_game_config(file);
    } catch (const std::exception &e) {
        FUZZ_CHECK(std::string(e.what()).find('\n') == std::string::npos);
    }
    return 0;
}
