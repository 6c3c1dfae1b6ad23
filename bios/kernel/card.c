/*
 * Memory cards (B0:4A-50, B0:5C-5D, A0:AB-AC).
 *
 * A card is named by its port number: 0x00 for slot 1, 0x10 for slot 2.
 * Every operation runs to its end inside the call, with interrupts off, and
 * is then announced as an event, as the console's own kernel announces it
 * when the transfer has finished: the sector calls with class HwCARD, the
 * card checks with class SwCARD, descriptor EvSpIOE when it worked,
 * EvSpERROR when the card refused or garbled it, EvSpTIMOUT when no card
 * answered, EvSpNEW when the card reports it was just inserted. A call that
 * started returns 1, one with bad arguments 0.
 */
#include "kernel.h"

#define HW_CARD         0xF0000011u
#define SW_CARD         0xF4000001u
#define EV_IOE          0x0004
#define EV_ERROR        0x8000
#define EV_TIMEOUT      0x0100
#define EV_NEW          0x2000

#define CARD_ADDRESS    0x81
#define CARD_READ       0x52
#define CARD_WRITE      0x57
#define CARD_GOOD       0x47
#define CARD_SECTORS    0x400
#define CARD_FRAME      128
#define FLAG_NEW        0x08
#define STATUS_READY    0x01

static uint32_t new_card_allowed;       /* B0:50: the next check reports no EvSpNEW */
static uint8_t frame[CARD_FRAME];

/* The card's slot for a port number, or -1. */
static int slot_of(uint32_t port)
{
    return (port & ~0x10u) == 0 ? (int)((port >> 4) & 1) : -1;
}

static int expect(uint8_t out, uint8_t want)
{
    uint8_t in;
    return sio_transfer(out, &in) == SIO_ACKED && in == want;
}

static int send(uint8_t out, uint8_t *in)
{
    return sio_transfer(out, in) == SIO_ACKED;
}

/* Sends the sector's 128 bytes and their checksum, and the two bytes the
   card answers before its end status. */
static int write_body(uint8_t msb, uint8_t lsb, const uint8_t *data)
{
    uint8_t in, sum = msb ^ lsb;
    for (uint32_t i = 0; i < CARD_FRAME; i++) {
        sum ^= data[i];
        if (!send(data[i], &in))
            return 0;
    }
    return send(sum, &in) && expect(0, 0x5C) && expect(0, 0x5D);
}

/* Takes the card's confirmation, the sector's address, its 128 bytes and
   their checksum, which must match. */
static int read_body(uint8_t msb, uint8_t lsb, uint8_t *data)
{
    uint8_t in, sum = msb ^ lsb;
    if (!expect(0, 0x5C) || !expect(0, 0x5D) || !expect(0, msb) || !expect(0, lsb))
        return 0;
    for (uint32_t i = 0; i < CARD_FRAME; i++) {
        if (!send(0, &data[i]))
            return 0;
        sum ^= data[i];
    }
    return send(0, &in) && in == sum;
}

/* One read or write of a sector; the event descriptor of its outcome. The
   card's FLAG byte goes to *flag. */
static uint32_t card_transfer(int slot, uint8_t command, uint32_t sector, uint8_t *data, uint8_t *flag)
{
    const uint8_t msb = (uint8_t)(sector >> 8), lsb = (uint8_t)sector;
    uint32_t result = EV_ERROR;
    uint8_t in;
    const uint32_t sr = sio_enter_critical();
    sio_select((uint32_t)slot);
    if (!send(CARD_ADDRESS, &in)) {
        result = EV_TIMEOUT;
    } else if (send(command, flag) && expect(0, 0x5A) && expect(0, 0x5D) && send(msb, &in) && send(lsb, &in) &&
               (command == CARD_WRITE ? write_body(msb, lsb, data) : read_body(msb, lsb, data))) {
        sio_transfer(0, &in); /* the end status, the last byte */
        if (in == CARD_GOOD)
            result = EV_IOE;
    }
    sio_release();
    sio_leave_critical(sr);
    return result;
}

static int sector_call(uint32_t port, uint32_t sector, uint8_t *data, uint8_t command)
{
    const int slot = slot_of(port);
    if (slot < 0 || sector >= CARD_SECTORS || !data)
        return 0;
    uint8_t flag;
    DeliverEvent(HW_CARD, card_transfer(slot, command, sector, data, &flag));
    return 1;
}

/* B0:4F _card_read(port, sector, dst) */
int card_read(uint32_t port, uint32_t sector, uint8_t *dst)
{
    return sector_call(port, sector, dst, CARD_READ);
}

/* B0:4E _card_write(port, sector, src) */
int card_write(uint32_t port, uint32_t sector, const uint8_t *src)
{
    return sector_call(port, sector, (uint8_t *)src, CARD_WRITE);
}

/* Reads the card's header: EvSpIOE for a formatted card, EvSpNEW for one
   just inserted (unless B0:50 allowed it), else its failure. */
static uint32_t check_card(int slot, int report_new)
{
    uint8_t flag = 0;
    uint32_t result = card_transfer(slot, CARD_READ, 0, frame, &flag);
    if (result == EV_IOE && (frame[0] != 'M' || frame[1] != 'C'))
        result = EV_ERROR;
    if (result == EV_IOE && report_new && (flag & FLAG_NEW) && !new_card_allowed)
        result = EV_NEW;
    new_card_allowed = 0;
    return result;
}

static int check_call(uint32_t port, uint32_t class_id, int report_new)
{
    const int slot = slot_of(port);
    if (slot < 0)
        return 0;
    DeliverEvent(class_id, check_card(slot, report_new));
    return 1;
}

/* B0:4D _card_info_subfunc(port) */
int card_info_subfunc(uint32_t port)
{
    return check_call(port, HW_CARD, 1);
}

/* A0:AB _card_info(port) */
int card_info(uint32_t port)
{
    return check_call(port, SW_CARD, 1);
}

/* A0:AC _card_load(port) */
int card_load(uint32_t port)
{
    return check_call(port, SW_CARD, 0);
}

/* B0:50 _new_card() */
void card_allow_new(void)
{
    new_card_allowed = 1;
}

/* B0:4A InitCard(pad_enable): the pads are read on their own, whatever
   pad_enable says. */
void InitCard(uint32_t pad_enable)
{
    (void)pad_enable;
    new_card_allowed = 0;
    sio_reset();
}

/* B0:4B, B0:4C: operations finish inside their calls, so there is no
   background service to start or stop. */
int StartCard(void)
{
    return 1;
}

int StopCard(void)
{
    return 1;
}

/* B0:5C _card_status(slot), B0:5D _card_wait(slot): always ready. */
int card_status(uint32_t slot)
{
    (void)slot;
    return STATUS_READY;
}
