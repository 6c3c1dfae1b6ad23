// Memory-card image files: binding a port to its file, loading it or
// creating a formatted one, sector access for the card protocol, and the
// write-back through platform/atomic_file (temporary file, flush to disk,
// rename, folder flush), so that the card's name never holds a half-written
// card and a failed write leaves the old file. A file that is not a card
// image plus at most one trailer's worth of bytes is refused with a message
// and left as it is.
#include "memcard.h"

#include "core/exec/host_hooks.h"
#include "platform/atomic_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kPorts = 2;
// Works out as 131,072 + 131,072 = 262,144 bytes; a file of exactly that size is still accepted.
constexpr uint64_t kLargestFile = uint64_t(MEMCARD_IMAGE_BYTES) + MEMCARD_TRAILER_MAX;

struct MemcardCodec {
    memcard_extension_load_fn load;
    memcard_extension_save_fn save;
};

// Both ports' cards and the installed extension codec.
struct MemcardFiles {
    memcard_slot cards[kPorts];
    MemcardCodec codec;
};

// Static storage starts zeroed, so before any initialisation both ports are unbound and empty, and
// no codec is installed.
MemcardFiles s_files;

memcard_slot *slot_of(int port)
{
    // Ports are 0 and 1 here; any other number, negatives included, gives null, which callers must
    // test.
    return port >= 0 && port < int(kPorts) ? &s_files.cards[port] : nullptr;
}

// The gate for calls that need an inserted card: null for a bad port number as well as for a port
// that has no card.
memcard_slot *present_slot(int port)
{
    memcard_slot *s = slot_of(port);
    return s && s->present ? s : nullptr;
}

// Pointer and length are reset together, so a later load or flush cannot see a length without its
// buffer. Calling it with no trailer is harmless, since free accepts null.
void drop_trailer(memcard_slot &s)
{
    std::free(s.trailer);
    s.trailer = nullptr;
    s.trailer_len = 0;
}

// Forgets the card: no image, no trailer, no failure marks; the path stays.
void eject(memcard_slot &s)
{
    drop_trailer(s);
    s.present = 0;
    s.dirty = 0;
    s.writeback_blocked = 0;
    s.codec_failed = 0;
}

// Binds the name only; nothing is loaded or written. A path that does not fit leaves the port
// unbound, because an empty path is what marks it so.
bool set_path(memcard_slot &s, const std::string &path)
{
    if (path.size() >= MEMCARD_PATH_MAX) {
        std::fprintf(stderr, "memcard: the card path %s is too long; the port has no card\n", path.c_str());
        s.path[0] = '\0';
        return false;
    }
    // The extra byte is the terminator, which is why the longest accepted path is 511 characters.
    std::memcpy(s.path, path.c_str(), path.size() + 1);
    return true;
}

// File names count from 1 while ports count from 0: port 0 in folder "cards" gives
// "cards/card1.mcd".
std::string card_path(const char *folder, int port)
{
    return std::string(folder) + "/card" + std::to_string(port + 1) + ".mcd";
}

bool nonempty(const char *text)
{
    return text && text[0];
}

// ---- Reading ----
enum class Load { Loaded, Missing, Refused };

// Broken is kept apart from Unopened because a read that stopped inside the trailer can still have
// delivered the complete card image.
enum class Read { Whole, Broken, Unopened };

// The file's bytes, up to one more than the largest card file. Broken: a
// read error stopped it after `bytes`.
Read read_file(const char *path, std::vector<uint8_t> &bytes)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return Read::Unopened;
    // The one spare byte lets the caller tell a file that is too large from one of exactly the
    // largest size: 262,144 bytes read is a fit, 262,145 is not.
    bytes.resize(kLargestFile + 1);
    const size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    // The error flag belongs to the stream, so it has to be fetched before fclose.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    bytes.resize(n);
    return failed ? Read::Broken : Read::Whole;
}

void refuse_size(const char *path, size_t size)
{
    std::fprintf(stderr,
                 "memcard: %s holds %zu bytes, not a memory card image (%u bytes, plus at most %u bytes of "
                 "extension data); the port has no card and the file is left as it is\n",
                 path, size, MEMCARD_IMAGE_BYTES, MEMCARD_TRAILER_MAX);
}

