// The worker of a pack of the second texture-pack format, and the decode
// cache it fills: requested replacements are decoded on the worker thread
// and kept within a byte budget, least recently used evicted first; dumps
// are written before decodes. Preloaded images are pinned for the pack's
// life.
#include "duck_texture_pack_internal.h"

#include "content/texture_image.h"
#include "content/texture_preload.h"
#include "core/base/image_reader.h"
#include "platform/thread_priority.h"

#include <atomic>
#include <new>

namespace {

// With this many handles waiting, a request returns 0 and leaves no record, so the caller can ask
// again later.
constexpr size_t kDecodeQueueMax = 32;
// Counts unpinned records in every state, including queued and failed ones that hold no pixels.
// This bounds the map itself, which the byte budget does not.
constexpr size_t kUnpinnedMax = 512;

// The entry a handle names when it is one a request may decode.
const DuckTextureEntry *entry_of(const DuckTexturePack &pack, uint64_t handle)
{
    // Handles are entry indices plus one, which leaves 0 free to mean none: handle 1 is
    // entries[0], and handle entries.size() is the last.
    if (handle == 0 || handle > pack.entries.size())
        return nullptr;
    const DuckTextureEntry &entry = pack.entries[handle - 1];
    return entry.ambiguous ? nullptr : &entry;
}

// Zero for a record without an image, so queued and failed records weigh nothing in cached_bytes.
uint64_t bytes_of(const DuckDecode &d)
{
    return d.image ? d.image->rgba.size() : 0;
}

// Evicts the unpinned record with the smallest last use among the ready
// ones (and the failed ones too when with_failed); false when none is.
bool evict_oldest(DuckWorker &w, bool with_failed, bool counted)
{
    // A linear scan under the caller's lock. Records in state 0 or 1 are passed over because the
    // worker still has to find them by handle when it finishes.
    auto oldest = w.decodes.end();
    for (auto it = w.decodes.begin(); it != w.decodes.end(); ++it) {
        const DuckDecode &d = it->second;
        const bool candidate = !d.pinned && (d.state == 2 || (with_failed && d.state == 3));
        if (candidate && (oldest == w.decodes.end() || d.last_use < oldest->second.last_use))
            oldest = it;
    }
    if (oldest == w.decodes.end())
        return false;
    // Must precede the erase, which destroys the record. Pixels already handed out survive, as
    // each holder owns a share of the image.
    w.cached_bytes -= bytes_of(oldest->second);
    w.evictions += counted;
    w.decodes.erase(oldest);
    return true;
}

// A whole file of 1 to 64 MiB decoded within budget; null on any failure.
std::shared_ptr<const DuckImage> decode_file(const std::string &path, uint64_t budget)
{
    // Catching everything turns a failed allocation into a failed decode; an exception leaving the
    // worker thread would end the process.
    try {
        std::vector<uint8_t> bytes;
        if (!image_file_bytes(std::filesystem::path(path), bytes))
            return nullptr;
        DecodedTextureImage decoded;
        std::string message;
        if (!texture_image_decode(bytes.data(), bytes.size(), budget, decoded, message))
            return nullptr;
        auto image = std::make_shared<DuckImage>();
        image->rgba = std::move(decoded.rgba);
        image->width = decoded.width;
        image->height = decoded.height;
        return image;
    } catch (...) {
        return nullptr;
    }
}

// Stores a decoded image under its handle, making room by eviction.
void store_decoded(DuckWorker &w, uint64_t handle, std::shared_ptr<const DuckImage> image)
{
    const auto found = w.decodes.find(handle);
    if (found == w.decodes.end())
        return; // evicted meanwhile
    DuckDecode &d = found->second;
    if (!image) {
        d.state = 3;
        return;
    }
    const uint64_t bytes = image->rgba.size();
    // Runs with w.mutex held. With a budget of 100, 80 cached and 30 arriving, 110 is too much;
    // evicting a 40 leaves 40 + 30 = 70, which fits. Failed records are not considered, since
    // removing them frees no bytes.
    while (w.cached_bytes + bytes > w.decode_budget && evict_oldest(w, false, true)) {
    }
    // Eviction never removes this record: it is neither ready nor failed.
    if (w.cached_bytes + bytes > w.decode_budget) {
        d.state = 3;
        return;
    }
    w.cached_bytes += bytes;
    d.image = std::move(image);
    d.state = 2;
    ++w.decoded_count;
    d.last_use = ++w.use_clock;
}

// Writes without the lock, so requests go on during file output. The dump's bytes stay in
// queued_dump_bytes until the write has ended, whether it succeeded or not.
void run_dump(DuckWorker &w, const DuckDump &dump)
{
    const std::string why = duck_dump_write(dump);
    {
        std::lock_guard lock(w.mutex);
        if (!why.empty())
            w.error = why;
        else
            ++w.dumped_textures;
        w.queued_dump_bytes -= dump.image ? dump.image->rgba.size() : 0;
        w.dump_busy = false;
    }
    w.wake.notify_all();
}

void worker_main(DuckWorker *worker)
{
    DuckWorker &w = *worker;
    psx::thread_priority_below_normal();
    for (;;) {
        std::unique_lock lock(w.mutex);
        // Dumps are looked at before stop, so a stopping worker still writes every queued dump.
        // Past both tests the decode queue cannot be empty, which makes the front() below valid.
        w.wake.wait(lock, [&] { return w.stop || !w.dump_queue.empty() || !w.decode_queue.empty(); });
        if (!w.dump_queue.empty()) {
            const DuckDump dump = std::move(w.dump_queue.front());
            w.dump_queue.pop_front();
            // Set under the same lock as the pop, so nobody can see an empty queue with dump_busy
            // false while this dump is still unwritten.
            w.dump_busy = true;
            lock.unlock();
            w.wake.notify_all();
            run_dump(w, dump);
            continue;
        }
        if (w.stop)
            return; // queued decodes are abandoned
        const uint64_t handle = w.decode_queue.front();
        w.decode_queue.pop_front();
        const auto found = w.decodes.find(handle);
        if (found == w.decodes.end())
            continue;
        found->second.state = 1;
        // Path and budget are copied because the decode runs unlocked, when the map and the budget
        // may change.
        const std::string path = found->second.path;
        const uint64_t budget = w.decode_budget;
        lock.unlock();
        std::shared_ptr<const DuckImage> image = decode_file(path, budget);
        lock.lock();
        store_decoded(w, handle, std::move(image));
    }
}

} // namespace

