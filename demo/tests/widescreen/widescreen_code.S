/*
 * The widescreen test program's RAM code (widescreen.h): assembled with the
 * program, copied to WS_CODE_ADDRESS before each game frame and called
 * there. Position-independent; the sprite builder starts 0x40 bytes in.
 */

#define zero $0
#define v0   $2
#define a0   $4
#define a1   $5
#define t0   $8
#define ra   $31

    .text
    .set    noreorder
    .set    noat
    .align  2
    .globl  ws_code_begin
    .globl  ws_code_end

ws_code_begin:
/* int cull_visible(int left, int right) */
    bltz    a1, 1f              /* +0x00: right edge left of the screen */
    nop
    slti    v0, a0, 320         /* +0x08: left edge before column 320 */
    jr      ra
    nop
1:  jr      ra
    move    v0, zero
    .space  0x40 - 0x1C

/* void hud_sprite(uint32_t *packet, uint32_t xy): the raw textured
   rectangle of one HUD sprite after the packet's link word. */
    lui     t0, 0x6580
    ori     t0, t0, 0x8080
    sw      t0, 4(a0)
    sw      a1, 8(a0)
    ori     t0, zero, 128       /* U 128, V 0, no palette */
    sw      t0, 12(a0)
    lui     t0, 16              /* 16 rows */
    ori     t0, t0, 24          /* 24 columns */
    jr      ra
    sw      t0, 16(a0)
ws_code_end:
