// Derived discs built by the system's xdelta3 from deltas its encoder made:
// building, caching, checking, and the decoder's arguments and failures.
#include "mods/mod_commit.h"
#include "mods/mod_derived_disc.h"
#include "mods/mod_runtime.h"

#include "devices/checksum/psx_checksum.h"
#include "disc_fixtures.h"
#include "scratch_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using disc_fixtures::Bytes;
using VelmorantV4::ModResolution;
using VelmorantV4::state;

std::string sha256_of(const Bytes &bytes)
{
    uint8_t digest[32];
    psx_sha256_compute(bytes.data(), bytes.size(), digest);
    char hex[65];
    psx_sha256_hex(digest, hex);
    return hex;
}

class ModDerivedDisc : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!disc_fixtures::have_tool("xdelta3") || !disc_fixtures::have_tool("genisoimage"))
            GTEST_SKIP() << "xdelta3 or genisoimage is not installed";
        const char *before = std::getenv("VELMORANT_XDELTA3");
        had_decoder_ = before != nullptr;
        if (before)
            saved_decoder_ = before;
        ::setenv("VELMORANT_XDELTA3", "/usr/bin/xdelta3", 1);
        VelmorantV4::mod_runtime_reset_for_tests();
        std::string error;
        ASSERT_TRUE(VelmorantV4::mod_runtime_initialize(scratch / "mods", "GAME-1", 0, {}, &error)) << error;
        disc_fixtures::make_game_tree(scratch / "tree");
        stock_ = disc_fixtures::make_iso(scratch / "tree", scratch / "stock.iso", "STOCK");
        ASSERT_FALSE(stock_.empty());
        derived_ = stock_;
        for (size_t i = 0; i < 64; ++i)
            derived_[16 * 2048 + 40 + i] ^= 0x5A;
        derived_.resize(derived_.size() + 4096, 0xEE);
        test_files::write_bytes(scratch / "derived.iso", derived_);
        ASSERT_TRUE(disc_fixtures::run_quiet("xdelta3 -e -f -s " + disc_fixtures::quoted(scratch / "stock.iso") + " " +
                                             disc_fixtures::quoted(scratch / "derived.iso") + " " +
                                             disc_fixtures::quoted(scratch / "disc.vcdiff")));
        fs::remove(scratch / "derived.iso");
        state().measured_disc_path = scratch / "stock.iso";
    }
    void TearDown() override
    {
        if (had_decoder_)
            ::setenv("VELMORANT_XDELTA3", saved_decoder_.c_str(), 1);
        else
            ::unsetenv("VELMORANT_XDELTA3");
        VelmorantV4::mod_runtime_reset_for_tests();
    }

    ModResolution plan(const std::string &fingerprint = std::string(64, 'a')) const
    {
        ModResolution r;
        r.ok = true;
        r.fingerprint = fingerprint;
        ModResolution::DerivedDisc d;
        d.kind = "vcdiff";
        d.patch = scratch / "disc.vcdiff";
        d.patch_sha256 = sha256_of(test_files::read_bytes(d.patch));
        d.output_size = int64_t(derived_.size());
        d.output_sha256 = sha256_of(derived_);
        d.package_id = "dd";
        r.derived_discs.push_back(d);
        return r;
    }

    // Installs the plan; its standard output in *out.
    bool install(const ModResolution &r, std::string *out, std::string *error)
    {
        testing::internal::CaptureStdout();
        const bool ok = VelmorantV4::install_plan(r, false, false, error);
        *out = testing::internal::GetCapturedStdout();
        return ok;
    }

    fs::path cache_file(const std::string &fingerprint = std::string(64, 'a')) const
    {
        return scratch / "mods" / "cache" / (fingerprint + ".bin");
    }

    // A decoder that notes its arguments and exits with the code.
    fs::path script_decoder(int code) const
    {
        const fs::path script = scratch / "decoder.sh";
        test_files::write_text(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + disc_fixtures::quoted(scratch / "args") +
                                           "\nexit " + std::to_string(code) + "\n");
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }

    std::vector<std::string> cache_names() const
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(scratch / "mods" / "cache", ec))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test_files::ScratchDir scratch;
    Bytes stock_, derived_;
    bool had_decoder_ = false;
    std::string saved_decoder_;
};

