// "psx_cps_exit_trace.json": the final registers, the tail of the
// function-entry trace and 40 stack words, in a fixed layout.
#include "exit_trace.h"

#include "platform/atomic_file.h"
#include "savestate/fntrace.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

constexpr uint64_t kTailRecords = 128;
constexpr uint32_t kStackWords = 40;

void write_tail(std::FILE *out)
{
    const uint64_t seq = fntrace_sequence();
    // Taking the smaller count keeps the unsigned subtraction from wrapping early in a run: at
    // sequence 5 the tail starts at 0, at 1000 it starts at 872.
    const uint64_t first = seq - std::min(seq, kTailRecords);
    std::fprintf(out, "  \"tail\": [\n");
    for (uint64_t s = first; s < seq; ++s) {
        PsxFntraceRecord r{};
        fntrace_record_at(s, &r);
        std::fprintf(out,
                     "    {\"seq\":%llu,\"frame\":%u,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                     "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\"}%s\n",
                     static_cast<unsigned long long>(r.seq), r.frame, r.target, r.ra, r.sp, r.a0, r.a1,
                     s + 1 < seq ? "," : "");
    }
    std::fprintf(out, "  ],\n");
}

void write_stack(std::FILE *out, const CPUState &cpu)
{
    // Rounds the stack pointer down to a word, then starts 16 words below it. With sp 0x801FFF02
    // the dump runs from 0x801FFEC0 to 0x801FFF5C, so it shows both sides of the pointer.
    const uint32_t base = (cpu.gpr[29] & ~3u) - 64;
    std::fprintf(out, "  \"stack\": [\n");
    for (uint32_t i = 0; i < kStackWords; ++i) {
        const uint32_t addr = base + 4 * i;
        // Without a read32 handler each word prints as 0, keeping the layout fixed.
        std::fprintf(out, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", addr, cpu.read32 ? cpu.read32(addr) : 0,
                     i + 1 < kStackWords ? "," : "");
    }
    // Also closes the root object opened by write_exit_trace_to, so this section has to come last.
    std::fprintf(out, "  ]\n}\n");
}

} // namespace

void write_exit_trace_to(std::FILE *out, const CPUState &cpu)
{
    std::fprintf(out, "{\n  \"final_pc\": \"0x%08X\",\n  \"final_ra\": \"0x%08X\",\n  \"final_sp\": \"0x%08X\",\n",
                 cpu.pc, cpu.gpr[31], cpu.gpr[29]);
    std::fprintf(out, "  \"fntrace_seq\": %llu,\n", static_cast<unsigned long long>(fntrace_sequence()));
    write_tail(out);
    write_stack(out, cpu);
}

void write_exit_trace(const char *path, const CPUState &cpu)
{
    char *text = nullptr;
    size_t length = 0;
    std::FILE *out = open_memstream(&text, &length);
    if (!out)
        return;
    write_exit_trace_to(out, cpu);
    // Closing flushes the memory stream and settles text and length, so it must precede the file
    // write.
    std::fclose(out);
    std::string error;
    if (!psx::atomic_write_file(path, text, length, &error))
        std::fprintf(stderr, "velmorant: exit trace %s not written: %s\n", path, error.c_str());
    // open_memstream allocates the buffer with malloc and leaves it to the caller, whether or not
    // the write succeeded.
    std::free(text);
}
