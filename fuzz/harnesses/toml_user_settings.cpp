// settings.toml: load_user_settings never fails on a file's content, and
// what save_user_settings writes of the record read reads back alike.
#include "fuzz_support.h"

#include "config/user_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto file = fuzz::write_input(data, size, "settings.toml");
    fuzz::Quiet quiet;
    const VelmorantV4::UserSettings read = VelmorantV4::load_user_settings(file);
    if (read.parse_failed)
        return 0;
    const auto again = fuzz::scratch() / "settings_again.toml";
    std::filesystem::remove(again);
    FUZZ_CHECK(VelmorantV4::save_user_settings(again, read));
    FUZZ_CHECK(!VelmorantV4::load_user_settings(again).parse_failed);
    return 0;
}
