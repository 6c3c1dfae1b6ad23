// The PGXP value model: one PGXPValue beside every guest word that may carry
// a screen coordinate pair and beside every register, a generation that makes
// all of them stale at once, nestable checkpoints that log the first write of
// each record so a re-run pass can be undone, word-shadow capture and restore,
// and the projective scope of render passes. Main thread only.
#include "pgxp.h"
#include "pgxp_internal.h"
#include "gte_internal.h"

#include "core/bus/psx_mod_memory.h"
#include "psx_cpu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Finds the side record of a guest address or register and discards records in bulk by stepping
// one counter. All state hangs on g_shadow; g_pgxp_active caches "enabled and not suppressed" and
// has to be refreshed when either changes. Writers fetch memory records through pgxp_ptr_w, which
// logs the old contents while a checkpoint is open, and the outermost rollback plays that log
// back. A write that goes round it would survive the rollback. Register shadows need no log, as
// the checkpoint copies them whole.
int32_t g_pgxp_active = 0;

using Velmorant::PGXP::Checkpoint;
using Velmorant::PGXP::LogRecord;
using Velmorant::PGXP::PgxpShadow;
using Velmorant::PGXP::Registers;

// The index is kept beside the address so that rollback can clear the record's bitmap bit without
// working it out again. The address is a raw pointer, good only for the memory block the
// checkpoint began with.
struct Velmorant::PGXP::LogRecord {
    uint64_t record_address;
    uint64_t index;
    PGXPValue previous;
};

namespace {

static_assert(sizeof(PGXPValue) == 36, "shadow records are 36 bytes");
static_assert(sizeof(PGXPScalar) == 16, "scalar shadows are 16 bytes");

// First record of the second region: the 8 MB RAM window before it takes 0x800000 / 4 = 0x200000
// records, one per word. The next 8 MB window ends at 0x400000 in the same way.
constexpr uint32_t kGpuDmaFirstRecord = 0x200000;
constexpr uint32_t kModArenaFirstRecord = 0x400000;
constexpr uint32_t kBitmapBits = kPgxpMemoryRecords + kPgxpScratchRecords;
constexpr size_t kBitmapBytes = kBitmapBits / 8; // 557,088
constexpr size_t kLogFirstCapacity = 65536;

// Zeroed records carry generation 0, so the live counter starts at 1 to keep them from matching
// it.
constexpr PgxpShadow shadow_power_on()
{
    PgxpShadow s{};
    s.generation = 1;
    return s;
}

} // namespace

PgxpShadow Velmorant::PGXP::g_shadow = shadow_power_on();

using Velmorant::PGXP::g_shadow;

