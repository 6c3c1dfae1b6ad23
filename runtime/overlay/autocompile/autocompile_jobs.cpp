// Compile jobs: the configured command runs as a low-priority job whose
// processes never outlive it or this process; a watch thread reads its output, a prepare
// thread hands each announced shard to the overlay loader, and the main
// thread commits the prepared shards one per frame and judges the run.
// Failed runs back off exponentially; the third in a row is reported once.
#include "autocompile_internal.h"

#include "core/base/host_profiler.h"
#include "platform/child_job.h"


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// Three threads share one global job record, whose mutex guards the queues, the run's counters and
// the output. A request starts the child, and announced shards then pass from the raw queue
// through the prepare thread into a one-place ready slot, which the main thread's poll empties. In
// a finished run the state goes from idle to running to done, set by the prepare thread, and back
// to idle once the main thread has joined both workers. Hooks and joins run without the lock,
// because the workers need it to make progress.
constexpr int kPrepareAttempts = 3;
constexpr int kPrepareRetryMs = 100;
constexpr uint64_t kBackoffBaseMs = 1000;
constexpr uint64_t kBackoffLimitMs = 300000;
// Keeps the shifted base small: 1000 << 18 is 262144000 ms, already far over the limit, so a
// larger shift would change nothing.
constexpr uint32_t kBackoffMaxShift = 18;
constexpr uint32_t kConsecutiveCap = 31;
constexpr uint32_t kBrokenAfter = 3;
constexpr size_t kTmpFolderChars = 516;
constexpr size_t kReadChunk = 1024;

uint64_t clock_ms(void)
{
    return host_clock_us() / 1000;
}

uint64_t now_ms(void)
{
    return g_autocompile.hooks.now_ms();
}

// ---- Queues ----

void free_nodes(PublishNode *node, bool discard)
{
    while (node) {
        // The link is read before the node is freed.
        PublishNode *next = node->next;
        // Raw nodes carry no handle yet, so only the ready queue is freed with discard set.
        if (discard)
            g_autocompile.hooks.discard(node->prepared);
        std::free(node);
        node = next;
    }
}

// ---- The child ----

// The entries a compile child gets besides this process's environment:
// where the cache and the captures are, that it runs live, the flavour and
// the architecture; with a cache folder, its "tmp" folder (made here) as
// TEMP, TMP and TMPDIR. False when that folder cannot be had, or when a
// folder or path was too long to be kept whole.
bool job_entries(std::vector<std::string> *entries)
{
    const Autocompile &a = g_autocompile;
    if (a.cwd_cut || a.cache_paths_cut)
        return false;
    if (a.cache_dir[0])
        entries->push_back(std::string("PSX_OVERLAY_CACHE_DIR=") + a.cache_dir);
    if (a.captures[0])
        entries->push_back(std::string("PSX_OVERLAY_CAPTURES=") + a.captures);
    entries->push_back("PSX_OVERLAY_LIVE_AUTOCOMPILE=1");
    entries->push_back("PSX_OVERLAY_FLAVOR=0");
    entries->push_back(std::string("PSX_OVERLAY_ARCH_ABI=") + overlay_loader_arch_abi());
    if (!a.cache_dir[0])
        return true;
    const std::string folder = std::string(a.cache_dir) + "/tmp";
    // The longest cache folder, 511 characters in its 512-byte buffer, gives 515 with "/tmp" and
    // just passes.
    if (folder.size() >= kTmpFolderChars)
        return false;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The result of the creation is not looked at: a folder that already exists is as good as a
    // new one, and this test decides for both.
    if (!std::filesystem::is_directory(folder, ec))
        return false;
    for (std::string &entry : psx::process_temp_entries(folder))
        entries->push_back(std::move(entry));
    return true;
}

// The command through the shell, as a job whose processes never outlive it
// or this process; false after a failure was noted.
bool spawn_job(psx::ChildJob *job)
{
    std::vector<std::string> entries;
    std::vector<std::string> environment;
    psx::ChildJobStart how;
    // Only the address is stored here. The vector is filled further down, before the start, and
    // has to live until the start returns.
    how.environment = &environment;
    how.folder = g_autocompile.cwd;
    how.nice = psx::kChildJobBelowNormal;
    const bool ready = job_entries(&entries);
    if (ready)
        environment = psx::process_environment_with(entries);
    if (!ready || !psx::child_job_start(psx::process_shell_argv(g_autocompile.cmd), how, job)) {
        autocompile_note_failure();
        return false;
    }
    return true;
}

