/*
 * Runs the current test a second time in a child process with its own network namespace and turns
 * the child's exit code into a result. An environment variable tells the two apart: the parent
 * adds it, and the child finds it and goes straight on to the test body. A trial run of unshare
 * comes first, so that a host forbidding namespaces counts as unavailable and not as a failed
 * test.
 */
#include "own_network.h"

#include "platform/process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

extern char **environ;

namespace test_support {
namespace {

constexpr const char *kMarker = "VELMORANT_OWN_NETWORK=1";

bool marked()
{
    const char *v = std::getenv("VELMORANT_OWN_NETWORK");
    return v && std::strcmp(v, "1") == 0;
}

// This process's environment with the marker, without a report request (the
// outer run writes the report).
std::vector<std::string> child_environment()
{
    std::vector<std::string> env;
    // The lengths 13 and 22 include the equals sign, so longer names with the same beginning are
    // kept. Dropping an inherited marker leaves exactly one in the list.
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "GTEST_OUTPUT=", 13) != 0 && std::strncmp(*e, "VELMORANT_OWN_NETWORK=", 22) != 0)
            env.emplace_back(*e);
    env.emplace_back(kMarker);
    return env;
}

// The exit code of argv run with the environment, or -1 when it did not
// start or end by itself.
int run(const std::vector<std::string> &argv, const std::vector<std::string> &env, bool quiet)
{
    psx::ProcessStart how;
    how.environment = &env;
    if (quiet)
        how.out = how.err = psx::kProcessNull;
    const pid_t pid = psx::process_start(argv, how);
    int code = -1;
    if (pid < 0 || !psx::process_wait(pid, 120000, &code))
        return -1;
    return code;
}

} // namespace

OwnNetworkRun run_in_own_network(std::string *why)
{
    if (marked())
        return OwnNetworkRun::inside;
    const std::string unshare = psx::process_resolve_program("unshare");
    if (unshare.empty()) {
        *why = "no unshare program on PATH: fixed ports need a network namespace of their own";
        return OwnNetworkRun::unavailable;
    }
    const std::vector<std::string> env = child_environment();
    if (run({unshare, "-rn", "true"}, env, true) != 0) {
        *why = "unshare -rn is not permitted here: fixed ports need a network namespace of their own";
        return OwnNetworkRun::unavailable;
    }
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + t->test_suite_name() + "." + t->name();
    std::error_code ec;
    // Resolved here because the link itself, handed to unshare, would name unshare's own program
    // by the time it is followed.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    const int code = run({unshare, "-rn", self, filter}, env, false);
    if (code == 0)
        return OwnNetworkRun::passed;
    *why = "the run in its own network namespace failed (exit " + std::to_string(code) + ")";
    return OwnNetworkRun::failed;
}

} // namespace test_support
