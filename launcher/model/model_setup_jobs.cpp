// Setup jobs on the preparation thread: the job record the two threads
// share, the starters, the thread, its progress callback and the poll that
// applies a finished job's outcome to the model; and the toolchain probe
// of the model's start.
#include "launcher_model.h"
#include "lm_text.h"

#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

constexpr size_t kJobText = 256;
// Includes the terminator: an identifier of 95 characters fits, one of 96 does not.
constexpr size_t kJobId = 96;

// The one job of the process. The input texts are written before the
// thread starts and the output texts before done is set; model, progress,
// message, done and updated are guarded by the lock.
struct PrepJob {
    // Names the model the job belongs to. The poll sets it to null after taking the outcome, and
    // thread_failed does so when no thread started. The members must stay plain data, since
    // set_up_job clears the record with memset.
    LauncherModel *model;
    // What the job works on: the image for disc, build and import jobs, the BIOS file for a BIOS
    // prepare, and empty for the toolchain.
    char input[LM_PATH];
    // The prepared image after a disc job or the program to relaunch after a build. Toolchain and
    // BIOS jobs yield no path and store "ok".
    char output[LM_PATH];
    char error[kJobText];
    char message[kJobText];
    char zip_path[LM_PATH];
    char package_id[kJobId], feature_id[kJobId], resource_id[kJobId];
    char source_path[1024];
    // Negative means no known fraction, and the poll then leaves the model's value alone.
    float progress;
    int32_t kind;
    int32_t toolchain_mode; // 0 ZIP or local only, 1 download allowed, 2 forced update
    int32_t result;
    // Set while an import is set up but its thread has not been started yet.
    int32_t start_pending;
    int32_t done;
    int32_t updated;
    // The callbacks, copied from the model before the thread starts, so
    // that the thread never reads the model.
    LauncherSetupHooks hooks;
    // Only the pointer is copied, so the provider must outlive the job.
    const KestalLauncherCModProvider *provider;
};

// Static storage matters: the thread is detached and keeps a pointer to this record, so it may not
// lie on a stack or in a model.
PrepJob g_prep_job;
std::mutex g_prep_lock;

const char *text_or(const char *text, const char *fallback)
{
    return text && *text ? text : fallback;
}

// The missing callback's message of a kind, and the job's callback answer.
int run_job(PrepJob &j)
{
    const LauncherSetupHooks &h = j.hooks;
    // Leaves a reason in the record and returns 0, so a missing callback ends like any other
    // failed job.
    auto missing = [&](const char *message) {
        lm_copy(j.error, message);
        return 0;
    };
    switch (j.kind) {
    case LM_JOB_PREPARE_DISC:
        // Generating wins when the host offers both. The plain prepare callback takes no progress
        // function, so its job reports no fraction.
        if (h.prepare_generate)
            return h.prepare_generate(j.input, j.output, sizeof j.output, j.error, sizeof j.error, prep_progress_cb,
                                      &j);
        if (h.prepare_disc)
            return h.prepare_disc(j.input, j.output, sizeof j.output, j.error, sizeof j.error);
        return missing("No prepare callback.");
    case LM_JOB_REBUILD:
    case LM_JOB_PGO:
    case LM_JOB_FMV_TIMING: {
        // The three build kinds share one signature and differ only in the callback chosen and the
        // text for its absence.
        const KestalSetupJobFn fn = j.kind == LM_JOB_REBUILD ? h.rebuild : j.kind == LM_JOB_PGO ? h.pgo : h.fmv_timing;
        if (fn)
            return fn(j.input, j.output, sizeof j.output, j.error, sizeof j.error, prep_progress_cb, &j);
        return missing(j.kind == LM_JOB_REBUILD ? "No rebuild callback."
                       : j.kind == LM_JOB_PGO   ? "No PGO optimize callback."
                                                : "No FMV timing optimize callback.");
    }
    case LM_JOB_TOOLCHAIN:
        if (!h.ensure_toolchain)
            return missing("No toolchain ensure callback.");
        // An empty zip path is passed as null, which tells the callback that no archive was
        // chosen.
        if (!h.ensure_toolchain(j.toolchain_mode, j.zip_path[0] ? j.zip_path : nullptr, j.error, sizeof j.error,
                                prep_progress_cb, &j))
            return 0;
        lm_copy(j.output, "ok");
        return 1;
    case LM_JOB_BIOS_PREPARE:
        if (!h.bios_prepare)
            return missing("No BIOS prepare callback.");
        if (!h.bios_prepare(j.input, j.error, sizeof j.error, prep_progress_cb, &j))
            return 0;
        lm_copy(j.output, "ok");
        return 1;
    case LM_JOB_MOD_IMPORT:
        // Without a provider the answer is 0 with an empty error, and finish_mod_import then shows
        // its own failure text.
        return j.provider && j.provider->import_resource
                   ? j.provider->import_resource(j.provider->user_data, j.package_id, j.feature_id, j.resource_id,
                                                 j.source_path, j.input, prep_progress_cb, &j, j.error,
                                                 sizeof j.error)
                   : 0;
    default:
        return 0;
    }
}

