// HD movie packs: the pack folder and its list, each movie's index, the
// ring of decoded HD frames and the six threads that decode into it, and the
// shutdown. Packs come from outside: every size and count is checked before
// anything is allocated for it, and frames are sized from their header
// before they are decoded.
#include "fmv_hd_internal.h"

#include "core/base/image_reader.h"
#include "core/base/program_folder.h"
#include "core/base/psx_env.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Holds the module's one shared state and turns a pack folder on disk into movie tables and
// decoded frames. Opening reads the list, loads each accepted index into the movie table and then
// starts the decoders, which from then on read that table without a lock. The lookup side claims
// ring slots through fmv_hd_slot_for, and the workers take queued slots, decode with the mutex
// released and publish the pixels under it. Decoded bytes are reserved before a decode and stay
// charged until the slot is reused. Shutdown joins the workers before it clears anything they
// read.
FmvHdState g_fmv_hd;

namespace {

constexpr size_t kMaxListedPath = 1099;
// The matcher's per-row sums and its cached thumbnails are arrays of 64 and 64 x 64 cells, so a
// larger side would overrun them.
constexpr uint32_t kMaxThumbSide = 64;
constexpr uint32_t kMaxFramesPerEntry = 1073741823u;
// Keeps every frame number of a movie within an int, the type slots and file names use.
constexpr uint64_t kMaxTotalFrames = 2147483615u;
constexpr uint32_t kMaxReference = 8192;
constexpr uint32_t kMaxSector = 1u << 30;
constexpr size_t kHeaderV2 = 56, kHeaderV3 = 64;

uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The pack folder: PSX_FMV_HD_DIR ("0" disables), else "fmv_hd" beside the
// program. Empty when disabled or too long.
std::string pack_folder()
{
    const char *dir = psx_env_text("PSX_FMV_HD_DIR");
    std::string folder;
    if (dir && *dir) {
        if (std::strcmp(dir, "0") == 0)
            return {};
        folder = dir;
    } else {
        folder = psx_program_folder();
        if (folder.empty())
            return {};
        // An unset or empty variable leads here; the separator is added only when the program
        // folder does not already end in one.
        folder += folder.back() == '/' ? "fmv_hd" : "/fmv_hd";
    }
    return folder.size() <= kFmvHdMaxPath ? folder : std::string();
}

// A list line names a movie folder inside the pack: no comment, no path
// separator or drive, not "." or "..".
bool listed_name(const std::string &line)
{
    if (line.empty() || line[0] == '#' || line == "." || line == "..")
        return false;
    return line.find_first_of("/\\:") == std::string::npos;
}

// Splits at CR and LF alike, so "a\r\nb" gives "a", "" and "b", and listed_name drops the empty
// one. Blanks are not trimmed. A movie that is refused does not stop the rest, and list order
// becomes movie order, which decides ties: the matcher keeps the earlier movie at equal distance.
void load_list(const std::string &folder, const std::vector<uint8_t> &list)
{
    size_t at = 0;
    while (at < list.size()) {
        size_t end = at;
        while (end < list.size() && list[end] != '\r' && list[end] != '\n')
            ++end;
        const std::string line(list.begin() + long(at), list.begin() + long(end));
        at = end + 1;
        const std::string movie = folder + "/" + line;
        if (listed_name(line) && movie.size() <= kMaxListedPath)
            fmv_hd_load_movie(movie);
    }
}

// The header fields of an index, little-endian words from offset 8.
struct IndexHeader {
    uint32_t n, tw, th, f, rate_num, rate_den, content_w, content_h, ref_w, ref_h;
    int32_t left, top, first_lba, last_lba;
};

// Version 2 has (56 - 8) / 4 = 12 words and version 3 has (64 - 8) / 4 = 14. The two sector words
// stay 0 for version 2, whose shorter header does not hold them.
IndexHeader read_header(const uint8_t *b, bool v3)
{
    uint32_t w[14] = {};
    for (int i = 0; i < (v3 ? 14 : 12); ++i)
        w[i] = le32(b + 8 + 4 * i);
    return {w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9],
            int32_t(w[10]), int32_t(w[11]), int32_t(w[12]), int32_t(w[13])};
}

