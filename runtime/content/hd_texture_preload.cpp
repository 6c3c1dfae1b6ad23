// The numeric-PNG pack's preload: when the pack opens, as many replacements
// as a byte cap allows are decoded on several threads at once and pinned in
// the decode cache, so the first draws of a scene find them ready. The cap
// is shared through a lock-free reservation: a thread reserves an image's
// bytes from its header before it decodes.
#include "hd_texture_pack_internal.h"
#include "texture_preload.h"

#include "core/base/image_reader.h"

#include <atomic>
#include <exception>

namespace hdtex {

namespace {

enum : uint8_t { kNotRun = 0, kDecoded = 1, kUnusable = 2, kOverCap = 3 };

struct PreloadJob {
    uint64_t key;
    std::string path;
};

struct PreloadRun {
    std::vector<PreloadJob> jobs;
    std::vector<uint8_t> status;
    std::vector<std::shared_ptr<const DecodedImage>> results;
    uint64_t image_limit = 0; // bytes of one image's pixels
    uint64_t room = 0;        // the cap less what is pinned already
    std::atomic<uint64_t> reserved{0};
};

// Takes bytes from the room left under the cap; false when they do not fit.
bool reserve(PreloadRun &run, uint64_t bytes)
{
    uint64_t held = run.reserved.load();
    do {
        if (run.room < bytes || run.room - bytes < held)
            return false;
    } while (!run.reserved.compare_exchange_weak(held, held + bytes));
    return true;
}

void preload_job(PreloadRun &run, uint64_t i)
{
    run.status[i] = kUnusable;
    std::vector<uint8_t> bytes;
    int width = 0, height = 0;
    if (!image_file_bytes(run.jobs[i].path, bytes) || !image_read_header(bytes.data(), bytes.size(), width, height) ||
        uint64_t(width) * uint64_t(height) > run.image_limit / 4)
        return;
    const uint64_t pixel_bytes = uint64_t(width) * uint64_t(height) * 4;
    if (!reserve(run, pixel_bytes)) {
        run.status[i] = kOverCap;
        return;
    }
    auto image = std::make_shared<DecodedImage>();
    if (!image_decode_rgba(bytes.data(), bytes.size(), *image) || image->width != width || image->height != height) {
        run.reserved.fetch_sub(pixel_bytes);
        return;
    }
    run.results[i] = std::move(image);
    run.status[i] = kDecoded;
}

struct Counts {
    uint32_t images = 0, already = 0, stored = 0, over_cap = 0, worker_errors = 0;
    uint64_t pinned_bytes = 0;
};

void fill_stats(const Counts &c, HdTexturePreloadStats *stats)
{
    if (!stats)
        return;
    const uint32_t preloaded = c.already + c.stored;
    *stats = HdTexturePreloadStats{c.images,       preloaded, c.over_cap, c.images - c.over_cap - preloaded,
                                   c.worker_errors, 0,         c.pinned_bytes};
}

// The candidates and what is pinned already; the decode mutex held.
void plan_preload(const HdTexturePack &pack, PreloadRun &run, Counts &counts)
{
    const DecodeCache &cache = pack.decode;
    run.image_limit = cache.budget;
    for (const auto &[key, item] : cache.items)
        if (item.pinned)
            counts.pinned_bytes += item.bytes;
    for (const auto &[key, entry] : pack.entries) {
        if (entry.ambiguous)
            continue;
        ++counts.images;
        const auto item = cache.items.find(key);
        if (item != cache.items.end() && item->second.pinned)
            ++counts.already;
        else
            run.jobs.push_back({key, entry.path});
    }
}

// Pins the decoded images in the cache, in job order; the mutex held.
void store_preloaded(DecodeCache &cache, PreloadRun &run, Counts &counts)
{
    for (size_t i = 0; i < run.jobs.size(); ++i) {
        if (run.status[i] == kOverCap)
            ++counts.over_cap;
        if (run.status[i] != kDecoded)
            continue;
        const auto found = cache.items.find(run.jobs[i].key);
        if (found != cache.items.end()) {
            const DecodeItem &held = found->second;
            // A decode of the background thread under way keeps its item.
            if (held.pinned || held.state == kQueued || held.state == kDecoding)
                continue;
            if (held.state == kReady)
                cache.used -= held.bytes;
        }
        DecodeItem &item = cache.items[run.jobs[i].key];
        const std::shared_ptr<const DecodedImage> &image = run.results[i];
        item.state = kReady;
        item.path = run.jobs[i].path;
        item.bytes = uint64_t(image->width) * uint64_t(image->height) * 4;
        item.image = image;
        item.last_use = ++cache.tick;
        item.pinned = true;
        counts.pinned_bytes += item.bytes;
        ++counts.stored;
    }
}

} // namespace

} // namespace hdtex

using namespace hdtex;

extern "C" int hd_texture_pack_preload(HdTexturePack *pack, uint64_t cap, uint32_t threads,
                                       HdTexturePreloadStats *stats)
{
    if (stats)
        *stats = HdTexturePreloadStats{};
    if (!pack)
        return -1;
    Counts counts;
    try {
        PreloadRun run;
        {
            std::lock_guard<std::mutex> lock(pack->decode.mutex);
            plan_preload(*pack, run, counts);
        }
        if (cap < counts.pinned_bytes) {
            fill_stats(counts, stats);
            return -1;
        }
        run.room = cap - counts.pinned_bytes;
        run.status.assign(run.jobs.size(), kNotRun);
        run.results.resize(run.jobs.size());
        counts.worker_errors = uint32_t(
            psx_texpreload::run(run.jobs.size(), threads, [&run](uint64_t i) { preload_job(run, i); }));
        std::lock_guard<std::mutex> lock(pack->decode.mutex);
        store_preloaded(pack->decode, run, counts);
    } catch (const std::exception &) {
        fill_stats(counts, stats);
        return -1;
    }
    fill_stats(counts, stats);
    return counts.already + counts.stored == counts.images ? 1 : 0;
}
