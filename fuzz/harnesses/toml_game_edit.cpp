// The in-place game.toml edit of a [controller] flag: an edit it makes
// leaves a file that parses and holds the key; one it refuses leaves the
// file as it was.
#include "fuzz_support.h"

#include "config/game_toml_edit.h"
#include "config/toml_reader.h"

#include <fstream>
#include <iterator>

namespace {

std::string read_back(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string before = fuzz::text_of(data, size);
    const auto file = fuzz::write_input(data, size, "game.toml");
    fuzz::Quiet quiet;
    if (!VelmorantV4::upsert_game_toml_controller_bool(file, "analog", true)) {
        FUZZ_CHECK(read_back(file) == before);
        return 0;
    }
    const toml::value doc = VelmorantV4::toml_reader::parse_checked(file);
    FUZZ_CHECK(toml::find<bool>(doc, "controller", "analog"));
    return 0;
}
