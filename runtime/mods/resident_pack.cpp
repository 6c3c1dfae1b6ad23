// Resident asset packs: preparation (validation, cache key, the checked
// cache load, the build, the store and the pruning), the queries, the read
// event ring, the JSON listings and the host SHA-256 service.
#include "resident_pack.h"

#include "guest_memory.h"
#include "mod_commands.h"
#include "mod_disc_files.h"
#include "mod_runtime.h"

#include "core/time/cycles.h"
#include "core/time/video_timing.h"
#include "devices/checksum/psx_checksum.h"
#include "platform/atomic_file.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;
using Pack = PSXResidentPack;

namespace {

// The array holds nine bytes with its terminator, but only the first eight are written to a pack
// and compared on load. The text also starts the cache key, so changing it changes both the key
// and the file check.
constexpr char kMagic[] = "PSXRES01";
// Checked on load but not part of the cache key: after a bump, an old pack is still found at the
// same path, gets rejected, and is replaced by the rebuilt one.
constexpr uint32_t kFormatVersion = 1;
// The smallest struct_size accepted; larger values pass too.
constexpr uint32_t kSpecSize = 72;
constexpr uint32_t kSector = 2048;
constexpr uint32_t kDefaultMaxFileBytes = 737280000;
constexpr uint32_t kDefaultKeep = 3;
// Bounds the payload while building and the whole file size while loading.
constexpr uint64_t kPayloadLimit = 2147483648ull; // 2 GiB
// The header is 8 bytes of magic, four 32-bit fields, the 32-byte key and a 64-bit payload size: 8
// + 16 + 32 + 8 = 64.
constexpr uint64_t kHeaderBytes = 64;
// These sizes must match what serialise_tables writes: a file record is five 32-bit fields (20), a
// derived record is 4 + 4 + 16 + 4 (28), and a blob record is 8 + 4 + 4 of padding + 32 (48).
constexpr uint64_t kFileRecBytes = 20, kDerivedRecBytes = 28, kBlobRecBytes = 48;

using Digest = std::array<uint8_t, 32>;

// The outcome of the latest preparation for one title and format pair. It owns the pack, so a
// pointer handed out by psx_resident_prepare lives until the same pair is prepared again or the
// state is reset.
struct StatusRecord {
    std::string title, format, state, error, path;
    std::unique_ptr<Pack> pack;
    double ms = 0;
};

struct Event {
    uint64_t seq, frame, cycle;
    // Only the pointer is stored, so the text must stay valid for as long as the event can be
    // listed.
    const char *op;
    int32_t file;
    uint32_t lba, bytes, served;
};

struct ResidentState {
    // Held by pointer so that a reference to a record stays good when the vector grows.
    std::vector<std::unique_ptr<StatusRecord>> records;
    Event events[kResidentEventCapacity];
    // Counts every event ever recorded, not those held. Taken modulo the capacity it gives the
    // next slot, and it doubles as the next sequence number.
    uint64_t event_total;
};

ResidentState s_resident;
std::atomic<bool> s_host_sha_unavailable{false};

Digest sha(const void *data, size_t length)
{
    Digest d;
    // When the host service declines, the digest is computed directly, so callers get a result
    // either way.
    if (!VelmorantV4::host_sha256_bytes(data, length, d.data()))
        psx_sha256_compute(data, length, d.data());
    return d;
}

std::string hex(const Digest &d)
{
    // 64 hex digits and the terminator.
    char text[65];
    psx_sha256_hex(d.data(), text);
    return text;
}

// ---- Validation ----

bool title_valid(const char *t)
{
    // The title becomes a folder name under the cache, so path separators, drive colons and dots
    // are refused; the dot rule also excludes "..".
    return t && *t && !std::strpbrk(t, "./:\\");
}

// The format becomes the start of a cache file name, which limits it to ASCII letters, digits,
// dash, dot and underscore.
bool format_valid(const char *f)
{
    if (!f || !*f)
        return false;
    for (; *f; ++f) {
        const unsigned char c = static_cast<unsigned char>(*f);
        // The cast above keeps isalnum defined for negative chars, and the test against 128 shuts
        // out letters that a locale would add.
        if (!(std::isalnum(c) && c < 128) && c != '-' && c != '.' && c != '_')
            return false;
    }
    return true;
}

bool spec_valid(const PSXResidentSpec *s)
{
    // struct_size is tested before the other fields are read, so a shorter structure is turned
    // away first. The later steps use title, format and files without testing them for null again.
    if (!s || s->struct_size < kSpecSize || !title_valid(s->title) || !format_valid(s->format) || !s->files ||
        s->file_count < 1 || s->mode > PSX_RESIDENT_STRICT)
        return false;
    for (uint32_t i = 0; i < s->file_count; ++i) {
        const PSXResidentFileSpec &f = s->files[i];
        // An expected digest is optional, but when given it must have exactly 64 characters. The
        // characters themselves are not checked.
        if (!f.name || !*f.name || (f.expected_sha256 && std::strlen(f.expected_sha256) != 64))
            return false;
    }
    return true;
}

// ---- Blobs and the sink ----

} // namespace

