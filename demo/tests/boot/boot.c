/*
 * The program the built-in BIOS hands over to at the end of its boot, in
 * the boot tests: it uses the kernel as a game would - calls of the A0, B0
 * and C0 tables, events it delivers itself, interrupts served by the
 * kernel's handler (an interrupt hook, the vertical blank and a root
 * counter turned into events), and a second thread it switches to and back
 * - then reads the controllers and a memory card through the kernel, and
 * leaves what it saw in the result words of boot_results.h.
 */
#include <stdint.h>

#include "boot_results.h"
#include "kernel_calls.h"

/* kernel_calls.S: each runs one instruction the kernel does not serve and
   returns 1 when execution went on after it. */
uint32_t fault_cop3(void);
uint32_t fault_fetch(void);
uint32_t fault_opcode(void);
uint32_t fault_jump(uint32_t misaligned);
#define FAULT_OFFSET 4 /* the faulting instruction's offset in each */
#define TCB_EPC 0x88
#define TCB_CAUSE 0x98
#define TCB_REG(i) (0x08 + 4 * (i))

#define IO32(a) (*(volatile uint32_t *)(a))
#define I_STAT 0x1F801070u
#define I_MASK 0x1F801074u
#define T2_MODE 0x1F801124u
#define T2_TARGET 0x1F801128u


#define OLD_PAD_TYPE 0x20000001u
#define PAD_BUFFER 34
/* Polls of the button word before it is given up on: many frames. */
#define PAD_WAIT 0x200000u

#define MAIN_THREAD 0xFF000000u
#define THREAD_STACK_TOP 0x801E8000u
#define THREAD_STACK_BOTTOM 0x801E0000u

static volatile uint32_t *const result = (volatile uint32_t *)BOOT_RESULT_ADDRESS;

static volatile uint32_t callbacks;
static volatile uint32_t hook_calls;
static volatile uint32_t timer_callbacks;
static volatile uint32_t log_count;
static uint32_t thread_handle;
static volatile uint32_t thread_sp_ok = 1;

static void user_event_handler(void)
{
    callbacks = callbacks + 1;
}

static void timer_event_handler(void)
{
    timer_callbacks = timer_callbacks + 1;
}

/* Called on every interrupt before the kernel delivers its events; leaves
   every line pending for the kernel. */
static uint32_t count_interrupts(void)
{
    hook_calls = hook_calls + 1;
    return 0;
}

static struct intr_hook hook = {0, 0, count_interrupts, 0};

static void note(uint32_t value)
{
    const uint32_t n = log_count;
    if (n < BOOT_R_LOG_END - BOOT_R_LOG)
        result[BOOT_R_LOG + n] = value;
    log_count = n + 1;
}

/* The second thread: one log entry per turn, then back to the main one. */
static void thread_main(void)
{
    for (uint32_t turn = 0;; turn++) {
        const uint32_t sp = current_sp();
        if (sp <= THREAD_STACK_BOTTOM || sp > THREAD_STACK_TOP)
            thread_sp_ok = 0;
        note(0xB0 + turn);
        k_ChangeThread(MAIN_THREAD);
    }
}

static void library_calls(void)
{
    static const char name[] = "velmorant";
    char copy[16];
    uint32_t fill = 0;
    struct jmpbuf buf;
    volatile uint32_t direct = 0;

    result[BOOT_R_PRINTF] = (uint32_t)k_printf("boot test: %s %d 0x%x %c\n", name, -42, 0xBEEF, 'z');
    result[BOOT_R_PRINTF_FLAGS] = (uint32_t)k_printf(
        "boot test: [%-d] [%-5d] [%05d] [%+d] [% d] [%.3d] [%8.3x] [%#x] [%#X] [%-4s] [%.2s] [%3c] [%-3c] "
        "[%*d] [%-*d] [%.0d] [%p] [%u] [%5.1s] [%%] [%3-d] [%4-.2x]\n",
        42, 42, -42, 7, 7, 5, 0xAB, 255, 255, "ab", "xyz", 'q', 'r', 4, 9, 4, 9, 0, 0x801F0000u, 3000000000u, "st",
        7, 5);
    result[BOOT_R_STRLEN] = k_strlen(name);
    result[BOOT_R_MEMCPY_RET] = k_memcpy(copy, name, sizeof name) == copy;
    result[BOOT_R_MEMCMP] = (uint32_t)k_memcmp(copy, name, sizeof name);
    result[BOOT_R_STRCMP] = k_strcmp("abc", "abd") < 0;
    result[BOOT_R_TOUPPER] = (uint32_t)k_toupper('q');
    k_memset(&fill, 0x5A, sizeof fill);
    result[BOOT_R_MEMSET] = fill;
    result[BOOT_R_STRCHR] = (uint32_t)(k_strchr(name, 'm') - name);

    const int value = k_setjmp(&buf);
    if (value == 0) {
        direct = direct + 1;
        k_longjmp(&buf, 7);
    }
    result[BOOT_R_SETJMP_FIRST] = direct;
    result[BOOT_R_LONGJMP_VALUE] = (uint32_t)value;
}

