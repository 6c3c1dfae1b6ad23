/* Coprocessor rules of the console: every coprocessor instruction raises
 * the coprocessor-unusable exception (CAUSE.CE naming the unit) unless SR
 * marks its coprocessor usable, coprocessor 0 being usable in kernel mode
 * whatever SR says; a usable coprocessor does nothing with what it lacks
 * (the TLB operations, coprocessor 0's loads and stores, everything sent
 * to coprocessors 1 and 3).
 *
 * Each case runs one probe of coprocessors.S with its SR and leaves four
 * words: the exception taken (ExcCode, CE and BD of CAUSE, 0 for none), its
 * EPC from the probe's start (0xFFFFFFFF for none), what the probe returned
 * and the scratch word. The exception vector of the runs notes CAUSE and
 * EPC at 0x80001E84 and 0x80001E88 and returns past the instruction. The
 * host build has the console's rule in place of the probes. */
#include "guest_gte.h"
#include "guest_test.h"

#define SR_CU0 0x10000000u
#define SR_CU1 0x20000000u
#define SR_CU2 0x40000000u
#define SR_CU3 0x80000000u

#define MARKER 0x600D0000u
#define SCRATCH 0x5C5C5C5Cu
#define GTE_DATA0 0x00C80064u
#define NO_EXCEPTION 0xFFFFFFFFu

typedef uint32_t (*Probe)(uint32_t marker, uint32_t *scratch);

uint32_t probe_tlbp(uint32_t marker, uint32_t *scratch);
uint32_t probe_tlbr(uint32_t marker, uint32_t *scratch);
uint32_t probe_cop0_format(uint32_t marker, uint32_t *scratch);
uint32_t probe_mfc0_sr(uint32_t marker, uint32_t *scratch);
uint32_t probe_lwc0(uint32_t marker, uint32_t *scratch);
uint32_t probe_swc0(uint32_t marker, uint32_t *scratch);
uint32_t probe_cop1(uint32_t marker, uint32_t *scratch);
uint32_t probe_lwc1(uint32_t marker, uint32_t *scratch);
uint32_t probe_swc1(uint32_t marker, uint32_t *scratch);
uint32_t probe_cop3(uint32_t marker, uint32_t *scratch);
uint32_t probe_lwc3(uint32_t marker, uint32_t *scratch);
uint32_t probe_swc3(uint32_t marker, uint32_t *scratch);
uint32_t probe_mfc2(uint32_t marker, uint32_t *scratch);
uint32_t probe_cfc2(uint32_t marker, uint32_t *scratch);
uint32_t probe_mtc2(uint32_t marker, uint32_t *scratch);
uint32_t probe_ctc2(uint32_t marker, uint32_t *scratch);
uint32_t probe_lwc2(uint32_t marker, uint32_t *scratch);
uint32_t probe_swc2(uint32_t marker, uint32_t *scratch);
uint32_t probe_nclip(uint32_t marker, uint32_t *scratch);
void gte_put_data0(uint32_t value);
uint32_t sr_swap(uint32_t sr);

#if defined(__mips__)
static volatile uint32_t *const g_vector_notes = (volatile uint32_t *)0x80001E80u;

static void notes_clear(void)
{
    g_vector_notes[2] = 0;
}

/* ExcCode, CE and BD of the exception noted since notes_clear, and its EPC
 * from the probe's start; 0 and NO_EXCEPTION when none was. */
static uint32_t notes_taken(Probe probe, uint32_t *epc_offset)
{
    const uint32_t epc = g_vector_notes[2];
    *epc_offset = epc ? epc - (uint32_t)probe : NO_EXCEPTION;
    return epc ? g_vector_notes[1] & 0xB000007Cu : 0;
}
#else
static uint32_t s_host_cause, s_host_epc;
static uint32_t s_host_gte_data0, s_host_sr;

static void notes_clear(void)
{
    s_host_cause = 0;
    s_host_epc = NO_EXCEPTION;
}

static uint32_t notes_taken(Probe probe, uint32_t *epc_offset)
{
    (void)probe;
    *epc_offset = s_host_epc;
    return s_host_cause;
}

void gte_put_data0(uint32_t value)
{
    s_host_gte_data0 = value;
}

uint32_t sr_swap(uint32_t sr)
{
    const uint32_t old = s_host_sr;
    s_host_sr = sr;
    return old;
}

/* The console's rule: COP0 in kernel mode or with CU0, the others with their
 * CU bit; an unusable one raises exception 11 with CE = the unit at the
 * probe's word (at `offset` in the probe). */
