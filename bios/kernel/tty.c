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

/* One conversion's flags, width and precision (-1: none given). */
struct conversion {
    int left, plus, space, alt, zero;
    int width, precision;
};

static int repeat(char c, int count)
{
    for (int i = 0; i < count; i++)
        putchar(c);
    return count > 0 ? count : 0;
}

/* prefix, `zeros` zeros and the `len` characters of body, padded with
   spaces to the field width on the side the '-' flag chooses. */
static int put_field(const struct conversion *cv, const char *prefix, int zeros,
                     const char *body, int len)
{
    int prefix_len = 0;
    while (prefix[prefix_len])
        prefix_len++;
    const int fill = cv->width - (prefix_len + zeros + len);
    int written = 0;
    if (!cv->left)
        written += repeat(' ', fill);
    for (int i = 0; i < prefix_len; i++)
        putchar(prefix[i]);
    written += prefix_len + repeat('0', zeros);
    for (int i = 0; i < len; i++)
        putchar(body[i]);
    written += len;
    if (cv->left)
        written += repeat(' ', fill);
    return written;
}

/* n in the given base after the prefix: at least `precision` digits (none
   for 0 with precision 0); without a precision the '0' flag fills the
   width with zeros. */
static int put_number(const struct conversion *cv, uint32_t n, uint32_t base, int upper,
                      const char *prefix)
{
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char reversed[12], body[12];
    int len = 0;
    while (n || (len == 0 && cv->precision != 0)) {
        reversed[len++] = digits[n % base];
        n /= base;
    }
    for (int i = 0; i < len; i++)
        body[i] = reversed[len - 1 - i];
    int zeros = cv->precision - len;
    if (cv->precision < 0 && cv->zero && !cv->left) {
        int prefix_len = 0;
        while (prefix[prefix_len])
            prefix_len++;
        zeros = cv->width - prefix_len - len;
    }
    return put_field(cv, prefix, zeros > 0 ? zeros : 0, body, len);
}

static int put_signed(const struct conversion *cv, int32_t v)
{
    const uint32_t magnitude = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
    const char *sign = v < 0 ? "-" : cv->plus ? "+" : cv->space ? " " : "";
    return put_number(cv, magnitude, 10, 0, sign);
}

static int put_string(const struct conversion *cv, const char *s)
{
    if (!s)
        s = "(null)";
    int len = 0;
    while (s[len] && (cv->precision < 0 || len < cv->precision))
        len++;
    return put_field(cv, "", 0, s, len);
}

/* A width or precision: digits, or '*' taking the next argument. */
static const char *read_count(const char *p, va_list *args, int *out)
{
    if (*p == '*') {
        *out = va_arg(*args, int);
        return p + 1;
    }
    int n = 0;
    while (*p >= '0' && *p <= '9')
        n = n * 10 + (*p++ - '0');
    *out = n;
    return p;
}

/* The flags, width, precision and size letters after a '%', taken in any
   order up to the conversion letter, as the console's printf does: "%2-d"
   is a left-justified field of width 2. A '0' opens the field only before
   its width digits; a second width or precision replaces the first. */
static const char *read_conversion(const char *p, va_list *args, struct conversion *cv)
{
    *cv = (struct conversion){0, 0, 0, 0, 0, 0, -1};
    for (;;) {
        const char c = *p;
        if (c == '-')
            cv->left = 1;
        else if (c == '+')
            cv->plus = 1;
        else if (c == ' ')
            cv->space = 1;
        else if (c == '#')
            cv->alt = 1;
        else if (c == '0')
            cv->zero = 1;
        else if (c == 'h' || c == 'l')
            ;
        else if ((c >= '1' && c <= '9') || c == '*') {
            p = read_count(p, args, &cv->width);
            if (cv->width < 0) {       /* a negative '*' width means '-' */
                cv->left = 1;
                cv->width = -cv->width;
            }
            continue;
        } else if (c == '.') {
            p = read_count(p + 1, args, &cv->precision);
            if (cv->precision < 0)
                cv->precision = -1;
            continue;
        } else
            return p;
        p++;
    }
}

/*
 * Supports %c %s %d %i %u %x %X %p %% with the flags '-', '+', ' ', '#'
 * and '0', a field width and a precision (digits or '*'), and the size
 * letters h and l (ignored: every integer is 32 bits). %p prints eight hex
 * digits. Returns the number of characters written.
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
        struct conversion cv;
        p = read_conversion(p + 1, &args, &cv);
        switch (*p) {
        case 'c': {
            const char c = (char)va_arg(args, int);
            written += put_field(&cv, "", 0, &c, 1);
            break;
        }
        case 's':
            written += put_string(&cv, va_arg(args, const char *));
            break;
        case 'd':
        case 'i':
            written += put_signed(&cv, va_arg(args, int32_t));
            break;
        case 'u':
            written += put_number(&cv, va_arg(args, uint32_t), 10, 0, "");
            break;
        case 'x':
        case 'X': {
            const uint32_t v = va_arg(args, uint32_t);
            const char *prefix = cv.alt && v ? (*p == 'X' ? "0X" : "0x") : "";
            written += put_number(&cv, v, 16, *p == 'X', prefix);
            break;
        }
        case 'p':
            cv.precision = 8;
            written += put_number(&cv, va_arg(args, uint32_t), 16, 0, "");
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
