// The plan's main-executable writes at the game's entry and after state
// loads, the save-state content scope, live snapshot packages and the plan
// fingerprints.
#include "mods/mod_commit.h"
#include "mods/mod_exe_writes.h"
#include "mods/mod_fingerprint.h"
#include "mods/mod_runtime.h"

#include "bus_fixture.h"
#include "core/bus/code_tracking.h"
#include "devices/checksum/psx_checksum.h"
#include "overlay/patch_sites.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using VelmorantV4::ModResolution;
using VelmorantV4::state;

// The game's entry in the cached RAM segment; its physical address is 0x00010000.
constexpr uint32_t kEntry = 0x80010000u;
const std::string kFingerprint(64, 'f');

// Builds a guarded write whose address is a CPU address in the loaded executable.
ModResolution::Write main_write(uint32_t address, std::vector<uint8_t> expected, std::vector<uint8_t> bytes)
{
    ModResolution::Write w;
    w.target = VelmorantV4::ModPatchTarget::main_exe;
    w.address = address;
    w.expected = std::move(expected);
    w.bytes = std::move(bytes);
    return w;
}

// Runs the plan's writes against the emulated bus, with 16 known bytes, 0x10 to 0x1F, standing at
// kEntry + 0x100 as the stock code that the guards expect.
class ModExeWrites : public test_support::BusTest {
protected:
    void SetUp() override
    {
        // The bus comes up first because the stock bytes are stored through it; TearDown goes the
        // opposite way and takes it down last.
        BusTest::SetUp();
        VelmorantV4::mod_runtime_reset_for_tests();
        // One test raises this global, so it is cleared on both sides of a test; a value left over
        // would change the save-state scope.
        g_psx_mod_immediate_live = 0;
        std::string error;
        ASSERT_TRUE(VelmorantV4::mod_runtime_initialize(scratch / "mods", "GAME-1", kEntry, {}, &error)) << error;
        for (uint32_t k = 0; k < 16; ++k)
            psx_host_write_byte(kEntry + 0x100 + k, 0x10 + k);
    }
    void TearDown() override
    {
        g_psx_mod_immediate_live = 0;
        VelmorantV4::mod_runtime_reset_for_tests();
        BusTest::TearDown();
    }
    // The plan receives the bare pointer to the package, so the caller must keep the package alive
    // as long as the plan is used.
    void install(std::vector<ModResolution::Write> writes, const VelmorantV4::ModPackage *package = nullptr)
    {
        ModResolution r;
        r.ok = true;
        r.fingerprint = kFingerprint;
        r.writes = std::move(writes);
        if (package)
            r.packages.push_back(package);
        std::string error;
        ASSERT_TRUE(VelmorantV4::install_plan(r, false, false, &error)) << error;
    }
    static uint8_t ram(uint32_t address) { return static_cast<uint8_t>(psx_read_byte(address)); }
    // What one call prints on standard output and standard error.
    template <typename F> static std::pair<std::string, std::string> printed(F &&f)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        f();
        // Both captures have to be ended, or the next call of printed() would start a capture
        // while one is still running.
        std::string out = testing::internal::GetCapturedStdout();
        return {out, testing::internal::GetCapturedStderr()};
    }

    test_files::ScratchDir scratch;
};

TEST_F(ModExeWrites, GuardedWritesLandAtTheGamesEntryOnce)
{
    install({main_write(kEntry + 0x100, {0x10, 0x11}, {0xAA, 0xBB}), main_write(kEntry + 0x108, {0x18}, {0xCC})});
    auto [out, err] = printed([] { mod_runtime_on_dispatch(kEntry + 4); });
    EXPECT_EQ(out, "") << "not the entry";
    EXPECT_EQ(ram(kEntry + 0x100), 0x10);
    // The mask turns 0x80010000 into 0x00010000. The entry must be recognised by its physical
    // address, whichever segment the game jumps through.
    std::tie(out, err) = printed([] { mod_runtime_on_dispatch(kEntry & 0x1FFFFFFFu); });
    EXPECT_EQ(out, "velmorant: applied mod plan " + kFingerprint + "\n");
    EXPECT_EQ(ram(kEntry + 0x100), 0xAA);
    EXPECT_EQ(ram(kEntry + 0x101), 0xBB);
    EXPECT_EQ(ram(kEntry + 0x108), 0xCC);
    // Code compiled from the stock bytes must not run for this address any more, so the writes
    // have to mark the memory as changed.
    EXPECT_NE(dirty_ram_is_dirty(kEntry + 0x100), 0) << "the written code is no longer trusted";
    EXPECT_TRUE(state().writes_applied);
    // Puts the stock byte back so that the guard would match again; a second application would
    // show as 0xAA.
    psx_host_write_byte(kEntry + 0x100, 0x10);
    std::tie(out, err) = printed([] { mod_runtime_on_dispatch(kEntry); });
    EXPECT_EQ(out + err, "") << "applied once per boot";
    EXPECT_EQ(ram(kEntry + 0x100), 0x10);
}

