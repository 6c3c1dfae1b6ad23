// SPU diagnostics for the debug server: the ring of voice events (key-on,
// key-off, block ends, interrupts) and records of the SPU's counters,
// global registers and voices. Main thread only.
#pragma once
#include <stdint.h>

extern "C" {

// Event kinds: 1 KEYON, 2 KEYOFF, 3 END_STOP, 4 END_LOOP, 5 IRQ.
typedef struct SpuEvent {
    uint64_t seq;
    uint32_t frame; // the presenter's frame counter
    uint8_t kind;
    uint8_t voice;  // 0-47, 0xFF for an interrupt
    uint16_t pitch;
    uint32_t address; // KEYON start, KEYOFF current block, ENDs the repeat address, IRQ the unit
    uint16_t adsr_lo, adsr_hi, vol_l, vol_r;
    uint8_t zero[4];
} SpuEvent;

typedef struct SpuDebugInfo {
    uint32_t ctrl;
    uint32_t active_mask; // hardware voices active
    int16_t main_l, main_r; // current main levels, halved
    int16_t cd_l, cd_r;     // CD volume registers
    uint32_t key_on_count;
    uint32_t reserved0;
    uint64_t render_frames;
    uint64_t nonzero_frames;
    uint32_t last_peak, peak;
    uint32_t cd_frames; // buffered
    uint32_t reserved1;
    uint64_t cd_push_frames, cd_overflow_frames, cd_underflow_frames;
} SpuDebugInfo;

typedef struct SpuGlobalState {
    uint16_t ctrl;
    uint16_t main_vol_l, main_vol_r; // registers
    uint16_t reserved0;
    uint32_t kon, koff; // 24 bits
    uint32_t pmon, non, eon;
    uint32_t endx; // 24 bits
    uint32_t active_mask;
    uint8_t irq_flag;
    uint8_t reverb_on; // SPUCNT bit 7
    uint16_t reserved1;
    uint32_t reverb_mbase; // work area start x 8
    uint32_t irq_addr;     // IRQ address x 8
    uint32_t reverb_cur;
    uint32_t capture_pos;
    uint16_t noise_lfsr;
    uint16_t reserved2;
    uint32_t sweep_l_mask, sweep_r_mask; // voices whose volume side is in sweep mode
    uint32_t sweep_main;                 // bit 0 left, bit 1 right
} SpuGlobalState;

typedef struct SpuVoiceState {
    uint32_t active;
    uint16_t vol_l, vol_r, pitch, start, adsr_lo, adsr_hi, loop; // registers
    uint16_t reserved0;
    uint32_t cur_addr, repeat_addr;
    uint8_t flags;
    uint8_t sample_idx;
    uint16_t phase; // low 16 bits
    uint16_t env;
    uint8_t env_phase;
    uint8_t reserved1;
    int16_t vol_cur_l, vol_cur_r;
} SpuVoiceState;

uint64_t spu_event_total(void);
// The newest min(n, total, 1,048,576) events, oldest first; returns the count.
uint32_t spu_event_get(SpuEvent *destination, uint32_t n);
void spu_event_reset(void);

void spu_debug_info(SpuDebugInfo *record);
void spu_get_global_state(SpuGlobalState *record);
// Voices 0-23; the record is zeroed for any other.
void spu_get_voice_state(uint32_t voice, SpuVoiceState *record);
}
