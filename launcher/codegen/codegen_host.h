/*
 * The code-generation host: how the launcher regenerates and rebuilds the
 * translated game. The game dispatch unit carries this build's configuration
 * record and forwards to the host through three small functions; the record
 * and the host's entry points are declared with the translated-code contract
 * (psx_codegen.h).
 */
#ifndef VELMORANT_CODEGEN_HOST_H
#define VELMORANT_CODEGEN_HOST_H

#include "psx_codegen.h"

#endif /* VELMORANT_CODEGEN_HOST_H */
