// The inert netplay rollback interface: no session, and the few answers
// that keep a caller on its ordinary road.
#include "savestate/netplay_rollback.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(NetplayRollback, AnswersAsWithoutASession)
{
    EXPECT_EQ(psx_netplay_rb_active(), 0);
    EXPECT_EQ(psx_netplay_rb_is_resimulating(), 0);
    EXPECT_EQ(psx_netplay_rb_load_pending(), 0);
    // The value is arbitrary but not zero, so a write through the pointer would show in the check
    // that follows.
    uint32_t pc = 0x1234;
    EXPECT_EQ(psx_netplay_rb_recover_null_pc(nullptr, &pc), 0u);
    EXPECT_EQ(pc, 0x1234u) << "nothing written";
    EXPECT_EQ(np_sched_wire_for_sim(0xDEADBEEFu), 0xDEADBEEFu);
    EXPECT_EQ(np_sched_real_delay_enabled(), 1);
    EXPECT_STREQ(np_sched_admit_stall_tag(), "");
}

TEST(NetplayRollback, ARemoteMissNamesItsStubReasonOnlyWhereAsked)
{
    // The reason pointer is optional: null is accepted, and the answer is 1 with or without it.
    EXPECT_EQ(np_sched_on_remote_miss(1, 2, 3, 4, 5, nullptr), 1);
    const char *reason = nullptr;
    EXPECT_EQ(np_sched_on_remote_miss(1, 2, 3, 4, 5, &reason), 1);
    EXPECT_STREQ(reason, "stub");
}

TEST(NetplayRollback, ThePresentDigestContextIsACopyWithPcZero)
{
    CPUState src{}, dst{};
    // The source pc is not zero, so the zero in the copy comes from the call and not from the
    // input.
    src.pc = 0x80010000u;
    src.gpr[4] = 7;
    src.cop0[12] = 0x401u;
    psx_netplay_rb_cpu_for_present_digest(&dst, &src);
    EXPECT_EQ(dst.pc, 0u);
    EXPECT_EQ(dst.gpr[4], 7u);
    EXPECT_EQ(dst.cop0[12], 0x401u);
    CPUState untouched{};
    untouched.pc = 5;
    // With either pointer null the call writes nothing, so pc keeps its 5.
    psx_netplay_rb_cpu_for_present_digest(&untouched, nullptr);
    psx_netplay_rb_cpu_for_present_digest(nullptr, &src);
    EXPECT_EQ(untouched.pc, 5u);
}

} // namespace
