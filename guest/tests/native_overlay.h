/* Addresses of the overlay functions of native_overlay.S, shared with the
   hand-written native module that the native-tier tests build for them
   (tests/native_tier/data/modules/fixture_overlay.c). */
#define OV_EXACT     0x80100400   /* v0 = a0 + sum of (a1..1) + a1, a loop */
#define OV_EXACT_LEN 0x20
#define OV_SHORT     0x80100480   /* v0 = a0 * 7 */
#define OV_SHORT_LEN 0x10
#define OV_SELFMOD   0x80100500   /* stores into its own last word */
#define OV_SELFMOD_LEN 0x10
#define OV_FALLBACK  0x80100580   /* v0 = a0 + 3 */
#define OV_FALLBACK_LEN 0x0C
#define OV_CALLBACK  0x80100600   /* v0 = helper(a0) + 1 */
#define OV_CALLBACK_LEN 0x1C
#define OV_HELPER    0x80100700   /* v0 = a0 + 11; never native */
