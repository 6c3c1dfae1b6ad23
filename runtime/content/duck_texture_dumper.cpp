// The texture dumper of a pack of the second texture-pack format: draws
// while dumping record which area of which source they sampled with which
// palette, and finalising a source turns each of its observations into an
// RGBA image queued for the worker to write as a PNG named by its key.
#include "duck_texture_pack_internal.h"

#include <cstdio>
#include <new>

namespace {

// The limit is for the whole pack, not for one source; reaching it makes record_usage finalise
// sources to free places.
constexpr uint64_t kObservationMax = 8192;
constexpr size_t kHistoryMax = 8192;
// Both queue limits must hold before a dump is queued. A full 1024 by 512 word area in mode 0
// gives 4096 * 512 * 4 bytes = 8 MiB, so it fits; an image above the byte limit would wait until
// the worker failed.
constexpr size_t kDumpQueueMax = 8;
constexpr uint64_t kDumpQueueBytes = 32ull << 20;

// Texels per VRAM word by colour mode.
uint32_t texels_per_word(uint8_t mode)
{
    return mode == 0 ? 4 : mode == 1 ? 2 : 1;
}

void put(char *buffer, size_t size, const std::string &text)
{
    // A null buffer or a zero size drops the text; a longer text is cut and still terminated.
    if (buffer && size)
        std::snprintf(buffer, size, "%s", text.c_str());
}

const uint16_t *vram_row(const HdTextureDrawQuery &q, uint32_t y)
{
    return q.vram + size_t{y} * 1024;
}

// Records one sampled area of a source; true when an observation was
// added or grew.
bool record_usage(DuckTexturePack &pack, DuckSource &source, const DuckRect &rect, const HdTextureDrawQuery &q,
                  bool semi)
{
    // Set before the palette is checked, so a draw with a refused palette still marks the source
    // as sampled.
    source.sampled = 1;
    DuckObservation o;
    // Observations are kept relative to the source, in VRAM words across and rows down. The
    // subtraction is unsigned, so the rectangle must not start left of or above the source.
    o.x = rect.x - source.rect.x;
    o.y = rect.y - source.rect.y;
    o.w = rect.w;
    o.h = rect.h;
    o.mode = q.depth;
    o.page = uint32_t{q.page_x} | uint32_t{q.page_y} << 16;
    o.clut_x = q.clut_x;
    o.clut_y = q.clut_y;
    o.semi_transparent = semi;
    if (q.depth < 2) {
        // A palette must start on a multiple of 16 words inside the VRAM; otherwise nothing is
        // recorded.
        if (q.clut_x % 16 || q.clut_x >= 1024 || q.clut_y > 511)
            return false;
        // A palette near the right edge is cut there instead of running into the next row: in mode
        // 1 with clut_x 960 it has 1024 - 960 = 64 entries.
        o.palette_count = uint16_t(std::min<uint32_t>(q.depth == 0 ? 16 : 256, 1024u - q.clut_x));
        std::copy_n(vram_row(q, q.clut_y) + q.clut_x, o.palette_count, o.palette.begin());
        o.palette_hash = duck_texture_hash_words_le(o.palette.data(), o.palette_count);
    }
    for (DuckObservation &old : source.observations) {
        // The palette's place counts as well as its colours, except in mode 2, which has no
        // palette. Comparing the colours after the hash keeps two palettes with colliding hashes
        // apart. Semi-transparency is left out because it is merged into the old observation.
        const bool same = old.mode == o.mode && old.palette_hash == o.palette_hash && old.palette == o.palette &&
                          (o.mode == 2 || (old.clut_x == o.clut_x && old.clut_y == o.clut_y));
        if (!same)
            continue;
        DuckRect box{o.x, o.y, o.w, o.h};
        // The areas merge into one bounding box, gaps included: x 0 width 8 and x 16 width 8
        // become x 0 width 24. An old box without area is replaced, so its corner does not stretch
        // the result.
        if (old.w && old.h) {
            const uint32_t x0 = std::min(old.x, o.x), y0 = std::min(old.y, o.y);
            box = {x0, y0, std::max(old.x + old.w, o.x + o.w) - x0, std::max(old.y + old.h, o.y + o.h) - y0};
        }
        const bool grew = box.x != old.x || box.y != old.y || box.w != old.w || box.h != old.h;
        // The first semi-transparent use counts as a change even if the box stays, since it alters
        // the image's alpha and the key's marker.
        const bool result = grew || (semi && !old.semi_transparent);
        old.x = box.x;
        old.y = box.y;
        old.w = box.w;
        old.h = box.h;
        old.semi_transparent |= semi;
        source.dirty |= result;
        return result;
    }
    // Finalising with checkpoint false writes out a source's observations and clears them, which
    // gives places back. The loop stops at the first free place, so the other sources can go on
    // growing theirs.
    if (pack.observation_count >= kObservationMax) {
        for (const auto &held : pack.retained) {
            if (held->owner != &pack || held->observations.empty())
                continue;
            if (!finalize_source(pack, held, false))
                return false;
            if (pack.observation_count < kObservationMax)
                break;
        }
        // Observations can also belong to sources that are not in retained; if those fill the
        // limit, nothing here can free a place.
        if (pack.observation_count >= kObservationMax) {
            pack.last_error = "palette record budget exhausted";
            return false;
        }
    }
    source.observations.push_back(o);
    ++pack.observation_count;
    source.dirty = 1;
    return true;
}

uint8_t expand5(uint32_t n)
{
    // Rounds to the nearest of 0 to 255: 0 gives 0, 16 gives 4095 / 31 = 132 and 31 gives 255.
    return uint8_t((n * 255 + 15) / 31);
}

// The palette index of texel c of a word in mode 0 or 1.
uint32_t texel_index(uint16_t word, uint32_t c, uint8_t mode)
{
    // The leftmost texel is in the lowest bits: in mode 0 the word 0x4321 gives 1, 2, 3, 4 for c
    // from 0 to 3. A column of the whole image can be passed as c, because each region starts at a
    // word boundary.
    return mode == 0 ? (word >> (c % 4 * 4)) & 15 : (word >> (c % 2 * 8)) & 255;
}

// The observation's region as RGBA.
std::shared_ptr<DuckImage> region_image(const DuckTexturePack &pack, const DuckSource &source,
                                        const DuckObservation &o, const DuckRect &region)
{
    // The region is in words and the image in texels, so 16 words in mode 0 become 64 pixels.
    const uint32_t t = texels_per_word(o.mode);
    auto image = std::make_shared<DuckImage>();
    image->width = region.w * t;
    image->height = region.h;
    image->rgba.resize(size_t{image->width} * image->height * 4);
    uint8_t *out = image->rgba.data();
    const bool force_alpha = pack.config.dump_texture_force_alpha_channel;
    for (uint32_t r = 0; r < region.h; ++r)
        for (uint32_t c = 0; c < image->width; ++c, out += 4) {
            // Nothing is checked against the source's size: the region must lie inside the source,
            // relative to its corner.
            const uint16_t word = source.pixels[size_t{region.y + r} * source.rect.w + region.x + c / t];
            const uint16_t colour = o.mode == 2 ? word : o.palette[texel_index(word, c, o.mode)];
            out[0] = expand5(colour & 31);
            out[1] = expand5(colour >> 5 & 31);
            out[2] = expand5(colour >> 10 & 31);
            // The order of the tests matters: forced alpha wins over everything, then colour 0 is
            // transparent, and bit 15 gives 143 only if the area was drawn semi-transparent. The
            // colour 0x8000 is therefore black, not transparent.
            out[3] = force_alpha ? 255 : colour == 0 ? 0 : (colour & 0x8000) && o.semi_transparent ? 143 : 255;
        }
    return image;
}

// The smallest and largest palette index the region uses, clamped.
void palette_range(const DuckSource &source, const DuckObservation &o, const DuckRect &region, uint8_t &lo,
                   uint8_t &hi)
{
    const uint32_t t = texels_per_word(o.mode);
    uint32_t min = 255, max = 0;
    for (uint32_t r = 0; r < region.h; ++r)
        for (uint32_t c = 0; c < region.w * t; ++c) {
            const uint32_t index =
                texel_index(source.pixels[size_t{region.y + r} * source.rect.w + region.x + c / t], c, o.mode);
            min = std::min(min, index);
            max = std::max(max, index);
        }
    // Texels can hold indices beyond a palette that was cut at the VRAM's edge. With 64 entries,
    // used indices 10 to 200 become 10 to 63.
    const uint32_t last = o.palette_count ? o.palette_count - 1u : 0u;
    lo = uint8_t(std::min(min, last));
    hi = uint8_t(std::min(max, last));
}

// The XXH3-64 of a page source's region, rows top to bottom.
uint64_t region_hash(const DuckSource &source, const DuckRect &region)
{
    // The region's rows lie apart in the source, by the source's width, so they are gathered into
    // one run before hashing.
    std::vector<uint16_t> words;
    words.reserve(size_t{region.w} * region.h);
    for (uint32_t r = 0; r < region.h; ++r) {
        const uint16_t *row = source.pixels.data() + size_t{region.y + r} * source.rect.w + region.x;
        words.insert(words.end(), row, row + region.w);
    }
    return duck_texture_hash_words_le(words.data(), words.size());
}

// The key of an observation's region; false when it is not dumped.
bool dump_key(const DuckTexturePack &pack, const DuckSource &source, const DuckObservation &o,
              const DuckRect &region, DuckTextureKey &key)
{
    const DuckTexturePackConfig &c = pack.config;
    const uint32_t t = texels_per_word(o.mode);
    // The width threshold is compared in texels, not words: 16 words in mode 0 count as 64.
    if ((o.mode == 2 && !c.dump_c16_textures) || region.w * t < c.dump_texture_width_threshold ||
        region.h < c.dump_texture_height_threshold)
        return false;
    key = DuckTextureKey{};
    key.kind = source.kind;
    key.format = o.mode;
    // With alpha forced the image is the same for both kinds of draw, so the key does not tell
    // them apart.
    key.st_marker = o.semi_transparent && !c.dump_texture_force_alpha_channel;
    // The source's size stays in words, while the region's x and width below are in texels: in
    // mode 0 a region at word 8 has x 32.
    key.width = uint16_t(source.rect.w);
    key.height = uint16_t(source.rect.h);
    key.x = uint16_t(region.x * t);
    key.y = uint16_t(region.y);
    key.rect_width = uint16_t(region.w * t);
    key.rect_height = uint16_t(region.h);
    // A page is hashed over the region alone, so a change elsewhere in the page does not give the
    // same texture a new name.
    key.texture_hash = source.kind == DUCK_TEXTURE_PAGE ? region_hash(source, region) : source.hash;
    if (o.mode < 2) {
        key.first_palette_index = 0;
        key.last_palette_index = o.mode == 0 ? 15 : 255;
        key.palette_hash = o.palette_hash;
        if (c.reduce_palette_range) {
            palette_range(source, o, region, key.first_palette_index, key.last_palette_index);
            key.palette_hash = duck_texture_hash_words_le(
                o.palette.data(), size_t(key.last_palette_index) - key.first_palette_index + 1);
        }
    }
    return true;
}

// Waits for room in the worker's queue and queues the dump; false, with
// the worker's error in last_error, when the worker failed.
bool queue_dump(DuckTexturePack &pack, const std::string &stem, std::shared_ptr<DuckImage> image)
{
    DuckWorker &w = pack.worker;
    const uint64_t bytes = image->rgba.size();
    std::unique_lock lock(w.mutex);
    // The worker has to run before the wait, as it is what empties the queue; the wait releases
    // the mutex meanwhile.
    duck_worker_start(pack);
    w.wake.wait(lock, [&] {
        return !w.error.empty() ||
               (w.dump_queue.size() < kDumpQueueMax && w.queued_dump_bytes + bytes <= kDumpQueueBytes);
    });
    // Leaving before the history is touched keeps the name free, so the dump can be tried again
    // later.
    if (!w.error.empty()) {
        pack.last_error = w.error;
        return false;
    }
    DuckDumpHistory &history = *pack.dump_history;
    // The oldest name makes room for the new one in both containers, which must stay in step. A
    // forgotten name may be queued again; duck_dump_write then skips it if its file is there.
    if (history.order.size() >= kHistoryMax) {
        history.names.erase(history.order.front());
        history.order.pop_front();
    }
    history.names.insert(stem);
    history.order.push_back(stem);
    w.queued_dump_bytes += bytes;
    w.dump_queue.push_back({pack.dumps_folder + "/" + stem + ".png", std::move(image)});
    ++pack.dumps_queued;
    lock.unlock();
    w.wake.notify_all(); // the worker, among the waiters
    return true;
}

// The source's page-source record, when it is one.
bool is_page_source(const DuckTexturePack &pack, const DuckSource &source)
{
    return std::any_of(pack.page_sources.begin(), pack.page_sources.end(),
                       [&](const DuckPageSource &p) { return p.source.get() == &source; });
}

// False only if queueing failed: a region the settings leave out, a name that cannot be formed and
// a name already queued all count as done.
bool dump_observation(DuckTexturePack &pack, const DuckSource &source, const DuckObservation &o)
{
    const bool whole = pack.config.dump_full_texture_pages && is_page_source(pack, source);
    const DuckRect region = whole ? DuckRect{0, 0, source.rect.w, source.rect.h} : DuckRect{o.x, o.y, o.w, o.h};
    DuckTextureKey key{};
    if (!dump_key(pack, source, o, region, key))
        return true;
    char stem[kDuckTextureNameMax];
    // The name is looked up before the image is built, so a repeated observation costs no
    // conversion and no wait for the queue.
    if (!duck_texture_format_name(&key, stem, sizeof stem) || pack.dump_history->names.count(stem))
        return true;
    return queue_dump(pack, stem, region_image(pack, source, o, region));
}

} // namespace