namespace {

void set_active()
{
    // Callers test this one flag on hot paths, so a change of enabled or suppress has to be
    // followed by this call or by a direct write of the flag.
    g_pgxp_active = g_shadow.enabled && g_shadow.suppress == 0;
}

// Bitmap index of a record (memory first, then the scratchpad), or -1.
int64_t record_index(const PGXPValue *record)
{
    const PgxpShadow &s = g_shadow;
    if (s.memory && record >= s.memory && record < s.memory + kPgxpMemoryRecords)
        return record - s.memory;
    // Scratchpad records live in their own array but take the bits after the memory records, so
    // one bitmap serves both.
    if (record >= s.scratch && record < s.scratch + kPgxpScratchRecords)
        return kPgxpMemoryRecords + (record - s.scratch);
    return -1;
}

// Logs a record's contents once per checkpoint before it is overwritten;
// false when the log cannot keep it (the checkpoint is then lossy).
bool checkpoint_note(PGXPValue *record)
{
    Checkpoint &c = g_shadow.checkpoint;
    if (c.depth == 0)
        return true;
    const int64_t index = record_index(record);
    // A block allocated after the checkpoint began differs from c.block, which was null then, and
    // lands here. Once lossy, nothing more is logged.
    if (!c.bitmap || c.lossy || c.block != g_shadow.memory || index < 0) {
        c.lossy = true;
        return false;
    }
    // One bit per record: index 13 is byte 1, mask 0x20.
    const uint8_t bit = static_cast<uint8_t>(1u << (index & 7));
    // Only the first write matters, since later contents were made inside the checkpoint and are
    // not wanted back.
    if (c.bitmap[index >> 3] & bit)
        return true;
    if (c.count == c.capacity && !Velmorant::GTE::grow_log(c.log, c.capacity, kLogFirstCapacity)) {
        c.lossy = true;
        return false;
    }
    c.log[c.count++] = LogRecord{reinterpret_cast<uintptr_t>(record), static_cast<uint64_t>(index), *record};
    c.bitmap[index >> 3] |= bit;
    return true;
}

void zero_all_shadows()
{
    PgxpShadow &s = g_shadow;
    if (s.memory)
        std::memset(s.memory, 0, kPgxpMemoryRecords * sizeof(PGXPValue));
    std::memset(s.scratch, 0, sizeof s.scratch);
    s.registers = Registers{};
}

// One generation step; a wrap to 0 clears every shadow and restarts at 1.
void advance_generation()
{
    PgxpShadow &s = g_shadow;
    // Under suppression any number of requests fold into one step, made when the last suppression
    // ends.
    if (s.suppress) {
        s.deferred_invalidate = true;
        return;
    }
    if (++s.generation != 0)
        return;
    // The clearing below bypasses the log, so an open checkpoint can no longer restore what it
    // covered.
    if (s.checkpoint.depth)
        s.checkpoint.lossy = true;
    // Without clearing, a record left from the first round of generation 1 would count as current
    // again after 0xFFFFFFFF wraps.
    zero_all_shadows();
    s.generation = 1;
}

bool allocate_memory_shadow()
{
    PgxpShadow &s = g_shadow;
    if (s.memory)
        return true;
    const size_t bytes = kPgxpMemoryRecords * sizeof(PGXPValue);
    s.memory = static_cast<PGXPValue *>(Velmorant::GTE::gte_zeroed_alloc(bytes));
    // A later call tries the allocation again but stays quiet until pgxp_shadow_reset clears the
    // flag.
    if (!s.memory && !s.failure_reported) {
        s.failure_reported = true;
        std::fprintf(stderr, "velmorant: precision geometry needs %zu bytes for its memory shadow; left off\n", bytes);
    }
    return s.memory != nullptr;
}

// A RAM address as its physical offset; others as given.
uint32_t normalise(uint32_t address)
{
    // Segment mirrors share the low 29 bits, so with a 2 MB mask 0x80012340 and 0xA0012340 both
    // become 0x12340.
    return (address & 0x1FFFFFFFu) <= 0x7FFFFFu ? address & g_psx_ram_mask : address;
}

// The mask drops the segment bits and the offset within 1 KB, so 0x9F8003FC passes as well as
// 0x1F8003FC.
bool is_scratchpad(uint32_t address) { return (address & 0x1FFFFC00u) == 0x1F800000u; }

// Capture and restore take words of RAM, the scratchpad and GPU-DMA memory.
bool shadowable_word(uint32_t address)
{
    // Without the upper limit 0xC0000010 would lose its top bits and pass as RAM offset 0x10.
    if ((address & 3) || address > 0xBFFFFFFFu)
        return false;
    return (address & 0x1FFFFFFFu) <= 0x7FFFFFu || is_scratchpad(address) ||
           psx_mod_gpu_dma_memory_contains(address, 4);
}

// Puts a captured shadow back, or refuses with 0 before the record is touched. It works only
// inside a checkpoint that is not lossy, so the restore itself can be undone.
int restore_word_shadow(uint32_t address, uint32_t native, const PGXPWordShadow *shadow, bool relocated)
{
    const PgxpShadow &s = g_shadow;
    const Checkpoint &c = s.checkpoint;
    if (!shadow || c.depth == 0 || c.lossy || !shadowable_word(address) || !shadowable_word(shadow->address))
        return 0;
    if (shadow->address != normalise(shadow->address) || (!relocated && normalise(address) != shadow->address))
        return 0;
    // The capture must hold the same native word and stem from the generation in which the
    // checkpoint began.
    if (native != shadow->native || shadow->valid > 1 || shadow->generation != c.generation)
        return 0;
    if (shadow->valid && !s.enabled)
        return 0;
    PGXPValue *record = pgxp_ptr(address);
    // With no record there is nothing to clear, so an empty capture is already restored; a valid
    // one has nowhere to go.
    if (!record)
        return shadow->valid ? 0 : 1;
    // Uses pgxp_ptr and logs here, because pgxp_ptr_w does not tell its caller that logging
    // failed.
    if (!checkpoint_note(record))
        return 0;
    // The word had no usable shadow when captured, so the present one is wiped.
    if (!shadow->valid) {
        *record = PGXPValue{};
        return 1;
    }
    *record = PGXPValue{shadow->x, shadow->y, shadow->z, shadow->flags, native, s.generation, {}};
    std::memcpy(record->projection, shadow->projection, sizeof record->projection);
    return 1;
}

// Range check shared by the register accessors: an index past the array gives null.
template <class T, uint32_t N> T *at(T (&array)[N], uint32_t index) { return index < N ? &array[index] : nullptr; }

} // namespace

