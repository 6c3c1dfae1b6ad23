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
#include "call_fixture.h"

#include "overlay/interp.h"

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

// The RAM word at a guest address in a run's end state.
uint32_t peek(const MachineState &state, uint32_t address)
{
    const uint32_t offset = address & 0x1FFFFCu;
    uint32_t word = 0;
    std::memcpy(&word, &state.ram[offset], 4);
    return word;
}

MachineState without_pc(MachineState state)
{
    state.cpu.pc = 0;
    return state;
}

class DiffTest : public difftest::CallFixture {
protected:
    void TearDown() override
    {
        difftest::batch_unload();
        CallFixture::TearDown();
    }
};

TEST_F(DiffTest, RandomProgramsRunAlikeTranslatedAndInterpreted)
{
    nlohmann::json report = nlohmann::json::array();
    uint64_t by_interpreter = 0, in_translated_runs = 0, compiled_in_interpreted_runs = 0;
    uint32_t failures = 0, programs = 0;
    const std::vector<std::string> manifests = manifest_paths();
    // VELMORANT_DIFFTEST_PEEK names a RAM word whose value at the end of
    // each translated run the report shows.
    const char *peek_env = std::getenv("VELMORANT_DIFFTEST_PEEK");
    const uint32_t peek_at = peek_env ? static_cast<uint32_t>(std::stoul(peek_env, nullptr, 16)) : 0;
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
            const MachineState translated = run_call(batch.exe, k, 0, false, Devices::Timers);
            const MachineState interpreted = run_call(batch.exe, k, 0, true, Devices::Timers);
            // A program both ways stopped by the cycle budget stopped at the
            // same charge, in a block: everything but the pc compares.
            std::string what;
            if (translated.finished != interpreted.finished)
                what = std::string("finished: only the ") + (translated.finished ? "interpreted" : "translated") +
                       " run did not return within the cycle budget";
            else if (translated.finished)
                what = difftest::compare(translated, interpreted);
            else
                what = difftest::compare(without_pc(translated), without_pc(interpreted));
            by_interpreter += interpreted.interpreted_insns;
            compiled_in_interpreted_runs += interpreted.compiled_runs;
            in_translated_runs += translated.interpreted_insns;
            report.push_back({{"name", name},
                              {"ok", what.empty()},
                              {"what", what},
                              {"interpreted_in_translated_run", translated.interpreted_insns},
                              {"interpreted", interpreted.interpreted_insns},
                              {"cycles", translated.cycles},
                              {"peek", peek(translated, peek_at)}});
            if (!what.empty() && ++failures <= 20)
                ADD_FAILURE() << name << " (program " << k << " of " << manifest << "): " << what;
        }
        difftest::batch_unload();
    }
    EXPECT_EQ(failures, 0u) << "of " << programs << " programs";
    // The two ways really differ: the interpreted runs interpreted every
    // word, the translated runs mostly ran compiled code.
    EXPECT_GT(by_interpreter, 0u);
    EXPECT_EQ(compiled_in_interpreted_runs, 0u);
    EXPECT_LT(in_translated_runs, by_interpreter / 4) << "the translated runs ran compiled code";
    if (const char *path = std::getenv("VELMORANT_DIFFTEST_REPORT"))
        write_report(path, report);
}

} // namespace
