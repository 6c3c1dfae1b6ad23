/*
 * The CD-ROM drive as the boot code drives it: by polling, with interrupts
 * off, one command at a time.
 *
 * A command is its parameter bytes written to the parameter FIFO, then its
 * code to the command register. The drive answers with an interrupt number
 * in its flag register and bytes in its response FIFO: INT3 when it takes
 * the command, INT5 when it refuses it. Init and Pause answer a second time
 * once they are done (INT2). ReadN answers INT3, then INT1 for each sector
 * that waits in the drive's buffer; the request register's data bit moves
 * the sector's 2,048 bytes into the data FIFO, which DMA channel 3 empties
 * into RAM. Each flag is acknowledged in the drive and in the interrupt
 * controller before anything else is asked.
 */
#include "rom.h"

/* Polls before a wait gives up: about a second of guest time at ROM speed,
   far longer than any answer takes (a Pause from far out on the disc at
   single speed, the slowest, takes some 70 ms). */
#define CD_WAIT_LIMIT       0x40000u
/* Replies of another kind passed over while waiting for one. */
#define CD_STRAY_LIMIT      64u

#define CD_CLEAR_PARAMS     0x40    /* index 1, port 3 */
#define CD_SECTOR_WORDS     (SECTOR_SIZE / 4)

static void select_index(uint32_t index)
{
    REG8(CD_INDEX) = (uint8_t)index;
}

/* Clears the drive's flags and the controller's CD-ROM line. */
static void acknowledge(void)
{
    select_index(1);
    REG8(CD_PORT3) = CD_ACK_ALL;
    IO32(I_STAT) = ~(uint32_t)IRQ_CDROM;
}

/* Waits for a flag and takes the response bytes; acknowledges nothing. */
static uint32_t next_reply(struct cd_reply *reply)
{
    uint32_t irq = CD_IRQ_NONE;
    select_index(1);
    for (uint32_t n = 0; n < CD_WAIT_LIMIT && irq == CD_IRQ_NONE; n++)
        irq = REG8(CD_PORT3) & 7;
    reply->irq = irq;
    reply->count = 0;
    while (reply->count < sizeof reply->bytes && (REG8(CD_INDEX) & CD_STATUS_RESPONSE))
        reply->bytes[reply->count++] = REG8(CD_PORT1);
    return irq;
}

/* Waits for a reply whose interrupt is in `wanted` (a mask of 1 << irq) or
   an error, acknowledging each; others (a sector that arrived just before
   a Pause was taken) are passed over. */
static uint32_t wait_reply(uint32_t wanted, struct cd_reply *reply)
{
    for (uint32_t n = 0; n < CD_STRAY_LIMIT; n++) {
        const uint32_t irq = next_reply(reply);
        if (irq == CD_IRQ_NONE)
            return irq;
        acknowledge();
        if (irq == CD_IRQ_ERROR || (wanted & (1u << irq)))
            return irq;
    }
    reply->irq = CD_IRQ_NONE;
    return CD_IRQ_NONE;
}

uint32_t cd_command(uint32_t command, const uint8_t *params, uint32_t count, struct cd_reply *reply)
{
    for (uint32_t n = 0; n < CD_WAIT_LIMIT && (REG8(CD_INDEX) & CD_STATUS_BUSY); n++)
        ;
    acknowledge();
    REG8(CD_PORT3) = CD_CLEAR_PARAMS;
    select_index(0);
    for (uint32_t i = 0; i < count; i++)
        REG8(CD_PORT2) = params[i];
    REG8(CD_PORT1) = (uint8_t)command;
    return wait_reply(1u << CD_IRQ_ACKNOWLEDGE, reply);
}

uint32_t cd_complete(struct cd_reply *reply)
{
    return wait_reply(1u << CD_IRQ_COMPLETE, reply);
}