void prep_thread_main(PrepJob *job)
{
    job->output[0] = job->error[0] = '\0';
    job->result = 0;
    // Runs without the lock: the callback reports through prep_progress_cb, which takes the same
    // non-recursive mutex, so holding it here would deadlock and also stall the poll for the whole
    // job.
    int result = run_job(*job);
    // Other kinds are reduced to 0 or 1; an import keeps the exact value its provider returned.
    if (job->kind != LM_JOB_MOD_IMPORT)
        result = result ? 1 : 0;
    // The result and done are set under the lock, so a poll that sees done also sees the output
    // and error texts written before it.
    std::lock_guard<std::mutex> hold(g_prep_lock);
    job->result = result;
    job->done = 1;
}

bool start_thread()
{
    try {
        // The constructor throws std::system_error when the system cannot create a thread. Turning
        // that into false lets the callers put the model back to idle instead of ending the
        // program.
        std::thread(prep_thread_main, &g_prep_job).detach();
        return true;
    } catch (const std::system_error &) {
        return false;
    }
}

// Steps 1 and 2 of every start: the record set up for kind and input, the
// model marked busy. A null title keeps the model's. False, with nothing
// changed, while another model's job has not finished: its thread still
// writes the record.
bool set_up_job(LauncherModel *m, int kind, const char *input, const char *title, const char *status)
{
    {
        std::lock_guard<std::mutex> hold(g_prep_lock);
        if (g_prep_job.model && g_prep_job.model != m && !g_prep_job.done)
            return false;
        // Wipes the previous job's texts and flags, so whatever a particular kind needs beyond the
        // arguments must be filled in after this call and before its thread starts.
        std::memset(&g_prep_job, 0, sizeof g_prep_job);
    }
    PrepJob &j = g_prep_job;
    j.model = m;
    j.progress = -1.0f;
    j.kind = kind;
    lm_copy(j.input, input);
    j.hooks = m->setup;
    j.provider = m->mod_provider;
    LauncherJob &job = m->job;
    // From here the public starters refuse further jobs until the poll, or thread_failed, clears
    // the flag.
    job.running = 1;
    job.pulse = 0.0f;
    job.progress = -1.0f;
    job.error[0] = '\0';
    if (title)
        lm_copy(job.title, title);
    lm_copy(job.status, status);
    return true;
}

// Serves both a thread that could not start and a record that set_up_job would not give up.
void thread_failed(LauncherModel *m)
{
    m->job.running = 0;
    lm_copy(m->job.error, "Failed to start prepare thread.");
    m->job.status[0] = '\0';
    std::lock_guard<std::mutex> hold(g_prep_lock);
    // In the second case the record belongs to another model's live job and must keep its owner,
    // or that model's poll would never collect the result.
    if (g_prep_job.model == m)
        g_prep_job.model = nullptr;
}

// The short circuit keeps a thread from starting on a record that was not set up for this model.
void start_job(LauncherModel *m, int kind, const char *input, const char *title, const char *status)
{
    if (!set_up_job(m, kind, input, title, status) || !start_thread())
        thread_failed(m);
}

bool has_prepare(const LauncherModel *m)
{
    return m->setup.prepare_disc || m->setup.prepare_generate;
}

void open_wizard(LauncherModel *m, int page)
{
    m->wizard.open = 1;
    m->wizard.page = page;
}

// After a failed job: back to the wizard when the change came from it or
// setup is required.
void wizard_rule(LauncherModel *m)
{
    if (m->wizard.bios_from_wizard || m->setup.setup_required)
        open_wizard(m, 1);
    // The flag is good for one job: a later failure must not reopen the wizard because of it.
    m->wizard.bios_from_wizard = 0;
}

