// The mod session: initialisation from the mods folder, commits and the
// installation of a resolved plan, whole or not at all.
#include "mods/mod_commit.h"
#include "mods/mod_commands.h"
#include "mods/mod_runtime.h"

#include "devices/checksum/psx_checksum.h"
#include "disc_fixtures.h"
#include "mod_package_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

namespace fs = std::filesystem;
using disc_fixtures::Bytes;
using VelmorantV4::ModResolution;
using VelmorantV4::state;

// One feature, one plugin and one folder resource. texture_game_id stays GAME-1 in every use,
// while the generated folder is named after the game id given to the initialisation, as the a.b to
// a_b case shows.
const std::string kTexturePackage = mod_fixture::feature("tex") + mod_fixture::plugin("tex", "psx.hd-textures") +
                                    "[[resource]]\nfeature = \"tex\"\nid = \"pack\"\nlabel = \"Pack\"\n"
                                    "format = \"folder\"\ntexture_game_id = \"GAME-1\"\n";

// The 65 characters hold the 64 hex digits of the 32-byte digest and the terminator. Returning hex
// builds a std::string, so the result doesn't depend on the local buffer.
std::string sha_hex(const uint8_t *data, size_t size)
{
    uint8_t digest[32];
    psx_sha256_compute(data, size, digest);
    char hex[65];
    psx_sha256_hex(digest, hex);
    return hex;
}

// Looks a counter up by name in a snapshot of the process's counters. A name that isn't there
// gives 0, so an expected 0 also holds when the counter was never recorded.
uint64_t counter(const char *name)
{
    const char *names[128] = {};
    uint64_t counts[128] = {};
    const int n = psx_mod_counters_snapshot(names, counts, nullptr, 128, nullptr);
    // The arrays hold 128 entries, so the second bound keeps the scan inside them even if n were
    // larger.
    for (int i = 0; i < n && i < 128; ++i)
        if (std::strcmp(names[i], name) == 0)
            return counts[i];
    return 0;
}

// The session behind state() is one global object shared by all tests in the process. The fixture
// resets it and the registered commands on both sides of a test, so that no plan, digest or
// provider carries over to the next one.
class ModSession : public mod_fixture::Store {
public:
    void SetUp() override
    {
        // The base goes first because dir is used below. TearDown runs in the reverse nesting: the
        // session is reset while the base fixture is still set up.
        Store::SetUp();
        VelmorantV4::mod_runtime_reset_for_tests();
        psx_mod_commands_reset();
        fs::create_directories(dir / "mods");
    }
    void TearDown() override
    {
        VelmorantV4::mod_runtime_reset_for_tests();
        psx_mod_commands_reset();
        Store::TearDown();
    }
    // Points the session at the fixture's mods folder. With the default empty disc path there is
    // no image to digest. An ASSERT that fails here leaves only this helper, so the calling test
    // carries on with whatever state the call left.
    void initialize(const std::string &game_id = "GAME-1", const fs::path &disc = {})
    {
        std::string error;
        ASSERT_TRUE(VelmorantV4::mod_runtime_initialize(dir / "mods", game_id, 0x80010000u, disc, &error)) << error;
    }
    fs::path write_disc(const std::string &name, const Bytes &bytes)
    {
        test_files::write_bytes(dir / name, bytes);
        return dir / name;
    }
    // A committed plan to check that refusals keep it.
    void commit_first_plan()
    {
        // Initialising again first makes the helper repeatable: a test whose plan was accepted can
        // call it to get the first plan back before it tries a refusal.
        initialize();
        ModResolution r;
        r.ok = true;
        r.fingerprint = std::string(64, 'a');
        ModResolution::Write w;
        w.target = VelmorantV4::ModPatchTarget::disc_user;
        // User-data address 10247: 10247 / 2048 = 5 with remainder 7, so the write falls in sector
        // 5 at byte 7. That is the sector expect_first_plan_kept looks for in the index.
        w.address = 5 * 2048 + 7;
        w.expected = {1};
        w.bytes = {2};
        r.writes.push_back(w);
        std::string error;
        ASSERT_TRUE(VelmorantV4::install_plan(r, false, false, &error)) << error;
        // These two are set by hand, and after the installation, because a successful installation
        // clears both. They play the part of a derived disc and a mounted extent that a refused
        // plan must not drop.
        state().effective_disc_path = dir / "derived.bin";
        state().disc_extents.push_back({100, 1, nullptr});
    }
    // Checks four separate traces of the first plan: its fingerprint, the sector index built from
    // its write, the disc path and the extent list. A refusal that had already begun to replace
    // the plan would show in at least one of them if it touched any.
    void expect_first_plan_kept()
    {
        EXPECT_EQ(state().plan.fingerprint, std::string(64, 'a'));
        EXPECT_EQ(state().sector_indexes[VelmorantV4::RuntimeMods::user_writes].count(5), 1u);
        EXPECT_EQ(state().effective_disc_path, dir / "derived.bin");
        EXPECT_EQ(state().disc_extents.size(), 1u);
    }
};

