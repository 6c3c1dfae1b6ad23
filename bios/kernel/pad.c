/*
 * Controllers (B0:12-16, B0:5B).
 *
 * Once started, the kernel reads both controller ports at every vertical
 * blank, from its interrupt service, into the buffers InitPad was given:
 * byte 0 is 0x00 when a pad answered and 0xFF when none did, byte 1 the
 * pad's identity (0x41 digital, 0x73 analog, ...), then its data (button
 * bytes, active low, and axes). The older B0:15 keeps its own buffers and
 * also stores a button word: pad 1 in the low half, pad 2 in the high half,
 * each in the order of the first button byte then the second, active low
 * like the bytes (a clear bit for a pressed button; a port without a pad
 * reads all ones). Programs wait until the word is no longer the 0 that
 * B0:15 leaves before the first read, then invert it.
 */
#include "kernel.h"

#define PAD_ADDRESS     0x01
#define PAD_POLL        0x42
#define PAD_BUFFER      34
#define OLD_PAD_TYPE    0x20000000u     /* B0:15 takes this or + 1 */
#define LINE_VBLANK     0x01

struct pad_port {
    uint8_t *buffer;
    uint32_t size;
};

static struct pad_port ports[2];
static uint32_t running;
static uint32_t clear_vblank;           /* B0:5B: the pad read acknowledges it */
static uint32_t *button_word;           /* B0:15's destination */
static uint32_t buttons;                /* the word of the last read */
static uint8_t old_buffers[2][PAD_BUFFER];

/* One poll of a port into `out` (at least 2 bytes): 1 when a pad answered. */
static int pad_poll(uint32_t port, uint8_t *out, uint32_t size)
{
    uint8_t reply;
    int ok = 0;
    sio_select(port);
    if (sio_transfer(PAD_ADDRESS, &reply) == SIO_ACKED &&
        sio_transfer(PAD_POLL, &out[1]) == SIO_ACKED &&
        sio_transfer(0, &reply) == SIO_ACKED) {
        ok = 1;
        uint32_t words = out[1] & 0x0F;
        uint32_t count = words ? 2 * words : 32;
        for (uint32_t i = 0; i < count; i++) {
            const int r = sio_transfer(0, &reply);
            if (2 + i < size)
                out[2 + i] = reply;
            if (r != SIO_ACKED)
                break;
        }
    }
    sio_release();
    out[0] = ok ? 0x00 : 0xFF;
    return ok;
}

/* A pad's button bytes as one active-low halfword; all ones without a pad. */
static uint32_t button_bits(const uint8_t *buffer)
{
    if (buffer[0] != 0x00)
        return 0xFFFF;
    return (uint32_t)buffer[2] << 8 | buffer[3];
}

/* Called from the interrupt service while a vertical blank is pending. */
void pad_vblank(void)
{
    if (!running || !(IO32(I_STAT) & IO32(I_MASK) & LINE_VBLANK))
        return;
    uint8_t scratch[PAD_BUFFER];
    uint32_t word = 0;
    for (uint32_t port = 0; port < 2; port++) {
        struct pad_port *p = &ports[port];
        uint8_t *out = p->buffer && p->size >= 2 ? p->buffer : scratch;
        pad_poll(port, out, out == scratch ? sizeof scratch : p->size);
        word |= button_bits(out) << (16 * port);
    }
    buttons = word;
    if (button_word)
        *button_word = word;
    if (clear_vblank)
        IO32(I_STAT) = ~(uint32_t)LINE_VBLANK;
}

/* B0:12 */
int InitPad(uint8_t *buf1, uint32_t size1, uint8_t *buf2, uint32_t size2)
{
    running = 0;
    button_word = 0;
    buttons = 0;
    ports[0].buffer = buf1;
    ports[0].size = size1;
    ports[1].buffer = buf2;
    ports[1].size = size2;
    for (uint32_t port = 0; port < 2; port++)
        if (ports[port].buffer && ports[port].size)
            ports[port].buffer[0] = 0xFF;
    sio_reset();
    return 1;
}

/* B0:13: the reads start at the next vertical blank, which is enabled, and
   so are interrupts. */
int StartPad(void)
{
    running = 1;
    IO32(I_MASK) |= LINE_VBLANK;
    sio_enable_interrupts();
    return 1;
}

/* B0:14 */
void StopPad(void)
{
    running = 0;
}

/* B0:15: InitPad and StartPad with the kernel's own buffers; the button
   word at `dest` follows every read. 0 for another type. */
int OutdatedPadInitAndStart(uint32_t type, uint32_t *dest, uint32_t unused1, uint32_t unused2)
{
    (void)unused1;
    (void)unused2;
    if ((type & ~1u) != OLD_PAD_TYPE)
        return 0;
    InitPad(old_buffers[0], PAD_BUFFER, old_buffers[1], PAD_BUFFER);
    button_word = dest;
    if (dest)
        *dest = 0;
    return StartPad();
}

/* B0:16: the button word of the last read. */
uint32_t OutdatedPadGetButtons(void)
{
    return buttons;
}

/* B0:5B */
void ChangeClearPad(uint32_t clear)
{
    clear_vblank = clear;
}
