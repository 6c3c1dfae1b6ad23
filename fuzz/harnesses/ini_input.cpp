// input.ini in the program's folder: the pad mappings and player devices.
#include "fuzz_support.h"

#include "host/input/input_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::write_input(data, size, "input.ini");
    fuzz::Quiet quiet;
    load_input_config_in(fuzz::scratch());
    return 0;
}