// ---- Initialisation ----

struct TextureFolderCase {
    const char *name;
    std::string game_id;
    std::string target;
    bool bound;         // the player chose a pack folder
    std::string folder; // generated folder name; empty: none
};

// Choices are made in the fixture's own catalogue and saved to disk, and the initialisation is
// then given just the mods folder. What is checked is therefore the path from the saved state to
// the session's catalogue, not objects shared in memory.
TEST_F(ModSession, TexturePackFoldersAreMadeForSelectedFeaturesOfTheGame)
{
    const std::vector<TextureFolderCase> cases = {
        {"dot", "a.b", "a.b", false, "a_b"},
        {"blank", "x y", "*", false, "x_y"},
        {"empty id", "", "*", false, "game"},
        {"other game's target", "GAME-1", "OTHER", false, ""},
        {"any game", "GAME-1", "*", false, "GAME-1"},
        {"player-bound pack", "GAME-1", "*", true, ""},
    };
    for (const TextureFolderCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A texture-packs folder left by the previous case would break the check below that none
        // exists, so each case starts from an empty mods folder.
        fs::remove_all(dir / "mods");
        fs::create_directories(dir / "mine");
        put("tex", kTexturePackage, "", "[[target]]\ngame_id = \"" + c.target + "\"\n");
        packages.set_root(dir / "mods");
        scan();
        std::string error;
        ASSERT_TRUE(packages.set_feature_enabled("tex", "tex", true, &error)) << error;
        if (c.bound)
            ASSERT_TRUE(packages.set_feature_resource_path("tex", "tex", "pack", dir / "mine", &error)) << error;
        // Saving must come before initialize: the session reads the selection and any bound path
        // from the folder, and an unsaved choice would be unknown to it.
        ASSERT_TRUE(packages.save_state(&error)) << error;
        initialize(c.game_id);
        const fs::path pack = state().catalog.feature_resource_path("tex", "tex", "pack");
        // An empty folder name covers two cases. With a target for another game the resource has
        // no path at all; with a pack chosen by the player it keeps that path, and no replacements
        // or dumps folders are created inside the player's folder.
        if (!c.folder.empty()) {
            EXPECT_EQ(pack, dir / "mods" / "texture-packs" / c.folder);
            EXPECT_TRUE(fs::is_directory(pack / "replacements"));
            EXPECT_TRUE(fs::is_directory(pack / "dumps"));
        } else {
            EXPECT_EQ(pack, c.bound ? dir / "mine" : fs::path());
            EXPECT_FALSE(fs::exists(dir / "mods" / "texture-packs"));
            EXPECT_FALSE(fs::exists(dir / "mine" / "replacements"));
        }
    }
}

TEST_F(ModSession, InitialisationTakesTheDiscDigestWhenItCan)
{
    const Bytes disc(4096, 0x5A);
    initialize("GAME-1", write_disc("disc.iso", disc));
    EXPECT_EQ(state().disc_sha256, sha_hex(disc.data(), disc.size()));
    // The entry passed in is 0x80010000. Dropping the segment bits leaves 0x00010000, the same RAM
    // location seen as a physical address.
    EXPECT_EQ(state().entry_address, 0x00010000u) << "stored as its physical address";
    // The second initialisation runs on a session that already holds a digest, so the empty digest
    // below also shows that the earlier disc's value isn't kept.
    initialize("GAME-1", dir / "missing.bin");
    EXPECT_TRUE(state().initialized) << "an unreadable disc still initialises";
    EXPECT_TRUE(state().disc_sha256.empty());
    EXPECT_TRUE(state().error.empty());
}