// Reads the child to its end, reaps it, and only then announces the end of input.
void *watch_thread(void *)
{
    Autocompile &a = g_autocompile;
    psx::ChildJob job;
    {
        // A private copy lets the blocking reads below run without the lock.
        std::lock_guard<std::mutex> hold(a.lock);
        job = a.job;
    }
    char chunk[kReadChunk];
    while (const size_t n = psx::child_job_read(job, chunk, sizeof chunk)) {
        std::lock_guard<std::mutex> hold(a.lock);
        autocompile_take_output(chunk, n);
    }
    // The span covers only the wait after the output has ended, not the whole compile.
    const uint64_t start = host_span_begin();
    const int code = psx::child_job_wait(&job);
    host_span_end(HOST_SPAN_AC_CHILD, start, static_cast<uint32_t>(code));
    {
        std::lock_guard<std::mutex> hold(a.lock);
        autocompile_end_output();
        psx::child_job_close(&a.job);
        a.job.pid = -1;
    }
    // Stored before input_done is set. The prepare thread can declare the job done as soon as it
    // sees that flag, and finish_run then reads this code.
    a.exit_code.store(code);
    std::lock_guard<std::mutex> hold(a.lock);
    // By now every complete line has been taken, so an empty raw queue together with this flag
    // means no more shards will come.
    a.run.input_done = true;
    a.publish_cv.notify_all();
    return nullptr;
}

// ---- Preparation ----

PsxOverlayPrepared *prepare_with_retries(const char *text, uint64_t *last_us)
{
    // Three failures in a row cost two pauses of 100 ms and raise prepare_retry by 2. The caller
    // then counts one failed preparation, not three.
    Autocompile &a = g_autocompile;
    PsxOverlayPrepared *prepared = nullptr;
    for (int attempt = 0; attempt < kPrepareAttempts; ++attempt) {
        if (attempt) {
            {
                // Checked before each pause, so a shutdown waits for at most one pause and one
                // more attempt.
                std::lock_guard<std::mutex> hold(a.lock);
                if (a.run.stop)
                    break;
                ++a.run.prepare_retry;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kPrepareRetryMs));
        }
        // Each attempt overwrites the time, so the caller's figures hold the last attempt alone,
        // without the pauses or earlier tries.
        const uint64_t start = host_clock_us();
        prepared = a.hooks.prepare(text);
        *last_us = host_clock_us() - start;
        host_span_record(HOST_SPAN_AC_PREPARE_IMAGE, start, *last_us, static_cast<uint32_t>(attempt));
        if (prepared)
            break;
    }
    return prepared;
}

// Under the lock: the preparation's figures; a prepared shard waits until
// the ready slot is free. False when stop came first.
bool finish_preparation(std::unique_lock<std::mutex> &hold, PublishNode *node, uint64_t us)
{
    Autocompile &a = g_autocompile;
    AutocompileRun &run = a.run;
    // Lowered on success and failure alike; a count left above zero would keep run_settled false
    // and make publish_discard_all refuse.
    --run.preparing;
    ++run.prepare_count;
    run.prepare_total_us += us;
    run.prepare_last_us = us;
    run.prepare_max_us = std::max(run.prepare_max_us, us);
    if (!node->prepared) {
        ++run.prepare_fail;
        ++run.prepare_giveup;
        ++run.load_fail;
        // No handle exists, so the node can be freed without the discard hook. The load_fail count
        // makes finish_run judge the whole run as failed.
        std::free(node);
        return true;
    }
    a.publish_cv.wait(hold, [&] { return run.stop || !a.ready_head; });
    // The node is in neither queue at this point, so the caller keeps it and must discard the
    // handle and free it.
    if (run.stop)
        return false;
    publish_queue_push(a.ready_head, a.ready_tail, node);
    run.ready_highwater = std::max<uint32_t>(run.ready_highwater, 1);
    return true;
}