static void program_events(void)
{
    const uint32_t mark = k_OpenEvent(EV_CLASS_USER, 1, EV_MODE_MARK, 0);
    const uint32_t call = k_OpenEvent(EV_CLASS_USER, 1, EV_MODE_CALL, user_event_handler);
    result[BOOT_R_EVENT_OPEN_OK] = (mark >> 24) == 0xF1 && (call >> 24) == 0xF1 && mark != call;
    k_EnableEvent(mark);
    k_EnableEvent(call);
    result[BOOT_R_TEST_BEFORE] = (uint32_t)k_TestEvent(mark);
    k_DeliverEvent(EV_CLASS_USER, 1);
    result[BOOT_R_TEST_AFTER] = (uint32_t)k_TestEvent(mark);
    result[BOOT_R_TEST_AGAIN] = (uint32_t)k_TestEvent(mark);
    result[BOOT_R_CALLBACKS] = callbacks;

    k_DisableEvent(call);
    k_DeliverEvent(EV_CLASS_USER, 1);
    k_UnDeliverEvent(EV_CLASS_USER, 1);
    result[BOOT_R_UNDELIVERED] = (uint32_t)k_TestEvent(mark);

    k_DisableEvent(mark);
    k_DeliverEvent(EV_CLASS_USER, 1);
    result[BOOT_R_DISABLED] = (uint32_t)k_TestEvent(mark);
    result[BOOT_R_CLOSED] = (uint32_t)(k_CloseEvent(mark) + k_CloseEvent(call));
}

static void interrupts(void)
{
    result[BOOT_R_ENQ] = (uint32_t)k_SysEnqIntRP(0, &hook);
    const uint32_t vblank = k_OpenEvent(EV_CLASS_VBLANK, EV_DESC_INT, EV_MODE_MARK, 0);
    const uint32_t timer = k_OpenEvent(EV_CLASS_RCNT2, EV_DESC_INT, EV_MODE_CALL, timer_event_handler);
    k_EnableEvent(vblank);
    k_EnableEvent(timer);

    /* Root counter 2 on the system clock: interrupt at the target, reset
       there, repeat. */
    IO32(T2_TARGET) = 0x8000;
    IO32(T2_MODE) = 0x58;
    IO32(I_STAT) = 0;
    IO32(I_MASK) = 0x41; /* vertical blank and root counter 2 */
    k_ExitCriticalSection();

    uint32_t waits = 0;
    for (int i = 0; i < 3; i++)
        waits += (uint32_t)k_WaitEvent(vblank);

    result[BOOT_R_CRITICAL] = k_EnterCriticalSection();
    IO32(I_MASK) = 0;
    IO32(T2_MODE) = 0;
    IO32(I_STAT) = 0;
    result[BOOT_R_VBLANK_WAITS] = waits;
    result[BOOT_R_HOOK_CALLS] = hook_calls;
    result[BOOT_R_TIMER_CALLBACKS] = timer_callbacks;
    result[BOOT_R_VBLANK_LEFT] = (uint32_t)k_TestEvent(vblank);
    result[BOOT_R_DEQ] = (uint32_t)k_SysDeqIntRP(0, &hook);
    k_CloseEvent(vblank);
    k_CloseEvent(timer);
}

/* The root counter interrupts a computation: the hook notes where. */
static volatile uint32_t tick_count;
static volatile uint32_t tick_recording;

static uint32_t note_interrupted_pc(void)
{
    if (tick_recording) {
        uint32_t epc;
        __asm__ volatile("mfc0 %0, $14" : "=r"(epc));
        const uint32_t n = tick_count;
        if (n < BOOT_TICK_PCS)
            result[BOOT_R_TICK_PCS + n] = epc;
        tick_count = n + 1;
    }
    return 0;
}

static struct intr_hook tick_hook = {0, 0, note_interrupted_pc, 0};

static uint32_t __attribute__((noinline)) tick_work(uint32_t n)
{
    uint32_t a = 1, b = 0;
    for (uint32_t i = 0; i < n; i++) {
        a = a * 1103515245u + 12345u;
        if (a & 0x10000u)
            b = (b + (a >> 16)) ^ i;
        else
            b = b * 3u + i;
    }
    return a ^ b;
}

