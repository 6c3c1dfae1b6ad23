// Translated code behaves exactly as interpreted code: every program of a
// batch (random programs of tests/difftest/randprog.py and the kept
// reproducers of tests/difftest/cases) runs from the same machine state
// twice, translated and with every guest word interpreted, and the two end
// states must be equal: the registers, COP0, the GTE, the CPU's timing
// scoreboard, all of RAM and the scratchpad, the I/O writes in order with
// the clock of each, and the guest clock at the end.
//
// The batches are those the build made (VELMORANT_DIFFTEST_BUILT_LIST),
// or those VELMORANT_DIFFTEST_MANIFEST names (tests/difftest/difftest.py
// builds those); VELMORANT_DIFFTEST_ONLY names the programs to run
// ("seed 17;seed 20"), and VELMORANT_DIFFTEST_REPORT a JSON file for each program's
// verdict.
#include "batch.h"
#include "machine_state.h"

#include "guest_program.h"
#include "scoped_env.h"

#include "core/bus/code_tracking.h"
#include "core/bus/psx_memory.h"
#include "core/exec/host_hooks.h"
#include "core/time/interrupts.h"
#include "core/time/timers.h"
#include "overlay/dirty_ram.h"
#include "overlay/interp.h"
#include "overlay/lockstep.h"
#include "overlay/overlay_internal.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using difftest::Batch;
using difftest::MachineState;
using test_support::ScopedEnv;

std::vector<difftest::IoWrite> *s_io_log = nullptr;

void log_io_write(uint32_t phys, uint32_t value, uint32_t size)
{
    if (s_io_log)
        s_io_log->push_back({phys, value, size, psx_get_cycle_count()});
}

// The non-empty pieces of text between separators.
std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> pieces;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find(separator, at), text.size());
        if (end > at)
            pieces.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return pieces;
}

std::vector<std::string> split(const char *text, char separator)
{
    return split(std::string(text ? text : ""), separator);
}

// The manifests of the batches to run: those VELMORANT_DIFFTEST_MANIFEST
// names (separated by ';'), else the built ones (a list file, one a line).
std::vector<std::string> manifest_paths()
{
    const char *given = std::getenv("VELMORANT_DIFFTEST_MANIFEST");
    if (given && *given)
        return split(given, ';');
    std::ifstream in(VELMORANT_DIFFTEST_BUILT_LIST);
    return split(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), '\n');
}

// Writes the report through a temporary file, so a reader never sees half.
void write_report(const char *path, const nlohmann::json &programs)
{
    const std::string temporary = std::string(path) + ".part";
    {
        std::ofstream out(temporary);
        out << nlohmann::json{{"programs", programs}}.dump(1) << "\n";
    }
    std::rename(temporary.c_str(), path);
}

class DiffTest : public test_support::GuestProgramTest {
protected:
    void TearDown() override
    {
        difftest::batch_unload();
        GuestProgramTest::TearDown();
    }

    // The machine as a fresh boot leaves it, with the batch's image in RAM
    // and the timers on the guest time line.
    void fresh_machine(const Batch &batch)
    {
        GuestProgramTest::TearDown();
        GuestProgramTest::SetUp();
        timers_init();
        interrupts_init();
        g_overlay = overlay_power_on_state();
        ls_reset();
        exe_ = batch.exe;
        std::memcpy(memory_get_ram_ptr() + exe_.phys(), exe_.payload.data(), exe_.payload.size());
        install_timers_and_budget_devices();
    }

    // Program k run from the batch's entry with a0 = k, translated or with
    // every word interpreted.
    MachineState run_program(const Batch &batch, uint32_t k, bool interpreted)
    {
        fresh_machine(batch);
        ScopedEnv force("PSX_FORCE_INTERP", interpreted ? "1" : nullptr);
        if (!interpreted)
            keep_translated_text();
        MachineState state;
        const PsxHostHooks saved = g_psx_host;
        g_psx_host.debug_trace_mmio_write = log_io_write;
        s_io_log = &state.io;
        const uint64_t insns = g_dirty_ram_insns_run;
        state.finished = run(k);
        s_io_log = nullptr;
        g_psx_host = saved;
        state.interpreted_insns = g_dirty_ram_insns_run - insns;
        difftest::capture(cpu, &state);
        return state;
    }
};

TEST_F(DiffTest, RandomProgramsRunAlikeTranslatedAndInterpreted)
{
    nlohmann::json report = nlohmann::json::array();
    uint64_t by_interpreter = 0, in_translated_runs = 0;
    uint32_t failures = 0, programs = 0;
    const std::vector<std::string> manifests = manifest_paths();
    // VELMORANT_DIFFTEST_ONLY names the programs to run ("seed 17;seed 20").
    const std::vector<std::string> only = split(std::getenv("VELMORANT_DIFFTEST_ONLY"), ';');
    ASSERT_FALSE(manifests.empty()) << "no batch to run";
    for (const std::string &manifest : manifests) {
        const Batch batch = difftest::batch_load(manifest);
        ASSERT_TRUE(batch.error.empty()) << batch.error;
        // The interpreter learnt where the last batch had functions.
        interp_decode_cache_reset();
        for (uint32_t k = 0; k < batch.programs.size(); ++k, ++programs) {
            const std::string &name = batch.programs[k];
            if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end())
                continue;
            const MachineState translated = run_program(batch, k, false);
            const MachineState interpreted = run_program(batch, k, true);
            // A run stopped by the budget stopped mid-block: nothing else
            // compares.
            std::string what = translated.finished && interpreted.finished
                                   ? difftest::compare(translated, interpreted)
                                   : std::string("finished: ") + (translated.finished ? "" : " translated") +
                                         (interpreted.finished ? "" : " interpreted") +
                                         " did not return within the cycle budget";
            by_interpreter += interpreted.interpreted_insns;
            in_translated_runs += translated.interpreted_insns;
            report.push_back({{"name", name},
                              {"ok", what.empty()},
                              {"what", what},
                              {"interpreted_in_translated_run", translated.interpreted_insns},
                              {"interpreted", interpreted.interpreted_insns},
                              {"cycles", translated.cycles}});
            if (!what.empty() && ++failures <= 20)
                ADD_FAILURE() << name << " (program " << k << " of " << manifest << "): " << what;
        }
        difftest::batch_unload();
    }
    EXPECT_EQ(failures, 0u) << "of " << programs << " programs";
    // The two ways really differ: the interpreted runs interpreted every
    // word, the translated runs mostly ran compiled code.
    EXPECT_GT(by_interpreter, 0u);
    EXPECT_LT(in_translated_runs, by_interpreter / 4) << "the translated runs ran compiled code";
    if (const char *path = std::getenv("VELMORANT_DIFFTEST_REPORT"))
        write_report(path, report);
}

} // namespace
