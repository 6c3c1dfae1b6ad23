// CHD version 5 reader for CD images.
//
// File layout (all numbers big-endian): a 124-byte header, a hunk map, a
// chain of metadata entries and the hunks themselves. A compressed map is a
// bit stream: Huffman-coded hunk types (with run-length codes), then per hunk
// its compressed length and CRC-16, or the hunk it copies.
#include "chd_reader.h"

#include "cd_sector.h"

#include <FLAC/stream_decoder.h>
#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

namespace PS1 {
namespace {

constexpr uint32_t kHeaderBytes = 124;
// Bounds what a header can make the reader allocate: hunk buffers of at most 16 MiB each and, with
// the hunk limit below, maps of at most 4,194,304 entries.
constexpr uint32_t kMaxHunkBytes = 16u << 20;
constexpr uint32_t kMaxHunks = 1u << 22;
constexpr uint32_t kMaxMetadataEntries = 1u << 16;
constexpr uint32_t kCdMaxTracks = 99;
constexpr uint32_t kSubcodeBytes = 96;

// Hunk types of the map. kTypeZero marks an unstored hunk of an
// uncompressed file; it never appears in a file.
enum : uint8_t {
    // Values 0 to 3 double as indexes into codecs_, so a type below kTypeNone tells which of the
    // header's four codecs packed the hunk.
    kTypeCodec0 = 0,
    kTypeCodec3 = 3,
    kTypeNone = 4,
    kTypeSelf = 5,
    kTypeParent = 6,
    kTypeRleSmall = 7,
    kTypeRleLarge = 8,
    kTypeSelf0 = 9,
    kTypeSelf1 = 10,
    kTypeParentSelf = 11,
    kTypeParent0 = 12,
    kTypeParent1 = 13,
    kTypeZero = 0xFE,
};

constexpr uint32_t kCodecCdLzma = chd_tag("cdlz");
constexpr uint32_t kCodecCdZlib = chd_tag("cdzl");
constexpr uint32_t kCodecCdZstd = chd_tag("cdzs");
constexpr uint32_t kCodecCdFlac = chd_tag("cdfl");

uint64_t get_be(const uint8_t *p, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Bits of v above the given width are dropped, so a 24-bit field keeps just the low three bytes.
void put_be(uint8_t *p, uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i, v >>= 8)
        p[i] = uint8_t(v);
}

// The result is false whatever the arguments, so a caller can report and leave in one statement. A
// null error pointer discards the text, which lets ReadCdTracks and the helper threads probe
// quietly.
bool fail(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
    return false;
}

// The first character comes from the top byte. Unprintable bytes become '?', so a corrupt header
// cannot put control characters into an error message.
std::string tag_text(uint32_t tag)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = char(tag >> shift);
        s += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return s;
}

bool codec_supported(uint32_t codec)
{
    return codec == kCodecCdLzma || codec == kCodecCdZlib || codec == kCodecCdZstd ||
           codec == kCodecCdFlac;
}

// ---------------------------------------------------------------------------
// Bit stream and the map's Huffman code
// ---------------------------------------------------------------------------

// Most significant bit first; bits past the end read as zeros and mark the
// stream as overrun.
class BitReader {
public:
    BitReader(const uint8_t *data, size_t bytes) : data_(data), bits_(uint64_t(bytes) * 8) {}

    // Looks at the next count bits, at most 32, without moving. Bit 0 of the stream is the top bit
    // of the first byte: over the byte 0xA5, Peek(4) gives binary 1010, which is 10.
    uint32_t Peek(int count) const
    {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i) {
            uint64_t bit = pos_ + i;
            uint32_t b = bit < bits_ ? (data_[bit >> 3] >> (7 - (bit & 7))) & 1u : 0u;
            v = (v << 1) | b;
        }
        return v;
    }
    // Only skipping can cause an overrun. TypeDecoder peeks a full 8 bits even when a shorter code
    // ends the stream, and that look past the end must not count as an error.
    void Skip(int count) { pos_ += count; }
    uint32_t Read(int count)
    {
        uint32_t v = Peek(count);
        Skip(count);
        return v;
    }
    // Ending exactly on the last bit is not an overrun. Since missing bits read as zeros, a caller
    // can parse a whole map and ask once at the end whether it was long enough.
    bool Overrun() const { return pos_ > bits_; }

private:
    const uint8_t *data_;
    uint64_t bits_;
    uint64_t pos_ = 0;
};

// Canonical Huffman decoder for the 16 hunk-type symbols, codes of at most
// 8 bits, whose code lengths arrive run-length coded in the stream.
class TypeDecoder {
public:
    // Reads 16 code lengths as 4-bit numbers, with 1 as the escape. The pair 1, 1 means a real
    // length of 1, while 1, n, r means length n repeated r + 3 times. So 1, 0, 5 gives eight
    // unused symbols in a row. The bit position is left at the first coded hunk type.
    bool Import(BitReader &bits)
    {
        int lengths[kSymbols] = {};
        int node = 0;
        while (node < kSymbols) {
            int n = int(bits.Read(4));
            if (n != 1) {
                lengths[node++] = n;
                continue;
            }
            n = int(bits.Read(4));
            if (n == 1) {
                lengths[node++] = n;
                continue;
            }
            int repeat = int(bits.Read(4)) + 3;
            // A run has to fit in the symbols that remain; without this test the loop below would
            // write beyond lengths.
            if (node + repeat > kSymbols)
                return false;
            while (repeat--)
                lengths[node++] = n;
        }
        return Build(lengths);
    }

    // Returns -1 for a code that the tree does not define.
    int Decode(BitReader &bits) const
    {
        // The next 8 bits index the table directly, whatever follows a shorter code. An entry
        // packs the symbol above bit 5 and the code length below it; as a defined code has a
        // length of at least 1, zero can stand for "no such code".
        uint16_t entry = lookup_[bits.Peek(kMaxBits)];
        if (entry == 0)
            return -1;
        bits.Skip(entry & 0x1F);
        return entry >> 5;
    }

private:
    static constexpr int kSymbols = 16;
    static constexpr int kMaxBits = 8;

