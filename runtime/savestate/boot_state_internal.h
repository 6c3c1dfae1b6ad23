// What the container's writer and loader share: the build constants' layout
// cookie and the VRAM mirror of raw captures; and the durable close every
// save-state file writer uses.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <vector>

namespace boot_state {

constexpr uint32_t kHeaderBytes = 36;
constexpr uint32_t kSectionHeaderBytes = 16;
constexpr uint32_t kVramBytes = 1024 * 512 * 2;
constexpr uint32_t kVramRows = 512;
constexpr uint32_t kVramRowBytes = 2048;
constexpr uint32_t kCpuBytes = 131 * 4;
constexpr uint32_t kCpuTimingBytes = 48;
constexpr uint32_t kTimersBytes = 48;
constexpr uint32_t kCompressMin = 256;

// The row-by-row copy of VRAM that raw captures keep up to date.
struct VramMirror {
    std::vector<uint8_t> bytes;
    bool valid = false;
    uint32_t last_dirty_rows = kVramRows;
    bool last_incremental = false;
};

VramMirror &vram_mirror();

// The title this run's states are written for (boot_state_set_title).
extern char s_title[64];

// The layout cookie this run writes, with the 8 MiB tag when ram_8mb.
uint32_t layout_cookie(bool ram_8mb);

// Records why the save or load under way failed (boot_state_last_error);
// returns false, so that a check can end with `return fail(...)`.
bool fail(const char *format, ...) __attribute__((format(printf, 1, 2)));
void clear_error();
// "disk error: " and the system's words for errno value error.
bool disk_error(int error);

// Flushes f, forces its data to the disk and closes it, so a rename that
// follows never replaces a good file with one the disk does not hold yet.
// False when any step failed; f is closed either way.
bool close_synced(FILE *f);

} // namespace boot_state
