// The mod commit job, the background preparation and the synchronous
// commit (see the header).
#include "mod_commit.h"

#include "lm_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>

namespace {

constexpr const char *kFailed = "The mod operation failed.";
constexpr const char *kRaised = "The mod operation raised an exception.";
constexpr const char *kPrepRaised = "The mod preparation callback raised an exception.";

std::thread spawn_worker(void (*body)(LauncherModCommitJob *), LauncherModCommitJob *job)
{
    return std::thread(body, job);
}

// A plain pointer without a lock. start reads it each time it creates a worker, so a replacement
// takes effect from the next start, not for a worker that already runs.
ModCommitThreadMaker s_thread_maker = spawn_worker;

// A caught exception's message; fallback for a non-standard one, "The mod
// operation failed." for an empty one.
void exception_text(char *out, size_t size, std::exception_ptr caught, const char *fallback)
{
    // Rethrowing is the way to reach the type behind an exception_ptr. what() points into the
    // exception object, so its text is copied out inside the handler.
    try {
        std::rethrow_exception(caught);
    } catch (const std::exception &e) {
        lm_copy(out, size, e.what() && *e.what() ? e.what() : kFailed);
    } catch (...) {
        lm_copy(out, size, fallback);
    }
}

// The provider's error text when it gives one, else the general failure.
const char *provider_error_or_failed(LauncherModCommitJob::ErrorFn error, void *user)
{
    // Callers copy the result into a buffer of their own straight away, because it may point at
    // text the provider owns.
    const char *why = error ? error(user) : nullptr;
    return why && *why ? why : kFailed;
}

bool same_plan(const LauncherModPreparation &p, const KestalLauncherCModProvider *provider, const char *path)
{
    // The provider is compared by address and the path by its characters. path must not be null
    // here; prepare_if_changed rejects null and empty paths before it asks.
    return p.has_plan && p.provider == provider && p.plan_path == path;
}

} // namespace

ModCommitThreadMaker mod_commit_set_thread_maker(ModCommitThreadMaker maker)
{
    const ModCommitThreadMaker old = s_thread_maker;
    s_thread_maker = maker ? maker : spawn_worker;
    return old;
}

LauncherModCommitJob::~LauncherModCommitJob()
{
    if (worker.joinable())
        worker.join();
}

bool LauncherModCommitJob::queue(CommitFn commit, ErrorFn error, CommitWithProgressFn commit_with_progress, void *user,
                                 const char *image_path)
{
    // running stays set until the main loop has joined the worker, so the fields written below are
    // never changed under a live worker. commit is required even when a progress-aware variant is
    // given.
    if (!commit || running)
        return false;
    // The path is copied first because this is the step that can throw. On failure the job is
    // still idle and keeps its earlier callbacks and flags.
    try {
        path = image_path ? image_path : "";
    } catch (...) {
        exception_text(error_text, sizeof error_text, std::current_exception(), kFailed);
        return false;
    }
    commit_fn = commit;
    error_fn = error;
    commit_with_progress_fn = commit_with_progress;
    user_data = user;
    cancel_requested = false;
    {
        std::lock_guard<std::mutex> lock(progress_mutex);
        progress = -1.0f;
        std::memset(progress_text, 0, sizeof progress_text);
    }
    error_text[0] = '\0';
    succeeded = false;
    done = false;
    // Queuing creates no thread. The job counts as running from here on, but nothing is committed
    // until start is called.
    running = start_pending = true;
    return true;
}

void LauncherModCommitJob::start()
{
    if (!start_pending)
        return;
    start_pending = false;
    // Assigning to a std::thread that is still joinable ends the process, so the old worker is
    // joined before the new one is stored.
    if (worker.joinable()) // the last commit's worker, finished
        worker.join();
    try {
        worker = s_thread_maker([](LauncherModCommitJob *job) { job->work(); }, this);
    } catch (...) {
        exception_text(error_text, sizeof error_text, std::current_exception(), kFailed);
        succeeded = false;
        // With no worker to set it, done is set here. running stays true, so the main loop sees a
        // finished, failed job and ends it the same way as any other.
        done = true;
    }
}

