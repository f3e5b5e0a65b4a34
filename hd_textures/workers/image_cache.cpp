/*
 * Keeps decoded replacement images in a map keyed by entry position and moves each through
 * pending, decoding, and ready or failed. A request creates the slot and queues its key;
 * run_replacement_decode later takes the path from the slot, reads and decodes the file without
 * the lock, and stores the result. Fetch hands out ready pixels with shared ownership. Slots,
 * queue, byte total and use stamps are shared between threads, so they are touched only while
 * worker_lock is held.
 */
#include "hd_textures/workers/image_cache.h"

#include "hd_textures/packs/yaml_pack.h"
#include "hd_textures/workers/image_decode.h"
#include "hd_textures/workers/pack_worker.h"
#include "hd_textures/workers/workers_internal.h"

#include <fstream>

// Holds its own reference to the image, so evicting the slot drops only the cache's reference and
// a borrowed view keeps its pixels.
struct ImageHolder {
    std::shared_ptr<const Image> image;
};

namespace {
constexpr size_t k_max_slots = 512;
constexpr size_t k_max_queue = 32;

// A larger stamp means a more recent use, since use_stamp only counts up here. The caller holds
// worker_lock.
void touch(YamlTexturePack* pack, ReplacementSlot* slot) { slot->last_use = ++pack->use_stamp; }

// Zero for a slot without an image, so a failed victim can be subtracted from replacement_bytes
// like a ready one.
u64 image_bytes(const ReplacementSlot& slot) { return slot.image ? slot.image->rgba.size() : 0; }

// The least recently used slot of the given states (the first met on a
// tie), or end().
using SlotMap = std::unordered_map<u64, ReplacementSlot>;
SlotMap::iterator oldest(SlotMap& slots, bool take_failed) {
    auto best = slots.end();
    for (auto it = slots.begin(); it != slots.end(); ++it) {
        const u32 s = it->second.state;
        // Pending and decoding slots are passed over, because their key is still queued or being
        // worked on.
        if (s != SLOT_READY && !(take_failed && s == SLOT_FAILED)) continue;
        if (best == slots.end() || it->second.last_use < best->second.last_use) best = it;
    }
    return best;
}

// Runs under the caller's worker_lock for a key already checked against entries. A 0 from the two
// capacity checks leaves no slot behind, so the next request for that key comes back here and
// tries again.
int queue_key(YamlTexturePack* pack, u64 key) {
    if (!pack->replacement_cache_bytes_limit) return -1;
    if (pack->decode_queue.size() >= k_max_queue) return 0;
    if (pack->replacement_images.size() >= k_max_slots) {
        auto victim = oldest(pack->replacement_images, true);
        if (victim == pack->replacement_images.end()) return 0;
        pack->replacement_bytes -= image_bytes(victim->second);
        pack->replacement_images.erase(victim);
    }
    if (!pack->worker.joinable()) {
        try {
            start_pack_worker(pack);
        } catch (const std::exception&) {
            // No worker, no decode: the key fails as a failed decode does.
            pack->replacement_images[key].state = SLOT_FAILED;
            return -1;
        }
    }
    ReplacementSlot& slot = pack->replacement_images[key];
    slot.state = SLOT_PENDING;
    // Keys count from 1, so key 1 reads entries[0]. The path is kept in the slot for the decode to
    // pick up.
    slot.path = pack->entries[key - 1].image_path;
    pack->decode_queue.push_back(key);
    pack->worker_wake.notify_one();
    return 0;
}

bool read_file(const std::string& path, std::vector<u8>* bytes) {
    // Opened at the end so that tellg gives the file size; a failed tellg gives -1, which the size
    // check rejects along with empty files.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size <= 0 || (u64)size > TEXTURE_IMAGE_MAX_BYTES) return false;
    bytes->resize((size_t)size);
    in.seekg(0);
    return (bool)in.read((char*)bytes->data(), size);
}

// Stores a decoded image under worker_lock, evicting the least recently
// used ready images to stay within the budget.
void store(YamlTexturePack* pack, ReplacementSlot* slot, std::shared_ptr<Image> image, u64 budget) {
    const u64 b = image->rgba.size();
    // Example: with a budget of 100, 90 held and a new image of 16, images go until at most 84
    // remain. The slot being filled is still decoding, so it can't be chosen as victim, and
    // erasing other map elements leaves its pointer valid.
    while (pack->replacement_bytes + b > budget) {
        auto victim = oldest(pack->replacement_images, false);
        if (victim == pack->replacement_images.end()) break;
        pack->replacement_bytes -= image_bytes(victim->second);
        ++pack->evicted_count;
        pack->replacement_images.erase(victim);
    }
    if (pack->replacement_bytes + b > budget) {
        slot->state = SLOT_FAILED;
        return;
    }
    pack->replacement_bytes += b;
    slot->image = std::move(image);
    slot->state = SLOT_READY;
    ++pack->decoded_count;
    touch(pack, slot);
}
}  // namespace

