// Shard libraries' file names and range manifests: the ".ranges" text that
// names a shard's guest functions and the RAM bytes each was compiled from,
// with the rules by which an entry is judged to match live RAM.
#pragma once
#include <stdint.h>

extern "C" {
#define PSX_OVERLAY_MAX_RANGES 16

typedef struct PsxOverlayManifestEntry {
    uint32_t entry;  // guest entry address, segment bits included
    uint32_t crc;    // CRC-32 of the ranges' bytes in order
    uint32_t flag;   // 1 for every parsed entry
    uint32_t starts[PSX_OVERLAY_MAX_RANGES];
    uint32_t lengths[PSX_OVERLAY_MAX_RANGES];
    int32_t count;
} PsxOverlayManifestEntry;

// Reads a manifest; a heap array the caller frees (free), or null when the
// file is missing or not a valid manifest. The outputs are zeroed first
// (segment 0x80000000).
PsxOverlayManifestEntry *parse_manifest(const char *path, int *count, uint64_t *pair_id, int *has_pair,
                                        int *provenance, uint32_t *segment);
int man_structurally_valid(const PsxOverlayManifestEntry *e);
// 1 when name is a shard file name ("RRRRRRRR_IIIIIIII[_XXXXXXXX].so").
int psx_overlay_cache_name_parse(const char *name, uint32_t *region, uint32_t *identity);
int parse_hex8(const char *text, uint32_t *value);
// The manifest path beside a library (its ".so" replaced by ".ranges").
void shard_companion_path(const char *library, const char *suffix, char *out, uint32_t capacity);
// The guest segment of the folder a library lies in.
uint32_t shard_folder_segment(const char *library_path);
// 1 when every branch and jump of the ranges has its delay slot inside them
// and the words are ones the rule accepts.
int ranges_delay_slots_hashed(const uint32_t *starts, const uint32_t *lengths, int count);
// CRC-32 of the ranges (physical starts) as RAM holds them; 0 when one lies
// outside RAM.
uint32_t shard_ranges_crc(const uint32_t *starts, const uint32_t *lengths, int count);
// The entry matches live RAM: ranges inside RAM, CRC equal, delay slots kept.
int shard_entry_matches_ram(const PsxOverlayManifestEntry *e);
}