TEST_F(ModSession, AFailedInitialisationLeavesTheSessionUninitialised)
{
    // A first, successful initialisation sets initialized, so the later check proves that the
    // failure clears the flag, not merely that it was never set.
    initialize();
    test_files::write_text(dir / "mods" / "state.toml", "format_version = 3\n");
    std::string error;
    EXPECT_FALSE(VelmorantV4::mod_runtime_initialize(dir / "mods", "GAME-1", 0, {}, &error));
    EXPECT_EQ(error, (dir / "mods" / "state.toml").string() + ": unsupported state format_version");
    EXPECT_FALSE(state().initialized);
    EXPECT_FALSE(state().committed);
}

// ---- Commits ----

TEST_F(ModSession, WithoutACatalogACommitSucceedsAndCommitsNothing)
{
    // There is no initialize call here, hence no catalogue. The disc is a real, readable file, so
    // the zero count means that hashing was skipped, not that it failed.
    std::string error;
    EXPECT_TRUE(VelmorantV4::mod_runtime_commit(write_disc("disc.iso", Bytes(2048, 1)), &error, true)) << error;
    EXPECT_FALSE(state().committed);
    EXPECT_EQ(counter("startup.disc_hash"), 0u);
}

TEST_F(ModSession, ASecondLaunchCommitForTheSameDiscDoesNotMeasureAgain)
{
    // Initialised without a disc, so the digest has to come from the first commit. The second
    // commit for the same path must reuse it, which leaves the count at 1.
    initialize();
    const Bytes bytes(4096, 3);
    const fs::path disc = write_disc("disc.iso", bytes);
    std::string error;
    ASSERT_TRUE(VelmorantV4::mod_runtime_commit(disc, &error, true)) << error;
    ASSERT_TRUE(VelmorantV4::mod_runtime_commit(disc, &error, true)) << error;
    EXPECT_EQ(counter("startup.disc_hash"), 1u);
    EXPECT_TRUE(state().committed);
    EXPECT_EQ(state().measured_digest, sha_hex(bytes.data(), bytes.size()));
    EXPECT_EQ(VelmorantV4::mod_runtime_fingerprint(), state().plan.fingerprint);
    // Even with no packages installed the committed plan has a fingerprint, 64 characters long. An
    // empty fingerprint is what a session without a commit or with a netplay commit reports.
    EXPECT_EQ(VelmorantV4::mod_runtime_fingerprint().size(), 64u);
}

TEST_F(ModSession, ACancelAtTheFirstCheckStopsBeforeMeasuring)
{
    initialize();
    std::vector<std::string> seen;
    // Returning false asks for cancellation. This callback refuses just the first message, so a
    // further entry in seen would mean that the preparation went on after the refusal.
    const auto progress = [&seen](float, const std::string &message) {
        seen.push_back(message);
        return message != "Checking selected content";
    };
    std::string error;
    EXPECT_FALSE(VelmorantV4::mod_runtime_prepare_for_launcher(write_disc("disc.iso", Bytes(2048, 1)), &error,
                                                               progress));
    EXPECT_EQ(error, "Preparation canceled.");
    EXPECT_EQ(seen, std::vector<std::string>{"Checking selected content"});
    EXPECT_EQ(counter("startup.disc_hash"), 0u);
    // No measured path may remain after the cancel. Otherwise a later commit could take the disc
    // as already measured although no digest was computed.
    EXPECT_TRUE(state().measured_disc_path.empty());
    EXPECT_FALSE(state().committed);
    EXPECT_TRUE(VelmorantV4::preparation_continues(0.5f, "after", &error)) << "the callback was this call's only";
}

TEST_F(ModSession, TheLauncherProgressSeesContentReady)
{
    initialize();
    std::vector<std::pair<float, std::string>> seen;
    const auto progress = [&seen](float fraction, const std::string &message) {
        seen.emplace_back(fraction, message);
        return true;
    };
    std::string error;
    ASSERT_TRUE(VelmorantV4::mod_runtime_prepare_for_launcher(write_disc("disc.iso", Bytes(2048, 1)), &error,
                                                              progress))
        << error;
    // Only the two ends of the sequence are fixed: -1 with the first message and 1.0 with the
    // last. Reports in between may change freely without breaking the test.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), std::make_pair(-1.0f, std::string("Checking selected content")));
    EXPECT_EQ(seen.back(), std::make_pair(1.0f, std::string("Content ready")));
    // Even directly after a successful preparation, the cached path answers false for this disc,
    // which has no packages to apply.
    EXPECT_FALSE(VelmorantV4::mod_runtime_try_prepare_cached(dir / "disc.iso"));
}