// The job's outcome, as the poll took it from the record.
struct Outcome {
    // A copy, so that the lock and the record are released before the finishers run;
    // finish_prepare_disc may set up the next job in that same record.
    int kind;
    int result;
    char output[LM_PATH];
    char error[kJobText];
};

void finish_toolchain(LauncherModel *m, const Outcome &o)
{
    m->job.title[0] = '\0';
    if (o.result) {
        m->wizard.toolchain_done = 1;
        m->wizard.update_available = m->wizard.keep_toolchain = 0;
        // Success moves the wizard on to the BIOS and disc page; a failure leaves the page where
        // it was, with the error shown. A pending BIOS choice is untouched either way.
        m->wizard.page = 1;
        m->job.error[0] = '\0';
        lm_copy(m->job.status, "Build tools ready \u2014 continue with BIOS and disc.");
    } else {
        m->job.status[0] = '\0';
        lm_copy(m->job.error, text_or(o.error, "Toolchain install failed."));
    }
}

void finish_bios_prepare(LauncherModel *m, const Outcome &o)
{
    m->job.title[0] = '\0';
    if (o.result) {
        // The commit also saves the sidecars. The status is then refreshed, as the BIOS that
        // needed preparing may now be ready.
        lm_bios_commit_pending(m);
        launcher_model_refresh_bios_status(m);
        m->job.error[0] = '\0';
        lm_copy(m->job.status, text_or(m->setup.bios_prepare_texts[4], "BIOS ready."));
    } else {
        lm_bios_revert_uncommitted(m);
        m->job.status[0] = '\0';
        lm_copy(m->job.error, text_or(o.error, "BIOS prepare failed."));
    }
    // Called after success as well, so a user who came from the wizard returns to it in both
    // cases.
    wizard_rule(m);
}

// The result goes to the mods message rather than the job's error text, and no BIOS or wizard
// state changes.
void finish_mod_import(LauncherModel *m, const Outcome &o)
{
    m->job.title[0] = '\0';
    m->job.status[0] = '\0';
    lm_copy(m->job.mods_message, o.result ? "Content imported. Changes apply on PLAY."
                                          : text_or(o.error, "Content import failed; previous selection retained."));
}

void finish_build(LauncherModel *m, const Outcome &o)
{
    // One index picks the matching entry in the text tables below: 0 for a rebuild, 1 for PGO, 2
    // for FMV timing.
    const int index = o.kind == LM_JOB_REBUILD ? 0 : o.kind == LM_JOB_PGO ? 1 : 2;
    // Success needs a program path too. A callback that returns nonzero but leaves the output
    // empty is handled as a failure.
    if (o.result && o.output[0]) {
        static const char *const kDone[] = {"Build complete.", "FMV optimize complete.", "FMV timing applied."};
        static const char *const kRestarting[] = {"Build complete \u2014 restarting\u2026",
                                                  "FMV optimize complete \u2014 restarting\u2026",
                                                  "FMV timing applied \u2014 restarting\u2026"};
        const char *const done_texts[] = {m->setup.rebuild_texts[1], m->setup.pgo_texts[1],
                                          m->setup.fmv_timing_texts[1]};
        // Must come before the saves below, which use this path to find the folder of the new
        // program.
        lm_copy(m->job.relaunch_path, o.output);
        lm_bios_commit_pending(m);
        m->wizard.bios_from_wizard = 0;
        // The commit saves only when a BIOS change was pending, so this call covers builds without
        // one.
        lm_persist_setup_sidecars(m);
        m->job.result_ready = 1;
        m->job.error[0] = '\0';
        lm_copy(m->job.status, text_or(done_texts[index], kDone[index]));
        // The restart text replaces the finished text, and the exit request asks for a restart.
        if (m->setup.restart_after_build) {
            lm_copy(m->job.status, kRestarting[index]);
            m->job.exit_request = LM_ACTION_RESTART;
        }
        return;
    }
    static const char *const kFailed[] = {"Rebuild failed.", "FMV optimize failed.", "FMV timing apply failed."};
    lm_bios_revert_uncommitted(m);
    m->job.status[0] = '\0';
    lm_copy(m->job.error, text_or(o.error, kFailed[index]));
    wizard_rule(m);
}

