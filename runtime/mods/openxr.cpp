// The OpenXR state holders (see openxr.h).
#include "openxr.h"


#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr const char *kNotCompiled = "not_compiled";
constexpr float kMaxSurfaceDistance = 100.0f;
// Slack on the squared length, so it may run from 0.99 to 1.01, which allows a length of roughly
// 0.995 to 1.005.
constexpr double kQuatLength2Slack = 0.01;
constexpr float kMinQuadSide = 0.001f, kMaxQuadSide = 2.0f;

// Source of the eye buffers. FreePixels releases them with free, so a replacement must hand out
// memory that free accepts.
void *(*s_alloc)(size_t) = std::malloc;

struct FreePixels {
    void operator()(uint8_t *p) const { std::free(p); }
};
using PixelBuffer = std::unique_ptr<uint8_t, FreePixels>;

// One eye's kept surface: the layer's copy of its pixels and its descriptor.
struct EyeSurface {
    PixelBuffer pixels;
    // Bytes allocated, not bytes in use: a 64x64 surface that follows a 1024x1024 one reuses the
    // 4194304-byte buffer.
    size_t capacity = 0;
    PsxOpenXrSurface descriptor{};
};

PsxOpenXrInput neutral_input(uint64_t sequence)
{
    PsxOpenXrInput in{};
    in.size = kOpenXrInputSize;
    in.sequence = sequence;
    return in;
}

PsxOpenXrHands neutral_hands(uint64_t generation)
{
    PsxOpenXrHands h{};
    h.size = kOpenXrHandsSize;
    h.sequence = generation;
    h.age_ms = kOpenXrNoSample;
    return h;
}

// Everything the layer remembers except the allocator. The generation stands apart from the hand
// record because clearing rebuilds that record, while the count has to carry on.
struct OpenXr {
    PsxOpenXrStats stats{};
    PsxOpenXrInput input = neutral_input(0);
    PsxOpenXrHands hands = neutral_hands(0);
    uint64_t hands_generation = 0;
    EyeSurface eyes[2];
    // Bit n is set while eyes[n] holds an accepted surface.
    uint32_t surface_mask = 0;
};

OpenXr s_xr;

void clear_hands()
{
    // Increments before use, so the first clear after a fresh start gives sequence 1, and a reader
    // can tell from the changed number that older poses are gone.
    s_xr.hands = neutral_hands(++s_xr.hands_generation);
}

// Everything but the statistics and the hands generation back to neutral.
void reset_layer()
{
    // Assigning an empty EyeSurface frees its pixels, so pointers handed out by
    // psx_openxr_surface_get dangle afterwards. The mask is cleared along with it, so no emptied
    // descriptor can be read back.
    for (EyeSurface &eye : s_xr.eyes)
        eye = EyeSurface{};
    s_xr.surface_mask = 0;
    s_xr.input = neutral_input(0);
    clear_hands();
}

bool finite_within(float v, float limit)
{
    return std::isfinite(v) && std::fabs(v) <= limit;
}

// Compares the squared length, which needs no root: (0.5, 0.5, 0.5, 0.5) sums to 1.0 and passes,
// (0, 0, 0, 1.01) sums to 1.0201 and fails.
bool unit_quaternion(const float *q)
{
    double length2 = 0;
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(q[i]))
            return false;
        length2 += double(q[i]) * q[i];
    }
    return std::fabs(length2 - 1.0) <= kQuatLength2Slack;
}

bool quad_side_ok(float v)
{
    return std::isfinite(v) && v >= kMinQuadSide && v <= kMaxQuadSide;
}

bool surface_valid(const PsxOpenXrSurface &s)
{
    // The eye range matters beyond this check: psx_openxr_surface uses the value as an array index
    // and as a shift count.
    if (s.size != kOpenXrSurfaceSize || s.eye > 1 || s.flag > 1 || !s.pixels)
        return false;
    if (s.width < 1 || s.width > kOpenXrSurfaceMaxSide || s.height < 1 || s.height > kOpenXrSurfaceMaxSide)
        return false;
    for (const float p : s.position_m)
        if (!finite_within(p, kMaxSurfaceDistance))
            return false;
    return unit_quaternion(s.orientation_xyzw) && quad_side_ok(s.quad_width_m) && quad_side_ok(s.quad_height_m);
}

bool surfaces_accepted()
{
    return s_xr.stats.tracking && s_xr.stats.frame_open;
}

