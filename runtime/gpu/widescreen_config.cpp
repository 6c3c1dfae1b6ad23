// The widescreen layer's per-title configuration.
#include "widescreen_config.h"

#include <algorithm>

namespace {

// Holds the split-screen viewport settings in one static record, with setters that clamp and copy
// the caller's arrays and getters that copy them back out. Nothing here acts on the values.
constexpr int kWidthSites = 16;
constexpr int kGateValues = 16;
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;

struct WidescreenConfig {
    uint32_t width_sites[kWidthSites];
    int width_site_count;
    int native_wide;
    uint32_t gate_address;
    uint32_t gate_values[kGateValues];
    int gate_value_count;
};

WidescreenConfig s_ws_config = {};

int clamp_count(int n, int most)
{
    return std::clamp(n, 0, most);
}

} // namespace

extern "C" void gpu_ws_set_local_viewport_width_sites(const uint32_t *sites, int count)
{
    // A null list or a negative count clears the sites; entries past the sixteenth are dropped.
    s_ws_config.width_site_count = sites ? clamp_count(count, kWidthSites) : 0;
    for (int i = 0; i < s_ws_config.width_site_count; ++i)
        s_ws_config.width_sites[i] = sites[i] & kPhysicalMask;
}

extern "C" void gpu_ws_set_local_viewport_native_wide(int on)
{
    s_ws_config.native_wide = on ? 1 : 0;
}

extern "C" void gpu_ws_set_local_viewport_state_gate(uint32_t address, const uint32_t *values, int count)
{
    const bool given = values && count > 0;
    s_ws_config.gate_address = given ? address : 0;
    s_ws_config.gate_value_count = given ? clamp_count(count, kGateValues) : 0;
    // With null values the count is already 0, so the stored array only stands in as a valid
    // source and nothing is copied.
    std::copy_n(values ? values : s_ws_config.gate_values, s_ws_config.gate_value_count, s_ws_config.gate_values);
}

extern "C" int gpu_ws_local_viewport_width_sites(uint32_t *out, int capacity)
{
    // The return value is the stored count, not the copied one: with 5 sites and capacity 3, three
    // are copied and 5 is returned. A negative capacity copies nothing.
    std::copy_n(s_ws_config.width_sites, std::min(s_ws_config.width_site_count, std::max(capacity, 0)), out);
    return s_ws_config.width_site_count;
}

extern "C" int gpu_ws_local_viewport_native_wide(void)
{
    return s_ws_config.native_wide;
}

// Either output may be null, so a caller can ask for the count or the address alone.
extern "C" uint32_t gpu_ws_local_viewport_state_gate(uint32_t *values_out, int capacity, int *count_out)
{
    if (values_out)
        std::copy_n(s_ws_config.gate_values, std::min(s_ws_config.gate_value_count, std::max(capacity, 0)),
                    values_out);
    if (count_out)
        *count_out = s_ws_config.gate_value_count;
    return s_ws_config.gate_address;
}