static void interrupted_pcs(void)
{
    k_SysEnqIntRP(0, &tick_hook);
    const uint32_t timer = k_OpenEvent(EV_CLASS_RCNT2, EV_DESC_INT, EV_MODE_CALL, timer_event_handler);
    k_EnableEvent(timer);
    IO32(T2_TARGET) = 0x1000;
    IO32(T2_MODE) = 0x58;
    IO32(I_STAT) = 0;
    IO32(I_MASK) = 0x40; /* root counter 2 alone */
    tick_recording = 1;
    k_ExitCriticalSection();
    const uint32_t work = tick_work(4000);
    k_EnterCriticalSection();
    tick_recording = 0;
    IO32(I_MASK) = 0;
    IO32(T2_MODE) = 0;
    IO32(I_STAT) = 0;
    result[BOOT_R_TICK_WORK] = work;
    result[BOOT_R_TICK_COUNT] = tick_count;
    k_SysDeqIntRP(0, &tick_hook);
    k_CloseEvent(timer);
}

/* Programs built with a common SDK tell the kernel to leave the pad,
   root-counter and CD-ROM interrupts alone and serve them at the kernel's
   custom exit, acknowledging them themselves. */
#define SDK_WAIT 0x400000u

static struct jmpbuf sdk_exit;
static uint32_t sdk_exit_stack[256];
static volatile uint32_t sdk_vblanks;
static volatile uint32_t sdk_timers;

static void sdk_interrupt_dispatcher(void)
{
    const uint32_t pending = IO32(I_STAT) & IO32(I_MASK);
    if (pending & 0x01)
        sdk_vblanks = sdk_vblanks + 1;
    if (pending & 0x40)
        sdk_timers = sdk_timers + 1;
    IO32(I_STAT) = ~pending;
    k_ReturnFromException();
}

static void sdk_interrupts(uint32_t gp)
{
    k_EnterCriticalSection();
    k_ChangeClearPad(0);
    result[BOOT_R_SDK_CLEAR_OLD] = k_ChangeClearRCnt(3, 0);
    result[BOOT_R_SDK_CLEAR_AGAIN] = k_ChangeClearRCnt(3, 0);
    result[BOOT_R_SDK_CLEAR_BAD] = k_ChangeClearRCnt(4, 0);
    k_ChangeClearRCnt(2, 0);
    k_CdRemove();
    sdk_exit.regs[0] = (uint32_t)sdk_interrupt_dispatcher;
    sdk_exit.regs[1] = (uint32_t)&sdk_exit_stack[252];
    sdk_exit.regs[11] = gp;
    k_SetCustomExitFromException(&sdk_exit);

    IO32(T2_TARGET) = 0x8000;
    IO32(T2_MODE) = 0x58;
    IO32(I_STAT) = 0;
    IO32(I_MASK) = 0x41; /* vertical blank and root counter 2 */
    k_ExitCriticalSection();
    for (uint32_t n = 0; n < SDK_WAIT && (sdk_vblanks < 3 || sdk_timers == 0); n++)
        ;
    k_EnterCriticalSection();
    IO32(I_MASK) = 0;
    IO32(T2_MODE) = 0;
    IO32(I_STAT) = 0;
    result[BOOT_R_SDK_VBLANKS] = sdk_vblanks;
    result[BOOT_R_SDK_TIMERS] = sdk_timers;
    k_SetDefaultExitFromException();
    k_ChangeClearRCnt(2, 1);
    k_ChangeClearRCnt(3, 1);
}

static void threads(uint32_t gp)
{
    thread_handle = k_OpenThread(thread_main, THREAD_STACK_TOP, gp);
    result[BOOT_R_THREAD_HANDLE] = thread_handle;
    uint32_t changes = 0;
    for (uint32_t turn = 0; turn < 3; turn++) {
        note(0xA0 + turn);
        changes += (uint32_t)k_ChangeThread(thread_handle);
    }
    result[BOOT_R_CHANGES] = changes;
    result[BOOT_R_LOG_COUNT] = log_count;
    result[BOOT_R_THREAD_SP_OK] = thread_sp_ok;
    result[BOOT_R_CLOSE_THREAD] = (uint32_t)k_CloseThread(thread_handle);
}

/* GetB0Table is `lui v0,hi / jr ra / addiu v0,v0,lo` in the kernel's RAM.
   With its last word adding 4 more, the call must return 4 more: the kernel
   code that runs is the code in RAM. */
