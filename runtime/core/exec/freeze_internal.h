// What the freeze watchdog shares with the freeze-dump writer and with
// their tests.
#pragma once

#include "freeze_watchdog.h"
#include "report_file.h"
#include "report_text.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t kHeartbeatRing = 64;

// The process label ("psx-runtime" unless start-up named another).
const char *freeze_backend_label(void);
// The kind of the dump being written (4 for the fatal dump).
uint32_t freeze_last_wedge_kind(void);
void freeze_set_last_wedge_kind(uint32_t kind);
// Copies the counted samples, oldest first, into out; how many.
uint32_t freeze_ring_counted(PsxHeartbeatSample out[kHeartbeatRing]);
// One sample as the heartbeat file's ring shows it: an object on one line.
bool freeze_append_sample(ReportText &t, const PsxHeartbeatSample &s);

// Makes the calling thread the main thread the watchdog samples and whose
// stack the dumps capture.
void freeze_watchdog_adopt_main_thread(void);
// Whether the main thread is known and the caller is not it.
bool freeze_off_main_thread(void);
// Sends the stack-capture signal to the main thread; false when it cannot.
bool freeze_signal_main_thread(int signal_number);

// Readies the main thread's stack capture (its signal handler); called
// with the main thread known.
void freeze_dump_prepare_capture(void);
// One stack capture of the main thread: a list of frames innermost first,
// "[]" when it cannot be taken (on the main thread itself, or when the main
// thread does not answer within 250 ms).
void freeze_dump_main_stack_json(ReportStream &out);

// One iteration of the heartbeat thread: take a sample, classify, maybe
// dump, write the heartbeat file; nothing once the heartbeat has stopped.
void freeze_heartbeat_tick(void);
// Stops the heartbeat at the process's exit (as the main thread begins to
// exit, and at the at-exit function registered at the start for an exit
// from another thread): a sample being written is finished first (so no
// temporary file stays behind), and no other is taken.
void freeze_heartbeat_stop(void);
// Puts the watchdog and the dumps back to their state before the first
// sample (tests).
void freeze_watchdog_reset(void);
// The dumps' part: numbering from 0 again, no fatal dump written.
void freeze_dump_reset(void);
// The policy the heartbeat applies.
PsxFreezeDumpPolicy *freeze_dump_policy(void);