void finish_prepare_disc(LauncherModel *m, const Outcome &o)
{
    // As with builds, an empty output path counts as failure even when the callback reported
    // success.
    if (!o.result || !o.output[0]) {
        lm_bios_revert_uncommitted(m);
        m->job.status[0] = '\0';
        lm_copy(m->job.error, text_or(o.error, "Disc prepare failed."));
        wizard_rule(m);
        return;
    }
    // The prepared image becomes the selected one, so a following rebuild and the saved sidecars
    // use it instead of the original pick.
    launcher_model_set_rom(m, o.output);
    m->job.error[0] = '\0';
    // A pending BIOS change stays pending through the chained rebuild, and finish_build settles
    // it. Committing here would save a BIOS whose build can still fail.
    if (m->setup.build_after_generate && m->setup.rebuild) {
        // The rebuild follows at once, the busy indicator stays up, and the
        // status keeps saying that the sources are ready.
        char status[sizeof m->job.status];
        lm_copy(status, text_or(m->setup.generate_texts[2], "Sources ready \u2014 starting build\u2026"));
        start_job(m, LM_JOB_REBUILD, m->rom_path, nullptr, status);
        return;
    }
    // With no rebuild to follow, this is the end of the flow and the BIOS change is settled now.
    lm_bios_commit_pending(m);
    m->wizard.bios_from_wizard = 0;
    m->job.result_ready = 1;
    lm_copy(m->job.status, text_or(m->setup.generate_texts[2], "Disc ready."));
}

void apply_outcome(LauncherModel *m, const Outcome &o)
{
    switch (o.kind) {
    case LM_JOB_TOOLCHAIN:
        finish_toolchain(m, o);
        break;
    case LM_JOB_BIOS_PREPARE:
        finish_bios_prepare(m, o);
        break;
    case LM_JOB_MOD_IMPORT:
        finish_mod_import(m, o);
        break;
    case LM_JOB_REBUILD:
    case LM_JOB_PGO:
    case LM_JOB_FMV_TIMING:
        finish_build(m, o);
        break;
    default:
        finish_prepare_disc(m, o);
        break;
    }
}

// Needs either automatic download or a chosen zip; without both, it leaves an error and starts
// nothing.
void start_toolchain_job(LauncherModel *m, bool update)
{
    LauncherWizard &w = m->wizard;
    if (!m->setup.ensure_toolchain) {
        lm_copy(m->job.error, "Toolchain install is not available in this build.");
        return;
    }
    if (!w.auto_download && !w.toolchain_zip[0]) {
        lm_copy(m->job.error, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
        return;
    }
    const char *title = update ? "Updating build tools\u2026" : "Installing build tools\u2026";
    const char *status = !w.auto_download ? "Installing toolchain from zip\u2026"
                         : update         ? "Downloading toolchain update\u2026"
                                          : "Downloading portable cmake/clang\u2026";
    if (!set_up_job(m, LM_JOB_TOOLCHAIN, "", title, status)) {
        thread_failed(m);
        return;
    }
    // Set after set_up_job, which zeroes the record, and before the thread reads it. Without
    // automatic download the mode is 0 even for an update; with it, an update gives 2 and a first
    // install 1.
    g_prep_job.toolchain_mode = !w.auto_download ? 0 : update ? 2 : 1;
    if (!w.auto_download)
        lm_copy(g_prep_job.zip_path, w.toolchain_zip);
    if (!start_thread())
        thread_failed(m);
}

void use_existing_toolchain(LauncherModel *m)
{
    m->wizard.toolchain_done = 1;
    m->wizard.page = 1;
    m->job.error[0] = '\0';
    lm_copy(m->job.status, "Using existing portable toolchain.");
}

// A missing callback counts as not ready. lm_setup_probe removes the callback when the host offers
// no toolchain.
bool toolchain_ready(const LauncherModel *m)
{
    return m->setup.toolchain_ready && m->setup.toolchain_ready();
}

} // namespace

// Handed to the host callbacks together with the record, and called while the job runs. It touches
// the record alone; the poll carries the values over to the model.
void prep_progress_cb(void *job, float fraction, const char *text)
{
    auto *j = static_cast<PrepJob *>(job);
    if (!j)
        return;
    std::lock_guard<std::mutex> hold(g_prep_lock);
    j->progress = fraction;
    // A report without text keeps the last message, so a callback can send just a fraction.
    if (text && *text)
        lm_copy(j->message, text);
    j->updated = 1;
}

