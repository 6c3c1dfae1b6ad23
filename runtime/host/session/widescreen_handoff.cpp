// The widescreen stretch of the game.toml hand-off: the interpreter's
// patch-site tables receive the title's draw-distance clamps and mod
// immediates as plain records.
#include "game_config_handoff.h"

#include <algorithm>
#include <vector>

using VelmorantV4::GameConfig;

namespace {

void handoff_draw_distance_clamps(const GameConfig &c, const HandoffSinks &k)
{
    // The records are rebuilt in the sink's own type, so the interpreter's tables need not know
    // the config types. Reserving the known count up front avoids regrowth while the loop fills
    // the list.
    std::vector<PSXDrawDistanceClampSite> records;
    records.reserve(c.draw_distance_clamps.size());
    for (const VelmorantV4::DrawDistanceClampSite &site : c.draw_distance_clamps)
        records.push_back({site.address, site.expected, site.reg, site.max});
    // A title without clamps still reaches the sink, with a count of 0. The pointer is valid only
    // until this function returns, because records is local.
    k.psx_draw_distance_set_clamp_sites(records.data(), static_cast<int>(records.size()));
}

void handoff_mod_immediates(const GameConfig &c, const HandoffSinks &k)
{
    std::vector<PSXModImmediateSite> records;
    records.reserve(c.mod_immediate_sites.size());
    for (const VelmorantV4::ModImmediateSite &site : c.mod_immediate_sites) {
        // Value-initialised, so the slots of values past value_count do not hold leftover stack
        // data.
        PSXModImmediateSite r{};
        r.address = site.address;
        r.expected = site.expected;
        r.group = site.group;
        // At most 15 values are handed over, and the copy below uses the capped count: a site with
        // 20 values passes its first 15, a site with 3 passes 3, and an empty one copies nothing.
        r.value_count = static_cast<uint32_t>(std::min<size_t>(site.values.size(), 15));
        std::copy_n(site.values.begin(), r.value_count, r.values);
        records.push_back(r);
    }
    k.psx_mod_immediate_set_sites(records.data(), static_cast<int>(records.size()));
}

} // namespace

void widescreen_handoff(const GameConfig &config, const HandoffSinks &sinks)
{
    handoff_draw_distance_clamps(config, sinks);
    handoff_mod_immediates(config, sinks);
}