TEST_F(ModSession, AnUnmeasurableDiscFailsTheCommitWithTheMeasurementsReason)
{
    // The initialisation tolerates an unreadable disc, but a commit does not: it needs the digest.
    // The message is matched by file name alone, so its wording may vary.
    initialize();
    std::string error;
    EXPECT_FALSE(VelmorantV4::mod_runtime_commit(dir / "missing.iso", &error, true));
    EXPECT_NE(error.find("missing.iso"), std::string::npos) << error;
    EXPECT_FALSE(state().committed);
}

TEST_F(ModSession, ATexturePackNeedsNoFolderWhenReplacementsAreOff)
{
    // The two runs differ only in the default of the replacements option. With false the check
    // passes without looking at the pack; with true it fails with a message and leaves a status
    // entry.
    for (const char *value : {"false", "true"}) {
        SCOPED_TRACE(value);
        // The status is kept outside the session state, so it is emptied here to make sure that an
        // entry found below comes from this run.
        VelmorantV4::texture_install_status().clear();
        fs::remove_all(dir / "mods");
        put("tex", kTexturePackage + "[[option]]\nfeature = \"tex\"\nid = \"replacements\"\nlabel = \"R\"\n"
                                     "type = \"boolean\"\ndefault = \"" + value + "\"\n");
        initialize();
        // A reference into the session's catalogue, fetched again after each initialisation
        // because the catalogue is rebuilt from the folder.
        const VelmorantV4::ModPackage &package = state().catalog.catalog.at("tex").at("1.0.0");
        std::string error;
        const bool off = std::string(value) == "false";
        EXPECT_EQ(VelmorantV4::texture_install_check(package, "tex", &error, true), off) << error;
        EXPECT_EQ(VelmorantV4::texture_install_status().empty(), off) << "the pack was looked at";
        if (!off)
            EXPECT_FALSE(error.empty());
    }
}

// ---- Installation ----

TEST_F(ModSession, TheResolversErrorsAreJoinedAndNothingButTheLastResolutionChanges)
{
    commit_first_plan();
    ModResolution r;
    // The errors are joined with a newline between them and none at the end. The first flag of
    // install_plan asks for the state to be saved, and it is true here so that the absent
    // state.toml shows a refusal comes before any saving.
    r.errors = {"first", "second", "third"};
    std::string error;
    EXPECT_FALSE(VelmorantV4::install_plan(r, true, false, &error));
    EXPECT_EQ(error, "first\nsecond\nthird");
    EXPECT_EQ(state().error, error);
    EXPECT_EQ(state().last_resolution.errors.size(), 3u);
    expect_first_plan_kept();
    EXPECT_FALSE(fs::exists(dir / "mods" / "state.toml")) << "nothing saved";
}

TEST_F(ModSession, AnImplicitFeatureIsAnnouncedEvenWhenThePlanIsRefused)
{
    initialize();
    ModResolution r;
    // The first pair names the feature that was switched on, the second the package and feature
    // that required it. ok is left unset, so the plan is refused although the announcement is
    // printed.
    r.implicit_features.push_back({"pkg", "feat", "other", "needs"});
    // Capturing starts after initialize, so the comparison sees only what install_plan prints.
    // GetCapturedStdout ends the capture and must be reached, or later output would stay hidden.
    testing::internal::CaptureStdout();
    std::string error;
    EXPECT_FALSE(VelmorantV4::install_plan(r, false, false, &error));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "velmorant: mod feature pkg/feat activated implicitly (required by other/needs)\n");
}

TEST_F(ModSession, APlanWhoseDerivedDiscCannotBeMadeIsRefusedAndTheOldPlanKept)
{
    commit_first_plan();
    ModResolution r;
    // The resolution itself is good, so the refusal comes from the installation step that builds
    // the disc. The entry has a package id for the message but names no delta.
    r.ok = true;
    r.derived_discs.push_back({});
    r.derived_discs.back().package_id = "delta";
    std::string error;
    EXPECT_FALSE(VelmorantV4::install_plan(r, false, false, &error));
    EXPECT_EQ(error, "delta: derived-disc patch checksum failed") << "a delta that is not there";
    expect_first_plan_kept();
}

