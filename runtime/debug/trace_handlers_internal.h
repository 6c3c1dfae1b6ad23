// The handlers of the trace and watch commands: write-trace ranges,
// watchpoints and the write, MMIO, read and GP1 trace rings, the function-
// entry trace, the cycle watch and PC probes, the frame history with its
// RAM windows, and the dirty-code break with the interpreter's watches.
// Each reads its parameters from the request line and appends its reply.
#pragma once

// Write traces, watchpoints, MMIO, read and GP1 traces and the capture
// freeze frame (cmd_traces.cpp).
void handle_watch(int id, const char *line);
void handle_unwatch(int id, const char *line);
void handle_wtrace_arm(int id, const char *line);
void handle_wtrace_disarm(int id, const char *line);
void handle_wtrace_disarm_all(int id, const char *line);
// The resets of all the rings kept empty.
void handle_wtrace_reset(int id, const char *line);
void handle_wtrace_ranges(int id, const char *line);
void handle_wtrace_dump(int id, const char *line);
void handle_wtrace_stats(int id, const char *line);
void handle_wtrace_boot_dump(int id, const char *line);
void handle_wtrace_boot_summary(int id, const char *line);
void handle_wtrace_boot_stats(int id, const char *line);
void handle_wtrace_all_dump(int id, const char *line);
void handle_wtrace_all_stats(int id, const char *line);
void handle_wtrace_trans_dump(int id, const char *line);
void handle_wtrace_trans_stats(int id, const char *line);
void handle_call_focus_dump(int id, const char *line);
void handle_call_focus_stats(int id, const char *line);
void handle_wtrace_range(int id, const char *line);
void handle_mmio_dump(int id, const char *line);
void handle_capture_freeze(int id, const char *line);
void handle_rtrace_dump(int id, const char *line);
void handle_rtrace_arm(int id, const char *line);
void handle_rtrace_ranges(int id, const char *line);
void handle_rtrace_stats(int id, const char *line);
void handle_gp1_dump(int id, const char *line);

// The function-entry trace, the cycle watch and the PC probes
// (cmd_probes.cpp).
void handle_fntrace_arm(int id, const char *line);
void handle_fntrace_arm_clear(int id, const char *line);
void handle_fntrace_armed(int id, const char *line);
void handle_fntrace_clear(int id, const char *line);
void handle_fntrace_dump(int id, const char *line);
void handle_cyc_watch(int id, const char *line);
void handle_cyc_watch_dump(int id, const char *line);
void handle_cyc_watch_clear(int id, const char *line);
void handle_pc_probe_arm(int id, const char *line);
void handle_pc_probe_dump(int id, const char *line);
void handle_pc_probe_clear(int id, const char *line);

// The frame history and its RAM windows (cmd_history.cpp).
void handle_history(int id, const char *line);
void handle_get_frame(int id, const char *line);
void handle_frame_range(int id, const char *line);
void handle_frame_timeseries(int id, const char *line);
void handle_first_failure(int id, const char *line);
void handle_read_frame_ram(int id, const char *line);
void handle_set_snapshot(int id, const char *line);
void handle_get_snapshots(int id, const char *line);

// The dirty-code break, the instruction log's gate and freeze, and the
// register watches (cmd_watches.cpp).
void handle_dirty_break_range(int id, const char *line);
void handle_dirty_break_clear(int id, const char *line);
void handle_dirty_break_state(int id, const char *line);
void handle_dirty_insn_gate(int id, const char *line);
void handle_insn_freeze(int id, const char *line);
void handle_insn_freeze_status(int id, const char *line);
void handle_insn_freeze_target(int id, const char *line);
void handle_s3_smear_watch(int id, const char *line);
void handle_callret_watch(int id, const char *line);
void handle_insn_freeze_snapshot(int id, const char *line);
void handle_ra_load_watch(int id, const char *line);
