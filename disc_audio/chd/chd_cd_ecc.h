// Rebuilding the parts of a CD data sector that the CHD CD codecs strip:
// the sync pattern and the P and Q parity (Reed-Solomon product code over
// GF(2^8), polynomial 0x11D, covering bytes 12..2075, then P as well).
#pragma once
#include "platform/types.h"

// Writes the 12-byte sync pattern at 0 and the P (2076..2247) and Q
// (2248..2351) parity of a 2352-byte sector. Mode 1 parity covers the
// header; Mode 2 (mode byte 2, Form 1) parity takes the header as zeros.
void chd_cd_rebuild_sync_and_ecc(u8* sector);
