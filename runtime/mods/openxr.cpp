// The OpenXR state holders (see openxr.h).
#include "openxr.h"

#include "core/bus/psx_mod_memory.h"

namespace {

constexpr uint32_t kInputSize = 96;
constexpr const char *kNotCompiled = "not_compiled";

struct OpenXr {
    PsxOpenXrStats stats{};
    PsxOpenXrInput input{};
    PsxOpenXrHands hands{};
    uint64_t hands_sequence = 0;
};

OpenXr s_xr;

static_assert(sizeof(PsxOpenXrInput) == kInputSize, "the input record's size field names its size");
static_assert(sizeof(PsxOpenXrHands) == kOpenXrHandsSize, "the hand record's size field names its size");

void clear_hands()
{
    s_xr.hands = PsxOpenXrHands{};
    s_xr.hands.size = kOpenXrHandsSize;
    s_xr.hands.sequence = ++s_xr.hands_sequence;
    s_xr.hands.age_ms = kOpenXrNoSample;
}

} // namespace

extern "C" {

void psx_openxr_stats(PsxOpenXrStats *out)
{
    if (out)
        *out = s_xr.stats;
}

void psx_openxr_input_snapshot(PsxOpenXrInput *out)
{
    if (!out)
        return;
    *out = s_xr.input;
    out->size = kInputSize;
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
    s_xr.input = PsxOpenXrInput{};
    clear_hands();
    s_xr.stats = PsxOpenXrStats{};
    s_xr.stats.stage = kNotCompiled;
    return on ? 0 : 1;
}

uint64_t psx_openxr_recenter(void)
{
    clear_hands();
    return s_xr.hands.sequence;
}

int psx_mod_openxr_enable(int on)
{
    if (g_psx_render_pass_active || s_xr.stats.frame_open)
        return 0;
    return psx_openxr_enable(on);
}

void psx_mod_openxr_recenter(void)
{
    psx_openxr_recenter();
}

void psx_openxr_reset(void)
{
    s_xr = OpenXr{};
    s_xr.hands.size = kOpenXrHandsSize;
    s_xr.hands.age_ms = kOpenXrNoSample;
}
}
