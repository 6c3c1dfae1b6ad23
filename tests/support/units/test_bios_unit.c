/*
 * A small BIOS dispatch unit for runtime tests, written by hand in the shape
 * of translated code: each routine raises the defer count, resumes at a block
 * start named by cpu->pc, charges each block, flushes and checks interrupts
 * at block ends, and leaves every call, return and jump through cpu->pc.
 * ROM routines live at 0xBFC00000 upward, kernel routines in the RAM window
 * [0x500, 0x800) (copied from ROM 0x1FC10000), one shell routine at RAM
 * 0x30010 (copied from ROM 0x1FC08010).
 *
 *   0x1FC00000  li v0,0x1234 / jr ra
 *   0x1FC00100  calls 0xBFC00200 with a0 and adds 1 to its result
 *   0x1FC00200  v0 = a0 * 2 / jr ra
 *   0x1FC00300  v0 = factorial(a0), recursing through return address 0xBFC00320
 *   0x1FC00400  v1 = 0xE0D / jr zero (ends the run at pc 0)
 *   0x1FC00500  host-side replacement: runs the guest call a0 with return
 *               address a2 until it returns to a1, then goes on at cpu->pc
 *               (or at its own ra when the call finished)
 *   0x1FC00600  move sp,a3 / jr ra (switches stacks)
 *   0x1FC00700  interrupt handler; notes SR, CAUSE and EPC at 0x80001F00..08,
 *               counts itself at 0x80001F0C and each pending-and-enabled
 *               line n at 0x80001F20 + 4n; what it does before RFE is
 *               chosen by TestBIOS_handler_mode (0 acknowledge what it saw,
 *               1 acknowledge nothing, 2 enable interrupts and check again
 *               before acknowledging, 3 make TestBIOS_handler_arg the current
 *               thread); returns with rfe / jr k0
 *   0x1FC00180  the boot-time handler: notes 0xBEE at 0x80001F10, then as
 *               0x1FC00700 in mode 0
 *   0x500       v1 = 0x500 / jr ra                  (kernel body [0x500, 0x540))
 *   0x540       b 0x550; 0x548: v1 = 0x548 / jr ra; 0x550: v1 = 0x550 / jr ra
 *                                                    (kernel body [0x540, 0x560))
 *   0x30010     v1 = 0x5E11 / jr ra                 (shell)
 *   0x30000     v1 = 0x5E00 / jr ra                 (shell entry, ROM 0x1FC08000)
 *
 * System calls and threads:
 *   0x80        the kernel's exception vector stand-in: notes SR, CAUSE, EPC
 *               and a0 at 0x80001E80..0x80001E8C, pops the mode stack and
 *               returns to EPC + 4
 *   0x1FC00900  ChangeThread: li a0,3 / syscall (pc = 0xBFC00904), then at
 *               0x1FC00908 jr ra
 *   0x1FC00A00  a guest thread: appends s3 to the log at 0x80001E44 (count
 *               at 0x80001E40, at most 15 entries); when s2 is 0 it jumps to
 *               s4, else s2 -= 1 and ChangeThread(s1) with ra 0xBFC00A20,
 *               whose block branches back to 0x1FC00A00
 *   0x1FC00800  event callback: counts itself at 0x80001F14, notes the
 *               execution phase at 0x80001F18, clobbers a0 and a1, jr ra
 *
 * A synthetic CD-ROM kernel for the sector read (0x1FC03A78 and its resume
 * points, with 0x1FC03A88 as one the replacement does not list, run the
 * native replacement; the words the kernel would hold at 0xA0, 0xB0,
 * 0x2AA0, 0x49F8 and 0x4BD4..0x4BE0 are the test's):
 *   0x2A80      A-call stand-in by t1: 0x78 seek, 0x7E read, 0xA1 error.
 *               Seek fails while the word at 0x80001E10 is non-zero
 *               (counting it down), else arms the done event 0x80001E00 at
 *               now + word 0x80001E14 and counts seeks at 0x80001E18. Read
 *               fails while 0x80001E1C is non-zero (counting down); while
 *               0x80001E24 is non-zero (counting down) it arms the failure
 *               event 0x80001E04 instead of done, else done at now + word
 *               0x80001E20. Error notes its code at 0x80001E28 and counts
 *               at 0x80001E2C.
 *   0x2AA0      B-call stand-in: jumps through the table at 0x49CC + 4 * t1
 *               with t0 = 0xB0
 *   0x1FC0574C  TestEvent stand-in (also at 0x1FC05800, a patched entry):
 *               a0 names an event word holding the cycle it fires at (0
 *               never); once reached the word is cleared and v0 = 1, else
 *               v0 = 0; counts calls at 0x80001E34
 *   translated body of the sector read: notes its pc at 0x80001E30 and
 *               returns v0 = 0xB0D1
 */
