// The audio trace: PCM counted on four taps along the audio path and a ring
// of audio events from the SPU, the DMA controller, the CD-ROM drive and the
// host audio path, read by the debug server. Main thread only.
#pragma once
#include <stdint.h>

extern "C" {
// Taps.
enum {
    AUDIO_TAP_SPU_OUT = 0,   // the SPU's final output
    AUDIO_TAP_CD_IN = 1,     // CD audio pushed into the SPU
    AUDIO_TAP_HOST = 2,      // what the host audio path plays
    AUDIO_TAP_VOICE_SUM = 3, // the voices before CD audio, reverb and main volume
    AUDIO_TAP_COUNT = 4,
};

// Event kinds.
enum {
    AUDIO_EV_REG = 1,       // SPU register write: address, value
    AUDIO_EV_RENDER = 2,    // host pump: frames, host queue level
    AUDIO_EV_SKIP = 3,      // legacy backlog full: queued bytes
    AUDIO_EV_UNDERRUN = 4,  // count, 1 in rate-adaptive mode
    AUDIO_EV_MUTE = 5,
    AUDIO_EV_UNMUTE = 6,
    AUDIO_EV_CD_PUSH = 7,   // low 32 bits of the guest cycle, CD frames buffered
    AUDIO_EV_DMA = 8,
    AUDIO_EV_XA_ZERO = 9,   // a run of silent XA frames: LBA, packed run
    AUDIO_EV_SINK_DROP = 10, // frames discarded in sink mode
};

typedef struct AudioTraceEvent {
    uint64_t seq;
    uint64_t spu_out_frames; // tap 0's frame total at that moment
    uint32_t frame;          // the noted frame
    uint16_t kind;
    uint16_t zero;
    uint32_t a, b;
} AudioTraceEvent;

typedef struct AudioTraceStats {
    uint64_t frames[AUDIO_TAP_COUNT];
    uint64_t nonzero[AUDIO_TAP_COUNT];
    uint64_t audible[AUDIO_TAP_COUNT]; // larger magnitude above 256
    uint32_t peak[AUDIO_TAP_COUNT];
    uint64_t pump_calls, pump_skips, underruns;
    uint32_t queue_hiwater, queue_lowater; // low-water 0 when never reported
    uint64_t mutes, unmutes, events_total;
} AudioTraceStats;

// Zeroes the taps, the event ring, the noted frame and the counters.
void audio_trace_init(void);
// Counts `count` stereo frames (left, right) on a tap; ignored for a tap
// above 3, null frames or a count of 0 or less.
void audio_trace_pcm(int tap, const int16_t *frames, int32_t count);
// Counts `count` silent frames on a tap, as audio_trace_pcm counts as many
// zero frames.
void audio_trace_silence(int tap, int32_t count);
void audio_trace_event(int kind, uint32_t a, uint32_t b);
void audio_trace_note_frame(uint32_t frame);
void audio_trace_set_tap_rate(int tap, uint32_t rate); // ignored for tap > 3 or 0 Hz
uint32_t audio_trace_tap_rate(int tap);                // 44,100 for tap > 3
void audio_trace_get_stats(AudioTraceStats *record);
uint64_t audio_trace_tap_total(int tap);
uint64_t audio_trace_events_total(void);
// The newest min(n, total, 524,288) events, oldest first; returns the count.
uint32_t audio_trace_events_get(AudioTraceEvent *destination, uint32_t n);
// WAV dumps of a tap are not available: always -1.
int audio_trace_dump_wav(int tap, const char *path, uint32_t seconds);
}
