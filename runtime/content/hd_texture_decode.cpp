// The numeric-PNG pack's decode cache: replacements are decoded on one
// background thread of the pack, at below-normal priority, and kept within
// a byte budget, the least recently used leaving first. Preloaded images
// are pinned: never evicted, outside the budget. Decoded pixels handed out
// hold their own reference and outlive eviction and the pack.
#include "hd_texture_pack_internal.h"

#include "core/base/image_reader.h"
#include "platform/thread_priority.h"

#include <exception>
#include <new>

namespace hdtex {

namespace {

// Widens before multiplying so large sizes do not overflow int; a 1024 by 1024 image counts as
// 4194304 bytes.
uint64_t image_bytes(const DecodedImage &image)
{
    return uint64_t(image.width) * uint64_t(image.height) * 4;
}

// The file decoded to RGBA, or null. A header is read first: an image
// larger than the budget is refused before pixel memory is taken.
std::shared_ptr<const DecodedImage> decode_file(const std::string &path, uint64_t budget)
{
    try {
        std::vector<uint8_t> bytes;
        int width = 0, height = 0;
        // The order matters: the header is parsed once the file's bytes are in, and the size test
        // needs the header's width and height.
        if (!image_file_bytes(path, bytes) || !image_read_header(bytes.data(), bytes.size(), width, height) ||
            uint64_t(width) * uint64_t(height) * 4 > budget)
            return nullptr;
        auto image = std::make_shared<DecodedImage>();
        // The decoded size is checked as well, because the cache's accounting uses it and not the
        // header's.
        if (!image_decode_rgba(bytes.data(), bytes.size(), *image) || image->width <= 0 || image->height <= 0)
            return nullptr;
        return image;
    } catch (const std::exception &) {
        return nullptr;
    }
}

// Stores a decoded image in its item, or marks the item failed; the mutex held.
void store_decoded(DecodeCache &cache, uint64_t key, std::shared_ptr<const DecodedImage> image)
{
    const auto it = cache.items.find(key);
    if (it == cache.items.end())
        return;
    DecodeItem &item = it->second;
    const uint64_t bytes = image ? image_bytes(*image) : 0;
    // An image larger than the whole budget would not fit even in an empty cache, so nothing is
    // evicted for it. The budget is read again here because it may have been changed while the
    // decode ran unlocked.
    if (image && cache.budget >= bytes)
        evict_decode_cache(cache, bytes);
    // Still too large after eviction means the rest could not be evicted. The failed state stays
    // in the item, and later requests for the key get -1.
    if (!image || cache.budget < cache.used + bytes) {
        item.state = kFailed;
        return;
    }
    item.image = std::move(image);
    item.bytes = bytes;
    item.last_use = ++cache.tick;
    item.state = kReady;
    cache.used += bytes;
}

// Holds the mutex except while a file is being decoded, taking keys in the order they were
// requested.
void decode_worker(DecodeCache &cache)
{
    psx::thread_priority_below_normal();
    std::unique_lock<std::mutex> lock(cache.mutex);
    for (;;) {
        // The predicate covers spurious wakeups and a key queued before the wait began.
        cache.wake.wait(lock, [&] { return cache.stop || !cache.queue.empty(); });
        // Tested before the queue is read, so keys still waiting at shutdown are left undecoded.
        if (cache.stop)
            return;
        const uint64_t key = cache.queue.front();
        cache.queue.pop_front();
        const auto it = cache.items.find(key);
        if (it == cache.items.end())
            continue;
        // Eviction takes ready items alone, so this state keeps the item in place while the lock
        // is released.
        it->second.state = kDecoding;
        // Path and budget are copied out because the item and cache may not be read once the mutex
        // is released.
        const std::string path = it->second.path;
        const uint64_t budget = cache.budget;
        // Requests and acquires on other threads would otherwise wait for the whole file read and
        // decode.
        lock.unlock();
        std::shared_ptr<const DecodedImage> image = decode_file(path, budget);
        lock.lock();
        store_decoded(cache, key, std::move(image));
    }
}

// A holder of one reference to decoded pixels, handed out with them.
struct PixelsHolder {
    std::shared_ptr<const DecodedImage> image;
};

} // namespace

// Called with the mutex held. Makes room for incoming bytes: with a budget of 100 and 90 used, an
// incoming 30 evicts until at most 70 are used. Each round scans the items for the smallest
// last_use.
void evict_decode_cache(DecodeCache &cache, uint64_t incoming)
{
    while (cache.budget < cache.used + incoming) {
        auto victim = cache.items.end();
        for (auto it = cache.items.begin(); it != cache.items.end(); ++it)
            if (it->second.state == kReady && !it->second.pinned &&
                (victim == cache.items.end() || it->second.last_use < victim->second.last_use))
                victim = it;
        // Nothing left to evict, so the cache may still be over budget; store_decoded tests again
        // for that reason.
        if (victim == cache.items.end())
            return;
        cache.used -= victim->second.bytes;
        // Erasing the item, not just its pixels, lets the next request for the key queue a new
        // decode.
        cache.items.erase(victim);
    }
}

void decode_cache_shutdown(DecodeCache &cache)
{
    {
        // Setting stop under the mutex keeps the worker from missing it between testing its
        // predicate and going to sleep.
        std::lock_guard<std::mutex> lock(cache.mutex);
        cache.stop = true;
    }
    cache.wake.notify_all();
    // No worker exists until the first queued request. The join waits for a decode in progress,
    // and must come before the clearing because the worker uses both containers.
    if (cache.worker.joinable())
        cache.worker.join();
    cache.queue.clear();
    cache.items.clear();
}

} // namespace hdtex

