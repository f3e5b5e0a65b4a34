// The pack worker: one thread per config.yaml pack, below normal priority,
// started on first need. It writes queued texture dumps (always before any
// decode) and decodes replacement images for the image cache. All its
// queues and the cache live in the pack under pack->worker_lock.
#pragma once
#include "hd_textures/workers/pack_images.h"

#include <string>

struct YamlTexturePack;

// Starts the worker; the caller holds worker_lock and has seen that no
// worker runs. Throws std::system_error when the thread cannot be made.
void start_pack_worker(YamlTexturePack* pack);
// The pack's end: sets worker_stop, wakes everyone and joins. The worker
// writes every dump still queued and drops queued decodes first.
void stop_pack_worker(YamlTexturePack* pack);
// Queues one dump, starting the worker when needed. False with the reason
// in *error when the worker cannot be started.
bool pack_worker_queue_dump(YamlTexturePack* pack, DumpJob job, std::string* error);

// The dump requests' way in: waits while 8 jobs or 32 MiB of images are
// queued, and refuses (false, the writer's text) once a dump has failed.
bool pack_worker_queue_dump_paced(YamlTexturePack* pack, DumpJob job, std::string* error);

// For tests: the next `count` starts fail as a failed thread creation does.
void pack_worker_fail_starts_for_tests(int count);
