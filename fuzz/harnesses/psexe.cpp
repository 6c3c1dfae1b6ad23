// A PS-X EXE as the code generator's hand-over and the disc checks read it.
#include "fuzz_support.h"

#include "config/psexe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<uint8_t> file(data, data + size);
    std::string error;
    const auto exe = Velmorant::PS1ExeParser::parse_buffer(file, error);
    FUZZ_CHECK(exe.has_value() || !error.empty());
    if (exe) {
        std::string again;
        FUZZ_CHECK(exe->validate(again));
    }
    return 0;
}