using namespace hdtex;

extern "C" {

// Gives 1 when the pixels are ready, 0 when they are pending or should be asked for again, and -1
// when they will not come as things stand.
int hd_texture_pack_request_decode(HdTexturePack *pack, uint32_t texture_hash, uint32_t palette_hash)
{
    if (!pack)
        return -1;
    const uint64_t key = make_key(texture_hash, palette_hash);
    const EntryRecord *entry = find_entry(*pack, key);
    if (!entry || entry->ambiguous)
        return -1;
    DecodeCache &cache = pack->decode;
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto it = cache.items.find(key);
    if (it != cache.items.end()) {
        if (it->second.state == kFailed)
            return -1;
        // Already queued or being decoded, so it is not queued a second time.
        if (it->second.state != kReady)
            return 0;
        it->second.last_use = ++cache.tick;
        return 1;
    }
    if (cache.budget == 0)
        return -1;
    // A full queue records nothing for the key; the caller has to ask again later.
    if (cache.queue.size() >= kMaxQueued)
        return 0;
    DecodeItem item;
    item.path = entry->path;
    cache.items.emplace(key, std::move(item));
    cache.queue.push_back(key);
    // The worker starts with the first queued key. It blocks on the mutex held here until this
    // call returns.
    if (!cache.worker_started) {
        try {
            cache.worker = std::thread(decode_worker, std::ref(cache));
        } catch (const std::exception &) {
            // No thread to decode on: nothing stays queued for it.
            cache.queue.pop_back();
            cache.items.erase(key);
            return -1;
        }
        // Set after the thread exists, so a failed start is tried again by the next request.
        cache.worker_started = true;
    }
    cache.wake.notify_one();
    return 0;
}

// Does not queue anything: a key that was not requested, or was evicted since, gives 0 just like
// one still pending.
int hd_texture_pack_acquire_decoded(HdTexturePack *pack, uint32_t texture_hash, uint32_t palette_hash,
                                    HdTexturePixels *out)
{
    if (out)
        *out = HdTexturePixels{};
    if (!pack || !out)
        return -1;
    DecodeCache &cache = pack->decode;
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto it = cache.items.find(make_key(texture_hash, palette_hash));
    if (it == cache.items.end())
        return 0;
    DecodeItem &item = it->second;
    if (item.state == kFailed)
        return -1;
    if (item.state != kReady || !item.image)
        return 0;
    // The holder's shared reference keeps the pixels alive for the caller; they are not copied.
    auto *holder = new (std::nothrow) PixelsHolder{item.image};
    if (!holder)
        return -1;
    item.last_use = ++cache.tick;
    out->pixels = item.image->rgba.data();
    out->width = uint32_t(item.image->width);
    out->height = uint32_t(item.image->height);
    out->stride = out->width * 4;
    out->holder = holder;
    return 1;
}

void hd_texture_pixels_release(HdTexturePixels *pixels)
{
    if (!pixels)
        return;
    // Deleting null does nothing, and the reset that follows makes a second release of the same
    // struct harmless. A copy of the struct still carries the old holder and must not be released
    // too.
    delete static_cast<PixelsHolder *>(pixels->holder);
    *pixels = HdTexturePixels{};
}

void hd_texture_pack_set_decode_budget(HdTexturePack *pack, uint64_t bytes)
{
    if (!pack)
        return;
    std::lock_guard<std::mutex> lock(pack->decode.mutex);
    pack->decode.budget = bytes;
    // Nothing is incoming, so this only trims the cache to a budget that became smaller.
    evict_decode_cache(pack->decode, 0);
}
}
