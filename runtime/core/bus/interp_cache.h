// Interpreter caches of RAM code: which pages the interpreter has run code
// from, and per RAM word whether it has executed or dispatched there. A
// store into a cached page drops that page's bits.
#pragma once
#include <stdint.h>

#define PSX_INTERP_PAGE_WORDS 64u          /* one bit per 4 KiB page, 8 MiB */
#define PSX_INTERP_PC_BITMAP_BYTES 0x40000u /* one bit per RAM word, 8 MiB */
#define PSX_INTERP_PC_BYTES_PER_PAGE 128u  /* 1,024 words of a 4 KiB page */
#define PSX_INTERP_SEG_PLANES 3u

extern "C" {
extern uint32_t g_dirty_ram_exec_page_bitmap[PSX_INTERP_PAGE_WORDS];
extern uint8_t g_dirty_ram_exec_pc_bitmap[PSX_INTERP_PC_BITMAP_BYTES];
extern uint8_t g_dirty_ram_dispatch_pc_bitmap[PSX_INTERP_PC_BITMAP_BYTES];
extern uint8_t g_dirty_ram_dispatch_seg_bitmap[PSX_INTERP_SEG_PLANES][PSX_INTERP_PC_BITMAP_BYTES];
}
