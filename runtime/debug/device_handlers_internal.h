// The handlers of the device commands: the CD-ROM drive, DMA, the serial
// port with its memory cards, the SPU and audio path, the movie decoder,
// and the disc tray with the load-timing switches. Each reads its
// parameters from the request line and appends its reply.
#pragma once

// CD-ROM (cmd_cdrom.cpp).
void handle_cdrom_state(int id, const char *line);
void handle_cdrom_sector_dump(int id, const char *line);
void handle_cdrom_sector_history(int id, const char *line);
void handle_cdrom_sector_history_clear(int id, const char *line);
void handle_cdrom_command_history(int id, const char *line);
void handle_cdrom_command_history_clear(int id, const char *line);
void handle_cdrom_trace_dump(int id, const char *line);
void handle_cdrom_trace_clear(int id, const char *line);

// DMA (cmd_dma.cpp).
void handle_dma_state(int id, const char *line);
void handle_dma_trace_dump(int id, const char *line);
void handle_dma_trace_clear(int id, const char *line);
void handle_dma_cdrom_history(int id, const char *line);

// Serial port and memory cards: state (cmd_sio.cpp), byte trace
// (cmd_sio_trace.cpp), card and interrupt traces (cmd_card_trace.cpp).
void handle_sio_state(int id, const char *line);
void handle_mc_status(int id, const char *line);
void handle_card_buffer_dump(int id, const char *line);
void handle_sio_arm_audit(int id, const char *line);
void handle_sio_burst_stats(int id, const char *line);
void handle_pace_state(int id, const char *line);
void handle_chain_trace(int id, const char *line);
void handle_sio_trace(int id, const char *line);
void handle_sio_trace_window(int id, const char *line);
void handle_sio_pc_trace(int id, const char *line);
void handle_sio_pc_window(int id, const char *line);
void handle_sio_ctrl_reg_trace(int id, const char *line);
void handle_sio_ctrl_reg_window(int id, const char *line);
void handle_sio_ctrl_reg_clear(int id, const char *line);
void handle_card_trace_dump(int id, const char *line);
void handle_card_txn_dump(int id, const char *line);
void handle_card_read_summary(int id, const char *line);
void handle_card_read_summary_reset(int id, const char *line);
void handle_card_data_writes(int id, const char *line);
void handle_card_data_writes_reset(int id, const char *line);
void handle_sio_irq_dump(int id, const char *line);
void handle_sio_irq_window(int id, const char *line);
void handle_imask_trace(int id, const char *line);
void handle_card_handoff(int id, const char *line);

// SPU and audio (cmd_spu.cpp).
void handle_spu_status(int id, const char *line);
void handle_spu_voices(int id, const char *line);
void handle_spu_ram(int id, const char *line);
void handle_spu_events(int id, const char *line);
void handle_spu_events_reset(int id, const char *line);
void handle_audio_stats(int id, const char *line);
void handle_audio_wav(int id, const char *line);
void handle_audio_events(int id, const char *line);

// Movie decoder (cmd_mdec.cpp).
void handle_mdec_state(int id, const char *line);
void handle_mdec_trace(int id, const char *line);
void handle_fmv_state(int id, const char *line);
void handle_mdec_trace_clear(int id, const char *line);

// Disc tray, read log and load timing (cmd_disc.cpp).
void handle_cd_read_log(int id, const char *line);
void handle_runtime_menu(int id, const char *line);
void handle_disc_tray_log(int id, const char *line);
void handle_disc_select(int id, const char *line);
void handle_cd_reinsert(int id, const char *line);
void handle_cdrom_instant_rate(int id, const char *line);
void handle_cd_overwrite(int id, const char *line);
void handle_cdrom_bursts(int id, const char *line);
void handle_cdrom_timing(int id, const char *line);
void handle_turbo_loads(int id, const char *line);
void handle_turbo_audio_sink(int id, const char *line);
void handle_load_transitions(int id, const char *line);
