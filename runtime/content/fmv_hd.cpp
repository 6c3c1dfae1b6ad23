// HD movie packs as tools see them (see fmv_hd.h).
#include "fmv_hd.h"

#include <cstdio>

extern "C" int gpu_fmv_hd_debug_json(char *buf, size_t size)
{
    // Nothing compared: the best distance is all ones, no frame or entry.
    return std::snprintf(buf, buf ? size : 0,
                         "\"init\":0,\"enabled\":0,\"movies\":0,\"queries\":0,\"hd_frames\":0,\"misses\":0,"
                         "\"last_src\":[0,0],\"last_best_dist\":4294967295,\"last_best_frame\":-1,\"cur_src\":-1,"
                         "\"dy\":0,\"guest_cycle\":0,\"epoch\":0,\"stream_generation\":0,\"stream_lba\":0,"
                         "\"delivered_lba\":0,\"decode_serial\":0");
}