// The working state of one build, passed to the derive callback as its handle. It lives on the
// stack of build_pack, so a callback must not keep it. The error text carries an emit failure back
// across the C callback, where an exception could not be left to escape.
struct PSXResidentSink {
    Pack *pack;
    std::map<Digest, uint32_t> blobs_by_digest;
    uint32_t file_count;
    std::string error;
};

namespace {

const uint8_t *blob_bytes(const Pack &p, uint32_t blob)
{
    // A pack being built keeps one buffer per blob, while a loaded pack has a single payload block
    // and no blob_data. Both forms give the same bytes for the same blob index.
    return p.blob_data.empty() ? p.payload.get() + p.blobs[blob].offset : p.blob_data[blob].data();
}

// Stores the bytes as a blob unless equal contents are stored already: the
// blob's index. Throws "pack size limit" past 2 GiB of payload.
uint32_t add_blob(PSXResidentSink &sink, std::vector<uint8_t> bytes, uint32_t size, const Digest *given = nullptr)
{
    // A caller that has already hashed the bytes passes the digest to save a second pass; it must
    // cover exactly the first size bytes, since equality is judged by digest alone.
    const Digest digest = given ? *given : sha(bytes.data(), size);
    const auto found = sink.blobs_by_digest.find(digest);
    if (found != sink.blobs_by_digest.end())
        return found->second;
    Pack &p = *sink.pack;
    // Rounds up to the next multiple of 16. After a blob of 100 bytes at offset 2048 the payload
    // size is 2148, so the next blob starts at 2160 and leaves a gap of 12 bytes.
    const uint64_t offset = (p.payload_size + 15) & ~uint64_t{15};
    // Tested before anything is pushed, so a refused blob leaves the pack unchanged.
    if (offset + size > kPayloadLimit)
        throw std::runtime_error("pack size limit");
    // One spare byte gives an empty blob a real address; its recorded size stays 0.
    if (bytes.empty())
        bytes.resize(1);
    // The buffer and its blob record are pushed as a pair, so one index serves both vectors.
    p.blob_data.push_back(std::move(bytes));
    p.payload_size = offset + size;
    p.blobs.push_back({offset, size, digest});
    const uint32_t index = static_cast<uint32_t>(p.blobs.size() - 1);
    sink.blobs_by_digest.emplace(digest, index);
    return index;
}

// Prepares the lookup by disc position once the file list is complete; built and loaded packs both
// pass through here. Files at LBAs 300, 100 and 200 give lba_index 1, 2, 0 and index_lbas 100,
// 200, 300, two parallel arrays.
void finish_index(Pack &p)
{
    p.lba_index.resize(p.files.size());
    for (uint32_t i = 0; i < p.files.size(); ++i)
        p.lba_index[i] = i;
    // Being stable, the sort leaves files with an equal LBA in spec order, so
    // psx_resident_find_lba picks the last of them.
    std::stable_sort(p.lba_index.begin(), p.lba_index.end(),
                     [&](uint32_t a, uint32_t b) { return p.files[a].lba < p.files[b].lba; });
    p.index_lbas.resize(p.lba_index.size());
    for (size_t i = 0; i < p.lba_index.size(); ++i)
        p.index_lbas[i] = p.files[p.lba_index[i]].lba;
    p.modified = 0;
    // A file without an expected digest is never stock, so it counts as modified too.
    for (const Pack::FileRec &f : p.files)
        p.modified += f.stock ? 0 : 1;
}

// ---- The cache key and folder ----

Digest cache_key(const PSXResidentSpec &s)
{
    // The derive callback, its user pointer and the keep count are not part of the key. A change
    // in what derive emits therefore reaches the key only through one of the pieces below, such as
    // the fingerprint or the format.
    std::string text;
    const auto add = [&](const std::string &piece) {
        text += piece;
        // The separator keeps neighbouring pieces apart: without it "ab" then "c" would hash the
        // same as "a" then "bc".
        text.push_back('\0');
    };
    add(kMagic);
    add(VelmorantV4::mod_runtime_fingerprint());
    add(s.title);
    add(s.format);
    // The limit goes in as given, so 0 and the default it stands for produce different keys.
    add(std::to_string(s.mode) + "/" + std::to_string(s.max_file_bytes));
    for (uint32_t i = 0; i < s.file_count; ++i) {
        add(s.files[i].name);
        add(std::to_string(s.files[i].expected_size));
        add(s.files[i].expected_sha256 ? s.files[i].expected_sha256 : "");
    }
    return sha(text.data(), text.size());
}

// An unset variable and an empty one both come back as empty text, so callers treat them alike.
std::string env_text(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

// PSX_RESIDENT_CACHE/<title>, else the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache)/<title>/seamless; empty without one.
fs::path cache_folder(const std::string &title)
{
    const std::string own = env_text("PSX_RESIDENT_CACHE");
    if (!own.empty())
        return fs::path(own) / title;
    std::string base = env_text("XDG_CACHE_HOME");
    if (base.empty() && !env_text("HOME").empty())
        base = env_text("HOME") + "/.cache";
    if (base.empty())
        return {};
    return fs::path(base) / title / "seamless";
}

// ---- Little-endian fields ----

void put_u32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_u64(std::vector<uint8_t> &out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t get_u32(const uint8_t *p)
{
    // The first three bytes fit in a signed int when shifted. The fourth is widened to unsigned
    // first, because a value of 128 or more shifted by 24 would overflow it.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t get_u64(const uint8_t *p)
{
    return get_u32(p) | static_cast<uint64_t>(get_u32(p + 4)) << 32;
}

// ---- The checked cache load ----

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool read_exact(std::FILE *f, uint8_t *out, uint64_t n)
{
    // A short read counts as failure, so a truncated file is never half accepted.
    return std::fread(out, 1, n, f) == n;
}

// Reads and checks every table against the file before any allocation
// they size, in 64-bit arithmetic. Null when anything does not hold.
std::unique_ptr<Pack> load_pack_file(const fs::path &path, const PSXResidentSpec &s, const Digest &key)
{
    std::error_code ec;
    const uint64_t file_size = fs::file_size(path, ec);
    // The upper bound also caps the table allocation below, since the tables must fit inside the
    // file.
    if (ec || file_size < kHeaderBytes || file_size > kPayloadLimit)
        return nullptr;
    File f(std::fopen(path.c_str(), "rb"));
    uint8_t h[kHeaderBytes];
    if (!f || !read_exact(f.get(), h, sizeof h))
        return nullptr;
    // Widened to 64 bits so that the sums below cannot wrap, even with the largest 32-bit counts.
    const uint64_t F = get_u32(h + 12), D = get_u32(h + 16), B = get_u32(h + 20), P = get_u64(h + 56);
    if (std::memcmp(h, kMagic, 8) != 0 || get_u32(h + 8) != kFormatVersion || F != s.file_count ||
        std::memcmp(h + 24, key.data(), 32) != 0)
        return nullptr;
    // T is where the table digest starts, and the payload follows 32 bytes later. With 2 files, 1
    // derived record and 3 blobs it is 64 + 40 + 28 + 144 = 276, so the payload starts at 308.
    const uint64_t T = kHeaderBytes + kFileRecBytes * F + kDerivedRecBytes * D + kBlobRecBytes * B;
    // The payload size must account for every remaining byte; both a cut file and one with
    // trailing data fail.
    if (T + 32 > file_size || P != file_size - (T + 32))
        return nullptr;
    std::vector<uint8_t> head(T + 32);
    std::memcpy(head.data(), h, sizeof h);
    if (!read_exact(f.get(), head.data() + kHeaderBytes, T + 32 - kHeaderBytes))
        return nullptr;
    // The digest covers the header and all tables, and is verified before any record is parsed.
    if (std::memcmp(sha(head.data(), T).data(), head.data() + T, 32) != 0)
        return nullptr;
    auto pack = std::make_unique<Pack>();
    const uint8_t *at = head.data() + kHeaderBytes;
    // The fields come in the order serialise_tables puts them: lba, size, data_len, stock, blob.
    for (uint64_t i = 0; i < F; ++i, at += kFileRecBytes)
        pack->files.push_back({get_u32(at), get_u32(at + 4), get_u32(at + 8), get_u32(at + 12), get_u32(at + 16)});
    for (uint64_t i = 0; i < D; ++i, at += kDerivedRecBytes) {
        Pack::DerivedRec d;
        d.file = get_u32(at);
        d.tag = get_u32(at + 4);
        std::memcpy(d.ident.data(), at + 8, 16);
        d.blob = get_u32(at + 24);
        pack->derived.push_back(d);
    }
    for (uint64_t i = 0; i < B; ++i, at += kBlobRecBytes) {
        Pack::Blob b;
        b.offset = get_u64(at);
        b.size = get_u32(at + 8);
        // Bytes 12 to 15 are the padding word and are skipped.
        std::memcpy(b.sha256.data(), at + 16, 32);
        // Written as a subtraction because offset + size could wrap for a damaged 64-bit offset.
        if (b.offset > P || P - b.offset < b.size)
            return nullptr;
        pack->blobs.push_back(b);
    }
    // The stored length must be the file size rounded up to whole sectors. For a size of 5000 the
    // range is 5000 to 7047, and 6144 is the only multiple of 2048 in it.
    for (const Pack::FileRec &r : pack->files) {
        const uint64_t len = r.data_len;
        if (r.blob >= B || pack->blobs[r.blob].size != len || len % kSector != 0 || len < r.size ||
            len > uint64_t{r.size} + kSector - 1)
            return nullptr;
    }
    // The queries later index blobs with these values unchecked, so they have to be proven here.
    for (const Pack::DerivedRec &d : pack->derived)
        if (d.blob >= B || d.file >= F)
            return nullptr;
    // Read as it is, not zeroed first; the spare byte keeps an empty blob's
    // pointer valid.
    pack->payload.reset(new uint8_t[P + 1]);
    if (!read_exact(f.get(), pack->payload.get(), P))
        return nullptr;
    pack->payload_size = P;
    // Each blob is hashed again, so payload damage is found even when the tables are intact.
    for (const Pack::Blob &b : pack->blobs)
        if (sha(pack->payload.get() + b.offset, b.size) != b.sha256)
            return nullptr;
    finish_index(*pack);
    // The key holds file names but not their place on the disc. A pack is dropped if a file can no
    // longer be found or now has another LBA or size.
    for (uint32_t i = 0; i < s.file_count; ++i) {
        uint32_t lba = 0, size = 0;
        if (!psx_mod_disc_file_extent(s.files[i].name, &lba, &size) || lba != pack->files[i].lba ||
            size != pack->files[i].size)
            return nullptr;
    }
    return pack;
}

// ---- Pruning and the store ----

void prune(const fs::path &pack_path, const std::string &format, uint32_t keep)
{
    std::error_code ec;
    std::vector<std::pair<fs::file_time_type, fs::path>> older;
    // The current pack is left out of the list, so keep counts the others: a keep of 3 leaves up
    // to four packs of the format.
    const std::string prefix = format + "-";
    // Uses error codes throughout, so an unreadable folder ends the scan quietly instead of
    // failing a preparation that has already succeeded.
    for (fs::directory_iterator it(pack_path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path &entry = it->path();
        const std::string name = entry.filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0 || entry.extension() != ".pack" ||
            entry.filename() == pack_path.filename())
            continue;
        std::error_code time_ec;
        // If the time cannot be read, the call gives the earliest possible time, which puts the
        // entry first in line for removal.
        older.emplace_back(fs::last_write_time(entry, time_ec), entry);
    }
    if (older.size() <= keep)
        return;
    // Newest first, so everything from index keep onwards is the oldest part.
    std::sort(older.begin(), older.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (size_t i = keep; i < older.size(); ++i)
        fs::remove(older[i].second, ec);
}

// Writes the header, the three tables and their digest in the exact layout load_pack_file reads by
// fixed offsets. Any change here needs the same change there and in the record size constants.
std::vector<uint8_t> serialise_tables(const Pack &p, const Digest &key)
{
    std::vector<uint8_t> out(kMagic, kMagic + 8);
    put_u32(out, kFormatVersion);
    put_u32(out, static_cast<uint32_t>(p.files.size()));
    put_u32(out, static_cast<uint32_t>(p.derived.size()));
    put_u32(out, static_cast<uint32_t>(p.blobs.size()));
    out.insert(out.end(), key.begin(), key.end());
    put_u64(out, p.payload_size);
    for (const Pack::FileRec &f : p.files)
        for (uint32_t v : {f.lba, f.size, f.data_len, f.stock, f.blob})
            put_u32(out, v);
    for (const Pack::DerivedRec &d : p.derived) {
        put_u32(out, d.file);
        put_u32(out, d.tag);
        out.insert(out.end(), d.ident.begin(), d.ident.end());
        put_u32(out, d.blob);
    }
    for (const Pack::Blob &b : p.blobs) {
        put_u64(out, b.offset);
        put_u32(out, b.size);
        // Padding that brings the blob record to 48 bytes and its digest to offset 16.
        put_u32(out, 0);
        out.insert(out.end(), b.sha256.begin(), b.sha256.end());
    }
    // Taken before it is appended, so it covers everything ahead of itself.
    const Digest table_digest = sha(out.data(), out.size());
    out.insert(out.end(), table_digest.begin(), table_digest.end());
    return out;
}

bool write_all(int fd, const uint8_t *data, uint64_t n)
{
    while (n > 0) {
        // Each call asks for at most 1 GiB and may write less; the loop carries on from wherever
        // it stopped.
        const ssize_t w = ::write(fd, data, n > (1u << 30) ? (1u << 30) : n);
        if (w < 0 && errno == EINTR)
            continue;
        // A result of zero is treated as failure too, otherwise the loop could spin without
        // progress.
        if (w <= 0)
            return false;
        data += w;
        n -= static_cast<uint64_t>(w);
    }
    return true;
}

bool write_payload(int fd, const Pack &p)
{
    static const uint8_t zeros[16] = {};
    uint64_t at = 0;
    for (uint32_t i = 0; i < p.blobs.size(); ++i) {
        // Fills the alignment gap before the blob. Each offset is the previous end rounded up to
        // 16, so the gap is at most 15 bytes and the zero block is long enough.
        if (!write_all(fd, zeros, p.blobs[i].offset - at) || !write_all(fd, blob_bytes(p, i), p.blobs[i].size))
            return false;
        at = p.blobs[i].offset + p.blobs[i].size;
    }
    return true;
}

// The temporary file, made new: never through an existing entry or a link
// (a stale one of this process is removed first).
int create_temporary(const fs::path &temp)
{
    int fd = psx::create_new_file(temp);
    // Only an existing entry is removed and retried, and just once; other errors are returned as
    // they are.
    if (fd < 0 && errno == EEXIST) {
        std::error_code ec;
        fs::remove(temp, ec);
        fd = psx::create_new_file(temp);
    }
    return fd;
}

// Writes the pack to a temporary file and renames it over the pack path
// after flushing it; throws the reason.
void store_pack(const Pack &p, const Digest &key, const fs::path &path, const std::string &format, uint32_t keep)
{
    fs::create_directories(path.parent_path());
    const std::vector<uint8_t> tables = serialise_tables(p, key);
    // Placed beside the target so the rename stays within one file system. The process id keeps
    // concurrent processes apart, and the .tmp ending keeps prune from treating it as a pack.
    const fs::path temp = path.string() + "." + std::to_string(::getpid()) + ".tmp";
    const int fd = create_temporary(temp);
    // The flush comes before the rename, so the final name does not appear ahead of the data it
    // refers to.
    const bool written = fd >= 0 && write_all(fd, tables.data(), tables.size()) && write_payload(fd, p) &&
                         ::fsync(fd) == 0;
    // Evaluated separately so the descriptor is closed even after a failed write. A close error
    // also counts, since it can report a late write failure.
    const bool closed = fd >= 0 && ::close(fd) == 0;
    std::error_code ec;
    if (!written || !closed) {
        fs::remove(temp, ec);
        throw std::runtime_error("cannot write " + temp.string());
    }
    // Replaces whatever is at the path, including a cache file that was just rejected, so readers
    // see either the old pack or the complete new one.
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        fs::remove(temp, ec);
        throw std::runtime_error("cannot publish " + path.string());
    }
    prune(path, format, keep);
}

// ---- The build ----

bool file_stock(const PSXResidentFileSpec &f, uint32_t size, const Digest &digest)
{
    // Without an expected digest a file is not stock. An expected size of 0 means the size is not
    // compared. The digests are compared as text, so the letter case must match what hex gives.
    return f.expected_sha256 && (f.expected_size == 0 || f.expected_size == size) && hex(digest) == f.expected_sha256;
}

// Reads, hashes and adds every file, calling derive after each; throws the
// reason of a failure (the record's error is already set for read errors).
std::unique_ptr<Pack> build_pack(const PSXResidentSpec &s, StatusRecord &record)
{
    auto pack = std::make_unique<Pack>();
    PSXResidentSink sink{pack.get(), {}, s.file_count, {}};
    const uint32_t max_bytes = s.max_file_bytes ? s.max_file_bytes : kDefaultMaxFileBytes;
    for (uint32_t i = 0; i < s.file_count; ++i) {
        const PSXResidentFileSpec &f = s.files[i];
        std::vector<uint8_t> bytes;
        uint32_t lba = 0, size = 0;
        if (!VelmorantV4::mod_runtime_read_disc_file_sectors(f.name, max_bytes, bytes, lba, size, &record.error))
            throw std::runtime_error(record.error);
        const uint32_t data_len = static_cast<uint32_t>(bytes.size());
        const Digest digest = sha(bytes.data(), data_len);
        const bool stock = file_stock(f, size, digest);
        // Strict mode refuses only files that carry an expected digest; the others pass and are
        // counted as modified.
        if (s.mode == PSX_RESIDENT_STRICT && f.expected_sha256 && !stock)
            throw std::runtime_error(std::string(f.name) + ": differs from the original disc");
        // The length and digest were taken above because the buffer is moved away here. Two files
        // with equal contents end up sharing one blob.
        const uint32_t blob = add_blob(sink, std::move(bytes), data_len, &digest);
        pack->files.push_back({lba, size, data_len, stock ? 1u : 0u, blob});
        if (!s.derive)
            continue;
        const size_t derived_before = pack->derived.size();
        // The callback reads the stored blob and may call psx_resident_emit any number of times. A
        // zero return abandons the whole build, and a reason left by emit is preferred over the
        // general message.
        if (!s.derive(&sink, i, blob_bytes(*pack, blob), data_len, stock ? 1 : 0, s.user))
            throw std::runtime_error(!sink.error.empty() ? sink.error : std::string(f.name) + ": derive failed");
        // psx_resident_emit accepts any file index within the spec. Here just the records added by
        // this call are checked, so each must belong to the file being processed.
        for (size_t d = derived_before; d < pack->derived.size(); ++d)
            if (pack->derived[d].file != i)
                throw std::runtime_error(std::string(f.name) + ": derived blob names another file");
    }
    finish_index(*pack);
    return pack;
}

// Finds the record of this title and format or appends a new one, so repeated preparations reuse a
// single entry in the status listing.
StatusRecord &record_for(const PSXResidentSpec &s)
{
    for (auto &r : s_resident.records)
        if (r->title == s.title && r->format == s.format)
            return *r;
    s_resident.records.push_back(std::make_unique<StatusRecord>());
    StatusRecord &r = *s_resident.records.back();
    r.title = s.title;
    r.format = s.format;
    return r;
}

double elapsed_ms(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Where the cache stands for a preparation: the pack path, or the reason it
// is skipped (uncached: no plan; memory only: the reason).
struct CachePlan {
    fs::path path;
    bool uncached = false;
    std::string memory_only;
};

CachePlan plan_cache(const PSXResidentSpec &s, const Digest &key)
{
    CachePlan plan;
    // Without a fingerprint the key could not tell one mod setup from another, so no file is read
    // or written.
    if (VelmorantV4::mod_runtime_fingerprint().empty()) {
        plan.uncached = true;
        return plan;
    }
    const fs::path folder = cache_folder(s.title);
    if (folder.empty()) {
        plan.memory_only = "no cache directory";
        return plan;
    }
    // The file name carries the first 16 bytes of the key, which are the first 32 hex digits. The
    // full key is in the header, so load_pack_file still rejects a file that shares only the first
    // half.
    Digest head{};
    std::copy(key.begin(), key.begin() + 16, head.begin());
    plan.path = folder / (std::string(s.format) + "-" + hex(head).substr(0, 32) + ".pack");
    return plan;
}

// The verified cache file of the plan, or null (counting a rejected file).
std::unique_ptr<Pack> try_cache(const PSXResidentSpec &s, const Digest &key, CachePlan &plan)
{
    if (plan.path.empty())
        return nullptr;
    try {
        std::error_code ec;
        if (!fs::exists(plan.path, ec))
            return nullptr;
        std::unique_ptr<Pack> pack = load_pack_file(plan.path, s, key);
        if (pack)
            return pack;
        // Reached only when a file exists but failed a check. The path stays set, so the rebuilt
        // pack takes its place.
        psx_mod_counter_add("resident.cache_rejected", 1);
    } catch (const std::exception &e) {
        // An exception, unlike a rejected file, turns the cache off for this preparation: the
        // cleared path skips the store and the reason appears in the state text.
        plan.memory_only = e.what();
        plan.path.clear();
    }
    return nullptr;
}

// Hands ownership to the record and returns a borrowed pointer that the caller must not free.
PSXResidentPack *publish(StatusRecord &r, std::unique_ptr<Pack> pack, std::chrono::steady_clock::time_point start)
{
    r.pack = std::move(pack);
    r.ms = elapsed_ms(start);
    return r.pack.get();
}

// ---- JSON ----

void escape_into(std::string &out, const std::string &text)
{
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 32) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", u);
            out += code;
        } else {
            out.push_back(c);
        }
    }
}

int copy_out(char *buf, int capacity, const std::string &text)
{
    // All or nothing: the text and its terminator must fit, otherwise the buffer is left untouched
    // and 0 is returned.
    if (!buf || capacity <= 0 || text.size() >= static_cast<size_t>(capacity))
        return 0;
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return 1;
}

const Pack *checked(const Pack *p, uint32_t index, size_t count)
{
    return p && index < count ? p : nullptr;
}

} // namespace

namespace VelmorantV4 {

// This host's hash service is the project's own SHA-256.
bool host_sha256_bytes(const void *data, size_t length, uint8_t out[32])
{
    // Relaxed order is enough because the flag guards no other data.
    if (s_host_sha_unavailable.load(std::memory_order_relaxed))
        return false;
    psx_sha256_compute(data, length, out);
    return true;
}

void host_sha256_set_unavailable_for_tests(bool unavailable)
{
    s_host_sha_unavailable.store(unavailable, std::memory_order_relaxed);
}

} // namespace VelmorantV4

extern "C" {

// Tries the cache first, then builds from the disc and stores the result. A cache problem never
// fails the call: the pack is still returned from memory and the state says why. Only an invalid
// spec or a failed build gives null.
PSXResidentPack *psx_resident_prepare(const PSXResidentSpec *spec)
{
    if (!spec_valid(spec)) {
        psx_mod_counter_add("resident.invalid_spec", 1);
        return nullptr;
    }
    const PSXResidentSpec &s = *spec;
    // Stays alive until the function returns, so it spans both the extent checks of a cache load
    // and the reads of a build.
    VelmorantV4::ModDiscReadSession session;
    StatusRecord &r = record_for(s);
    // The earlier pack of this title and format is freed before the new attempt, so its pointers
    // are dead even if this preparation fails.
    r.pack.reset();
    r.error.clear();
    r.path.clear();
    const auto start = std::chrono::steady_clock::now();
    const uint32_t keep = s.keep ? s.keep : kDefaultKeep;
    const Digest key = cache_key(s);
    CachePlan plan = plan_cache(s, key);
    r.path = plan.path.string();
    if (std::unique_ptr<Pack> cached = try_cache(s, key, plan)) {
        r.state = "verified";
        std::error_code ec;
        // Refreshes the time on a hit, which makes prune drop the packs that have gone unused
        // longest instead of those built first.
        fs::last_write_time(plan.path, fs::file_time_type::clock::now(), ec);
        prune(plan.path, s.format, keep);
        psx_mod_counter_add("resident.verified", 1);
        return publish(r, std::move(cached), start);
    }
    std::unique_ptr<Pack> pack;
    try {
        pack = build_pack(s, r);
    } catch (const std::exception &e) {
        r.state = "failed";
        // A read failure has already put its text here.
        if (r.error.empty())
            r.error = e.what();
        psx_mod_counter_add("resident.prepare_failed", 1);
        r.ms = elapsed_ms(start);
        return nullptr;
    }
    if (!plan.path.empty()) {
        try {
            store_pack(*pack, key, plan.path, s.format, keep);
        } catch (const std::exception &e) {
            // The built pack is still good; just the copy on disk is missing.
            plan.memory_only = e.what();
        }
    }
    if (!plan.memory_only.empty()) {
        r.state = "prepared (memory only: " + plan.memory_only + ")";
        psx_mod_counter_add("resident.cache_write_failed", 1);
    } else {
        r.state = plan.uncached ? "prepared (uncached: no mod plan)" : "prepared";
    }
    psx_mod_counter_add("resident.prepared", 1);
    return publish(r, std::move(pack), start);
}

int psx_resident_emit(PSXResidentSink *sink, uint32_t file_index, uint32_t tag, const uint8_t *ident,
                      const void *data, uint32_t size)
{
    // A null pointer is accepted only for an empty blob.
    if (!sink || file_index >= sink->file_count || (!data && size))
        return 0;
    try {
        const uint8_t *bytes = static_cast<const uint8_t *>(data);
        // Copies the data, so the caller may reuse its buffer at once. Equal contents share a
        // blob, yet each call still adds its own derived record.
        const uint32_t blob = add_blob(*sink, std::vector<uint8_t>(bytes, bytes + (data ? size : 0)), size);
        Pack::DerivedRec d;
        d.file = file_index;
        d.tag = tag;
        if (ident)
            std::memcpy(d.ident.data(), ident, 16);
        d.blob = blob;
        sink->pack->derived.push_back(d);
        return 1;
    } catch (const std::exception &e) {
        // The exception stops here because the caller is a C callback; build_pack picks up the
        // text if that callback then returns 0.
        sink->error = e.what();
        return 0;
    }
}

uint32_t psx_resident_file_count(const PSXResidentPack *pack)
{
    return pack ? static_cast<uint32_t>(pack->files.size()) : 0;
}

uint32_t psx_resident_derived_count(const PSXResidentPack *pack)
{
    return pack ? static_cast<uint32_t>(pack->derived.size()) : 0;
}

uint32_t psx_resident_modified_files(const PSXResidentPack *pack)
{
    return pack ? pack->modified : 0;
}

// The returned bytes run to data_len, which covers whole sectors, while size_out gets the file's
// own length: 5000 bytes come with a data_len of 6144.
const uint8_t *psx_resident_file(const PSXResidentPack *pack, uint32_t index, uint32_t *size_out,
                                 uint32_t *data_len_out)
{
    const Pack *p = checked(pack, index, pack ? pack->files.size() : 0);
    if (!p)
        return nullptr;
    const Pack::FileRec &f = p->files[index];
    if (size_out)
        *size_out = f.size;
    if (data_len_out)
        *data_len_out = f.data_len;
    return blob_bytes(*p, f.blob);
}

uint32_t psx_resident_file_lba(const PSXResidentPack *pack, uint32_t index)
{
    const Pack *p = checked(pack, index, pack ? pack->files.size() : 0);
    return p ? p->files[index].lba : 0;
}

uint32_t psx_resident_file_stock(const PSXResidentPack *pack, uint32_t index)
{
    const Pack *p = checked(pack, index, pack ? pack->files.size() : 0);
    return p ? p->files[index].stock : 0;
}

const uint8_t *psx_resident_find_lba(const PSXResidentPack *pack, uint32_t lba, uint32_t bytes, uint32_t *file_out)
{
    if (!pack)
        return nullptr;
    // Finds the first file starting after the LBA, so the one before it is the only candidate.
    // With starts at 100, 200 and 300, LBA 205 lands on 300 and steps back to 200; the offset is
    // then 5 * 2048 = 10240.
    const auto after = std::upper_bound(pack->index_lbas.begin(), pack->index_lbas.end(), lba);
    if (after == pack->index_lbas.begin())
        return nullptr;
    const uint32_t file = pack->lba_index[static_cast<size_t>(after - pack->index_lbas.begin()) - 1];
    const Pack::FileRec &f = pack->files[file];
    const uint64_t offset = uint64_t{lba - f.lba} * kSector;
    // The offset is tested first so the subtraction cannot wrap. The whole request must lie inside
    // this one file; a read running into the next returns null.
    if (offset >= f.data_len || f.data_len - offset < bytes)
        return nullptr;
    if (file_out)
        *file_out = file;
    return blob_bytes(*pack, f.blob) + offset;
}

// The out parameters are optional and are written only when the index is valid.
const uint8_t *psx_resident_derived(const PSXResidentPack *pack, uint32_t index, uint32_t *file_out,
                                    uint32_t *tag_out, uint8_t *ident_out, uint32_t *size_out)
{
    const Pack *p = checked(pack, index, pack ? pack->derived.size() : 0);
    if (!p)
        return nullptr;
    const Pack::DerivedRec &d = p->derived[index];
    if (file_out)
        *file_out = d.file;
    if (tag_out)
        *tag_out = d.tag;
    if (ident_out)
        std::memcpy(ident_out, d.ident.data(), 16);
    if (size_out)
        *size_out = p->blobs[d.blob].size;
    return blob_bytes(*p, d.blob);
}

// Hashes the guest bytes of all ranges in order as one stream, so the ranges' order matters but
// the way a continuous area is split does not. The end address is exclusive.
int psx_resident_guest_ranges_match(const PSXResidentRange *ranges, uint32_t count, const char *expected)
{
    if (!ranges || !expected || count == 0)
        return 0;
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    uint8_t chunk[256];
    for (uint32_t i = 0; i < count; ++i) {
        // A reversed range fails the match, while an empty one adds nothing to the hash.
        if (ranges[i].end < ranges[i].start)
            return 0;
        // The 64-bit counter cannot wrap near the top of the address space. A range of 600 bytes
        // is read as 256, 256 and 88.
        for (uint64_t at = ranges[i].start; at < ranges[i].end;) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(sizeof chunk, ranges[i].end - at));
            for (uint32_t k = 0; k < n; ++k)
                chunk[k] = static_cast<uint8_t>(psx_mod_read_byte(static_cast<uint32_t>(at + k)));
            psx_sha256_update(&ctx, chunk, n);
            at += n;
        }
    }
    Digest digest;
    psx_sha256_final(&ctx, digest.data());
    return hex(digest) == expected ? 1 : 0;
}