#include "psx_bios.h"
#include "core/bios/bios_sector_read.h"

#define R_V0 2
#define R_V1 3
#define R_A0 4
#define R_A1 5
#define R_A2 6
#define R_A3 7
#define R_T0 8
#define R_T1 9
#define R_T2 10
#define R_S1 17
#define R_S2 18
#define R_S3 19
#define R_S4 20
#define R_K0 26
#define R_SP 29
#define R_RA 31

/* Entry of a BIOS routine: count it, note its address, take the resume pc. */
#define ENTER(phys)                                                                                                \
    uint32_t resume = cpu->pc;                                                                                     \
    ++g_psx_cyc_bb_defer;                                                                                          \
    g_psx_last_fn_entry = (phys);                                                                                  \
    cpu->pc = 0

/* A block end that continues outside this routine. */
#define EXIT_TO(next)                                                                                              \
    do {                                                                                                           \
        uint32_t next_ = (next);                                                                                   \
        psx_cyc_batch_flush();                                                                                     \
        psx_check_interrupts_at(cpu, next_);                                                                       \
        cpu->pc = next_;                                                                                           \
        goto leave;                                                                                                \
    } while (0)

/* A block end that continues at a block of this routine. */
#define CONTINUE_AT(next, label)                                                                                   \
    do {                                                                                                           \
        psx_cyc_batch_flush();                                                                                     \
        psx_check_interrupts_at(cpu, (next));                                                                      \
        goto label;                                                                                                \
    } while (0)

#define LEAVE()                                                                                                    \
    leave : do                                                                                                     \
    {                                                                                                              \
        if (g_psx_cyc_bb_defer > 0 && --g_psx_cyc_bb_defer == 0)                                                   \
            psx_cyc_batch_flush();                                                                                 \
    }                                                                                                              \
    while (0)

static void store_word(CPUState *cpu, uint32_t pc, uint32_t address, uint32_t value)
{
    g_debug_last_store_pc = pc;
    cpu->write32(address, value);
}

void TestBIOS_func_1FC00000(CPUState *cpu)
{
    ENTER(0x1FC00000);
    (void)resume;
    psx_native_span_charge(3);
    cpu->gpr[R_V0] = 0x1234;
    EXIT_TO(cpu->gpr[R_RA]);
    LEAVE();
}

void TestBIOS_func_1FC00100(CPUState *cpu)
{
    ENTER(0x1FC00100);
    if (resume == 0xBFC00110)
        goto b_110;
    /* addiu sp,sp,-8 / sw ra,0(sp) / jal 0xBFC00200 / nop */
    psx_native_span_charge(4);
    cpu->gpr[R_SP] -= 8;
    store_word(cpu, 0xBFC00104, cpu->gpr[R_SP], cpu->gpr[R_RA]);
    cpu->gpr[R_RA] = 0xBFC00110;
    EXIT_TO(0xBFC00200);
b_110:
    /* lw ra,0(sp) / addiu sp,sp,8 / addiu v0,v0,1 / jr ra / nop */
    psx_native_span_charge(5 + 2);
    cpu->gpr[R_RA] = psx_native_span_word(cpu, cpu->gpr[R_SP]);
    cpu->gpr[R_SP] += 8;
    cpu->gpr[R_V0] += 1;
    EXIT_TO(cpu->gpr[R_RA]);
    LEAVE();
}

