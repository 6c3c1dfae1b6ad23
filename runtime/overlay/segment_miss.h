// Segment-miss ledger: dispatches of an address without compiled code while
// an alias of it in another segment (KUSEG, KSEG0, KSEG1) has some, and BIOS
// table dispatches whose key belongs to another segment. Diagnostics only.
#pragma once
#include <stdint.h>

extern "C" {
typedef struct PsxSegmentMiss {
    uint64_t seq;
    uint32_t address; // as dispatched
    uint32_t home;    // the alias that is a compiled entry, or the BIOS key
    uint32_t ra;
    uint32_t sp;
    uint32_t frame;
    uint32_t kind; // 1 BIOS, 0 game
} PsxSegmentMiss;

typedef int (*PsxEntryPredicate)(uint32_t address);

void psx_segment_miss_record_kind(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame, int kind);
void psx_segment_miss_record(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame);
// Records a game-kind miss when another alias of address is an entry and
// returns that alias; 0 otherwise.
uint32_t psx_segment_miss_note(uint32_t address, PsxEntryPredicate is_entry, uint32_t ra, uint32_t sp,
                               uint32_t frame);
uint32_t psx_segment_miss_home(uint32_t address, PsxEntryPredicate is_entry);
uint64_t psx_segment_miss_total(void);
uint32_t psx_segment_miss_unique(void);
void psx_segment_miss_get(PsxSegmentMiss *out, uint32_t index);
const char *psx_segment_miss_kind_name(int kind);
// The most frequent misses, by descending count then ascending address.
uint32_t psx_segment_miss_summary(uint32_t *addresses, uint32_t *homes, uint64_t *counts, uint32_t *kinds,
                                  uint32_t n);
void psx_segment_miss_reset(void);
}
