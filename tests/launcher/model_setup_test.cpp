// Setup jobs on the preparation thread and the setup wizard's BIOS and disc
// page: progress, outcomes and their texts, the chained rebuild, the
// toolchain step, BIOS proposals that a job commits or reverts, and the
// sidecars of a disc set. The host's callbacks are stand-ins that a test
// steps through.
#include "model_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace launcher_test;

// What the stand-in callbacks do and saw.
struct Host {
    // The default of 99 lies above the highest step waited for (3), so callbacks run straight
    // through unless a test lowers it. It is atomic because the test raises it while the callback
    // reads it on the preparation thread.
    std::atomic<int> gate{99}; // a callback waiting for step n goes on once gate >= n
    int result = 1;
    // Generate hands this out as its output. Rebuild looks only at whether it is empty and
    // otherwise writes a script path of its own.
    std::string output = "/out/disc.cue";
    std::string error;
    std::atomic<int> generate_calls{0}, rebuild_calls{0};
    int verify_calls = 0;
    std::string persisted_disc, persisted_bios;
    int persist_calls = 0;
};
// The generate, rebuild and BIOS callbacks get no pointer to a Host, so they reach the fixture's
// through this global. It must stay set for as long as a job may run.
Host *g_host = nullptr;

// Has no time limit of its own: a test that lowers the gate has to raise it again, or leave that
// to TearDown.
void wait_gate(int step)
{
    while (g_host->gate.load() < step)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Copies output and error whatever the result is, so a case can combine success with an empty
// output.
int answer(char *out, size_t out_size, char *error, size_t error_size)
{
    lm_copy(out, out_size, g_host->output.c_str());
    lm_copy(error, error_size, g_host->error.c_str());
    return g_host->result;
}

// Has two holding points. At gate 0 it stops after "quarter", at gate 1 it stops after "only
// text", and from gate 2 on it returns its answer.
int stand_in_generate(const char *, char *out, size_t out_size, char *error, size_t error_size,
                      KestalProgressFn progress, void *job)
{
    ++g_host->generate_calls;
    progress(job, 0.25f, "quarter");
    wait_gate(1);
    // A negative fraction means that there is a text but no new position for the bar.
    progress(job, -1.0f, "only text");
    wait_gate(2);
    return answer(out, out_size, error, error_size);
}

// Waits for step 3, one above the last step of generate, so a gate of 2 lets a generate finish and
// holds the rebuild chained to it.
int stand_in_rebuild(const char *, char *out, size_t out_size, char *error, size_t error_size, KestalProgressFn,
                     void *)
{
    ++g_host->rebuild_calls;
    wait_gate(3);
    lm_copy(out, out_size, "/build/kestal_deferred_rebuild.sh");
    // Clears the path again for the cases where a rebuild reports success but names no output.
    if (g_host->output.empty())
        out[0] = '\0';
    lm_copy(error, error_size, g_host->error.c_str());
    return g_host->result;
}

// "retail" in the name: a retail image this build cannot run yet; "bad":
// no BIOS at all; anything else usable.
int stand_in_bios_verify(const char *path, KestalLauncherCBiosVerify *v)
{
    // Counted so that a test can tell a request that was verified from one dropped earlier.
    ++g_host->verify_calls;
    const std::string p = path;
    // The whole path is searched, folder names included, and "retail" is looked for before "bad".
    if (p.find("retail") != std::string::npos) {
        // Sets just the offer and leaves ok as the caller passed it; the offer is what sets this
        // answer apart from the unusable one.
        v->prepare_offered = 1;
    } else if (p.find("bad") != std::string::npos) {
        lm_copy(v->message, "Not a BIOS image.");
    } else {
        v->ok = 1;
    }
    return 1;
}

void stand_in_persist(void *, const char *disc, const char *bios)
{
    ++g_host->persist_calls;
    // A null is recorded as "(null)" to keep it apart from an empty path.
    g_host->persisted_disc = disc ? disc : "(null)";
    g_host->persisted_bios = bios ? bios : "(null)";
}

class ModelSetup : public ModelTest {
protected:
    void SetUp() override
    {
        // Set before any model starts, since the callbacks dereference it without a check.
        g_host = &host;
        psx_game();
        info_.setup_hooks_present = 1;
        info_.bios_choice_applies = 1;
        info_.bios_verify = stand_in_bios_verify;
        info_.prepare_generate = stand_in_generate;
        info_.rebuild = stand_in_rebuild;
        info_.persist_setup = stand_in_persist;
        info_.generated_text = "Sources ready \u2014 building\u2026";
    }
    void TearDown() override
    {
        // The order matters: the gate opens first so that a held callback can return, then the job
        // is waited for, and the pointer is cleared last because a callback still running would
        // dereference it.
        host.gate = 99;
        wait_idle();
        g_host = nullptr;
    }
    // Polls until the job has ended (at most ten seconds).
    void wait_idle()
    {
        for (int i = 0; i < 10000 && m().job.running; ++i) {
            launcher_model_poll_prepare_disc(&m());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A fatal assertion inside a helper leaves just the helper; the calling test goes on with
        // its next line.
        ASSERT_FALSE(m().job.running);
    }
    // Polls until the status line shows text.
    void wait_status(const char *text)
    {
        // A text that is replaced between two polls would be missed, so the tests hold the
        // callback at a gate while they wait for its text.
        for (int i = 0; i < 10000 && std::string(m().job.status) != text; ++i) {
            launcher_model_poll_prepare_disc(&m());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_STREQ(m().job.status, text);
    }
    // Takes the image the model holds now. After a successful generate that is the output of the
    // job, no longer the path the test started with.
    void generate() { launcher_model_start_prepare_disc(&m(), m().rom_path); }

    Host host;
};

// ---- Jobs ----

TEST_F(ModelSetup, ProgressWithoutAFractionKeepsTheBar)
{
    host.gate = 0;
    // Without the chained rebuild the job ends with the generate, so its own result and status can
    // be checked.
    info_.build_after_generate = 0;
    start();
    generate();
    ASSERT_TRUE(m().job.running);
    wait_status("quarter");
    EXPECT_FLOAT_EQ(m().job.progress, 0.25f);
    host.gate = 1;
    wait_status("only text");
    EXPECT_FLOAT_EQ(m().job.progress, 0.25f);
    host.gate = 2;
    wait_idle();
    // Once the job has ended the bar goes back to -1, the value for no fraction.
    EXPECT_FLOAT_EQ(m().job.progress, -1.0f);
    EXPECT_EQ(m().job.result_ready, 1);
    EXPECT_STREQ(m().job.status, "Sources ready \u2014 building\u2026");
    EXPECT_STREQ(m().rom_path, "/out/disc.cue") << "the output is the image now";
}

TEST_F(ModelSetup, FailedJobsShowTheirErrorOrTheDefault)
{
    // The callback's own error is shown when it gives one, otherwise a default chosen by the kind
    // of job. A result of 1 with an empty output counts as a failure for both kinds.
    struct Case {
        int kind;
        int result;
        const char *output, *error, *shown;
    } cases[] = {
        {LM_JOB_PREPARE_DISC, 0, "", "", "Disc prepare failed."},
        {LM_JOB_PREPARE_DISC, 0, "", "Disc verification failed (wrong dump).", "Disc verification failed (wrong dump)."},
        {LM_JOB_PREPARE_DISC, 1, "", "", "Disc prepare failed."}, // success without an output
        {LM_JOB_REBUILD, 0, "", "", "Rebuild failed."},
        {LM_JOB_REBUILD, 1, "", "", "Rebuild failed."},
        {LM_JOB_REBUILD, 0, "x", "cmake is missing", "cmake is missing"},
    };
    for (const Case &c : cases) {
        host.result = c.result;
        host.output = c.output;
        host.error = c.error;
        start();
        if (c.kind == LM_JOB_REBUILD)
            launcher_model_start_rebuild(&m());
        else
            generate();
        wait_idle();
        EXPECT_STREQ(m().job.error, c.shown) << c.kind << " " << c.error;
        EXPECT_STREQ(m().job.status, "") << c.kind;
        EXPECT_EQ(m().job.result_ready, 0) << c.kind;
        EXPECT_EQ(m().job.exit_request, 0) << c.kind;
    }
}

TEST_F(ModelSetup, AGenerateChainsIntoTheRebuildThatAsksForARestart)
{
    info_.build_after_generate = 1;
    info_.restart_after_build = 1;
    // Lets generate pass both of its steps and stops the rebuild at step 3, so the status between
    // the two jobs stands still long enough to be seen.
    host.gate = 2;
    start();
    generate();
    wait_status("Sources ready \u2014 building\u2026");
    // The status can change before the rebuild callback has been entered on its thread, so the
    // counter gets a wait of its own, of at least five seconds before it gives up.
    for (int i = 0; i < 5000 && host.rebuild_calls == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(m().job.running) << "the busy indicator stays up";
    EXPECT_EQ(host.rebuild_calls, 1);
    host.gate = 3;
    wait_idle();
    // The path comes from the rebuild's output; the "/out/disc.cue" of the generate before it is
    // not used here.
    EXPECT_STREQ(m().job.relaunch_path, "/build/kestal_deferred_rebuild.sh");
    EXPECT_EQ(m().job.exit_request, 3);
    EXPECT_EQ(m().pending_action, LM_ACTION_RESTART) << "the launcher closes for the restart";
    EXPECT_EQ(m().job.result_ready, 1);
    EXPECT_STREQ(m().job.status, "Build complete \u2014 restarting\u2026");
    EXPECT_GE(host.persist_calls, 1);
}

TEST_F(ModelSetup, StartersNeedTheirCallbacksAndNoRunningJob)
{
    info_.rebuild = nullptr;
    // Holds the generate at its first step, so that the second start meets a running job.
    host.gate = 0;
    start();
    launcher_model_start_rebuild(&m());
    EXPECT_FALSE(m().job.running);
    generate();
    EXPECT_TRUE(m().job.running);
    launcher_model_start_prepare_disc(&m(), "/other.cue");
    EXPECT_STRNE(m().rom_path, "/other.cue") << "a second job does not start";
    host.gate = 2;
    wait_idle();
    m().rom_selected = 0;
    info_.rebuild = stand_in_rebuild;
    // A fresh init follows the change to info_, so the rebuild callback is there and the refusal
    // below has to come from the missing image.
    launcher_model_init(&m(), &settings_, &info_, "/missing.cue");
    // Cleared after the init as well, because the test needs the model without a selected image
    // whatever the init decided.
    m().rom_selected = 0;
    launcher_model_start_rebuild(&m());
    EXPECT_STREQ(m().job.error, "Select a ROM before rebuilding.");
}

TEST_F(ModelSetup, TheToolchainStepWithoutDownloadNeedsAZip)
{
    info_.offers_toolchain = 1;
    // A lambda without captures converts to the plain function pointer of the hook. It reports
    // success and leaves the error buffer alone.
    info_.ensure_toolchain = [](int, const char *, char *, size_t, KestalProgressFn, void *) { return 1; };
    start();
    // With neither a download nor a zip the step cannot be left, and starting it sets an error
    // without starting a job.
    m().wizard.auto_download = 0;
    EXPECT_FALSE(launcher_model_can_advance_toolchain(&m()));
    launcher_model_start_ensure_toolchain(&m());
    EXPECT_FALSE(m().job.running);
    EXPECT_STREQ(m().job.error, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
    lm_copy(m().wizard.toolchain_zip, "/tc.zip");
    launcher_model_start_ensure_toolchain(&m());
    // Checked before any poll, so the text has to come from the starter itself. Which of the two
    // sources is in use decides the wording.
    EXPECT_STREQ(m().job.status, "Installing toolchain from zip\u2026");
    wait_idle();
    EXPECT_EQ(m().wizard.toolchain_done, 1);
    // Success turns the wizard from the toolchain page (0) to the BIOS and disc page (1).
    EXPECT_EQ(m().wizard.page, 1);
    EXPECT_STREQ(m().job.status, "Build tools ready \u2014 continue with BIOS and disc.");
}

TEST_F(ModelSetup, AContentImportWhileAJobRunsIsIgnoredSilently)
{
    // Static because info_ keeps a pointer to it and TearDown still polls the model after the
    // locals of the test body are gone.
    static KestalLauncherCModProvider provider{};
    provider.import_resource = [](void *, const char *, const char *, const char *, const char *, const char *,
                                  KestalProgressFn, void *, char *, size_t) { return 1; };
    info_.mod_provider = &provider;
    host.gate = 0;
    start();
    generate();
    // The request is dropped, not queued: it leaves no message, and the same import has to be
    // asked for again once the job has ended.
    launcher_model_import_mod_resource(&m(), "pkg", "feature", "res", "/src.bin");
    EXPECT_STREQ(m().job.mods_message, "");
    host.gate = 2;
    wait_idle();
    // An accepted request marks the job as running at once, while the import itself is started by
    // the separate call below.
    launcher_model_import_mod_resource(&m(), "pkg", "feature", "res", "/src.bin");
    EXPECT_TRUE(m().job.running) << "waits for the next frame";
    launcher_model_start_pending_mod_import(&m());
    wait_idle();
    EXPECT_STREQ(m().job.mods_message, "Content imported. Changes apply on PLAY.");
}

// ---- BIOS proposals ----

TEST_F(ModelSetup, TheSameBiosInOtherLetterCaseChangesNothing)
{
    write_text(dir_ / "Good.ROM", "bios");
    lm_copy(settings_.bios_path, (dir_ / "Good.ROM").c_str());
    start();
    // Counted after start(), so that verifying or saving done while the model starts does not blur
    // the comparison.
    const int calls = host.verify_calls;
    const int persisted = host.persist_calls;
    // Differs from the stored path in letter case alone. It is taken as the same BIOS, so nothing
    // is verified or saved, and the stored spelling stays.
    launcher_model_request_bios_path(&m(), (dir_ / "good.rom").c_str());
    EXPECT_EQ(host.verify_calls, calls);
    EXPECT_EQ(host.persist_calls, persisted);
    EXPECT_EQ(std::string(m().settings.bios_path), (dir_ / "Good.ROM").string());
}

TEST_F(ModelSetup, ARetailBiosOutsideTheWizardAwaitsConfirmation)
{
    start();
    ASSERT_FALSE(m().wizard.open);
    launcher_model_request_bios_path(&m(), (dir_ / "retail.rom").c_str());
    // With the wizard closed the path is parked in bios_proposed, and the setting stays empty
    // until the player confirms.
    EXPECT_EQ(m().wizard.regen_confirm, 1);
    EXPECT_STREQ(m().settings.bios_path, "");
    EXPECT_EQ(std::string(m().bios_proposed), (dir_ / "retail.rom").string());
    EXPECT_STREQ(m().bios_message, "This retail BIOS is not compiled into the current build. Generate & rebuild to "
                                   "add it (or Use OpenBIOS).");
    // An unusable image raises a different prompt, with the verifier's own message, and does not
    // reach the setting either.
    launcher_model_request_bios_path(&m(), (dir_ / "bad.rom").c_str());
    EXPECT_EQ(m().wizard.bios_error_prompt, 1);
    EXPECT_STREQ(m().bios_message, "Not a BIOS image.");
    EXPECT_STREQ(m().settings.bios_path, "");
}

TEST_F(ModelSetup, TwoProposalsThenAFailedGenerateRestoreTheFirstPath)
{
    write_text(dir_ / "usable.rom", "bios");
    lm_copy(settings_.bios_path, (dir_ / "usable.rom").c_str());
    info_.build_after_generate = 0;
    start();
    // Set by hand to the verdict of an accepted disc, so that the disc does not block the
    // regeneration.
    m().disc_verdict = 1;
    m().wizard.open = 1;
    // With the wizard open a retail BIOS goes into the setting at once and is marked as pending,
    // without the confirmation asked for outside it.
    launcher_model_request_bios_path(&m(), (dir_ / "retail1.rom").c_str());
    // The second proposal must not replace the remembered path. The setting goes usable, retail1,
    // retail2, and the failure has to bring back usable, not retail1.
    launcher_model_request_bios_path(&m(), (dir_ / "retail2.rom").c_str());
    EXPECT_EQ(std::string(m().settings.bios_path), (dir_ / "retail2.rom").string());
    EXPECT_EQ(m().bios_change_pending, 1);
    host.result = 0;
    launcher_model_setup_start_bios_regen(&m());
    ASSERT_TRUE(m().job.running);
    // Records where the job was started from; after the failure this is what leads back to the
    // wizard's page 1.
    EXPECT_EQ(m().wizard.bios_from_wizard, 1);
    wait_idle();
    EXPECT_EQ(std::string(m().settings.bios_path), (dir_ / "usable.rom").string());
    EXPECT_EQ(m().bios_change_pending, 0);
    EXPECT_STREQ(m().job.error, "Disc prepare failed.");
    EXPECT_EQ(m().wizard.open, 1) << "back to the wizard it came from";
    EXPECT_EQ(m().wizard.page, 1);
}

TEST_F(ModelSetup, APendingChangeWithoutAToolchainOpensTheToolchainPage)
{
    info_.offers_toolchain = 1;
    // Reports the toolchain as missing, which has to be settled before a generate may start.
    info_.toolchain_ready = [] { return 0; };
    info_.ensure_toolchain = [](int, const char *, char *, size_t, KestalProgressFn, void *) { return 0; };
    start();
    m().wizard.open = 1;
    launcher_model_request_bios_path(&m(), (dir_ / "retail.rom").c_str());
    m().wizard.bios_from_wizard = 1;
    // No job starts here. The wizard opens at the toolchain page and the flag that the change came
    // from the wizard is dropped.
    lm_bios_kick_generate(&m());
    EXPECT_FALSE(m().job.running);
    EXPECT_EQ(m().wizard.open, 1);
    EXPECT_EQ(m().wizard.page, 0);
    EXPECT_EQ(m().wizard.bios_from_wizard, 0);
}

TEST_F(ModelSetup, ConfirmingAProposalGeneratesAndASuccessCommitsIt)
{
    info_.build_after_generate = 0;
    start();
    launcher_model_request_bios_path(&m(), (dir_ / "retail.rom").c_str());
    // Accepting moves the proposal into the setting and starts the generate. The change stays
    // pending until the outcome of the job is known.
    launcher_model_bios_confirm_accept(&m());
    ASSERT_TRUE(m().job.running);
    EXPECT_EQ(m().bios_change_pending, 1);
    wait_idle();
    EXPECT_EQ(m().bios_change_pending, 0);
    EXPECT_EQ(std::string(m().settings.bios_path), (dir_ / "retail.rom").string());
    EXPECT_EQ(host.persisted_bios, (dir_ / "retail.rom").string());
    // A committed path is written as one line, with a line break at its end.
    EXPECT_EQ(read_text(fs::current_path() / "bios.cfg"), (dir_ / "retail.rom").string() + "\n");
}

// ---- Sidecars of a disc set ----

TEST_F(ModelSetup, ATwoDiscSetWritesEveryPathWhileOneOfThemOpens)
{
    // Only the first disc gets a file; one disc that opens is enough for the set to be written
    // whole.
    write_text(dir_ / "disc1.cue", "1");
    const std::string one = (dir_ / "disc1.cue").string(), two = (dir_ / "disc2.cue").string();
    // The entries point into the two strings, which therefore have to outlive the calls that read
    // the set.
    const KestalLauncherCDisc discs[] = {{1, nullptr, one.c_str()}, {2, nullptr, two.c_str()}};
    info_.discs = discs;
    info_.disc_count = 2;
    start(one.c_str());
    lm_persist_setup_sidecars(&m());
    EXPECT_EQ(read_text(fs::current_path() / "disc.cfg"), one + "\n" + two + "\n");
    // The same text goes to the working folder and to the program's folder.
    EXPECT_EQ(read_text(program_folder_ / "disc.cfg"), one + "\n" + two + "\n");
    EXPECT_EQ(read_text(fs::current_path() / "rom.cfg"), one + "\n");
    // No BIOS is set, so no sidecar is made for one.
    EXPECT_FALSE(fs::exists(fs::current_path() / "bios.cfg"));

    // Now no disc of the set opens, and disc.cfg falls back to the model's image path, although
    // that file is gone too.
    fs::remove(dir_ / "disc1.cue");
    lm_persist_setup_sidecars(&m());
    EXPECT_EQ(read_text(fs::current_path() / "disc.cfg"), one + "\n") << "neither opens: the image";
}

// The sidecars are read a line a path: a disc whose path holds a line break
// is not written into the set's text (the image stands for the set, as
// when the set is too long), and an image whose path holds one is not
// remembered at all; both are said.
TEST_F(ModelSetup, APathWithALineBreakIsNotRememberedAndIsSaid)
{
    write_text(dir_ / "disc1.cue", "1");
    // Both files exist, so it is the line break and not a missing file that keeps the second path
    // out.
    write_text(dir_ / "two\nlines.cue", "2");
    const std::string one = (dir_ / "disc1.cue").string(), two = (dir_ / "two\nlines.cue").string();
    const KestalLauncherCDisc discs[] = {{1, nullptr, one.c_str()}, {2, nullptr, two.c_str()}};
    info_.discs = discs;
    info_.disc_count = 2;
    start(one.c_str());
    testing::internal::CaptureStderr();
    lm_persist_setup_sidecars(&m());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_text(fs::current_path() / "disc.cfg"), one + "\n");
    EXPECT_EQ(read_text(fs::current_path() / "rom.cfg"), one + "\n");
    EXPECT_NE(err.find("not remembered in disc.cfg: the path holds a line break"), std::string::npos) << err;

    // Makes the path with the line break the image itself, so the fallback used above is not
    // available either and both files keep their earlier text.
    lm_copy(m().rom_path, sizeof m().rom_path, two.c_str());
    testing::internal::CaptureStderr();
    lm_persist_setup_sidecars(&m());
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_text(fs::current_path() / "rom.cfg"), one + "\n") << "kept as it was";
    EXPECT_EQ(read_text(fs::current_path() / "disc.cfg"), one + "\n");
    EXPECT_NE(err.find("not remembered in rom.cfg: the path holds a line break"), std::string::npos) << err;
}

// ---- Predicates ----

// A built title (setup offered, not demanded) with another title's disc
// picked: the setup offers Generate & rebuild for it, where its own disc
// only asks to be confirmed.
TEST_F(ModelSetup, AnotherTitlesDiscIsSetUpNotConfirmed)
{
    start();
    ASSERT_TRUE(m().rom_selected);
    ASSERT_FALSE(m().setup.setup_required);
    // Verdict 1 stands for the title's own disc and 3 for another title's; both are set by hand
    // here, without a disc being checked.
    m().disc_verdict = 1;
    EXPECT_FALSE(launcher_model_setup_new_title_disc(&m()));
    EXPECT_TRUE(launcher_model_setup_media_confirm_only(&m())) << "its own disc";
    m().disc_verdict = 3;
    EXPECT_TRUE(launcher_model_setup_new_title_disc(&m()));
    EXPECT_FALSE(launcher_model_setup_media_confirm_only(&m())) << "another title's disc";
    EXPECT_FALSE(launcher_model_can_finish_setup(&m())) << "it cannot be played as it stands";
    // Cleared last and on the model's own setup, because the checks above need the callback.
    m().setup.prepare_generate = nullptr;
    EXPECT_FALSE(launcher_model_setup_new_title_disc(&m())) << "no way to make one";
}

// The player's choices live in the program's folder: a folder that takes no
// files is said at once, with the system's reason, and one that does says
// nothing.
TEST_F(ModelSetup, AProgramFolderThatTakesNoFilesIsSaidAtOnce)
{
    start();
    EXPECT_STREQ(m().unsaved_note, "");
    const fs::path folder = program_folder_.path();
    fs::remove_all(folder);
    // A regular file now has the folder's name, so creating anything below it fails with the
    // system's "Not a directory".
    test_files::write_text(folder, "a file where the folder was");
    start();
    EXPECT_EQ(std::string(m().unsaved_note),
              "Your choices cannot be saved in " + folder.string() + ": Not a directory");
    // Puts a real folder back, so that the clean-up after the test finds what it expects.
    fs::remove(folder);
    fs::create_directories(folder);
}

TEST_F(ModelSetup, RegenerationBlockersInOrder)
{
    // Each step below adds a blocker on top of the earlier ones, and the newest is the one
    // reported. The order of precedence is therefore: running job, missing generate callback, no
    // disc image, disc not accepted.
    start();
    EXPECT_EQ(launcher_model_setup_bios_regen_blocker(&m()), nullptr) << "no retail BIOS";
    lm_copy(m().settings.bios_path, (dir_ / "retail.rom").c_str());
    launcher_model_refresh_bios_status(&m());
    m().disc_verdict = 1;
    EXPECT_TRUE(launcher_model_setup_needs_bios_regen(&m()));
    EXPECT_TRUE(launcher_model_bios_blocks_play(&m()));
    EXPECT_TRUE(launcher_model_can_start_bios_regen(&m()));
    m().disc_verdict = 3;
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(&m()), "Disc image not accepted");
    EXPECT_FALSE(launcher_model_bios_blocks_play(&m())) << "the disc is the problem";
    // A size of "--" marks that no image is selected. It outranks the verdict of 3, which is still
    // set.
    lm_copy(m().rom_size, "--");
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(&m()), "Select a disc image first");
    m().setup.prepare_generate = nullptr;
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(&m()), "Generate is unavailable (project/SDK not found)");
    m().job.running = 1;
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(&m()), "Wait for the current job to finish");
    // The flag was set by hand with no job behind it to end, so it is cleared before TearDown
    // waits on it. The other blockers remain, which is why a start is still refused.
    m().job.running = 0;
    EXPECT_FALSE(launcher_model_can_start_bios_regen(&m()));
}

} // namespace
