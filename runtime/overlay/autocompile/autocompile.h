// Background compilation of captured overlays. The backend decides the
// compiler tier, checks the toolchain beside the program and the configured
// compile command, and keeps the first reason why nothing will be compiled
// (the degraded reason). The jobs run that command as a child process,
// hand every shard it announces to the overlay loader for preparation on a
// worker thread and commit the prepared shards on the main thread, one per
// presented frame. The rest of the system reaches both through the code
// provider (overlay/capture/code_provider.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {
// ---- Tiers ----
enum {
    OVERLAY_BACKEND_UNDECIDED = 0,
    OVERLAY_BACKEND_GCC = 1,
    OVERLAY_BACKEND_AUTO = 2,
    OVERLAY_BACKEND_TCC = 3,
    OVERLAY_BACKEND_AUTO_NO_GCC = 4,
};
// The tier in force for the configured name (null or empty: undecided),
// PSX_OVERLAY_BACKEND overriding it; 1 (gcc) or 3 (tcc). Stored.
int overlay_backend_resolve(const char *want, int gcc_available);
const char *overlay_backend_name(int tier);
int overlay_backend_active(void);
// The same resolution; also makes the provider the active one.
int code_provider_init(const char *want, int gcc_available);

// ---- Checks and configuration ----

// 0 (and the degraded reason) when include_folder's overlay_codegen_hash.h
// names another code-generation hash than runtime_hash; 1 otherwise.
int autocompile_check_toolchain_hash(const char *include_folder, uint32_t runtime_hash);
// Records a reason only while none is recorded (cut at 600 bytes).
void autocompile_set_degraded(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The first reason recorded, or null.
const char *autocompile_degraded_reason(void);
// Sets the compile command and its working folder and checks them; an
// over-long command leaves autocompile unconfigured.
void autocompile_configure(const char *command, const char *working_folder);
// The cache folder and capture file handed to compile jobs (null: empty).
void autocompile_set_cache_paths(const char *cache_folder, const char *capture_path);
int autocompile_configured(void);
// 1 when gcc, cc or clang is on PATH (probed once).
int autocompile_toolchain_available(void);

// ---- Jobs ----

// Starts a compile job; 1 when started, 0 when refused or the start failed.
int autocompile_request(void);
// Non-zero while a job runs or awaits the main thread's finalisation.
int autocompile_busy(void);
// Main thread, once per presented frame: commits at most one prepared shard
// and finalises a finished run.
void autocompile_poll_main(void);
// Kills a running child with its processes, joins the job's threads and
// drops what is queued; the run is not judged.
void autocompile_shutdown(void);
// The compiler's status as one JSON object; its length (snprintf-style).
int autocompile_status_json(char *buf, int size);
// src[0, length) as JSON string content into dst (zero-terminated); copying
// stops when the output reaches capacity - 8.
void json_escape_into(char *dst, size_t capacity, const char *src, size_t length);
}
