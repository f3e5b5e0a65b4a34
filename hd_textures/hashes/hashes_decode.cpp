// The Hashes.ini pack's decode worker: one thread below normal priority,
// started by the first request, decoding images from their files into
// RGBA8. At most 32 keys wait; decoded images share a 64 MiB budget and the
// least recently used go first when a new one needs room. The renderer's
// thread never waits for it: it asks, and finds the image on a later draw.
#include "hd_textures/hashes/hashes_internal.h"

#include "platform/file_publish.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <stb_image.h>
#include <system_error>

namespace {
// Turns image files into RGBA8 pixels on one background thread per pack and hands them out as
// counted references. hashes_request_decode makes a slot and queues its key, decode_worker moves
// the slot from queued through decoding to ready or failed, and hashes_get_decoded lends the
// pixels until hashes_release_view gives them back. Slots, queue, byte total and use clock are
// shared under the pack's lock, which the worker drops while it reads and decodes. The counter
// here is process-wide and makes worker starts fail on purpose.
std::atomic<int> s_failing_starts{0};

// The whole file, when it holds 1 byte to 64 MiB.
bool read_image_file(const std::string& path, std::vector<u8>* bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    bool ok = size >= 1 && (u64)size <= HASHES_FILE_MAX && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        bytes->resize((size_t)size);
        ok = std::fread(bytes->data(), 1, bytes->size(), f) == bytes->size();
    }
    std::fclose(f);
    return ok;
}

std::shared_ptr<DecodedImage> decode_file(const std::string& path) {
    std::vector<u8> bytes;
    if (!read_image_file(path, &bytes)) return nullptr;
    int w = 0, h = 0, n = 0;
    // The 64 MiB file limit keeps the size within int. The last argument forces four channels
    // whatever the file holds, which is why the copy takes w * h * 4 bytes.
    stbi_uc* rgba = stbi_load_from_memory(bytes.data(), (int)bytes.size(), &w, &h, &n, 4);
    if (!rgba) return nullptr;
    std::shared_ptr<DecodedImage> image;
    if (w > 0 && h > 0) {
        image = std::make_shared<DecodedImage>();
        image->width = w;
        image->height = h;
        image->pixels.assign(rgba, rgba + (size_t)w * h * 4);
    }
    stbi_image_free(rgba);
    return image;
}

// Drops the least recently used ready images until `needed` more bytes fit.
bool make_room(HashesIniPack* pack, u64 needed) {
    // With a budget of 64 MiB, 60 in use and 8 needed, images go until 56 or less remain in use.
    // Only ready slots count toward the total, so with none left to drop the answer is false.
    while (pack->decoded_bytes + needed > pack->decode_budget) {
        auto oldest = pack->slots.end();
        for (auto it = pack->slots.begin(); it != pack->slots.end(); ++it)
            if (it->second.state == DECODE_READY && (oldest == pack->slots.end() || it->second.stamp < oldest->second.stamp))
                oldest = it;
        if (oldest == pack->slots.end()) return false;
        pack->decoded_bytes -= oldest->second.size;
        // Erasing the whole slot makes the key unknown again, so a later request queues it afresh;
        // a view still out keeps the pixels through its own reference.
        pack->slots.erase(oldest);
    }
    return true;
}

void decode_worker(HashesIniPack* pack) {
    platform_lower_thread_priority();
    std::unique_lock<std::mutex> hold(pack->lock);
    for (;;) {
        pack->wake.wait(hold, [&] { return pack->worker_stop || !pack->queue.empty(); });
        if (pack->worker_stop) return;
        const u64 key = pack->queue.front();
        pack->queue.pop_front();
        auto slot = pack->slots.find(key);
        if (slot == pack->slots.end()) continue;
        slot->second.state = DECODE_DECODING;
        // Copied because the lock is released for the slow decode, when other threads may change
        // the map.
        const std::string path = slot->second.image_path;
        hold.unlock();
        std::shared_ptr<DecodedImage> image;
        try {
            image = decode_file(path);
        } catch (const std::exception&) {
            image = nullptr;
        }
        hold.lock();
        // The old iterator may be stale, since a request made during the decode can insert into
        // the map and rehash it.
        slot = pack->slots.find(key);
        if (slot == pack->slots.end()) continue;
        const u64 size = image ? image->pixels.size() : 0;
        // The size test comes first so that an image larger than the whole budget fails without
        // evicting the others.
        if (image && size <= pack->decode_budget && make_room(pack, size)) {
            slot = pack->slots.find(key);   // eviction never takes a slot that is not ready
            slot->second.image = std::move(image);
            slot->second.size = size;
            slot->second.stamp = ++pack->use_clock;
            slot->second.state = DECODE_READY;
            pack->decoded_bytes += size;
        } else {
            slot->second.state = DECODE_FAILED;
        }
    }
}

