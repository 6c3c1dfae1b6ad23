// Tool discovery: the smoke test of real packs, the build driver rules,
// where the bin folder in force comes from, what activation publishes,
// Python, and the two process runners.
#include "codegen_fixture.h"

#include <sys/wait.h>

#include <cerrno>
#include <functional>

namespace {

using namespace codegen_test;

class CodegenTools : public CodegenTest {};

TEST_F(CodegenTools, SmokeTestOfPacksMadeFromTheSystemTools)
{
    struct Case {
        const char *what;
        // By the rows below, the four flags are the build driver, the compiler, the linker and
        // whether the compiler can build; the defaults of {} make a whole pack.
        PackTools tools;
        int healthy;
    } cases[] = {
        {"whole", {}, 1},
        {"no linker", {true, true, false, true}, 0},
        {"no compiler", {true, false, true, true}, 0},
        {"no build driver", {false, true, true, true}, 0},
        {"compiler that cannot build", {true, true, true, false}, 0},
    };
    for (const Case &c : cases) {
        // A folder per row keeps tools of one pack from completing another. Most of the names hold
        // spaces, so the smoke test has to cope with those in a path.
        const fs::path root = dir / "packs" / c.what;
        make_pack(root, "1.0.14", c.tools);
        EXPECT_EQ(toolchain_bin_is_healthy((root / "bin").c_str()), c.healthy) << c.what;
    }
    // No pack was made at this path, so a bin folder that does not exist must count as unhealthy
    // too.
    EXPECT_EQ(toolchain_bin_is_healthy((dir / "packs/none/bin").c_str()), 0);
    EXPECT_EQ(system_toolchain_is_healthy(), 1);
    // Checked last, so that it covers what the failed smoke tests leave behind as well as the
    // passing ones.
    EXPECT_TRUE(temp_folder_clean());
}

TEST_F(CodegenTools, ABuildDriverFoundOnlyOnPathIsNoPortableOne)
{
    EXPECT_EQ(find_cmake(), 1);
    // The driver is stored as the bare name, not as a path, which is how a find on PATH differs
    // from one in a pack.
    EXPECT_STREQ(g_codegen.cmake, "cmake");
    EXPECT_EQ(host_portable_cmake_ready(), 0);
}

TEST_F(CodegenTools, APackMeetingTheMinimumIsReady)
{
    // The two packs differ only in the last number, which puts the minimum just above 1.0.13 and
    // at most at 1.0.14.
    make_pack(dir / "new", "1.0.14");
    make_pack(dir / "old", "1.0.13");
    ::setenv("QUENLET_TOOLCHAIN_DIR", (dir / "old").c_str(), 1);
    EXPECT_EQ(host_portable_cmake_ready(), 0);
    // Emptied so that the second check starts without a bin folder stored from the old pack.
    g_codegen.toolchain_bin[0] = '\0';
    ::setenv("QUENLET_TOOLCHAIN_DIR", (dir / "new").c_str(), 1);
    EXPECT_EQ(host_portable_cmake_ready(), 1);
    EXPECT_EQ(std::string(g_codegen.cmake), (dir / "new/bin/cmake").string());
}

TEST_F(CodegenTools, TheBinFolderInForce)
{
    make_pack(dir / "reported", "1.0.14");
    make_pack(dir / "variable/inner", "1.0.14"); // wrapped one level down
    make_pack(dir / "pointed", "1.0.14");
    make_pack(project() / "toolchain", "1.0.14");
    make_pack(cache() / "latest", "1.0.14");
    make_pack(cache() / "offline", "1.0.14");
    // The trailing space, carriage return and newline have to be trimmed, or the pointed/bin step
    // would not compare equal.
    write_text(project() / "toolchain/.velmorant-bin", (dir / "pointed/bin").string() + " \r\n");
    codegen_copy(g_codegen.cli_toolchain_bin, (dir / "reported/bin").c_str());
    ::setenv("TXO_TOOLCHAIN_DIR", (dir / "variable").c_str(), 1);
    // All the sources exist at the start. Each step names the folder that wins now, then takes
    // that source away so that the next in rank shows. The order of the rows is therefore the
    // order of precedence, and a new source belongs at its rank.
    struct Step {
        const char *expected;
        std::function<void()> next;
    } steps[] = {
        {"reported/bin", [&] { g_codegen.cli_toolchain_bin[0] = '\0'; }},
        {"variable/inner/bin", [&] { ::unsetenv("TXO_TOOLCHAIN_DIR"); }},
        {"pointed/bin", [&] { fs::remove(project() / "toolchain/.velmorant-bin"); }},
        {"project/toolchain/bin", [&] { fs::remove_all(project() / "toolchain"); }},
        {"cache/quenlet/latest/bin", [&] { fs::remove_all(cache() / "latest"); }},
        {"cache/quenlet/offline/bin", [&] { fs::remove_all(cache() / "offline"); }},
        {"", nullptr},
    };
    for (const Step &s : steps) {
        char bin[1400] = {};
        const int found = resolve_toolchain_bin(bin, sizeof bin);
        // The last row has no source left to remove. Leaving here also keeps the empty
        // std::function from being called, which would throw.
        if (!s.next) {
            EXPECT_EQ(found, 0) << bin;
            break;
        }
        EXPECT_EQ(found, 1) << s.expected;
        EXPECT_EQ(std::string(bin), (dir / s.expected).string());
        s.next();
    }
}

TEST_F(CodegenTools, APackOneLevelDownIsFoundButNotOneMovedAside)
{
    // The pack itself is complete, so only its folder's name can keep it from being found.
    make_pack(cache() / "1.0.20.broken", "1.0.20");
    char bin[1400];
    EXPECT_EQ(resolve_toolchain_bin(bin, sizeof bin), 0);
    make_pack(cache() / "1.0.21", "1.0.21");
    EXPECT_EQ(resolve_toolchain_bin(bin, sizeof bin), 1);
    EXPECT_EQ(std::string(bin), (cache() / "1.0.21/bin").string());
}

TEST_F(CodegenTools, ActivationPublishesThePack)
{
    make_pack(dir / "tc", "1.0.14");
    // An empty file is enough: activation has to publish its path without running it.
    write_text(dir / "tc/python/bin/python3", "");
    ::setenv("QUENLET_TOOLCHAIN_DIR", (dir / "tc/").c_str(), 1); // a trailing separator
    ::unsetenv("PATH");
    activate_toolchain_path();
    // Without the trailing separator, which must not survive into any of the published values.
    const std::string root = (dir / "tc").string();
    EXPECT_EQ(std::string(g_codegen.toolchain_bin), (dir / "tc/bin").string());
    // PATH was unset, so there are exactly two entries and no colon at the end; an empty entry
    // would mean the current folder.
    EXPECT_EQ(std::string(std::getenv("PATH")), root + "/python/bin:" + root + "/bin");
    EXPECT_EQ(std::string(std::getenv("QUENLET_PYTHON")), root + "/python/bin/python3");
    EXPECT_EQ(std::string(std::getenv("QUENLET_TOOLCHAIN_DIR")), root);
    EXPECT_EQ(std::string(std::getenv("ZLIB_ROOT")), root);
    EXPECT_EQ(std::string(std::getenv("CMAKE_PREFIX_PATH")), root);

    // With the Python folder gone, the second activation may put only the pack's bin folder in
    // front of PATH.
    fs::remove_all(dir / "tc/python");
    ::setenv("PATH", "/usr/bin", 1);
    ::setenv("CMAKE_PREFIX_PATH", "/opt/a", 1);
    activate_toolchain_path();
    EXPECT_EQ(std::string(std::getenv("PATH")), root + "/bin:/usr/bin");
    EXPECT_EQ(std::string(std::getenv("CMAKE_PREFIX_PATH")), root + ":/opt/a");

    // The pack already stands in the middle of the list, so activation must neither add it again
    // nor move it to the front.
    const std::string longer = "/opt/a:" + root + ":/opt/b";
    ::setenv("CMAKE_PREFIX_PATH", longer.c_str(), 1);
    activate_toolchain_path();
    EXPECT_EQ(std::string(std::getenv("CMAKE_PREFIX_PATH")), longer);
}

TEST_F(CodegenTools, ActivationWithoutAPackChangesNothing)
{
    ::setenv("PATH", "/usr/bin", 1);
    activate_toolchain_path();
    EXPECT_STREQ(g_codegen.toolchain_bin, "");
    EXPECT_STREQ(std::getenv("PATH"), "/usr/bin");
    EXPECT_EQ(std::getenv("ZLIB_ROOT"), nullptr);
}

TEST_F(CodegenTools, PythonFromTheVariablesThePackOrThePath)
{
    write_text(dir / "bin/my-python", "");
    ::setenv("QUENLET_PYTHON", (dir / "missing-python").c_str(), 1);
    ::setenv("PYTHON", (dir / "bin/my-python").c_str(), 1);
    // QUENLET_PYTHON names a file that does not exist, so the search passes over it and goes on to
    // PYTHON.
    EXPECT_EQ(find_python(), 1);
    EXPECT_EQ(std::string(g_codegen.python), (dir / "bin/my-python").string());

    ::unsetenv("PYTHON");
    make_pack(dir / "tc", "1.0.14");
    write_text(dir / "tc/python/python3", "");
    ::setenv("QUENLET_TOOLCHAIN_DIR", (dir / "tc").c_str(), 1);
    // The Python found before is still stored, and the pack's has to replace it. This one lies
    // directly in python/, not in python/bin.
    EXPECT_EQ(find_python(), 1);
    EXPECT_EQ(std::string(g_codegen.python), (dir / "tc/python/python3").string());

    ::unsetenv("QUENLET_TOOLCHAIN_DIR");
    // The pack's Python still exists on disk, so its stored path would satisfy the last check even
    // if the new search found nothing.
    g_codegen.python[0] = '\0';
    if (psx::process_find_on_path("python3").empty())
        GTEST_SKIP() << "no python3 on PATH";
    EXPECT_EQ(find_python(), 1);
    EXPECT_TRUE(codegen_is_file(g_codegen.python)) << g_codegen.python;
}

TEST_F(CodegenTools, CaptureKeepsTheFirstLineAndEndsALingeringChild)
{
    char line[64];
    // The doubled backslashes reach printf as escapes, which it expands itself. The carriage
    // return has to go along with the newline.
    EXPECT_EQ(codegen_capture_first_line({"printf", "first\\r\\nsecond\\n"}, line, sizeof line), 1);
    EXPECT_STREQ(line, "first");
    // Five bytes hold four characters and the terminator; a line cut short still counts as
    // captured.
    EXPECT_EQ(codegen_capture_first_line({"printf", "0123456789"}, line, 5), 1);
    EXPECT_STREQ(line, "0123");
    // An empty first line counts as nothing captured.
    EXPECT_EQ(codegen_capture_first_line({"printf", "\\n"}, line, sizeof line), 0);
    EXPECT_EQ(codegen_capture_first_line({"velmorant-no-such-program"}, line, sizeof line), 0);

    // A child that prints nothing and does not end is killed at the limit.
    EXPECT_EQ(codegen_capture_first_line({"sleep", "30"}, line, sizeof line, 200), 0);
    int status = 0;
    errno = 0;
    // With WNOHANG, a child still running would give 0 and one that ended without being reaped
    // would give its pid. Only -1 with ECHILD proves that no child is left.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(CodegenTools, RunWaitReportsTheExitCode)
{
    int code = -1;
    // The result 1 says that the program ran, whatever its exit code; a program that cannot be
    // started gives 0.
    EXPECT_EQ(codegen_run_wait({"sh", "-c", "exit 3"}, &code, true), 1);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(codegen_run_wait({"velmorant-no-such-program"}, &code), 0);
}

TEST_F(CodegenTools, MkdirP)
{
    EXPECT_EQ(mkdir_p((dir / "a/b/c").c_str()), 1);
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    // A folder that is already there is a success, while a plain file of that name, below, is not.
    EXPECT_EQ(mkdir_p((dir / "a/b/c").c_str()), 1);
    write_text(dir / "file", "");
    EXPECT_EQ(mkdir_p((dir / "file").c_str()), 0);
    // A single name of 1400 characters is beyond what common file systems accept.
    EXPECT_EQ(mkdir_p((dir / std::string(1400, 'x')).c_str()), 0);
    EXPECT_EQ(mkdir_p(""), 0);
}

} // namespace