void TestBIOS_func_1FC00100_cont_BFC00110(CPUState *cpu)
{
    cpu->pc = 0xBFC00110;
    TestBIOS_func_1FC00100(cpu);
}

void TestBIOS_func_1FC00200(CPUState *cpu)
{
    ENTER(0x1FC00200);
    (void)resume;
    psx_native_span_charge(3);
    cpu->gpr[R_V0] = cpu->gpr[R_A0] << 1;
    EXIT_TO(cpu->gpr[R_RA]);
    LEAVE();
}

void TestBIOS_func_1FC00300(CPUState *cpu)
{
    ENTER(0x1FC00300);
    switch (resume) {
    case 0xBFC00308: goto b_308;
    case 0xBFC00320: goto b_320;
    case 0xBFC0033C: goto b_33c;
    default: break;
    }
    /* beq a0,zero,0x33C / nop */
    psx_native_span_charge(2);
    if (cpu->gpr[R_A0] == 0)
        CONTINUE_AT(0xBFC0033C, b_33c);
    CONTINUE_AT(0xBFC00308, b_308);
b_308:
    /* addiu sp,-8 / sw ra,0(sp) / sw a0,4(sp) / addiu a0,-1 / jal 0xBFC00300 / nop */
    psx_native_span_charge(6);
    cpu->gpr[R_SP] -= 8;
    store_word(cpu, 0xBFC0030C, cpu->gpr[R_SP], cpu->gpr[R_RA]);
    store_word(cpu, 0xBFC00310, cpu->gpr[R_SP] + 4, cpu->gpr[R_A0]);
    cpu->gpr[R_A0] -= 1;
    cpu->gpr[R_RA] = 0xBFC00320;
    EXIT_TO(0xBFC00300);
b_320:
    /* lw ra,0(sp) / lw a0,4(sp) / addiu sp,8 / mult v0,a0 / mflo v0 / jr ra / nop */
    psx_native_span_charge(7 + 4);
    cpu->gpr[R_RA] = psx_native_span_word(cpu, cpu->gpr[R_SP]);
    cpu->gpr[R_A0] = psx_native_span_word(cpu, cpu->gpr[R_SP] + 4);
    cpu->gpr[R_SP] += 8;
    cpu->lo = cpu->gpr[R_V0] * cpu->gpr[R_A0];
    cpu->hi = 0;
    psx_muldiv_set(cpu, psx_mult_latency_s((int32_t)cpu->gpr[R_V0]));
    psx_muldiv_stall(cpu);
    cpu->gpr[R_V0] = cpu->lo;
    EXIT_TO(cpu->gpr[R_RA]);
b_33c:
    /* li v0,1 / jr ra / nop */
    psx_native_span_charge(3);
    cpu->gpr[R_V0] = 1;
    EXIT_TO(cpu->gpr[R_RA]);
    LEAVE();
}

void TestBIOS_func_1FC00300_cont_BFC00308(CPUState *cpu)
{
    cpu->pc = 0xBFC00308;
    TestBIOS_func_1FC00300(cpu);
}

void TestBIOS_func_1FC00300_cont_BFC00320(CPUState *cpu)
{
    cpu->pc = 0xBFC00320;
    TestBIOS_func_1FC00300(cpu);
}

void TestBIOS_func_1FC00300_cont_BFC0033C(CPUState *cpu)
{
    cpu->pc = 0xBFC0033C;
    TestBIOS_func_1FC00300(cpu);
}

void TestBIOS_func_1FC00400(CPUState *cpu)
{
    ENTER(0x1FC00400);
    (void)resume;
    psx_native_span_charge(3);
    cpu->gpr[R_V1] = 0xE0D;
    EXIT_TO(0);
    LEAVE();
}

