// What the pack worker's loop calls in the image cache.
#pragma once
#include "platform/types.h"

struct YamlTexturePack;

// Decodes the image of one queued key and stores the result in its slot;
// called by the worker without worker_lock held. Never throws.
void run_replacement_decode(YamlTexturePack* pack, u64 key);