// Prepares one shard at a time in the order announced, and ends on stop or when the input is over
// and the raw queue is empty.
void *publish_prepare_thread_main(void *)
{
    Autocompile &a = g_autocompile;
    AutocompileRun &run = a.run;
    std::unique_lock<std::mutex> hold(a.lock);
    for (;;) {
        a.publish_cv.wait(hold, [&] { return a.raw_head || run.stop || run.input_done; });
        // Preparation starts only with the ready slot empty and no commit running. The slot then
        // stays empty until this thread fills it, so the prepare and commit hooks never overlap.
        if (a.raw_head && !run.stop)
            a.publish_cv.wait(hold, [&] { return run.stop || (!a.ready_head && !run.commit_active); });
        if (run.stop || (!a.raw_head && run.input_done))
            break;
        PublishNode *node = publish_queue_pop(a.raw_head, a.raw_tail);
        // While it is being prepared the shard is in no queue; this count is what shows others
        // that it exists.
        ++run.preparing;
        // Preparing can take long and may sleep between attempts. Without the lock held, the watch
        // thread can go on queueing and the main thread can poll.
        hold.unlock();
        uint64_t us = 0;
        node->prepared = prepare_with_retries(node->text, &us);
        hold.lock();
        if (!finish_preparation(hold, node, us)) {
            hold.unlock();
            a.hooks.discard(node->prepared);
            std::free(node);
            return nullptr;
        }
    }
    // After a stop, the thread that asked for it sets the state, and nodes still queued are left
    // to publish_discard_all.
    if (!run.stop)
        a.state.store(kJobDone);
    return nullptr;
}

// ---- Starting ----

void stop_prepare_thread(void)
{
    Autocompile &a = g_autocompile;
    {
        std::lock_guard<std::mutex> hold(a.lock);
        a.run.stop = true;
        a.publish_cv.notify_all();
    }
    // Joined after the lock is released, since the thread must take the lock to see the stop and
    // leave.
    pthread_join(a.prepare_thread, nullptr);
    a.prepare_joinable = false;
}

// A started child whose threads could not be had: killed, and the run
// undone as a failed start.
int abandon_start(bool prepare_started)
{
    Autocompile &a = g_autocompile;
    // The prepare thread may be waiting for announcements that no watch thread will deliver, so it
    // is stopped first.
    if (prepare_started)
        stop_prepare_thread();
    {
        std::lock_guard<std::mutex> hold(a.lock);
        psx::child_job_kill(a.job);
        psx::child_job_wait(&a.job);
        psx::child_job_close(&a.job);
    }
    a.state.store(kJobIdle);
    autocompile_note_failure();
    return 0;
}

// The exit code becomes -1 until the watch thread stores a real one, so a command that could not
// even be started is reported with -1.
void reset_run(void)
{
    Autocompile &a = g_autocompile;
    std::lock_guard<std::mutex> hold(a.lock);
    a.run = AutocompileRun{};
    a.exit_code.store(-1);
    a.out_len = 0;
    a.line_len = 0;
    a.line_overflow = false;
}

// Returns 1 only with the child and both threads running. Each failure on the way goes through
// autocompile_note_failure and so delays the next request.
int start_job(void)
{
    Autocompile &a = g_autocompile;
    reset_run();
    psx::ChildJob job;
    if (!spawn_job(&job))
        return 0;
    {
        // The job has to be in the shared record before the watch thread starts, which takes its
        // copy from there.
        std::lock_guard<std::mutex> hold(a.lock);
        a.job = job;
    }
    a.state.store(kJobRunning);
    ++a.runs;
    if (pthread_create(&a.prepare_thread, nullptr, publish_prepare_thread_main, nullptr) != 0)
        return abandon_start(false);
    a.prepare_joinable = true;
    if (pthread_create(&a.watch_thread, nullptr, watch_thread, nullptr) != 0)
        return abandon_start(true);
    a.watch_joinable = true;
    return 1;
}

// ---- Finishing ----

void join_threads(void)
{
    Autocompile &a = g_autocompile;
    if (a.prepare_joinable)
        pthread_join(a.prepare_thread, nullptr);
    if (a.watch_joinable)
        pthread_join(a.watch_thread, nullptr);
    // Clearing the flags lets a later shutdown call this again without joining a thread twice,
    // which is undefined.
    a.prepare_joinable = a.watch_joinable = false;
}

// Commits at most one shard a call, which bounds the work added to a frame.
void commit_one(void)
{
    Autocompile &a = g_autocompile;
    PublishNode *node;
    {
        std::lock_guard<std::mutex> hold(a.lock);
        node = publish_queue_pop(a.ready_head, a.ready_tail);
        if (!node)
            return;
        // Raised under the same lock as the pop, so the shard is always visible either in the slot
        // or in this count.
        ++a.run.commit_active;
    }
    const uint64_t start = host_span_begin();
    const int committed = a.hooks.commit(node->prepared);
    host_span_end(HOST_SPAN_PUBLISH_COMMIT, start, static_cast<uint32_t>(committed));
    std::free(node);
    {
        std::lock_guard<std::mutex> hold(a.lock);
        // Zero counts as a failure too. The handle is not discarded here, whatever the commit
        // returned.
        if (committed <= 0)
            ++a.run.load_fail;
        a.run.commit_active = std::max(a.run.commit_active - 1, 0);
        // Wakes the prepare thread, which may be waiting for the slot and the commit to be free.
        a.publish_cv.notify_all();
    }
    ++a.rescans;
}

// Done alone is not enough: the prepare thread sets it right after filling the slot for the last
// time, so that shard may still await its commit.
bool run_settled(void)
{
    Autocompile &a = g_autocompile;
    std::lock_guard<std::mutex> hold(a.lock);
    return a.state.load() == kJobDone && !a.raw_head && !a.ready_head && !a.run.preparing && !a.run.commit_active;
}

// Joins the finished run's threads and judges it.
void finish_run(void)
{
    Autocompile &a = g_autocompile;
    const uint64_t start = host_span_begin();
    join_threads();
    host_span_end(HOST_SPAN_AC_DONE_JOIN, start, 0);
    bool failed;
    {
        std::lock_guard<std::mutex> hold(a.lock);
        // Finds a result that did not begin its line, for example one printed after other text, by
        // searching the kept output.
        if (!a.run.shard_result_seen)
            parse_shard_result();
        if (a.run.shard_result_seen)
            a.shard_fail_total += a.run.shard_fail;
        // A clean exit is not sufficient. With exit code 0 and "ok=5 failed=1" the run still
        // counts as failed and backs off.
        failed = a.exit_code.load() != 0 || !a.run.shard_result_seen || a.run.shard_fail || a.run.drops ||
                 a.run.parse_fail || a.run.load_fail;
    }
    a.state.store(kJobIdle);
    // Called whatever the verdict.
    a.hooks.rescan();
    ++a.rescans;
    if (failed) {
        autocompile_note_failure();
        return;
    }
    a.consecutive_fails = 0;
    a.retry_not_before_ms = 0;
}

void report_broken(void)
{
    Autocompile &a = g_autocompile;
    a.reported_broken = true;
    const int code = a.exit_code.load();
    autocompile_set_degraded("overlay autocompile failed %u consecutive runs (last exit %d); nothing is being "
                             "compiled to native code, so overlay execution stays in the interpreter. Check [runtime] "
                             "overlay_autocompile_cmd in game.toml: every path in it must resolve from the process "
                             "working directory.",
                             a.consecutive_fails, code);
    std::string tail;
    {
        std::lock_guard<std::mutex> hold(a.lock);
        // The buffer has no terminating zero, so the text is copied by length. A full buffer gives
        // its last 8191 bytes.
        const size_t n = std::min(a.out_len, kOutputBytes - 1);
        tail.assign(a.out + a.out_len - n, n);
    }
    // Also guarantees that tail.back() below has a character to look at.
    if (tail.empty())
        tail = "    (no output captured)\n";
    std::printf("velmorant: WARNING: overlay autocompile has failed %u consecutive runs (last exit %d).\n"
                "  Nothing is being compiled to native code, so overlay execution stays in the interpreter and\n"
                "  frame times will be far worse than this build is capable of.\n"
                "  Check [runtime] overlay_autocompile_cmd in game.toml: every path in it must resolve from the\n"
                "  process working directory, and the vidazeiler and tools/compile_overlays.py it names must "
                "exist.\n"
                "  Last compiler output:\n%s%s",
                a.consecutive_fails, code, tail.c_str(), tail.back() == '\n' ? "" : "\n");
    std::fflush(stdout);
}

} // namespace

