// The slow form of the MAC accumulation, for translations large enough
// that a partial sum can leave the 44-bit accumulator.
#include "devices/gte_math.h"

s64 gte_row_checked(u32& flag, u32 row, s64 acc, s64 p0, s64 p1, s64 p2) {
    GteOp op{};
    acc = gte_acc(op, row, acc + p0);
    acc = gte_acc(op, row, acc + p1);
    acc = gte_acc(op, row, acc + p2);
    flag |= op.flag;
    return acc;
}
