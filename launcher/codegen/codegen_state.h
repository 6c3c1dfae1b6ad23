// The code-generation host's state, one record for the process, and the
// small text, path and file helpers its files share.
#pragma once

#include "codegen_host.h"
#include "launcher_records.h"

#include <cstddef>
#include <string>

constexpr int kCodegenMaxDiscs = 8;
constexpr size_t kCodegenDiscPathBytes = 1024;

struct CodegenHostState {
    const CodegenHostConfig *cfg = nullptr;
    bool ready = false;              // project and game configuration found: generation may run
    bool relaunch_is_helper = false; // the next relaunch starts the deferred rebuild helper
    char project_root[1024] = {};
    char cli_path[1100] = {};
    char game_toml[1100] = {};
    char python[512] = {};
    char cmake[512] = {};
    char build_dir[1100] = {};
    char exe_path[1100] = {};
    char helper_path[1100] = {};
    char toolchain_bin[1400] = {};     // toolchain bin folder in force
    char cli_toolchain_bin[1400] = {}; // reported by the generator or just installed
    char display[128] = {};
    char cmake_target[256] = {};
    char exe_basename[256] = {};
    int num_discs = 0;
    char disc_paths[kCodegenMaxDiscs][kCodegenDiscPathBytes] = {};
    KestalLauncherCDisc disc_roster[kCodegenMaxDiscs] = {};
    char wizard_bios[1100] = {};
    bool wizard_bios_explicit = false;
    char wizard_discs[kCodegenMaxDiscs][kCodegenDiscPathBytes] = {};
    int wizard_disc_count = 0;
    char tc_repair_note[320] = {};
    char loop_breaker_note[1024] = {};
};

extern CodegenHostState g_codegen;

// Back to the state of a process that has not called the host yet.
void codegen_host_reset();

// ---- The configuration record ----

// The configuration names a build target and an executable.
bool codegen_config_linked(const CodegenHostConfig *config);
// value when it is set and not empty, else fallback.
const char *codegen_or(const char *value, const char *fallback);
// The entries the host reads, with their defaults (the configuration in
// force, g_codegen.cfg).
const char *codegen_display_name();
const char *codegen_project_env();
const char *codegen_build_env();
const char *codegen_force_env();
const char *codegen_generator_script();
const char *codegen_project_marker();
const char *codegen_game_config();
const char *codegen_game_dispatch();
const char *codegen_build_dir_name();

// ---- Texts and paths ----

// One sentence into the caller's error buffer (cut, always terminated;
// nothing for a null buffer or a size of 0).
void codegen_error(char *err, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
// Reports through the progress callback, when there is one.
void codegen_report(KestalProgressFn progress, void *user, float fraction, const char *text);

// Copies src (null as empty) into dst, cut to size and always terminated.
void codegen_copy(char *dst, size_t size, const char *src);
template <size_t N> void codegen_copy(char (&dst)[N], const char *src)
{
    codegen_copy(dst, N, src);
}
// out = a, then "/" unless a is empty or ends in '/', then b. A result
// that does not fit (or is empty) is a failure, out then empty; a path is
// never cut.
bool codegen_join(char *out, size_t size, const char *a, const char *b);
template <size_t N> bool codegen_join(char (&out)[N], const char *a, const char *b)
{
    return codegen_join(out, N, a, b);
}
// The folder above path: trailing '/' dropped, the text before the last
// '/' ("/" for a folder at the top, "." when there is none).
void codegen_parent(char *out, size_t size, const char *path);
// The last component of path, trailing '/' ignored.
std::string codegen_last_component(const char *path);
// The value of the environment variable when set and not empty, else null.
const char *codegen_env(const char *name);
// The path names an existing file, not a folder (links followed).
bool codegen_is_file(const char *path);
// The path names an existing folder (links followed).
bool codegen_is_folder(const char *path);
// The first line of the file (up to size - 1 characters) with trailing
// blanks, tabs, CR and LF removed; false when it does not open.
bool codegen_read_first_line(const char *path, char *out, size_t size);