static int host_runs(uint32_t unit, uint32_t offset)
{
    if ((s_host_sr & (SR_CU0 << unit)) || (unit == 0 && !(s_host_sr & 2u)))
        return 1;
    s_host_cause = 11u << 2 | unit << 28;
    s_host_epc = offset;
    return 0;
}

#define HOST_PROBE(name, unit)                                                                                    \
    uint32_t name(uint32_t marker, uint32_t *scratch)                                                            \
    {                                                                                                          \
        (void)scratch;                                                                                         \
        host_runs(unit, 0);                                                                                    \
        return marker;                                                                                         \
    }
HOST_PROBE(probe_tlbp, 0)
HOST_PROBE(probe_tlbr, 0)
HOST_PROBE(probe_cop0_format, 0)
HOST_PROBE(probe_lwc0, 0)
HOST_PROBE(probe_swc0, 0)
HOST_PROBE(probe_cop1, 1)
HOST_PROBE(probe_lwc1, 1)
HOST_PROBE(probe_swc1, 1)
HOST_PROBE(probe_cop3, 3)
HOST_PROBE(probe_lwc3, 3)
HOST_PROBE(probe_swc3, 3)
HOST_PROBE(probe_cfc2, 2)
HOST_PROBE(probe_mtc2, 2)
HOST_PROBE(probe_ctc2, 2)
HOST_PROBE(probe_lwc2, 2)
HOST_PROBE(probe_nclip, 2)

uint32_t probe_swc2(uint32_t marker, uint32_t *scratch)
{
    if (host_runs(2, 0))
        *scratch = s_host_gte_data0;
    return marker;
}

uint32_t probe_mfc0_sr(uint32_t marker, uint32_t *scratch)
{
    (void)scratch;
    return host_runs(0, 4) ? s_host_sr : marker;
}

uint32_t probe_mfc2(uint32_t marker, uint32_t *scratch)
{
    (void)scratch;
    return host_runs(2, 4) ? s_host_gte_data0 : marker;
}
#endif

struct CopCase {
    Probe probe;
    uint32_t sr;
};

/* Kernel mode with interrupts off throughout; SR 0 leaves every CU bit
 * clear. */
static const struct CopCase kCases[] = {
    /* Coprocessor 0 in kernel mode without CU0: undefined operations and
     * its loads and stores do nothing, its moves work. */
    {probe_tlbp, 0},
    {probe_tlbr, 0},
    {probe_cop0_format, 0},
    {probe_mfc0_sr, SR_CU2},
    {probe_lwc0, 0},
    {probe_swc0, 0},
    /* Coprocessors 1 and 3 marked usable: nothing happens. */
    {probe_cop1, SR_CU1},
    {probe_lwc1, SR_CU1},
    {probe_swc1, SR_CU1 | SR_CU3},
    {probe_cop3, SR_CU3},
    {probe_lwc3, SR_CU3},
    {probe_swc3, SR_CU3},
    /* Not marked usable: the exception, the unit in CE. */
    {probe_cop1, SR_CU3},
    {probe_swc1, 0},
    {probe_lwc3, SR_CU1 | SR_CU2},
    {probe_cop3, 0},
    /* The geometry coprocessor without CU2: every instruction faults and
     * moves nothing. */
    {probe_mfc2, 0},
    {probe_swc2, SR_CU0 | SR_CU1},
    {probe_cfc2, 0},
    {probe_mtc2, 0},
    {probe_ctc2, 0},
    {probe_lwc2, 0},
    {probe_nclip, SR_CU3},
    /* With CU2 it moves its register. */
    {probe_mfc2, SR_CU2},
    {probe_swc2, SR_CU2},
};

uint32_t prog_coprocessors(uint32_t *out)
{
    uint32_t n = 0;
    gte_mark_usable();
    gte_put_data0(GTE_DATA0);
    for (uint32_t k = 0; k < sizeof kCases / sizeof kCases[0]; ++k) {
        const struct CopCase *c = &kCases[k];
        uint32_t scratch = SCRATCH, epc_offset = 0;
        notes_clear();
        const uint32_t saved = sr_swap(c->sr);
        const uint32_t v0 = c->probe(opaque_u32(MARKER + k), &scratch);
        sr_swap(saved);
        out[n++] = notes_taken(c->probe, &epc_offset);
        out[n++] = epc_offset;
        out[n++] = v0;
        out[n++] = scratch;
    }
    return n;
}
