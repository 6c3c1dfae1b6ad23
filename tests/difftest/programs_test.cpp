// Every guest program of the tree that is called like a function (the test
// programs of demo/tests built with the call start-up code) runs alike
// translated and interpreted: each of its calls, from a freshly booted
// machine with the console's devices, leaves the same CPU, coprocessors,
// RAM, scratchpad, VRAM, SPU RAM, I/O writes and guest clock both ways.
//
// The programs are listed in VELMORANT_DIFFTEST_PROGRAMS (a file, one
// program a line: name, program, translation library and its calls as
// a0:a1 pairs separated by ',', the fields separated by '|').
#include "batch.h"
#include "call_fixture.h"

#include "overlay/interp.h"

#include <fstream>
#include <sstream>

namespace {

using difftest::MachineState;

struct Call {
    uint32_t a0 = 0, a1 = 0;
};

struct Program {
    std::string name, exe, library;
    std::vector<Call> calls;
};

std::vector<Program> programs()
{
    std::vector<Program> out;
    std::ifstream in(VELMORANT_DIFFTEST_PROGRAMS);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Program p;
        std::string calls, call;
        if (!std::getline(fields, p.name, '|') || !std::getline(fields, p.exe, '|') ||
            !std::getline(fields, p.library, '|') || !std::getline(fields, calls, '|'))
            continue;
        std::istringstream list(calls);
        while (std::getline(list, call, ',')) {
            const size_t colon = call.find(':');
            p.calls.push_back({static_cast<uint32_t>(std::stoul(call.substr(0, colon), nullptr, 0)),
                               static_cast<uint32_t>(std::stoul(call.substr(colon + 1), nullptr, 0))});
        }
        out.push_back(p);
    }
    return out;
}

class ProgramsDiffTest : public difftest::CallFixture {
protected:
    void TearDown() override
    {
        difftest::batch_unload();
        CallFixture::TearDown();
    }
};

TEST_F(ProgramsDiffTest, TreeProgramsRunAlikeTranslatedAndInterpreted)
{
    const std::vector<Program> list = programs();
    ASSERT_FALSE(list.empty()) << "no programs listed in " << VELMORANT_DIFFTEST_PROGRAMS;
    for (const Program &program : list) {
        const test_support::ExeImage exe = test_support::read_exe(program.exe);
        ASSERT_FALSE(exe.payload.empty()) << program.exe;
        const std::string error = difftest::library_load(program.library);
        ASSERT_TRUE(error.empty()) << error;
        interp_decode_cache_reset();
        for (const Call &call : program.calls) {
            SCOPED_TRACE(program.name + "(" + std::to_string(call.a0) + ", " + std::to_string(call.a1) + ")");
            const MachineState translated = run_call(exe, call.a0, call.a1, false, Devices::Console);
            const MachineState interpreted = run_call(exe, call.a0, call.a1, true, Devices::Console);
            ASSERT_TRUE(translated.finished) << "the translated call did not return";
            ASSERT_TRUE(interpreted.finished) << "the interpreted call did not return";
            EXPECT_GT(translated.compiled_runs, 0u) << "the translated call ran compiled code";
            EXPECT_EQ(interpreted.compiled_runs, 0u) << "the interpreted call ran none";
            EXPECT_EQ(difftest::compare(translated, interpreted), "");
        }
        difftest::batch_unload();
    }
}

} // namespace