    // Longer codes take the smaller values, as the format's encoder assigns
    // them.
    bool Build(const int (&lengths)[kSymbols])
    {
        // Holds the number of codes of each length at first. The loop below replaces each count
        // with the first code value of that length.
        uint32_t start[33] = {};
        for (int len : lengths) {
            if (len > kMaxBits)
                return false;
            start[len]++;
        }
        uint32_t cur = 0;
        // Walks from the longest length to the shortest. Codes of one length pair up into prefixes
        // one bit shorter, so an odd total is refused, except at length 1, where a lone code is
        // allowed. Lengths 1, 2, 2 give the 2-bit codes 00 and 01, which merge into prefix 0, so
        // the 1-bit code becomes 1.
        for (int len = 32; len > 0; --len) {
            uint32_t next = (cur + start[len]) >> 1;
            if (len != 1 && next * 2 != cur + start[len])
                return false;
            start[len] = cur;
            cur = next;
        }
        lookup_.fill(0);
        for (int sym = 0; sym < kSymbols; ++sym) {
            int len = lengths[sym];
            if (len == 0)
                continue;
            // Symbols of equal length take consecutive codes in symbol order.
            uint32_t code = start[len]++;
            int shift = kMaxBits - len;
            // Lengths that claim more codes than 8 bits can hold would run past the table, so they
            // are refused here.
            if (((code + 1) << shift) > lookup_.size())
                return false;
            // Fills each 8-bit value that begins with this code. Code 01 of length 2 has shift 6
            // and so covers entries 64 to 127.
            for (uint32_t i = code << shift; i < ((code + 1) << shift); ++i)
                lookup_[i] = uint16_t((sym << 5) | len);
        }
        return true;
    }

    std::array<uint16_t, 1u << kMaxBits> lookup_{};
};

// Table k gives the CRC change of a byte followed by k zero bytes, so eight
// bytes fold in with eight independent look-ups.
using Crc16Tables = std::array<std::array<uint16_t, 256>, 8>;

// Table 0 is the ordinary byte-at-a-time table for polynomial 0x1021, most significant bit first.
// Each later table pushes the one before it through one more zero byte, which the look-up in t[0]
// does.
constexpr Crc16Tables make_crc16_tables()
{
    Crc16Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 0x8000u) ? (r << 1) ^ 0x1021u : (r << 1);
        t[0][i] = uint16_t(r);
    }
    for (int k = 1; k < 8; ++k) {
        for (uint32_t i = 0; i < 256; ++i) {
            const uint16_t prev = t[k - 1][i];
            t[k][i] = uint16_t((prev << 8) ^ t[0][prev >> 8]);
        }
    }
    return t;
}
constexpr Crc16Tables kCrc16 = make_crc16_tables();

uint16_t crc16_update(uint16_t crc, const uint8_t *data, size_t length)
{
    for (; length >= 8; length -= 8, data += 8) {
        // The 16-bit register overlaps just the first two bytes, so its high half joins data[0]
        // and its low half data[1]; the other six bytes index their tables unchanged. data[0] has
        // seven bytes after it and therefore uses table 7, down to table 0 for data[7].
        crc = uint16_t(kCrc16[7][(crc >> 8) ^ data[0]] ^ kCrc16[6][(crc & 0xFF) ^ data[1]] ^
                       kCrc16[5][data[2]] ^ kCrc16[4][data[3]] ^ kCrc16[3][data[4]] ^
                       kCrc16[2][data[5]] ^ kCrc16[1][data[6]] ^ kCrc16[0][data[7]]);
    }
    for (; length > 0; --length, ++data)
        crc = uint16_t((crc << 8) ^ kCrc16[0][(crc >> 8) ^ *data]);
    return crc;
}

// Hunk types, Huffman coded; a run-length code repeats the previous type
// for the current hunk and 2 + n (small) or 18 + n (large) more.
bool decode_hunk_types(BitReader &bits, uint32_t count, std::vector<uint8_t> *types)
{
    TypeDecoder decoder;
    if (!decoder.Import(bits))
        return false;
    types->assign(count, 0);
    // A run-length code that comes first in the map repeats type 0, the first codec.
    uint8_t last = 0;
    uint32_t repeat = 0;
    for (uint8_t &type : *types) {
        if (repeat > 0) {
            type = last;
            --repeat;
            continue;
        }
        const int v = decoder.Decode(bits);
        if (v == kTypeRleSmall || v == kTypeRleLarge) {
            const int a = decoder.Decode(bits);
            // The large form takes a second symbol as the low four bits of its count. With a = 1
            // and b = 2 the repeat is 18 + 16 + 2 = 36, so 37 hunks share the type, this one
            // included. A run longer than the map is cut off by the end of the loop.
            const int b = v == kTypeRleLarge ? decoder.Decode(bits) : 0;
            if (a < 0 || b < 0)
                return false;
            repeat = v == kTypeRleSmall ? 2 + a : 2 + 16 + (a << 4) + b;
            type = last;
        } else if (v < 0) {
            return false;
        } else {
            type = last = uint8_t(v);
        }
    }
    return true;
}

// What carries over from hunk to hunk while the map is read. Stored hunks lie back to back, so the
// map gives only their lengths, and positions come from adding those up; entries therefore have to
// be read in order.
struct MapCursor {
    uint64_t next_offset = 0; // file position of the next stored hunk
    uint64_t last_self = 0;
    int length_bits = 0;
    int self_bits = 0;
    uint32_t hunk_bytes = 0;
};

// One decoded map entry. For a copy, length and crc stay 0, and offset is a hunk number instead of
// a file position.
struct HunkPlace {
    uint8_t type = 0;
    uint32_t length = 0;
    uint64_t offset = 0; // file position, or the hunk copied
    uint16_t crc = 0;
};

// Reads where one hunk lies; returns why the map is refused, or null.
const char *read_hunk_place(BitReader &bits, MapCursor &cur, HunkPlace &p)
{
    p.offset = cur.next_offset;
    switch (p.type) {
    case kTypeCodec0:
    case kTypeCodec0 + 1:
    case kTypeCodec0 + 2:
    case kTypeCodec3:
    case kTypeNone:
        // The mask keeps the length within the 24 bits that the map checksum covers and limits the
        // later read buffer to under 16 MiB, even if the map declares wider length fields.
        // Uncompressed hunks carry no length, since it is the hunk size.
        p.length = p.type == kTypeNone ? cur.hunk_bytes : bits.Read(cur.length_bits) & 0xFFFFFFu;
        cur.next_offset += p.length;
        p.crc = uint16_t(bits.Read(16));
        return nullptr;
    case kTypeSelf:
        // An explicit reference also becomes the base for the short forms. After a reference to
        // hunk 10, kTypeSelf1 means 11, a following kTypeSelf0 means 11 again, and another
        // kTypeSelf1 means 12.
        p.offset = cur.last_self = bits.Read(cur.self_bits);
        return nullptr;
    case kTypeSelf1:
        ++cur.last_self;
        [[fallthrough]];
    case kTypeSelf0:
        // The short forms are rewritten as plain copies before the checksum is taken, and readers
        // of map_ then have one copy type to handle.
        p.type = kTypeSelf;
        p.offset = cur.last_self;
        return nullptr;
    case kTypeParent:
    case kTypeParentSelf:
    case kTypeParent0:
    case kTypeParent1:
        return "the CHD refers to a parent image, which is not supported";
    default:
        return "the CHD hunk map holds an unknown hunk type";
    }
}