// To be called regularly while a job runs: it moves progress into the model and, once the thread
// is done, applies the outcome. Until that call the model stays busy, even if the thread has
// already ended.
void launcher_model_poll_prepare_disc(LauncherModel *m)
{
    if (!m || !m->job.running)
        return;
    // Each call adds 0.02 and the value wraps after passing 1, so a cycle takes about 50 calls and
    // its speed follows the polling rate.
    m->job.pulse += 0.02f;
    if (m->job.pulse > 1.0f)
        m->job.pulse = 0.0f;
    Outcome o;
    {
        std::lock_guard<std::mutex> hold(g_prep_lock);
        PrepJob &j = g_prep_job;
        // The record may hold another model's job, whose progress and outcome must be left for
        // that model.
        if (j.model != m)
            return;
        if (j.updated) {
            if (j.progress >= 0.0f)
                m->job.progress = j.progress;
            if (j.message[0])
                lm_copy(m->job.status, j.message);
            // Cleared so that a report is copied once and does not overwrite a newer status at the
            // next poll.
            j.updated = 0;
        }
        if (!j.done)
            return;
        o.kind = j.kind;
        o.result = j.result;
        lm_copy(o.output, j.output);
        lm_copy(o.error, j.error);
        // Frees the record for the next job, of this model or another.
        j.model = nullptr;
    }
    // Must happen before the outcome is applied: a disc job can start a rebuild there, which sets
    // the flag again, and clearing it afterwards would hide that running job.
    m->job.running = 0;
    m->job.progress = -1.0f;
    apply_outcome(m, o);
}

void launcher_model_start_prepare_disc(LauncherModel *m, const char *path)
{
    if (!m || m->job.running || !has_prepare(m) || !path || !*path)
        return;
    // Selecting the image again is skipped when it is already the current one, as in the call from
    // lm_bios_kick_generate.
    if (std::strcmp(path, m->rom_path) != 0)
        launcher_model_set_rom(m, path);
    // Saves the choice before the job, including a BIOS that is still pending; if the job fails,
    // the revert writes the old one back.
    lm_persist_setup_sidecars(m);
    start_job(m, LM_JOB_PREPARE_DISC, path, "", text_or(m->setup.generate_texts[1], "Preparing disc image\u2026"));
}

void launcher_model_start_rebuild(LauncherModel *m)
{
    if (!m || m->job.running || !m->setup.rebuild)
        return;
    if (!m->rom_selected) {
        lm_copy(m->job.error, "Select a ROM before rebuilding.");
        return;
    }
    // The rebuild below passes a null title, which keeps the present one, so an older job's title
    // has to be cleared here.
    m->job.title[0] = '\0';
    launcher_model_begin_rebuild_locked(m);
}

// Takes no lock and checks only for a null model. The caller must make sure that no job is running
// and that a rebuild callback exists, as launcher_model_start_rebuild does.
void launcher_model_begin_rebuild_locked(LauncherModel *m)
{
    if (m)
        start_job(m, LM_JOB_REBUILD, m->rom_path, nullptr, text_or(m->setup.rebuild_texts[0], "Building game\u2026"));
}

// Only raises the confirmation; the job starts from the accept call.
void launcher_model_request_pgo_optimize(LauncherModel *m)
{
    if (m && !m->job.running && m->setup.pgo)
        m->wizard.pgo_confirm = 1;
}

void launcher_model_pgo_confirm_cancel(LauncherModel *m)
{
    if (m)
        m->wizard.pgo_confirm = 0;
}

void launcher_model_pgo_confirm_accept(LauncherModel *m)
{
    // Tested again because a job may have started while the confirmation was open.
    if (!m || m->job.running || !m->setup.pgo)
        return;
    m->wizard.pgo_confirm = 0;
    if (!m->rom_selected) {
        lm_copy(m->job.error, "Select a disc image before optimizing FMV.");
        return;
    }
    start_job(m, LM_JOB_PGO, m->rom_path, "Optimize FMV Playback",
              text_or(m->setup.pgo_texts[0], "Optimizing FMV (instrument \u2192 train \u2192 rebuild)\u2026"));
}