extern "C" {

// ---- Mapping ----
PGXPValue *pgxp_ptr(uint32_t address)
{
    // Every address within a word shares its record. For example 0x00800008 maps to record
    // 0x200002 and 0x1F000010 to 0x400004. The scratchpad too gives null until the memory block
    // exists, although its array is always there.
    PgxpShadow &s = g_shadow;
    if (!s.memory)
        return nullptr;
    const uint32_t p = address & 0x1FFFFFFFu;
    if (p <= 0x7FFFFFu)
        return Velmorant::PGXP::ram_record(p);
    if (p >= 0x800000u && p <= 0xFFFFFFu)
        return &s.memory[kGpuDmaFirstRecord + ((p - 0x800000u) >> 2)];
    if (p >= 0x1F000000u && p <= 0x1F0FFFFFu)
        return &s.memory[kModArenaFirstRecord + ((p - 0x1F000000u) >> 2)];
    if (is_scratchpad(address))
        return &s.scratch[(address >> 2) & 0xFF];
    return nullptr;
}

PGXPValue *pgxp_ptr_w(uint32_t address)
{
    // The record is handed out even when it could not be logged; the lossy mark then tells the
    // rollback. An unmapped address is not noted and so does not spoil the checkpoint.
    PGXPValue *record = pgxp_ptr(address);
    if (record)
        checkpoint_note(record);
    return record;
}

PGXPValue *pgxp_gpr_shadow(uint32_t index) { return at(g_shadow.registers.gpr, index); }
PGXPValue *pgxp_gte_data_shadow(uint32_t index) { return at(g_shadow.registers.gte_data, index); }
PGXPValue *pgxp_gte_ctrl_shadow(uint32_t index) { return at(g_shadow.registers.gte_ctrl, index); }
PGXPScalar *pgxp_gpr_scalar(uint32_t index) { return at(g_shadow.registers.gpr_scalar, index); }
PGXPScalar *pgxp_gte_data_scalar(uint32_t index) { return at(g_shadow.registers.data_scalar, index); }
PGXPScalar *pgxp_gte_ctrl_scalar(uint32_t index) { return at(g_shadow.registers.ctrl_scalar, index); }

// ---- Validation ----
int pgxp_value_current(const PGXPValue *value) { return Velmorant::PGXP::shadow_current(value); }

void pgxp_value_validate(PGXPValue *value, uint32_t v) { Velmorant::PGXP::shadow_validate(value, v); }

void pgxp_value_write_plain(PGXPValue *value, uint32_t v) { Velmorant::PGXP::shadow_write_plain(value, v); }

} // extern "C"

