/* The drive's status and positions around a reset, seeks and reads, as a
 * program on the console sees them. Booted from its disc, the program runs
 * a script of drive commands (reading a sector, the drive's reset, seeks to
 * the start of the disc, into the lead-out and past the drive's reach, and
 * the position queries after each) and records every reply: its interrupt
 * and its bytes. It polls the drive with the interrupt mask cleared, so the
 * kernel never takes the drive's flags. */
#include "cdstate.h"

/* A far seek takes some 1.8 million cycles. */
#define CD_WAIT_LIMIT 0x400000u
#include "guest_cd.h"

#define I_MASK 0xBF801074u

/* One step: a command with up to three parameters and the replies it
   gives (the first, and the second or a data-ready one when 2). */
struct step {
    uint8_t code;
    uint8_t count;
    uint8_t params[3];
    uint8_t replies;
};

static const struct step script[] = {
    /* A sector is read: GetlocL has its header. */
    {CDSTATE_SETLOC, 3, {0x00, 0x02, 0x16}, 1},
    {CDSTATE_READN, 0, {0}, 2},
    {CDSTATE_PAUSE, 0, {0}, 2},
    {CDSTATE_GETLOCL, 0, {0}, 1},
    /* The reset; GetlocL has nothing to report. */
    {CDSTATE_INIT, 0, {0}, 2},
    {CDSTATE_GETLOCL, 0, {0}, 1},
    /* The first seek, to the start of the disc, and a read from there. */
    {CDSTATE_SETLOC, 3, {0x00, 0x00, 0x00}, 1},
    {CDSTATE_SEEKL, 0, {0}, 2},
    {CDSTATE_GETLOCL, 0, {0}, 1},
    {CDSTATE_READN, 0, {0}, 1},
    {CDSTATE_GETSTAT, 0, {0}, 1},
    {CDSTATE_NEXT, 0, {0}, 1},
    {CDSTATE_PAUSE, 0, {0}, 2},
    /* LBA 0. */
    {CDSTATE_SETLOC, 3, {0x00, 0x02, 0x00}, 1},
    {CDSTATE_SEEKL, 0, {0}, 2},
    {CDSTATE_GETLOCL, 0, {0}, 1},
    /* The lead-out, far past the end of this short disc. */
    {CDSTATE_SETLOC, 3, {0x74, 0x00, 0x00}, 1},
    {CDSTATE_SEEKL, 0, {0}, 2},
    {CDSTATE_GETLOCP, 0, {0}, 1},
    {CDSTATE_GETLOCL, 0, {0}, 1},
    /* Past the drive's reach. */
    {CDSTATE_SETLOC, 3, {0x74, 0x30, 0x00}, 1},
    {CDSTATE_SEEKL, 0, {0}, 2},
    {CDSTATE_GETLOCP, 0, {0}, 1},
};

static volatile uint32_t *const results = (volatile uint32_t *)CDSTATE_RESULT_ADDRESS;

/* Takes the next reply, acknowledged, into the next record. */
static void record_reply(void)
{
    struct cd_reply reply;
    cd_take_reply(&reply);
    if (reply.irq != IRQ_NONE)
        cd_acknowledge();
    const uint32_t n = results[0];
    if (n >= CDSTATE_MAX_REPLIES)
        return;
    volatile uint32_t *r = results + 1 + n * CDSTATE_RECORD_WORDS;
    r[0] = reply.irq | reply.count << 8;
    for (uint32_t w = 0; w < 4; w++) {
        uint32_t word = 0;
        for (uint32_t b = 0; b < 4; b++)
            if (4 * w + b < reply.count)
                word |= (uint32_t)reply.bytes[4 * w + b] << (8 * b);
        r[1 + w] = word;
    }
    results[0] = n + 1;
}

int main(void)
{
    *(volatile uint32_t *)I_MASK = 0;
    results[0] = 0;
    for (uint32_t i = 0; i < sizeof script / sizeof script[0]; i++) {
        const struct step *s = &script[i];
        if (s->code != CDSTATE_NEXT)
            cd_issue(s->code, s->params, s->count);
        for (uint32_t k = 0; k < s->replies; k++)
            record_reply();
    }
    *(volatile uint8_t *)CDSTATE_MARK_PORT = CDSTATE_MARK_DONE;
    return 0;
}
