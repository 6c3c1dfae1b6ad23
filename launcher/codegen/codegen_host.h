/*
 * The code-generation host: how the launcher regenerates and rebuilds the
 * translated game. The game dispatch unit carries this build's configuration
 * record and forwards to the host through three small functions; the record
 * and the host's entry points are declared with the translated-code contract
 * (psx_codegen.h).
 *
 * The host finds the project folder (the source tree holding the title's
 * game.toml and the generator script), reports the setup with
 * --setup-selfcheck, finds Python and a working toolchain (the system's, or
 * a portable pack) and fills the launcher's code-generation hooks.
 */
#ifndef VELMORANT_CODEGEN_HOST_H
#define VELMORANT_CODEGEN_HOST_H

#include "psx_codegen.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the project's generated sources are missing; 0 when they are
 * present, no project is found or the configuration is not linked. */
int velmorant_codegen_host_sources_missing(const CodegenHostConfig *config);

#ifdef __cplusplus
}
#endif

#endif /* VELMORANT_CODEGEN_HOST_H */