int request_replacement_decode(YamlTexturePack* pack, u64 key) {
    if (!pack || !key || key > pack->entries.size() || pack->entries[key - 1].ambiguous) return -1;
    try {
        std::lock_guard<std::mutex> hold(pack->worker_lock);
        auto found = pack->replacement_images.find(key);
        if (found == pack->replacement_images.end()) return queue_key(pack, key);
        touch(pack, &found->second);
        // A failed slot keeps answering -1 without a new decode until queue_key evicts it to make
        // room.
        return found->second.state == SLOT_READY ? 1 : found->second.state == SLOT_FAILED ? -1 : 0;
    } catch (...) {
        return -1;
    }
}

int fetch_replacement_image(YamlTexturePack* pack, u64 key, ReplacementImageView* view) {
    if (!view) return -1;
    *view = ReplacementImageView{};
    if (!pack) return -1;
    std::lock_guard<std::mutex> hold(pack->worker_lock);
    auto found = pack->replacement_images.find(key);
    if (found == pack->replacement_images.end()) return 0;
    ReplacementSlot& slot = found->second;
    if (slot.state == SLOT_FAILED) return -1;
    if (slot.state != SLOT_READY) return 0;
    // Copying the shared pointer under the lock ties the pixels to the view before another thread
    // can evict the slot.
    ImageHolder* holder = new (std::nothrow) ImageHolder{slot.image};
    if (!holder) return -1;
    touch(pack, &slot);
    view->rgba = holder->image->rgba.data();
    view->width = (i32)holder->image->width;
    view->height = (i32)holder->image->height;
    view->row_bytes = view->width * 4;
    view->holder = holder;
    return 1;
}

void release_replacement_image(ReplacementImageView* view) {
    if (!view) return;
    // Deleting a null holder does nothing, and the view is zeroed afterwards, so releasing the
    // same view twice is harmless.
    delete view->holder;
    *view = ReplacementImageView{};
}

void run_replacement_decode(YamlTexturePack* pack, u64 key) {
    try {
        std::string path;
        u64 budget = 0;
        {
            // The lock covers only the state change and the copies of path and budget, so requests
            // and fetches needn't wait for file reading and decoding.
            std::lock_guard<std::mutex> hold(pack->worker_lock);
            auto found = pack->replacement_images.find(key);
            if (found == pack->replacement_images.end()) return;
            found->second.state = SLOT_DECODING;
            path = found->second.path;
            budget = pack->replacement_cache_bytes_limit;
        }
        std::vector<u8> bytes;
        RgbaImage decoded;
        std::string error;   // decode failures are silent
        const bool ok = read_file(path, &bytes) && decode_texture_image(bytes.data(), bytes.size(), budget, &decoded, &error);
        std::shared_ptr<Image> image;
        if (ok) image = std::make_shared<Image>(Image{std::move(decoded.rgba), decoded.width, decoded.height});
        std::lock_guard<std::mutex> hold(pack->worker_lock);
        // Looked up again because the map was unlocked during the decode; the earlier iterator may
        // no longer be valid.
        auto found = pack->replacement_images.find(key);
        if (found == pack->replacement_images.end()) return;
        if (!ok) found->second.state = SLOT_FAILED;
        else store(pack, &found->second, std::move(image), budget);
    } catch (...) {
        // Unwinding has already released any lock taken inside the try block, so locking again
        // here can't deadlock. Marking the slot failed keeps it from staying in the decoding state
        // for good.
        std::lock_guard<std::mutex> hold(pack->worker_lock);
        auto found = pack->replacement_images.find(key);
        if (found != pack->replacement_images.end()) found->second.state = SLOT_FAILED;
    }
}