// The map checksum covers each hunk as a 12-byte record: type, 24-bit
// length, 48-bit offset, CRC-16.
uint16_t crc16_update_place(uint16_t crc, const HunkPlace &p)
{
    uint8_t raw[12];
    raw[0] = p.type;
    put_be(raw + 1, p.length, 3);
    put_be(raw + 4, p.offset, 6);
    put_be(raw + 10, p.crc, 2);
    return crc16_update(crc, raw, sizeof(raw));
}

// ---------------------------------------------------------------------------
// Codecs
// ---------------------------------------------------------------------------

bool inflate_raw(const uint8_t *src, uint32_t length, uint8_t *dest, uint32_t dest_len)
{
    z_stream z{};
    // Negative window bits select a raw deflate stream, without the zlib header and trailing
    // checksum. Damage that still inflates to the right length is left for the hunk's CRC-16 to
    // catch.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef *>(src);
    z.avail_in = length;
    z.next_out = dest;
    z.avail_out = dest_len;
    int rc = inflate(&z, Z_FINISH);
    // Success is judged by the output size. Once dest is full, inflate may stop before it has
    // consumed the end-of-block code and report Z_OK or Z_BUF_ERROR instead of Z_STREAM_END.
    bool ok = (rc == Z_STREAM_END || rc == Z_OK || rc == Z_BUF_ERROR) && z.total_out == dest_len;
    inflateEnd(&z);
    return ok;
}

// Raw LZMA without an end marker: properties lc 3, lp 0, pb 2; any
// dictionary at least as large as the hunk decodes it.
bool lzma_raw(const uint8_t *src, uint32_t length, uint8_t *dest, uint32_t dest_len)
{
    lzma_options_lzma options{};
    // This liblzma function returns true when the preset is not supported. The preset fills the
    // remaining option fields before the ones that matter here are set.
    if (lzma_lzma_preset(&options, 0))
        return false;
    options.dict_size = std::max<uint32_t>(dest_len, LZMA_DICT_SIZE_MIN);
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&s, filters) != LZMA_OK)
        return false;
    s.next_in = src;
    s.avail_in = length;
    s.next_out = dest;
    s.avail_out = dest_len;
    // With no end marker in the stream, a full output buffer is the normal way out. A call that
    // neither takes input nor gives output ends the loop too, so truncated data cannot make it
    // spin.
    while (s.avail_out > 0) {
        size_t before = s.avail_out + s.avail_in;
        lzma_ret rc = lzma_code(&s, LZMA_RUN);
        if (rc == LZMA_STREAM_END)
            break;
        if (rc != LZMA_OK || s.avail_out + s.avail_in == before)
            break;
    }
    bool ok = s.total_out == dest_len;
    lzma_end(&s);
    return ok;
}

bool zstd_frame(const uint8_t *src, uint32_t length, uint8_t *dest, uint32_t dest_len)
{
    // The frame must give exactly dest_len bytes: a longer one is an error inside zstd, and a
    // shorter one fails the size comparison.
    size_t n = ZSTD_decompress(dest, dest_len, src, length);
    return !ZSTD_isError(n) && n == dest_len;
}

