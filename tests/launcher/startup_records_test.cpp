// The model on the records start-up really fills: the PlayStation game
// record of the launcher adapter, its disc verifier on the bundled demo
// disc and its BIOS and card callbacks; what a commit hands back; and the
// image sidecar, which only a verified cartridge image gets, written in the
// working folder and beside the program (a private copy of this program,
// so that the test writes only in its own folder).
#include "model_fixture.h"
#include "program_run.h"

#include "devices/checksum/psx_checksum.h"
#include "host/launch/launcher_adapter.h"
#include "host/media/bios_disc_location.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

using namespace launcher_test;

// The demo's title id, and the catalogue form of the boot file's name
// "VLMT_000.01" in which the verifier reports it.
constexpr const char *kDemoSerial = "VLMT_000.01";
constexpr const char *kDemoBootSerial = "VLMT-00001";
constexpr const char *kChildFolderVar = "VELMORANT_LAUNCHER_COMMIT_CHILD";

// The adapter's globals return to a run without a launcher.
class StartupRecords : public ModelTest {
protected:
    void SetUp() override
    {
        g_lnch_expected_serial = kDemoSerial;
        ae_kui_set_sidecar_paths(nullptr);
        ae_fill_psx_launcher_game_info(&info_, "Demo", nullptr, 2, false, false, 1, nullptr, 0);
        fill_host_settings(settings_);
    }
    void TearDown() override
    {
        g_lnch_expected_serial.clear();
        g_kui_keybinds_path.clear();
        g_kui_config_ini_path.clear();
    }

    // A settings record as start-up fills it: every value one the launcher
    // keeps as it is.
    void fill_host_settings(KestalLauncherCSettings &s)
    {
        fill_valid_settings(s);
        s.output_method = 2;
        s.audio_enabled = 1;
        s.audio_rate = 44100;
        s.volume = 80;
        s.input_source[0] = 2;
        s.deadzone_pct[0] = s.deadzone_pct[1] = 25;
        s.pad_type[0] = 1;
        std::snprintf(s.memcard_path[0], LM_PATH, "%s", (dir_ / "card1.mcd").c_str());
        std::snprintf(s.memcard_path[1], LM_PATH, "%s", (dir_ / "card2.mcd").c_str());
        std::strcpy(s.player_name, "Player");
        s.window_width = 1280;
        s.fast_forward_speed = 20;
    }
};

TEST_F(StartupRecords, TheDemoDiscIsIdentifiedThroughTheHostsVerifier)
{
    start(VELMORANT_DEMO_CUE);
    EXPECT_EQ(m().profile, &kSystemProfilePsx);
    EXPECT_STREQ(m().media_noun, "Disc");
    EXPECT_STREQ(m().title, "Demo");
    EXPECT_STREQ(m().disc_serial, kDemoBootSerial);
    EXPECT_EQ(m().disc_verdict, 1);
    EXPECT_EQ(m().disc_identified, 1);
    EXPECT_EQ(m().disc_content_ok, 1);
    EXPECT_EQ(m().rom_status, LM_ROM_UNKNOWN) << "a disc is never hashed";
    EXPECT_NE(std::string(m().rom_size), "--");
    EXPECT_EQ(m().bios_ok, 1) << m().bios_message;
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m(), 0), 0) << "a missing card is an empty one";
    EXPECT_EQ(m().card_inspected[0], 1);
}

TEST_F(StartupRecords, ACommitHandsBackOnlyWhatTheOperationsChanged)
{
    start(VELMORANT_DEMO_CUE);
    ASSERT_EQ(std::memcmp(&m().settings, &settings_, sizeof settings_), 0)
        << "start-up's settings are all kept at start";
    launcher_model_toggle_memcard(&m(), 1);
    launcher_model_set_audio_device(&m(), "Speakers");
    launcher_model_set_memcard_path(&m(), 0, (dir_ / "other.mcd").c_str());
    launcher_model_toggle_multitap(&m()); // two players: no multitap
    KestalLauncherCSettings out;
    std::memset(&out, 0x5A, sizeof out);
    launcher_model_commit(&m(), &out);

    KestalLauncherCSettings expected;
    std::memcpy(&expected, &settings_, sizeof expected);
    expected.memcard_enabled[1] = 0;
    std::strcpy(expected.audio_device, "Speakers");
    std::memset(expected.memcard_path[0], 0, LM_PATH);
    std::snprintf(expected.memcard_path[0], LM_PATH, "%s", (dir_ / "other.mcd").c_str());
    EXPECT_EQ(std::memcmp(&out, &expected, sizeof out), 0);
}

// ---- The image sidecar, in a private copy of this program ----

// What the copy does: selects images in its working folder and commits.
void commit_in_child(const fs::path &work)
{
    // Every test starts in a scratch folder of its own; this one works in
    // the folder its parent made for it.
    fs::current_path(work);
    KestalLauncherCGameInfo disc{};
    g_lnch_expected_serial = kDemoSerial;
    ae_fill_psx_launcher_game_info(&disc, "Demo", nullptr, 2, false, false, 1, nullptr, 0);
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), nullptr, &disc, VELMORANT_DEMO_CUE);
    ASSERT_EQ(model->disc_verdict, 1);
    launcher_model_commit(model.get(), nullptr);
    EXPECT_FALSE(fs::exists(work / "rom.cfg")) << "never for the disc profile";
    EXPECT_FALSE(fs::exists(fs::path(lm_program_folder()) / "rom.cfg"));

    const Bytes rom(4096, 0x42), other(4096, 0x43);
    write_bytes(work / "game.sfc", rom);
    write_bytes(work / "other.sfc", other);
    KestalLauncherCGameInfo cartridge{};
    cartridge.platform_name = "SUPER NINTENDO";
    cartridge.known_crc32 = crc32_compute(rom.data(), rom.size());
    cartridge.has_crc32 = 1;
    launcher_model_init(model.get(), nullptr, &cartridge, "other.sfc");
    launcher_model_commit(model.get(), nullptr);
    EXPECT_FALSE(fs::exists(work / "rom.cfg")) << "an image that does not verify";

    launcher_model_set_rom(model.get(), "game.sfc");
    ASSERT_TRUE(launcher_model_rom_verified(model.get()));
    launcher_model_commit(model.get(), nullptr);
    EXPECT_EQ(read_text(work / "rom.cfg"), (work / "game.sfc").string() + "\n");
}

// Runs the program with the arguments in folder; its exit status.
int run_program(const fs::path &program, const std::vector<std::string> &args, const fs::path &folder)
{
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const std::string marker = std::string(kChildFolderVar) + "=" + folder.string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0 || ::putenv(const_cast<char *>(marker.c_str())) != 0)
            _exit(127);
        ::execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (!test_process::wait_child(pid, program.string(), &status))
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StartupRecordsSidecar, OnlyAVerifiedCartridgeImageIsRemembered)
{
    if (const char *child = std::getenv(kChildFolderVar)) {
        commit_in_child(child);
        return;
    }
    ScratchDir dir;
    const fs::path program = test_files::copy_of_this_program(dir / "bin"), work = dir / "work";
    fs::create_directories(work);
    const ::testing::TestInfo *self = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + self->test_suite_name() + "." + self->name();
    ASSERT_EQ(run_program(program, {filter}, work), 0);
    EXPECT_EQ(read_text(work / "rom.cfg"), (work / "game.sfc").string() + "\n");
    EXPECT_EQ(read_text(dir / "bin" / "rom.cfg"), (work / "game.sfc").string() + "\n") << "beside the program";
}

} // namespace
