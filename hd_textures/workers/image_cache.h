// The decoded-image cache of a config.yaml pack. Keys are entry positions
// counted from 1. The draw path asks for a key (request), later borrows the
// pixels through a view (fetch) and gives the view back (release); the pack
// worker decodes in between. At most 512 slots and 32 queued keys; ready
// images are held within the pack's byte budget, least recently used
// evicted first. Failed decodes are silent and answer -1 until evicted.
#pragma once
#include "platform/types.h"

struct YamlTexturePack;
struct ImageHolder;

// Borrowed pixels; valid until released, even after the slot or the pack
// is gone. A zeroed view holds nothing.
struct ReplacementImageView {
    const u8* rgba;
    i32 width, height;
    i32 row_bytes;   // width x 4
    ImageHolder* holder;
};

// 1 ready, 0 queued or busy or no room this time (ask again), -1 failed or
// not decodable (bad key, ambiguous entry, zero budget, no worker).
int request_replacement_decode(YamlTexturePack* pack, u64 key);
// 1 with the view filled, 0 not ready or never requested, -1 failed.
int fetch_replacement_image(YamlTexturePack* pack, u64 key, ReplacementImageView* view);
void release_replacement_image(ReplacementImageView* view);
