// The frame trace of render pairs: per attempt of the mod runtime's
// stereo and extra-view path, the time of each stage, the primitives each
// eye drew and whether the pair was published, in a fixed ring of records
// numbered from 1, exported as JSON, CSV or a Chrome trace for tools.
// PSX_FRAME_TRACE switches it on; PSX_FRAME_TRACE_CAP sets the ring's
// capacity (64 and above, in any base, rounded up to a power of two, at
// most 4,096; 2,048 otherwise). The render-pair path opens one record per
// attempt, fills it and commits it; the setters act only while a record is
// open. Writers run on the main thread; a reader skips a slot whose stored
// sequence is not the one it expects (overwritten meanwhile).
#pragma once
#include <stdint.h>

constexpr int kFrameTraceStages = 29;
constexpr uint32_t kFrameTraceMaxCapacity = 4096;

// Record flags.
enum : uint32_t {
    FRAME_TRACE_PUBLISHED = 0x001,
    FRAME_TRACE_STALE = 0x002,
    FRAME_TRACE_SHED = 0x004,
    FRAME_TRACE_FAILED = 0x008,
    FRAME_TRACE_XR_EMPTY = 0x010,
    FRAME_TRACE_SCENE = 0x020,
    FRAME_TRACE_IO = 0x040,
    FRAME_TRACE_NO_TELEMETRY = 0x080,
    FRAME_TRACE_BASELINE_REUSED = 0x100,
    FRAME_TRACE_XR_REPEAT = 0x200,
};

extern "C" {

// One attempt at a render pair, 288 bytes (the layout psx_frame_trace_read
// copies out).
typedef struct PsxFrameTraceRecord {
    uint64_t seq; // 1-based
    uint64_t open_ms; // never decreasing
    uint64_t guest_frame;
    uint64_t guest_cycle;
    uint64_t attempt;
    uint64_t pair_id;
    uint64_t pair_age_ms; // since the last published record (0 for a published one)
    uint32_t stages_us[kFrameTraceStages];
    uint32_t shed;
    uint32_t shed_ms;
    uint32_t prims, tex_prims; // of the last eye drawn
    uint32_t prims_l, prims_r, tex_prims_l, tex_prims_r;
    uint32_t cycles_l, cycles_r;
    uint32_t vram_leaks;
    uint64_t tex_bytes;
    uint32_t xr_display_delta_us;
    uint32_t flags;
    int32_t eye_failed; // -1 none
    uint8_t source;
    uint8_t xr_submit_fresh;
    uint8_t pad[2];
    char note[24];
    char failure[24];
} PsxFrameTraceRecord;

// Reads both variables again.
void psx_frame_trace_configure_from_env(void);
// The switch (configured from the environment on first use); set returns
// the new state.
int psx_frame_trace_enabled(void);
int psx_frame_trace_set_enabled(int on);
// The millisecond clock records are stamped with (null: 0).
void psx_frame_trace_set_clock(uint64_t (*clock_ms)(void));
// Clears the ring, every counter, the runtime name and the target period.
void psx_frame_trace_reset(void);
// While enabled: the session's target period and runtime name (127
// characters at most).
void psx_frame_trace_session(const char *name, uint32_t target_period_us);

// Opens a record: 1, or 0 when disabled or one is open already.
int psx_frame_trace_open(void);
// The setters of the open record.
void psx_frame_trace_ids(uint64_t guest_frame, uint64_t guest_cycle);
void psx_frame_trace_attempt(uint64_t attempt, uint32_t shed, uint32_t shed_ms);
void psx_frame_trace_result(int published, uint64_t pair_id, int eye_failed, const char *failure);
void psx_frame_trace_source(uint8_t source);
void psx_frame_trace_draw(int eye, uint32_t prims, uint32_t tex_prims);
void psx_frame_trace_eye_cycles(int eye, uint32_t cycles);
void psx_frame_trace_gpu(uint64_t tex_bytes, uint32_t leaks);
void psx_frame_trace_xr_cadence(uint32_t delta_us, int fresh);
void psx_frame_trace_flag(uint32_t bits);
void psx_frame_trace_note(const char *text);
void psx_frame_trace_io(const char *text);
void psx_frame_trace_add(int stage, uint32_t us);
// Stores the open record into the ring.
void psx_frame_trace_commit(void);

uint32_t psx_frame_trace_capacity(void);
uint64_t psx_frame_trace_committed(void);
// Records committed beyond the capacity (overwritten).
uint64_t psx_frame_trace_dropped(void);
// Records committed without any stage timing and not shed.
uint64_t psx_frame_trace_missing(void);
// The newest min(committed, capacity, max) records still held, oldest
// first, into buf; how many.
int psx_frame_trace_read(PsxFrameTraceRecord *buf, int max);

// "guest_sim" ... "game_select" for stages 0..28, else "?".
const char *psx_frame_trace_stage_name(int stage);
// The flags' names joined by "|" in bit order into buf (cut to size); the
// empty text for an unusable buffer.
void psx_frame_trace_flag_names(uint32_t flags, char *buf, int size);

// The newest max records (0: every record held) as JSON, CSV or a Chrome
// trace into buf (cap bytes, cut there); the length of the whole text,
// which a null buf only measures. 0 for a negative cap or a buffer of 0
// bytes.
int psx_frame_trace_to_json(char *buf, int cap, int max);
int psx_frame_trace_to_csv(char *buf, int cap, int max);
int psx_frame_trace_to_chrome_json(char *buf, int cap, int max);
}

static_assert(sizeof(PsxFrameTraceRecord) == 288, "the frame trace record is 288 bytes");