TEST_F(ModDerivedDisc, TheFirstInstallationBuildsTheDiscAndTheNextUsesIt)
{
    std::string out, error;
    const fs::path stale = scratch / "mods" / "cache" / (std::string(64, 'a') + ".tmp." + std::to_string(::getpid()));
    test_files::write_text(stale, "left by a run that ended early");
    ASSERT_TRUE(install(plan(), &out, &error)) << error;
    EXPECT_EQ(out, "velmorant: building derived disc for dd...\nvelmorant: cached derived disc " +
                       cache_file().string() + "\n");
    EXPECT_EQ(VelmorantV4::mod_runtime_effective_disc_path(), cache_file());
    EXPECT_EQ(test_files::read_bytes(cache_file()), derived_);
    EXPECT_EQ(cache_names(), std::vector<std::string>{std::string(64, 'a') + ".bin"}) << "the stale file is gone";
    ASSERT_TRUE(install(plan(), &out, &error)) << error;
    EXPECT_EQ(out, "") << "built once";
    EXPECT_EQ(VelmorantV4::mod_runtime_effective_disc_path(), cache_file());
    ASSERT_TRUE(install(plan(std::string(64, 'b')), &out, &error)) << error;
    EXPECT_NE(out.find("building derived disc"), std::string::npos) << "another plan, another file";
    EXPECT_EQ(cache_names().size(), 2u);
}

TEST_F(ModDerivedDisc, TheCacheIsJudgedByItsSizeAlone)
{
    std::string out, error;
    Bytes wrong(derived_.size(), 0x11);
    test_files::write_bytes(cache_file(), wrong);
    ASSERT_TRUE(install(plan(), &out, &error)) << error;
    EXPECT_EQ(out, "");
    EXPECT_EQ(test_files::read_bytes(cache_file()), wrong) << "the right size is trusted";
    wrong.pop_back();
    test_files::write_bytes(cache_file(), wrong);
    ASSERT_TRUE(install(plan(), &out, &error)) << error;
    EXPECT_NE(out.find("building derived disc for dd..."), std::string::npos);
    EXPECT_EQ(test_files::read_bytes(cache_file()), derived_);
}

TEST_F(ModDerivedDisc, RefusedBuildsLeaveThePreviousPlanAndNoTemporaryFile)
{
    struct Case {
        const char *what;
        std::function<void(ModResolution &)> change;
        std::string reason;
    };
    const fs::path exits3 = script_decoder(3);
    const std::vector<Case> cases = {
        {"patch digest", [](ModResolution &r) { r.derived_discs[0].patch_sha256 = std::string(64, '0'); },
         "dd: derived-disc patch checksum failed"},
        {"output size", [](ModResolution &r) { r.derived_discs[0].output_size -= 1; },
         "dd: derived disc has the wrong output size"},
        {"output digest", [](ModResolution &r) { r.derived_discs[0].output_sha256 = std::string(64, '0'); },
         "dd: derived disc checksum failed"},
        {"missing decoder", [&](ModResolution &) { ::setenv("VELMORANT_XDELTA3", (scratch / "none").c_str(), 1); },
         "this mod needs the trusted xdelta3 decoder, but it is missing: " + (scratch / "none").string()},
        {"exit code", [&](ModResolution &) { ::setenv("VELMORANT_XDELTA3", exits3.c_str(), 1); },
         "trusted xdelta3 decoder failed with exit code 3"},
    };
    for (const Case &c : cases) {
        ::setenv("VELMORANT_XDELTA3", "/usr/bin/xdelta3", 1);
        ModResolution r = plan();
        c.change(r);
        std::string out, error;
        EXPECT_FALSE(install(r, &out, &error)) << c.what;
        EXPECT_EQ(error, c.reason) << c.what;
        EXPECT_EQ(state().error, c.reason);
        EXPECT_FALSE(state().committed) << c.what;
        EXPECT_TRUE(VelmorantV4::mod_runtime_effective_disc_path().empty());
        EXPECT_TRUE(cache_names().empty()) << c.what;
    }
}

