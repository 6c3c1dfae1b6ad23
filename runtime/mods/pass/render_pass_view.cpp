// The netplay permission of extra views and the freshness of stereo pairs
// (see render_pass_view.h).
#include "render_pass_view.h"

namespace {
constexpr uint64_t kPairFreshVblanks = 24;
int s_netplay_passes = 0;
} // namespace

extern "C" {

int psx_mod_set_render_pass_netplay(int flag)
{
    s_netplay_passes = flag != 0 ? 1 : 0;
    return 1;
}

int render_pass_netplay_enabled(void)
{
    return s_netplay_passes;
}

int render_pass_stereo_pair_fresh(uint64_t stamp, uint64_t now, unsigned frame)
{
    return now >= stamp && now - stamp <= kPairFreshVblanks * frame ? 1 : 0;
}
}
