// The save-state container writer. One writer serves three sinks: a file and
// a growable memory buffer, where sections of 256 bytes and more are zlib
// level 1 streams, and a raw memory buffer reserved once, into which every
// module writes its section in place (rewind and rollback captures).
#include "boot_state.h"

#include "boot_state_internal.h"
#include "fntrace.h"
#include "savestate_hooks.h"
#include "savestate_internal.h"
#include "state_units.h"
#include "core/bus/code_tracking.h"
#include "core/bus/psx_memory.h"
#include "core/bus/psx_mod_memory.h"
#include "core/time/cycle_scale.h"
#include "core/time/icache.h"
#include "core/time/interrupts.h"
#include "core/time/timers.h"
#include "devices/spu/spu.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_vram_dirty.h"
#include "gpu/gr_dispatch.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Turns the running machine into a section container. A public save function sets up a stream,
// boot_state_save_to brings the devices up to date and gathers the plugin data, and
// write_container puts out the header and then the rows of kSections. Raw memory payloads are
// mostly built in place, while files and compressed buffers take theirs through a temporary. VRAM
// has its own path, because tracked raw captures refresh a mirror that outlives the save. The
// error text, title, mirror and armed capture are shared without a lock, so saves must run one at
// a time.
const uint32_t kBootStateCodegenHash = 0x5EC0DE01u;
const uint32_t kBootStateAbiTag = 3;
const uint32_t kBootStateCodegenVer = 1;
const uint32_t kBootStateRam8MbTag = 0x8A4B0008u;
const uint32_t kBootStateCookieSalt = 0x7E1C0A5Bu;

namespace boot_state {

VramMirror &vram_mirror()
{
    static VramMirror mirror;
    return mirror;
}

uint32_t layout_cookie(bool ram_8mb)
{
    // XOR folds the parts into one word, so a change in any single one changes the cookie. The RAM
    // tag enters only with 8 MB active, which keeps otherwise equal set-ups with different RAM
    // sizes apart.
    return psx_mod_memory_layout_cookie() ^ g_savestate_host.mod_snapshot_layout_cookie() ^
           (ram_8mb ? kBootStateRam8MbTag : 0) ^ kBootStateCookieSalt;
}

char s_error[160];
char s_title[64];

bool fail(const char *format, ...)
{
    // The result is always false, so a caller can set the text and leave in one statement; in
    // functions returning int it becomes 0. Text beyond 159 characters is cut off.
    va_list args;
    va_start(args, format);
    std::vsnprintf(s_error, sizeof s_error, format, args);
    va_end(args);
    return false;
}

void clear_error()
{
    s_error[0] = 0;
}

bool disk_error(int error)
{
    // The code comes in as an argument so that callers can save errno before clean-up calls change
    // it. Zero stands for a failure that left no errno.
    return fail("disk error: %s", error ? std::strerror(error) : "the write did not complete");
}

bool close_synced(FILE *f)
{
    // fflush has to come first, because fsync only reaches data that has left the stdio buffer.
    // fclose runs even when syncing failed, so the handle is gone after this call whatever the
    // result.
    const bool synced = std::fflush(f) == 0 && ::fsync(fileno(f)) == 0;
    return std::fclose(f) == 0 && synced;
}

} // namespace boot_state

