/*
 * Console output (A0:3C putchar, A0:3E puts, A0:3F printf; B0:3D, B0:3F).
 *
 * Each character is one byte store to the transmit register of the
 * expansion-region-2 serial port (TTY_PORT). The port is not polled: the
 * console output is a debugging aid and never waits.
 */
#include "kernel.h"

int putchar(int c)
{
    *(volatile uint8_t *)TTY_PORT = (uint8_t)c;
    return c;
}

/* Writes the string and a newline. */
int puts(const char *s)
{
    while (*s)
        putchar(*s++);
    putchar('\n');
    return 0;
}

/* Writes n in the given base, at least `width` characters wide. */
static int put_number(uint32_t n, uint32_t base, int upper, int negative,
                      int width, int zero_pad, int left)
{
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char buf[12];
    int len = 0;
    do {
        buf[len++] = digits[n % base];
        n /= base;
    } while (n);

    int total = len + negative;
    int written = 0;
    if (!left && !zero_pad) {
        for (; total < width; total++, written++)
            putchar(' ');
    }
    if (negative) {
        putchar('-');
        written++;
    }
    if (!left && zero_pad) {
        for (; total < width; total++, written++)
            putchar('0');
    }
    while (len) {
        putchar(buf[--len]);
        written++;
    }
    for (; written < width; written++)
        putchar(' ');
    return written;
}

static int put_string(const char *s, int width, int precision, int left)
{
    if (!s)
        s = "(null)";
    int len = 0;
    while (s[len] && (precision < 0 || len < precision))
        len++;
    int written = 0;
    if (!left) {
        for (; written + len < width; written++)
            putchar(' ');
    }
    for (int i = 0; i < len; i++)
        putchar(s[i]);
    written += len;
    for (; written < width; written++)
        putchar(' ');
    return written;
}

/*
 * Supports %c %s %d %i %u %x %X %p %% with the flags '-' and '0', a field
 * width, a precision for strings, and the size letters h and l (ignored:
 * every integer is 32 bits). Returns the number of characters written.
 */
int printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int written = 0;

    for (const char *p = format; *p; p++) {
        if (*p != '%') {
            putchar(*p);
            written++;
            continue;
        }
        p++;
        int left = 0, zero_pad = 0, width = 0, precision = -1;
        for (;; p++) {
            if (*p == '-')
                left = 1;
            else if (*p == '0')
                zero_pad = 1;
            else
                break;
        }
        while (*p >= '0' && *p <= '9')
            width = width * 10 + (*p++ - '0');
        if (*p == '.') {
            precision = 0;
            for (p++; *p >= '0' && *p <= '9'; p++)
                precision = precision * 10 + (*p - '0');
        }
        while (*p == 'h' || *p == 'l')
            p++;

        switch (*p) {
        case 'c':
            putchar(va_arg(args, int));
            written++;
            break;
        case 's':
            written += put_string(va_arg(args, const char *), width, precision, left);
            break;
        case 'd':
        case 'i': {
            int32_t v = va_arg(args, int32_t);
            uint32_t magnitude = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
            written += put_number(magnitude, 10, 0, v < 0, width, zero_pad, left);
            break;
        }
        case 'u':
            written += put_number(va_arg(args, uint32_t), 10, 0, 0, width, zero_pad, left);
            break;
        case 'x':
        case 'X':
            written += put_number(va_arg(args, uint32_t), 16, *p == 'X', 0, width, zero_pad, left);
            break;
        case 'p':
            written += put_number(va_arg(args, uint32_t), 16, 0, 0, 8, 1, 0);
            break;
        case '%':
            putchar('%');
            written++;
            break;
        case 0:
            p--;    /* a lone '%' at the end */
            break;
        default:
            putchar('%');
            putchar(*p);
            written += 2;
            break;
        }
    }

    va_end(args);
    return written;
}
