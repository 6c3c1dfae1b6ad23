// runtime/debug: the loopback debug server (transport, request dispatch and
// the command handlers), the boot probes and trace rings the commands read,
// the host span profiler and phase sampler, and the crash trace's rings.
//
// The server lets a tool on this machine query and drive the running game:
// it listens on 127.0.0.1 (port 4370 unless configured), reads one request
// line per connection on its own I/O thread (a client that has not sent it
// within two seconds is closed), and hands the lines in turn to the main
// thread, which runs the command at its next poll point and builds the
// reply that the reply thread sends before closing the connection.
#pragma once
#include "psx_cpu.h"

#include <stdint.h>

extern "C" {
// ---- The server ----

// Starts listening on 127.0.0.1: port (a port above 0 replaces the stored
// one, 4370 at first) and starts the I/O thread "psx-dbg-io" and the reply
// thread "psx-dbg-reply". Does nothing while the server listens. The boot
// probes are armed from the environment first, whatever follows; once
// listening, the trace rings are allocated and the phase sampler thread
// starts (once per process, never stopped).
// A failure prints why (socket, address option, bind) on standard output
// and leaves the server off with its error code.
void debug_server_init(int port);
// Stops both threads, closes the listener and frees the mailbox. Safe when
// nothing runs; from inside a running command the reply built so far is
// sent first.
void debug_server_shutdown(void);
// 1/0 for listening, the port and the last start-up error (errno); each
// pointer may be null.
void debug_server_get_status(int *listening, unsigned *port, int *last_error);
// Records whether the server is wanted (a plugin asks with 1; the per-run
// reset clears it); returns the stored 0/1.
int debug_server_request(int on);
// PSX_DEBUG_SERVER "1" gives 1, "0" gives 0, anything else the request.
int debug_server_requested(void);
// Start-up's switch: PSX_DEBUG_SERVER "0" stops a running server; "1" or a
// request starts it on port unless it runs; otherwise it is stopped.
void debug_server_apply_request(int port);
// Milliseconds spent inside reply sends so far.
uint64_t debug_server_get_tcp_stall_ms(void);
// Connections dropped (never counted: 0) and whether a tool is connected
// (not tracked: 0).
int debug_server_get_tcp_drops(void);
int debug_server_is_connected(void);

// Serves a posted request on the main thread at a safe point: runs at most
// one command. Returns at once when nothing is posted, the server is off,
// or a command is already running (a poll nested inside it).
void debug_server_poll(void);
// Where the guest would wait while a tool holds it paused. Tools cannot
// pause the guest in this build (they read the rings instead), so it
// returns at once.
void debug_server_wait_if_paused(void);

// ---- Hooks the core calls ----

// The CPU context the server and the run reports read.
void debug_server_set_cpu(CPUState *cpu);
// Event log of context restores for tools.
void debug_server_log_restore_event(uint32_t kind, uint32_t pc, uint32_t value);
void debug_server_trace_ram_read_watch(uint32_t phys, uint32_t value);
void debug_server_trace_dispatch(uint32_t key);
void debug_server_log_thread_event(uint32_t kind, void *cpu, uint32_t a, uint32_t b, uint32_t c);
// Register-access trace (size in bytes, value masked to it).
void debug_server_trace_mmio_read(uint32_t phys, uint32_t value, uint32_t size);
void debug_server_trace_mmio_write(uint32_t phys, uint32_t value, uint32_t size);
// A dispatch to a guest address without compiled code.
void psx_unknown_dispatch_record(uint32_t target, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1);
// A call of BIOS function index of table (0xA0, 0xB0, 0xC0) at function.
void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t function, uint32_t a0, uint32_t a1, uint32_t a2,
                         uint32_t a3, uint32_t ra);

// ---- Frames and save states ----

// Ends the frame: records its history, display capture and fingerprint
// (when the server has started and knows the CPU context), then advances
// s_frame_count; returns the new count.
uint64_t debug_server_record_frame(void);
// The dirty-RAM dispatcher's check at pc: feeds the cycle watch; 1 when an
// armed dirty-code break range was hit (it disarms).
int debug_server_dirty_break_maybe_pause(uint32_t pc, CPUState *cpu);
// After a save-state load: a route waiting for a load starts, and armed
// fingerprints are re-seeded.
void debug_server_note_savestate_loaded(void);
}
