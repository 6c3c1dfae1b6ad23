// keybinds.ini: read at start, written back, and read again to the same
// bindings.
#include "fuzz_support.h"

#include "host/bindings/keybinds.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto file = fuzz::write_input(data, size, "keybinds.ini");
    fuzz::Quiet quiet;
    psx_keybinds_init(file.c_str());
    const int rows = psx_keybinds_button_count();
    std::vector<int> first;
    for (int player = 0; player < 2; ++player)
        for (int row = 0; row < rows; ++row)
            first.push_back(psx_keybinds_get_button(player, row));
    if (!psx_keybinds_save())
        return 0;
    psx_keybinds_init(file.c_str());
    std::vector<int> again;
    for (int player = 0; player < 2; ++player)
        for (int row = 0; row < rows; ++row)
            again.push_back(psx_keybinds_get_button(player, row));
    FUZZ_CHECK(first == again);
    return 0;
}
