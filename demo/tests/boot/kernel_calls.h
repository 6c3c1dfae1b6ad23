/* The kernel's calls as the guest programs make them (kernel_calls.S), the
 * records they take, and the event classes, descriptors and modes of the
 * kernel's events. */
#pragma once
#include <stdint.h>

/* Twelve words cover what a MIPS call must preserve: ra, sp, fp, s0-s7 and gp. Other registers are
   lost across a k_longjmp. */
struct jmpbuf {
    uint32_t regs[12];
};

/* A node of the kernel's interrupt chain, linked through next. The kernel calls first, and passes
   a nonzero result to second, which comes earlier in the layout. The node must stay in place while
   it is queued. */
struct intr_hook {
    struct intr_hook *next;
    uint32_t (*second)(uint32_t);
    uint32_t (*first)(void);
    uint32_t reserved;
};

/* returns_twice keeps the compiler from assuming one return: 0 directly, then k_longjmp's value,
   such as 7. Locals changed in between need volatile. */
int k_setjmp(struct jmpbuf *buf) __attribute__((returns_twice));
void k_longjmp(struct jmpbuf *buf, int value);
int k_strcmp(const char *a, const char *b);
uint32_t k_strlen(const char *s);
char *k_strchr(const char *s, int c);
int k_toupper(int c);
void *k_memcpy(void *dst, const void *src, uint32_t n);
void *k_memset(void *dst, int c, uint32_t n);
int k_memcmp(const void *a, const void *b, uint32_t n);
int k_printf(const char *format, ...);
void k_CdRemove(void);
void k_ReturnFromException(void) __attribute__((noreturn));
void k_SetDefaultExitFromException(void);
void k_SetCustomExitFromException(struct jmpbuf *exit);
void k_ChangeClearPad(uint32_t clear);
/* Returns the previous setting, so clearing counter 3 twice gives 1, then 0. */
uint32_t k_ChangeClearRCnt(uint32_t counter, uint32_t clear);
int k_DeliverEvent(uint32_t class_id, uint32_t descriptor);
uint32_t k_OpenEvent(uint32_t class_id, uint32_t descriptor, uint32_t mode, void (*handler)(void));
int k_CloseEvent(uint32_t handle);
int k_WaitEvent(uint32_t handle);
/* Consumes a delivered event: a second test without a new delivery gives 0. */
int k_TestEvent(uint32_t handle);
int k_EnableEvent(uint32_t handle);
int k_DisableEvent(uint32_t handle);
uint32_t k_OpenThread(void (*pc)(void), uint32_t sp, uint32_t gp);
int k_CloseThread(uint32_t handle);
int k_ChangeThread(uint32_t handle);
int k_UnDeliverEvent(uint32_t class_id, uint32_t descriptor);
uint32_t *k_GetB0Table(void);
int k_SysEnqIntRP(uint32_t priority, struct intr_hook *hook);
int k_SysDeqIntRP(uint32_t priority, struct intr_hook *hook);
int k_InitPad(uint8_t *buf1, uint32_t size1, uint8_t *buf2, uint32_t size2);
int k_StartPad(void);
void k_StopPad(void);
/* dest is volatile because the kernel rewrites it at vertical blanks; its button bits are active
   low. */
int k_OutdatedPadInitAndStart(uint32_t type, volatile uint32_t *dest, uint32_t unused1, uint32_t unused2);
uint32_t k_OutdatedPadGetButtons(void);
void k_InitCard(uint32_t pad_enable);
int k_StartCard(void);
/* Only starts the transfer; completion arrives as a card event, so dst must remain valid until
   then. */
int k_card_read(uint32_t port, uint32_t sector, uint8_t *dst);
int k_card_write(uint32_t port, uint32_t sector, const uint8_t *src);
void k_new_card(void);
int k_card_status(uint32_t slot);
int k_card_info(uint32_t port);
/* Returns 1 if interrupts were enabled, which tells a nested caller whether to enable them again. */
uint32_t k_EnterCriticalSection(void);
void k_ExitCriticalSection(void);
uint32_t current_sp(void);

#define EV_MODE_CALL 0x1000u
#define EV_MODE_MARK 0x2000u
#define EV_CLASS_RCNT2 0xF2000002u
#define EV_CLASS_VBLANK 0xF2000003u /* root counter 3 */
#define EV_DESC_INT 0x0002u
#define EV_CLASS_USER 0xF0000010u
#define EV_CLASS_HWCARD 0xF0000011u
#define EV_CLASS_SWCARD 0xF4000001u