// Only sets the failure mark and does not clear it, so callers reset codec_failed beforehand.
// Without a codec nothing happens. The codec may be handed a null trailer with length 0.
void run_load_codec(int port, memcard_slot &s)
{
    if (s_files.codec.load && s_files.codec.load(port, s.image.frame[0], s.trailer, s.trailer_len) < 0)
        s.codec_failed = 1;
}

// Loads the bound file into the slot. The image, trailer and marks change
// only when the file is a card.
Load load_card_image(int port, memcard_slot &s)
{
    // The error_code overload reports failures without throwing. Only a definite not_found counts
    // as Missing, the result that lets bind_port create a new card; a file that exists but cannot
    // be examined must not be replaced by an empty one.
    std::error_code ec;
    const fs::file_status st = fs::status(s.path, ec);
    if (st.type() == fs::file_type::not_found)
        return Load::Missing;
    std::vector<uint8_t> bytes;
    // A folder or other special file under the card's name is treated as unreadable and is not
    // opened.
    const Read r = fs::is_regular_file(st) ? read_file(s.path, bytes) : Read::Unopened;
    // A read error is tolerated once the first 131,072 bytes are in: the card stays usable, and
    // the mark set below keeps its file from being rewritten.
    if (r == Read::Unopened || (r == Read::Broken && bytes.size() < MEMCARD_IMAGE_BYTES)) {
        std::fprintf(stderr, "memcard: %s cannot be read; the port has no card and the file is left as it is\n",
                     s.path);
        return Load::Refused;
    }
    if (bytes.size() < MEMCARD_IMAGE_BYTES || bytes.size() > kLargestFile) {
        refuse_size(s.path, bytes.size());
        return Load::Refused;
    }
    // All refusals are behind this point. The old trailer and marks go first, since the steps
    // below only set what applies to the new file. Setting present is left to the caller.
    drop_trailer(s);
    s.codec_failed = 0;
    s.writeback_blocked = 0;
    std::memcpy(s.image.frame[0], bytes.data(), MEMCARD_IMAGE_BYTES);
    // A file of 131,172 bytes, for example, leaves a trailer of 100; a bare image leaves 0 and
    // keeps the pointer null.
    const size_t trailer = bytes.size() - MEMCARD_IMAGE_BYTES;
    if (r == Read::Broken) {
        s.writeback_blocked = 1; // the trailer was not read whole: never overwrite it
    } else if (trailer) {
        s.trailer = static_cast<uint8_t *>(std::malloc(trailer));
        if (s.trailer) {
            std::memcpy(s.trailer, bytes.data() + MEMCARD_IMAGE_BYTES, trailer);
            s.trailer_len = static_cast<uint32_t>(trailer);
        } else {
            s.writeback_blocked = 1; // the trailer could not be kept: never overwrite it
        }
    }
    // Runs last because the codec is given the slot's own image and trailer. If the trailer was
    // not kept, it sees null and length 0.
    run_load_codec(port, s);
    return Load::Loaded;
}

// ---- Writing ----
// Writes the image and the trailer over the card's file; 0 or -1.
int publish_card(const memcard_slot &s, const uint8_t *trailer, uint32_t length)
{
    std::vector<uint8_t> file(MEMCARD_IMAGE_BYTES + length);
    std::memcpy(file.data(), s.image.frame[0], MEMCARD_IMAGE_BYTES);
    // The trailer pointer may be null when the length is 0, and memcpy must not be given a null
    // source even for no bytes.
    if (length)
        std::memcpy(file.data() + MEMCARD_IMAGE_BYTES, trailer, length);
    std::string error;
    if (psx::atomic_write_file(s.path, file.data(), file.size(), &error))
        return 0;
    std::fprintf(stderr, "memcard: writing %s failed (%s); the file keeps its previous contents\n", s.path,
                 error.c_str());
    g_psx_host.file_not_saved(s.path, error.c_str());
    return -1;
}

// A missing card file is created formatted.
void create_card(int port, memcard_slot &s)
{
    memcard_format(s.image.frame[0]);
    drop_trailer(s);
    if (publish_card(s, nullptr, 0) != 0)
        return;
    s.present = 1;
    s.codec_failed = 0;
    run_load_codec(port, s);
}