/* Stands for host code that runs one guest call, as high-level BIOS
 * services and overrides do. */
void TestBIOS_func_1FC00500(CPUState *cpu)
{
    const uint32_t ra = cpu->gpr[R_RA];
    cpu->gpr[R_RA] = cpu->gpr[R_A2];
    psx_dispatch_call(cpu, cpu->gpr[R_A0], cpu->gpr[R_A1]);
    if (!cpu->pc)
        cpu->pc = ra;
}

void TestBIOS_func_1FC00600(CPUState *cpu)
{
    ENTER(0x1FC00600);
    (void)resume;
    psx_native_span_charge(3);
    cpu->gpr[R_SP] = cpu->gpr[R_A3];
    EXIT_TO(cpu->gpr[R_RA]);
    LEAVE();
}

uint32_t TestBIOS_handler_mode = 0;
uint32_t TestBIOS_handler_arg = 0;

static void handler_body(CPUState *cpu, uint32_t mode)
{
    /* kept before interrupts are enabled again; a system call resumes past
     * its SYSCALL */
    cpu->gpr[R_K0] = cpu->cop0[PSX_COP0_EPC] + ((cpu->cop0[PSX_COP0_CAUSE] & 0x7Cu) == 0x20u ? 4u : 0u);
    store_word(cpu, 0xBFC00708, 0x80001F00, cpu->cop0[PSX_COP0_SR]);
    store_word(cpu, 0xBFC0070C, 0x80001F04, cpu->cop0[PSX_COP0_CAUSE]);
    store_word(cpu, 0xBFC00710, 0x80001F08, cpu->cop0[PSX_COP0_EPC]);
    store_word(cpu, 0xBFC00714, 0x80001F0C, psx_native_span_word(cpu, 0x80001F0C) + 1);
    const uint32_t lines = psx_native_span_word(cpu, 0xBF801070) & psx_native_span_word(cpu, 0xBF801074);
    for (uint32_t line = 0; line < 11; ++line)
        if (lines & (1u << line))
            store_word(cpu, 0xBFC00724, 0x80001F20 + 4 * line, psx_native_span_word(cpu, 0x80001F20 + 4 * line) + 1);
    if (mode == 2) {
        cpu->cop0[PSX_COP0_SR] |= 1;
        psx_cyc_batch_flush();
        psx_check_interrupts_at(cpu, 0xBFC00718);
    }
    if (mode == 3)
        store_word(cpu, 0xBFC0071C, psx_native_span_word(cpu, 0x80000108), TestBIOS_handler_arg);
    if (mode != 1) /* acknowledge the lines seen (later ones stay pending) */
        store_word(cpu, 0xBFC00720, 0xBF801070, ~lines);
    cpu->cop0[PSX_COP0_SR] = (cpu->cop0[PSX_COP0_SR] & ~0x3Fu) | ((cpu->cop0[PSX_COP0_SR] >> 2) & 0x0Fu);
    psx_rfe_mark_escape();
}

void TestBIOS_func_1FC00700(CPUState *cpu)
{
    ENTER(0x1FC00700);
    (void)resume;
    psx_native_span_charge(12);
    handler_body(cpu, TestBIOS_handler_mode);
    EXIT_TO(cpu->gpr[R_K0]);
    LEAVE();
}

void TestBIOS_func_1FC00180(CPUState *cpu)
{
    ENTER(0x1FC00180);
    (void)resume;
    psx_native_span_charge(12);
    store_word(cpu, 0xBFC00180, 0x80001F10, 0xBEE);
    handler_body(cpu, 0);
    EXIT_TO(cpu->gpr[R_K0]);
    LEAVE();
}

void TestBIOS_func_00000500(CPUState *cpu)
{
    ENTER(0x00000500);
    (void)resume;
    psx_native_span_charge(3);
    cpu->gpr[R_V1] = 0x500;
    EXIT_TO(cpu->gpr[R_RA]);
    LEAVE();
}

