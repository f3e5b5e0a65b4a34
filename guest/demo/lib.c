/* The few library routines the game needs of its own: the compiler may
   call memcpy and memset for copies and clears, and the turns of the cube
   need a sine. */
#include "demo.h"

void* memcpy(void* d, const void* s, size_t n) {
    u8* dst = d;
    const u8* src = s;
    while (n--) *dst++ = *src++;
    return d;
}

void* memset(void* d, int c, size_t n) {
    u8* dst = d;
    while (n--) *dst++ = (u8)c;
    return d;
}

/* A quarter wave in 64 steps, 4.12 fixed point. */
static const s16 k_quarter[65] = {
    0, 101, 201, 301, 401, 501, 601, 700, 799, 897, 995, 1092, 1189,
    1285, 1380, 1474, 1567, 1660, 1751, 1842, 1931, 2019, 2106, 2191, 2276, 2359,
    2440, 2520, 2598, 2675, 2751, 2824, 2896, 2967, 3035, 3102, 3166, 3229, 3290,
    3349, 3406, 3461, 3513, 3564, 3612, 3659, 3703, 3745, 3784, 3822, 3857, 3889,
    3920, 3948, 3973, 3996, 4017, 4036, 4052, 4065, 4076, 4085, 4091, 4095, 4096,
};

/* Sine of 0..1024 (a quarter turn), interpolated between the steps. */
static int quarter(int a) {
    const int i = a >> 4, f = a & 15;
    if (i >= 64) return 4096;
    return k_quarter[i] + (((k_quarter[i + 1] - k_quarter[i]) * f) >> 4);
}

int isin(int angle) {
    const int a = angle & 4095;
    if (a < 1024) return quarter(a);
    if (a < 2048) return quarter(2048 - a);
    if (a < 3072) return -quarter(a - 2048);
    return -quarter(4096 - a);
}

int icos(int angle) { return isin(angle + 1024); }
