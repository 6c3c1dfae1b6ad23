/*
 * Builds disc images for tests to read back, partly by hand and partly through shell tools. A
 * folder tree becomes a cooked image in make_iso, iso_to_raw turns that into raw sectors, and
 * write_chd packs whole frames into a compressed CHD. The CHD is assembled in one growing buffer,
 * whose header offsets are patched as the position of each part becomes known. Filler comes from a
 * seeded generator, so repeated runs give the same bytes.
 */
#include "disc_fixtures.h"

#include <zstd.h>

#include <fstream>

namespace disc_fixtures {

Bytes pseudo_random(size_t n, uint32_t seed)
{
    Bytes v(n);
    uint32_t s = seed * 2654435761u + 1;
    for (auto &b : v) {
        s = s * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator have short periods; its
        // lowest bit merely alternates.
        b = uint8_t(s >> 24);
    }
    return v;
}

bool have_tool(const char *name)
{
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

std::string quoted(const fs::path &p)
{
    return "'" + p.string() + "'";
}

bool run_quiet(const std::string &cmd)
{
    return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

Bytes make_iso(const fs::path &tree, const fs::path &out, const std::string &volume)
{
    // A failed tool run gives an empty vector, which callers can test for.
    if (!run_quiet("genisoimage -quiet -l -V '" + volume + "' -o " + quoted(out) + " " + quoted(tree)))
        return {};
    return read_bytes(out);
}

void make_game_tree(const fs::path &tree)
{
    write_text(tree / "SYSTEM.CNF", "BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n");
    write_bytes(tree / "SLUS_123.45", pseudo_random(6000, 1));
    write_bytes(tree / "DATA" / "FILE.BIN", pseudo_random(5000, 2));
    write_text(tree / "DATA" / "SUB" / "DEEP.TXT", "deep\n");
    // An ISO directory record takes 33 bytes plus the name, 54 for each of these with its ";1"
    // suffix. Forty need 2,160 bytes, more than one 2,048-byte sector. File i holds i + 1 copies
    // of one letter, so sizes differ too.
    for (int i = 0; i < 40; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "ENTRY_NUMBER_%02d.DAT", i);
        write_text(tree / "MANY" / name, std::string(size_t(i + 1), char('a' + i % 26)));
    }
}

Bytes mode2_form1_sector(uint32_t lba, const uint8_t *user)
{
    Bytes s(kRaw);
    PS1::cd_write_mode2_form1(s.data(), lba, user);
    return s;
}

Bytes iso_to_raw(const Bytes &iso)
{
    return PS1::cd_mode2_form1_track(iso.data(), iso.size());
}

Bytes sector_of(const Bytes &image, uint32_t index, uint32_t size)
{
    // Index 2 with size 2048 gives the bytes [4096, 6144); the image must reach that far.
    return Bytes(image.begin() + std::ptrdiff_t(size_t(index) * size),
                 image.begin() + std::ptrdiff_t(size_t(index + 1) * size));
}

namespace {

// Bits written most significant first, as the CHD map packs them.
class BitWriter {
public:
    void Put(uint64_t value, int bits)
    {
        // A new zero byte starts at every eighth bit, so unused bits at the end stay 0. Two calls
        // of Put(4, 4) on an empty writer give 0x40, then 0x44.
        for (int i = bits - 1; i >= 0; --i) {
            if (count_ % 8 == 0)
                bytes_.push_back(0);
            if ((value >> i) & 1)
                bytes_.back() |= uint8_t(0x80 >> (count_ % 8));
            ++count_;
        }
    }
    const Bytes &bytes() const { return bytes_; }

private:
    Bytes bytes_;
    uint64_t count_ = 0;
};

// Overwrites n existing bytes and never grows b, so the field must already be there. Bytes of v
// above the lowest n are dropped.
void put_be(Bytes &b, size_t at, uint64_t v, int n)
{
    for (int i = n - 1; i >= 0; --i, v >>= 8)
        b[at + size_t(i)] = uint8_t(v);
}

// CD zstd hunk: empty parity bitmap, base length, zstd sector data, zstd
// subcode.
Bytes compress_cd_zstd_hunk(const uint8_t *hunk, uint32_t hunk_bytes)
{
    const uint32_t frames = hunk_bytes / PS1::kCHDFrameBytes;
    Bytes data, sub;
    for (uint32_t f = 0; f < frames; ++f) {
        // Each frame is split into its 2,352 sector bytes and its 96 subcode bytes, which are
        // gathered and compressed as two separate streams.
        const uint8_t *fr = hunk + size_t(f) * PS1::kCHDFrameBytes;
        data.insert(data.end(), fr, fr + kRaw);
        sub.insert(sub.end(), fr + kRaw, fr + PS1::kCHDFrameBytes);
    }
    auto z = [](const Bytes &in) {
        Bytes out(ZSTD_compressBound(in.size()));
        out.resize(ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3));
        return out;
    };
    Bytes cd = z(data), cs = z(sub);
    // The bitmap has one bit per frame, rounded up to bytes. Eight frames make a hunk of 19,584
    // bytes, so there is 1 bitmap byte and a 2-byte length, and the sector data starts at offset
    // 3.
    const uint32_t ecc = (frames + 7) / 8, len = hunk_bytes < 65536 ? 2 : 3;
    Bytes out(ecc + len, 0);
    put_be(out, ecc, cd.size(), int(len));
    out.insert(out.end(), cd.begin(), cd.end());
    out.insert(out.end(), cs.begin(), cs.end());
    return out;
}

} // namespace

void write_chd(const fs::path &path, const ChdImage &image)
{
    const uint32_t hb = image.hunk_bytes;
    const uint64_t logical = image.frames.size();
    // Rounds up, so a partly filled last hunk still counts.
    const uint32_t hunks = uint32_t((logical + hb - 1) / hb);
    Bytes file(124, 0);
    std::memcpy(file.data(), "MComprHD", 8);
    put_be(file, 8, 124, 4);
    put_be(file, 12, image.version, 4);
    put_be(file, 16, PS1::chd_tag("cdzs"), 4);
    put_be(file, 32, logical, 8);
    put_be(file, 56, hb, 4);
    put_be(file, 60, PS1::kCHDFrameBytes, 4);
    // One nonzero byte is enough to make the parent digest count as present.
    if (image.parent)
        file[104] = 0x5A;

    // Metadata chain.
    put_be(file, 48, image.metadata.empty() ? 0 : file.size(), 8);
    for (size_t i = 0; i < image.metadata.size(); ++i) {
        const size_t at = file.size();
        const std::string &text = image.metadata[i].text;
        file.resize(at + 16 + text.size() + 1, 0);
        for (int k = 0; k < 4; ++k)
            file[at + size_t(k)] = uint8_t(image.metadata[i].tag[size_t(k)]);
        file[at + 4] = 0x01;
        put_be(file, at + 5, text.size() + 1, 3);
        std::memcpy(&file[at + 16], text.data(), text.size());
        // Entries lie back to back, so the next one starts at the present end of the file; 0 ends
        // the chain.
        put_be(file, at + 8, i + 1 < image.metadata.size() ? file.size() : 0, 8);
    }

    // Hunks, compressed.
    Bytes padded = image.frames;
    // The last hunk is filled up with zeros, and its CRC covers them; the logical size in the
    // header stays that of the real frames.
    padded.resize(size_t(hunks) * hb, 0);
    std::vector<Bytes> packed;
    std::vector<uint16_t> crcs;
    for (uint32_t h = 0; h < hunks; ++h) {
        packed.push_back(compress_cd_zstd_hunk(&padded[size_t(h) * hb], hb));
        crcs.push_back(PS1::chd_crc16(&padded[size_t(h) * hb], hb));
    }

    // Map: 16 codes of 4 bits each; every hunk is of type 0 (the first codec).
    BitWriter bits;
    // Sixteen codes of equal length 4 use up the whole code space, so symbol n gets code n, and
    // type 0 is written as four zero bits.
    for (int i = 0; i < 16; ++i)
        bits.Put(4, 4);
    for (uint32_t h = 0; h < hunks; ++h)
        bits.Put(0, 4);
    const uint64_t map_offset = file.size();
    // Lengths and CRCs come after the types of all hunks, not interleaved with them.
    for (uint32_t h = 0; h < hunks; ++h) {
        bits.Put(packed[h].size(), 24);
        bits.Put(crcs[h], 16);
    }
    const Bytes &map = bits.bytes();
    // Hunk data follows the 16-byte map header and the packed map, so offsets can be counted only
    // once the map's size is final.
    uint64_t offset = map_offset + 16 + map.size();
    Bytes raw_map;
    // The map CRC is taken over these expanded 12-byte entries, which a reader rebuilds, and not
    // over the packed bits.
    for (uint32_t h = 0; h < hunks; ++h) {
        Bytes e(12, 0);
        put_be(e, 1, packed[h].size(), 3);
        put_be(e, 4, offset, 6);
        put_be(e, 10, crcs[h], 2);
        raw_map.insert(raw_map.end(), e.begin(), e.end());
        offset += packed[h].size();
    }
    uint16_t map_crc = PS1::chd_crc16(raw_map.data(), raw_map.size());
    // XOR with a nonzero value always changes the CRC.
    if (image.corrupt_map_crc)
        map_crc ^= 0x1234;
    Bytes mh(16, 0);
    put_be(mh, 0, map.size(), 4);
    put_be(mh, 4, map_offset + 16 + map.size(), 6);
    put_be(mh, 10, map_crc, 2);
    // The width in bits of the length fields put into the map above.
    mh[12] = 24;
    put_be(file, 40, map_offset, 8);
    // The order must match the offsets computed above: map header, map, then hunks in their order.
    file.insert(file.end(), mh.begin(), mh.end());
    file.insert(file.end(), map.begin(), map.end());
    for (const Bytes &p : packed)
        file.insert(file.end(), p.begin(), p.end());
    write_bytes(path, file);
}

Bytes numbered_frames(uint32_t count)
{
    Bytes out(size_t(count) * PS1::kCHDFrameBytes, 0);
    for (uint32_t f = 0; f < count; ++f) {
        Bytes body = pseudo_random(kRaw, f + 100);
        std::memcpy(&out[size_t(f) * PS1::kCHDFrameBytes], body.data(), kRaw);
        // Offset 24 is where user data starts in a raw Mode 2 Form 1 sector: 12 sync, 4 header and
        // 8 subheader bytes. The number is in host byte order.
        std::memcpy(&out[size_t(f) * PS1::kCHDFrameBytes + 24], &f, sizeof(f));
    }
    return out;
}

std::string cht2(int track, const std::string &type, int frames, int pregap, const std::string &pgtype)
{
    return "TRACK:" + std::to_string(track) + " TYPE:" + type + " SUBTYPE:NONE FRAMES:" + std::to_string(frames) +
           " PREGAP:" + std::to_string(pregap) + " PGTYPE:" + pgtype + " PGSUB:NONE POSTGAP:0";
}

} // namespace disc_fixtures