static void changed_kernel_code(void)
{
    const uint32_t table = (uint32_t)k_GetB0Table();
    result[BOOT_R_B0_TABLE] = table;
    volatile uint32_t *code = (volatile uint32_t *)(0x80000000u | ((uint32_t *)table)[0x57]);
    const uint32_t word = code[2];
    code[2] = word + 4;
    result[BOOT_R_B0_PATCHED] = (uint32_t)k_GetB0Table();
    code[2] = word;
    result[BOOT_R_B0_RESTORED] = (uint32_t)k_GetB0Table();
}

/* Polls *word until it is no longer 0, as long as PAD_WAIT allows. */
static uint32_t wait_nonzero(volatile uint32_t *word)
{
    uint32_t v = 0;
    for (uint32_t n = 0; n < PAD_WAIT && (v = *word) == 0; n++)
        ;
    return v;
}

/* B0:15's button word, 0 after the start, becomes the active-low buttons at
   the next vertical blank. Three ways programs wait for it: on the word
   itself, on B0:16, and on the word after clearing it themselves; each
   then inverts what it got into pressed buttons. */
static void old_pad(void)
{
    static volatile uint32_t word;
    result[BOOT_R_OLD_PAD_REFUSED] = (uint32_t)k_OutdatedPadInitAndStart(0x12345678u, &word, 0, 0);
    result[BOOT_R_OLD_PAD_START] = (uint32_t)k_OutdatedPadInitAndStart(OLD_PAD_TYPE, &word, 0, 0);
    result[BOOT_R_OLD_PAD_WORD] = wait_nonzero(&word);
    uint32_t got = 0;
    for (uint32_t n = 0; n < PAD_WAIT && (got = k_OutdatedPadGetButtons()) == 0; n++)
        ;
    result[BOOT_R_OLD_PAD_GET] = ~got;
    word = 0;
    result[BOOT_R_OLD_PAD_AGAIN] = ~wait_nonzero(&word);
    k_StopPad();
}

static void pads(void)
{
    static uint8_t buf1[PAD_BUFFER], buf2[PAD_BUFFER];
    const uint32_t vblank = k_OpenEvent(EV_CLASS_VBLANK, EV_DESC_INT, EV_MODE_MARK, 0);
    k_EnableEvent(vblank);
    k_InitPad(buf1, sizeof buf1, buf2, sizeof buf2);
    k_StartPad();
    uint32_t frames = 0;
    for (int i = 0; i < 2; i++)
        frames += (uint32_t)k_WaitEvent(vblank);
    k_StopPad();
    result[BOOT_R_PAD_FRAMES] = frames;
    result[BOOT_R_PAD_BUF1] = (uint32_t)buf1[0] | (uint32_t)buf1[1] << 8 | (uint32_t)buf1[2] << 16 |
                              (uint32_t)buf1[3] << 24;
    result[BOOT_R_PAD_BUF2] = buf2[0];
    k_CloseEvent(vblank);
}

static uint32_t card_events[2][4];
static const uint32_t card_descriptors[4] = {0x0004, 0x8000, 0x0100, 0x2000};

/* Which of the card events came since the last look (BOOT_CARD_EVENT). */
static uint32_t card_event(void)
{
    uint32_t seen = 0, count = 0;
    for (uint32_t c = 0; c < 2; c++)
        for (uint32_t d = 0; d < 4; d++)
            if (k_TestEvent(card_events[c][d])) {
                seen = BOOT_CARD_EVENT(c + 1, d + 1);
                count++;
            }
    return count > 1 ? 0xFF : seen;
}