void TestBIOS_func_00000540(CPUState *cpu)
{
    ENTER(0x00000540);
    switch (resume) {
    case 0xBFC10048: goto b_548;
    case 0xBFC10050: goto b_550;
    default: break;
    }
    psx_native_span_charge(2);
    CONTINUE_AT(0x80000550, b_550);
b_548:
    psx_native_span_charge(3);
    cpu->gpr[R_V1] = 0x548;
    EXIT_TO(cpu->gpr[R_RA]);
b_550:
    psx_native_span_charge(3);
    cpu->gpr[R_V1] = 0x550;
    EXIT_TO(cpu->gpr[R_RA]);
    LEAVE();
}

void TestBIOS_func_00000540_cont_BFC10048(CPUState *cpu)
{
    cpu->pc = 0xBFC10048;
    TestBIOS_func_00000540(cpu);
}

void TestBIOS_func_00000540_cont_BFC10050(CPUState *cpu)
{
    cpu->pc = 0xBFC10050;
    TestBIOS_func_00000540(cpu);
}

void TestBIOS_func_1FC08010(CPUState *cpu)
{
    ENTER(0x1FC08010);
    (void)resume;
    psx_native_span_charge(3);
    cpu->gpr[R_V1] = 0x5E11;
    EXIT_TO(cpu->gpr[R_RA]);
    LEAVE();
}

void TestBIOS_func_1FC08000(CPUState *cpu)
{
    ENTER(0x1FC08000);
    (void)resume;
    psx_native_span_charge(3);
    cpu->gpr[R_V1] = 0x5E00;
    EXIT_TO(cpu->gpr[R_RA]);
    LEAVE();
}

/* ---- System calls and threads ---- */

void TestBIOS_func_00000080(CPUState *cpu)
{
    ENTER(0x00000080);
    (void)resume;
    psx_native_span_charge(8);
    store_word(cpu, 0x80000080, 0x80001E80, cpu->cop0[PSX_COP0_SR]);
    store_word(cpu, 0x80000084, 0x80001E84, cpu->cop0[PSX_COP0_CAUSE]);
    store_word(cpu, 0x80000088, 0x80001E88, cpu->cop0[PSX_COP0_EPC]);
    store_word(cpu, 0x8000008C, 0x80001E8C, cpu->gpr[R_A0]);
    cpu->gpr[R_K0] = cpu->cop0[PSX_COP0_EPC] + 4;
    cpu->cop0[PSX_COP0_SR] = (cpu->cop0[PSX_COP0_SR] & ~0x3Fu) | ((cpu->cop0[PSX_COP0_SR] >> 2) & 0x0Fu);
    psx_rfe_mark_escape();
    EXIT_TO(cpu->gpr[R_K0]);
    LEAVE();
}

void TestBIOS_func_1FC00900(CPUState *cpu)
{
    ENTER(0x1FC00900);
    if (resume == 0xBFC00908)
        goto b_908;
    /* li a0,3 / syscall */
    psx_native_span_charge(2);
    cpu->gpr[R_A0] = 3;
    cpu->pc = 0xBFC00904;
    if (psx_syscall(cpu, 0))
        goto leave;
b_908:
    /* jr ra / nop */
    psx_native_span_charge(2);
    EXIT_TO(cpu->gpr[R_RA]);
    LEAVE();
}

void TestBIOS_func_1FC00900_cont_BFC00908(CPUState *cpu)
{
    cpu->pc = 0xBFC00908;
    TestBIOS_func_1FC00900(cpu);
}

