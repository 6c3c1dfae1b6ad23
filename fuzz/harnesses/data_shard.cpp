// A data shard file (".dss") as the first call of its function reads it:
// psx_datashard_enter with the shard folder holding the input under the
// function's name, the call's arguments those the file records (so that a
// whole file is tried against RAM), on a console at power-on. A shard
// replayed returns to the caller.
#include "fuzz_support.h"

#include "overlay/data_shard.h"

#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFunction = 0x80010000u;
constexpr uint32_t kReturn = 0x80020000u;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::console_power_on();
    fuzz::Quiet quiet;
    ds_reset();
    const fs::path root = fuzz::scratch() / "cache";
    if (!ds_init(root.c_str(), "GAME"))
        return 0;
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(ds_folder(), ec))
        fs::remove(e.path(), ec);
    const fs::path file = fs::path(ds_folder()) / "80010000_00000000.dss";
    fuzz::write_input(data, size, "shard.dss");
    fs::copy_file(fuzz::scratch() / "shard.dss", file, fs::copy_options::overwrite_existing, ec);
    ds_set_enabled(1);
    static CPUState cpu;
    std::memset(&cpu, 0, sizeof cpu);
    if (size >= 48)
        std::memcpy(&cpu.gpr[4], data + 32, 16); // the arguments the file records
    cpu.gpr[29] = 0x801FFF00u;
    cpu.gpr[31] = kReturn;
    cpu.pc = kFunction;
    if (psx_datashard_enter(&cpu, kFunction))
        FUZZ_CHECK(cpu.pc == kReturn);
    ds_reset();
    return 0;
}