namespace {

using namespace boot_state;

constexpr uint64_t kRawGrain = 65536;
constexpr uint64_t kCompressedStart = 262144;

// The one-shot capture armed for the game's start.
struct CaptureRequest {
    // Empty means that no capture is armed.
    std::string path;
    uint32_t bios = 0;
    uint32_t entry = 0;
};

CaptureRequest s_capture;

void put32(uint8_t *p, uint32_t v)
{
    // memcpy keeps the host's byte order and needs no alignment; a raw payload can start at any
    // address.
    std::memcpy(p, &v, 4);
}

// ---- Sinks ----

bool grow(boot_state_stream *s, uint64_t need)
{
    if (need <= s->capacity)
        return true;
    uint64_t cap = 0;
    if (s->raw) {
        // Rounding a need this close to the 64-bit limit would wrap to a small capacity.
        if (need > UINT64_MAX - kRawGrain)
            return false;
        // Raw sinks round up to the next 64 KiB: a need of 70000 gives 131072.
        cap = (need + kRawGrain - 1) / kRawGrain * kRawGrain;
    } else {
        // Other sinks double, so many small appends cause few reallocations: from empty, a need of
        // 600000 goes 262144, 524288, 1048576.
        cap = s->capacity ? s->capacity : kCompressedStart;
        while (cap < need) {
            if (cap > UINT64_MAX / 2)
                return false;
            cap *= 2;
        }
    }
    if (cap > SIZE_MAX)
        return false;
    // When realloc fails the old block stays valid, and data and capacity are not touched, so the
    // owner can still free or reuse the buffer.
    void *p = std::realloc(s->data, static_cast<size_t>(cap));
    if (!p)
        return false;
    s->data = static_cast<uint8_t *>(p);
    s->capacity = cap;
    return true;
}

bool put_bytes(boot_state_stream *s, const void *bytes, uint64_t n)
{
    if (n == 0)
        return true;
    if (s->file)
        return std::fwrite(bytes, 1, n, s->file) == n;
    if (!grow(s, s->size + n))
        return false;
    std::memcpy(s->data + s->size, bytes, n);
    s->size += n;
    return true;
}

// Room for n bytes at the end of a memory sink, counted as written.
uint8_t *reserve(boot_state_stream *s, uint64_t n)
{
    // The returned pointer holds only until the next growth, which may move the buffer. A file
    // sink has no memory to hand out and gets null.
    if (s->file || !grow(s, s->size + n))
        return nullptr;
    uint8_t *at = s->data + s->size;
    s->size += n;
    return at;
}

bool put_header(boot_state_stream *s, uint32_t id, uint32_t encoding, uint64_t length)
{
    uint8_t h[kSectionHeaderBytes];
    put32(h, id);
    put32(h + 4, encoding);
    std::memcpy(h + 8, &length, 8);
    return put_bytes(s, h, sizeof h);
}

// A section from a finished payload: zlib level 1 from 256 bytes on outside
// raw mode, stored otherwise or when compression is not possible.
bool put_section(boot_state_stream *s, uint32_t id, const uint8_t *payload, uint64_t len, bool may_compress)
{
    if (!payload && len)
        return false;
    // The upper limit comes from the raw length being stored in 32 bits ahead of the stream.
    if (may_compress && !s->raw && len >= kCompressMin && len <= 0xFFFFFFFFu) {
        uLongf bound = compressBound(static_cast<uLong>(len));
        auto *z = static_cast<uint8_t *>(std::malloc(bound + 4));
        if (z) {
            put32(z, static_cast<uint32_t>(len));
            // compress2 replaces bound with the real stream length. A 4096-byte payload that
            // shrinks to 900 bytes becomes a section of length 904 whose first four bytes hold
            // 4096.
            const bool ok = compress2(z + 4, &bound, payload, static_cast<uLong>(len), 1) == Z_OK;
            bool written = false;
            if (ok)
                written = put_header(s, id, 1, bound + 4) && put_bytes(s, z, bound + 4);
            std::free(z);
            // After a successful compression a failed write must end here: falling through would
            // add a second header behind a partly written section. Only a failed allocation or
            // compression goes on to the stored form.
            if (ok)
                return written;
        }
    }
    return put_header(s, id, 0, len) && put_bytes(s, payload, len);
}

// ---- What a save gathers before writing ----

struct SaveContext {
    CPUState *cpu = nullptr;
    // Filled by the plugin hook and released with free in boot_state_save_to; a null block goes
    // with length 0.
    uint8_t *mod_block = nullptr;
    uint32_t mod_block_len = 0;
    uint32_t mod_memory_len = 0;
    bool scaled = false;
};

// ---- Section payloads ----

// Leading bits equal to bit 31: the GTE's LZCR for an LZCS word.
uint32_t leading_count(uint32_t v)
{
    // Inverting negative values turns leading ones into leading zeros: 0xFFFF0000 becomes
    // 0x0000FFFF and counts 16. Both 0 and 0xFFFFFFFF end up as 0 here, for which __builtin_clz is
    // undefined, so they get 32 directly.
    const uint32_t x = (v & 0x80000000u) ? ~v : v;
    return x ? static_cast<uint32_t>(__builtin_clz(x)) : 32;
}

void write_cpu(uint8_t *out, const SaveContext &c)
{
    std::memcpy(out, c.cpu, kCpuBytes);
    // Word 97, byte 388, holds LZCS and the next word LZCR. LZCR is worked out again in the copy,
    // so the saved pair always agrees while the live CPU state stays as it is.
    constexpr uint32_t kLzcs = (35 + 32 + 30) * 4;
    uint32_t lzcs = 0;
    std::memcpy(&lzcs, out + kLzcs, 4);
    put32(out + kLzcs + 4, leading_count(lzcs));
}

void write_irq(uint8_t *out, const SaveContext &)
{
    put32(out, i_stat);
    put32(out + 4, i_mask);
    put32(out + 8, interrupts_get_cycles_since_vblank());
}

void write_timers(uint8_t *out, const SaveContext &)
{
    uint16_t count[3], target[3];
    uint32_t mode[3], toggle[3], frac[3];
    timers_get_snapshot(count, mode, target, toggle, frac);
    // The arrays are packed without gaps at offsets 0, 6, 18, 24 and 36, 48 bytes in all. The
    // 32-bit modes start at 6, which is not a multiple of 4, hence the copies by memcpy.
    std::memcpy(out, count, 6);
    std::memcpy(out + 6, mode, 12);
    std::memcpy(out + 18, target, 6);
    std::memcpy(out + 24, toggle, 12);
    std::memcpy(out + 36, frac, 12);
}

void write_cycles(uint8_t *out, const SaveContext &)
{
    psx_cyc_batch_flush();
    std::memcpy(out, &psx_cycle_count, 8);
}

void write_dirty(uint8_t *out, const SaveContext &)
{
    const uint32_t n = dirty_ram_get_bitmap_word_count();
    for (uint32_t i = 0; i < n; ++i)
        put32(out + 4 * i, dirty_ram_get_bitmap_word(i));
}

uint32_t distance(uint64_t ready, uint64_t now)
{
    // Ready times are saved as cycles still to wait, not as absolute times: ready at 1050 with the
    // clock at 1000 gives 50. A time already reached gives 0 instead of wrapping.
    return ready > now ? static_cast<uint32_t>(ready - now) : 0;
}

void write_cpu_timing(uint8_t *out, const SaveContext &c)
{
    put32(out, distance(c.cpu->gte_ready_cycle, psx_cycle_count));
    put32(out + 4, distance(c.cpu->muldiv_ready_cycle, psx_cycle_count));
    std::memcpy(out + 8, c.cpu->load_delay, PSX_LD_ENTRIES);
    put32(out + 44, c.cpu->load_latency);
}

void write_cycle_scale(uint8_t *out, const SaveContext &)
{
    uint32_t words[3];
    psx_guest_cycle_scale_snapshot(words);
    std::memcpy(out, words, 12);
}

void write_game_started(uint8_t *out, const SaveContext &)
{
    put32(out, fntrace_is_game_started() ? 1 : 0);
}

// A device section through the table of saved units.
template <uint32_t Id> uint64_t unit_bytes(const SaveContext &)
{
    // The lookup result is used directly, so an id given to this template must have a unit in the
    // table.
    return psx_state_unit_by_section(Id)->bytes();
}

template <uint32_t Id> void unit_write(uint8_t *out, const SaveContext &)
{
    psx_state_unit_by_section(Id)->write(out);
}

template <uint64_t N> uint64_t fixed(const SaveContext &)
{
    return N;
}

struct SectionSource {
    uint32_t id;
    // Asked several times during one save, to choose, to add up and to write the section, so the
    // answer must not change in between. The write function has to fill exactly this many bytes.
    uint64_t (*bytes)(const SaveContext &); // 0: the section is left out
    void (*write)(uint8_t *out, const SaveContext &);
    bool may_compress;
};

// Row order is the order of sections in the container, independent of the id numbers. The VRAM row
// has no write function because write_section sends that id to write_vram before it would be
// called.
const SectionSource kSections[] = {
    {BOOT_STATE_SEC_CPU, fixed<kCpuBytes>, write_cpu, true},
    {BOOT_STATE_SEC_RAM, [](const SaveContext &) -> uint64_t { return memory_get_ram_bytes(); },
     [](uint8_t *out, const SaveContext &) { std::memcpy(out, memory_get_ram_ptr(), memory_get_ram_bytes()); },
     true},
    {BOOT_STATE_SEC_SCRATCHPAD, fixed<1024>,
     [](uint8_t *out, const SaveContext &) { std::memcpy(out, memory_get_scratchpad_ptr(), 1024); }, true},
    {BOOT_STATE_SEC_MOD_MEMORY, [](const SaveContext &c) -> uint64_t { return c.mod_memory_len; },
     [](uint8_t *out, const SaveContext &) { psx_mod_memory_snapshot_write(out); }, true},
    {BOOT_STATE_SEC_IRQ, fixed<12>, write_irq, true},
    {BOOT_STATE_SEC_TIMERS, fixed<kTimersBytes>, write_timers, false},
    {BOOT_STATE_SEC_CYCLES, fixed<8>, write_cycles, true},
    {BOOT_STATE_SEC_GPU, unit_bytes<BOOT_STATE_SEC_GPU>, unit_write<BOOT_STATE_SEC_GPU>, true},
    {BOOT_STATE_SEC_VRAM, fixed<kVramBytes>, nullptr, true},
    {BOOT_STATE_SEC_SPU, unit_bytes<BOOT_STATE_SEC_SPU>, unit_write<BOOT_STATE_SEC_SPU>, true},
    {BOOT_STATE_SEC_SPU_RAM, [](const SaveContext &) -> uint64_t { return spu_get_ram_bytes(); },
     [](uint8_t *out, const SaveContext &) { std::memcpy(out, spu_get_ram_ptr(), spu_get_ram_bytes()); }, true},
    {BOOT_STATE_SEC_CDROM, unit_bytes<BOOT_STATE_SEC_CDROM>, unit_write<BOOT_STATE_SEC_CDROM>, true},
    {BOOT_STATE_SEC_DMA, unit_bytes<BOOT_STATE_SEC_DMA>, unit_write<BOOT_STATE_SEC_DMA>, true},
    {BOOT_STATE_SEC_SIO, unit_bytes<BOOT_STATE_SEC_SIO>, unit_write<BOOT_STATE_SEC_SIO>, true},
    {BOOT_STATE_SEC_MDEC, unit_bytes<BOOT_STATE_SEC_MDEC>, unit_write<BOOT_STATE_SEC_MDEC>, true},
    {BOOT_STATE_SEC_ICACHE, fixed<4096>,
     [](uint8_t *out, const SaveContext &) { std::memcpy(out, g_psx_icache_tv, 4096); }, true},
    {BOOT_STATE_SEC_DIRTY, [](const SaveContext &) -> uint64_t { return 4ull * dirty_ram_get_bitmap_word_count(); },
     write_dirty, true},
    {BOOT_STATE_SEC_GAME_STARTED, fixed<4>, write_game_started, false},
    {BOOT_STATE_SEC_CD_AUDIO, unit_bytes<BOOT_STATE_SEC_CD_AUDIO>, unit_write<BOOT_STATE_SEC_CD_AUDIO>, true},
    {BOOT_STATE_SEC_CPU_TIMING, fixed<kCpuTimingBytes>, write_cpu_timing, true},
    {BOOT_STATE_SEC_CYCLE_SCALE, [](const SaveContext &c) -> uint64_t { return c.scaled ? 12 : 0; },
     write_cycle_scale, false},
    {BOOT_STATE_SEC_MOD_STATE, [](const SaveContext &c) -> uint64_t { return c.mod_block_len; },
     [](uint8_t *out, const SaveContext &c) { std::memcpy(out, c.mod_block, c.mod_block_len); }, true},
    {BOOT_STATE_SEC_TITLE, [](const SaveContext &) -> uint64_t { return std::strlen(s_title); },
     [](uint8_t *out, const SaveContext &) { std::memcpy(out, s_title, std::strlen(s_title)); }, false},
};

// Sections left out when their size is 0.
bool optional_section(uint32_t id)
{
    return id == BOOT_STATE_SEC_MOD_MEMORY || id == BOOT_STATE_SEC_CYCLE_SCALE || id == BOOT_STATE_SEC_MOD_STATE ||
           id == BOOT_STATE_SEC_TITLE;
}

bool section_written(const SectionSource &src, const SaveContext &c)
{
    // Size 0 drops only the optional sections; a required one still gets its header with an empty
    // payload. The count and the writing loop both use this test, which keeps the header's section
    // count true.
    return !optional_section(src.id) || src.bytes(c) != 0;
}

// ---- VRAM ----

void vram_read_all(uint8_t *out)
{
    // 1024 by 512 pixels of 2 bytes make 1048576 bytes. The target is written as 16-bit units and
    // so must be at an even address.
    gr_vram_transfer_out(0, 0, 1024, 512, reinterpret_cast<uint16_t *>(out));
}

// Brings the mirror up to date from the GPU's dirty rows (raw captures with
// dirty tracking on).
void refresh_mirror()
{
    VramMirror &m = vram_mirror();
    m.bytes.resize(kVramBytes);
    const uint32_t rows = gpu_vram_dirty_row_count();
    m.last_dirty_rows = rows;
    const uint8_t *vram = gpu_get_vram();
    if (!vram) {
        // Without a directly readable VRAM image the whole picture is fetched through the renderer
        // and reported as a full refresh.
        vram_read_all(m.bytes.data());
        m.valid = true;
        m.last_dirty_rows = kVramRows;
        m.last_incremental = false;
        gpu_vram_dirty_clear();
        return;
    }
    // The dirty rows tell only what changed since the last clear, so a partial copy needs a mirror
    // that was complete then. With an invalid mirror, or with all rows dirty, everything is
    // copied.
    const bool incremental = rows < kVramRows && m.valid;
    if (!incremental) {
        std::memcpy(m.bytes.data(), vram, kVramBytes);
    } else {
        // One bit per row, 64 rows to a word: row 70 is bit 6 of word 1.
        const uint64_t *mask = gpu_vram_dirty_mask();
        for (uint32_t row = 0; row < kVramRows; ++row)
            if (mask[row / 64] >> (row % 64) & 1)
                std::memcpy(m.bytes.data() + row * kVramRowBytes, vram + row * kVramRowBytes, kVramRowBytes);
    }
    m.valid = true;
    m.last_incremental = incremental;
    // The check compares the mirror with a full read-back. On a mismatch the read-back takes its
    // place, so this capture and later partial ones build on the image just read.
    if (gpu_vram_dirty_verify_enabled()) {
        std::vector<uint8_t> back(kVramBytes);
        vram_read_all(back.data());
        if (back != m.bytes) {
            std::fprintf(stderr, "velmorant: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d — forcing full mirror\n",
                         rows, incremental ? 1 : 0);
            m.bytes.swap(back);
            m.last_incremental = false;
            m.last_dirty_rows = kVramRows;
        }
    }
    // The marks may go only now: the copy above reads them, and from here on they must describe
    // changes against the refreshed mirror.
    gpu_vram_dirty_clear();
}

bool write_vram(boot_state_stream *s)
{
    VramMirror &m = vram_mirror();
    if (s->raw && gpu_vram_dirty_tracking()) {
        refresh_mirror();
        return put_section(s, BOOT_STATE_SEC_VRAM, m.bytes.data(), kVramBytes, false);
    }
    // Paths without the mirror read the full picture and report it so. The mirror's bytes and
    // valid flag stay as they were.
    m.last_dirty_rows = kVramRows;
    m.last_incremental = false;
    if (s->raw && !s->file) {
        if (!put_header(s, BOOT_STATE_SEC_VRAM, 0, kVramBytes))
            return false;
        uint8_t *at = reserve(s, kVramBytes);
        if (!at)
            return false;
        // Size minus the VRAM length is the payload's offset. The buffer comes from malloc or
        // realloc and starts aligned, so an even offset means an even address; after an odd one,
        // as an odd-sized section before it can cause, the pixels go through an aligned temporary.
        if ((s->size - kVramBytes) % 2 == 0) {
            vram_read_all(at);
        } else {
            std::vector<uint8_t> tmp(kVramBytes);
            vram_read_all(tmp.data());
            std::memcpy(at, tmp.data(), kVramBytes);
        }
        return true;
    }
    std::vector<uint8_t> tmp(kVramBytes);
    vram_read_all(tmp.data());
    return put_section(s, BOOT_STATE_SEC_VRAM, tmp.data(), kVramBytes, true);
}

// ---- The writer ----

bool write_section(boot_state_stream *s, const SectionSource &src, const SaveContext &c)
{
    if (src.id == BOOT_STATE_SEC_VRAM)
        return write_vram(s);
    const uint64_t len = src.bytes(c);
    if (s->raw && !s->file) {
        // The length goes out before the payload exists, so the write function must keep to the
        // size reported just before.
        if (!put_header(s, src.id, 0, len))
            return false;
        uint8_t *at = reserve(s, len);
        if (!at && len)
            return false;
        if (len)
            src.write(at, c);
        return true;
    }
    // At least one byte is allocated so that the write function gets a real pointer even for an
    // empty section; len itself stays 0 in the header.
    std::vector<uint8_t> tmp(len ? len : 1);
    src.write(tmp.data(), c);
    return put_section(s, src.id, tmp.data(), len, src.may_compress);
}

uint64_t container_bytes(const SaveContext &c, uint32_t *count)
{
    // Payloads count at their uncompressed size, which makes the total exact for a raw container.
    // The interrupt section, for example, adds its 12 bytes plus one section header.
    uint64_t total = kHeaderBytes;
    *count = 0;
    for (const SectionSource &src : kSections)
        if (section_written(src, c)) {
            total += kSectionHeaderBytes + src.bytes(c);
            ++*count;
        }
    return total;
}

bool write_container(boot_state_stream *s, const SaveContext &c, uint32_t bios, uint32_t entry)
{
    uint32_t count = 0;
    const uint64_t total = container_bytes(c, &count);
    // Reserving the whole total first means a raw capture reallocates at most once, and not at all
    // when a reused buffer is already large enough. Compressed sinks grow as they go, since their
    // final size is not yet known.
    if (s->raw && !s->file && s->capacity < s->size + total && !grow(s, s->size + total))
        return false;
    // The version rises to 10 only when a plugin block follows, so a state without one keeps
    // version 9.
    const boot_state_header h = {BOOT_STATE_MAGIC,
                                 c.mod_block_len ? BOOT_STATE_VERSION_MOD_STATE : BOOT_STATE_VERSION,
                                 bios,
                                 entry,
                                 kBootStateCodegenHash,
                                 kBootStateAbiTag,
                                 kBootStateCodegenVer,
                                 count,
                                 layout_cookie(psx_ram_8mb_active() != 0)};
    if (!put_bytes(s, &h, sizeof h))
        return false;
    for (const SectionSource &src : kSections)
        if (section_written(src, c) && !write_section(s, src, c))
            return false;
    return true;
}

bool save_to_memory(CPUState *cpu, uint32_t bios, uint32_t entry, bool raw, uint8_t **data, size_t *len,
                    uint64_t *capacity)
{
    // The stream borrows the caller's buffer and starts at size 0, overwriting earlier content.
    // Pointer and capacity go back even after a failure, because growth may have moved the block
    // and the old pointer would then be dangling; only the length becomes 0.
    boot_state_stream s = {nullptr, *data, 0, *capacity, raw ? 1u : 0u};
    const int ok = boot_state_save_to(&s, cpu, bios, entry);
    *data = s.data;
    *capacity = s.capacity;
    *len = ok ? static_cast<size_t>(s.size) : 0;
    return ok != 0;
}

} // namespace