void TestBIOS_func_1FC00A00(CPUState *cpu)
{
    ENTER(0x1FC00A00);
    if (resume == 0xBFC00A20)
        goto b_a20;
b_a00:
    {
        uint32_t n = psx_native_span_word(cpu, 0x80001E40);
        psx_native_span_charge(8);
        if (n < 15)
            store_word(cpu, 0xBFC00A08, 0x80001E44 + 4 * n, cpu->gpr[R_S3]);
        store_word(cpu, 0xBFC00A0C, 0x80001E40, n + 1);
    }
    if (cpu->gpr[R_S2] == 0)
        EXIT_TO(cpu->gpr[R_S4]);
    cpu->gpr[R_S2] -= 1;
    cpu->gpr[R_A1] = cpu->gpr[R_S1];
    cpu->gpr[R_RA] = 0xBFC00A20;
    EXIT_TO(0xBFC00900);
b_a20:
    /* b 0xBFC00A00 / nop */
    psx_native_span_charge(2);
    CONTINUE_AT(0xBFC00A00, b_a00);
    LEAVE();
}

void TestBIOS_func_1FC00A00_cont_BFC00A20(CPUState *cpu)
{
    cpu->pc = 0xBFC00A20;
    TestBIOS_func_1FC00A00(cpu);
}

extern int32_t g_exec_phase;

void TestBIOS_func_1FC00800(CPUState *cpu)
{
    ENTER(0x1FC00800);
    (void)resume;
    psx_native_span_charge(6);
    store_word(cpu, 0xBFC00800, 0x80001F14, psx_native_span_word(cpu, 0x80001F14) + 1);
    store_word(cpu, 0xBFC00804, 0x80001F18, (uint32_t)g_exec_phase);
    cpu->gpr[R_A0] = 0xDEAD;
    cpu->gpr[R_A1] = 0xDEAD;
    cpu->gpr[R_V0] = 0xCB;
    EXIT_TO(cpu->gpr[R_RA]);
    LEAVE();
}

/* ---- A synthetic CD-ROM kernel for the sector read ---- */

static uint32_t count_down(CPUState *cpu, uint32_t address)
{
    uint32_t left = psx_native_span_word(cpu, address);
    if (left)
        store_word(cpu, 0x80002A80, address, left - 1);
    return left;
}

static void arm_event(CPUState *cpu, uint32_t event, uint32_t delay_word)
{
    store_word(cpu, 0x80002A84, event, (uint32_t)psx_cycle_count + psx_native_span_word(cpu, delay_word));
}

static uint32_t a_seek(CPUState *cpu)
{
    if (count_down(cpu, 0x80001E10))
        return 0;
    arm_event(cpu, 0x80001E00, 0x80001E14);
    store_word(cpu, 0x80002A88, 0x80001E18, psx_native_span_word(cpu, 0x80001E18) + 1);
    return 1;
}

static uint32_t a_read(CPUState *cpu)
{
    if (count_down(cpu, 0x80001E1C))
        return 0;
    if (count_down(cpu, 0x80001E24))
        arm_event(cpu, 0x80001E04, 0x80001E20);
    else
        arm_event(cpu, 0x80001E00, 0x80001E20);
    return 1;
}

void TestBIOS_func_00002A80(CPUState *cpu)
{
    ENTER(0x00002A80);
    (void)resume;
    psx_native_span_charge(10);
    switch (cpu->gpr[R_T1]) {
    case 0x78: cpu->gpr[R_V0] = a_seek(cpu); break;
    case 0x7E: cpu->gpr[R_V0] = a_read(cpu); break;
    case 0xA1:
        store_word(cpu, 0x80002A8C, 0x80001E28, cpu->gpr[R_A1]);
        store_word(cpu, 0x80002A90, 0x80001E2C, psx_native_span_word(cpu, 0x80001E2C) + 1);
        break;
    default: break;
    }
    EXIT_TO(cpu->gpr[R_RA]);
    LEAVE();
}

void TestBIOS_func_00002AA0(CPUState *cpu)
{
    ENTER(0x00002AA0);
    (void)resume;
    psx_native_span_charge(8);
    cpu->gpr[R_T2] = psx_native_span_word(cpu, 0x800049CC + 4 * cpu->gpr[R_T1]);
    cpu->gpr[R_T0] = 0xB0;
    EXIT_TO(cpu->gpr[R_T2]);
    LEAVE();
}

