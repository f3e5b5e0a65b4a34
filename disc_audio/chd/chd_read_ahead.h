// Read-ahead for one open CHD: while the drive reads a run of hunks in
// order, worker threads of the image decode the next few into a small
// ring of hunk buffers, so that the read which needs a hunk mostly finds
// it done. One worker starts at the first run of reads in order; another
// joins each time a read in order finds its hunk still undone, up to a
// small fixed number (no more than the machine has cores to spare). Reads
// out of order decode on the caller's thread as before and stop the
// read-ahead until the reads run in order again.
//
// A hunk decoded ahead keeps its outcome: a damaged hunk's error is handed
// to the read that asks for that hunk, never to an earlier one. Memory is
// bounded by `depth` hunk buffers and one decoder per worker. Destroying
// the reader stops and joins its threads, waiting for decodes in progress
// to end.
#pragma once
#include "disc_audio/chd/chd_reader.h"

#include <vector>

struct ChdReadAhead;

// A reader of `chd` (which must outlive it) keeping up to `depth` (1..16)
// hunks ahead; null when out of memory. No thread starts before the first
// run of reads in order.
ChdReadAhead* chd_read_ahead_create(ChdFile* chd, u32 depth);
void chd_read_ahead_destroy(ChdReadAhead* ra);  // null is fine
// Hunk `hunk` into `*buf` (resized to the hunk size when it is not; its
// storage may be exchanged with one of the reader's buffers). On error the
// contents of `*buf` are unspecified.
ChdError chd_read_ahead_take(ChdReadAhead* ra, u32 hunk, std::vector<u8>* buf);
// The worker threads running now (for tests and benchmarks).
u32 chd_read_ahead_workers(ChdReadAhead* ra);
