// The "frame_perf" reply over any frame-cost figures (the command reads the
// OpenGL renderer's, which sample nothing in this build).
#pragma once

#include "render/gl_backend.h"

#include <stdint.h>

#include <string>

struct FramePerfFigures {
    int samples;           // of the all-frames aggregate
    GlPerfAggregate all;   // every frame
    GlPerfAggregate wide;  // wide 16:9 frames
    GlPerfAggregate narrow; // 4:3 frames
    double tex_frac;       // the textured share of the scene primitives
    int ws_ablate;
    uint64_t batch_diag[9];
};

// The success line, {"id":N,"ok":true,"samples":..,"a4_3":{..}}, with the
// derived per-primitive, canonical and per-pass costs (0 where their
// divisor is not above 0).
std::string frame_perf_reply(int id, const FramePerfFigures &f);
