// The selfmod programs translated (demo/tests/selfmod): the code they write
// into RAM is entered from compiled code through the dirty-RAM dispatcher,
// where the debug server's dirty-code break, the instruction log's freeze
// and the cycle watch see every entry; the written code's call back into
// compiled code goes through the interpreter's call bridge, which the
// call/return watch records.
#include "debug_command_runner.h"
#include "function_lockstep.h"
#include "guest_program.h"
#include "guest_test.h"
#include "selfmod.h"

#include "core/exec/host_hooks.h"
#include "core/time/video_timing.h"
#include "debug/debug_probes.h"
#include "debug/debug_rings.h"
#include "debug/debug_server.h"
#include "overlay/dirty_ram.h"
#include "overlay/interp_bridge.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;
using test_debug::run_command;

constexpr uint32_t kCodeEnd = SELFMOD_CODE_BUFFER + 0x20u;
constexpr uint64_t kFrame = 9;

std::string hex8(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

uint32_t word_of(const Json &text)
{
    return static_cast<uint32_t>(std::stoul(text.get<std::string>(), nullptr, 16));
}

void reset_watches()
{
    debug_rings_reset();
    debug_probes_reset();
    g_callret_lo = g_callret_hi = 0;
    g_callret_seq = 0;
    g_insn_freeze_addr = g_insn_freeze_nth = g_insn_freeze_count = g_insn_log_frozen = 0;
}

class SelfmodWatches : public test_support::GuestProgramTest {
protected:
    void SetUp() override
    {
        GuestProgramTest::SetUp();
        ASSERT_TRUE(load_program(VELMORANT_SELFMOD_TESTS_EXE));
        keep_translated_text();
        PsxHostHooks hooks{};
        hooks.debug_dirty_break = debug_server_dirty_break_maybe_pause;
        psx_host_hooks_install(&hooks);
        reset_watches();
        frame_ = s_frame_count;
        s_frame_count = kFrame;
    }
    void TearDown() override
    {
        s_frame_count = frame_;
        reset_watches();
        psx_host_hooks_install(nullptr);
        GuestProgramTest::TearDown();
    }

    // Runs main(which) and returns its words (empty when it did not finish).
    std::vector<uint32_t> run_words(uint32_t which)
    {
        std::vector<uint32_t> words;
        if (!run(which) || guest_word(GUEST_RESULT_ADDRESS + 4) != GUEST_RESULT_DONE)
            return words;
        const uint32_t n = guest_word(GUEST_RESULT_ADDRESS);
        for (uint32_t i = 0; i < n && i < GUEST_RESULT_MAX; ++i)
            words.push_back(guest_word(GUEST_RESULT_ADDRESS + 8 + 4 * i));
        return words;
    }

    bool in_text(uint32_t address) const
    {
        const uint32_t phys = address & 0x1FFFFFFFu;
        return phys >= exe_.phys() && phys < exe_.phys() + exe_.size();
    }

    static std::vector<uint32_t> call_out_words()
    {
        std::vector<uint32_t> words;
        for (uint32_t x = 0; x < SELFMOD_CALL_OUT_CALLS; ++x)
            words.push_back(selfmod_call_out(x));
        return words;
    }

    uint64_t frame_ = 0;
};

TEST_F(SelfmodWatches, EveryEntryOfTheWrittenCodeIsSeenByTheDispatcher)
{
    char line[160];
    std::snprintf(line, sizeof line, "{\"cmd\":\"dirty_break_range\",\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}",
                  SELFMOD_CODE_BUFFER, kCodeEnd);
    ASSERT_EQ(Json::parse(run_command(line))["ok"], true);
    std::snprintf(line, sizeof line, "{\"cmd\":\"insn_freeze\",\"addr\":\"0x%08X\",\"nth\":2}", SELFMOD_CODE_BUFFER);
    run_command(line);
    std::snprintf(line, sizeof line, "{\"cmd\":\"cyc_watch\",\"pc\":\"0x%08X\"}", SELFMOD_CODE_BUFFER);
    run_command(line);

    EXPECT_EQ(run_words(SELFMOD_CALL_OUT), call_out_words());

    const Json state = Json::parse(run_command("dirty_break_state"));
    EXPECT_EQ(state["active"], false) << "the break is one-shot";
    EXPECT_EQ(state["hits"], 1);
    EXPECT_EQ(state["target"], hex8(SELFMOD_CODE_BUFFER));
    EXPECT_TRUE(in_text(word_of(state["ra"]))) << "the caller is compiled code of the text: " << state["ra"];
    EXPECT_EQ(state["a0"], "0x00000000") << "the first call";
    EXPECT_TRUE(in_text(word_of(state["a1"]))) << "the callee handed over";
    EXPECT_EQ(state["frame"], kFrame);
    EXPECT_EQ(state["paused"], false);

    const Json freeze = Json::parse(run_command("insn_freeze_status"));
    EXPECT_EQ(freeze["count"], SELFMOD_CALL_OUT_CALLS);
    EXPECT_EQ(freeze["frozen"], 1) << "frozen at the second entry";

    const Json watch = Json::parse(run_command("cyc_watch_dump"));
    EXPECT_EQ(watch["hits"], SELFMOD_CALL_OUT_CALLS);
    ASSERT_EQ(watch["entries"].size(), SELFMOD_CALL_OUT_CALLS);
    EXPECT_LT(watch["entries"][0]["cycles"].get<uint64_t>(), watch["entries"][1]["cycles"].get<uint64_t>());
}

TEST_F(SelfmodWatches, TheCallReturnWatchRecordsTheWrittenCodesCallIntoTheText)
{
    char line[160];
    std::snprintf(line, sizeof line, "{\"cmd\":\"callret_watch\",\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}",
                  SELFMOD_CALL_OUT_SITE, SELFMOD_CALL_OUT_SITE + 4);
    ASSERT_EQ(Json::parse(run_command(line))["armed"], true);

    EXPECT_EQ(run_words(SELFMOD_CALL_OUT), call_out_words());

    const Json dump = Json::parse(run_command("callret_watch"));
    EXPECT_EQ(dump["total"], SELFMOD_CALL_OUT_CALLS);
    ASSERT_EQ(dump["entries"].size(), SELFMOD_CALL_OUT_CALLS);
    for (uint32_t x = 0; x < SELFMOD_CALL_OUT_CALLS; ++x) {
        const Json &e = dump["entries"][x];
        EXPECT_EQ(e["pc"], hex8(SELFMOD_CALL_OUT_SITE)) << x;
        EXPECT_TRUE(in_text(word_of(e["tgt"]))) << e["tgt"];
        // Compiled code returning to a caller it was not called from natively
        // leaves the return address as the pc to go on at.
        EXPECT_EQ(e["path"], 3) << "compiled code that left its continuation";
        EXPECT_EQ(e["pc_a"], hex8(SELFMOD_CALL_OUT_SITE + 8));
        EXPECT_EQ(e["ra_b"], hex8(SELFMOD_CALL_OUT_SITE + 8)) << "linked before the call";
        EXPECT_EQ(e["ra_a"], e["ra_b"]) << "back through ra";
        EXPECT_EQ(e["sp_a"], e["sp_b"]) << "with the caller's sp";
        EXPECT_EQ(e["v0_a"], hex8(selfmod_callee_value(x)));
        EXPECT_EQ(e["bail"], 0);
        EXPECT_EQ(e["f"], kFrame);
    }
}

// Function lockstep over the programs: the compiled functions the written
// code calls through the interpreter's call bridge, replayed through the
// interpreter from the same registers, make the same accesses and leave the
// same registers, and every program still gives its words.
TEST_F(SelfmodWatches, FunctionLockstepFindsNoDivergenceInThePrograms)
{
    uint64_t checked = 0;
    for (uint32_t which = SELFMOD_PATCH; which <= SELFMOD_CALL_OUT; ++which) {
        std::vector<uint32_t> words;
        const test_support::FunctionLockstep lockstep =
            test_support::run_under_function_lockstep([&] { words = run_words(which); });
        EXPECT_FALSE(words.empty()) << "program " << which;
        EXPECT_EQ(lockstep.record.found, 0u) << "program " << which << ": " << lockstep.json;
        checked += lockstep.record.segments_checked;
        if (which == SELFMOD_CALL_OUT) {
            EXPECT_EQ(words, call_out_words());
        }
    }
    EXPECT_GE(checked, SELFMOD_CALL_OUT_CALLS) << "the calls out were replayed and compared";
}

} // namespace
