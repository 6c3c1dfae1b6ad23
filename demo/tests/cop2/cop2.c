/* Geometry coprocessor moves and commands: the guest build uses MTC2, CTC2,
 * LWC2, the COP2 commands, MFC2, CFC2 and SWC2; the host build runs the same
 * sequence on the runtime's coprocessor directly. Equal words show that the
 * translated code reaches the coprocessor exactly as the instructions do. */
#include "guest_gte.h"
#include "guest_test.h"

#if defined(__mips__)
#define CTC2(value, reg) __asm__ volatile("ctc2 %0, $" #reg "\n\tnop" : : "r"(value))
#define MTC2(value, reg) __asm__ volatile("mtc2 %0, $" #reg "\n\tnop" : : "r"(value))
#define CFC2(reg) ({ uint32_t v_; __asm__ volatile("cfc2 %0, $" #reg "\n\tnop" : "=r"(v_)); v_; })
#define MFC2(reg) ({ uint32_t v_; __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(v_)); v_; })
#define LWC2(reg, ptr) __asm__ volatile("lwc2 $" #reg ", 0(%0)" : : "r"(ptr) : "memory")
#define SWC2(reg, ptr) __asm__ volatile("swc2 $" #reg ", 0(%0)" : : "r"(ptr) : "memory")
#define COP2(word) __asm__ volatile("nop\n\tnop\n\tcop2 " #word)
#else
#include <string.h>
void host_gte_ctc2(uint32_t reg, uint32_t value);
void host_gte_mtc2(uint32_t reg, uint32_t value);
uint32_t host_gte_cfc2(uint32_t reg);
uint32_t host_gte_mfc2(uint32_t reg);
void host_gte_cmd(uint32_t command);
#define CTC2(value, reg) host_gte_ctc2(reg, value)
#define MTC2(value, reg) host_gte_mtc2(reg, value)
#define CFC2(reg) host_gte_cfc2(reg)
#define MFC2(reg) host_gte_mfc2(reg)
#define LWC2(reg, ptr) host_gte_mtc2(reg, *(const uint32_t *)(ptr))
#define SWC2(reg, ptr) (*(uint32_t *)(ptr) = host_gte_mfc2(reg))
#define COP2(word) host_gte_cmd(word)
#endif

static const uint32_t vertex[2] = {0x00400020u, 0x00000300u}; /* VX 0x20, VY 0x40, VZ 0x300 */

static void load_camera(void)
{
    CTC2(opaque_u32(0x00000FA0u), 0); /* R11 R12 */
    CTC2(opaque_u32(0x01000000u), 1); /* R13 R21 */
    CTC2(opaque_u32(0x00000F00u), 2); /* R22 R23 */
    CTC2(opaque_u32(0xFF000000u), 3); /* R31 R32 */
    CTC2(opaque_u32(0x00001000u), 4); /* R33 */
    CTC2(opaque_u32(0x00000010u), 5); /* TRX */
    CTC2(opaque_u32(0xFFFFFFF0u), 6); /* TRY */
    CTC2(opaque_u32(0x00000400u), 7); /* TRZ */
    CTC2(opaque_u32(160u << 16), 24); /* OFX */
    CTC2(opaque_u32(120u << 16), 25); /* OFY */
    CTC2(opaque_u32(0x00000140u), 26); /* H */
    CTC2(opaque_u32(0xFFFFF000u), 27); /* DQA */
    CTC2(opaque_u32(0x01400000u), 28); /* DQB */
    CTC2(opaque_u32(0x00000155u), 29); /* ZSF3 */
    CTC2(opaque_u32(0x00000100u), 30); /* ZSF4 */
}

uint32_t prog_cop2(uint32_t *out)
{
    uint32_t n = 0;
    uint32_t stored = 0;
    gte_mark_usable();
    load_camera();
    LWC2(0, &vertex[0]);
    LWC2(1, &vertex[1]);
    COP2(0x0180001); /* RTPS */
    out[n++] = MFC2(14);  /* SXY2 */
    out[n++] = MFC2(19);  /* SZ3 */
    out[n++] = MFC2(9);   /* IR1 */
    out[n++] = MFC2(11);  /* IR3 */
    out[n++] = MFC2(24);  /* MAC0 */
    out[n++] = MFC2(8);   /* IR0 */
    out[n++] = CFC2(31);  /* FLAG */
    SWC2(14, &stored);
    out[n++] = opaque_u32(stored);

    MTC2(opaque_u32(0x00100010u), 12); /* SXY0 */
    MTC2(opaque_u32(0x00100080u), 13); /* SXY1 */
    MTC2(opaque_u32(0x00800020u), 14); /* SXY2 */
    COP2(0x1400006); /* NCLIP */
    out[n++] = MFC2(24);

    MTC2(opaque_u32(0x100u), 17);
    MTC2(opaque_u32(0x200u), 18);
    MTC2(opaque_u32(0xFFFFu), 19);
    COP2(0x158002D); /* AVSZ3 */
    out[n++] = MFC2(7);  /* OTZ */
    out[n++] = CFC2(31);

    MTC2(opaque_u32(0x7FFFu), 9);
    MTC2(opaque_u32(0xFFFF8123u), 10);
    MTC2(opaque_u32(0x10u), 11);
    COP2(0x0A00428); /* SQR, sf = 1 */
    out[n++] = MFC2(25);
    out[n++] = MFC2(9);
    out[n++] = CFC2(31);

    MTC2(opaque_u32(0x7C1Fu), 28); /* IRGB */
    out[n++] = MFC2(9);
    out[n++] = MFC2(29); /* ORGB */
    MTC2(opaque_u32(0x0000F000u), 30); /* LZCS */
    out[n++] = MFC2(31); /* LZCR */
    MTC2(opaque_u32(0xFFFF0000u), 30);
    out[n++] = MFC2(31);
    return n;
}