AutocompileHooks autocompile_default_hooks(void)
{
    return {overlay_loader_prepare_published, overlay_loader_commit_published, overlay_loader_discard_prepared,
            overlay_loader_rescan, clock_ms};
}

// Call it without the lock: the third failure in a row enters report_broken, which takes the lock,
// and the mutex is not recursive.
void autocompile_note_failure(void)
{
    Autocompile &a = g_autocompile;
    ++a.fails;
    if (a.consecutive_fails < kConsecutiveCap)
        ++a.consecutive_fails;
    // The count is at least 1 here, so the subtraction cannot wrap. The first failure waits 1000
    // ms, the second 2000, the ninth 256000, and from the tenth on the limit of 300000 holds.
    const uint32_t shift = std::min(a.consecutive_fails - 1, kBackoffMaxShift);
    a.retry_not_before_ms = now_ms() + std::min(kBackoffBaseMs << shift, kBackoffLimitMs);
    if (a.consecutive_fails >= kBrokenAfter && !a.reported_broken)
        report_broken();
}

int publish_discard_all(void)
{
    Autocompile &a = g_autocompile;
    PublishNode *raw, *ready;
    {
        std::lock_guard<std::mutex> hold(a.lock);
        if (a.run.commit_active || a.run.preparing)
            return 0;
        raw = a.raw_head;
        ready = a.ready_head;
        // Both lists are detached under the lock and freed after it, so the discard hook never
        // runs with the lock held.
        a.raw_head = a.raw_tail = a.ready_head = a.ready_tail = nullptr;
        a.publish_cv.notify_all();
    }
    free_nodes(raw, false);
    free_nodes(ready, true);
    return 1;
}

extern "C" {

// Returns 0 for each refusal and for a failed start, so the caller can simply ask again later. A
// retry time of 0 means no delay is pending.
int autocompile_request(void)
{
    Autocompile &a = g_autocompile;
    if (!a.cmd[0] || a.state.load() != kJobIdle || (a.retry_not_before_ms && now_ms() < a.retry_not_before_ms))
        return 0;
    if (!publish_discard_all())
        return 0;
    const uint64_t start = host_span_begin();
    const int started = start_job();
    host_span_end(HOST_SPAN_AC_REQUEST, start, static_cast<uint32_t>(started));
    return started;
}

// A done job still counts as busy until the main thread's poll has finished it.
int autocompile_busy(void)
{
    return g_autocompile.state.load() != kJobIdle;
}

void autocompile_poll_main(void)
{
    if (!g_autocompile.lock_ready.load())
        return;
    // The commit comes first, so the poll that commits the last shard can also finish the run.
    commit_one();
    if (run_settled())
        finish_run();
}

// The run is cut short without being judged, so no failure is counted and no delay set.
void autocompile_shutdown(void)
{
    Autocompile &a = g_autocompile;
    if (!a.lock_ready.load())
        return;
    {
        std::lock_guard<std::mutex> hold(a.lock);
        a.run.stop = true;
        a.publish_cv.notify_all();
        // Without the kill, the join below would last until the compile ended by itself.
        psx::child_job_kill(a.job);
    }
    join_threads();
    // Works only after the joins, when no preparation is active any more.
    publish_discard_all();
    a.state.store(kJobIdle);
}
}

void autocompile_reset(void)
{
    Autocompile &a = g_autocompile;
    autocompile_shutdown();
    // Takes the lock itself, so it has to come before the guard below.
    reset_run();
    std::lock_guard<std::mutex> hold(a.lock);
    a.active = 0;
    a.degraded[0] = a.cmd[0] = a.cwd[0] = a.cache_dir[0] = a.captures[0] = '\0';
    a.cwd_cut = a.cache_paths_cut = false;
    a.toolchain_probe = -1;
    a.lock_ready.store(false);
    a.state.store(kJobIdle);
    a.job = psx::ChildJob{};
    a.runs = a.fails = a.consecutive_fails = a.rescans = a.shard_fail_total = 0;
    a.retry_not_before_ms = 0;
    a.reported_broken = false;
    a.hooks = autocompile_default_hooks();
}
