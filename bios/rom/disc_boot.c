/*
 * Booting from the disc, when no program waits in the hand-over block.
 *
 *  1. The drive is reset (Init) and asked for its status: the lid open or
 *     no disc ends the boot here.
 *  2. Sector 16 holds the ISO 9660 primary volume descriptor; its root
 *     directory record gives the root directory's extent.
 *  3. SYSTEM.CNF in the root directory names the program (BOOT) and may
 *     set TCB, EVENT and STACK, all in hexadecimal. A disc without it does
 *     not boot.
 *  4. The program, a PS-X EXE found by its path, is read: its 2,048-byte
 *     header first, then its image straight to the load address. Its .bss
 *     is cleared and it is entered with the header's gp and the stack
 *     (STACK from SYSTEM.CNF, else the header's stack, else 0x801FFFF0).
 *
 * Every failure prints one line on the TTY, leaves its code in the boot
 * report (layout.h) and idles in rom_idle.
 */
#include "rom.h"

#define ISO_PVD_LBA         16
#define ISO_ROOT_RECORD     156     /* in the primary volume descriptor */
#define DIR_EXTENT          2
#define DIR_SIZE            10
#define DIR_FLAGS           25
#define DIR_ID_LENGTH       32
#define DIR_ID              33
#define DIR_FLAG_DIRECTORY  0x02

#define BOOT_PATH_MAX       64
#define DIRECTORY_DEPTH_MAX 8
#define KSEG0               0x80000000u
#define PHYS_MASK           0x1FFFFFFFu

/* Prints why the boot stops, leaves the code in the boot report and idles. */
#define STOP(code, ...)             \
    do {                            \
        rom_printf(__VA_ARGS__);    \
        report_stop(code);          \
    } while (0)

struct iso_entry {
    uint32_t lba;
    uint32_t size;
    uint32_t is_directory;
};

/* What SYSTEM.CNF says. */
struct boot_config {
    char boot[BOOT_PATH_MAX];
    uint32_t tcb, event, stack;
    uint32_t has_tcb, has_event, has_stack;
};

static void __attribute__((noreturn)) report_stop(uint32_t code)
{
    volatile uint32_t *report = (volatile uint32_t *)(KSEG0 | BOOT_REPORT);
    report[BOOT_REPORT_CODE_OFF / 4] = code;
    report[BOOT_REPORT_MAGIC_OFF / 4] = BOOT_REPORT_MAGIC;
    rom_idle();
}

/* A byte at a time: fields of directory records are not word-aligned, and
   the ROM keeps clear of the unaligned LWL/LWR. */
static uint32_t le32(const uint8_t *p)
{
    const volatile uint8_t *b = p;
    return b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

static int same_bytes(const uint8_t *a, const char *b, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++) {
        if (a[i] != (uint8_t)b[i])
            return 0;
    }
    return 1;
}

static char upper(char c)
{
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

static int is_blank(char c)
{
    return c == ' ' || c == '\t';
}

static int is_separator(char c)
{
    return c == '\\' || c == '/';
}

/* Reads or stops with the drive's answer. */
static void read_or_stop(uint32_t lba, uint8_t *dest, uint32_t bytes, uint8_t *spare)
{
    struct cd_reply failure;
    if (cd_read(lba, dest, bytes, spare, &failure) == 0)
        return;
    if (failure.irq == CD_IRQ_NONE)
        STOP(BOOT_STOP_DRIVE_QUIET,
             "boot: the CD-ROM drive stopped answering while reading sector %d; idling\n", lba);
    STOP(BOOT_STOP_READ_FAILED, "boot: reading sector %d failed (INT%d, %02x %02x); idling\n", lba, failure.irq,
         failure.count > 0 ? failure.bytes[0] : 0, failure.count > 1 ? failure.bytes[1] : 0);
}

/* The length of a name up to its version (";1"), without the dot ISO 9660
   leaves after a name that has no extension. */
static uint32_t name_length(const char *name, uint32_t length)
{
    uint32_t n = 0;
    while (n < length && name[n] != ';')
        n++;
    if (n > 0 && name[n - 1] == '.')
        n--;
    return n;
}

static int same_name(const uint8_t *id, uint32_t id_length, const char *name, uint32_t length)
{
    const uint32_t a = name_length((const char *)id, id_length);
    const uint32_t b = name_length(name, length);
    if (a != b)
        return 0;
    for (uint32_t i = 0; i < a; i++) {
        if (upper((char)id[i]) != upper(name[i]))
            return 0;
    }
    return 1;
}

/* Looks `name` up in a directory, a sector at a time through `buffer`. */
static int find_in_directory(const struct iso_entry *dir, const char *name, uint32_t length,
                             struct iso_entry *out, uint8_t *buffer)
{
    for (uint32_t offset = 0; offset < dir->size; offset += SECTOR_SIZE) {
        read_or_stop(dir->lba + offset / SECTOR_SIZE, buffer, SECTOR_SIZE, buffer);
        uint32_t at = 0;
        /* A record never crosses a sector; a zero length ends the sector. */
        while (at + DIR_ID < SECTOR_SIZE && buffer[at] != 0) {
            const uint8_t *record = buffer + at;
            const uint32_t record_length = record[0];
            const uint32_t id_length = record[DIR_ID_LENGTH];
            if (at + record_length > SECTOR_SIZE || DIR_ID + id_length > record_length)
                break;
            /* The directory itself and its parent have one-byte ids 0 and 1. */
            const int self_or_parent = id_length == 1 && record[DIR_ID] <= 1;
            if (!self_or_parent && same_name(record + DIR_ID, id_length, name, length)) {
                out->lba = le32(record + DIR_EXTENT);
                out->size = le32(record + DIR_SIZE);
                out->is_directory = (record[DIR_FLAGS] & DIR_FLAG_DIRECTORY) != 0;
                return 1;
            }
            at += record_length;
        }
    }
    return 0;
}

/* Follows a path such as "cdrom:\DIR\FILE.EXE;1" from the root directory
   to a file. */
static int find_path(const struct iso_entry *root, const char *path, struct iso_entry *out, uint8_t *buffer)
{
    const char *p = path;
    for (const char *q = path; *q; q++) {
        if (*q == ':') {
            p = q + 1;
            break;
        }
    }
    struct iso_entry dir = *root;
    for (int depth = 0; depth < DIRECTORY_DEPTH_MAX; depth++) {
        while (is_separator(*p))
            p++;
        uint32_t length = 0;
        while (p[length] && !is_separator(p[length]))
            length++;
        if (length == 0 || !find_in_directory(&dir, p, length, out, buffer))
            return 0;
        if (!p[length])
            return !out->is_directory;
        if (!out->is_directory)
            return 0;
        dir = *out;
        p += length;
    }
    return 0;
}

static uint32_t parse_hex(const char *text, uint32_t length)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < length; i++) {
        const char c = upper(text[i]);
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = (uint32_t)(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = (uint32_t)(c - 'A' + 10);
        else
            break;
        value = value << 4 | digit;
    }
    return value;
}

