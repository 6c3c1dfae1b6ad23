// The handlers of the execution-core commands: guest memory and VRAM,
// the interrupt controller and root counters, the freeze snapshot and the
// kernel's event table, the dispatch, BIOS-call and TTY logs, the
// interrupt, DMA, stack, dispatch and thread-context rings, and the
// dispatch statistics with the function-trace switches. Each reads its
// parameters from the request line and appends its reply.
#pragma once

// Guest memory, VRAM, kernel blessing, interrupts and timers
// (cmd_core_state.cpp).
void handle_mem_words(int id, const char *line);
void handle_vram_peek(int id, const char *line);
void handle_kernel_bless(int id, const char *line);
void handle_irq_state(int id, const char *line);
void handle_vblank_rate(int id, const char *line);
void handle_cycles_to_next_event(int id, const char *line);
void handle_timers_state(int id, const char *line);

// The freeze snapshot and the kernel's event table (cmd_core_freeze.cpp).
void handle_freeze_check(int id, const char *line);
void handle_evcb_snapshot(int id, const char *line);
void handle_evcb_walk_dump(int id, const char *line);
void handle_evcb_walk_stats(int id, const char *line);

// Unknown dispatches, BIOS calls and the guest's TTY (cmd_core_logs.cpp).
void handle_unknown_dispatch_log(int id, const char *line);
void handle_bioscall_dump(int id, const char *line);
void handle_guest_tty_dump(int id, const char *line);
void handle_bios_info(int id, const char *line);
void handle_hle_dump(int id, const char *line);

// Interrupt, DMA-hold, stack and dispatch rings (cmd_core_rings.cpp).
void handle_d44_ring(int id, const char *line);
void handle_irqctx_ring(int id, const char *line);
void handle_irq_exc_stats(int id, const char *line);
void handle_dma_hold_stats(int id, const char *line);
void handle_dma_hold_ring(int id, const char *line);
void handle_sp_ring(int id, const char *line);
void handle_disp_ring(int id, const char *line);
void handle_cdrom_timing_dump(int id, const char *line);

// Thread contexts and the traces kept empty (cmd_core_threads.cpp).
void handle_thread_ctx_ring(int id, const char *line);
void handle_restore_trace(int id, const char *line);
void handle_restore_trace_window(int id, const char *line);
void handle_thread_trace(int id, const char *line);
void handle_sreg_trace_dump(int id, const char *line);
void handle_sreg_trace_find(int id, const char *line);
void handle_sreg_trace_stats(int id, const char *line);
void handle_probe_trace(int id, const char *line);
void handle_trace_clear(int id, const char *line);

// Dispatch statistics, segment misses, the function trace and the
// card-manager trace (cmd_dispatch.cpp).
void handle_dispatch_stats(int id, const char *line);
void handle_segment_misses(int id, const char *line);
void handle_dispatch_check(int id, const char *line);
void handle_dispatch_tail(int id, const char *line);
void handle_card_mgr_trace(int id, const char *line);
void handle_fn_filter(int id, const char *line);
void handle_fn_disable(int id, const char *line);
void handle_fn_clear(int id, const char *line);
void handle_fn_stats(int id, const char *line);
void handle_fn_entry_dump(int id, const char *line);
void handle_fn_exit_dump(int id, const char *line);
void handle_fn_entry_tail(int id, const char *line);
