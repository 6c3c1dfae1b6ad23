/*
 * A title that reads two sectors of its own disc again and again without
 * BIOS calls, byte by byte from the drive's data port, and keeps the CRC-32
 * of each sector's user data as the last pass read it: what the emulated
 * drive delivers, disc changes of a mod plan included; also the sectors a
 * host asks for and the last track of the table of contents. The drive is
 * polled with every interrupt masked.
 */

#include <stdint.h>

#include "discread.h"
#include "guest_cd.h"

#define I_MASK CD_IO32(0xBF801074u)
#define USER_BYTES 2048u

static uint32_t crc32_of(const uint8_t *data, uint32_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < length; i++) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

/* One sector's user data into `out`; 0 on success. */
static int read_sector(uint32_t lba, uint8_t *out)
{
    if (cd_start_reading(lba))
        return 1;
    const int ready = cd_next_irq() == IRQ_DATA_READY;
    if (ready) {
        cd_select_index(0);
        CD_REG8(CD_PORT3) = CD_REQUEST_DATA;
        for (uint32_t i = 0; i < USER_BYTES; i++)
            out[i] = CD_REG8(CD_PORT2);
        cd_select_index(0);
        CD_REG8(CD_PORT3) = 0;
    }
    cd_acknowledge();
    cd_stop_reading();
    return !ready;
}

#define CMD_GETTN 0x13u

/* The last track number of the table of contents, 0 when unanswered. */
static uint32_t last_track(void)
{
    struct cd_reply reply;
    cd_issue(CMD_GETTN, 0, 0);
    cd_take_reply(&reply);
    cd_acknowledge();
    if (reply.irq != IRQ_ACKNOWLEDGE || reply.count < 3)
        return 0;
    return (reply.bytes[2] >> 4) * 10u + (reply.bytes[2] & 15u);
}

static uint8_t sector[USER_BYTES];

/* The sectors of the host's request, if any. */
static void read_requested(volatile uint32_t *result)
{
    const volatile uint32_t *request = (const volatile uint32_t *)DISCREAD_REQUEST_ADDRESS;
    const uint32_t count = request[0] < DISCREAD_EXTRA_MAX ? request[0] : DISCREAD_EXTRA_MAX;
    for (uint32_t i = 0; i < count; i++) {
        if (read_sector(request[1 + i], sector))
            result[DISCREAD_R_EXTRA_FAILURES]++;
        else
            result[DISCREAD_R_EXTRA_CRC + i] = crc32_of(sector, USER_BYTES);
    }
}

int main(void)
{
    volatile uint32_t *result = (volatile uint32_t *)DISCREAD_RESULT_ADDRESS;
    I_MASK = 0;
    result[DISCREAD_R_FAILURES] = 0;
    result[DISCREAD_R_EXTRA_FAILURES] = 0;
    for (uint32_t pass = 1;; pass++) {
        for (uint32_t i = 0; i < DISCREAD_SECTORS; i++) {
            if (read_sector(DISCREAD_FIRST_LBA + i, sector))
                result[DISCREAD_R_FAILURES]++;
            else
                result[DISCREAD_R_CRC + i] = crc32_of(sector, USER_BYTES);
        }
        read_requested(result);
        result[DISCREAD_R_LAST_TRACK] = last_track();
        result[DISCREAD_R_PASSES] = pass;
    }
}
