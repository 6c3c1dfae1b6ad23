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
 */
#include "core/dispatch.h"
#include "psx_bios.h"

#define R_V0 2
#define R_V1 3
#define R_A0 4
#define R_A1 5
#define R_A2 6
#define R_A3 7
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
    cpu->gpr[R_K0] = cpu->cop0[PSX_COP0_EPC]; /* kept before interrupts are enabled again */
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

static const PsxDispatchEntry dispatch_table[] = {
    {0x00000500u, TestBIOS_func_00000500},
    {0x00000540u, TestBIOS_func_00000540},
    {0x00000548u, TestBIOS_func_00000540_cont_BFC10048},
    {0x00000550u, TestBIOS_func_00000540_cont_BFC10050},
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
