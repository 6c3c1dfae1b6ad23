// Committing the player's mod selection before the game starts: one commit
// on a worker thread with a progress channel, a cancel flag and a result
// (LauncherModCommitJob); the decision when a commit is needed, preparing
// the plan in the background while the player browses and committing for
// PLAY (LauncherModPreparation); and the plain synchronous commit
// (mod_commit_launch). Also the two status-line rules every mod screen
// shares. Texts for the player go to the model's status_text.
#pragma once

#include "launcher_model.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

enum { MOD_COMMIT_TEXT = 1024 };

// Return codes of prepare_if_changed, request and launch.
enum {
    MOD_PREP_NOTHING = 0, // nothing was done (prepare_if_changed only)
    MOD_PREP_DONE = 1,    // the plan is current or the commit succeeded
    MOD_PREP_BUSY = 2,    // a job is running, or a commit job was queued
    MOD_PREP_FAILED = 3,  // prep_error_text, else error_text, says why
};

// One commit at a time: idle -> queued (running, start_pending) -> working
// (worker created) -> finished (done) -> idle once the main loop has joined
// the worker and cleared running. succeeded and error_text are read only
// after the join; progress and progress_text only under progress_mutex.
struct LauncherModCommitJob {
    using CommitFn = int (*)(void *user, const char *path);
    using CommitWithProgressFn = int (*)(void *user, const char *path, KestalModCommitProgressFn report, void *ctx);
    using ErrorFn = const char *(*)(void *user);

    std::thread worker;
    std::atomic<bool> done{false};             // set by the worker as its very last act
    std::atomic<bool> cancel_requested{false}; // asks a progress-aware commit to stop
    std::mutex progress_mutex;
    float progress = -1.0f; // 0..1, or -1 without a fraction
    char progress_text[MOD_COMMIT_TEXT] = {};
    bool running = false;       // set by queue, cleared by the main loop after the join
    bool start_pending = false; // queued, worker not created yet
    bool succeeded = false;
    CommitFn commit_fn = nullptr;
    CommitWithProgressFn commit_with_progress_fn = nullptr;
    ErrorFn error_fn = nullptr;
    void *user_data = nullptr;
    std::string path;
    char error_text[MOD_COMMIT_TEXT] = {};

    LauncherModCommitJob() = default;
    LauncherModCommitJob(const LauncherModCommitJob &) = delete;
    LauncherModCommitJob &operator=(const LauncherModCommitJob &) = delete;
    // A job dropped with its worker still joinable waits for it.
    ~LauncherModCommitJob();

    // Prepares a commit of path; false when commit is null or a job runs
    // (or the path cannot be stored, with the reason in error_text).
    bool queue(CommitFn commit, ErrorFn error, CommitWithProgressFn commit_with_progress, void *user,
               const char *path);
    // Creates the worker of a start-pending job. A thread that cannot be
    // created ends the job with its reason; the main loop reports it on its
    // next frame.
    void start();
    // The progress callback handed to commit_with_progress (ctx: the job):
    // 1 to go on, 0 to stop.
    static int report(void *ctx, float fraction, const char *message);

private:
    void work();
};

struct LauncherModPreparation : LauncherModCommitJob {
    const KestalLauncherCModProvider *provider = nullptr; // of the recorded plan
    std::string plan_path;
    void *plan_stamp = nullptr;
    bool has_plan = false;
    bool for_launch = false; // the queued commit was started by PLAY
    bool failed = false;     // not retried automatically for the same provider and path
    char prep_error_text[MOD_COMMIT_TEXT] = {};
    bool close_requested = false; // the player closed the launcher while a job ran

    LauncherModPreparation() = default;
    // Asks a progress-aware job to stop and waits for its worker.
    ~LauncherModPreparation();

    // The background preparation the main loop calls after a frame.
    int prepare_if_changed(const KestalLauncherCModProvider *provider, bool in_game, const char *path);
    // Asks the provider whether the plan for path is current; queues the
    // commit when work is needed.
    int request(const KestalLauncherCModProvider *provider, const char *path, bool for_launch);
    // PLAY's commit: synchronous for a provider that does not prepare in
    // the background (or in game), else through the job.
    int launch(const KestalLauncherCModProvider *provider, bool in_game, const char *path);

private:
    int stamp_failed(const KestalLauncherCModProvider *provider, const char *path);
    void record_plan(const KestalLauncherCModProvider *provider, const char *path, void *stamp);
};

// What creates a job's worker thread; tests put one in its place that
// fails as a system short of threads does. Null restores the standard
// one; returns the maker it replaces.
using ModCommitThreadMaker = std::thread (*)(void (*body)(LauncherModCommitJob *), LauncherModCommitJob *job);
ModCommitThreadMaker mod_commit_set_thread_maker(ModCommitThreadMaker maker);

// The job's error when the preparation's own is empty.
const char *mod_commit_error(const LauncherModPreparation &prep);

// The plain synchronous commit through the model's provider, then the
// BIOS check; false with the reason in status_text. A null model: true.
bool mod_commit_launch(LauncherModel *m);

// status_text = the provider's error text, or "The mod operation failed."
// when it gives none.
void mod_note_error(LauncherModel *m);
// Re-runs the BIOS check after a mod change when the profile uses a BIOS
// and the host supplies a check.
void mod_refresh_bios_status(LauncherModel *m);