void TestBIOS_func_1FC0574C(CPUState *cpu)
{
    ENTER(0x1FC0574C);
    (void)resume;
    psx_native_span_charge(6);
    {
        uint32_t at = psx_native_span_word(cpu, cpu->gpr[R_A0]);
        store_word(cpu, 0xBFC0574C, 0x80001E34, psx_native_span_word(cpu, 0x80001E34) + 1);
        cpu->gpr[R_V0] = at && (uint32_t)psx_cycle_count >= at;
        if (cpu->gpr[R_V0])
            store_word(cpu, 0xBFC00750, cpu->gpr[R_A0], 0);
    }
    EXIT_TO(cpu->gpr[R_RA]);
    LEAVE();
}

static void TestBIOS_sector_read_body(CPUState *cpu)
{
    store_word(cpu, 0xBFC03A78, 0x80001E30, cpu->pc);
    cpu->gpr[R_V0] = 0xB0D1;
    cpu->pc = cpu->gpr[R_RA];
}

void TestBIOS_func_1FC03A78(CPUState *cpu)
{
    psx_bios_sector_read(cpu, TestBIOS_sector_read_body);
}

#define SECTOR_READ_RESUME(addr)                                                                                   \
    void TestBIOS_func_1FC03A78_cont_##addr(CPUState *cpu)                                                        \
    {                                                                                                              \
        cpu->pc = 0x##addr##u;                                                                                     \
        TestBIOS_func_1FC03A78(cpu);                                                                               \
    }

SECTOR_READ_RESUME(BFC03A88)
SECTOR_READ_RESUME(BFC03B78)
SECTOR_READ_RESUME(BFC03B90)
SECTOR_READ_RESUME(BFC03B9C)
SECTOR_READ_RESUME(BFC03BC4)
SECTOR_READ_RESUME(BFC03BDC)
SECTOR_READ_RESUME(BFC03BE8)
SECTOR_READ_RESUME(BFC03BFC)
SECTOR_READ_RESUME(BFC03C10)
SECTOR_READ_RESUME(BFC03C38)
SECTOR_READ_RESUME(BFC03C78)
SECTOR_READ_RESUME(BFC03C90)
SECTOR_READ_RESUME(BFC03CB0)
SECTOR_READ_RESUME(BFC03CD0)
SECTOR_READ_RESUME(BFC03CE4)

