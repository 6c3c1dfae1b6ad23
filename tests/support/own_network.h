// Tests that bind fixed network ports run in a network namespace of their
// own, so that test programs running side by side never take each other's
// ports: the test runs itself again under "unshare -rn" (a user and a
// network namespace), filtered to itself, and passes when that run passes.
#pragma once

#include <string>

namespace test_support {

enum class OwnNetworkRun { inside, passed, failed, unavailable };

// inside: this process already is the run in its own namespace, so the
// test goes on with its body. Otherwise runs the current test again in a
// namespace of its own and tells how that went; *why says why it failed or
// could not run.
OwnNetworkRun run_in_own_network(std::string *why);

} // namespace test_support

// The first statement of such a test: the body then runs only in the
// namespace of its own; without one the test is skipped with the reason.
#define RUN_IN_OWN_NETWORK()                                                                                  \
    do {                                                                                                      \
        std::string own_network_why;                                                                          \
        switch (test_support::run_in_own_network(&own_network_why)) {                                         \
        case test_support::OwnNetworkRun::inside:                                                             \
            break;                                                                                            \
        case test_support::OwnNetworkRun::passed:                                                             \
            return;                                                                                           \
        case test_support::OwnNetworkRun::failed:                                                             \
            FAIL() << own_network_why;                                                                        \
        case test_support::OwnNetworkRun::unavailable:                                                        \
            GTEST_SKIP() << own_network_why;                                                                  \
        }                                                                                                     \
    } while (0)