void launcher_model_request_fmv_timing_optimize(LauncherModel *m)
{
    if (m && !m->job.running && m->setup.fmv_timing)
        m->wizard.fmv_timing_confirm = 1;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel *m)
{
    if (m)
        m->wizard.fmv_timing_confirm = 0;
}

// Follows the PGO accept: the prompt closes first, so a missing image leaves the error visible
// without the prompt over it.
void launcher_model_fmv_timing_confirm_accept(LauncherModel *m)
{
    if (!m || m->job.running || !m->setup.fmv_timing)
        return;
    m->wizard.fmv_timing_confirm = 0;
    if (!m->rom_selected) {
        lm_copy(m->job.error, "Select a disc image before applying FMV timing.");
        return;
    }
    start_job(m, LM_JOB_FMV_TIMING, m->rom_path, "Apply FMV Timing Opt",
              text_or(m->setup.fmv_timing_texts[0], "Regenerating sources and rebuilding\u2026"));
}

// Works on the BIOS path already in the settings, pending or not, and needs no disc.
// finish_bios_prepare commits or reverts it.
void launcher_model_begin_bios_prepare(LauncherModel *m)
{
    if (!m || m->job.running || !m->setup.bios_prepare || !m->settings.bios_path[0])
        return;
    start_job(m, LM_JOB_BIOS_PREPARE, m->settings.bios_path, text_or(m->setup.bios_prepare_texts[0],
                                                                      "Prepare this BIOS"),
              text_or(m->setup.bios_prepare_texts[3], "Compiling your BIOS for this build\u2026"));
}

void launcher_model_start_ensure_toolchain(LauncherModel *m)
{
    if (!m || m->job.running)
        return;
    LauncherWizard &w = m->wizard;
    if (!m->setup.offers_toolchain) {
        w.toolchain_done = 1;
        w.page = 1;
        return;
    }
    // An announced update is installed unless the user chose to keep the present tools. With
    // toolchain_done 1, keep_toolchain 0 and automatic download on, this starts a job of mode 2;
    // with keep_toolchain 1 it just moves to the next page.
    if (w.update_available) {
        if (w.toolchain_done && w.keep_toolchain)
            use_existing_toolchain(m);
        else if (w.toolchain_done)
            start_toolchain_job(m, true);
        else if (toolchain_ready(m) && w.keep_toolchain)
            use_existing_toolchain(m);
        else
            start_toolchain_job(m, !w.keep_toolchain);
        return;
    }
    if (w.toolchain_done || toolchain_ready(m))
        use_existing_toolchain(m);
    else
        start_toolchain_job(m, false);
}

// Applies only when tools are installed and an update is waiting. The choice lasts until a
// toolchain job succeeds or the setup is probed again, as both clear it.
void launcher_model_skip_toolchain_update(LauncherModel *m)
{
    if (!m || !m->setup.offers_toolchain || !m->wizard.toolchain_done || !m->wizard.update_available)
        return;
    m->wizard.keep_toolchain = 1;
    m->wizard.page = 1;
    m->job.error[0] = '\0';
    lm_copy(m->job.status, "Keeping current toolchain \u2014 continue with BIOS and disc.");
}

bool launcher_model_can_advance_toolchain(const LauncherModel *m)
{
    if (!m)
        return false;
    if (!m->setup.offers_toolchain)
        return true;
    if (m->job.running)
        return false;
    if (m->wizard.toolchain_done && (!m->wizard.update_available || m->wizard.keep_toolchain))
        return true;
    // With no tools accepted yet, advancing means installing, so it needs the same source that
    // start_toolchain_job demands: automatic download or a zip.
    return m->wizard.auto_download || m->wizard.toolchain_zip[0];
}