static const PsxDispatchEntry dispatch_table[] = {
    {0x00000080u, TestBIOS_func_00000080},
    {0x00000500u, TestBIOS_func_00000500},
    {0x00000540u, TestBIOS_func_00000540},
    {0x00000548u, TestBIOS_func_00000540_cont_BFC10048},
    {0x00000550u, TestBIOS_func_00000540_cont_BFC10050},
    {0x00002A80u, TestBIOS_func_00002A80},
    {0x00002AA0u, TestBIOS_func_00002AA0},
    {0x1FC00000u, TestBIOS_func_1FC00000},
    {0x1FC00100u, TestBIOS_func_1FC00100},
    {0x1FC00110u, TestBIOS_func_1FC00100_cont_BFC00110},
    {0x1FC00180u, TestBIOS_func_1FC00180},
    {0x1FC00200u, TestBIOS_func_1FC00200},
    {0x1FC00300u, TestBIOS_func_1FC00300},
    {0x1FC00308u, TestBIOS_func_1FC00300_cont_BFC00308},
    {0x1FC00320u, TestBIOS_func_1FC00300_cont_BFC00320},
    {0x1FC0033Cu, TestBIOS_func_1FC00300_cont_BFC0033C},
    {0x1FC00400u, TestBIOS_func_1FC00400},
    {0x1FC00500u, TestBIOS_func_1FC00500},
    {0x1FC00600u, TestBIOS_func_1FC00600},
    {0x1FC00700u, TestBIOS_func_1FC00700},
    {0x1FC00800u, TestBIOS_func_1FC00800},
    {0x1FC00900u, TestBIOS_func_1FC00900},
    {0x1FC00908u, TestBIOS_func_1FC00900_cont_BFC00908},
    {0x1FC00A00u, TestBIOS_func_1FC00A00},
    {0x1FC00A20u, TestBIOS_func_1FC00A00_cont_BFC00A20},
    {0x1FC03A78u, TestBIOS_func_1FC03A78},
    {0x1FC03A88u, TestBIOS_func_1FC03A78_cont_BFC03A88},
    {0x1FC03B78u, TestBIOS_func_1FC03A78_cont_BFC03B78},
    {0x1FC03B90u, TestBIOS_func_1FC03A78_cont_BFC03B90},
    {0x1FC03B9Cu, TestBIOS_func_1FC03A78_cont_BFC03B9C},
    {0x1FC03BC4u, TestBIOS_func_1FC03A78_cont_BFC03BC4},
    {0x1FC03BDCu, TestBIOS_func_1FC03A78_cont_BFC03BDC},
    {0x1FC03BE8u, TestBIOS_func_1FC03A78_cont_BFC03BE8},
    {0x1FC03BFCu, TestBIOS_func_1FC03A78_cont_BFC03BFC},
    {0x1FC03C10u, TestBIOS_func_1FC03A78_cont_BFC03C10},
    {0x1FC03C38u, TestBIOS_func_1FC03A78_cont_BFC03C38},
    {0x1FC03C78u, TestBIOS_func_1FC03A78_cont_BFC03C78},
    {0x1FC03C90u, TestBIOS_func_1FC03A78_cont_BFC03C90},
    {0x1FC03CB0u, TestBIOS_func_1FC03A78_cont_BFC03CB0},
    {0x1FC03CD0u, TestBIOS_func_1FC03A78_cont_BFC03CD0},
    {0x1FC03CE4u, TestBIOS_func_1FC03A78_cont_BFC03CE4},
    {0x1FC0574Cu, TestBIOS_func_1FC0574C},
    {0x1FC05800u, TestBIOS_func_1FC0574C},
    {0x1FC08000u, TestBIOS_func_1FC08000},
    {0x1FC08010u, TestBIOS_func_1FC08010},
};

const PsxBiosUnit TestBIOS_unit = {
    dispatch_table,
    sizeof dispatch_table / sizeof dispatch_table[0],
    0x500u,      /* kernel window */
    0x800u,
    0x1FC10000u, /* ROM copy of the kernel */
    0x30000u,    /* shell window */
    0x1000u,
    0x1FC08000u, /* ROM copy of the shell */
};

static void TestBIOS_psx_dispatch(CPUState *cpu, uint32_t pc)
{
    psx_dispatch_impl(&TestBIOS_unit, cpu, pc, 0);
}

static void TestBIOS_psx_dispatch_call(CPUState *cpu, uint32_t pc, uint32_t ret)
{
    psx_dispatch_impl(&TestBIOS_unit, cpu, pc, ret);
}

static const PsxKernelBody kernel_bodies[] = {
    {0x500u, 0x500u, 0x540u},
    {0x540u, 0x540u, 0x560u},
    {0x548u, 0x540u, 0x560u},
    {0x550u, 0x540u, 0x560u},
};

static const PsxKernelPatchRange patch_ranges[] = {
    {0x558u, 0x55Cu},
};

extern const PsxBiosImage TestBIOS_image;

const PsxBiosBackend TestBIOS_psx_bios_backend = {
    &TestBIOS_image, TestBIOS_psx_dispatch, TestBIOS_psx_dispatch_call, kernel_bodies, 4, patch_ranges, 1,
};

__attribute__((constructor)) static void psx_cps_mark_bios_ctor(void)
{
    g_psx_cps_mode = 1;
}
