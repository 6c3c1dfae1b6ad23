// Interpreter caches of RAM code. The interpreter fills them; RAM code
// tracking clears a page's share when code there is overwritten.
#include "interp_cache.h"

extern "C" {
uint32_t g_dirty_ram_exec_page_bitmap[PSX_INTERP_PAGE_WORDS];
uint8_t g_dirty_ram_exec_pc_bitmap[PSX_INTERP_PC_BITMAP_BYTES];
uint8_t g_dirty_ram_dispatch_pc_bitmap[PSX_INTERP_PC_BITMAP_BYTES];
uint8_t g_dirty_ram_dispatch_seg_bitmap[PSX_INTERP_SEG_PLANES][PSX_INTERP_PC_BITMAP_BYTES];
}
