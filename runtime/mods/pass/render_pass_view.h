// Whether the renderer may run or show the mods' extra views: the
// permission for render passes and stereo pairs while netplay runs, which
// a plugin gives and the renderer's availability checks read, and the
// freshness of a stored stereo pair against the guest clock.
#pragma once
#include <stdint.h>

extern "C" {
// Allows (nonzero) or forbids (0, the start) render passes and stereo pairs
// while netplay is active; returns 1.
int psx_mod_set_render_pass_netplay(int flag);
// The permission, 0 or 1.
int render_pass_netplay_enabled(void);
// 1 when the guest cycle now is not before the pair's stamp and at most 24
// vblanks (of frame cycles each) after it.
int render_pass_stereo_pair_fresh(uint64_t stamp, uint64_t now, unsigned frame);
}