// Prepares the import but starts no thread. The model is already marked busy, and the work begins
// when launcher_model_start_pending_mod_import is called.
void launcher_model_import_mod_resource(LauncherModel *m, const char *package_id, const char *feature_id,
                                        const char *resource_id, const char *source_path)
{
    if (!m || m->job.running || !m->mod_provider || !m->mod_provider->import_resource)
        return;
    // A patched image takes precedence over the selected one, and the import job receives it as
    // its input.
    const char *image = m->patched_path[0] ? m->patched_path : m->rom_selected ? m->rom_path : "";
    if (!*image) {
        lm_copy(m->job.mods_message, "Select your game image before importing content.");
        return;
    }
    auto fits = [](const char *id) { return id && std::strlen(id) < kJobId; };
    // Checked up front so that nothing is cut when copied into the record: identifiers up to 95
    // characters and a source path up to 1023, each plus its terminator. A shortened path could
    // name a different file.
    if (!fits(package_id) || !fits(feature_id) || !fits(resource_id) || !source_path || !*source_path ||
        std::strlen(source_path) > 1023 || std::strlen(image) >= LM_PATH) {
        lm_copy(m->job.mods_message, "The selected resource path is too long or invalid.");
        return;
    }
    if (!set_up_job(m, LM_JOB_MOD_IMPORT, image, "Importing game content",
                    "Checking your files and preparing content...")) {
        thread_failed(m);
        lm_copy(m->job.mods_message, m->job.error);
        return;
    }
    PrepJob &j = g_prep_job;
    lm_copy(j.package_id, package_id);
    lm_copy(j.feature_id, feature_id);
    lm_copy(j.resource_id, resource_id);
    lm_copy(j.source_path, source_path);
    j.start_pending = 1;
}

void launcher_model_start_pending_mod_import(LauncherModel *m)
{
    if (!m || !m->job.running)
        return;
    {
        // The flag is tested and cleared under one lock, so repeated calls start one thread per
        // import.
        std::lock_guard<std::mutex> hold(g_prep_lock);
        if (g_prep_job.model != m || !g_prep_job.start_pending)
            return;
        g_prep_job.start_pending = 0;
    }
    if (start_thread())
        return;
    thread_failed(m);
    // The import's messages appear in mods_message, so the thread error is copied there as well.
    lm_copy(m->job.mods_message, m->job.error);
}

// Resets the wizard and job state and decides whether the wizard opens and on which page. It
// expects the image, BIOS status and hooks to be filled in already, since it reads them.
void lm_setup_probe(LauncherModel *m)
{
    if (!m)
        return;
    m->wizard = LauncherWizard{};
    m->wizard.auto_download = 1;
    m->job = LauncherJob{};
    m->job.progress = -1.0f;
    LauncherSetupHooks &h = m->setup;
    // Removing the callbacks lets the other functions test the pointers without asking whether a
    // toolchain is offered at all.
    if (!h.offers_toolchain)
        h.toolchain_ready = nullptr, h.ensure_toolchain = nullptr, h.toolchain_update_available = nullptr;
    // A chosen BIOS that is neither usable nor preparable opens the wizard. One that can be
    // prepared does not, because launcher_model_bios_blocks_play catches it at play time.
    const bool bios_dead_end = launcher_model_bios_applies(m) && m->settings.bios_path[0] && !m->bios_ok &&
                               !m->bios_needs_prepare;
    if (h.setup_demanded || !m->rom_selected || std::strcmp(m->rom_size, "--") == 0 || bios_dead_end)
        m->wizard.open = 1;
    LauncherWizard &w = m->wizard;
    if (!h.offers_toolchain) {
        w.page = 1;
        w.toolchain_done = 1;
        return;
    }
    w.toolchain_done = toolchain_ready(m) ? 1 : 0;
    if (!w.toolchain_done && h.toolchain_repair_note) {
        const char *note = h.toolchain_repair_note();
        if (note && *note)
            lm_copy(m->job.status, note);
    }
    if (w.toolchain_done && h.toolchain_update_available) {
        // Zeroed so that a version the callback does not fill in reads as empty and is not copied.
        char installed[64] = {}, latest[64] = {};
        if (h.toolchain_update_available(installed, sizeof installed, latest, sizeof latest)) {
            w.update_available = 1;
            lm_copy(w.installed_version, installed);
        } else if (installed[0]) {
            // The installed version is kept for display even when there is no update.
            lm_copy(w.installed_version, installed);
        }
        if (latest[0])
            lm_copy(w.latest_version, latest);
    }
    // Page 0 is chosen only for an open wizard whose tools are missing or have an undecided
    // update. An open wizard with ready tools and no update starts on page 1.
    w.page = w.open && (!w.toolchain_done || (w.update_available && !w.keep_toolchain)) ? 0 : 1;
}

bool launcher_model_job_running(const LauncherModel *m)
{
    return m && m->job.running;
}

// Points into the model, so it is valid only as long as the model and changes with the next
// successful build.
const char *launcher_model_relaunch_path(const LauncherModel *m)
{
    return m ? m->job.relaunch_path : "";
}