TEST_F(ModSession, ANetplayPlanNeedsVerifiedResources)
{
    commit_first_plan();
    ModResolution r;
    r.ok = true;
    // The resource carries no digest. The same plan is installed twice below, and only the last
    // argument, the netplay flag, decides whether that matters.
    r.resources.push_back({"pkg", "feat", "art", {}, "file", "", nullptr});
    std::string error;
    EXPECT_TRUE(VelmorantV4::install_plan(r, false, false, &error)) << "checked only for netplay plans";
    // The accepted installation has just replaced the first plan, so it must be put back before
    // the refusal can be shown to keep it.
    commit_first_plan();
    EXPECT_FALSE(VelmorantV4::install_plan(r, false, true, &error));
    EXPECT_EQ(error, "pkg/feat: netplay requires a verified size and SHA-256 for resource art");
    expect_first_plan_kept();
}

// A raw Mode 2 Form 1 image whose user byte k of sector s is (s * 31 + k) & 0xFF.
Bytes raw_image(uint32_t sectors, Bytes &user)
{
    Bytes image;
    // user collects the plain 2048-byte payloads back to back, so an index into it is a user-data
    // offset. The returned image holds the same bytes wrapped in full raw sectors.
    user.clear();
    for (uint32_t s = 0; s < sectors; ++s) {
        Bytes data(2048);
        // The byte wraps at 256: sector 1 starts at 31 and reaches 0 at k = 225. Neighbouring
        // sectors are shifted by 31, so reading the wrong sector changes the digest.
        for (uint32_t k = 0; k < 2048; ++k)
            data[k] = static_cast<uint8_t>(s * 31 + k);
        user.insert(user.end(), data.begin(), data.end());
        const Bytes sector = disc_fixtures::mode2_form1_sector(s, data.data());
        image.insert(image.end(), sector.begin(), sector.end());
    }
    return image;
}

// Builds an accepted plan with one overlay. The payload's length gives the size of the stock range
// that is checked; its 0xEE bytes are not compared with anything. The 'b' fingerprint tells this
// plan from the first one's 'a'.
ModResolution overlay_plan(VelmorantV4::ModPatchTarget target, uint64_t offset, size_t size, const std::string &sha)
{
    ModResolution r;
    r.ok = true;
    r.fingerprint = std::string(64, 'b');
    ModResolution::Overlay o;
    o.target = target;
    o.offset = offset;
    o.payload.assign(size, 0xEE);
    o.expected_sha256 = sha;
    o.package_id = "pkg";
    o.feature_id = "feat";
    r.overlays.push_back(o);
    return r;
}

TEST_F(ModSession, AUserDataOverlayOnARawImageSkipsTheSectorTrailerAndHeader)
{
    commit_first_plan();
    Bytes user;
    const Bytes image = raw_image(4, user);
    // Set directly instead of through a commit: the overlay check reads its stock bytes from the
    // measured disc.
    state().measured_disc_path = write_disc("disc.bin", image);
    // Offset 1948 with 300 bytes crosses a sector boundary: 100 bytes end sector 0 and 200 begin
    // sector 1. In the raw file the first part ends at 24 + 2048 = 2072 and the second starts at
    // 2352 + 24 = 2376, a gap of 304 bytes.
    const uint64_t offset = 2048 - 100;
    const std::string stock = sha_hex(user.data() + offset, 300);
    const std::string contiguous = sha_hex(image.data() + 24 + offset, 300); // with the 304 bytes between
    std::string error;
    // The refused plan is tried first, while the first plan is still there to be kept. Its digest
    // is the one a reader would get by treating the raw file as continuous.
    EXPECT_FALSE(VelmorantV4::install_plan(overlay_plan(VelmorantV4::ModPatchTarget::disc_user, offset, 300, contiguous),
                                           false, false, &error));
    EXPECT_EQ(error, "pkg/feat: stock overlay range checksum failed");
    expect_first_plan_kept();
    EXPECT_TRUE(VelmorantV4::install_plan(overlay_plan(VelmorantV4::ModPatchTarget::disc_user, offset, 300, stock),
                                          false, false, &error))
        << error;
    EXPECT_EQ(state().plan.fingerprint, std::string(64, 'b'));
    EXPECT_TRUE(state().effective_disc_path.empty());
    EXPECT_TRUE(state().disc_extents.empty());
}