int cd_start(uint8_t *status)
{
    struct cd_reply reply;
    const uint8_t mode = CD_MODE_DOUBLE_SPEED;

    IO32(DMA_DPCR) |= DPCR_CH3_ENABLE;
    select_index(1);
    REG8(CD_PORT2) = CD_ACK_ALL;    /* every flag may be raised */

    /* A drive that refuses Init may still report its status. */
    if (cd_command(CD_CMD_INIT, 0, 0, &reply) == CD_IRQ_ACKNOWLEDGE)
        cd_complete(&reply);

    /* The first status after a reset may still carry the lid opening of
       power-on; the second is the current one. */
    for (int i = 0; i < 2; i++) {
        if (cd_command(CD_CMD_GETSTAT, 0, 0, &reply) != CD_IRQ_ACKNOWLEDGE || reply.count == 0)
            return 1;
    }
    *status = reply.bytes[0];
    if (*status & CD_STAT_SHELL_OPEN)
        return 0;
    if (cd_command(CD_CMD_SETMODE, &mode, 1, &reply) != CD_IRQ_ACKNOWLEDGE)
        return 1;
    return 0;
}

/* *n / d, leaving the remainder in *n. By subtraction: the quotients here
   are small, and the ROM stays free of divisions. */
static uint32_t divide(uint32_t *n, uint32_t d)
{
    uint32_t q = 0;
    while (*n >= d) {
        *n -= d;
        q++;
    }
    return q;
}

static uint8_t to_bcd(uint32_t n)
{
    const uint32_t tens = divide(&n, 10);
    return (uint8_t)(tens << 4 | n);
}

/* Moves the announced sector from the drive's buffer to `to` through
   DMA channel 3; 0 when the channel did not finish. */
static int take_sector(uint8_t *to)
{
    uint32_t n = 0;
    select_index(0);
    REG8(CD_PORT3) = CD_REQUEST_DATA;
    IO32(DMA3_MADR) = (uint32_t)to & 0x1FFFFFFFu;
    IO32(DMA3_BCR) = 0x00010000u | CD_SECTOR_WORDS;
    IO32(DMA3_CHCR) = CHCR_TO_RAM_START;
    while (n < CD_WAIT_LIMIT && (IO32(DMA3_CHCR) & CHCR_BUSY))
        n++;
    const int done = !(IO32(DMA3_CHCR) & CHCR_BUSY);
    if (!done)
        IO32(DMA3_CHCR) = 0;
    select_index(0);
    REG8(CD_PORT3) = 0;
    return done;
}

int cd_read(uint32_t lba, uint8_t *dest, uint32_t bytes, uint8_t *spare, struct cd_reply *failure)
{
    uint32_t frames = lba + 150;        /* disc time starts 2 s before LBA 0 */
    uint8_t where[3];
    where[0] = to_bcd(divide(&frames, 60 * 75));
    where[1] = to_bcd(divide(&frames, 75));
    where[2] = to_bcd(frames);
    struct cd_reply reply;
    int failed = 0;

    if (cd_command(CD_CMD_SETLOC, where, 3, failure) != CD_IRQ_ACKNOWLEDGE ||
        cd_command(CD_CMD_READN, 0, 0, failure) != CD_IRQ_ACKNOWLEDGE)
        return 1;

    for (uint32_t done = 0; done < bytes; done += SECTOR_SIZE) {
        if (next_reply(failure) != CD_IRQ_DATA_READY) {
            acknowledge();
            failed = 1;
            break;
        }
        const uint32_t left = bytes - done;
        uint8_t *to = left >= SECTOR_SIZE ? dest + done : spare;
        const int moved = take_sector(to);
        acknowledge();
        if (!moved) {
            failure->irq = CD_IRQ_NONE;
            failure->count = 0;
            failed = 1;
            break;
        }
        if (to == spare) {
            for (uint32_t i = 0; i < left; i++)
                dest[done + i] = spare[i];
        }
    }

    /* Stop the stream before anything else is asked of the drive. */
    if (cd_command(CD_CMD_PAUSE, 0, 0, &reply) == CD_IRQ_ACKNOWLEDGE)
        cd_complete(&reply);
    return failed;
}
