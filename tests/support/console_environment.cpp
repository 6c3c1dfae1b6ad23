// Every test program runs on a console wired the way start-up wires it:
// devices behind the register window and on the time line, the overlay
// subsystem and the host services behind the core's hook tables.
#include "host/startup/console_wiring.h"

#include <gtest/gtest.h>

namespace {

class ConsoleEnvironment : public ::testing::Environment {
public:
    void SetUp() override { psx_console_wire(); }
};

const ::testing::Environment *const s_console_environment =
    ::testing::AddGlobalTestEnvironment(new ConsoleEnvironment);

} // namespace