TEST_F(ModDerivedDisc, AnEmptyDecoderVariableMeansTheDecoderBesideTheModsFolder)
{
    ::setenv("VELMORANT_XDELTA3", "", 1);
    EXPECT_EQ(VelmorantV4::derived_disc_decoder(), scratch / "xdelta3");
    std::string out, error;
    EXPECT_FALSE(install(plan(), &out, &error));
    EXPECT_EQ(error, "this mod needs the trusted xdelta3 decoder, but it is missing: " + (scratch / "xdelta3").string());
    fs::create_symlink("/usr/bin/xdelta3", scratch / "xdelta3");
    ASSERT_TRUE(install(plan(), &out, &error)) << error;
    EXPECT_EQ(test_files::read_bytes(cache_file()), derived_);
}

TEST_F(ModDerivedDisc, TheDecoderGetsEachFileAsOneArgument)
{
    const fs::path decoder = script_decoder(3);
    ::setenv("VELMORANT_XDELTA3", decoder.c_str(), 1);
    const fs::path chd = scratch / "a disc (v1).chd";
    test_files::write_text(chd, "not read by this step");
    state().measured_disc_path = chd;
    std::string out, error;
    EXPECT_FALSE(install(plan(), &out, &error));
    const fs::path temp = scratch / "mods" / "cache" / (std::string(64, 'a') + ".tmp." + std::to_string(::getpid()));
    EXPECT_EQ(test_files::read_text(scratch / "args"), "-f\n-n\n-d\n-s\n" + chd.string() + "\n" +
                                                          (scratch / "disc.vcdiff").string() + "\n" + temp.string() +
                                                          "\n")
        << "a CHD is handed over as it is";
    EXPECT_FALSE(fs::exists(temp));
}

TEST_F(ModDerivedDisc, ADecoderThatCannotStartIsNamed)
{
    const fs::path decoder = scratch / "not-a-program";
    test_files::write_text(decoder, "plain text");
    std::string error;
    EXPECT_FALSE(VelmorantV4::run_xdelta_decode(decoder, scratch / "stock.iso", scratch / "disc.vcdiff",
                                                scratch / "out.bin", &error));
    EXPECT_EQ(error, "cannot start trusted xdelta3 decoder: Permission denied");
}

TEST_F(ModDerivedDisc, TheRawImageOfACueSheetIsItsFirstUsableFile)
{
    struct Case {
        const char *sheet;
        const char *file;
    } cases[] = {
        {"  file \"My Game (Disc 1).bin\" BINARY\n", "My Game (Disc 1).bin"},
        {"\tFILE track.bin BINARY\nFILE other.bin BINARY\n", "track.bin"},
        {"REM FILE nope.bin\nFILE \"broken.bin BINARY\nFILE \"second.bin\" BINARY\n", "second.bin"},
    };
    for (const Case &c : cases) {
        test_files::write_text(scratch / "disc.cue", c.sheet);
        test_files::write_text(scratch / c.file, "x");
        std::string error;
        EXPECT_EQ(VelmorantV4::raw_image_path(scratch / "disc.cue", &error), (scratch / c.file).lexically_normal())
            << c.sheet << error;
    }
    test_files::write_text(scratch / "empty.cue", "TRACK 01 MODE2/2352\n");
    std::string error;
    EXPECT_TRUE(VelmorantV4::raw_image_path(scratch / "empty.cue", &error).empty());
    EXPECT_EQ(error, "disc CUE has no source file: " + (scratch / "empty.cue").string());
    EXPECT_TRUE(VelmorantV4::raw_image_path(scratch / "gone.CUE", &error).empty());
    EXPECT_EQ(error, "cannot open disc CUE: " + (scratch / "gone.CUE").string());
    EXPECT_EQ(VelmorantV4::raw_image_path(scratch / "x.chd", &error), scratch / "x.chd");
}

} // namespace
