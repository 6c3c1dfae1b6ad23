// The OpenGL renderer's backend tables, as the dispatcher asks for them, and
// the settings start-up gives it before a context exists.
#pragma once
#include "gpu/gr_backend.h"

extern "C" {
// The direct OpenGL table. Until a context is ready it keeps VRAM through
// the software rasterizer alone.
extern const GrBackend GL_BACKEND;

// The recording table while the render thread runs, the direct table
// otherwise.
const GrBackend *gl_backend_get(void);

// Textured primitives with different texture windows may share a batch
// (while mask checking is off). Stores on != 0 and returns it.
int gl_renderer_set_texture_window_batching(int on);
int gl_renderer_get_texture_window_batching(void);
// The native-widescreen fast path: batches inside the canonical area are
// not repeated into the wide surface. Stores on != 0 and returns it.
int gl_renderer_set_wide_fast(int on);
int gl_renderer_get_wide_fast(void);
}