void LauncherModCommitJob::work()
{
    // Runs on the worker. An exception leaving a thread's function would end the process, so
    // whatever the provider throws becomes error text here.
    try {
        const int r = commit_with_progress_fn ? commit_with_progress_fn(user_data, path.c_str(), report, this)
                                              : commit_fn(user_data, path.c_str());
        succeeded = r != 0;
        if (!succeeded)
            lm_copy(error_text, provider_error_or_failed(error_fn, user_data));
    } catch (...) {
        succeeded = false;
        exception_text(error_text, sizeof error_text, std::current_exception(), kRaised);
    }
    // Stored after succeeded and error_text, so whoever sees done set also finds the result
    // complete.
    done = true;
}

int LauncherModCommitJob::report(void *ctx, float fraction, const char *message)
{
    auto *job = static_cast<LauncherModCommitJob *>(ctx);
    // Tested again after the update, so a cancel that arrives while this call waits for the lock
    // still stops the commit now instead of at the next report.
    if (job->cancel_requested)
        return 0;
    std::lock_guard<std::mutex> lock(job->progress_mutex);
    // 0.25 is kept, while 1.5 and -0.2 both become -1, which stands for no known fraction.
    job->progress = fraction >= 0.0f && fraction <= 1.0f ? fraction : -1.0f; // NaN fails both tests
    lm_copy(job->progress_text, message);
    return job->cancel_requested ? 0 : 1;
}

LauncherModPreparation::~LauncherModPreparation()
{
    // Only report reads the flag, and only a progress-aware commit is given report; a plain commit
    // is simply waited for. The base destructor then finds nothing left to join.
    if (commit_with_progress_fn)
        cancel_requested = true;
    if (worker.joinable())
        worker.join();
}

void LauncherModPreparation::record_plan(const KestalLauncherCModProvider *p, const char *image_path, void *stamp)
{
    plan_path = image_path ? image_path : "";
    provider = p;
    plan_stamp = stamp;
    has_plan = true;
}

// A plan_stamp call that threw: its reason, the plan recorded without a
// stamp and marked failed.
int LauncherModPreparation::stamp_failed(const KestalLauncherCModProvider *p, const char *image_path)
{
    // Reads std::current_exception, so this must be called from inside a catch block. Recording
    // the plan together with failed makes prepare_if_changed skip this provider and path instead
    // of calling the throwing callback after every frame.
    exception_text(prep_error_text, sizeof prep_error_text, std::current_exception(), kPrepRaised);
    record_plan(p, image_path, nullptr);
    failed = true;
    return MOD_PREP_FAILED;
}

int LauncherModPreparation::prepare_if_changed(const KestalLauncherCModProvider *p, bool in_game,
                                               const char *image_path)
{
    if (!p || in_game || running || !p->prepare_before_commit || !p->commit || !p->prepare_needed ||
        !p->selection_generation || !image_path || !*image_path)
        return MOD_PREP_NOTHING;
    // Comes before selection_generation is called, because that call may be the one that failed.
    // Another path or provider gets past this test, and PLAY clears failed.
    if (failed && same_plan(*this, p, image_path))
        return MOD_PREP_NOTHING;
    void *stamp;
    try {
        stamp = p->selection_generation(p->user_data);
    } catch (...) {
        return stamp_failed(p, image_path);
    }
    // The stamp is only compared, never dereferenced. Same path with the same stamp means nothing
    // changed; a new stamp for the same path leads to a new request.
    if (same_plan(*this, p, image_path) && stamp == plan_stamp)
        return MOD_PREP_NOTHING;
    // Recorded before the request, so an error code from prepare_needed is not asked for again
    // each frame, but only once the stamp, path or provider differs.
    record_plan(p, image_path, stamp);
    failed = false;
    return request(p, image_path, false);
}

