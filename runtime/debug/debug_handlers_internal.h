// The handlers of the debug commands, one per command (aliases share the
// handler of the command they stand for). Each reads its parameters from
// the request line and appends its reply.
#pragma once

// Runtime switches and status.
void handle_data_shards(int id, const char *line);
void handle_vsync_query_hle(int id, const char *line);
void handle_warm_cd_route(int id, const char *line);
void handle_idle_skip(int id, const char *line);
void handle_ping(int id, const char *line);
void handle_xlate(int id, const char *line);
void handle_game_options(int id, const char *line);
void handle_frame(int id, const char *line);

// Registers and memory.
void handle_get_registers(int id, const char *line);
void handle_read_ram(int id, const char *line);
void handle_write_ram(int id, const char *line);
void handle_write_bulk(int id, const char *line);