// Copies bytes of pixels into the eye's buffer, growing it first when it
// is too small; false (an allocation failure counted) when it cannot grow.
// The old buffer is released only after the copy, so the pixels may be the
// layer's own (a descriptor read back and handed in again).
bool keep_pixels(EyeSurface &eye, const void *pixels, size_t bytes)
{
    // Source and destination may be the same memory here, which memmove permits and memcpy does
    // not.
    if (eye.capacity >= bytes) {
        std::memmove(eye.pixels.get(), pixels, bytes);
        return true;
    }
    PixelBuffer grown(static_cast<uint8_t *>(s_alloc(bytes)));
    if (!grown) {
        // The eye is untouched at this point, so its earlier pixels, capacity and descriptor stay
        // usable.
        ++s_xr.stats.surface_failures;
        return false;
    }
    std::memcpy(grown.get(), pixels, bytes);
    eye.pixels = std::move(grown);
    eye.capacity = bytes;
    return true;
}

} // namespace

extern "C" {

void psx_openxr_stats(PsxOpenXrStats *out)
{
    if (out)
        *out = s_xr.stats;
}

int psx_openxr_session_active(void)
{
    const PsxOpenXrStats &s = s_xr.stats;
    return s.compiled && s.enabled && s.initialized && s.running ? 1 : 0;
}

void psx_openxr_input_snapshot(PsxOpenXrInput *out)
{
    if (out)
        *out = s_xr.input;
}

int psx_openxr_input(PsxOpenXrInput *record)
{
    if (!record || record->size != kOpenXrInputSize)
        return 0;
    // Counts on from the held record, so after a reset the calls give 1, 2, 3.
    s_xr.input = neutral_input(s_xr.input.sequence + 1);
    clear_hands();
    *record = s_xr.input;
    return 1;
}

int psx_openxr_hands(PsxOpenXrHands *out)
{
    if (!out || out->size != kOpenXrHandsSize)
        return 0;
    *out = s_xr.hands;
    out->size = kOpenXrHandsSize;
    out->age_ms = kOpenXrNoSample;
    return 1;
}

int psx_openxr_enable(int on)
{
    reset_layer();
    // Also drops tracking and frame_open, so surfaces are refused until the statistics are
    // replaced.
    s_xr.stats = PsxOpenXrStats{};
    s_xr.stats.stage = kNotCompiled;
    return on ? 0 : 1;
}

uint64_t psx_openxr_shutdown(void)
{
    reset_layer();
    s_xr.stats.enabled = 0;
    return s_xr.hands_generation;
}

uint64_t psx_openxr_recenter(void)
{
    clear_hands();
    return s_xr.hands_generation;
}

int psx_openxr_surface_valid(const PsxOpenXrSurface *surface)
{
    return surface && surface_valid(*surface) ? 1 : 0;
}

int psx_openxr_surface(const PsxOpenXrSurface *surface)
{
    if (!surface)
        return 0;
    // Checked and used as one copy, so that the sides copied are the sides
    // checked.
    PsxOpenXrSurface s = *surface;
    if (!surface_valid(s) || !surfaces_accepted())
        return 0;
    EyeSurface &eye = s_xr.eyes[s.eye];
    // Widened before multiplying; the checked sides keep it at or below 1024 x 1024 x 4 = 4194304
    // bytes.
    const size_t bytes = size_t(s.width) * s.height * 4;
    if (!keep_pixels(eye, s.pixels, bytes))
        return 0;
    // Repointed before the descriptor is stored, so the caller's buffer is not referenced after
    // the call returns.
    s.pixels = eye.pixels.get();
    eye.descriptor = s;
    s_xr.surface_mask |= 1u << s.eye;
    ++s_xr.stats.surface_uploads;
    return 1;
}

int psx_openxr_surface_get(uint32_t eye, PsxOpenXrSurface *out)
{
    if (eye > 1 || !out || out->size != kOpenXrSurfaceSize || !(s_xr.surface_mask & (1u << eye)) ||
        !s_xr.stats.frame_open)
        return 0;
    *out = s_xr.eyes[eye].descriptor;
    return 1;
}

int psx_openxr_view(void)
{
    return 0;
}

int psx_openxr_begin(uint32_t, uint32_t, double)
{
    return 0;
}

int psx_openxr_quad(double, double, double)
{
    return 0;
}

int psx_openxr_end(int, PsxOpenXrCopyFn, void *)
{
    return 0;
}

void psx_openxr_pair_metadata(uint64_t, uint64_t) {}

void psx_openxr_native_metadata(uint64_t) {}

int psx_openxr_interp_gate(int a, int b, int c, int d)
{
    return a && b && c && d ? 1 : 0;
}

void psx_openxr_reset(void)
{
    // Frees both eye buffers too, but leaves a replaced allocator in place, since s_alloc lives
    // outside this struct.
    s_xr = OpenXr{};
}

void psx_openxr_stats_set(const PsxOpenXrStats *stats)
{
    // A plain struct copy: the stage and last_failure pointers are shared, so their strings must
    // outlive the record.
    if (stats)
        s_xr.stats = *stats;
}

void psx_openxr_test_set_alloc(void *(*alloc)(size_t bytes))
{
    s_alloc = alloc ? alloc : std::malloc;
}
}