// Refuses zero counts because the matcher divides by the cell count and walks entries up to n - 1.
// The frame total is multiplied in 64 bits: 70000 entries of 70000 frames make 4.9 billion, which
// would wrap in 32. A zero rate_den passes here and is replaced when the movie is stored.
bool header_in_range(const IndexHeader &h, bool v3)
{
    if (h.n == 0 || h.tw == 0 || h.tw > kMaxThumbSide || h.th == 0 || h.th > kMaxThumbSide || h.f == 0 ||
        h.f > kMaxFramesPerEntry || uint64_t(h.n) * h.f > kMaxTotalFrames)
        return false;
    if (h.content_w > kMaxReference || h.content_h > kMaxReference || h.ref_w > kMaxReference ||
        h.ref_h > kMaxReference)
        return false;
    if (h.left < -1 || h.left > int32_t(kMaxReference) || h.top < -1 || h.top > int32_t(kMaxReference))
        return false;
    return !v3 || (h.first_lba >= 0 && h.last_lba >= h.first_lba);
}

// Entry i is shown from its own sector until that of entry i + 1, so a table with 100, 100 would
// leave the first of the two no sector at all and is refused. The first value has no predecessor
// and may be 0.
bool sectors_increasing(const uint8_t *table, uint32_t n)
{
    uint32_t previous = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t v = le32(table + 4 * size_t(i));
        if (v > kMaxSector || (i > 0 && v <= previous))
            return false;
        previous = v;
    }
    return true;
}

void name_thread()
{
    // Linux allows thread names of at most 15 characters; a longer one would be rejected.
    pthread_setname_np(pthread_self(), "psx-fmv-hd");
}

// The path of an HD frame: the JPEG when it opens, else the PNG.
std::string frame_path(const std::string &folder, int frame)
{
    char name[64];
    // Frame 42 becomes "/frames/000042.jpg"; numbers above 999999 simply take more digits.
    std::snprintf(name, sizeof name, "/frames/%06d.jpg", frame);
    std::string path = folder + name;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        return path;
    }
    // The PNG is not probed: if it is missing too, reading it fails and the slot ends up failed.
    path.replace(path.size() - 3, 3, "png");
    return path;
}

// The queued slot with the lowest index, set to decoding; null when the
// decoders stop. Under the mutex.
FmvHdSlot *take_queued(std::unique_lock<std::mutex> &lock)
{
    FmvHdState &s = g_fmv_hd;
    for (;;) {
        if (s.stopping)
            return nullptr;
        for (FmvHdSlot &slot : s.ring)
            if (slot.state == kSlotQueued) {
                // Marked before the mutex is released, so no other worker takes the slot and
                // fmv_hd_slot_for does not reuse it during the decode.
                slot.state = kSlotDecoding;
                return &slot;
            }
        // Waiting releases the mutex, and another worker may have taken the slot by the time this
        // one wakes, so both the stop flag and the ring are checked again.
        s.cond.wait(lock);
    }
}

// Reads and decodes one frame of movie, reserving its bytes in the decoded
// budget first; empty pixels when it cannot be had. The reservation is
// returned through reserved.
void decode_frame(const FmvHdMovie &movie, int frame, DecodedImage &image, uint64_t &reserved)
{
    // Called without the mutex, which is taken only for the reservation. The bytes stay reserved
    // even when decoding fails; the worker gives them back.
    reserved = 0;
    std::vector<uint8_t> file;
    int width = 0, height = 0;
    const ImageLimits limits = {kFmvHdMaxFrameSide, kFmvHdMaxFrameSide};
    if (!fmv_hd_read_file(frame_path(movie.folder, frame), file) ||
        !image_read_header(file.data(), file.size(), width, height, nullptr, ImageFormats::Common, limits))
        return;
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
    {
        FmvHdState &s = g_fmv_hd;
        std::lock_guard<std::mutex> lock(s.mutex);
        // A 3840 x 2160 frame needs 33177600 bytes, so eight fit in the 256 MiB budget and a ninth
        // is turned away.
        if (s.stopping || s.decoded_bytes + bytes > kFmvHdDecodedBudget)
            return;
        s.decoded_bytes += bytes;
        reserved = bytes;
    }
    try {
        // The reservation was sized from the header, so an image of any other size is dropped
        // rather than stored under a wrong charge.
        if (!image_decode_rgba(file.data(), file.size(), image, nullptr, ImageFormats::Common, limits) ||
            image.width != width || image.height != height)
            image = DecodedImage{};
    } catch (const std::bad_alloc &) {
        image = DecodedImage{};
    }
}