static void cards(void)
{
    static uint8_t frame[128], back[128];
    for (uint32_t c = 0; c < 2; c++)
        for (uint32_t d = 0; d < 4; d++) {
            card_events[c][d] = k_OpenEvent(c ? EV_CLASS_SWCARD : EV_CLASS_HWCARD, card_descriptors[d],
                                            EV_MODE_MARK, 0);
            k_EnableEvent(card_events[c][d]);
        }
    k_InitCard(1);
    k_StartCard();

    k_card_info(0x00);
    result[BOOT_R_CARD_INFO] = card_event();
    k_new_card();
    k_card_info(0x00);
    result[BOOT_R_CARD_INFO_AGAIN] = card_event();

    k_card_read(0x00, 1, frame);
    result[BOOT_R_CARD_READ] = card_event();
    result[BOOT_R_CARD_DIR] = (uint32_t)frame[0] | (uint32_t)frame[1] << 8 | (uint32_t)frame[2] << 16 |
                              (uint32_t)frame[3] << 24;

    for (uint32_t i = 0; i < sizeof frame; i++)
        frame[i] = BOOT_CARD_PATTERN(i);
    k_card_write(0x00, 63, frame);
    result[BOOT_R_CARD_WRITE] = card_event();
    k_card_read(0x00, 63, back);
    card_event();
    uint32_t same = 1;
    for (uint32_t i = 0; i < sizeof back; i++)
        same &= back[i] == frame[i];
    result[BOOT_R_CARD_BACK] = same;

    k_card_read(0x10, 1, back);
    result[BOOT_R_CARD_EMPTY] = card_event();
    result[BOOT_R_CARD_REFUSED] = (uint32_t)(k_card_read(0x01, 1, back) + k_card_write(0x00, 0x400, frame) +
                                             k_card_read(0x00, 1, 0));
    result[BOOT_R_CARD_STATUS] = (uint32_t)k_card_status(0);
    for (uint32_t c = 0; c < 2; c++)
        for (uint32_t d = 0; d < 4; d++)
            k_CloseEvent(card_events[c][d]);
}

/* The hook of A0:40: notes the exception from the current thread's control
   block and resumes past the faulting instruction, or at the caller of a
   jump to the I/O registers or to a misaligned address (where EPC is the
   jump's target). */
struct unresolved_note {
    uint32_t code, epc;
};
static struct unresolved_note unresolved_notes[4];
static volatile uint32_t unresolved_calls;

static void unresolved_hook(void)
{
    volatile uint32_t *tcb = (volatile uint32_t *)IO32(IO32(0x80000108u));
    const uint32_t epc = tcb[TCB_EPC / 4];
    if (unresolved_calls < 4)
        unresolved_notes[unresolved_calls] =
            (struct unresolved_note){(tcb[TCB_CAUSE / 4] >> 2) & 0x1F, epc};
    unresolved_calls++;
    if ((epc & 0x1FFFFFFFu) >= 0x1F800000u || (epc & 3)) {
        tcb[TCB_EPC / 4] = tcb[TCB_REG(31) / 4];
        tcb[TCB_REG(2) / 4] = 1;
    } else {
        tcb[TCB_EPC / 4] = epc + 4;
    }
}

static void unresolved_exceptions(void)
{
    static uint32_t word;
    volatile uint32_t *const a0_table = (volatile uint32_t *)0x80000200u;
    const uint32_t saved = a0_table[0x40];
    a0_table[0x40] = (uint32_t)unresolved_hook;
    uint32_t resumed = fault_cop3();
    resumed |= fault_fetch() << 1;
    resumed |= fault_opcode() << 2;
    resumed |= fault_jump((uint32_t)&word + 2) << 3;
    a0_table[0x40] = saved;
    const uint32_t expected[4] = {(uint32_t)fault_cop3 + FAULT_OFFSET, 0x1F801000u,
                                  (uint32_t)fault_opcode + FAULT_OFFSET, (uint32_t)&word + 2};
    uint32_t codes = 0, epcs = 0;
    for (uint32_t i = 0; i < 4; i++) {
        codes |= unresolved_notes[i].code << (8 * i);
        epcs |= (uint32_t)(unresolved_notes[i].epc == expected[i]) << i;
    }
    result[BOOT_R_UNRESOLVED_CALLS] = unresolved_calls;
    result[BOOT_R_UNRESOLVED_CODES] = codes;
    result[BOOT_R_UNRESOLVED_EPCS] = epcs;
    result[BOOT_R_UNRESOLVED_RESUMED] = resumed;
}

int main(void)
{
    uint32_t gp;
    __asm__ volatile("move %0, $gp" : "=r"(gp));

    for (uint32_t i = 0; i < BOOT_R_WORDS; i++)
        result[i] = 0;
    library_calls();
    program_events();
    interrupts();
    interrupted_pcs();
    /* A pause of this length has the SDK section's first vertical blank come
       while delivery is still held back after an interrupt no handler
       acknowledged; a sliced run must wait that out, not spin on it. */
    for (volatile uint32_t z = 0; z < 3000u; z++)
        ;
    sdk_interrupts(gp);
    threads(gp);
    changed_kernel_code();
    old_pad();
    pads();
    k_EnterCriticalSection();
    IO32(I_MASK) = 0;
    cards();
    unresolved_exceptions();
    k_printf("boot test: done\n");
    result[BOOT_R_COUNT] = BOOT_R_WORDS;
    result[BOOT_R_DONE] = BOOT_RESULT_DONE;
    return 0x2A;
}