void duck_worker_start(DuckTexturePack &pack)
{
    // Starts the thread at most once while it is joinable. A request calls this with w.mutex held,
    // so the new thread waits at its first lock until the request has queued its work.
    if (!pack.worker.thread.joinable())
        pack.worker.thread = std::thread(worker_main, &pack.worker);
}

namespace {

// Preload's work item.
struct PreloadItem {
    // Entry index plus one, as in entry_of.
    uint64_t handle;
    std::shared_ptr<const DuckImage> image;
    uint32_t status = 0; // 0 untouched, 1 loaded, 2 not loaded, 3 over the cap
};

// Runs on several threads at once without w.mutex, so it touches only its own item and the shared
// atomic. Status starts at 2, and every early return except the over-cap one leaves it there.
void preload_item(PreloadItem &item, const std::string &path, uint64_t budget, uint64_t remaining,
                  std::atomic<uint64_t> &reserved)
{
    item.status = 2;
    std::vector<uint8_t> bytes;
    TextureImageProbe probe{};
    std::string message;
    if (!image_file_bytes(std::filesystem::path(path), bytes) ||
        !texture_image_probe(bytes.data(), bytes.size(), budget, probe, message))
        return;
    // The size comes from the probe, so the room is reserved before any pixels are allocated. The
    // cast makes the product 64-bit: 65536 x 65536 x 4 is 2^34.
    const uint64_t size = uint64_t(probe.width) * probe.height * 4;
    uint64_t before = reserved.load();
    // A failed exchange reloads before, so the cap is tested again against the newest total. With
    // 100 remaining and 60 reserved, a size of 50 is over the cap, while 40 fits exactly.
    do {
        if (remaining < before + size) {
            item.status = 3;
            return;
        }
    } while (!reserved.compare_exchange_weak(before, before + size));
    DecodedTextureImage decoded;
    if (!texture_image_decode(bytes.data(), bytes.size(), size, decoded, message) || decoded.rgba.size() != size) {
        // Gives the room back so that other items can use it.
        reserved -= size;
        return;
    }
    auto image = std::make_shared<DuckImage>();
    image->rgba = std::move(decoded.rgba);
    image->width = decoded.width;
    image->height = decoded.height;
    item.image = std::move(image);
    item.status = 1;
}

// Pins the loaded items in list order; the statistics counted as it goes.
void commit_preload(DuckTexturePack &pack, std::vector<PreloadItem> &items, DuckTexturePreloadStats &stats)
{
    DuckWorker &w = pack.worker;
    for (PreloadItem &item : items) {
        if (item.status == 3)
            ++stats.over_cap;
        if (item.status != 1)
            continue;
        const auto found = w.decodes.find(item.handle);
        // Tested again because the map may have changed while the images were decoded unlocked. A
        // queued or running decode is left to the worker, and the item then counts as failed.
        if (found != w.decodes.end() && (found->second.pinned || found->second.state < 2))
            continue;
        DuckDecode &d = w.decodes[item.handle];
        // A ready record found here leaves the unpinned total before its image is replaced. The
        // pinned image is not added, so pinned images never use up the decode budget.
        w.cached_bytes -= bytes_of(d);
        d.state = 2;
        d.path = pack.entries[item.handle - 1].path;
        stats.bytes += item.image->rgba.size();
        d.image = std::move(item.image);
        d.pinned = true;
        d.last_use = ++w.use_clock;
        ++w.pinned_count;
        ++w.decoded_count;
        ++stats.preloaded;
    }
}

} // namespace

