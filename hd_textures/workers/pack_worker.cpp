/*
 * Carries texture dumps and image decodes from requesting threads to a single background thread. A
 * dump enters through queue_dump, is counted in pending_dump_bytes and leaves through write_job,
 * which gives the bytes back; decode keys go to run_replacement_decode. The slow work runs with
 * worker_lock released, so queueing stays possible meanwhile. The one condition variable
 * worker_wake serves both the worker waiting for work and paced requesters waiting for room.
 */
#include "hd_textures/workers/pack_worker.h"

#include "hd_textures/packs/yaml_pack.h"
#include "hd_textures/workers/dump_writer.h"
#include "hd_textures/workers/workers_internal.h"
#include "platform/file_publish.h"

#include <atomic>
#include <cerrno>
#include <system_error>

namespace {
std::atomic<int> s_failing_starts{0};

// One taken dump job, written outside the lock; the queue's byte count and
// the busy flag are settled whatever the outcome.
void write_job(YamlTexturePack* pack, std::unique_lock<std::mutex>& lock) {
    DumpJob job = std::move(pack->dump_queue.front());
    pack->dump_queue.pop_front();
    pack->writer_busy = 1;
    pack->worker_wake.notify_all();   // a requester waiting for room may go on
    lock.unlock();
    std::string error;
    const bool ok = write_texture_dump(job, &error);
    // The same size that queue_dump added, read before the job is emptied below, so the count
    // returns to zero once all dumps are written.
    const u64 bytes = job.image ? job.image->rgba.size() : 0;
    // Dropping the image here keeps a possibly large free outside the lock.
    job = DumpJob{};
    lock.lock();
    if (!ok) pack->writer_error.swap(error);   // no allocation under the lock
    pack->pending_dump_bytes -= bytes;
    pack->writer_busy = 0;
    lock.unlock();
    pack->worker_wake.notify_all();
    // The caller's loop expects the lock held on return.
    lock.lock();
}

void texture_dump_writer_thread(YamlTexturePack* pack) {
    platform_lower_thread_priority();
    std::unique_lock<std::mutex> lock(pack->worker_lock);
    for (;;) {
        pack->worker_wake.wait(lock, [pack] {
            return pack->worker_stop || !pack->dump_queue.empty() || !pack->decode_queue.empty();
        });
        // Dumps are tested before worker_stop, so a stop first drains them, one per pass.
        if (!pack->dump_queue.empty()) {
            write_job(pack, lock);
            continue;
        }
        if (pack->worker_stop) return;   // decodes still queued are dropped
        const u64 key = pack->decode_queue.front();
        pack->decode_queue.pop_front();
        lock.unlock();
        run_replacement_decode(pack, key);
        lock.lock();
    }
}
}  // namespace

void start_pack_worker(YamlTexturePack* pack) {
    // fetch_sub gives the value before the decrement: a count of 2 fails two starts, and the third
    // sees 0 in the load and leaves the counter alone.
    if (s_failing_starts.load() > 0 && s_failing_starts.fetch_sub(1) > 0)
        throw std::system_error(EAGAIN, std::generic_category(), "thread constructor failed");
    pack->worker = std::thread(texture_dump_writer_thread, pack);
}

void stop_pack_worker(YamlTexturePack* pack) {
    {
        std::lock_guard<std::mutex> hold(pack->worker_lock);
        pack->worker_stop = 1;
    }
    pack->worker_wake.notify_all();
    // The join needs worker_lock free, as the worker must retake it to see worker_stop. A pack
    // whose worker never started has nothing to join.
    if (pack->worker.joinable()) pack->worker.join();
}

namespace {
constexpr size_t k_paced_jobs = 8;
constexpr u64 k_paced_bytes = 32ull * 1024 * 1024;

bool queue_dump(YamlTexturePack* pack, DumpJob job, bool paced, std::string* error) {
    try {
        std::unique_lock<std::mutex> lock(pack->worker_lock);
        // Checked under the lock, so two requesters cannot both start a thread. If the start
        // throws, nothing has been queued or counted.
        if (!pack->worker.joinable()) start_pack_worker(pack);
        const u64 bytes = job.image ? job.image->rgba.size() : 0;
        if (paced) {
            // An image alone above the byte bound still goes once the queue is empty.
            pack->worker_wake.wait(lock, [&] {
                // Both bounds must hold: with 20 MiB pending, a 16 MiB image waits although only
                // one job is queued. A recorded error also ends the wait.
                return !pack->writer_error.empty() ||
                       (pack->dump_queue.size() < k_paced_jobs &&
                        (pack->pending_dump_bytes == 0 || pack->pending_dump_bytes + bytes <= k_paced_bytes));
            });
            if (!pack->writer_error.empty()) {
                if (error) *error = pack->writer_error;
                return false;
            }
        }
        pack->dump_queue.push_back(std::move(job));
        pack->pending_dump_bytes += bytes;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
    pack->worker_wake.notify_one();
    return true;
}
}  // namespace

bool pack_worker_queue_dump(YamlTexturePack* pack, DumpJob job, std::string* error) {
    return queue_dump(pack, std::move(job), false, error);
}

bool pack_worker_queue_dump_paced(YamlTexturePack* pack, DumpJob job, std::string* error) {
    return queue_dump(pack, std::move(job), true, error);
}

void pack_worker_fail_starts_for_tests(int count) { s_failing_starts.store(count); }