void worker()
{
    name_thread();
    FmvHdState &s = g_fmv_hd;
    std::unique_lock<std::mutex> lock(s.mutex);
    while (FmvHdSlot *slot = take_queued(lock)) {
        const int movie = slot->movie, frame = slot->frame;
        lock.unlock();
        DecodedImage image;
        uint64_t reserved = 0;
        decode_frame(s.movies[movie], frame, image, reserved);
        lock.lock();
        // The mutex was free during the decode, so the slot must still be the one that was taken;
        // otherwise the result is dropped and its reservation returned.
        if (s.stopping || slot->movie != movie || slot->frame != frame || slot->state != kSlotDecoding) {
            s.decoded_bytes -= reserved;
            continue;
        }
        if (image.rgba.empty()) {
            s.decoded_bytes -= reserved;
            // A failed slot keeps its movie and frame, so further requests find it and do not
            // queue the frame again until the slot is reused.
            slot->state = kSlotFailed;
            continue;
        }
        slot->pixels = std::move(image.rgba);
        slot->width = image.width;
        slot->height = image.height;
        // The reservation now belongs to the slot and is returned when fmv_hd_slot_for reuses it.
        slot->bytes = reserved;
        slot->state = kSlotReady;
    }
}

bool start_decoders()
{
    // A process that ends without the renderer's shutdown still stops and
    // joins the decoders before the module's state is destroyed.
    static const bool joined_at_exit = std::atexit([] { gpu_fmv_hd_shutdown(); }) == 0;
    (void)joined_at_exit;
    FmvHdState &s = g_fmv_hd;
    for (FmvHdSlot &slot : s.ring)
        slot = FmvHdSlot{};
    try {
        for (int i = 0; i < kFmvHdDecoders; ++i)
            s.workers.emplace_back(worker);
    } catch (...) {
        // Threads already started stay in workers, and the caller's shutdown joins them.
        return false;
    }
    return true;
}

} // namespace

bool fmv_hd_read_file(const std::string &path, std::vector<uint8_t> &out)
{
    out.clear();
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    // The size is checked before the buffer is allocated, and an empty file counts as a failure.
    ok = ok && size >= 1 && uint64_t(size) <= kFmvHdIndexBudget && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        try {
            out.resize(size_t(size));
        } catch (const std::bad_alloc &) {
            ok = false;
        }
    }
    ok = ok && std::fread(out.data(), 1, out.size(), f) == out.size();
    std::fclose(f);
    if (!ok)
        out.clear();
    return ok;
}

// Every check and allocation comes before the first write to the shared state, so a refused movie
// leaves the table and the byte total as they were. Must run before the decoders start, since they
// read the movies without a lock.
bool fmv_hd_load_movie(const std::string &folder)
{
    FmvHdState &s = g_fmv_hd;
    std::vector<uint8_t> b;
    if (s.nmovies >= kFmvHdMaxMovies || folder.size() > kFmvHdMaxPath || !fmv_hd_read_file(folder + "/index.bin", b))
        return false;
    if (b.size() < kHeaderV2)
        return false;
    const bool v3 = std::memcmp(b.data(), "FMVHD003", 8) == 0;
    const char *legacy = psx_env_text("PSX_FMV_HD_LEGACY");
    // Version 2 indexes are accepted only when PSX_FMV_HD_LEGACY is exactly "1".
    const bool v2 = std::memcmp(b.data(), "FMVHD002", 8) == 0 && legacy && std::strcmp(legacy, "1") == 0;
    if ((!v3 && !v2) || (v3 && b.size() < kHeaderV3))
        return false;
    const IndexHeader h = read_header(b.data(), v3);
    if (!header_in_range(h, v3))
        return false;
    const size_t header = v3 ? kHeaderV3 : kHeaderV2;
    const uint64_t thumbs = uint64_t(h.n) * h.tw * h.th, table = v3 ? 4ull * h.n : 0;
    // With 10000 entries of 32 x 24 cells, version 3 needs 7680000 thumbnail bytes and 40000 table
    // bytes after the header. Bytes beyond that are ignored. The last test limits all movies
    // together.
    if (header + thumbs + table > kFmvHdIndexBudget || b.size() < header + thumbs + table ||
        s.index_bytes + thumbs + table > kFmvHdIndexBudget)
        return false;
    if (v3 && !sectors_increasing(b.data() + header + thumbs, h.n))
        return false;
    std::unique_ptr<uint8_t[]> thumb_copy(new (std::nothrow) uint8_t[thumbs]);
    std::unique_ptr<uint32_t[]> sector_copy(v3 ? new (std::nothrow) uint32_t[h.n] : nullptr);
    if (!thumb_copy || (v3 && !sector_copy))
        return false;
    std::memcpy(thumb_copy.get(), b.data() + header, thumbs);
    for (uint32_t i = 0; v3 && i < h.n; ++i)
        sector_copy[i] = le32(b.data() + header + thumbs + 4 * size_t(i));
    FmvHdMovie &m = s.movies[s.nmovies];
    m = FmvHdMovie{};
    m.folder = folder;
    m.entries = h.n;
    m.thumb_w = h.tw;
    m.thumb_h = h.th;
    m.frames_per_entry = h.f;
    m.rate_num = h.rate_num;
    // sub_frame divides by this.
    m.rate_den = h.rate_den ? h.rate_den : 1;
    m.content_w = h.content_w;
    m.content_h = h.content_h;
    m.ref_w = h.ref_w;
    m.ref_h = h.ref_h;
    m.content_left = h.left;
    m.content_top = h.top;
    m.first_lba = v3 ? h.first_lba : 0;
    m.last_lba = v3 ? h.last_lba : 0;
    m.v3 = v3;
    m.thumbs = std::move(thumb_copy);
    m.sectors = std::move(sector_copy);
    s.index_bytes += thumbs + table;
    ++s.nmovies;
    return true;
}

