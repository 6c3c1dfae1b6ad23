/*
 * The shell: the program the boot code runs from RAM 0x80030000 before it
 * hands over. It only greets; returning 0 lets the boot go on. A runtime
 * that skips the boot shell returns 0 from its entry without running it.
 */
extern int shell_printf(const char *format, ...);

/* The entry must be the shell's first byte, at 0x80030000. */
int shell_main(void) __attribute__((section(".text.shell_entry")));
int shell_main(void)
{
    shell_printf("shell: nothing to show; continuing the boot\n");
    return 0;
}
