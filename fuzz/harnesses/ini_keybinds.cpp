// keybinds.ini as start-up reads it, and every binding looked up.
#include "fuzz_support.h"

#include "host/bindings/keybinds.h"

// The lookups have no expected value to compare with, so a run fails only when loading or a lookup
// crashes or hangs; rows are counted after the load.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto file = fuzz::write_input(data, size, "keybinds.ini");
    fuzz::Quiet quiet;
    psx_keybinds_init(file.c_str());
    const int rows = psx_keybinds_button_count();
    for (int player = 0; player < 2; ++player)
        for (int row = 0; row < rows; ++row) {
            (void)psx_keybinds_get_button(player, row);
            (void)psx_keybinds_get_button_alt(player, row);
        }
    return 0;
}