extern "C" {

const char *boot_state_last_error(void)
{
    // Points at the shared buffer, so the text changes with the next save or failure; copy it to
    // keep it.
    return boot_state::s_error;
}

void boot_state_set_title(const char *title)
{
    // Null clears the title, and anything beyond 63 bytes is cut off. An empty title has size 0
    // and leaves its section out.
    std::snprintf(boot_state::s_title, sizeof boot_state::s_title, "%s", title ? title : "");
}

const char *boot_state_title(void)
{
    return boot_state::s_title;
}

int boot_state_save_to(boot_state_stream *stream, CPUState *cpu, uint32_t bios, uint32_t entry)
{
    // Appends one container at the stream's current end. After a failure part of it may already
    // have been written, so the caller must discard the output; the file and buffer functions
    // below do this by removing the temporary or reporting length 0.
    clear_error();
    if (!stream || !cpu)
        return fail("nothing to save to");
    if (!g_savestate_host.mod_snapshot_ready())
        return fail("a plugin cannot save its state now");
    // Cycle count, devices and sound are brought up to date before anything is measured or copied,
    // so that the sections describe one moment.
    psx_cyc_batch_flush();
    psx_devices_service_to_now();
    spu_catch_up();
    SaveContext c;
    c.cpu = cpu;
    c.mod_memory_len = psx_mod_memory_snapshot_bytes();
    c.scaled = psx_guest_cycle_scale_config() != 1;
    if (!g_savestate_host.mod_snapshot_capture(&c.mod_block, &c.mod_block_len))
        return fail("a plugin refused to save its state");
    // Clearing the length with the pointer keeps the plugin section out and the version at 9.
    if (!c.mod_block)
        c.mod_block_len = 0;
    // Cleared first so that an old errno is not reported as the reason for this write failing.
    errno = 0;
    const bool ok = write_container(stream, c, bios, entry);
    // Saved before free and the error formatting, which could change errno.
    const int error = errno;
    std::free(c.mod_block);
    if (!ok)
        return stream->file ? disk_error(error) : fail("out of memory");
    return 1;
}

int boot_state_save(CPUState *cpu, uint32_t bios, uint32_t entry, const char *path)
{
    clear_error();
    if (!path)
        return fail("no file to save to");
    // Tested before the temporary is opened, so a refusal creates no file; boot_state_save_to
    // repeats the test for its direct callers.
    if (!g_savestate_host.mod_snapshot_ready())
        return fail("a plugin cannot save its state now");
    // Written beside the destination and renamed over it, so a failed save
    // leaves whatever file was there.
    const std::string temp = savestate_files::temp_name(path);
    FILE *f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return disk_error(errno);
    boot_state_stream s = {f, nullptr, 0, 0, 0};
    const bool written = boot_state_save_to(&s, cpu, bios, entry) != 0;
    // The file is closed even when writing failed. The disk error is set only if the writing
    // itself succeeded, which leaves the more exact text from boot_state_save_to in place
    // otherwise.
    errno = 0;
    const bool closed = boot_state::close_synced(f);
    if (written && !closed)
        disk_error(errno);
    if (written && closed) {
        // The rename comes after the sync and close, so the destination is replaced only by a file
        // whose content has been flushed.
        if (savestate_files::commit(temp, path))
            return 1;
        return disk_error(errno);
    }
    std::remove(temp.c_str());
    return 0;
}

int boot_state_save_buffer(CPUState *cpu, uint32_t bios, uint32_t entry, uint8_t **out_data, size_t *out_len)
{
    if (!out_data || !out_len)
        return 0;
    *out_data = nullptr;
    *out_len = 0;
    // Starting at 2 MiB spares the doubling steps from 256 KiB.
    uint8_t *data = static_cast<uint8_t *>(std::malloc(2097152));
    if (!data)
        return 0;
    uint64_t capacity = 2097152;
    // The pointer is passed by address because growth may move the block; the failure path
    // therefore frees the current one. On success the caller owns it and releases it with free.
    if (!save_to_memory(cpu, bios, entry, false, &data, out_len, &capacity)) {
        std::free(data);
        return 0;
    }
    *out_data = data;
    return 1;
}

int boot_state_save_buffer_raw(CPUState *cpu, uint32_t bios, uint32_t entry, uint8_t **out_data, size_t *out_len)
{
    if (!out_data || !out_len)
        return 0;
    // Starting empty lets write_container allocate the full total in one go, rounded up to 64 KiB.
    uint8_t *data = nullptr;
    uint64_t capacity = 0;
    *out_data = nullptr;
    *out_len = 0;
    if (!save_to_memory(cpu, bios, entry, true, &data, out_len, &capacity)) {
        std::free(data);
        return 0;
    }
    *out_data = data;
    return 1;
}

int boot_state_capture_raw(CPUState *cpu, uint32_t bios, uint32_t entry, uint8_t **io_data, size_t *io_capacity,
                           size_t *out_len)
{
    // Pointer and capacity must be both empty or both set. The buffer may be reallocated, so it
    // has to come from malloc or from an earlier capture, and it remains the caller's even when 0
    // is returned.
    if (!io_data || !io_capacity || !out_len || (*io_data == nullptr) != (*io_capacity == 0))
        return 0;
    uint64_t capacity = *io_capacity;
    const bool ok = save_to_memory(cpu, bios, entry, true, io_data, out_len, &capacity);
    *io_capacity = static_cast<size_t>(capacity);
    return ok ? 1 : 0;
}

int boot_state_set_capture(const char *path, uint32_t bios, uint32_t entry)
{
    // A rejected path leaves an earlier request armed, while an accepted one replaces it. The
    // longest path taken is 511 bytes.
    if (!path || !*path || std::strlen(path) > 511)
        return 0;
    s_capture = {path, bios, entry};
    return 1;
}

void boot_state_trigger_capture(CPUState *cpu)
{
    if (s_capture.path.empty())
        return;
    // The request is copied and disarmed before saving, so it runs once even if the save fails;
    // the outcome is left in the error text.
    const CaptureRequest request = s_capture;
    s_capture = {};
    boot_state_save(cpu, request.bios, request.entry, request.path.c_str());
}

double boot_state_mono_ms(void)
{
    using Clock = std::chrono::steady_clock;
    // A steady clock with no fixed starting point: only differences between two readings mean
    // anything.
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

uint32_t boot_state_last_vram_dirty_rows(void)
{
    return vram_mirror().last_dirty_rows;
}

int boot_state_last_vram_incremental(void)
{
    return vram_mirror().last_incremental ? 1 : 0;
}

void boot_state_vram_mirror_reset(void)
{
    // The buffer is kept, but the next tracked raw capture copies the whole picture, whatever rows
    // are marked dirty.
    VramMirror &m = vram_mirror();
    m.valid = false;
    m.last_dirty_rows = kVramRows;
    m.last_incremental = false;
}
}
