/*
 * What the ROM's C files share: the hand-over helpers in start.S, the
 * CD-ROM driver (cdrom.c) and the disc boot (disc_boot.c).
 *
 * ROM code keeps no variables: everything it needs lives on the boot stack.
 */
#ifndef BIOS_ROM_H
#define BIOS_ROM_H

#include <stdint.h>

#include "layout.h"

#define REG8(addr)  (*(volatile uint8_t *)(addr))
#define IO32(addr)  (*(volatile uint32_t *)(addr))

#define SECTOR_SIZE 2048u

/* start.S */
extern int rom_printf(const char *format, ...);
extern void rom_idle(void) __attribute__((noreturn));
/* Enters a program at pc with that gp and sp, a0 = a1 = 0, interrupts off
   and ra = rom_program_returned. */
extern void rom_enter_program(uint32_t pc, uint32_t gp, uint32_t sp) __attribute__((noreturn));

/* disc_boot.c: boots the program SYSTEM.CNF names; on any failure it
   prints why and idles. */
void rom_disc_boot(void) __attribute__((noreturn));

/* ---- cdrom.c ---- */

/* One response of the drive: the interrupt that carried it (1-5, 0 when
   the drive did not answer in time) and its bytes. */
struct cd_reply {
    uint32_t irq;
    uint32_t count;
    uint8_t bytes[16];
};

#define CD_IRQ_NONE         0   /* no answer before the wait ran out */
#define CD_IRQ_DATA_READY   1
#define CD_IRQ_COMPLETE     2
#define CD_IRQ_ACKNOWLEDGE  3
#define CD_IRQ_ERROR        5

#define CD_CMD_GETSTAT      0x01
#define CD_CMD_SETLOC       0x02
#define CD_CMD_READN        0x06
#define CD_CMD_PAUSE        0x09
#define CD_CMD_INIT         0x0A
#define CD_CMD_SETMODE      0x0E

/* Mode byte: double speed, 2,048-byte sectors. */
#define CD_MODE_DOUBLE_SPEED 0x80

/* Sends a command and waits for its first response (INT3, or INT5 on an
   error); returns that interrupt's number. */
uint32_t cd_command(uint32_t command, const uint8_t *params, uint32_t count, struct cd_reply *reply);
/* Waits for the second response of the last command (INT2, or INT5). */
uint32_t cd_complete(struct cd_reply *reply);

/* Resets the drive, reads its status byte into *status and, with a disc
   in, selects double speed and 2,048-byte sectors; 1 when the drive did
   not answer. */
int cd_start(uint8_t *status);

/*
 * Reads whole sectors from `lba` on into dest until `bytes` bytes are
 * there: a last sector that would pass that end goes through `spare`
 * (2,048 bytes, word-aligned) and only its leading part is copied. dest
 * must be word-aligned; data moves by DMA channel 3. Returns 0, or 1 with
 * the reply that ended the read in *failure (irq 0: the drive went quiet).
 */
int cd_read(uint32_t lba, uint8_t *dest, uint32_t bytes, uint8_t *spare, struct cd_reply *failure);

#endif
