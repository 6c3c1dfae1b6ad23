// The one way into the TOML library: the text check, then the parse, as
// every configuration reader does it. Text the check passes must parse or
// fail with the library's own error, never crash or read out of bounds.
#include "fuzz_support.h"

#include "config/toml_reader.h"

#include <map>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text = fuzz::text_of(data, size);
    try {
        (void)VelmorantV4::toml_reader::parse_text(text, "fuzz.toml");
    } catch (const std::exception &) {
    }
    try {
        (void)VelmorantV4::toml_reader::parse_text<toml::discard_comments, std::map, std::vector>(text, "fuzz.toml");
    } catch (const std::exception &) {
    }
    return 0;
}