int psx_resident_record(const char *op, int32_t file, uint32_t lba, uint32_t bytes, uint32_t served)
{
    ResidentState &st = s_resident;
    // Once the ring is full this overwrites the oldest event.
    st.events[st.event_total % kResidentEventCapacity] = {
        st.event_total, s_frame_count, psx_get_cycle_count(), op, file, lba, bytes, served ? 1u : 0u};
    ++st.event_total;
    // Returns served as 0 or 1, so a caller can record and pass on the result in one statement.
    return served ? 1 : 0;
}

int psx_resident_events_json(char *buf, int size, uint64_t frame_lo, uint64_t frame_hi, uint32_t count)
{
    const ResidentState &st = s_resident;
    const uint64_t held = std::min<uint64_t>(st.event_total, kResidentEventCapacity);
    std::vector<const Event *> chosen;
    // Walks back from the newest event, so when count is reached it is the latest matches that are
    // kept.
    for (uint64_t back = 0; back < held && chosen.size() < count; ++back) {
        // With a capacity of 4 and 10 events recorded, the slots visited are 1, 0, 3 and 2,
        // holding sequence numbers 9 down to 6.
        const Event &e = st.events[(st.event_total - 1 - back) % kResidentEventCapacity];
        if (e.frame >= frame_lo && e.frame <= frame_hi)
            chosen.push_back(&e);
    }
    std::string out = "{\"total\":" + std::to_string(st.event_total) +
                      ",\"capacity\":" + std::to_string(kResidentEventCapacity) + ",\"entries\":[";
    // The events were gathered newest first; running backwards lists them oldest first.
    for (size_t i = chosen.size(); i-- > 0;) {
        const Event &e = *chosen[i];
        out += "{\"seq\":" + std::to_string(e.seq) + ",\"frame\":" + std::to_string(e.frame) +
               ",\"cycle\":" + std::to_string(e.cycle) + ",\"op\":\"";
        escape_into(out, e.op && *e.op ? e.op : "?");
        out += "\",\"file\":" + std::to_string(e.file) + ",\"lba\":" + std::to_string(e.lba) +
               ",\"bytes\":" + std::to_string(e.bytes) + ",\"served\":" + std::to_string(e.served) + "}";
        if (i > 0)
            out.push_back(',');
    }
    out += "]}";
    return copy_out(buf, size, out);
}

