// The HD movie module's state, shared by the pack (loading, the frame ring
// and its decoders: fmv_hd_pack.cpp) and the matcher (fmv_hd.cpp).
#pragma once
#include "fmv_hd.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

constexpr int kFmvHdMaxMovies = 16;
constexpr int kFmvHdRingSlots = 32;
constexpr int kFmvHdDecoders = 6;
constexpr size_t kFmvHdMaxPath = 1023;
constexpr uint64_t kFmvHdIndexBudget = 64ull << 20;
constexpr uint64_t kFmvHdDecodedBudget = 256ull << 20;
constexpr uint32_t kFmvHdMaxFrameSide = 8192;

// One movie of the pack: its index header, thumbnails and sector table.
struct FmvHdMovie {
    std::string folder;
    uint32_t entries = 0;          // N, one per source frame
    uint32_t thumb_w = 0, thumb_h = 0;
    uint32_t frames_per_entry = 0; // F
    uint32_t rate_num = 0, rate_den = 1;
    uint32_t content_w = 0, content_h = 0; // reference units, 0 = whole
    uint32_t ref_w = 0, ref_h = 0;         // 0 = the source frame's
    int32_t content_left = 0, content_top = 0; // -1 = centred
    int32_t first_lba = 0, last_lba = 0;
    bool v3 = false;
    std::unique_ptr<uint8_t[]> thumbs;     // N x TW x TH grey levels
    std::unique_ptr<uint32_t[]> sectors;   // version 3: first sector of each entry
    int32_t dy = 0;                        // learned vertical offset, reference rows
};

enum FmvHdSlotState { kSlotEmpty = 0, kSlotQueued = 1, kSlotReady = 2, kSlotFailed = 3, kSlotDecoding = 4 };

// One decoded HD frame of the ring.
struct FmvHdSlot {
    int32_t movie = -1, frame = -1;
    int32_t state = kSlotEmpty;
    std::vector<uint8_t> pixels; // RGBA8
    int32_t width = 0, height = 0;
    uint64_t last_use = 0;
    uint64_t bytes = 0; // charged to the decoded budget
};

struct FmvHdState {
    bool init = false;
    std::atomic<bool> enabled{false};
    FmvHdMovie movies[kFmvHdMaxMovies];
    int nmovies = 0;
    uint64_t index_bytes = 0;

    // Guarded by mutex: the ring, the decoded total, the clock, stopping.
    std::mutex mutex;
    std::condition_variable cond;
    bool stopping = false;
    FmvHdSlot ring[kFmvHdRingSlots];
    uint64_t decoded_bytes = 0;
    uint64_t clock = 0;
    std::vector<std::thread> workers;

    // The match (lookup caller only).
    int cur_movie = -1, cur_src = -1;
    uint64_t cur_since = 0;
    std::unique_ptr<uint8_t[]> shown;
    uint64_t shown_cap = 0;
    int shown_w = 0, shown_h = 0, shown_movie = -1, shown_frame = -1;
    uint64_t shown_serial = 0;
    bool have_timeline = false;
    FmvHdTimeline last_timeline{};

    // Counters and debug values; they survive the shutdown.
    uint64_t queries = 0, hd_frames = 0, misses = 0;
    int dbg_src_w = 0, dbg_src_h = 0;
    uint32_t dbg_best = UINT32_MAX;
    int dbg_frame = -1;
};

extern FmvHdState g_fmv_hd;

// Opens the pack: reads the list and the movies' indexes, starts the
// decoders. Sets init whatever happens; enabled only when all went well.
void fmv_hd_open();
// Reads one movie's index into the next movie entry; false when refused.
bool fmv_hd_load_movie(const std::string &folder);
// A whole file of 1 to 64 MiB; false for anything else.
bool fmv_hd_read_file(const std::string &path, std::vector<uint8_t> &out);
// The ring slot holding (movie, frame), stamped as just used; with request
// a slot is claimed and queued for decoding when none holds it. Null when
// there is none. Under the mutex.
FmvHdSlot *fmv_hd_slot_for(int movie, int frame, bool request);
// The grey thumbnail of tw x th cells (at most 64 x 64) over the w x h
// pixels at (x0, y0) of a frame with rows of stride pixels: each cell the
// integer mean luma (29 B + 150 G + 77 R) >> 8 of its pixels, 0 for a cell
// without any.
void fmv_hd_thumbnail(const uint32_t *pixels, int stride, int x0, int y0, int w, int h, uint32_t tw, uint32_t th,
                      uint8_t *out);
// The state of the slot holding (movie, frame), or -1 when none does.
int fmv_hd_frame_state(int movie, int frame);
