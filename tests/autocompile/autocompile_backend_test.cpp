// The backend: the compiler tier, the toolchain's hash, the command's
// checks with the sticky degraded reason, and the PATH probe.
#include "autocompile_fixture.h"

#include "overlay/capture/code_provider.h"

#include <cstdio>
#include <string>

namespace {

using test_support::AutocompileTest;
namespace fs = std::filesystem;

// One row of the tier table: the name from the settings, the name from the environment, whether a
// gcc was found, and the tier number expected. Tier 1 is gcc and 3 is tcc. The two auto names
// resolve to one of these, so 2 and 4 do not occur as an expected result.
struct TierCase {
    const char *configured; // null: no overlay_backend
    const char *env;        // PSX_OVERLAY_BACKEND, null: unset
    int gcc_available;
    int tier;
};

// The environment's name wins when it is known: "tcc" with "gcc" set gives 1, even with no gcc
// found, because an explicit name is not checked against gcc_available. An unknown or empty name
// there leaves the configured one in force ("gcc" with "turbo" gives 1). A configured name that is
// unknown, empty or null acts like "auto": 1 with gcc, 3 without. "auto-no-gcc" gives 3 even when
// gcc is there.
const TierCase kTiers[] = {
    {"tcc", "gcc", 0, 1},         {"tcc", "gcc", 1, 1},        {"auto-no-gcc", nullptr, 1, 3},
    {"auto", nullptr, 1, 1},      {"auto", nullptr, 0, 3},     {"turbo", nullptr, 1, 1},
    {"turbo", nullptr, 0, 3},     {nullptr, nullptr, 1, 1},    {"", nullptr, 0, 3},
    {"gcc", nullptr, 0, 1},       {"tcc", nullptr, 1, 3},      {"gcc", "turbo", 0, 1},
    {"tcc", "turbo", 1, 3},       {"auto-no-gcc", "", 1, 3},   {"gcc", "tcc", 1, 3},
    {"gcc", "auto-no-gcc", 1, 3}, {"tcc", "auto", 1, 1},       {"gcc", "auto", 0, 3},
};

TEST_F(AutocompileTest, TierFollowsTheConfiguredNameUnlessTheEnvironmentNamesAKnownOne)
{
    for (const TierCase &c : kTiers) {
        env.set("PSX_OVERLAY_BACKEND", c.env);
        const std::string what = std::string(c.configured ? c.configured : "(none)") + " / " +
                                 (c.env ? c.env : "(unset)") + " / gcc " + std::to_string(c.gcc_available);
        EXPECT_EQ(overlay_backend_resolve(c.configured, c.gcc_available), c.tier) << what;
        // Reads back the tier that the resolve call just stored, so it must follow that call. The
        // provider's init has to reach the same answer from the same inputs.
        EXPECT_EQ(overlay_backend_active(), c.tier) << what;
        EXPECT_EQ(code_provider_init(c.configured, c.gcc_available), c.tier) << what;
    }
}

TEST_F(AutocompileTest, TierNamesAndTheProvider)
{
    EXPECT_STREQ(overlay_backend_name(1), "gcc");
    EXPECT_STREQ(overlay_backend_name(2), "auto");
    EXPECT_STREQ(overlay_backend_name(3), "tcc");
    EXPECT_STREQ(overlay_backend_name(4), "auto-no-gcc");
    // A number outside the known tiers is named like auto instead of yielding null.
    EXPECT_STREQ(overlay_backend_name(9), "auto");
    code_provider_init("tcc", 0);
    const PsxCodeProvider *provider = code_provider_active();
    EXPECT_STREQ(provider->name, "gcc") << "one provider for every tier";
    // SetUp reset the compiler and no command was configured since, so the provider has nothing to
    // start whatever tier was chosen.
    EXPECT_EQ(provider->configured(), 0);
    EXPECT_EQ(provider->request(), 0) << "nothing to run";
    EXPECT_EQ(provider->busy(), 0);
    // Has no result to check: polling without a job must simply return.
    provider->poll();
}

TEST_F(AutocompileTest, ToolchainHeaderMustNameTheRuntimesHash)
{
    // In decimal this is 305441741, which the second case below writes without prefix or suffix,
    // so the header's value has to be compared as a number and not as text.
    constexpr uint32_t kHash = 0x1234abcd;
    struct Case {
        const char *header; // null: no header file
        int usable;
    };
    // Only a hash that can be read and differs makes the toolchain unusable. A header without the
    // define, a define without a value and a missing header prove no mismatch and pass.
    const Case cases[] = {
        {"#define PSX_OVERLAY_CODEGEN_HASH 0x1234abcdu\n", 1},
        {"#define PSX_OVERLAY_CODEGEN_HASH 305441741\n", 1},
        {"#define PSX_OVERLAY_CODEGEN_HASH 0x1234abce\n", 0},
        {"#define PSX_OVERLAY_CODEGEN_HASH 7\n", 0},
        {"/* no hash here */\n", 1},
        {"#define PSX_OVERLAY_CODEGEN_HASH\n", 1},
        {nullptr, 1},
    };
    for (const Case &c : cases) {
        autocompile_reset();
        const fs::path include = dir / "include";
        // Clears the header of the case before, otherwise the null case would still find one.
        fs::remove_all(include);
        if (c.header)
            test_files::write_text(include / "overlay_codegen_hash.h", c.header);
        const std::string what = c.header ? c.header : "(no header)";
        EXPECT_EQ(autocompile_check_toolchain_hash(include.c_str(), kHash), c.usable) << what;
        const char *reason = autocompile_degraded_reason();
        // A reason exists exactly when the check refused. This holds for each case only because
        // the loop starts with a reset: the reason is sticky and would carry over from a refused
        // case to the next usable one.
        EXPECT_EQ(reason != nullptr, !c.usable) << what;
        if (reason) {
            EXPECT_NE(std::string(reason).find("but this runtime was built with 0x1234abcd"), std::string::npos)
                << reason;
        }
    }
    EXPECT_EQ(autocompile_check_toolchain_hash(nullptr, kHash), 1);
    EXPECT_EQ(autocompile_check_toolchain_hash((dir / "include").c_str(), 0), 1) << "no runtime hash, no check";
}

TEST_F(AutocompileTest, CommandOfTheLimitIsTakenOneLongerIsRefused)
{
    const std::string base = "true ";
    // Lengths are counted without the terminating zero: "true " is 5 characters, so 8186 or 8187
    // times 'x' follow. The refused command must be dropped whole, since a cut one would run
    // something else.
    for (size_t length : {size_t{8191}, size_t{8192}}) {
        autocompile_reset();
        const std::string command = base + std::string(length - base.size(), 'x');
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        autocompile_configure(command.c_str(), dir.path().c_str());
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(autocompile_configured(), length == 8191 ? 1 : 0) << length;
        EXPECT_EQ(err.find("over the 8191-char limit; autocompile DISABLED") != std::string::npos, length == 8192)
            << err;
        EXPECT_EQ(g_autocompile.cwd, dir.path().string()) << "the working folder is kept either way";
    }
}

TEST_F(AutocompileTest, PathOptionsResolveFromTheWorkingFolder)
{
    // An empty file will do, because the option's check asks whether the path exists and does not
    // run it.
    test_files::write_text(dir / "tools" / "gen", "");
    struct Case {
        std::string command;
        std::string resolved; // empty: no degraded reason
    };
    const std::string abs_missing = (dir / "absent").string();
    // A relative value is joined to the working folder, so tools/none is reported as the scratch
    // folder's tools/none. An absolute path is reported as written, and a drive letter counts as
    // absolute here too. Blanks around the equals sign and quotes around the value are accepted,
    // and an empty value is not checked.
    const Case cases[] = {
        {"true --vidazeiler=tools/gen", ""},
        {"true --vidazeiler = \"tools/gen\" --runtime-include tools", ""},
        {"true --vidazeiler=tools/none", (dir / "tools/none").string()},
        {"true --runtime-include " + abs_missing, abs_missing},
        {"true --vidazeiler C:/absent", "C:/absent"},
        {"true --vidazeiler=", ""},
    };
    for (const Case &c : cases) {
        autocompile_reset();
        testing::internal::CaptureStdout();
        autocompile_configure(c.command.c_str(), dir.path().c_str());
        const std::string out = testing::internal::GetCapturedStdout();
        const char *reason = autocompile_degraded_reason();
        EXPECT_EQ(autocompile_configured(), 1) << "a degraded command stays configured";
        if (c.resolved.empty()) {
            EXPECT_EQ(reason, nullptr) << c.command << ": " << reason;
            continue;
        }
        ASSERT_NE(reason, nullptr) << c.command;
        EXPECT_NE(std::string(reason).find("(resolved to \"" + c.resolved + "\")"), std::string::npos) << reason;
        EXPECT_NE(out.find("velmorant: WARNING: overlay autocompile --"), std::string::npos) << out;
    }
}

TEST_F(AutocompileTest, FirstDegradedReasonStays)
{
    testing::internal::CaptureStdout();
    // Two faults in one command: the interpreter is not on PATH and the generator is missing. The
    // interpreter is checked first, so its text is the one kept, while the other only reaches the
    // log.
    autocompile_configure("no-such-interpreter-here --vidazeiler missing/gen", dir.path().c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    EXPECT_EQ(std::string(autocompile_degraded_reason()),
              "overlay autocompile interpreter \"no-such-interpreter-here\" does not resolve on PATH; every compile "
              "run will fail and overlay execution will stay in the interpreter.");
    EXPECT_NE(out.find("overlay autocompile --vidazeiler \"missing/gen\" does not exist"), std::string::npos)
        << "the later check still warns: " << out;
    autocompile_set_degraded("%s", "later");
    EXPECT_NE(std::string(autocompile_degraded_reason()), "later");
    EXPECT_NE(status().find("\"degraded\":1,\"degraded_reason\":\"overlay autocompile interpreter \\\"no-such"),
              std::string::npos)
        << status();
}

TEST_F(AutocompileTest, InterpreterFoundOnPathIsNamed)
{
    testing::internal::CaptureStdout();
    autocompile_configure("sh -c true", dir.path().c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(autocompile_degraded_reason(), nullptr);
    // The slash after the colon shows that the bare name sh was replaced by the absolute path
    // found on PATH.
    EXPECT_NE(out.find("velmorant: overlay autocompile interpreter: /"), std::string::npos) << out;
}

// A folder whose path has exactly length characters, made inside base.
fs::path folder_of_length(const fs::path &base, size_t length)
{
    // Adds names of at most 200 characters, as file systems commonly limit one name to 255. From a
    // base of 30 to a length of 479: 200 gives 231, 200 more gives 432, and 46 completes 479, each
    // step counting one separator. A base already that long comes back unchanged.
    fs::path p = base;
    while (p.string().size() < length) {
        const size_t left = length - p.string().size() - 1;
        p /= std::string(std::min<size_t>(left, 200), 'd');
    }
    fs::create_directories(p);
    return p;
}

TEST_F(AutocompileTest, PathEntriesOf480CharactersAreNotProbed)
{
    for (size_t length : {size_t{479}, size_t{480}}) {
        autocompile_reset();
        const fs::path folder = folder_of_length(dir / std::to_string(length), length);
        ASSERT_EQ(folder.string().size(), length);
        test_files::write_text(folder / "cc", "");
        fs::permissions(folder / "cc", fs::perms::owner_all);
        // Replaces the whole PATH, so the machine's own compiler cannot answer. The colons at both
        // ends make empty entries, which must not end the search.
        env.set("PATH", (":" + folder.string() + ":").c_str());
        EXPECT_EQ(autocompile_toolchain_available(), length == 479 ? 1 : 0) << length;
        env.set("PATH", "");
        EXPECT_EQ(autocompile_toolchain_available(), length == 479 ? 1 : 0) << "the answer is kept";
    }
    // Without this reset the kept answer would be returned and the empty PATH would not be probed
    // at all.
    autocompile_reset();
    EXPECT_EQ(autocompile_toolchain_available(), 0) << "an empty PATH has no compiler";
}

} // namespace
