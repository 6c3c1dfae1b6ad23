/*
 * Loads a PS-X EXE guest program and runs its commands in two ways, so that benchmarks can report
 * guest instructions per second and check answers. Booting fills a GuestExe from the file and
 * copies its image into emulated RAM; call_guest then runs a command through the scheduler, while
 * the counting functions run it on a separate GuestCounter with its own RAM. Both paths pass the
 * command and argument in registers 4 and 5 and take the entry, global pointer and stack from the
 * GuestExe, so a boot has to succeed first.
 */
#include "guest_bench_support.h"

#include "psx_bios.h"
#include "core/base/psx_env.h"
#include "core/bus/code_tracking.h"
#include "core/bus/psx_memory.h"
#include "core/exec/scheduler.h"
#include "core/time/cycles.h"
#include "host/startup/console_wiring.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

extern "C" const PsxBiosBackend TestBIOS_psx_bios_backend;

namespace bench {

namespace {

constexpr uint32_t kHeaderBytes = 0x800;

uint32_t le32(const uint8_t *p)
{
    // The top byte is widened before its shift so that it never lands in the sign bit of an int:
    // bytes 00 00 01 80 give 0x80010000.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool read_exe(const char *path, GuestExe &exe)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened leaves the vector empty and is refused here; testing the size
    // first also keeps the compare and the header reads below inside the buffer.
    if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), "PS-X EXE", 8) != 0)
        return false;
    exe.entry = le32(&bytes[0x10]);
    exe.gp = le32(&bytes[0x14]);
    exe.load = le32(&bytes[0x18]);
    const uint32_t size = le32(&bytes[0x1C]);
    exe.stack = le32(&bytes[0x30]);
    if (kHeaderBytes + size > bytes.size())
        return false;
    exe.image.assign(bytes.begin() + kHeaderBytes, bytes.begin() + kHeaderBytes + size);
    return true;
}

} // namespace

bool boot_guest(GuestExe &exe, CPUState &cpu)
{
    return boot_guest_exe(VELMORANT_BENCH_EXE, exe, cpu);
}

bool boot_guest_exe(const char *path, GuestExe &exe, CPUState &cpu)
{
    if (!read_exe(path, exe)) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return false;
    }
    // The final 1 replaces a value already set in the environment.
    setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1); // a gap shows as a wrong result
    psx_env_forget_all();
    psx_console_wire();
    memory_init(VELMORANT_TEST_BIOS_IMAGE);
    if (psx_bios_activate(&TestBIOS_psx_bios_backend) != 1)
        return false;
    psx_cpu_init_state(&cpu);
    cpu.cop0[PSX_COP0_SR] = 0;
    // Memory receives the address of this CPUState's status register, so the caller must keep cpu
    // alive and in place while the guest runs.
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    psx_cycles_reset_for_boot();
    std::memcpy(memory_get_ram_ptr() + exe.phys(), exe.image.data(), exe.image.size());
    g_text_image_lo = exe.phys();
    return true;
}

// Guest RAM carries over from one call to the next. The cycle count is the difference across the
// scheduler run, and cycles may be null.
uint32_t call_guest(CPUState &cpu, const GuestExe &exe, uint32_t command, uint32_t argument, uint64_t *cycles)
{
    const uint64_t start = psx_get_cycle_count();
    cpu.pc = exe.entry;
    cpu.gpr[4] = command;
    cpu.gpr[5] = argument;
    cpu.gpr[28] = exe.gp;
    cpu.gpr[29] = exe.stack;
    cpu.gpr[31] = 0;
    psx_scheduler_run(&cpu);
    if (cycles)
        *cycles = psx_get_cycle_count() - start;
    // The answer is read from guest RAM, not from a register; the mask turns an address into an
    // offset within 2 MB, as 0x80010000 becomes 0x10000.
    return le32(memory_get_ram_ptr() + (BENCH_RESULT_ADDRESS & 0x1FFFFFu));
}

void load_counter(GuestCounter &counter, const GuestExe &exe)
{
    std::copy(exe.image.begin(), exe.image.end(), counter.ram.begin() + (exe.phys() & 0x1FFFFFu));
}

uint64_t count_call(GuestCounter &counter, const GuestExe &exe, uint32_t command, uint32_t argument,
                    uint32_t *answer)
{
    counter.gpr[4] = command;
    counter.gpr[5] = argument;
    counter.gpr[28] = exe.gp;
    counter.gpr[29] = exe.stack;
    counter.gpr[31] = 0;
    const uint64_t n = counter.run(exe.entry);
    // Here the answer comes from register 2, so it must be read before another run on this
    // counter.
    if (answer)
        *answer = counter.gpr[2];
    return n;
}

KernelCount count_kernel(GuestCounter &counter, const GuestExe &exe, uint32_t command, uint32_t argument)
{
    KernelCount k;
    k.insns = count_call(counter, exe, command, argument, &k.answer);
    k.loads = counter.loads;
    k.calls = counter.calls;
    return k;
}

// The kernels share one counter, so the fill must come first for later ones to find its data in
// RAM. The error is tested once at the end; after a false return, counts is already written but
// must not be used.
bool count_full_runs(const GuestExe &exe, FullCounts &counts)
{
    GuestCounter counter;
    load_counter(counter, exe);
    count_call(counter, exe, BENCH_FILL, kSeed);
    counts.crc = count_kernel(counter, exe, BENCH_CRC, kCrcBytes);
    counts.fib = count_kernel(counter, exe, BENCH_FIB, kFibN);
    counts.crc_bytewise = count_kernel(counter, exe, BENCH_CRC_BYTEWISE, kCrcBytewisePasses);
    // Last: the stores overwrite the buffer.
    counts.stores = count_kernel(counter, exe, BENCH_STORES, kStorePasses);
    if (!counter.error.empty()) {
        std::fprintf(stderr, "instruction counter: %s\n", counter.error.c_str());
        return false;
    }
    return true;
}

// insns is the count for one iteration: 1,000,000 instructions over 50 iterations in 2 seconds
// report 25,000,000 per second.
void report_guest_rate(benchmark::State &state, uint64_t insns)
{
    state.counters["guest_insn/s"] =
        benchmark::Counter(static_cast<double>(insns) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

// SkipWithError does not leave the calling function, so the caller has to act on false.
bool answer_ok(benchmark::State &state, const char *run, uint32_t answer, uint32_t expected)
{
    expected = bench::expected(expected);
    if (answer == expected)
        return true;
    char text[120];
    std::snprintf(text, sizeof text, "%s answered %08X, not %08X", run, answer, expected);
    state.SkipWithError(text);
    return false;
}

bool check_only(int argc, char **argv)
{
    // Only the first argument is looked at; the flag in a later position has no effect.
    return argc > 1 && std::strcmp(argv[1], "--check") == 0;
}

} // namespace bench