extern "C" {

// Meant to be polled: 1 when ready, 0 when pending or not accepted for now, -1 when it failed or
// cannot be decoded.
int duck_texture_pack_request_decode(DuckTexturePack *pack, uint64_t entry)
{
    if (!pack)
        return -1;
    const DuckTextureEntry *e = entry_of(*pack, entry);
    if (!e)
        return -1;
    try {
        DuckWorker &w = pack->worker;
        std::unique_lock lock(w.mutex);
        const auto found = w.decodes.find(entry);
        if (found != w.decodes.end()) {
            found->second.last_use = ++w.use_clock;
            return found->second.state == 2 ? 1 : found->second.state == 3 ? -1 : 0;
        }
        // Tested after the lookup, so a pinned image is still served under a budget of 0.
        if (w.decode_budget == 0)
            return -1;
        if (w.decode_queue.size() >= kDecodeQueueMax)
            return 0;
        // Failed records may go too, because here the number of records matters and not their
        // bytes; this removal is not added to w.evictions. An evicted failure can be requested
        // afresh.
        if (w.decodes.size() - w.pinned_count >= kUnpinnedMax && !evict_oldest(w, true, false))
            return 0;
        duck_worker_start(*pack);
        DuckDecode &d = w.decodes[entry];
        d.path = e->path;
        w.decode_queue.push_back(entry);
        lock.unlock();
        w.wake.notify_all(); // flushes wait on it too
        return 0;
    } catch (...) {
        return -1;
    }
}

int duck_texture_pack_acquire_decoded(DuckTexturePack *pack, uint64_t entry, DuckTexturePixels *pixels)
{
    if (pixels)
        *pixels = DuckTexturePixels{};
    if (!pack || !pixels)
        return -1;
    try {
        DuckWorker &w = pack->worker;
        std::lock_guard lock(w.mutex);
        const auto found = w.decodes.find(entry);
        if (found == w.decodes.end())
            return 0;
        DuckDecode &d = found->second;
        if (d.state == 3)
            return -1;
        if (d.state != 2)
            return 0;
        // A share of the image on the heap keeps the pixels valid after eviction or a budget
        // change. The caller owns it through pixels->holder and must hand it to
        // duck_texture_pixels_release.
        auto *holder = new std::shared_ptr<const DuckImage>(d.image);
        d.last_use = ++w.use_clock;
        *pixels = {d.image->rgba.data(), d.image->width, d.image->height, d.image->width * 4, holder};
        return 1;
    } catch (...) {
        return -1;
    }
}

// Clearing the struct makes a second release of it harmless, since deleting null does nothing. A
// copy of the struct shares the holder, so only one of them may be released.
void duck_texture_pixels_release(DuckTexturePixels *pixels)
{
    if (!pixels)
        return;
    delete static_cast<std::shared_ptr<const DuckImage> *>(pixels->holder);
    *pixels = DuckTexturePixels{};
}

void duck_texture_pack_set_decode_budget(DuckTexturePack *pack, uint64_t bytes)
{
    if (!pack)
        return;
    DuckWorker &w = pack->worker;
    std::lock_guard lock(w.mutex);
    w.decode_budget = bytes;
    // A budget of 0 drops every ready unpinned image; pinned, failed and pending records stay.
    while (w.cached_bytes > w.decode_budget && evict_oldest(w, false, true)) {
    }
}

// Works in three steps: list under the lock, decode in parallel without it, commit under it again.
// Returns 1 when every candidate is pinned, 0 when some are not, -1 on a null pack, a cap below
// the bytes already pinned, or an exception.
int duck_texture_pack_preload(DuckTexturePack *pack, uint64_t cap, uint32_t threads,
                              DuckTexturePreloadStats *stats)
{
    DuckTexturePreloadStats local{};
    DuckTexturePreloadStats &s = stats ? *stats : local;
    s = DuckTexturePreloadStats{};
    if (!pack)
        return -1;
    DuckWorker &w = pack->worker;
    std::vector<PreloadItem> items;
    std::vector<std::string> paths;
    uint64_t budget = 0, pinned_bytes = 0;
    try {
        std::unique_lock lock(w.mutex);
        budget = w.decode_budget;
        for (const auto &[handle, d] : w.decodes)
            pinned_bytes += d.pinned ? bytes_of(d) : 0;
        for (size_t i = 0; i < pack->entries.size(); ++i) {
            if (pack->entries[i].ambiguous)
                continue;
            ++s.candidates;
            const auto found = w.decodes.find(i + 1);
            if (found != w.decodes.end() && found->second.pinned) {
                ++s.preloaded;
                continue;
            }
            // items and paths grow together, so index i means the same entry in both. An image
            // that is ready but unpinned is listed too, and is decoded again to be pinned.
            items.push_back({i + 1, nullptr, 0});
            paths.push_back(pack->entries[i].path);
        }
        s.bytes = pinned_bytes;
        if (cap < pinned_bytes) {
            s.failed = s.candidates - s.preloaded;
            return -1;
        }
    } catch (...) {
        return -1;
    }
    std::atomic<uint64_t> reserved{0};
    // Cannot wrap, since a cap below pinned_bytes has already returned. Earlier pins count towards
    // the cap.
    const uint64_t remaining = cap - pinned_bytes;
    // The lambda borrows these locals by reference, and the commit reads every item, so all work
    // must be finished when run returns.
    s.worker_errors = uint32_t(psx_texpreload::run(items.size(), threads, [&](uint64_t i) {
        preload_item(items[i], paths[i], budget, remaining, reserved);
    }));
    std::lock_guard lock(w.mutex);
    try {
        commit_preload(*pack, items, s);
    } catch (...) {
        s.failed = s.candidates - s.preloaded - s.over_cap;
        return -1;
    }
    s.failed = s.candidates - s.preloaded - s.over_cap;
    return s.preloaded == s.candidates ? 1 : 0;
}
}