// An explicit path wins over the folder, and with neither the port stays unbound. Relies on the
// slot having been zeroed: the early returns leave it as it is. A refused file keeps its path
// bound but shows no card, so a later reload can try it again.
void bind_port(int port, const char *folder, const char *path, int enabled)
{
    memcard_slot &s = s_files.cards[port];
    if (!enabled)
        return;
    if (nonempty(path)) {
        if (!set_path(s, path))
            return;
    } else if (nonempty(folder)) {
        if (!set_path(s, card_path(folder, port)))
            return;
    } else {
        return;
    }
    const Load l = load_card_image(port, s);
    if (l == Load::Loaded)
        s.present = 1;
    else if (l == Load::Missing)
        create_card(port, s);
}

// Covers bytes 0 to 126 and leaves out byte 127, where the result is stored. For a header of 'M',
// 'C' and zeros it is 0x4D ^ 0x43 = 0x0E.
uint8_t xor_of(const uint8_t *frame)
{
    uint8_t x = 0;
    for (uint32_t i = 0; i + 1 < MEMCARD_FRAME_BYTES; ++i)
        x ^= frame[i];
    return x;
}

// Must come after the last change to the frame; a byte altered later would no longer match the
// checksum.
void seal(uint8_t *frame)
{
    frame[MEMCARD_FRAME_BYTES - 1] = xor_of(frame);
}

// Only the high nibble counts: 0x51 >> 4 is 5, in use, while the 0xA0 of a freshly formatted frame
// gives 10.
bool frame_in_use(const uint8_t *frame)
{
    return (frame[0] >> 4) == 5;
}

// The trailer a flush writes: the codec's or the stored one. False when
// the codec fails.
bool trailer_for_flush(int port, memcard_slot &s, std::vector<uint8_t> &made, const uint8_t *&trailer,
                       uint32_t &length)
{
    // Without a codec the trailer goes back exactly as it was loaded, so extension data survives a
    // session that does not understand it.
    if (!s_files.codec.save) {
        trailer = s.trailer;
        length = s.trailer_len;
        return true;
    }
    made.resize(MEMCARD_TRAILER_MAX);
    length = s_files.codec.save(port, s.image.frame[0], made.data(), MEMCARD_TRAILER_MAX);
    // A length above the capacity is the codec's failure signal. A length of 0 is a valid answer
    // and writes a card without a trailer.
    if (length > MEMCARD_TRAILER_MAX)
        return false;
    trailer = made.data();
    return true;
}

// Keeps the slot's copy in step with what was just written, so the data is still there if the
// codec is removed later. The new copy is made before the old one is dropped; when allocation
// fails, the old one stays.
void keep_codec_trailer(memcard_slot &s, const uint8_t *trailer, uint32_t length)
{
    uint8_t *copy = length ? static_cast<uint8_t *>(std::malloc(length)) : nullptr;
    if (length && !copy)
        return;
    if (copy)
        std::memcpy(copy, trailer, length);
    drop_trailer(s);
    s.trailer = copy;
    s.trailer_len = length;
}

} // namespace