void fmv_hd_open()
{
    FmvHdState &s = g_fmv_hd;
    // Set first, so a missing or refused pack is not searched for again on each lookup.
    s.init = true;
    const std::string folder = pack_folder();
    std::vector<uint8_t> list;
    if (folder.empty() || !fmv_hd_read_file(folder + "/liste.txt", list))
        return;
    load_list(folder, list);
    if (s.nmovies == 0)
        return;
    if (!start_decoders()) {
        gpu_fmv_hd_shutdown();
        // The shutdown cleared init; setting it again keeps the next lookup from retrying.
        s.init = true;
        return;
    }
    s.enabled = true;
}

// A found slot may be in any state, so callers check for ready themselves. Without a match, a
// request evicts the least recently used slot that is neither queued nor decoding; unused slots
// carry stamp 0 and go first. Null comes back when all 32 are busy.
FmvHdSlot *fmv_hd_slot_for(int movie, int frame, bool request)
{
    FmvHdState &s = g_fmv_hd;
    for (FmvHdSlot &slot : s.ring)
        if (slot.movie == movie && slot.frame == frame) {
            slot.last_use = ++s.clock;
            return &slot;
        }
    if (!request)
        return nullptr;
    FmvHdSlot *victim = nullptr;
    for (FmvHdSlot &slot : s.ring)
        if (slot.state != kSlotQueued && slot.state != kSlotDecoding && (!victim || slot.last_use < victim->last_use))
            victim = &slot;
    if (!victim)
        return nullptr;
    // Must precede the reset, which clears the slot's byte count.
    s.decoded_bytes -= victim->bytes;
    *victim = FmvHdSlot{};
    victim->movie = movie;
    victim->frame = frame;
    victim->state = kSlotQueued;
    victim->last_use = ++s.clock;
    s.cond.notify_one();
    return victim;
}

// Does not stamp the slot, so asking has no effect on which one is evicted next.
int fmv_hd_frame_state(int movie, int frame)
{
    FmvHdState &s = g_fmv_hd;
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const FmvHdSlot &slot : s.ring)
        if (slot.movie == movie && slot.frame == frame)
            return slot.state;
    return -1;
}

extern "C" void gpu_fmv_hd_shutdown(void)
{
    FmvHdState &s = g_fmv_hd;
    s.enabled = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Set under the mutex so that a worker cannot miss it between its check and its wait.
        s.stopping = true;
    }
    s.cond.notify_all();
    // Joined with the mutex released, because workers need it to finish. Frames still queued are
    // abandoned.
    for (std::thread &t : s.workers)
        t.join();
    s.workers.clear();
    for (FmvHdSlot &slot : s.ring)
        slot = FmvHdSlot{};
    for (FmvHdMovie &m : s.movies)
        m = FmvHdMovie{};
    s.shown.reset();
    s.shown_cap = 0;
    s.shown_w = s.shown_h = 0;
    s.shown_serial = 0;
    s.index_bytes = s.decoded_bytes = 0;
    // Cleared only after the joins; left set, it would make the decoders of a reopened pack quit
    // at once.
    s.stopping = false;
    s.init = false;
    s.nmovies = 0;
    s.clock = 0;
    s.have_timeline = false;
    s.last_timeline = FmvHdTimeline{};
    s.cur_movie = s.cur_src = s.shown_movie = s.shown_frame = -1;
    s.cur_since = 0;
}
