// Post-effect chains as text: the line-oriented preset format ("pfx 1"
// first, then "pass" blocks with their directives), its parser, the file
// and shader loaders and the built-in shaders and presets. No GL here:
// parsing yields a plain record that the post-effect runtime compiles.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum {
    PFX_MAX_PASSES = 16,
    PFX_MAX_INPUTS = 4,
    PFX_MAX_UNIFORMS = 8,
    PFX_NAME_CHARS = 32,
    PFX_FILE_MAX = 1048576, // largest preset or shader file read
};

// Input sources: the presented image, the bloom-source mask, the image at
// the pass's reduced size, the depth map, the pass's own last output; 0..15
// name an earlier pass's output.
enum {
    PFX_IN_SOURCE = -1,
    PFX_IN_MASK = -2,
    PFX_IN_SOURCE_DOWN = -3,
    PFX_IN_DEPTH = -4,
    PFX_IN_HISTORY = -5,
};

typedef struct pfx_input {
    char sampler[PFX_NAME_CHARS];
    int32_t source;
} pfx_input;

typedef struct pfx_uniform {
    char name[PFX_NAME_CHARS];
    int32_t count; // 1..4 from a preset
    float v[4];
} pfx_uniform;

typedef struct pfx_pass {
    char name[PFX_NAME_CHARS];
    char *shader; // fragment body, owned
    float scale;  // (0, 4], relative to the presented area
    int32_t format;    // 0 rgba8, 1 rgba16f
    int32_t filter;    // 0 linear, 1 nearest
    int32_t generated; // 0 run, 1 reuse the last output on generated frames
    int32_t blend;     // 0 replace, 1 screen onto the window
    int32_t ninputs, nuniforms;
    pfx_input inputs[PFX_MAX_INPUTS];
    pfx_uniform uniforms[PFX_MAX_UNIFORMS];
} pfx_pass;

typedef struct pfx_chain {
    char name[PFX_NAME_CHARS];
    int32_t npasses;
    int32_t uses_mask, uses_depth;
    pfx_pass passes[PFX_MAX_PASSES];
} pfx_chain;

// Returns a heap shader body for path (relative to base), or null with a
// message in err.
typedef char *(*pfx_shader_loader)(const char *path, const char *base, char *err, size_t errsz);

// Parses text into the zeroed chain out (loader null: built-in shaders
// only). 1, or 0 with the chain emptied and the message in err.
int pfx_chain_parse(const char *text, const char *name, pfx_shader_loader loader, const char *base, pfx_chain *out,
                    char *err, size_t errsz);
// The built-in preset "bloom", "fxaa" or "fxaa_hq".
int pfx_chain_builtin(const char *preset, pfx_chain *out, char *err, size_t errsz);
// Reads and parses a preset file; its shaders are read from its folder.
int pfx_chain_load_file(const char *path, pfx_chain *out, char *err, size_t errsz);
// Frees every pass's shader and empties the chain (null allowed).
void pfx_chain_free(pfx_chain *c);
// Gives every uniform called name in every pass min(count, 4) values;
// returns how many matched.
int pfx_chain_set_uniform(pfx_chain *c, const char *name, int count, const float *values);

// A whole file as heap text (NUL-terminated), at most PFX_FILE_MAX bytes.
char *pfx_read_file(const char *path, char *err, size_t errsz);
// Loaders: "builtin:" names or files relative to base / built-ins only.
char *pfx_file_loader(const char *path, const char *base, char *err, size_t errsz);
char *pfx_builtin_only(const char *path, const char *base, char *err, size_t errsz);
// A built-in shader body by bare name, or null.
const char *pfx_builtin_shader(const char *name);