int psx_resident_status_json(char *buf, int size)
{
    std::string out = "[";
    for (size_t i = 0; i < s_resident.records.size(); ++i) {
        const StatusRecord &r = *s_resident.records[i];
        const Pack *p = r.pack.get();
        if (i > 0)
            out.push_back(',');
        const std::pair<const char *, const std::string *> texts[] = {
            {"title", &r.title}, {"format", &r.format}, {"state", &r.state}, {"error", &r.error}, {"path", &r.path}};
        out.push_back('{');
        for (const auto &[key, value] : texts) {
            // The last character tells whether a comma is needed: it is the opening brace before
            // the first pair and a quote after that.
            out += std::string(out.back() == '{' ? "" : ",") + "\"" + key + "\":\"";
            escape_into(out, *value);
            out.push_back('"');
        }
        char tail[256];
        // A record whose preparation failed has no pack and reports zeros here.
        std::snprintf(tail, sizeof tail,
                      ",\"files\":%zu,\"modified\":%u,\"derived\":%zu,\"blobs\":%zu,\"bytes\":%llu,\"ms\":%.1f}",
                      p ? p->files.size() : 0, p ? p->modified : 0, p ? p->derived.size() : 0,
                      p ? p->blobs.size() : 0, static_cast<unsigned long long>(p ? p->payload_size : 0), r.ms);
        out += tail;
    }
    out.push_back(']');
    return copy_out(buf, size, out);
}

// Frees every pack, so pointers from earlier preparations become invalid. The host hash flag is
// separate and keeps its value.
void psx_resident_reset_for_tests(void)
{
    s_resident.records.clear();
    s_resident.event_total = 0;
    std::memset(s_resident.events, 0, sizeof s_resident.events);
}

} // extern "C"
