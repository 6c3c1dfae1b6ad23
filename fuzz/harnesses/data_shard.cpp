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
    fuzz::console_restart(); // a replay writes only RAM and the scratchpad
    fuzz::Quiet quiet;
    ds_reset();
    const fs::path root = fuzz::scratch() / "cache";
    if (!ds_init(root.c_str(), "GAME"))
        return 0;
    FUZZ_CHECK(fs::path(ds_folder()) == root / "GAME" / "datashards");
    // The folder's only file: a call that finds no shard records, but
    // writes nothing until its function returns, which none here does.
    fuzz::write_input(data, size, "cache/GAME/datashards/80010000_00000000.dss");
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