bool finalize_source(DuckTexturePack &pack, const std::shared_ptr<DuckSource> &source, bool checkpoint)
{
    if (!source || source->owner != &pack)
        return true;
    if (source->observations.empty()) {
        source->dirty = 0;
        return true;
    }
    bool ok = true;
    // The call stands before ok, so one failed observation does not keep the rest from being
    // tried.
    for (const DuckObservation &o : source->observations)
        ok = dump_observation(pack, *source, o) && ok;
    // After a failure the observations and the dirty mark stay for another try; those already
    // queued are then skipped by name.
    if (!ok)
        return false;
    source->dirty = 0;
    // A checkpoint keeps the observations so that later draws can still widen them; otherwise
    // their places go back to the pack's limit.
    if (!checkpoint) {
        pack.observation_count -= source->observations.size();
        source->observations.clear();
    }
    return true;
}

namespace {

int dump_draw(DuckTexturePack &pack, const HdTextureDrawQuery &q, bool semi, const DuckRect &draw, char *message,
              size_t size)
{
    {
        // The lock ends with this block, because record_usage can reach queue_dump, which takes
        // the same mutex.
        std::lock_guard lock(pack.worker.mutex);
        if (!pack.worker.error.empty()) {
            put(message, size, pack.worker.error);
            return -1;
        }
    }
    // Every upload the draw touches is marked, even if the draw itself is not dumped for its
    // colour mode.
    for (const DuckUpload &u : pack.uploads)
        if (duck_rects_meet(u.rect, draw))
            u.source->sampled = 1;
    if (q.depth == 2 && !pack.config.dump_c16_textures)
        return 0;
    int result = 0;
    if (pack.config.dump_texture_pages) {
        // The page is 64, 128 or 256 words wide for depths 0, 1 and 2.
        const DuckRect page{q.page_x, q.page_y, 64u << q.depth, 256};
        const auto same = [&](const DuckPageSource &p) {
            return p.mode == q.depth && p.source->rect.x == page.x && p.source->rect.y == page.y &&
                   (q.depth == 2 || (p.clut_x == q.clut_x && p.clut_y == q.clut_y));
        };
        auto found = std::find_if(pack.page_sources.begin(), pack.page_sources.end(), same);
        if (found == pack.page_sources.end()) {
            std::shared_ptr<DuckSource> captured = capture_source(pack, page, q.vram, DUCK_TEXTURE_PAGE);
            if (!captured)
                return 0;
            duck_page_source_add(pack, {captured, q.depth, q.clut_x, q.clut_y});
            // Adding to the vector may move its elements, so the iterator is taken anew.
            found = pack.page_sources.end() - 1;
        }
        const std::shared_ptr<DuckSource> source = found->source;
        result = record_usage(pack, *source, draw, q, semi) ? 1 : 0;
    } else {
        for (size_t i = 0; i < pack.uploads.size(); ++i) {
            const DuckUpload u = pack.uploads[i];
            if (!duck_rects_meet(u.rect, draw))
                continue;
            // The rectangles meet, so the common part is never empty and the subtractions do not
            // wrap: an upload over 0 to 64 and a draw over 32 to 96 give x 32, width 32.
            const uint32_t x0 = std::max(u.rect.x, draw.x), y0 = std::max(u.rect.y, draw.y);
            const DuckRect part{x0, y0, std::min(u.rect.x + u.rect.w, draw.x + draw.w) - x0,
                                std::min(u.rect.y + u.rect.h, draw.y + draw.h) - y0};
            result |= record_usage(pack, *u.source, part, q, semi) ? 1 : 0;
        }
    }
    // last_error is not cleared here, so one failure makes the draws after it fail too, until a
    // reset.
    if (!pack.last_error.empty()) {
        put(message, size, pack.last_error);
        return -1;
    }
    // The clock is read on every 256th draw only, and a checkpoint then runs if its time has come.
    // After a failure the time is not moved on.
    if ((++pack.dump_draw_counter & 0xFF) == 0 && std::chrono::steady_clock::now() >= pack.next_checkpoint) {
        if (duck_texture_pack_checkpoint_dumps(&pack, message, size) != 1)
            return -1;
        pack.next_checkpoint = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    }
    return result;
}

} // namespace

