/*
 * The controller and memory-card port (SIO0) as the kernel drives it: by
 * polling, one byte at a time. A byte written to DATA is shifted out while
 * the device's answer is shifted in; the device pulls ACK a little later
 * when it wants the next byte. A device that does not answer leaves ACK
 * alone, so every wait is bounded.
 */
#include "kernel.h"

#define SIO_DATA        (*(volatile uint8_t *)0xBF801040u)
#define SIO_STAT        (*(volatile uint16_t *)0xBF801044u)
#define SIO_MODE        (*(volatile uint16_t *)0xBF801048u)
#define SIO_CTRL        (*(volatile uint16_t *)0xBF80104Au)
#define SIO_BAUD        (*(volatile uint16_t *)0xBF80104Eu)

#define STAT_RX_READY   0x0002
#define STAT_ACK        0x0080
#define CTRL_TX_ENABLE  0x0001
#define CTRL_SELECT     0x0002
#define CTRL_ACKNOWLEDGE 0x0010
#define CTRL_RESET      0x0040
#define CTRL_PORT2      0x2000

/* Polls before a wait gives up: a byte takes about a thousand cycles and
   its ACK follows some 170 cycles later, a few dozen polls. */
#define RX_WAIT         0x1000u
#define ACK_WAIT        0x100u

static uint16_t selected;

void sio_reset(void)
{
    SIO_CTRL = CTRL_RESET;
    SIO_MODE = 0x000D;          /* 8 data bits, baud factor 1 */
    SIO_BAUD = 0x0088;
    SIO_CTRL = 0;
}

void sio_select(uint32_t port)
{
    selected = CTRL_TX_ENABLE | CTRL_SELECT | (port ? CTRL_PORT2 : 0);
    SIO_CTRL = selected;
}

void sio_release(void)
{
    SIO_CTRL = 0;
}

/* Sends `out` and stores the answer: SIO_ACKED when the device wants the
   next byte, SIO_LAST when it answered without, SIO_DEAD when nothing came
   back at all. */
int sio_transfer(uint8_t out, uint8_t *in)
{
    SIO_CTRL = selected | CTRL_ACKNOWLEDGE;
    SIO_DATA = out;
    uint32_t n = 0;
    while (!(SIO_STAT & STAT_RX_READY))
        if (++n >= RX_WAIT)
            return SIO_DEAD;
    *in = SIO_DATA;
    for (n = 0; n < ACK_WAIT; n++)
        if (SIO_STAT & STAT_ACK)
            return SIO_ACKED;
    return SIO_LAST;
}

/* Interrupts off for a whole exchange: the vertical-blank pad read must not
   come between the bytes of a card command. */
uint32_t sio_enter_critical(void)
{
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    __asm__ volatile("mtc0 %0, $12" : : "r"(sr & ~SR_IEC));
    return sr;
}

void sio_leave_critical(uint32_t sr)
{
    __asm__ volatile("mtc0 %0, $12" : : "r"(sr));
}

/* Turns the hardware interrupt line on, as ExitCriticalSection does. */
void sio_enable_interrupts(void)
{
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    __asm__ volatile("mtc0 %0, $12" : : "r"(sr | SR_IM2 | SR_IEC));
}
