// game_options.toml beside game.toml: load_game_options.
#include "fuzz_support.h"

#include "config/game_options.h"

// Loads the input from a file and drops the result; a std::exception is an accepted refusal, any
// other type escapes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto file = fuzz::write_input(data, size, "game_options.toml");
    fuzz::Quiet quiet;
    try {
        (void)VelmorantV4::load_game_options(file);
    } catch (const std::exception &) {
    }
    return 0;
}
