/*
 * The boot sequence, run from ROM after the reset vector.
 *
 * ROM code keeps no variables (the ROM cannot be written): only its stack.
 * It reaches the kernel and the shell, which are linked at RAM addresses
 * outside the ROM's 256 MiB jump region, through long calls.
 */
#include <stdint.h>

#include "layout.h"

/* Linker script symbols: where the kernel window and the shell are carried
   in ROM, and where they go. */
extern uint32_t __kernel_rom[], __kernel_ram[];
extern uint32_t __shell_rom[], __shell_ram[], __shell_size[];

/* In RAM once copied. */
extern void kernel_init(void) __attribute__((long_call));
extern int shell_main(void) __attribute__((long_call));

/* start.S */
extern void boot_handover(void) __attribute__((noreturn));
extern int rom_printf(const char *format, ...);

/* Memory control: the bus timings and the RAM size, as the console's
   hardware expects them set before RAM and the devices are used. */
static const uint32_t memory_control[][2] = {
    { 0xBF801000, 0x1F000000 },  /* expansion 1 base    */
    { 0xBF801004, 0x1F802000 },  /* expansion 2 base    */
    { 0xBF801008, 0x0013243F },  /* expansion 1 timing  */
    { 0xBF80100C, 0x00003022 },  /* expansion 3 timing  */
    { 0xBF801010, 0x0013243F },  /* BIOS ROM timing     */
    { 0xBF801014, 0x200931E1 },  /* SPU timing          */
    { 0xBF801018, 0x00020843 },  /* CD-ROM timing       */
    { 0xBF80101C, 0x00070777 },  /* expansion 2 timing  */
    { 0xBF801020, 0x00031125 },  /* common delay        */
    { 0xBF801060, 0x00000B88 },  /* RAM size: 2 MiB     */
};

static void copy_words(volatile uint32_t *dst, const uint32_t *src, uint32_t bytes)
{
    for (uint32_t i = 0; i < bytes / 4; i++)
        dst[i] = src[i];
}

static void write_sr(uint32_t value)
{
    __asm__ volatile("mtc0 %0, $12" : : "r"(value));
}

void rom_boot(void) __attribute__((noreturn));
void rom_boot(void)
{
    for (unsigned i = 0; i < sizeof memory_control / sizeof memory_control[0]; i++)
        *(volatile uint32_t *)memory_control[i][0] = memory_control[i][1];

    /* The kernel: the whole window, so that its variables start at zero. */
    copy_words(__kernel_ram, __kernel_rom, KERNEL_WINDOW_SIZE);
    kernel_init();

    /* Exceptions now go to the kernel's vector at 0x80000080. Interrupts
       stay disabled until a program enables them. */
    write_sr(SR_CU2 | SR_IM2);

    rom_printf("Velmorant open BIOS\n");

    /* The shell returns 0 to go on booting. */
    copy_words(__shell_ram, __shell_rom, (uint32_t)__shell_size);
    shell_main();

    boot_handover();
}
