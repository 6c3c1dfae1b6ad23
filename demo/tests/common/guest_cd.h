/*
 * The CD-ROM drive of the test programs that read their disc without BIOS
 * calls: its ports, a command with its parameters, the wait for an
 * interrupt flag, and the start of reading at a sector. The drive is polled
 * with the interrupt mask cleared, so the kernel never takes its flags.
 */
#ifndef VELMORANT_GUEST_CD_H
#define VELMORANT_GUEST_CD_H

#include <stdint.h>

#define CD_REG8(a) (*(volatile uint8_t *)(a))
#define CD_IO32(a) (*(volatile uint32_t *)(a))

#define CD_I_STAT 0xBF801070u
#define CD_IRQ_BIT 0x4u
#define CD_INDEX 0xBF801800u
#define CD_PORT1 0xBF801801u
#define CD_PORT2 0xBF801802u
#define CD_PORT3 0xBF801803u
#define CD_STATUS_RESPONSE 0x20u
#define CD_STATUS_BUSY 0x80u
#define CD_REQUEST_DATA 0x80u
#define CD_ACK_ALL 0x1Fu
#define CD_CLEAR_PARAMS 0x40u

#define IRQ_NONE 0u
#define IRQ_DATA_READY 1u
#define IRQ_COMPLETE 2u
#define IRQ_ACKNOWLEDGE 3u
#define IRQ_ERROR 5u
#define CMD_SETLOC 0x02u
#define CMD_READN 0x06u
#define CMD_PAUSE 0x09u

/* Polls of the drive before a wait counts as never ending; a program that
   waits out far seeks may allow more. */
#ifndef CD_WAIT_LIMIT
#define CD_WAIT_LIMIT 0x80000u
#endif

/* An interrupt flag and the response bytes that came with it. */
struct cd_reply {
    uint32_t irq;
    uint32_t count;
    uint8_t bytes[16];
};

static inline void cd_select_index(uint32_t index)
{
    CD_REG8(CD_INDEX) = (uint8_t)index;
}

static inline void cd_acknowledge(void)
{
    cd_select_index(1);
    CD_REG8(CD_PORT3) = CD_ACK_ALL;
    CD_IO32(CD_I_STAT) = ~CD_IRQ_BIT;
}

/* Waits for a flag and takes the response bytes; acknowledges nothing. */
static void __attribute__((unused)) cd_take_reply(struct cd_reply *reply)
{
    uint32_t irq = IRQ_NONE;
    cd_select_index(1);
    for (uint32_t n = 0; n < CD_WAIT_LIMIT && irq == IRQ_NONE; n++)
        irq = CD_REG8(CD_PORT3) & 7u;
    reply->irq = irq;
    reply->count = 0;
    while (CD_REG8(CD_INDEX) & CD_STATUS_RESPONSE) {
        const uint8_t b = CD_REG8(CD_PORT1);
        if (reply->count < sizeof reply->bytes)
            reply->bytes[reply->count++] = b;
    }
}

/* Waits for a flag and drops the response bytes. */
static uint32_t __attribute__((unused)) cd_next_irq(void)
{
    struct cd_reply reply;
    cd_take_reply(&reply);
    return reply.irq;
}

/* Waits for irq (or an error), passing over up to 64 others. */
static uint32_t __attribute__((unused)) cd_wait_irq(uint32_t wanted)
{
    for (uint32_t n = 0; n < 64; n++) {
        const uint32_t irq = cd_next_irq();
        if (irq == IRQ_NONE)
            return irq;
        cd_acknowledge();
        if (irq == IRQ_ERROR || irq == wanted)
            return irq;
    }
    return IRQ_NONE;
}

/* Writes a command with its parameters once the drive takes commands. */
static void __attribute__((unused)) cd_issue(uint32_t code, const uint8_t *params, uint32_t count)
{
    for (uint32_t n = 0; n < CD_WAIT_LIMIT && (CD_REG8(CD_INDEX) & CD_STATUS_BUSY); n++)
        ;
    cd_acknowledge();
    CD_REG8(CD_PORT3) = CD_CLEAR_PARAMS;
    cd_select_index(0);
    for (uint32_t i = 0; i < count; i++)
        CD_REG8(CD_PORT2) = params[i];
    CD_REG8(CD_PORT1) = (uint8_t)code;
}

static uint32_t __attribute__((unused)) cd_command(uint32_t code, const uint8_t *params, uint32_t count)
{
    cd_issue(code, params, count);
    return cd_wait_irq(IRQ_ACKNOWLEDGE);
}

static inline uint8_t cd_bcd_of(uint32_t *n, uint32_t unit)
{
    uint32_t q = 0;
    while (*n >= unit) {
        *n -= unit;
        q++;
    }
    uint32_t tens = 0;
    while (q >= 10) {
        q -= 10;
        tens++;
    }
    return (uint8_t)(tens << 4 | q);
}

/* Seeks to lba and starts reading; 0 once the drive took both commands. */
static int __attribute__((unused)) cd_start_reading(uint32_t lba)
{
    uint32_t frames = lba + 150;
    uint8_t where[3];
    where[0] = cd_bcd_of(&frames, 60 * 75);
    where[1] = cd_bcd_of(&frames, 75);
    where[2] = cd_bcd_of(&frames, 1);
    return cd_command(CMD_SETLOC, where, 3) != IRQ_ACKNOWLEDGE || cd_command(CMD_READN, 0, 0) != IRQ_ACKNOWLEDGE;
}

/* Ends reading: a pause and its completion. */
static void __attribute__((unused)) cd_stop_reading(void)
{
    if (cd_command(CMD_PAUSE, 0, 0) == IRQ_ACKNOWLEDGE)
        cd_wait_irq(IRQ_COMPLETE);
}

#endif
