// The OpenGL renderer is not built yet: it has no table to offer, so a
// request for it falls back to software.
#include "gl_backend.h"

extern "C" const GrBackend *gl_backend_get(void)
{
    return nullptr;
}