static int key_is(const char *key, uint32_t length, const char *name)
{
    uint32_t i = 0;
    for (; i < length && name[i]; i++) {
        if (upper(key[i]) != name[i])
            return 0;
    }
    return i == length && !name[i];
}

/* "KEY = VALUE" lines; unknown keys and malformed lines are skipped. */
static void parse_config(const char *text, uint32_t length, struct boot_config *config)
{
    uint32_t i = 0;
    while (i < length) {
        while (i < length && is_blank(text[i]))
            i++;
        const uint32_t key = i;
        while (i < length && text[i] != '=' && !is_blank(text[i]) && text[i] != '\r' && text[i] != '\n')
            i++;
        const uint32_t key_length = i - key;
        while (i < length && is_blank(text[i]))
            i++;
        if (i < length && text[i] == '=') {
            i++;
            while (i < length && is_blank(text[i]))
                i++;
            const uint32_t value = i;
            while (i < length && !is_blank(text[i]) && text[i] != '\r' && text[i] != '\n')
                i++;
            const uint32_t value_length = i - value;
            if (key_is(text + key, key_length, "BOOT") && value_length < BOOT_PATH_MAX) {
                for (uint32_t k = 0; k < value_length; k++)
                    config->boot[k] = text[value + k];
                config->boot[value_length] = 0;
            } else if (key_is(text + key, key_length, "TCB")) {
                config->tcb = parse_hex(text + value, value_length);
                config->has_tcb = 1;
            } else if (key_is(text + key, key_length, "EVENT")) {
                config->event = parse_hex(text + value, value_length);
                config->has_event = 1;
            } else if (key_is(text + key, key_length, "STACK")) {
                config->stack = parse_hex(text + value, value_length);
                config->has_stack = 1;
            }
        }
        while (i < length && text[i] != '\n')
            i++;
        i++;
    }
}

/* Reads SYSTEM.CNF into *config; 0 when the disc has none. */
static int read_config(const struct iso_entry *root, struct boot_config *config, uint8_t *buffer)
{
    struct iso_entry file;
    config->boot[0] = 0;
    config->tcb = config->event = config->stack = 0;
    config->has_tcb = config->has_event = config->has_stack = 0;
    if (!find_in_directory(root, "SYSTEM.CNF", 10, &file, buffer) || file.is_directory)
        return 0;
    read_or_stop(file.lba, buffer, SECTOR_SIZE, buffer);
    uint32_t length = 0;
    while (length < file.size && length < SECTOR_SIZE && buffer[length])
        length++;
    parse_config((const char *)buffer, length, config);
    return 1;
}