extern "C" {

void memcard_ensure_dir(const char *path)
{
    if (!nonempty(path))
        return;
    // Works on a copy cut to 511 characters. Trailing separators are stripped, but a lone "/" is
    // kept, as it names the root.
    std::string p(path, std::min<size_t>(std::strlen(path), MEMCARD_PATH_MAX - 1));
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\'))
        p.pop_back();
    std::error_code ec;
    // The error is deliberately not reported from here; a card that then cannot be written is
    // reported by publish_card.
    fs::create_directories(p, ec);
}

void memcard_init_slots(const char *folder, const memcard_binding *binding)
{
    // Trailers are freed before the slots are zeroed, because the memset would wipe the only
    // pointers to them. Sectors not yet flushed are discarded, while the installed codec stays.
    for (memcard_slot &s : s_files.cards) {
        drop_trailer(s);
        std::memset(&s, 0, sizeof s);
    }
    memcard_ensure_dir(folder);
    // Without a binding both ports are enabled and take their default names in the folder.
    bind_port(0, folder, binding ? binding->path1 : nullptr, binding ? binding->enable1 : 1);
    bind_port(1, folder, binding ? binding->path2 : nullptr, binding ? binding->enable2 : 1);
}

void memcard_init(const char *folder)
{
    memcard_init_slots(folder, nullptr);
}

int memcard_is_present(int port)
{
    return present_slot(port) ? 1 : 0;
}

int memcard_read_sector(int port, uint32_t sector, uint8_t out[MEMCARD_FRAME_BYTES])
{
    const memcard_slot *s = present_slot(port);
    if (!s || sector >= MEMCARD_FRAMES || !out)
        return -1;
    std::memcpy(out, s->image.frame[sector], MEMCARD_FRAME_BYTES);
    return 0;
}

// Changes memory only; the file follows at the next memcard_flush. Writing identical bytes marks
// the card dirty too.
int memcard_write_sector(int port, uint32_t sector, const uint8_t in[MEMCARD_FRAME_BYTES])
{
    memcard_slot *s = present_slot(port);
    if (!s || sector >= MEMCARD_FRAMES || !in)
        return -1;
    std::memcpy(s->image.frame[sector], in, MEMCARD_FRAME_BYTES);
    s->dirty = 1;
    return 0;
}

// A clean or unbound card returns early, and last_flush_result then still tells of an earlier
// flush. On a refusal or failure dirty stays set, so the change is kept for another attempt.
void memcard_flush(int port)
{
    memcard_slot *s = slot_of(port);
    if (!s || !s->dirty || !s->path[0])
        return;
    if (s->writeback_blocked || s->codec_failed) {
        s->last_flush_result = MEMCARD_FLUSH_REFUSED;
        return;
    }
    // Owns the codec's output. The trailer pointer may point into it, so it has to live until the
    // copy at the end of the function.
    std::vector<uint8_t> made;
    const uint8_t *trailer = nullptr;
    uint32_t length = 0;
    if (!trailer_for_flush(port, *s, made, trailer, length)) {
        s->last_flush_result = MEMCARD_FLUSH_REFUSED;
        return;
    }
    if (publish_card(*s, trailer, length) != 0) {
        s->last_flush_result = MEMCARD_FLUSH_FAILED;
        return;
    }
    s->dirty = 0;
    s->last_flush_result = MEMCARD_FLUSH_OK;
    if (s_files.codec.save)
        keep_codec_trailer(*s, trailer, length);
}

void memcard_flush_all(void)
{
    memcard_flush(0);
    memcard_flush(1);
}

int memcard_last_flush_result(int port)
{
    const memcard_slot *s = slot_of(port);
    return s ? s->last_flush_result : -1;
}

// The codec counts as installed only when both functions are given; any other combination removes
// it. Cards already present are not passed to a new codec here: memcard_reload_bound or
// memcard_import_raw does that and clears the mark.
void memcard_set_extension_codec(memcard_extension_load_fn load, memcard_extension_save_fn save)
{
    if (load && save) {
        s_files.codec = {load, save};
        for (memcard_slot &s : s_files.cards)
            if (s.present)
                s.codec_failed = 1; // loaded without the codec: never written back
        return;
    }
    // With no codec the stored trailer is written back unchanged, so a codec's refusal no longer
    // stands in the way of a flush.
    s_files.codec = {};
    for (memcard_slot &s : s_files.cards)
        s.codec_failed = 0;
}

int memcard_extension_codec_active(void)
{
    return s_files.codec.load && s_files.codec.save ? 1 : 0;
}

// Builds the image in frame order: header, 15 directory frames, 20 frames from 16 to 35, a zeroed
// stretch up to 62, the header's copy in 63, then the data blocks. The buffer must hold the full
// 131,072 bytes.
void memcard_format(uint8_t image[MEMCARD_IMAGE_BYTES])
{
    std::memset(image, 0, MEMCARD_FRAMES * MEMCARD_FRAME_BYTES);
    uint8_t *header = image;
    header[0] = 'M';
    header[1] = 'C';
    seal(header);
    for (uint32_t f = 1; f <= MEMCARD_BLOCKS; ++f) {
        uint8_t *dir = image + f * MEMCARD_FRAME_BYTES;
        dir[0] = 0xA0;
        // Bytes 8 and 9 are the next-block field, here 0xFFFF for none. The two 0xFF cancel out in
        // the XOR, so the checksum of a free frame is 0xA0.
        dir[8] = dir[9] = 0xFF;
        seal(dir);
    }
    for (uint32_t f = 16; f <= 35; ++f) {
        uint8_t *broken = image + f * MEMCARD_FRAME_BYTES;
        // Six bytes of 0xFF XOR to zero, so these frames get checksum 0. Frames 36 to 62 stay all
        // zero, which also agrees with a checksum of 0.
        std::memset(broken, 0xFF, 4);
        broken[8] = broken[9] = 0xFF;
        seal(broken);
    }
    // Copies the sealed header, checksum included, so it must run after the header is finished.
    std::memcpy(image + 63 * MEMCARD_FRAME_BYTES, header, MEMCARD_FRAME_BYTES);
    // Frames 64 to 1,023 are the 15 save blocks: 960 frames, or 122,880 bytes.
    std::memset(image + 64 * MEMCARD_FRAME_BYTES, 0xFF, (MEMCARD_FRAMES - 64) * MEMCARD_FRAME_BYTES);
}

// Works on the file alone. A port bound to the same path keeps its image in memory until it is
// reloaded.
int memcard_format_file(const char *path)
{
    if (!nonempty(path))
        return -1;
    std::vector<uint8_t> image(MEMCARD_IMAGE_BYTES);
    memcard_format(image.data());
    std::string error;
    if (psx::atomic_write_file(path, image.data(), image.size(), &error))
        return 0;
    std::fprintf(stderr, "memcard: writing %s failed (%s)\n", path, error.c_str());
    g_psx_host.file_not_saved(path, error.c_str());
    return -1;
}

// A missing, unreadable or invalid file still returns 0 and is described by the exists and valid
// fields; -1 means only that out was null.
int memcard_summary_path(const char *path, memcard_summary *out)
{
    if (!out)
        return -1;
    *out = memcard_summary{};
    out->block_count = MEMCARD_BLOCKS;
    if (!nonempty(path))
        return 0;
    struct stat st;
    const bool examined = ::stat(path, &st) == 0;
    std::vector<uint8_t> bytes;
    const bool opened = read_file(path, bytes) != Read::Unopened;
    out->exists = examined || opened;
    // The size comes from the file system where possible, because read_file stops after 262,145
    // bytes and would understate a larger file.
    if (examined) {
        out->mtime = st.st_mtime;
        out->size = static_cast<uint64_t>(st.st_size);
    } else {
        out->size = bytes.size();
    }
    // The length test comes first and guards the two byte accesses, as the vector may be empty.
    out->valid = bytes.size() >= MEMCARD_IMAGE_BYTES && bytes[0] == 'M' && bytes[1] == 'C';
    if (!out->valid)
        return 0;
    for (uint32_t b = 0; b < MEMCARD_BLOCKS; ++b) {
        // Block b is described by directory frame b + 1, since frame 0 is the header: block 0 is
        // looked up at byte 128.
        out->used[b] = frame_in_use(&bytes[(b + 1) * MEMCARD_FRAME_BYTES]);
        out->used_blocks += out->used[b];
    }
    return 0;
}

int memcard_export_raw(int port, uint8_t out[MEMCARD_IMAGE_BYTES])
{
    const memcard_slot *s = present_slot(port);
    if (!s || !out)
        return -1;
    std::memcpy(out, s->image.frame[0], MEMCARD_IMAGE_BYTES);
    return 0;
}

// Needs a bound path but not a present card, so it can also fill an empty port. The old trailer is
// given up, and the marks tied to it are cleared. If the codec refuses the new image, the card is
// in the port but the flush returns MEMCARD_FLUSH_REFUSED.
int memcard_import_raw(int port, const uint8_t data[MEMCARD_IMAGE_BYTES])
{
    memcard_slot *s = slot_of(port);
    if (!s || !data || !s->path[0])
        return -1;
    std::memcpy(s->image.frame[0], data, MEMCARD_IMAGE_BYTES);
    drop_trailer(*s);
    s->writeback_blocked = 0;
    s->codec_failed = 0;
    run_load_codec(port, *s);
    s->present = 1;
    s->dirty = 1;
    memcard_flush(port);
    return s->last_flush_result;
}

int memcard_rebind_dir(const char *folder)
{
    if (!nonempty(folder))
        return -1;
    memcard_ensure_dir(folder);
    int result = 0;
    for (int port = 0; port < int(kPorts); ++port) {
        memcard_slot &s = s_files.cards[port];
        // A port that is neither bound nor occupied stays that way; moving folders does not give
        // it a card.
        if (!s.present && !s.path[0])
            continue;
        if (!set_path(s, card_path(folder, port))) {
            result = -1;
            continue;
        }
        // Only a card that is there moves; a bound port without one must not
        // turn into a file of whatever its image holds.
        if (!s.present)
            continue;
        // Forced because memcard_flush skips a clean card, and the new folder needs the file even
        // when nothing has changed. If the write fails, the new path and the dirty mark both stay.
        s.dirty = 1;
        memcard_flush(port);
        if (s.last_flush_result != MEMCARD_FLUSH_OK)
            result = -1;
    }
    return result;
}

// Changes names only. Until memcard_reload_bound is called the old images stay in the slots, and a
// dirty one would be flushed to its new path.
void memcard_rebind_paths(const char *path1, const char *path2)
{
    if (nonempty(path1))
        set_path(s_files.cards[0], path1);
    if (nonempty(path2))
        set_path(s_files.cards[1], path2);
}

int memcard_rebind_path(int port, const char *path)
{
    memcard_slot *s = slot_of(port);
    if (!s)
        return -1;
    // Unbinding clears dirty too, so pending sector writes are dropped. The trailer stays
    // allocated until a later load, import or initialisation frees it.
    if (!nonempty(path)) {
        s->path[0] = '\0';
        s->present = 0;
        s->dirty = 0;
        return 0;
    }
    if (!set_path(*s, path))
        return -1;
    // A bare file name has an empty parent, which memcard_ensure_dir ignores.
    memcard_ensure_dir(fs::path(path).parent_path().string().c_str());
    return 0;
}

// The file wins over memory: sectors written since the last flush are lost. Unlike at start-up, a
// missing file is not created. The path survives an eject, so a later call can pick the card up
// again.
void memcard_reload_bound(void)
{
    for (int port = 0; port < int(kPorts); ++port) {
        memcard_slot &s = s_files.cards[port];
        if (!s.path[0])
            continue;
        if (load_card_image(port, s) == Load::Loaded) {
            s.present = 1;
            s.dirty = 0;
        } else {
            eject(s);
        }
    }
}

// Also answers for a port without a card. The path returned points into the slot, so its text
// changes when the port is bound again; each output may be null.
int memcard_debug_info(int port, const char **path, uint8_t first_bytes[2], int *present, int *dirty)
{
    const memcard_slot *s = slot_of(port);
    if (!s)
        return -1;
    if (path)
        *path = s->path;
    if (first_bytes) {
        first_bytes[0] = s->image.frame[0][0];
        first_bytes[1] = s->image.frame[0][1];
    }
    if (present)
        *present = s->present;
    if (dirty)
        *dirty = s->dirty;
    return 0;
}

uint32_t memcard_debug_read_buffer(int port, uint32_t offset, uint32_t length, uint8_t *out)
{
    const memcard_slot *s = present_slot(port);
    if (!s || !out || offset >= MEMCARD_IMAGE_BYTES)
        return 0;
    // The subtraction cannot wrap, because offset was checked above. With offset 131,000 and
    // length 200, only the last 72 bytes are copied.
    const uint32_t n = std::min(length, MEMCARD_IMAGE_BYTES - offset);
    // The card's bytes as one run: the offset reaches past the first frame.
    static_assert(sizeof(memcard_image) == MEMCARD_IMAGE_BYTES, "a card image is its frames and nothing else");
    const uint8_t *card = reinterpret_cast<const uint8_t *>(&s->image);
    std::memcpy(out, card + offset, n);
    return n;
}
}