// FLAC frames without a stream header: a STREAMINFO for 44.1 kHz 16-bit
// stereo is put in front. Samples come out big-endian, left channel first.
class FlacHunkDecoder {
public:
    // Decodes the wanted number of samples and reports how many source bytes the frames took,
    // which is how Decompress finds the subcode behind them. pos_, written_ and failed_ are not
    // reset, so an object serves for one hunk.
    bool Decode(const uint8_t *src, uint32_t length, uint8_t *dest, uint32_t samples,
                uint32_t block_size, uint32_t *consumed)
    {
        MakeHeader(block_size);
        src_ = src;
        src_len_ = length;
        dest_ = dest;
        wanted_ = samples;
        std::unique_ptr<FLAC__StreamDecoder, void (*)(FLAC__StreamDecoder *)> dec(
            FLAC__stream_decoder_new(), FLAC__stream_decoder_delete);
        if (!dec || FLAC__stream_decoder_init_stream(dec.get(), OnRead, nullptr, OnTell, nullptr,
                                                     nullptr, OnWrite, nullptr, OnError,
                                                     this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return false;
        bool ok = Run(dec.get(), consumed);
        FLAC__stream_decoder_finish(dec.get());
        return ok;
    }

private:
    bool Run(FLAC__StreamDecoder *dec, uint32_t *consumed)
    {
        // Each step handles one metadata block or one audio frame. The first one reads the made-up
        // header and writes no samples, so the loop goes by written_ and not by the number of
        // steps.
        while (written_ < wanted_ && !failed_) {
            if (!FLAC__stream_decoder_process_single(dec))
                return false;
            auto state = FLAC__stream_decoder_get_state(dec);
            if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED)
                break;
        }
        FLAC__uint64 position = 0;
        // libFLAC works out this position from OnTell minus the input it has buffered but not yet
        // used. pos_ alone would be too far along, as OnRead hands over data in large pieces.
        if (failed_ || written_ < wanted_ || !FLAC__stream_decoder_get_decode_position(dec, &position))
            return false;
        // The position counts the made-up header as well. Both tests guard subtractions: this one,
        // and length - used in Decompress.
        if (position < sizeof(header_) || position - sizeof(header_) > src_len_)
            return false;
        *consumed = uint32_t(position - sizeof(header_));
        return true;
    }

    void MakeHeader(uint32_t block_size)
    {
        static const uint8_t kTemplate[sizeof(header_)] = {
            'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 0x22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
            0x0A, 0xC4, 0x42, 0xF0, 0,   0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
            0,    0,    0,    0,    0,   0};
        // The block size goes in as both the minimum and the maximum. For 2,048 samples, bytes 8
        // to 11 become 08 00 08 00.
        std::memcpy(header_, kTemplate, sizeof(header_));
        header_[8] = header_[10] = uint8_t(block_size >> 8);
        header_[9] = header_[11] = uint8_t(block_size);
    }

    // Presents header_ and src_ as one continuous stream, with pos_ running over both. Zero bytes
    // left is reported as the end of the stream.
    static FLAC__StreamDecoderReadStatus OnRead(const FLAC__StreamDecoder *, FLAC__byte buffer[],
                                                size_t *bytes, void *user)
    {
        auto *self = static_cast<FlacHunkDecoder *>(user);
        size_t total = sizeof(self->header_) + self->src_len_;
        size_t n = std::min(*bytes, total - self->pos_);
        for (size_t i = 0; i < n; ++i, ++self->pos_)
            buffer[i] = self->pos_ < sizeof(self->header_)
                            ? self->header_[self->pos_]
                            : self->src_[self->pos_ - sizeof(self->header_)];
        *bytes = n;
        return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE
                 : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    static FLAC__StreamDecoderTellStatus OnTell(const FLAC__StreamDecoder *, FLAC__uint64 *offset,
                                                void *user)
    {
        *offset = static_cast<FlacHunkDecoder *>(user)->pos_;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderWriteStatus OnWrite(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                                  const FLAC__int32 *const buffer[], void *user)
    {
        auto *self = static_cast<FlacHunkDecoder *>(user);
        // The output layout is fixed at four bytes per sample pair, so a frame with another
        // channel count or sample width ends the decode.
        if (frame->header.channels != 2 || frame->header.bits_per_sample != 16) {
            self->failed_ = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        // Samples of the last frame beyond wanted_ are dropped, which keeps the writes inside
        // dest.
        for (uint32_t i = 0; i < frame->header.blocksize && self->written_ < self->wanted_; ++i) {
            uint8_t *out = self->dest_ + size_t(self->written_++) * 4;
            for (int ch = 0; ch < 2; ++ch) {
                out[ch * 2] = uint8_t(buffer[ch][i] >> 8);
                out[ch * 2 + 1] = uint8_t(buffer[ch][i]);
            }
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void OnError(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *user)
    {
        static_cast<FlacHunkDecoder *>(user)->failed_ = true;
    }

    uint8_t header_[42] = {};
    const uint8_t *src_ = nullptr;
    size_t src_len_ = 0;
    size_t pos_ = 0;
    uint8_t *dest_ = nullptr;
    uint32_t wanted_ = 0;
    uint32_t written_ = 0;
    bool failed_ = false;
};

// The encoder's block size: a quarter of the bytes, halved until it is at
// most one sector's worth of samples.
uint32_t cd_flac_block_size(uint32_t bytes)
{
    uint32_t size = bytes / 4;
    while (size > kCHDSectorBytes)
        size /= 2;
    return size;
}

// Interleaves sector data and subcode back into frames and rebuilds the sync
// and parity of the frames flagged in the header's bitmap.
void reassemble_frames(const uint8_t *sectors, const uint8_t *subcode, const uint8_t *ecc_bitmap,
                       uint32_t frames, uint8_t *dest)
{
    for (uint32_t f = 0; f < frames; ++f) {
        uint8_t *frame = dest + size_t(f) * kCHDFrameBytes;
        std::memcpy(frame, sectors + size_t(f) * kCHDSectorBytes, kCHDSectorBytes);
        std::memcpy(frame + kCHDSectorBytes, subcode + size_t(f) * kSubcodeBytes, kSubcodeBytes);
        // Bit f % 8 of byte f / 8 belongs to frame f, so frame 10 is bit 2 of byte 1. The sector
        // must already be copied, because the parity is computed from its bytes 12 to 2075 in
        // place. FLAC hunks pass a null bitmap and get their bytes back unaltered.
        if (ecc_bitmap && (ecc_bitmap[f / 8] & (1u << (f % 8)))) {
            std::memcpy(frame, kCdSync, sizeof(kCdSync));
            cd_ecc_generate(frame);
        }
    }
}

bool decode_base(uint32_t codec, const uint8_t *src, uint32_t length, uint8_t *dest,
                 uint32_t dest_len)
{
    if (codec == kCodecCdLzma)
        return lzma_raw(src, length, dest, dest_len);
    if (codec == kCodecCdZstd)
        return zstd_frame(src, length, dest, dest_len);
    // Only cdzl gets this far: the header check admits four codecs, and Decompress deals with FLAC
    // before calling this.
    return inflate_raw(src, length, dest, dest_len);
}

bool decode_subcode(uint32_t codec, const uint8_t *src, uint32_t length, uint8_t *dest,
                    uint32_t dest_len)
{
    // The codec tag describes the sector data. Subcode is zstd only for cdzs; an LZMA hunk has
    // deflated subcode, as a cdzl hunk does.
    if (codec == kCodecCdZstd)
        return zstd_frame(src, length, dest, dest_len);
    return inflate_raw(src, length, dest, dest_len);
}

} // namespace

uint16_t chd_crc16(const uint8_t *data, size_t length)
{
    return crc16_update(0xFFFF, data, length);
}

// ---------------------------------------------------------------------------
// CHDFile
// ---------------------------------------------------------------------------

CHDFile::~CHDFile()
{
    Close();
}

// Puts the object back to its unopened state. It may run repeatedly, since fd_ is -1 after the
// first time; Open calls it before starting and again after a failure, so no half-loaded map stays
// behind.
void CHDFile::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    file_size_ = 0;
    std::fill(std::begin(codecs_), std::end(codecs_), 0u);
    logical_bytes_ = map_offset_ = meta_offset_ = 0;
    hunk_bytes_ = unit_bytes_ = hunk_count_ = 0;
    map_.clear();
    buffers_ = CHDDecodeBuffers{};
}

bool CHDFile::ReadAt(uint64_t offset, void *dest, size_t length) const
{
    // Comparing length with what remains after offset avoids the sum offset + length, which could
    // wrap for a hostile 64-bit offset.
    if (offset > file_size_ || length > file_size_ - offset)
        return false;
    auto *out = static_cast<uint8_t *>(dest);
    while (length > 0) {
        // pread leaves the shared file position alone, so several threads can read through one
        // descriptor. It may return less than asked, hence the loop; on failure dest can be partly
        // written.
        ssize_t n = ::pread(fd_, out, length, off_t(offset));
        if (n <= 0)
            return false;
        out += n;
        offset += uint64_t(n);
        length -= size_t(n);
    }
    return true;
}

// Any earlier file is closed first, even if the new one then fails to open. The header has to be
// parsed before a map is loaded, because the map loaders use its hunk count, hunk size and map
// position.
bool CHDFile::Open(const std::filesystem::path &path, std::string *error)
{
    Close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return fail(error, "cannot open the CHD file");
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        return fail(error, "the CHD path is not a regular file");
    }
    // Set before the first ReadAt, which refuses reads beyond this size.
    file_size_ = uint64_t(st.st_size);
    bool ok = ParseHeader(error) && (codecs_[0] ? LoadCompressedMap(error) : LoadRawMap(error));
    if (!ok)
        Close();
    return ok;
}

bool CHDFile::ParseHeader(std::string *error)
{
    uint8_t h[kHeaderBytes];
    if (!ReadAt(0, h, sizeof(h)) || std::memcmp(h, "MComprHD", 8) != 0)
        return fail(error, "not a CHD file");
    uint32_t version = uint32_t(get_be(h + 12, 4));
    // Checked ahead of the header length, so that a file of another version is reported as such
    // and not as damaged.
    if (version != 5)
        return fail(error, "CHD version " + std::to_string(version) + " is not supported (only version 5)");
    if (get_be(h + 8, 4) != kHeaderBytes)
        return fail(error, "the CHD header has a bad length");
    for (int i = 0; i < 4; ++i) {
        codecs_[i] = uint32_t(get_be(h + 16 + 4 * i, 4));
        if (codecs_[i] && !codec_supported(codecs_[i]))
            return fail(error, "the CHD uses codec '" + tag_text(codecs_[i]) + "', which is not supported");
    }
    logical_bytes_ = get_be(h + 32, 8);
    map_offset_ = get_be(h + 40, 8);
    meta_offset_ = get_be(h + 48, 8);
    hunk_bytes_ = uint32_t(get_be(h + 56, 4));
    unit_bytes_ = uint32_t(get_be(h + 60, 4));
    if (std::any_of(h + 104, h + 124, [](uint8_t b) { return b != 0; }))
        return fail(error, "the CHD is a child image that needs its parent file, which is not supported");
    // The zero tests come first because the remainder here and the division below need nonzero
    // divisors.
    if (hunk_bytes_ == 0 || hunk_bytes_ > kMaxHunkBytes || unit_bytes_ == 0 || hunk_bytes_ % unit_bytes_)
        return fail(error, "the CHD has an unusable hunk size");
    // Rounds up so that a partial last hunk counts: 40,000 bytes in hunks of 19,584 make 3.
    uint64_t hunks = (logical_bytes_ + hunk_bytes_ - 1) / hunk_bytes_;
    if (hunks > kMaxHunks)
        return fail(error, "the CHD is larger than a CD image can be");
    hunk_count_ = uint32_t(hunks);
    return true;
}

// Uncompressed files: one 32-bit hunk position (in hunks) per hunk; 0 means
// the hunk is not stored and reads as zeros.
bool CHDFile::LoadRawMap(std::string *error)
{
    std::vector<uint8_t> raw(size_t(hunk_count_) * 4);
    if (!ReadAt(map_offset_, raw.data(), raw.size()))
        return fail(error, "the CHD hunk map is truncated");
    map_.resize(hunk_count_);
    for (uint32_t i = 0; i < hunk_count_; ++i) {
        // Position 0 is where the file header lies, so it is free to mean "not stored". Otherwise
        // the position is scaled by the hunk size: entry 3 with 4,096-byte hunks is file offset
        // 12,288.
        uint64_t block = get_be(&raw[size_t(i) * 4], 4);
        map_[i].type = block ? kTypeNone : kTypeZero;
        map_[i].offset = block * hunk_bytes_;
        map_[i].length = hunk_bytes_;
    }
    return true;
}

// Reads the 16-byte map header and the packed map, then rebuilds map_ in two passes over one bit
// stream: first the types of all hunks, then their places. The checksum is taken over the rebuilt
// entries, so it tests the decoding as well as the stored bytes.
bool CHDFile::LoadCompressedMap(std::string *error)
{
    uint8_t mh[16];
    if (!ReadAt(map_offset_, mh, sizeof(mh)))
        return fail(error, "the CHD hunk map is truncated");
    const uint32_t map_bytes = uint32_t(get_be(mh, 4));
    const uint16_t map_crc = uint16_t(get_be(mh + 10, 2));
    MapCursor cur;
    cur.next_offset = get_be(mh + 4, 6);
    cur.length_bits = mh[12];
    cur.self_bits = mh[13];
    cur.hunk_bytes = hunk_bytes_;
    // BitReader returns 32-bit values, which limits the field widths. The size test comes before
    // the buffer is allocated, so a false map size cannot ask for more memory than the file's own
    // length.
    if (cur.length_bits > 32 || cur.self_bits > 32 || mh[14] > 32 || map_bytes > file_size_)
        return fail(error, "the CHD hunk map header is corrupt");
    std::vector<uint8_t> packed(map_bytes);
    if (!ReadAt(map_offset_ + 16, packed.data(), packed.size()))
        return fail(error, "the CHD hunk map is truncated");

    BitReader bits(packed.data(), packed.size());
    std::vector<uint8_t> types;
    if (!decode_hunk_types(bits, hunk_count_, &types))
        return fail(error, "the CHD hunk map is corrupt");
    map_.assign(hunk_count_, HunkEntry{});
    uint16_t crc = 0xFFFF;
    for (uint32_t n = 0; n < hunk_count_; ++n) {
        HunkPlace p;
        p.type = types[n];
        if (const char *why = read_hunk_place(bits, cur, p))
            return fail(error, why);
        crc = crc16_update_place(crc, p);
        // A copy must name an earlier hunk. That keeps the index inside map_ and lets ReadHunk
        // follow a chain of copies without ever looping.
        if (p.type == kTypeSelf && p.offset >= n)
            return fail(error, "the CHD hunk map has a bad copy reference");
        // After this, DecodeHunk can use the type as an index into codecs_ and find a supported
        // codec there.
        if (p.type < kTypeNone && !codecs_[p.type])
            return fail(error, "the CHD hunk map names an unset codec");
        map_[n] = HunkEntry{p.type, p.length, p.offset, p.crc};
    }
    // Looked at before the checksum, so that a map which is too short gets the more exact message.
    if (bits.Overrun())
        return fail(error, "the CHD hunk map is truncated");
    if (crc != map_crc)
        return fail(error, "the CHD hunk map fails its checksum");
    return true;
}

// Uses the scratch buffers of the object itself, so calls to this overload must not overlap.
// Threads that share a file use the const overload, each with its own buffers.
bool CHDFile::ReadHunk(uint32_t hunk, uint8_t *dest, std::string *error)
{
    return ReadHunk(hunk, dest, buffers_, error);
}

bool CHDFile::ReadHunk(uint32_t hunk, uint8_t *dest, CHDDecodeBuffers &buffers, std::string *error) const
{
    // Apart from the caller's buffers this changes no state, so calls may run at the same time as
    // long as nobody opens or closes the file. dest needs room for a whole hunk.
    if (!IsOpen())
        return fail(error, "no CHD is open");
    if (hunk >= hunk_count_)
        return fail(error, "hunk number out of range");
    // Copies always point at an earlier hunk, so this chain ends.
    const HunkEntry *e = &map_[hunk];
    while (e->type == kTypeSelf)
        e = &map_[e->offset];
    return DecodeHunk(*e, dest, buffers, error);
}

bool CHDFile::DecodeHunk(const HunkEntry &e, uint8_t *dest, CHDDecodeBuffers &buffers,
                         std::string *error) const
{
    if (e.type == kTypeZero) {
        std::memset(dest, 0, hunk_bytes_);
        return true;
    }
    if (e.type == kTypeNone) {
        if (!ReadAt(e.offset, dest, hunk_bytes_))
            return fail(error, "a CHD hunk lies beyond the end of the file");
    } else {
        // Hunk positions are not compared with the file size while the map loads; ReadAt does it
        // at this point. One bad entry therefore spoils its own hunk and leaves the rest readable.
        buffers.compressed.resize(e.length);
        if (!ReadAt(e.offset, buffers.compressed.data(), e.length))
            return fail(error, "a CHD hunk lies beyond the end of the file");
        if (!Decompress(codecs_[e.type], buffers.compressed.data(), e.length, dest, buffers, error))
            return false;
    }
    // Files without a compressed map carry no hunk checksums.
    if (codecs_[0] && chd_crc16(dest, hunk_bytes_) != e.crc)
        return fail(error, "a CHD hunk fails its checksum");
    return true;
}

// CD codecs: sector data and subcode compressed separately. Except for FLAC
// the data starts with a bitmap of frames whose sync and parity were dropped
// and the length of the compressed sector data.
bool CHDFile::Decompress(uint32_t codec, const uint8_t *src, uint32_t length, uint8_t *dest,
                         CHDDecodeBuffers &buffers, std::string *error) const
{
    if (hunk_bytes_ % kCHDFrameBytes)
        return fail(error, "a CD codec needs hunks of whole frames");
    const uint32_t frames = hunk_bytes_ / kCHDFrameBytes;
    const uint32_t data_bytes = frames * kCHDSectorBytes;
    const uint32_t sub_bytes = frames * kSubcodeBytes;
    // One scratch buffer holds all sector data followed by all subcode. For eight frames of 2,352
    // + 96 bytes that is 18,816 bytes and then 768.
    buffers.sectors.resize(hunk_bytes_);
    uint8_t *sectors = buffers.sectors.data();
    uint8_t *subcode = sectors + data_bytes;

    if (codec == kCodecCdFlac) {
        uint32_t used = 0;
        FlacHunkDecoder flac;
        // A FLAC hunk stores no length for its audio part, so the subcode is found through the
        // number of bytes the decoder used.
        if (!flac.Decode(src, length, sectors, data_bytes / 4, cd_flac_block_size(data_bytes), &used) ||
            !inflate_raw(src + used, length - used, subcode, sub_bytes))
            return fail(error, "a CD FLAC hunk does not decode");
        reassemble_frames(sectors, subcode, nullptr, frames, dest);
        return true;
    }

    const uint32_t ecc_bytes = (frames + 7) / 8;
    // The stored length is two bytes wide for hunks under 65,536 bytes and three otherwise. Eight
    // frames make a 19,584-byte hunk, with one bitmap byte and two length bytes, so the sector
    // data begins at byte 3.
    const uint32_t len_bytes = hunk_bytes_ < 65536 ? 2 : 3;
    const uint32_t header = ecc_bytes + len_bytes;
    if (length < header)
        return fail(error, "a compressed CD hunk is truncated");
    const uint32_t base_len = uint32_t(get_be(src + ecc_bytes, int(len_bytes)));
    // length is known to be at least header here, so the subtraction cannot wrap; whatever follows
    // the sector data is the subcode.
    if (base_len > length - header)
        return fail(error, "a compressed CD hunk is truncated");
    if (!decode_base(codec, src + header, base_len, sectors, data_bytes) ||
        !decode_subcode(codec, src + header + base_len, length - header - base_len, subcode, sub_bytes))
        return fail(error, "a compressed CD hunk ('" + tag_text(codec) + "') does not decode");
    // src itself is passed as the bitmap, since the bitmap is the first thing in the hunk.
    reassemble_frames(sectors, subcode, src, frames, dest);
    return true;
}

// Finds the index-th entry, counted from 0, among those with the given tag. Reaching the end of
// the chain is not an error: the result is true with *found false, and false is kept for a closed
// or damaged file.
bool CHDFile::ReadMetadata(uint32_t tag, uint32_t index, std::vector<uint8_t> *data, bool *found,
                           std::string *error)
{
    *found = false;
    if (!IsOpen())
        return fail(error, "no CHD is open");
    uint64_t offset = meta_offset_;
    for (uint32_t step = 0; offset != 0; ++step) {
        uint8_t h[16];
        // The step limit ends a chain whose links lead back to an earlier entry.
        if (step >= kMaxMetadataEntries || !ReadAt(offset, h, sizeof(h)))
            return fail(error, "the CHD metadata is corrupt");
        // index goes down only for entries whose tag matches, because && skips its right side
        // otherwise.
        if (uint32_t(get_be(h, 4)) == tag && index-- == 0) {
            data->resize(size_t(get_be(h + 5, 3)));
            if (!ReadAt(offset + 16, data->data(), data->size()))
                return fail(error, "the CHD metadata is corrupt");
            *found = true;
            return true;
        }
        offset = get_be(h + 8, 8);
    }
    return true;
}

namespace {

// Metadata text as a C string of at most 255 bytes.
std::string metadata_text(const std::vector<uint8_t> &data)
{
    // The entry need not end in a NUL, so its length bounds the copy; the text is then cut at the
    // first NUL, if there is one.
    size_t n = std::min<size_t>(data.size(), 255);
    std::string text(reinterpret_cast<const char *>(data.data()), n);
    return text.substr(0, text.find('\0'));
}

bool parse_cht2(const std::string &text, CHDTrackInfo *t)
{
    char type[64], sub[64], pgtype[64], pgsub[64];
    // The width 63 leaves room for the NUL in each 64-byte array. All eight fields have to
    // convert; on failure some numbers in *t may already be overwritten, so the caller drops the
    // track.
    if (std::sscanf(text.c_str(),
                    "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PREGAP:%d PGTYPE:%63s PGSUB:%63s POSTGAP:%d",
                    &t->number, type, sub, &t->frames, &t->pregap, pgtype, pgsub, &t->postgap) != 8)
        return false;
    t->type = type;
    t->subtype = sub;
    t->pregap_type = pgtype;
    t->pregap_subtype = pgsub;
    return true;
}

// The shorter entry has no gap fields, so the pregap is set to 0 here.
bool parse_chtr(const std::string &text, CHDTrackInfo *t)
{
    char type[64], sub[64];
    if (std::sscanf(text.c_str(), "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d", &t->number, type, sub,
                    &t->frames) != 4)
        return false;
    t->type = type;
    t->subtype = sub;
    t->pregap = 0;
    return true;
}

} // namespace

// Collects tracks until neither tag has an entry with the next index. On failure the tracks read
// so far stay in the list, so callers must go by the result.
bool CHDFile::ReadCdTracks(std::vector<CHDTrackInfo> *tracks, std::string *error)
{
    tracks->clear();
    for (uint32_t k = 0; k < kCdMaxTracks; ++k) {
        std::vector<uint8_t> data;
        bool found = false;
        CHDTrackInfo t;
        // The richer CHT2 entry is preferred. Its errors are not reported here; the CHTR search
        // walks the same chain from the start and reports damage that it meets.
        if (ReadMetadata(chd_tag("CHT2"), k, &data, &found, nullptr) && found) {
            if (!parse_cht2(metadata_text(data), &t))
                return fail(error, "malformed CHT2 track metadata");
        } else {
            if (!ReadMetadata(chd_tag("CHTR"), k, &data, &found, error))
                return false;
            if (!found)
                break;
            if (!parse_chtr(metadata_text(data), &t))
                return fail(error, "malformed CHTR track metadata");
        }
        // Entry k must describe track k + 1, so a position in the list also gives the track
        // number, and gaps or duplicates are refused.
        if (t.number != int(k) + 1)
            return fail(error, "CHD tracks are not numbered from 1 in order");
        if (t.frames <= 0 || t.pregap < 0)
            return fail(error, "a CHD track has a bad frame count or pregap");
        tracks->push_back(std::move(t));
    }
    if (tracks->empty())
        return fail(error, "the CHD carries no CD track metadata");
    return true;
}

// ---------------------------------------------------------------------------
// CHDHunkCache
// ---------------------------------------------------------------------------

namespace {
constexpr size_t kNoSlot = SIZE_MAX;
constexpr size_t kKeptBehind = 4; // slots beyond the read-ahead window
constexpr unsigned kMostHelpers = 6;
// Slots for the read-ahead window and those behind it, or as many as
// `kept_bytes` of decoded hunks allow.
size_t slot_count(const CHDFile &file, uint32_t ahead, uint64_t kept_bytes)
{
    // Six helpers read 12 hunks ahead, so there are at least 16 slots. Allowing 8 MiB of hunks of
    // 19,584 bytes raises that to 428. The test for a zero hunk size avoids dividing by it.
    const size_t least = ahead + kKeptBehind;
    return file.HunkBytes() ? size_t(std::max<uint64_t>(least, kept_bytes / file.HunkBytes())) : least;
}
} // namespace

unsigned CHDHunkCache::DefaultHelpers(unsigned cores)
{
    // Two cores stay with the emulation and the host. Six helpers read a
    // deflate-compressed disc front to back at about a third of the speed of
    // its track file; games read far slower than either.
    return cores > 2 ? std::min(cores - 2, kMostHelpers) : 0;
}

// The slot table is sized from the file's hunk count, so the file must be open already. Members
// are initialised in the order the class declares them, and ahead_ has to come before slots_ there
// because it is used to size it. No thread starts here; that waits for the first read-ahead.
CHDHunkCache::CHDHunkCache(const CHDFile &file, unsigned helpers, uint64_t kept_bytes)
    : file_(file), helpers_(helpers), ahead_(2 * helpers), slots_(slot_count(file, ahead_, kept_bytes)),
      slot_of_(file.HunkCount(), kNoSlot)
{
}

CHDHunkCache::~CHDHunkCache()
{
    {
        // stop_ changes under the lock so that a helper cannot test it, miss the change and then
        // sleep through the notification. The lock must be released before the joins, since a
        // helper in the middle of a hunk needs it to finish.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    work_.notify_all();
    for (std::thread &t : threads_)
        t.join();
}

size_t CHDHunkCache::Find(uint32_t hunk) const
{
    // A number beyond the file gives "no slot" and not an error. Get then tries to decode it, and
    // ReadHunk supplies the message.
    return hunk < slot_of_.size() ? slot_of_[hunk] : kNoSlot;
}

// Slot i holds or awaits `hunk` (-1: none) from now on.
void CHDHunkCache::Assign(size_t i, int64_t hunk)
{
    // Keeps slots_ and slot_of_ in step: the old hunk's entry is cleared before the new one is
    // set, which also works when both are the same hunk. The state is left to the caller.
    Slot &s = slots_[i];
    if (s.hunk >= 0 && uint64_t(s.hunk) < slot_of_.size())
        slot_of_[size_t(s.hunk)] = kNoSlot;
    s.hunk = hunk;
    if (hunk >= 0 && uint64_t(hunk) < slot_of_.size())
        slot_of_[size_t(hunk)] = i;
}

// A slot to take over: never the one handed out last or one being decoded,
// nor one holding or awaiting a hunk in [wanted, wanted + window]. Empty
// slots first, then the least recently used.
size_t CHDHunkCache::PickSlot(uint32_t wanted, uint32_t window) const
{
    size_t best = kNoSlot;
    for (size_t i = 0; i < slots_.size(); ++i) {
        const Slot &s = slots_[i];
        // The caller may still be reading the slot handed out last, and a decoding slot is being
        // written without the lock. Taking either would change bytes under someone's hands.
        if (i == current_ || s.state == SlotState::Decoding)
            continue;
        if (s.state == SlotState::Empty || s.state == SlotState::Failed)
            return i;
        if (s.hunk >= int64_t(wanted) && s.hunk <= int64_t(wanted) + int64_t(window))
            continue;
        // A queued slot outside the window can be chosen too, which is why both callers of this
        // method remove such a slot from queue_ before reusing it.
        if (best == kNoSlot || s.used < slots_[best].used)
            best = i;
    }
    return best;
}

// Returns the decoded hunk, or null with the reason in *error. The pointer holds until the next
// call, which may reuse its slot. Calls must come from one thread at a time, because
// caller_buffers_ is used while the lock is released.
const uint8_t *CHDHunkCache::Get(uint32_t hunk, std::string *error)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Only a step to the very next hunk counts as reading in order: 5 then 6 starts read-ahead at
    // 6, while repeats and jumps do not.
    const bool in_order = last_hunk_ >= 0 && int64_t(hunk) == last_hunk_ + 1;
    last_hunk_ = hunk;
    size_t i = Find(hunk);
    // While a helper decodes the hunk, decode queued ones rather than wait.
    while (i != kNoSlot && slots_[i].state == SlotState::Decoding) {
        if (queue_.empty()) {
            // A spurious wake-up, or one for another slot, does no harm, as the loop tests the
            // state again. Slot i cannot change its hunk meanwhile, since only this thread assigns
            // slots.
            done_.wait(lock);
            continue;
        }
        const size_t j = queue_.front();
        queue_.pop_front();
        DecodeSlot(j, lock, caller_buffers_);
    }
    if (i == kNoSlot || slots_[i].state != SlotState::Ready) {
        // Decode here: a hunk not asked for yet, still queued, or one a
        // helper could not decode (tried once more).
        if (i == kNoSlot) {
            i = PickSlot(hunk, ahead_);
            // If the full window leaves nothing, slots with read-ahead hunks may be given up. Only
            // the current slot and those being decoded are then barred, at most helpers + 1 out of
            // at least 2 * helpers + 4.
            if (i == kNoSlot)
                i = PickSlot(hunk, 0);
        }
        if (i == kNoSlot) {
            fail(error, "no free CHD hunk slot");
            return nullptr;
        }
        Slot &s = slots_[i];
        // Taken off the queue so that no helper decodes the same slot while this thread does.
        if (s.state == SlotState::Queued)
            queue_.erase(std::find(queue_.begin(), queue_.end(), i));
        Assign(i, hunk);
        // Marked before the lock is released; the mark keeps others away from the slot's data
        // during the decode.
        s.state = SlotState::Decoding;
        lock.unlock();
        s.data.resize(file_.HunkBytes());
        std::string why;
        const bool ok = file_.ReadHunk(hunk, s.data.data(), caller_buffers_, &why);
        lock.lock();
        s.state = ok ? SlotState::Ready : SlotState::Empty;
        if (!ok) {
            // A failed hunk is forgotten, so asking for it again reads the file again.
            Assign(i, -1);
            if (current_ == i)
                current_ = kNoSlot;
            fail(error, why);
            return nullptr;
        }
    }
    current_ = i;
    slots_[i].used = ++clock_;
    if (in_order && helpers_ > 0)
        ReadAhead(hunk);
    return slots_[i].data.data();
}

// Queues the hunks after `hunk` that no slot holds or awaits, nearest first.
// Called with the lock held.
void CHDHunkCache::ReadAhead(uint32_t hunk)
{
    // The end is exclusive. With 12 hunks ahead, hunk 10 asks for 11 to 22, or fewer near the end
    // of the file. In a steady forward read most of these are present, and each call adds the one
    // at the far edge.
    const uint64_t end = std::min<uint64_t>(uint64_t(hunk) + ahead_ + 1, file_.HunkCount());
    bool queued = false;
    for (uint64_t n = uint64_t(hunk) + 1; n < end; ++n) {
        if (Find(uint32_t(n)) != kNoSlot)
            continue;
        const size_t i = PickSlot(hunk, ahead_);
        if (i == kNoSlot)
            break;
        Slot &s = slots_[i];
        if (s.state == SlotState::Queued)
            queue_.erase(std::find(queue_.begin(), queue_.end(), i));
        Assign(i, int64_t(n));
        s.state = SlotState::Queued;
        s.used = ++clock_;
        queue_.push_back(i);
        queued = true;
    }
    if (!queued)
        return;
    // Helpers start with the first queued hunk, so a cache that is never read in order creates no
    // threads.
    if (!started_)
        StartHelpers();
    work_.notify_all();
}

// Without threads the queued hunks are still decoded, by Get.
void CHDHunkCache::StartHelpers()
{
    started_ = true;
    try {
        // A thread that cannot be created throws, which ends the loop; those already running stay
        // in threads_ and do the work. New helpers wait for the mutex, which Get holds at this
        // point.
        for (unsigned k = 0; k < helpers_; ++k)
            threads_.emplace_back([this] { HelperLoop(); });
    } catch (const std::system_error &) {
    }
}

void CHDHunkCache::HelperLoop()
{
    // Each helper has its own scratch buffers, so decodes on different threads share only the
    // file.
    CHDDecodeBuffers buffers;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        // Tested before the queue, so shutdown does not wait for queued hunks.
        if (stop_)
            return;
        const size_t i = queue_.front();
        queue_.pop_front();
        DecodeSlot(i, lock, buffers);
    }
}

// Decodes the hunk of a slot just taken off the queue, without the lock.
void CHDHunkCache::DecodeSlot(size_t i, std::unique_lock<std::mutex> &lock, CHDDecodeBuffers &buffers)
{
    Slot &s = slots_[i];
    s.state = SlotState::Decoding;
    const uint32_t hunk = uint32_t(s.hunk);
    lock.unlock();
    s.data.resize(file_.HunkBytes());
    const bool ok = file_.ReadHunk(hunk, s.data.data(), buffers, nullptr);
    lock.lock();
    // No error text is kept. Failed makes Get decode the hunk again itself and report the reason
    // from that attempt.
    s.state = ok ? SlotState::Ready : SlotState::Failed;
    done_.notify_all();
}

} // namespace PS1
