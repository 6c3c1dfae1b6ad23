// Finding the project folder (the source tree with the title's game.toml
// and the generator script), whether its generated sources are present,
// and what the host reads from its game.toml.
#pragma once

#include "codegen_state.h"

#include <cstddef>
#include <cstdio>
#include <string>

// The folder holds the project marker as a file and the generator script.
bool looks_like_project_root(const char *folder);
// The generator script under root (the configured one, else
// velmorant/velmorant_cli.py); true with its path in out.
bool resolve_cli_path(const char *root, char *out, size_t size);
// Tests start and up to nine folders above it; true with the root in out.
bool walk_up_for_project_root(const char *start, char *out, size_t size);
// From start and up to seven folders above it: a folder named "releases"
// (any letter case), or one inside it, finds the project in
// "src/current" beside "releases"; true with the root in out.
bool try_quenlet_src_current(const char *start, char *out, size_t size);
// The project root into g_codegen.project_root: the configured environment
// variable, then from the working folder, then from the program's folder.
bool discover_project_root();

// A built-in BIOS backend is linked in, or a BIOS unit of the list
// ("OpenBIOS") is generated under root/velmorant/generated; 0 then, else 1.
int bios_backends_missing();
// A BIOS unit of the list is generated under root/velmorant/generated.
bool generated_bios_backend_present(const char *root);

// The "discs" array of game.toml's [game] table, read line by line: at most
// kCodegenMaxDiscs paths shorter than kCodegenDiscPathBytes; the count.
int scan_game_discs(const char *toml_path, char (*out)[kCodegenDiscPathBytes]);
// The [game] name of game.toml; empty when it names none.
std::string scan_game_name(const char *toml_path);
// game.toml sets overlay_cache = true (the last such line decides).
bool overlay_cache_configured(const char *root);

// The text as a JSON string, quotes included: the quote, the backslash and
// every control character escaped.
std::string host_json_str(const char *text);
// Prints the setup report (or the one-line error) to out; the exit code of
// the self-check: 0 ready, 2 generated sources missing, 1 no configuration
// or no project.
int codegen_selfcheck_report(const CodegenHostConfig *config, std::FILE *out);

// The generate stamp: removed when the sources are found present; when a
// generate finished here recently and the sources are still missing, the
// note that tells the player why generating again would loop (also printed
// to standard error). Null when there is none.
void host_clear_generate_stamp();
const char *host_loop_breaker_note();
