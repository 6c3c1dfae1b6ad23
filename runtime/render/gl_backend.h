// The OpenGL renderer's backend tables, as the dispatcher asks for them.
#pragma once
#include "gpu/gr_backend.h"

extern "C" {
// The recording table while the render thread runs, the direct table
// otherwise; null while the renderer is unavailable.
const GrBackend *gl_backend_get(void);
}
