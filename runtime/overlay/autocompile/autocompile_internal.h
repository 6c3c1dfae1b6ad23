// The background compiler's state: the backend's decisions and the compile
// job with its output, publication queues and counters. One instance.
#pragma once
#include "autocompile.h"

#include "overlay/shard/shard_loader.h"
#include "platform/child_job.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

constexpr size_t kDegradedBytes = 600;
constexpr size_t kCommandBytes = 8192;
constexpr size_t kCommandLimit = kCommandBytes - 1;
constexpr size_t kFolderBytes = 512;
constexpr size_t kOutputBytes = 8192;
constexpr size_t kLineBytes = 1024;
constexpr size_t kAnnouncementBytes = 768;

enum AutocompileState : int { kJobIdle = 0, kJobRunning = 1, kJobDone = 2 };

// One announced shard: its path, and once prepared the loader's handle.
struct PublishNode {
    PublishNode *next;
    PsxOverlayPrepared *prepared;
    char text[kAnnouncementBytes];
};

// The announcement queues are singly linked lists with a tail; both ends
// are changed under the jobs' lock.
inline PublishNode *publish_queue_pop(PublishNode *&head, PublishNode *&tail)
{
    PublishNode *node = head;
    if (node) {
        head = node->next;
        if (!head)
            tail = nullptr;
        node->next = nullptr;
    }
    return node;
}

inline void publish_queue_push(PublishNode *&head, PublishNode *&tail, PublishNode *node)
{
    node->next = nullptr;
    if (tail)
        tail->next = node;
    else
        head = node;
    tail = node;
}

// What one run counted; all zero when a job starts.
struct AutocompileRun {
    uint32_t drops, parse_fail, load_fail;
    uint32_t ready_highwater, prepare_count, prepare_fail, prepare_retry, prepare_giveup;
    uint64_t prepare_total_us, prepare_max_us, prepare_last_us;
    int preparing, commit_active;
    bool input_done, stop;
    uint32_t shard_ok, shard_fail, shard_skipped;
    bool shard_result_seen;
};

// Where the jobs reach the overlay loader and the clock; tests replace them.
struct AutocompileHooks {
    PsxOverlayPrepared *(*prepare)(const char *path);
    int (*commit)(PsxOverlayPrepared *prepared);
    void (*discard)(PsxOverlayPrepared *prepared);
    void (*rescan)(void);
    uint64_t (*now_ms)(void);
};

// The loader's publication functions and the monotonic clock.
AutocompileHooks autocompile_default_hooks(void);

struct Autocompile {
    // ---- Backend ----
    int active;
    char degraded[kDegradedBytes];
    char cmd[kCommandBytes];
    char cwd[kFolderBytes];
    char cache_dir[kFolderBytes];
    char captures[kFolderBytes];
    // A folder or path above was cut to fit: no job starts, since it would
    // work, and make its temporary folder, somewhere else.
    bool cwd_cut, cache_paths_cut;
    int toolchain_probe = -1; // until PATH was probed

    // ---- Jobs; the lock exists once the first configuration ran ----
    std::atomic<bool> lock_ready;
    std::mutex lock;
    std::condition_variable publish_cv;
    std::atomic<int> state;
    std::atomic<int> exit_code{-1};
    // Under the lock: the output, the line being assembled, the queues and
    // the run's counters.
    char out[kOutputBytes];
    size_t out_len;
    char line[kLineBytes];
    size_t line_len;
    bool line_overflow;
    PublishNode *raw_head, *raw_tail;
    PublishNode *ready_head, *ready_tail; // holds at most one prepared shard
    AutocompileRun run;
    psx::ChildJob job; // the running child and its process group
    // Main thread only.
    uint32_t runs, fails, consecutive_fails, rescans, shard_fail_total;
    uint64_t retry_not_before_ms;
    bool reported_broken;
    pthread_t prepare_thread, watch_thread;
    bool prepare_joinable, watch_joinable;

    AutocompileHooks hooks = autocompile_default_hooks();
};

extern Autocompile &g_autocompile;

// ---- Jobs (autocompile_jobs.cpp) ----
void autocompile_note_failure(void);
// Frees both queues (ready shards discarded through the loader); 0, doing
// nothing, while a preparation or a commit runs.
int publish_discard_all(void);

// ---- The child's lines (autocompile_protocol.cpp) ----
struct ShardResult {
    uint32_t ok, failed, skipped;
};
// 1 when text[0, length) is a valid result line, with its counts.
int shard_result_line(const char *text, size_t length, ShardResult *result);
// Under the lock: feeds the child's bytes to the line assembler and keeps
// them in the output tail.
void autocompile_take_output(const char *bytes, size_t length);
// Under the lock: the last result line anywhere in the output, stored in the
// run's counts; 1 when one was found valid.
int parse_shard_result(void);
// Under the lock: a last line that ended without a line feed counts as a
// parse failure.
void autocompile_end_output(void);

// Everything back to its state at start-up (a running job shut down
// first; the lock stays). Tests.
void autocompile_reset(void);
