/*
 * The resident kernel: structures and functions shared by its C files.
 *
 * The kernel is linked at RAM 0x500 and runs from there; the ROM carries a
 * copy of the whole kernel window that the boot code copies down. Programs
 * reach it only through the call vectors at 0xA0, 0xB0 and 0xC0 (function
 * number in $t1) and through SYSCALL.
 */
#ifndef BIOS_KERNEL_H
#define BIOS_KERNEL_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "layout.h"

/* A kernel word in low RAM, through its cached address. */
#define KWORD(addr) (*(volatile uint32_t *)(0x80000000u | (addr)))
#define IO32(addr)  (*(volatile uint32_t *)(addr))

/* Thread control block: the registers of a thread that is not running, or
   of the running thread while an exception is being handled. */
struct tcb {
    uint32_t status;        /* TCB_IN_USE or TCB_FREE            */
    uint32_t unused;
    uint32_t reg[32];       /* r0..r31; k0 is never saved        */
    uint32_t epc;           /* where the thread resumes          */
    uint32_t hi;
    uint32_t lo;
    uint32_t sr;            /* with the interrupt-enable stack pushed */
    uint32_t cause;
    uint32_t reserved[9];
};

/* Event control block. */
struct evcb {
    uint32_t class_id;
    uint32_t status;        /* EV_* below                        */
    uint32_t descriptor;    /* which occurrence of the class     */
    uint32_t mode;          /* EV_MODE_* below                   */
    uint32_t handler;       /* called when mode is EV_MODE_CALL  */
    uint32_t reserved[2];
};

#define EV_CLOSED       0x0000
#define EV_DISABLED     0x1000
#define EV_ENABLED      0x2000
#define EV_READY        0x4000  /* occurred, not yet tested */
#define EV_MODE_CALL    0x1000
#define EV_MODE_MARK    0x2000
#define EVENT_HANDLE    0xF1000000u
#define THREAD_HANDLE   0xFF000000u

/* Events the kernel delivers for the root counters and vertical blank. */
#define EV_CLASS_RCNT0  0xF2000000u
#define EV_DESC_INT     0x0002

/* One element of an interrupt hook chain (C0:02 SysEnqIntRP): `first` is
   called on every interrupt; when it returns non-zero, `second` is called
   with that value. */
struct intr_hook {
    struct intr_hook *next;
    uint32_t (*second)(uint32_t);
    uint32_t (*first)(void);
    uint32_t reserved;
};

struct intr_chain {
    struct intr_hook *head;
    uint32_t reserved;
};
#define INTR_PRIORITIES 4

/* setjmp/longjmp buffer, also the form of a custom exception exit. */
struct jmpbuf {
    uint32_t ra;
    uint32_t sp;
    uint32_t fp;
    uint32_t s[8];
    uint32_t gp;
};

/* entry.S */
extern const uint32_t vector_template_exception[4];
extern const uint32_t vector_template_a0[4];
extern const uint32_t vector_template_b0[4];
extern const uint32_t vector_template_c0[4];
void ReturnFromException(void) __attribute__((noreturn));
int setjmp(struct jmpbuf *buf);
void longjmp(struct jmpbuf *buf, int value) __attribute__((noreturn));
uint32_t kernel_call_event_handler(uint32_t handler);
void kernel_syscall(uint32_t function, uint32_t argument);

/* init.c */
extern void *b0_table[B0_TABLE_ENTRIES];
extern void *c0_table[C0_TABLE_ENTRIES];
void kernel_init(void);
void *GetB0Table(void);
void *GetC0Table(void);

/* exception.c */
void kernel_exception(struct tcb *tcb);
int kernel_unknown_call(uint32_t table, uint32_t function);
void SystemErrorUnresolvedException(void);
int SysEnqIntRP(uint32_t priority, struct intr_hook *hook);
int SysDeqIntRP(uint32_t priority, struct intr_hook *hook);
void SetDefaultExitFromException(void);
void SetCustomExitFromException(struct jmpbuf *exit);
uint32_t ChangeClearRCnt(uint32_t counter, uint32_t clear);
void CdRemove(void);

/* events.c */
int DeliverEvent(uint32_t class_id, uint32_t descriptor);
uint32_t OpenEvent(uint32_t class_id, uint32_t descriptor, uint32_t mode, uint32_t handler);
int CloseEvent(uint32_t handle);
int WaitEvent(uint32_t handle);
int TestEvent(uint32_t handle);
int EnableEvent(uint32_t handle);
int DisableEvent(uint32_t handle);
int UnDeliverEvent(uint32_t class_id, uint32_t descriptor);

/* threads.c */
uint32_t OpenThread(uint32_t pc, uint32_t sp, uint32_t gp);
int CloseThread(uint32_t handle);
int ChangeThread(uint32_t handle);
int kernel_switch_thread(struct tcb *target);

/* libc.c */
char *strcat(char *dst, const char *src);
char *strncat(char *dst, const char *src, size_t n);
int strcmp(const char *a, const char *b);
int strncmp(const char *a, const char *b, size_t n);
char *strcpy(char *dst, const char *src);
char *strncpy(char *dst, const char *src, size_t n);
size_t strlen(const char *s);
char *strchr(const char *s, int c);
char *strrchr(const char *s, int c);
int toupper(int c);
int tolower(int c);
void bcopy(const void *src, void *dst, size_t n);
void bzero(void *dst, size_t n);
int bcmp(const void *a, const void *b, size_t n);
void *memcpy(void *dst, const void *src, size_t n);
void *memset(void *dst, int c, size_t n);
void *memmove(void *dst, const void *src, size_t n);
int memcmp(const void *a, const void *b, size_t n);
void *memchr(const void *s, int c, size_t n);
void FlushCache(void);

/* sio.c: the controller and memory-card port, polled */
#define SIO_DEAD    (-1)    /* nothing came back */
#define SIO_LAST    0       /* answered, and wants no further byte */
#define SIO_ACKED   1       /* answered, and wants the next byte */
void sio_reset(void);
void sio_select(uint32_t port);
void sio_release(void);
int sio_transfer(uint8_t out, uint8_t *in);
uint32_t sio_enter_critical(void);
void sio_leave_critical(uint32_t sr);
void sio_enable_interrupts(void);

/* pad.c */
void pad_vblank(void);
int InitPad(uint8_t *buf1, uint32_t size1, uint8_t *buf2, uint32_t size2);
int StartPad(void);
void StopPad(void);
int OutdatedPadInitAndStart(uint32_t type, uint32_t *dest, uint32_t unused1, uint32_t unused2);
uint32_t OutdatedPadGetButtons(void);
void ChangeClearPad(uint32_t clear);

/* card.c */
int card_read(uint32_t port, uint32_t sector, uint8_t *dst);
int card_write(uint32_t port, uint32_t sector, const uint8_t *src);
int card_info_subfunc(uint32_t port);
int card_info(uint32_t port);
int card_load(uint32_t port);
void card_allow_new(void);
void InitCard(uint32_t pad_enable);
int StartCard(void);
int StopCard(void);
int card_status(uint32_t slot);

/* tty.c */
int putchar(int c);
int puts(const char *s);
int printf(const char *format, ...);

#endif
