/* printf (A:3F): d i u x X o c s p, with the flags '-', '0', '+', ' ' and
   '#', a width and a precision (either may be '*'), and the 'l', 'h' and
   'L' size letters, which change nothing on this 32-bit machine. As in the
   console's printf, flags, width, precision and size letters may come in
   any order before the conversion letter ("%2-d" is "%-2d"). Output goes
   to standard output in pieces of up to 64 bytes. */
#include "services.h"

typedef struct Out {
    char buf[64];
    u32 used;
    int total;
} Out;

static void out_flush(Out* o) {
    if (o->used) file_write(1, o->buf, o->used);
    o->used = 0;
}

static void out_char(Out* o, char c) {
    if (o->used == sizeof o->buf) out_flush(o);
    o->buf[o->used++] = c;
    o->total++;
}

static void out_repeat(Out* o, char c, int n) {
    while (n-- > 0) out_char(o, c);
}

/* Digits of v in base (lowest first); returns their count. */
static int to_digits(u32 v, u32 base, int upper, char* digits) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    int n = 0;
    do {
        digits[n++] = set[v % base];
        v /= base;
    } while (v);
    return n;
}

typedef struct Spec {
    int left, zero, plus, space, alternate;
    int width, precision;   /* precision -1: none */
} Spec;

/* The sign or prefix before the digits: '-', '+' or ' ' for signed
   conversions, "0x" / "0X" for '#' with a non-zero hexadecimal value. */
static void put_number(Out* o, const Spec* sp, u32 magnitude, int negative, int is_signed, u32 base, int upper) {
    char digits[12];
    int n = to_digits(magnitude, base, upper, digits);
    if (sp->precision == 0 && magnitude == 0) n = 0;
    int zeros = sp->precision > n ? sp->precision - n : 0;
    /* '#' with octal makes the first digit a 0. */
    if (sp->alternate && base == 8 && zeros == 0 && (n == 0 || digits[n - 1] != '0')) zeros = 1;
    const char* prefix = "";
    if (negative) prefix = "-";
    else if (is_signed && sp->plus) prefix = "+";
    else if (is_signed && sp->space) prefix = " ";
    else if (sp->alternate && base == 16 && magnitude != 0) prefix = upper ? "0X" : "0x";
    int prefix_len = 0;
    while (prefix[prefix_len]) ++prefix_len;
    const int len = n + zeros + prefix_len;
    const int pad = sp->width > len ? sp->width - len : 0;
    /* A precision turns the '0' flag off, as in C. */
    const int zero_pad = sp->zero && !sp->left && sp->precision < 0;
    if (!sp->left && !zero_pad) out_repeat(o, ' ', pad);
    for (int i = 0; i < prefix_len; ++i) out_char(o, prefix[i]);
    if (zero_pad) out_repeat(o, '0', pad);
    out_repeat(o, '0', zeros);
    while (n) out_char(o, digits[--n]);
    if (sp->left) out_repeat(o, ' ', pad);
}

static void put_text(Out* o, const Spec* sp, const char* s, int n) {
    const int pad = sp->width > n ? sp->width - n : 0;
    if (!sp->left) out_repeat(o, ' ', pad);
    for (int i = 0; i < n; ++i) out_char(o, s[i]);
    if (sp->left) out_repeat(o, ' ', pad);
}

/* Flags, width, precision and size letters up to the conversion letter,
   in any order; a '0' is a flag unless it continues a number. */
static const char* parse_spec(const char* fmt, Spec* sp, va_list* ap) {
    int in_precision = 0, in_number = 0;
    for (;; ++fmt) {
        const char c = *fmt;
        if ((c >= '1' && c <= '9') || (c == '0' && in_number)) {
            int* field = in_precision ? &sp->precision : &sp->width;
            if (!in_number) *field = 0;
            *field = *field * 10 + (c - '0');
            in_number = 1;
            continue;
        }
        in_number = 0;
        if (c == '-') sp->left = 1;
        else if (c == '0') {
            if (in_precision) sp->precision = 0;
            else sp->zero = 1;
        } else if (c == '+') sp->plus = 1;
        else if (c == ' ') sp->space = 1;
        else if (c == '#') sp->alternate = 1;
        else if (c == '.') {
            in_precision = 1;
            sp->precision = 0;
        } else if (c == '*') {
            const int v = va_arg(*ap, int);
            if (in_precision) sp->precision = v < 0 ? -1 : v;
            else if (v < 0) {
                sp->left = 1;
                sp->width = -v;
            } else {
                sp->width = v;
            }
        } else if (c != 'l' && c != 'h' && c != 'L') {
            return fmt;
        }
    }
}

int bios_vprintf(const char* fmt, va_list ap) {
    Out o;
    o.used = 0;
    o.total = 0;
    if (!fmt) return 0;
    while (*fmt) {
        if (*fmt != '%') {
            out_char(&o, *fmt++);
            continue;
        }
        ++fmt;
        Spec sp = {0, 0, 0, 0, 0, 0, -1};
        fmt = parse_spec(fmt, &sp, &ap);
        const char c = *fmt;
        if (!c) break;
        ++fmt;
        switch (c) {
        case 'd':
        case 'i': {
            const s32 v = va_arg(ap, s32);
            put_number(&o, &sp, v < 0 ? (u32)-v : (u32)v, v < 0, 1, 10, 0);
            break;
        }
        case 'u': put_number(&o, &sp, va_arg(ap, u32), 0, 0, 10, 0); break;
        case 'x': put_number(&o, &sp, va_arg(ap, u32), 0, 0, 16, 0); break;
        case 'X': put_number(&o, &sp, va_arg(ap, u32), 0, 0, 16, 1); break;
        case 'o': put_number(&o, &sp, va_arg(ap, u32), 0, 0, 8, 0); break;
        case 'p':
            if (sp.precision < 0) sp.precision = 8;
            sp.alternate = 0;
            put_number(&o, &sp, va_arg(ap, u32), 0, 0, 16, 0);
            break;
        case 'c': {
            const char ch = (char)va_arg(ap, int);
            put_text(&o, &sp, &ch, 1);
            break;
        }
        case 's': {
            const char* s = va_arg(ap, const char*);
            if (!s) s = "(null)";
            int n = 0;
            while (s[n] && (sp.precision < 0 || n < sp.precision)) ++n;
            put_text(&o, &sp, s, n);
            break;
        }
        default: out_char(&o, c); break;   /* "%%" and unknown letters print themselves */
        }
    }
    out_flush(&o);
    return o.total;
}

int bios_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = bios_vprintf(fmt, ap);
    va_end(ap);
    return n;
}