int LauncherModPreparation::request(const KestalLauncherCModProvider *p, const char *image_path, bool launch_after)
{
    prep_error_text[0] = '\0';
    try {
        // 1 means the plan is current, 0 means a commit is needed, and other values are errors. An
        // exception also sets failed, which a changed stamp alone does not clear.
        const int r = p->prepare_needed(p->user_data, image_path);
        if (r == 1)
            return MOD_PREP_DONE;
        if (r != 0) {
            lm_copy(prep_error_text, provider_error_or_failed(p->error, p->user_data));
            return MOD_PREP_FAILED;
        }
    } catch (...) {
        exception_text(prep_error_text, sizeof prep_error_text, std::current_exception(), kPrepRaised);
        failed = true;
        return MOD_PREP_FAILED;
    }
    for_launch = launch_after;
    // When queue refuses, prep_error_text is still empty, so mod_commit_error falls back to the
    // job's own error_text.
    return queue(p->commit, p->error, p->commit_with_progress, p->user_data, image_path) ? MOD_PREP_BUSY
                                                                                          : MOD_PREP_FAILED;
}

int LauncherModPreparation::launch(const KestalLauncherCModProvider *p, bool in_game, const char *image_path)
{
    if (running)
        return MOD_PREP_BUSY;
    // Pressing PLAY is an explicit retry, so an earlier failure no longer blocks the attempt.
    failed = false;
    prep_error_text[0] = '\0';
    if (!p || !p->commit)
        return MOD_PREP_DONE;
    if (in_game || !p->prepare_before_commit) {
        if (p->commit(p->user_data, image_path ? image_path : ""))
            return MOD_PREP_DONE;
        lm_copy(prep_error_text, provider_error_or_failed(p->error, p->user_data));
        return MOD_PREP_FAILED;
    }
    // Without both callbacks there is no way to tell whether the plan is current, so each PLAY
    // commits through the job.
    if (!p->prepare_needed || !p->selection_generation) {
        for_launch = true;
        return queue(p->commit, p->error, p->commit_with_progress, p->user_data, image_path) ? MOD_PREP_BUSY
                                                                                              : MOD_PREP_FAILED;
    }
    void *stamp;
    try {
        stamp = p->selection_generation(p->user_data);
    } catch (...) {
        return stamp_failed(p, image_path);
    }
    // Recording the stamp here too keeps prepare_if_changed from requesting the same plan again
    // afterwards.
    record_plan(p, image_path, stamp);
    failed = false;
    return request(p, image_path, true);
}

const char *mod_commit_error(const LauncherModPreparation &prep)
{
    return prep.prep_error_text[0] ? prep.prep_error_text : prep.error_text;
}

bool mod_commit_launch(LauncherModel *m)
{
    if (!m)
        return true;
    const KestalLauncherCModProvider *p = m->mod_provider;
    // A missing provider or commit callback counts as nothing to commit, and the BIOS check still
    // decides. That check runs only after a successful commit, and its failure does not undo the
    // commit.
    if (p && p->commit && !p->commit(p->user_data, lm_text_or_empty(launcher_model_effective_rom_path(m)))) {
        lm_copy(m->status_text, provider_error_or_failed(p->error, p->user_data));
        return false;
    }
    if (m->offers.bios_choice && (m->bios_verify || m->bios_verify_with_user)) {
        launcher_model_refresh_bios_status(m);
        if (!m->bios_ok) {
            lm_copy(m->status_text, m->bios_message);
            return false;
        }
    }
    return true;
}

void mod_note_error(LauncherModel *m)
{
    if (!m)
        return;
    const KestalLauncherCModProvider *p = m->mod_provider;
    lm_copy(m->status_text, p ? provider_error_or_failed(p->error, p->user_data) : kFailed);
}

void mod_refresh_bios_status(LauncherModel *m)
{
    if (m && m->offers.bios_choice && (m->bios_verify || m->bios_verify_with_user))
        launcher_model_refresh_bios_status(m);
}