extern "C" {

int duck_texture_pack_dump_draw(DuckTexturePack *pack, const HdTextureDrawQuery *query, int draw_flag,
                                char *message, size_t size)
{
    if (!pack || !query)
        return -1;
    DuckRect draw{};
    if (!query_rect(query, draw))
        return 0;
    // Exceptions end here as -1 and a message, since they must not cross the C interface.
    try {
        return dump_draw(*pack, *query, draw_flag != 0, draw, message, size);
    } catch (const std::exception &e) {
        put(message, size, *e.what() ? e.what() : "texture dump allocation failed");
    } catch (...) {
        put(message, size, "texture dump allocation failed");
    }
    return -1;
}

int duck_texture_pack_checkpoint_dumps(DuckTexturePack *pack, char *message, size_t size)
{
    if (!pack)
        return -1;
    try {
        bool ok = true;
        // The loop runs over a copy, which keeps the sources alive and the iteration valid
        // whatever happens to retained meanwhile.
        for (const auto &source : std::vector<std::shared_ptr<DuckSource>>(pack->retained.begin(),
                                                                            pack->retained.end()))
            if (source->dirty)
                ok = finalize_source(*pack, source, true) && ok;
        if (ok)
            return 1;
        put(message, size, pack->last_error);
    } catch (const std::exception &e) {
        put(message, size, *e.what() ? e.what() : "texture dump checkpoint allocation failed");
    } catch (...) {
        put(message, size, "texture dump checkpoint allocation failed");
    }
    return -1;
}

void duck_texture_pack_reset_dump(DuckTexturePack *pack)
{
    if (!pack)
        return;
    (void)duck_texture_pack_flush_dumps(pack, nullptr, 0);
    // An empty history lets every name be queued again. The errors are cleared after the flush, so
    // that one it leaves does not stop later draws.
    pack->dump_history = std::make_shared<DuckDumpHistory>();
    pack->last_error.clear();
    std::lock_guard lock(pack->worker.mutex);
    pack->worker.error.clear();
}
}