extern "C" {

// ---- Invalidation ----
void pgxp_invalidate_word(uint32_t address)
{
    if (!g_pgxp_active)
        return;
    // Goes through the logging lookup so that a rollback brings the record back.
    if (PGXPValue *record = pgxp_ptr_w(address))
        record->generation = 0;
}

void pgxp_invalidate_all(void) { advance_generation(); }

uint32_t pgxp_test_generation(void) { return g_shadow.generation; }
void pgxp_test_set_generation(uint32_t generation) { g_shadow.generation = generation; }

// ---- Switch and suppression ----
int pgxp_set_enabled(int on)
{
    PgxpShadow &s = g_shadow;
    // Sampled before the allocation, so that a block gained in this call counts as a change below.
    const bool had_memory = s.memory != nullptr;
    if (on && !allocate_memory_shadow())
        return 0;
    // The result is ignored: tracking runs without the store ring.
    if (on)
        Velmorant::PGXP::store_ring_allocate();
    if ((on != 0) == s.enabled && had_memory == (s.memory != nullptr))
        return s.memory != nullptr;
    s.enabled = on != 0;
    // Needed in both directions, since guest writes made while tracking was off never reached the
    // records.
    advance_generation();
    set_active();
    return g_pgxp_active;
}

int pgxp_enabled(void) { return g_shadow.enabled; }
int pgxp_active(void) { return g_pgxp_active; }
int pgxp_test_active(void) { return g_pgxp_active; }
int pgxp_test_suppress_depth(void) { return static_cast<int>(g_shadow.suppress); }

int pgxp_suppress_begin(void)
{
    ++g_shadow.suppress;
    g_pgxp_active = 0;
    return 0;
}

int pgxp_suppress_end(void)
{
    PgxpShadow &s = g_shadow;
    // An end without a begin is ignored rather than wrapping the count.
    if (s.suppress == 0)
        return 0;
    if (--s.suppress == 0) {
        // Runs only once suppress is 0; earlier, advance_generation would just defer again.
        if (s.deferred_invalidate) {
            s.deferred_invalidate = false;
            advance_generation();
        }
        set_active();
    }
    return g_pgxp_active;
}

// ---- Checkpoints ----
int pgxp_checkpoint_begin(void)
{
    PgxpShadow &s = g_shadow;
    Checkpoint &c = s.checkpoint;
    // Returns the depth before the call. Only the outermost begin takes a snapshot, so an inner
    // rollback merely lowers the depth and undoes nothing.
    const int before = c.depth++;
    if (before > 0)
        return before;
    // Without the memory block no record can be written (one made during
    // the checkpoint is another block, which makes it lossy), so a run that
    // never tracks takes no bitmap either.
    if (s.memory && !c.bitmap)
        c.bitmap = static_cast<uint8_t *>(Velmorant::GTE::gte_zeroed_alloc(kBitmapBytes));
    if (s.memory && !c.bitmap)
        c.lossy = true;
    c.block = s.memory;
    c.count = 0;
    // Copied whole on each outermost begin, which is why the register accessors hand out pointers
    // without logging.
    c.registers = s.registers;
    c.generation = s.generation;
    c.suppress = s.suppress;
    c.deferred = s.deferred_invalidate;
    return before;
}

void pgxp_checkpoint_rollback(void)
{
    PgxpShadow &s = g_shadow;
    Checkpoint &c = s.checkpoint;
    if (c.depth == 0 || --c.depth > 0)
        return;
    const bool same_block = c.block == s.memory;
    // Clears just the bits that were set, leaving the bitmap empty for the next checkpoint without
    // wiping all of it.
    for (size_t i = c.count; i-- > 0;) {
        const LogRecord &r = c.log[i];
        // Logged pointers are not written through when the block has changed.
        if (same_block)
            *reinterpret_cast<PGXPValue *>(static_cast<uintptr_t>(r.record_address)) = r.previous;
        c.bitmap[r.index >> 3] &= static_cast<uint8_t>(~(1u << (r.index & 7)));
    }
    c.count = 0;
    s.registers = c.registers;
    s.generation = c.generation;
    // Suppression begun or ended inside the undone pass is undone too, hence the refresh of the
    // active flag below.
    s.suppress = c.suppress;
    s.deferred_invalidate = c.deferred;
    set_active();
    if (c.lossy || !same_block) {
        // pgxp_checkpoint_begin never clears this mark, so it has to be dropped here.
        c.lossy = false;
        advance_generation();
    }
}

int pgxp_checkpoint_depth(void) { return g_shadow.checkpoint.depth; }

// ---- Word-shadow capture and restore ----
int pgxp_capture_word_shadow(uint32_t address, uint32_t native, PGXPWordShadow *out)
{
    if (!out || !shadowable_word(address))
        return 0;
    *out = PGXPWordShadow{};
    out->address = normalise(address);
    out->native = native;
    out->generation = g_shadow.generation;
    const PGXPValue *record = g_shadow.enabled ? pgxp_ptr(address) : nullptr;
    // A record whose native word differs describes an older value. The result is still 1, with
    // valid = 0: a capture that says "no shadow" and can be restored as such.
    if (!pgxp_value_current(record) || record->native != native)
        return 1;
    out->valid = 1;
    out->x = record->x;
    out->y = record->y;
    out->z = record->z;
    out->flags = record->flags;
    std::memcpy(out->projection, record->projection, sizeof out->projection);
    return 1;
}

int pgxp_restore_word_shadow(uint32_t address, uint32_t native, const PGXPWordShadow *shadow)
{
    return restore_word_shadow(address, native, shadow, false);
}

int pgxp_restore_relocated_word_shadow(uint32_t address, uint32_t native, const PGXPWordShadow *shadow)
{
    return restore_word_shadow(address, native, shadow, true);
}

// ---- Projective scope ----
int pgxp_projective_scope_begin(PgxpProjectiveScope *scope)
{
    if (!scope || scope->open)
        return 0;
    // Remembered so that a scope opened while tracking is already on, such as a nested one, leaves
    // it on at its end.
    scope->previous_enabled = g_shadow.enabled;
    scope->previous_cpu_mode = static_cast<uint32_t>(pgxp_cpu_mode());
    // Tests the field and not the return value, which is the active flag and reads 0 under
    // suppression even when enabling worked.
    if (!g_shadow.enabled && (pgxp_set_enabled(1), !g_shadow.enabled)) {
        pgxp_set_cpu_mode(static_cast<int>(scope->previous_cpu_mode));
        return 0;
    }
    pgxp_set_cpu_mode(1);
    scope->open = 1;
    return 1;
}

void pgxp_projective_scope_end(PgxpProjectiveScope *scope)
{
    if (!scope || !scope->open)
        return;
    pgxp_set_cpu_mode(static_cast<int>(scope->previous_cpu_mode));
    if (!scope->previous_enabled && g_shadow.enabled) {
        // The memory block stays allocated, so the next scope need not ask for it again.
        g_shadow.enabled = false;
        advance_generation();
        g_pgxp_active = 0;
    }
    scope->open = 0;
}

// ---- Reset ----
void pgxp_shadow_reset(void)
{
    PgxpShadow &s = g_shadow;
    // Pointers from pgxp_ptr into the memory block are dead after this.
    std::free(s.memory);
    std::free(s.checkpoint.bitmap);
    std::free(s.checkpoint.log);
    s.memory = nullptr;
    s.checkpoint = Checkpoint{};
    std::memset(s.scratch, 0, sizeof s.scratch);
    s.registers = Registers{};
    // Generation 1 can be reused because the block is gone and the scratchpad and register shadows
    // were zeroed above.
    s.generation = 1;
    s.enabled = false;
    s.suppress = 0;
    s.deferred_invalidate = false;
    s.failure_reported = false;
    set_active();
}

} // extern "C"
