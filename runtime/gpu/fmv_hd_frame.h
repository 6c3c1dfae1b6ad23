// The records an HD movie lookup takes and gives: where the shown movie
// frame stands on the movie's playback timeline, and the HD frame that
// replaces it. The renderer builds the one and shows the other; the HD
// movie module (content/fmv_hd.h) answers.
#pragma once
#include <stdint.h>

// The playback timeline of a presented movie frame.
typedef struct FmvHdTimeline {
    uint64_t guest_cycle;       // guest cycle count at the present
    uint64_t guest_frame;       // the presenter's frame counter
    uint64_t epoch;             // the presenter's movie timeline epoch (a loaded state moves it on)
    uint64_t stream_generation; // generation of the CD-ROM read stream
    int32_t stream_lba;         // first sector of the current read stream
    int32_t delivered_lba;      // last sector the drive delivered
    uint32_t decode_serial;     // frames the MDEC has decoded
    uint32_t reserved;          // 0
} FmvHdTimeline;

// An HD frame: RGBA8 rows of width x 4 bytes; serial changes exactly when
// the pixels do.
typedef struct FmvHdFrame {
    const uint8_t *pixels;
    int32_t width;
    int32_t height;
    uint64_t serial;
} FmvHdFrame;