// Under the lock. A thread that cannot start leaves the key failed: the
// draw gets no replacement and the key is not asked for again.
bool start_worker(HashesIniPack* pack) {
    if (pack->worker_started) return true;
    try {
        // The first test leaves the counter alone once it reaches 0; a count of 2 makes the next
        // two starts throw.
        if (s_failing_starts.load() > 0 && s_failing_starts.fetch_sub(1) > 0)
            throw std::system_error(EAGAIN, std::generic_category(), "thread constructor failed");
        pack->worker = std::thread(decode_worker, pack);
    } catch (const std::exception&) {
        return false;
    }
    pack->worker_started = true;
    return true;
}
}  // namespace

void hashes_fail_worker_starts_for_tests(int count) { s_failing_starts.store(count); }

void hashes_stop_worker(HashesIniPack* pack) {
    {
        std::lock_guard<std::mutex> hold(pack->lock);
        // Set under the lock so the worker cannot test the flag, miss the change and then sleep
        // through the notification.
        pack->worker_stop = true;
    }
    pack->wake.notify_all();
    if (pack->worker.joinable()) pack->worker.join();
}

int hashes_request_decode(HashesIniPack* pack, u32 texture_crc, u32 palette_crc) {
    if (!pack) return -1;
    const u64 key = hashes_key(texture_crc, palette_crc);
    const auto entry = pack->entries.find(key);
    if (entry == pack->entries.end() || entry->second.ambiguous) return -1;
    std::lock_guard<std::mutex> hold(pack->lock);
    if (auto slot = pack->slots.find(key); slot != pack->slots.end()) {
        switch (slot->second.state) {
        case DECODE_READY: slot->second.stamp = ++pack->use_clock; return 1;
        case DECODE_FAILED: return -1;
        default: return 0;
        }
    }
    if (pack->decode_budget == 0) return -1;
    // No slot is made for a refused key, so the same request can succeed on a later draw.
    if (pack->queue.size() >= HASHES_QUEUE_MAX) return 0;
    try {
        DecodeSlot& slot = pack->slots[key];
        slot.image_path = entry->second.image_path;
        if (!start_worker(pack)) {
            slot.state = DECODE_FAILED;
            return -1;
        }
        pack->queue.push_back(key);
    } catch (const std::bad_alloc&) {
        pack->slots.erase(key);
        return 0;
    }
    pack->wake.notify_one();
    return 0;
}

int hashes_get_decoded(HashesIniPack* pack, u32 texture_crc, u32 palette_crc, DecodedView* view) {
    if (view) *view = DecodedView{};
    if (!pack || !view) return 0;
    std::lock_guard<std::mutex> hold(pack->lock);
    const auto slot = pack->slots.find(hashes_key(texture_crc, palette_crc));
    if (slot == pack->slots.end()) return 0;
    if (slot->second.state == DECODE_FAILED) return -1;
    if (slot->second.state != DECODE_READY) return 0;
    // The heap-held reference keeps the pixels alive even if the slot is evicted, so each filled
    // view must go back through hashes_release_view.
    auto* holder = new (std::nothrow) std::shared_ptr<DecodedImage>(slot->second.image);
    if (!holder) return -1;
    const DecodedImage& image = **holder;
    view->rgba = image.pixels.data();
    view->width = image.width;
    view->height = image.height;
    view->row_bytes = image.width * 4;
    view->holder = holder;
    slot->second.stamp = ++pack->use_clock;
    return 1;
}

void hashes_release_view(DecodedView* view) {
    if (!view) return;
    delete static_cast<std::shared_ptr<DecodedImage>*>(view->holder);
    *view = DecodedView{};
}
