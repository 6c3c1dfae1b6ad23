// Background compiler tests: the compiler, the capture unit and the shard
// loader at their start-up state, a scratch folder for the cache, the
// capture file and the fake compile children, and helpers that run a job to
// its end.
#pragma once
#include "scoped_env.h"
#include "scratch_files.h"

#include "overlay/autocompile/autocompile_internal.h"

#include <gtest/gtest.h>

#include <string>

namespace test_support {

class AutocompileTest : public ::testing::Test {
protected:
    test_files::ScratchDir dir;
    ScopedEnv env;

    void SetUp() override;
    void TearDown() override;

    // Configures the command in the scratch folder, its cache "cache" there.
    void configure(const std::string &command);
    // Polls, as the presenter does once per frame, until the job is back to
    // idle (bounded); false when it never got there.
    static bool poll_until_idle();
    // Waits (bounded) until the job reaches state without polling.
    static bool wait_for_state(int state);
    // The status JSON's text.
    static std::string status();
    // A shell command that prints text as it stands.
    static std::string printing(const std::string &text);
};

} // namespace test_support
