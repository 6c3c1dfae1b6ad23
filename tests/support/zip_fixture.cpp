// The tests' ZIP writer.
#include "zip_fixture.h"

#include "scratch_files.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>

namespace test_zip {

namespace fs = std::filesystem;

namespace {

// Writes the low byte first whatever the host's byte order, and drops bits above 16. Through
// put32, 0x04034B50 comes out as 50 4B 03 04.
void put16(std::vector<uint8_t> &b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t> &b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

void put64(std::vector<uint8_t> &b, uint64_t v)
{
    put32(b, static_cast<uint32_t>(v));
    put32(b, static_cast<uint32_t>(v >> 32));
}

// Negative window bits give a bare deflate stream without zlib's header and trailer, as ZIP method
// 8 requires. The buffer is sized from deflateBound, so one Z_FINISH call can take the whole
// input; total_out then trims the unused tail.
std::string raw_deflate(const std::string &data)
{
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct Written {
    uint32_t crc;
    uint64_t compressed, size, offset;
    uint16_t method;
};

} // namespace

std::vector<uint8_t> build(const std::vector<Entry> &entries, bool zip64)
{
    std::vector<uint8_t> b;
    std::vector<Written> written;
    const uint32_t wide = 0xFFFFFFFFu;
    for (const Entry &e : entries) {
        const std::string data = e.deflate ? raw_deflate(e.data) : e.data;
        // The CRC covers the uncompressed data. A declared_size of 0 or more replaces only the
        // recorded size, so an entry can claim a length its data does not have. b.size() is taken
        // before the local header is written, which makes it the offset the directory needs.
        Written w{static_cast<uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef *>(e.data.data()), static_cast<uInt>(e.data.size()))),
                  data.size(), e.declared_size >= 0 ? static_cast<uint64_t>(e.declared_size) : e.data.size(),
                  b.size(), static_cast<uint16_t>(e.deflate ? 8 : 0)};
        written.push_back(w);
        put32(b, 0x04034B50);
        put16(b, zip64 ? 45 : 20);
        put16(b, e.flags);
        put16(b, w.method);
        put32(b, 0);
        put32(b, w.crc);
        // All ones in a 32-bit size field sends the reader to the ZIP64 extra field after the
        // name.
        put32(b, zip64 ? wide : static_cast<uint32_t>(w.compressed));
        put32(b, zip64 ? wide : static_cast<uint32_t>(w.size));
        put16(b, static_cast<uint32_t>(e.name.size()));
        // 20 bytes: a 2-byte id, a 2-byte length and two 8-byte sizes.
        put16(b, zip64 ? 20 : 0);
        b.insert(b.end(), e.name.begin(), e.name.end());
        if (zip64) {
            put16(b, 1);
            put16(b, 16);
            put64(b, w.size);
            put64(b, w.compressed);
        }
        b.insert(b.end(), data.begin(), data.end());
    }
    const uint64_t directory = b.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry &e = entries[i];
        const Written &w = written[i];
        put32(b, 0x02014B50);
        // A high byte of 3 marks a Unix host, which tells readers to take the file mode from the
        // upper half of the external attributes: mode 0x81A4 is stored there as 0x81A40000.
        put16(b, (e.unix_mode ? 3u << 8 : 0u) | (zip64 ? 45 : 20));
        put16(b, zip64 ? 45 : 20);
        put16(b, e.flags);
        put16(b, w.method);
        put32(b, 0);
        put32(b, w.crc);
        put32(b, zip64 ? wide : static_cast<uint32_t>(w.compressed));
        put32(b, zip64 ? wide : static_cast<uint32_t>(w.size));
        put16(b, static_cast<uint32_t>(e.name.size()));
        // 28 here, as the directory's extra field also carries the 8-byte header offset, after the
        // two sizes.
        put16(b, zip64 ? 28 : 0);
        put16(b, 0);
        put16(b, 0);
        put16(b, 0);
        put32(b, e.unix_mode << 16);
        put32(b, zip64 ? wide : static_cast<uint32_t>(w.offset));
        b.insert(b.end(), e.name.begin(), e.name.end());
        if (zip64) {
            put16(b, 1);
            put16(b, 24);
            put64(b, w.size);
            put64(b, w.compressed);
            put64(b, w.offset);
        }
    }
    const uint64_t directory_size = b.size() - directory;
    if (zip64) {
        const uint64_t end64 = b.size();
        put32(b, 0x06064B50);
        // Counts the bytes after this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
        put64(b, 44);
        put16(b, 45);
        put16(b, 45);
        put32(b, 0);
        put32(b, 0);
        put64(b, entries.size());
        put64(b, entries.size());
        put64(b, directory_size);
        put64(b, directory);
        // The locator has a fixed size and sits right before the end record, so a reader that
        // found the latter can step back to it and learn where the ZIP64 record starts.
        put32(b, 0x07064B50);
        put32(b, 0);
        put64(b, end64);
        put32(b, 1);
    }
    put32(b, 0x06054B50);
    put16(b, 0);
    put16(b, 0);
    put16(b, zip64 ? 0xFFFF : static_cast<uint32_t>(entries.size()));
    put16(b, zip64 ? 0xFFFF : static_cast<uint32_t>(entries.size()));
    put32(b, zip64 ? wide : static_cast<uint32_t>(directory_size));
    put32(b, zip64 ? wide : static_cast<uint32_t>(directory));
    // An empty comment's length closes the archive; with_comment relies on these being the last
    // two bytes.
    put16(b, 0);
    return b;
}

void write(const fs::path &zip, const std::vector<Entry> &entries, bool zip64)
{
    test_files::write_bytes(zip, build(entries, zip64));
}

// Expects an archive as build leaves it, and patches the length before appending the text. A
// 300-byte comment stores 2C 01.
std::vector<uint8_t> with_comment(std::vector<uint8_t> zip, const std::string &comment)
{
    const size_t length_at = zip.size() - 2;
    zip[length_at] = static_cast<uint8_t>(comment.size());
    zip[length_at + 1] = static_cast<uint8_t>(comment.size() >> 8);
    zip.insert(zip.end(), comment.begin(), comment.end());
    return zip;
}

std::vector<Entry> entries_of_folder(const fs::path &folder, const std::string &prefix)
{
    std::vector<Entry> out;
    std::vector<fs::path> paths;
    for (const fs::directory_entry &d : fs::recursive_directory_iterator(folder))
        paths.push_back(d.path());
    // Directory iteration has no specified order; sorting makes the archive repeatable and puts a
    // folder ahead of its contents.
    std::sort(paths.begin(), paths.end());
    for (const fs::path &p : paths) {
        struct stat st;
        // lstat describes a symbolic link itself, so it is stored as a link with its target path
        // as data, not as the file it points to.
        lstat(p.c_str(), &st);
        Entry e;
        e.name = prefix + fs::relative(p, folder).string();
        e.unix_mode = st.st_mode;
        if (S_ISDIR(st.st_mode))
            e.name += "/";
        else if (S_ISLNK(st.st_mode))
            e.data = fs::read_symlink(p).string();
        else
            e.data = test_files::read_text(p);
        // Folders, which get a trailing slash and no data, and links are stored uncompressed.
        e.deflate = S_ISREG(st.st_mode);
        out.push_back(e);
    }
    return out;
}

} // namespace test_zip
