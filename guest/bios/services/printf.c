/* printf (A:3F): d i u x X o c s p with the flags '-' and '0', a width and
   a precision (either may be '*'), and the 'l' and 'h' size letters, which
   change nothing on this 32-bit machine. Output goes to standard output in
   pieces of up to 64 bytes. */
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
    int left, zero, width, precision;   /* precision -1: none */
} Spec;

static void put_number(Out* o, const Spec* sp, u32 magnitude, int negative, u32 base, int upper) {
    char digits[12];
    int n = to_digits(magnitude, base, upper, digits);
    if (sp->precision == 0 && magnitude == 0) n = 0;
    const int zeros = sp->precision > n ? sp->precision - n : 0;
    const int len = n + zeros + negative;
    const int pad = sp->width > len ? sp->width - len : 0;
    /* A precision turns the '0' flag off, as in C. */
    const int zero_pad = sp->zero && !sp->left && sp->precision < 0;
    if (!sp->left && !zero_pad) out_repeat(o, ' ', pad);
    if (negative) out_char(o, '-');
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
        Spec sp = {0, 0, 0, -1};
        for (;; ++fmt) {
            if (*fmt == '-') sp.left = 1;
            else if (*fmt == '0') sp.zero = 1;
            else break;
        }
        if (*fmt == '*') {
            sp.width = va_arg(ap, int);
            if (sp.width < 0) {
                sp.left = 1;
                sp.width = -sp.width;
            }
            ++fmt;
        } else {
            while (*fmt >= '0' && *fmt <= '9') sp.width = sp.width * 10 + (*fmt++ - '0');
        }
        if (*fmt == '.') {
            ++fmt;
            sp.precision = 0;
            if (*fmt == '*') {
                sp.precision = va_arg(ap, int);
                ++fmt;
            } else {
                while (*fmt >= '0' && *fmt <= '9') sp.precision = sp.precision * 10 + (*fmt++ - '0');
            }
        }
        while (*fmt == 'l' || *fmt == 'h') ++fmt;
        const char c = *fmt;
        if (!c) break;
        ++fmt;
        switch (c) {
        case 'd':
        case 'i': {
            const s32 v = va_arg(ap, s32);
            put_number(&o, &sp, v < 0 ? (u32)-v : (u32)v, v < 0, 10, 0);
            break;
        }
        case 'u': put_number(&o, &sp, va_arg(ap, u32), 0, 10, 0); break;
        case 'x': put_number(&o, &sp, va_arg(ap, u32), 0, 16, 0); break;
        case 'X': put_number(&o, &sp, va_arg(ap, u32), 0, 16, 1); break;
        case 'o': put_number(&o, &sp, va_arg(ap, u32), 0, 8, 0); break;
        case 'p':
            if (sp.precision < 0) sp.precision = 8;
            put_number(&o, &sp, va_arg(ap, u32), 0, 16, 0);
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