static void __attribute__((noreturn))
load_and_enter(const struct iso_entry *file, const struct boot_config *config, uint8_t *buffer)
{
    const char *name = config->boot;
    if (file->size < EXE_HEADER_SIZE)
        STOP(BOOT_STOP_NOT_EXE, "boot: %s is not a PS-X EXE (%d bytes); idling\n", name, file->size);
    read_or_stop(file->lba, buffer, SECTOR_SIZE, buffer);
    if (!same_bytes(buffer, "PS-X EXE", 8))
        STOP(BOOT_STOP_NOT_EXE, "boot: %s is not a PS-X EXE; idling\n", name);

    const uint32_t pc = le32(buffer + EXE_PC);
    const uint32_t gp = le32(buffer + EXE_GP);
    const uint32_t load = le32(buffer + EXE_LOAD_ADDR);
    const uint32_t size = le32(buffer + EXE_LOAD_SIZE);
    const uint32_t bss = le32(buffer + EXE_BSS_ADDR);
    const uint32_t bss_size = le32(buffer + EXE_BSS_SIZE);
    const uint32_t stack_addr = le32(buffer + EXE_STACK_ADDR);
    const uint32_t stack_size = le32(buffer + EXE_STACK_SIZE);

    const uint32_t phys = load & PHYS_MASK;
    const uint32_t bss_phys = bss & PHYS_MASK;
    if ((load & 3) || phys < KERNEL_RAM_HI || phys >= DISC_LOAD_LIMIT || size > DISC_LOAD_LIMIT - phys)
        STOP(BOOT_STOP_NO_ROOM, "boot: %s does not fit in RAM (%d bytes at %08x); idling\n", name, size, load);
    if (size > file->size - EXE_HEADER_SIZE)
        STOP(BOOT_STOP_SHORT, "boot: %s is shorter than its header says (%d bytes); idling\n", name, size);
    if (bss_size && (bss_phys < KERNEL_RAM_HI || bss_phys >= DISC_LOAD_LIMIT ||
                     bss_size > DISC_LOAD_LIMIT - bss_phys))
        STOP(BOOT_STOP_NO_ROOM, "boot: the .bss of %s does not fit in RAM (%d bytes at %08x); idling\n", name,
             bss_size, bss);

    rom_printf("boot: loading %s: %d bytes at %08x\n", name, size, load);
    read_or_stop(file->lba + 1, (uint8_t *)(KSEG0 | phys), size, buffer);

    if (((bss_phys | bss_size) & 3) == 0) {
        volatile uint32_t *w = (volatile uint32_t *)(KSEG0 | bss_phys);
        for (uint32_t i = 0; i < bss_size / 4; i++)
            w[i] = 0;
    } else {
        volatile uint8_t *b = (volatile uint8_t *)(KSEG0 | bss_phys);
        for (uint32_t i = 0; i < bss_size; i++)
            b[i] = 0;
    }

    uint32_t sp = HANDOVER_DEFAULT_SP;
    if (config->has_stack && config->stack)
        sp = config->stack;
    else if (stack_addr)
        sp = stack_addr + stack_size;

    rom_printf("boot: entering the program at %08x\n", pc);
    rom_enter_program(pc, gp, sp);
}

void rom_disc_boot(void)
{
    uint8_t buffer[SECTOR_SIZE] __attribute__((aligned(4)));
    struct boot_config config;
    struct iso_entry root, file;
    uint8_t status = 0;

    rom_printf("boot: no program in the hand-over block; booting from the disc\n");
    if (cd_start(&status) != 0)
        STOP(BOOT_STOP_NO_DRIVE, "boot: the CD-ROM drive does not answer; idling\n");
    if (status & CD_STAT_SHELL_OPEN)
        STOP(BOOT_STOP_NO_DISC, "boot: no disc in the CD-ROM drive; idling\n");

    read_or_stop(ISO_PVD_LBA, buffer, SECTOR_SIZE, buffer);
    if (buffer[0] != 1 || !same_bytes(buffer + 1, "CD001", 5))
        STOP(BOOT_STOP_NO_VOLUME, "boot: the disc has no ISO 9660 volume descriptor; idling\n");
    root.lba = le32(buffer + ISO_ROOT_RECORD + DIR_EXTENT);
    root.size = le32(buffer + ISO_ROOT_RECORD + DIR_SIZE);
    root.is_directory = 1;

    if (!read_config(&root, &config, buffer))
        STOP(BOOT_STOP_NO_CONFIG, "boot: no SYSTEM.CNF on the disc; idling\n");
    if (!config.boot[0])
        STOP(BOOT_STOP_NO_BOOT_LINE, "boot: SYSTEM.CNF names no BOOT program; idling\n");
    rom_printf("boot: SYSTEM.CNF: BOOT = %s\n", config.boot);
    if ((config.has_tcb && config.tcb != KERNEL_THREADS) || (config.has_event && config.event != KERNEL_EVENTS))
        rom_printf("boot: SYSTEM.CNF asks for TCB 0x%x, EVENT 0x%x; the kernel keeps %d threads, %d events\n",
                   config.tcb, config.event, KERNEL_THREADS, KERNEL_EVENTS);
    if (!find_path(&root, config.boot, &file, buffer))
        STOP(BOOT_STOP_NO_PROGRAM, "boot: %s is not on the disc; idling\n", config.boot);
    load_and_enter(&file, &config, buffer);
}