TEST_F(ModSession, AnOverlayMayEndAtTheImagesEndButNotBeyond)
{
    commit_first_plan();
    Bytes bytes(4096);
    for (size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<uint8_t>(k * 7);
    state().measured_disc_path = write_disc("disc.iso", bytes);
    std::string error;
    const auto raw = VelmorantV4::ModPatchTarget::disc_raw;
    // 4000 + 97 is one byte past the 4096-byte image. The digest covers 96 bytes so that the test
    // itself doesn't read beyond its buffer.
    EXPECT_FALSE(VelmorantV4::install_plan(overlay_plan(raw, 4000, 97, sha_hex(bytes.data() + 4000, 96)), false, false,
                                           &error));
    EXPECT_EQ(error, "overlay expected range exceeds stock image");
    // UINT64_MAX - 10 + 20 wraps round to 9, which would look like a valid end. The range check
    // has to hold without relying on that sum.
    EXPECT_FALSE(VelmorantV4::install_plan(overlay_plan(raw, UINT64_MAX - 10, 20, std::string(64, '0')), false, false,
                                           &error));
    EXPECT_EQ(error, "overlay expected range exceeds stock image");
    expect_first_plan_kept();
    EXPECT_TRUE(VelmorantV4::install_plan(overlay_plan(raw, 4000, 96, sha_hex(bytes.data() + 4000, 96)), false, false,
                                          &error))
        << error;
    EXPECT_TRUE(VelmorantV4::install_plan(overlay_plan(raw, 4000, 96, ""), false, false, &error))
        << "an overlay without an expected digest is not checked";
}

TEST_F(ModSession, ACapitalisedChdExtensionTakesTheDiscReader)
{
    commit_first_plan();
    // The file holds plain zeros and the digest below matches its first 16 bytes, so reading it as
    // a flat image would succeed. The CHD error thus shows that the extension is compared without
    // regard to case.
    state().measured_disc_path = write_disc("disc.CHD", Bytes(4096, 0));
    std::string error;
    EXPECT_FALSE(VelmorantV4::install_plan(
        overlay_plan(VelmorantV4::ModPatchTarget::disc_raw, 0, 16, sha_hex(Bytes(16, 0).data(), 16)), false, false,
        &error));
    EXPECT_EQ(error, "cannot open stock CHD range: " + (dir / "disc.CHD").string());
    expect_first_plan_kept();
}

TEST_F(ModSession, AnOverlayOnACueSheetReadsItsFirstFile)
{
    commit_first_plan();
    Bytes user;
    write_disc("track (1).bin", raw_image(2, user));
    // The lower-case keyword and the quoted name with a space and brackets are deliberate inputs
    // for the CUE parser. The range 2000 to 2100 takes 48 bytes from sector 0 and 52 from sector
    // 1, so the raw layout matters too.
    test_files::write_text(dir / "disc.cue", "file \"track (1).bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    state().measured_disc_path = dir / "disc.cue";
    std::string error;
    EXPECT_TRUE(VelmorantV4::install_plan(
        overlay_plan(VelmorantV4::ModPatchTarget::disc_user, 2000, 100, sha_hex(user.data() + 2000, 100)), false,
        false, &error))
        << error;
    // The name in the sheet is resolved against the sheet's own folder. A sheet with no file entry
    // gives an empty path and an error, and a path that isn't a sheet comes back as it is, even
    // though disc.iso was never written here.
    EXPECT_EQ(VelmorantV4::raw_image_path(dir / "disc.cue", &error), dir / "track (1).bin");
    test_files::write_text(dir / "empty.cue", "REM nothing\n");
    EXPECT_TRUE(VelmorantV4::raw_image_path(dir / "empty.cue", &error).empty());
    EXPECT_EQ(error, "disc CUE has no source file: " + (dir / "empty.cue").string());
    EXPECT_EQ(VelmorantV4::raw_image_path(dir / "disc.iso", &error), dir / "disc.iso");
}

TEST_F(ModSession, AnInstallationResetsThePreviousPlansDiscChangesAndSavesWhenAsked)
{
    commit_first_plan();
    // Set by hand to stand for writes already applied under the old plan. The new plan must clear
    // the flag, or its own writes would be taken as done.
    state().writes_applied = true;
    ModResolution r;
    r.ok = true;
    r.fingerprint = std::string(64, 'c');
    state().catalog.quick_mods["p/f"] = true; // a choice for the saved state to keep
    std::string error;
    ASSERT_TRUE(VelmorantV4::install_plan(r, true, false, &error)) << error;
    EXPECT_TRUE(state().disc_extents.empty());
    EXPECT_TRUE(state().effective_disc_path.empty());
    EXPECT_FALSE(state().writes_applied);
    EXPECT_TRUE(state().sector_indexes[VelmorantV4::RuntimeMods::user_writes].empty());
    EXPECT_TRUE(fs::exists(dir / "mods" / "state.toml"));
}

TEST_F(ModSession, ANetplayCommitPlaysWithAnEmptyPlan)
{
    commit_first_plan();
    // The session starts with a write, an index entry, a disc path and an extent, so the empty
    // values below are the work of the netplay commit. disc.iso doesn't exist in this test, and
    // the commit still succeeds.
    state().writes_applied = true;
    std::string error;
    ASSERT_TRUE(VelmorantV4::mod_runtime_commit_netplay(dir / "disc.iso", &error));
    EXPECT_TRUE(state().committed);
    EXPECT_TRUE(state().plan.writes.empty());
    EXPECT_TRUE(state().plan.fingerprint.empty());
    EXPECT_TRUE(state().sector_indexes[VelmorantV4::RuntimeMods::user_writes].empty());
    EXPECT_TRUE(state().effective_disc_path.empty());
    EXPECT_TRUE(state().disc_extents.empty());
    EXPECT_FALSE(state().writes_applied);
    // A non-empty start value shows that the call really sets the scope to empty for a plan
    // without a fingerprint.
    std::string scope = "x";
    EXPECT_TRUE(VelmorantV4::mod_runtime_savestate_scope(scope, &error)) << error;
    EXPECT_EQ(scope, "");
}

// The tests compare only this function's address; they never call it.
int provide_disc(int32_t *disc)
{
    *disc = 2;
    return 1;
}

TEST_F(ModSession, ADiscRequestProviderIsTakenOnlyDuringActivation)
{
    commit_first_plan();
    state().plan.ok = true;
    // The session stores a bare pointer to this local, so the provider is cleared and
    // current_plugin set back to null before the test ends.
    ModResolution::Plugin plugin;
    plugin.id = "helper";
    psx_mod_set_disc_request_provider(provide_disc);
    EXPECT_EQ(VelmorantV4::mod_runtime_disc_request_provider(), nullptr) << "outside activation";
    // Three conditions are tried in turn: outside activation, activating with own_view set, and
    // activating without it. Only the last one registers the provider, and the current plugin
    // becomes its owner.
    state().activating = true;
    state().current_plugin = &plugin;
    state().own_view = true;
    psx_mod_set_disc_request_provider(provide_disc);
    EXPECT_EQ(VelmorantV4::mod_runtime_disc_request_provider(), nullptr) << "own-view netplay";
    state().own_view = false;
    psx_mod_set_disc_request_provider(provide_disc);
    EXPECT_EQ(VelmorantV4::mod_runtime_disc_request_provider(), &provide_disc);
    EXPECT_EQ(VelmorantV4::mod_runtime_disc_request_owner(), &plugin);
    state().activating = false;
    psx_mod_set_disc_request_provider(nullptr);
    EXPECT_EQ(VelmorantV4::mod_runtime_disc_request_provider(), nullptr) << "null always clears";
    EXPECT_EQ(VelmorantV4::mod_runtime_disc_request_owner(), nullptr);
    state().current_plugin = nullptr;
}

TEST_F(ModSession, BeforeAnyCommitTheStockDiscIsMounted)
{
    initialize();
    EXPECT_TRUE(VelmorantV4::mod_runtime_effective_disc_path().empty());
    EXPECT_EQ(VelmorantV4::mod_runtime_root(), dir / "mods");
    EXPECT_EQ(VelmorantV4::mod_runtime_fingerprint(), "");
    // Set between two initialisations, so that the second has a value to clear.
    VelmorantV4::mod_runtime_set_session_plan_fp("abc");
    EXPECT_EQ(VelmorantV4::mod_runtime_session_plan_fp(), "abc");
    initialize();
    EXPECT_EQ(VelmorantV4::mod_runtime_session_plan_fp(), "") << "initialisation clears it";
}

} // namespace
