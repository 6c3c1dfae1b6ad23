// Freeze dumps: a JSON file that captures, at one moment, the watchdog's
// samples, the debug server's larger rings, the host stack of the main
// thread taken from outside it, the guest CPU registers, the scratchpad and
// windows of guest memory. Written when the watchdog's policy asks for one
// and once when the program stops fatally. Files are named
// "psx_freeze_dump_<label>_<wall clock>_<sequence>.json" and written
// through a temporary file and a rename; the fatal dump is written with
// async-signal-safe calls only.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

// Writes one dump of the given values; the wedge kind written is the
// watchdog's last wedge kind. 1 when the file was completely written, 0
// when it was not (nothing is left behind) or another dump was being
// written at that moment.
int freeze_dump_write(int64_t wall, uint64_t frame, uint64_t cycles, uint64_t reentry_blocks, uint32_t cur_fn,
                      uint32_t store_pc, uint32_t istat, uint32_t imask, int in_exception, uint64_t total_checks,
                      uint32_t dispatch_count, uint64_t exception_entries, uint16_t sio_stat, uint16_t sio_ctrl,
                      int sio_card_active, int mc_max_state, int tx_writes);
// The dump's file name; 1 when it was formatted and fits (0 < length <
// size), 0 otherwise, also without buf, size or label, or when the label
// names a folder ('/').
int freeze_dump_format_path(char *buf, size_t size, const char *label, int64_t wall, uint32_t seq);
// The first call only: the dump of a fatal stop (wedge kind 4) with the
// current values. The reason is shown by the report and the heartbeat
// file, not by the dump.
void freeze_heartbeat_fatal_dump(const char *reason);

// The CPU, scratchpad and RAM-peek block that ends both the dumps and the
// heartbeat file, written into buf (NUL-terminated when it has room); its
// length, 0 when size is below 64.
size_t hb_format_cpu_scratchpad(char *buf, size_t size);
// One peek object {"addr","len","hex"} at pos; the new position.
size_t hb_append_ram_peek(char *buf, size_t pos, size_t size, uint32_t addr, uint32_t len);
}