TEST_F(ModExeWrites, AFailedGuardBootsUnmodifiedAndSaysWhere)
{
    // The first write's guard matches. In the second, 0x14 matches and 0x99 meets 0x15, so the
    // message names the failing byte, 0x80010105, and not the write's start.
    install({main_write(kEntry + 0x100, {0x10}, {0xAA}), main_write(kEntry + 0x104, {0x14, 0x99}, {0xBB, 0xBB})});
    auto [out, err] = printed([] { mod_runtime_on_dispatch(kEntry); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "velmorant: mod plan " + kFingerprint +
                       " rejected at 0x80010105 (expected-byte guard failed; booting unmodified)\n");
    EXPECT_EQ(ram(kEntry + 0x100), 0x10) << "no write of the plan";
    // The flag says that the plan has been dealt with for this boot, not that its bytes are in
    // RAM; it keeps the next dispatch from trying again.
    EXPECT_TRUE(state().writes_applied);
    std::tie(out, err) = printed([] { mod_runtime_on_dispatch(kEntry); });
    EXPECT_EQ(out + err, "") << "reported once";
}

TEST_F(ModExeWrites, APlanWithoutWritesIsAppliedSilently)
{
    install({});
    const auto [out, err] = printed([] { mod_runtime_on_dispatch(kEntry); });
    EXPECT_EQ(out + err, "");
    EXPECT_TRUE(state().writes_applied);
}

TEST_F(ModExeWrites, SparseFieldsWriteOnlyTheirBytes)
{
    // The guard checks all four bytes, but only the offsets 1 and 3 named by the fields are
    // stored.
    ModResolution::Write w = main_write(kEntry + 0x100, {0x10, 0x11, 0x12, 0x13}, {});
    w.fields = {{1, {0xA1}}, {3, {0xA3}}};
    install({w});
    mod_runtime_on_dispatch(kEntry);
    EXPECT_EQ(ram(kEntry + 0x100), 0x10);
    EXPECT_EQ(ram(kEntry + 0x101), 0xA1);
    EXPECT_EQ(ram(kEntry + 0x102), 0x12);
    EXPECT_EQ(ram(kEntry + 0x103), 0xA3);
}

TEST_F(ModExeWrites, AStateFromBeforeTheEntryWithThePlansBytesPassesItsGuards)
{
    install({main_write(kEntry + 0x100, {0x10, 0x11}, {0xAA, 0xBB})});
    // Byte 0x100 now holds the plan's value and byte 0x101 still the stock one. The guard has to
    // accept either value byte by byte, or this mixture would be refused.
    psx_host_write_byte(kEntry + 0x100, 0xAA); // the restored RAM holds one of the plan's own bytes
    auto [out, err] = printed([] { mod_runtime_on_savestate_loaded(); });
    EXPECT_EQ(out, "velmorant: reapplied mod plan " + kFingerprint + " after savestate restore\n");
    EXPECT_EQ(err, "");
    EXPECT_EQ(ram(kEntry + 0x101), 0xBB);
    EXPECT_TRUE(state().writes_applied);
    // 0x77 is neither the stock byte 0x11 nor the plan's 0xBB. The guards would refuse it, but
    // writes_applied is set by now and they are not consulted.
    psx_host_write_byte(kEntry + 0x101, 0x77);
    std::tie(out, err) = printed([] { mod_runtime_on_savestate_loaded(); });
    EXPECT_EQ(ram(kEntry + 0x101), 0xBB) << "once applied, a load stores the writes again unguarded";
}

TEST_F(ModExeWrites, AStateWhoseBytesAreNeitherStockNorThePlansIsRefused)
{
    install({main_write(kEntry + 0x100, {0x10, 0x11}, {0xAA, 0xBB})});
    // 0x55 is neither of the two accepted values, so the message points at this byte and the
    // matching byte before it stays stock.
    psx_host_write_byte(kEntry + 0x101, 0x55);
    const auto [out, err] = printed([] { mod_runtime_on_savestate_loaded(); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "velmorant: mod plan " + kFingerprint +
                       " rejected after savestate restore at 0x80010101 (expected-byte guard failed)\n");
    EXPECT_EQ(ram(kEntry + 0x100), 0x10);
    // Stays false, unlike after a failed guard at the entry.
    EXPECT_FALSE(state().writes_applied);
}

TEST_F(ModExeWrites, AnOwnViewSessionLeavesLoadedStatesAlone)
{
    install({main_write(kEntry + 0x100, {0x10}, {0xAA})});
    // With this flag set a loaded state gets no writes and no message, although the guard would
    // match.
    state().own_view = true;
    const auto [out, err] = printed([] { mod_runtime_on_savestate_loaded(); });
    EXPECT_EQ(out + err, "");
    EXPECT_EQ(ram(kEntry + 0x100), 0x10);
}

// ---- Save-state scope ----

TEST_F(ModExeWrites, TheScopeFollowsTheCatalogAndThePlan)
{
    // Both strings start filled so that the success below has to clear them.
    std::string scope = "old", error = "old";
    // Undoes the fixture's initialisation, which leaves the runtime as if no catalog had been
    // looked for.
    VelmorantV4::mod_runtime_reset_for_tests();
    EXPECT_TRUE(VelmorantV4::mod_runtime_savestate_scope(scope, &error)) << "no mods folder at all";
    EXPECT_EQ(scope, "");
    EXPECT_EQ(error, "");
    // A state file with this format version makes the initialisation fail. A catalog that failed
    // to load must refuse a scope, where one that was never there gives an empty scope.
    test_files::write_text(scratch / "mods" / "state.toml", "format_version = 3\n");
    EXPECT_FALSE(VelmorantV4::mod_runtime_initialize(scratch / "mods", "GAME-1", kEntry, {}, nullptr));
    EXPECT_FALSE(VelmorantV4::mod_runtime_savestate_scope(scope, &error));
    EXPECT_EQ(error, "Save-state mod catalog is unavailable");
    fs::remove(scratch / "mods" / "state.toml");
    // Initialised again but with no plan installed, which is the third situation and has its own
    // message.
    ASSERT_TRUE(VelmorantV4::mod_runtime_initialize(scratch / "mods", "GAME-1", kEntry, {}, nullptr));
    EXPECT_FALSE(VelmorantV4::mod_runtime_savestate_scope(scope, &error));
    EXPECT_EQ(error, "Save-state content plan has not been committed");
    // The error text is optional.
    EXPECT_FALSE(VelmorantV4::mod_runtime_savestate_scope(scope, nullptr));
}

// One package setting and plan fingerprint with the scope they must give.
struct ScopeCase {
    const char *name;
    std::string compatibility;
    std::string fingerprint;
    bool ok;
    std::string scope; // when ok
};

TEST_F(ModExeWrites, IsolatedPackagesScopeStatesByAVerifiedFingerprint)
{
    const std::string good = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    std::string upper = good;
    // Character 10 is the first 'a', so the string differs from the good one only in the case of
    // one digit.
    upper[10] = 'A';
    const std::vector<ScopeCase> cases = {
        {"shared", "shared", good, true, ""},
        {"isolated", "isolated", good, true, good},
        {"63 digits", "isolated", good.substr(1), false, ""},
        {"upper-case digit", "isolated", upper, false, ""},
    };
    for (const ScopeCase &c : cases) {
        SCOPED_TRACE(c.name);
        VelmorantV4::ModPackage package;
        package.id = "pkg";
        package.save_compatibility = c.compatibility;
        // Installs with the fixture's well-formed fingerprint. The case's own one is put into the
        // plan afterwards, so malformed values reach the scope check without having to pass
        // install_plan().
        install({}, &package);
        state().plan.fingerprint = c.fingerprint;
        std::string scope, error;
        EXPECT_EQ(VelmorantV4::mod_runtime_savestate_scope(scope, &error), c.ok);
        // The expected scope is empty for a shared package as well as for a failure; only the
        // return value tells the two apart.
        EXPECT_EQ(scope, c.scope);
        EXPECT_EQ(error, c.ok ? "" : "Isolated save states require a verified content plan");
        EXPECT_EQ(mod_runtime_snapshot_package_active("pkg"), 1);
        EXPECT_EQ(mod_runtime_snapshot_package_active("other"), 0);
        EXPECT_EQ(mod_runtime_snapshot_package_active(nullptr), 0);
        // The plan was given a pointer to this round's package, which is destroyed at the end of
        // the round, so the plan is emptied first.
        state().plan = {};
    }
}

TEST_F(ModExeWrites, LiveImmediateSelectorsHashTheScope)
{
    // No package asks for isolation, so the scope would be empty if the live selectors did not add
    // to it.
    install({});
    g_psx_mod_immediate_live = 1;
    // Rebuilds the hashed text independently: the tag and a newline, then the 64 selectors in
    // decimal, each followed by a comma, the last one too. A change of this format gives existing
    // states another scope.
    std::string text = std::string(VelmorantV4::kImmediateScopeTag) + "\n";
    for (uint32_t slot = 0; slot < 64; ++slot)
        text += std::to_string(psx_mod_immediate_select(slot)) + ",";
    uint8_t digest[32];
    psx_sha256_compute(text.data(), text.size(), digest);
    // Room for 64 hex digits and the terminator.
    char hex[65];
    psx_sha256_hex(digest, hex);
    std::string scope;
    ASSERT_TRUE(VelmorantV4::mod_runtime_savestate_scope(scope, nullptr));
    EXPECT_EQ(scope, hex);
}

// ---- Fingerprints ----

TEST_F(ModExeWrites, TheSessionFingerprintCheck)
{
    std::string error;
    // With no session fingerprint set there is nothing to compare, and the check passes.
    EXPECT_TRUE(VelmorantV4::mod_runtime_verify_session_plan_fp(&error)) << "outside netplay";
    const fs::path disc = scratch / "disc.iso";
    test_files::write_bytes(disc, std::vector<uint8_t>(2048, 9));
    // Besides returning the fingerprint this call records the disc as the measured one, which the
    // session checks below depend on.
    const std::string here = VelmorantV4::mod_runtime_plan_fingerprint_portable(disc, &error);
    ASSERT_EQ(here.size(), 64u) << error;
    EXPECT_EQ(state().measured_disc_path, disc);
    VelmorantV4::mod_runtime_set_session_plan_fp(here);
    EXPECT_TRUE(VelmorantV4::mod_runtime_verify_session_plan_fp(&error));
    const std::string host(64, '7');
    VelmorantV4::mod_runtime_set_session_plan_fp(host);
    EXPECT_FALSE(VelmorantV4::mod_runtime_verify_session_plan_fp(&error));
    // Only the first 16 digits of both fingerprints are shown.
    EXPECT_EQ(error, "this machine resolves the session's mods differently from the host (host " +
                         host.substr(0, 16) + ", here " + here.substr(0, 16) + ")");
    // After the reset no disc is measured, so there is no local fingerprint to show: the check
    // still fails, and its message ends before the digits.
    VelmorantV4::mod_runtime_reset_for_tests();
    VelmorantV4::mod_runtime_set_session_plan_fp(host);
    EXPECT_FALSE(VelmorantV4::mod_runtime_verify_session_plan_fp(&error));
    EXPECT_EQ(error, "this machine resolves the session's mods differently from the host");
}

TEST_F(ModExeWrites, AnUnmeasurableDiscHasNoPortableFingerprint)
{
    std::string error;
    EXPECT_EQ(VelmorantV4::mod_runtime_plan_fingerprint_portable(scratch / "missing.iso", &error), "");
    EXPECT_FALSE(error.empty());
    // A disc that could not be measured must not be recorded, or later reads would try to open it.
    EXPECT_TRUE(state().measured_disc_path.empty());
}

TEST_F(ModExeWrites, AResourceWithoutItsDigestIsNotVerified)
{
    // The two resources differ in their digest: 64 characters in the first, 63 in the second,
    // which is too short for a SHA-256. The message names the second, so the first has passed.
    std::vector<ModResolution::Resource> resources(2);
    resources[0] = {"p", "f", "ok", {}, "file", std::string(64, '1'),
                    std::make_shared<const std::vector<uint8_t>>(1, 0)};
    resources[1] = {"pkg", "feat", "art", {}, "file", std::string(63, '1'),
                    std::make_shared<const std::vector<uint8_t>>(1, 0)};
    std::string error;
    // An empty list has nothing left to verify and passes.
    EXPECT_TRUE(VelmorantV4::netplay_resources_verified({}, &error));
    EXPECT_TRUE(VelmorantV4::netplay_resources_verified({resources[0]}, &error));
    EXPECT_FALSE(VelmorantV4::netplay_resources_verified(resources, &error));
    EXPECT_EQ(error, "pkg/feat: netplay requires a verified size and SHA-256 for resource art");
}

} // namespace
