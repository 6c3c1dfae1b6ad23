// The translated-code contract at its edges, on the generated units of the
// test program: resume at every block start, an unknown resume pc, block
// costs, alias entries, the fall-through guard, the text bounds, r0 and the
// unaligned word pairs.
#include "harness.h"

#include "guest_symbols.h"
#include "core/bus/code_tracking.h"
#include "core/bus/psx_memory.h"

#include <algorithm>

// Two steps are needed because ## joins its operands before they are expanded. Going through PASTE
// first replaces GUEST_HEX_alias_routine by its value; a single step would paste the macro's own
// name into the symbol.
#define PASTE2(a, b) a##b
#define PASTE(a, b) PASTE2(a, b)
#define ALIAS_BODY PASTE(psx_alias_body_, GUEST_HEX_alias_routine)

extern "C" void ALIAS_BODY(CPUState *cpu, uint32_t entry);

namespace {

using translated::TranslatedTest;

constexpr uint32_t kScratch = 0x801E0000u;
// Put in a register or global before a call, so that a value still equal to it afterwards shows
// that nothing wrote there.
constexpr uint32_t kSentinel = 0xDEADBEEFu;

// first_charge calls a function that takes only the CPU state, so the address to dispatch travels
// through this variable and must be set before each call.
uint32_t s_dispatch_address = 0;

void dispatch_compiled_at(CPUState *cpu)
{
    psx_dispatch_game_compiled(cpu, s_dispatch_address);
}

// The functions given to guarded return nothing, so compiled_at leaves the dispatch result here
// for the caller to check.
int s_compiled_result = 0;

void compiled_at(CPUState *cpu, uint32_t address)
{
    s_compiled_result = psx_dispatch_game_compiled(cpu, address);
}

void dispatched_at(CPUState *cpu, uint32_t address)
{
    psx_dispatch(cpu, address);
}

// Two ways into guest code: call_compiled makes one compiled dispatch and requires it to be
// accepted, leaving in cpu.pc wherever the function went next; call_dispatched hands control to
// the full dispatcher, which follows such exits itself.
class ContractTest : public TranslatedTest {
protected:
    // A linear search, so it doesn't depend on the sort order that another test checks. Returns
    // nullptr when no row has exactly this address.
    static const PsxGameDispatchEntry *row_of(uint32_t address)
    {
        for (uint32_t i = 0; i < k_psx_game_dispatch_count; ++i)
            if (k_psx_game_dispatch[i].addr == address)
                return &k_psx_game_dispatch[i];
        return nullptr;
    }

    // One cycle for each instruction of the row's block and two more for each load: 7 instructions
    // with 2 loads cost 7 + 2 * 2 = 11.
    uint32_t cost_of(const PsxGameDispatchEntry &row) const
    {
        uint32_t count = 0, loads = 0;
        expected_block(row, &count, &loads);
        return count + 2 * loads;
    }

    // Calls one compiled function at its entry with $ra = 0.
    void call_compiled(uint32_t address, uint32_t a0, uint32_t a1 = 0)
    {
        cpu.pc = 0;
        cpu.gpr[4] = a0;
        cpu.gpr[5] = a1;
        cpu.gpr[29] = exe_.stack;
        // With a zero return address a normal return leaves cpu.pc at 0, so a test can tell it
        // from an exit towards another guest address.
        cpu.gpr[31] = 0;
        // Cleared first, or a 1 left by an earlier call could hide that this one was refused.
        s_compiled_result = 0;
        // A failed ASSERT here leaves only this helper; the calling test goes on with its next
        // statement.
        ASSERT_TRUE(guarded(compiled_at, address)) << "runaway call of " << std::hex << address;
        ASSERT_EQ(s_compiled_result, 1) << std::hex << address;
    }

    // Runs guest code from address through the dispatcher until it returns to 0.
    void call_dispatched(uint32_t address, uint32_t a0, uint32_t a1 = 0)
    {
        cpu.gpr[4] = a0;
        cpu.gpr[5] = a1;
        cpu.gpr[29] = exe_.stack;
        cpu.gpr[31] = 0;
        ASSERT_TRUE(guarded(dispatched_at, address)) << "runaway call of " << std::hex << address;
    }
};

TEST_F(ContractTest, TablesAreSortedAndEveryRowIsServed)
{
    // On an empty table the loop below would check nothing and pass.
    ASSERT_GT(k_psx_game_dispatch_count, 20u);
    for (uint32_t i = 0; i < k_psx_game_dispatch_count; ++i) {
        const PsxGameDispatchEntry &row = k_psx_game_dispatch[i];
        if (i > 0) {
            // Strictly less, so duplicate addresses fail as well as unsorted ones.
            EXPECT_LT(k_psx_game_dispatch[i - 1].addr, row.addr);
        }
        // Zero marks a row that enters at the function's start; a nonzero resume pc must name the
        // row's own block.
        EXPECT_TRUE(row.resume_pc == 0 || row.resume_pc == row.addr);
        EXPECT_EQ(row.range_count, 1u);
        const PsxGameCodeRange &range = k_psx_game_code_ranges[row.first_range];
        EXPECT_GE(row.addr, range.start);
        EXPECT_LT(row.addr, range.start + range.byte_len);
        EXPECT_EQ(psx_game_is_function_entry(row.addr), 1) << std::hex << row.addr;
        EXPECT_EQ(psx_game_text_native_ok(row.addr), 1) << std::hex << row.addr;
    }
    EXPECT_EQ(g_psx_cps_mode, 1) << "the dispatch unit's constructor marks the contract";
}

TEST_F(ContractTest, EveryRowStartsWithItsOwnBlock)
{
    for (uint32_t i = 0; i < k_psx_game_dispatch_count; ++i) {
        const PsxGameDispatchEntry &row = k_psx_game_dispatch[i];
        // Reset for every row: an entry row must overwrite it with its address, while a resume row
        // must leave it untouched.
        g_psx_last_fn_entry = kSentinel;
        const uint32_t charged = first_charge(row.fn, row.resume_pc);
        EXPECT_EQ(charged, cost_of(row)) << "row " << std::hex << row.addr;
        EXPECT_EQ(cpu.pc, 0u) << "the resume pc is cleared, row " << std::hex << row.addr;
        EXPECT_EQ(g_psx_last_fn_entry, row.resume_pc ? kSentinel : row.addr) << std::hex << row.addr;
    }
}

TEST_F(ContractTest, AnUnknownResumePcRunsFromTheEntry)
{
    for (uint32_t i = 0; i < k_psx_game_dispatch_count; ++i) {
        const PsxGameDispatchEntry &row = k_psx_game_dispatch[i];
        // A resume row's function would fall back to its own entry, a different block from the one
        // cost_of measures for the row.
        if (row.resume_pc)
            continue;
        // Instructions are four bytes, so addr + 2 can't be the start of a block.
        EXPECT_EQ(first_charge(row.fn, row.addr + 2), cost_of(row)) << std::hex << row.addr;
        EXPECT_EQ(cpu.pc, 0u);
    }
}

TEST_F(ContractTest, DispatchCompiledEntersAtTheRowsResumePc)
{
    for (uint32_t i = 0; i < k_psx_game_dispatch_count; ++i) {
        const PsxGameDispatchEntry &row = k_psx_game_dispatch[i];
        s_dispatch_address = row.addr;
        // The starting pc is a stale value the dispatch has to replace with the row's resume pc.
        // If it stayed, resume rows would run from the function's entry and charge the wrong
        // block.
        EXPECT_EQ(first_charge(dispatch_compiled_at, 0x12345678u), cost_of(row)) << std::hex << row.addr;
        EXPECT_EQ(cpu.pc, 0u);
    }
}

TEST_F(ContractTest, LookupsTakeOnlyTheKseg0Form)
{
    const uint32_t entry = GUEST_SYM_cost_probe;
    EXPECT_EQ(psx_game_is_function_entry(entry), 1);
    EXPECT_EQ(psx_game_is_function_entry(entry & 0x1FFFFFFFu), 0);
    // The same physical address through the uncached KSEG1 segment.
    EXPECT_EQ(psx_game_is_function_entry((entry & 0x1FFFFFFFu) | 0xA0000000u), 0);
    EXPECT_EQ(psx_game_is_function_entry(entry + 2), 0);
    EXPECT_EQ(psx_game_is_function_entry(entry + 4), 0) << "inside a block, no row";
    EXPECT_EQ(psx_dispatch_game_compiled(&cpu, entry | 0x20000000u), 0);
    EXPECT_EQ(psx_game_text_native_ok(entry & 0x1FFFFFFFu), 0);

    // The last translated word is indexed, the word after it is refused.
    uint32_t last = 0;
    // The range table ends at an entry of length zero. Taking the maximum avoids assuming that the
    // ranges are in order.
    for (const PsxGameCodeRange *r = k_psx_game_code_ranges; r->byte_len; ++r)
        last = std::max(last, r->start + r->byte_len - 4);
    EXPECT_EQ(psx_game_is_function_entry(last + 4), 0);
    EXPECT_EQ(psx_game_is_function_entry(exe_.load - 4), 0);
}

TEST_F(ContractTest, TextBoundsAreThisImagesTwoKiBPages)
{
    const uint32_t lo = exe_.load & ~0x7FFu;
    // Rounded up to the next 2 KiB: an image loaded at 0x80010000 with 0x1234 bytes would end at
    // 0x80011800.
    const uint32_t hi = (exe_.load + static_cast<uint32_t>(exe_.payload.size()) + 0x7FFu) & ~0x7FFu;
    EXPECT_EQ(psx_game_address_in_text(lo), 1);
    EXPECT_EQ(psx_game_address_in_text(lo - 1), 0);
    EXPECT_EQ(psx_game_address_in_text(hi - 1), 1);
    EXPECT_EQ(psx_game_address_in_text(hi), 0);
    EXPECT_EQ(psx_game_address_in_text((hi - 1) & 0x1FFFFFFFu), 1) << "the page test ignores the segment";
    EXPECT_EQ(psx_game_address_in_text(0x0000FFFFu), 0);
}

TEST_F(ContractTest, HandCountedBlocksChargeTheirCost)
{
    // The words at offsets 0, 4 and 12 are inputs; the routine's results are read back from
    // offsets 8 and 16.
    put_guest_word(kScratch + 0, 5);
    put_guest_word(kScratch + 4, 9);
    put_guest_word(kScratch + 12, 0xFFFF8001u);
    // Read just before the call, so the difference is the two blocks alone: 11 + 6 = 17 cycles.
    const uint64_t before = psx_get_cycle_count();
    call_compiled(GUEST_SYM_cost_probe, kScratch);
    // Block 1: 7 instructions, 2 loads; block 2: 4 instructions, 1 load.
    EXPECT_EQ(psx_get_cycle_count() - before, (7u + 2 * 2) + (4u + 2 * 1));
    EXPECT_EQ(guest_word(kScratch + 8), 6u);
    EXPECT_EQ(guest_word(kScratch + 16), 0xFFFF8001u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(g_psx_cyc_batch, 0u) << "the outermost function flushes the batch when it returns";
}

TEST_F(ContractTest, AliasEntriesShareOneRoutine)
{
    const PsxGameDispatchEntry *first = row_of(GUEST_SYM_alias_routine);
    const PsxGameDispatchEntry *second = row_of(GUEST_SYM_alias_second);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->resume_pc, 0u) << "a second entry is an entry row";
    // Each entry has a host function of its own, though both rows point to the same code range.
    EXPECT_NE(first->fn, second->fn);
    EXPECT_EQ(first->first_range, second->first_range);

    call_compiled(GUEST_SYM_alias_second, 7);
    EXPECT_EQ(cpu.gpr[2], 14u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_psx_last_fn_entry, GUEST_SYM_alias_second);
    call_compiled(GUEST_SYM_alias_routine, 5);
    // The first entry adds 100 before the shared doubling: (5 + 100) * 2 = 210. Entering at
    // alias_second skips the addition, hence 7 * 2 = 14 above.
    EXPECT_EQ(cpu.gpr[2], 210u);

    // The body does nothing for an entry that is not one of its own.
    cpu.pc = 0;
    cpu.gpr[2] = kSentinel;
    const uint64_t before = psx_get_cycle_count();
    // Calls the shared body directly, without the entry functions. The sentinel in v0 and the
    // unchanged cycle count together show that no block ran.
    ASSERT_TRUE(guarded(ALIAS_BODY, GUEST_SYM_cost_probe));
    EXPECT_EQ(cpu.gpr[2], kSentinel);
    EXPECT_EQ(psx_get_cycle_count(), before);
    // Given its own entry it runs from there, and leaves the defer count alone.
    g_psx_cyc_bb_defer = 0;
    cpu.gpr[4] = 9;
    cpu.gpr[31] = 0;
    ASSERT_TRUE(guarded(ALIAS_BODY, GUEST_SYM_alias_second));
    EXPECT_EQ(cpu.gpr[2], 18u);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

TEST_F(ContractTest, FallThroughCallIsGuardedByTheTextCheck)
{
    const uint32_t first = GUEST_SYM_ft_first, second = GUEST_SYM_ft_second;
    ASSERT_EQ(psx_game_text_native_ok(second), 1);
    call_compiled(first, 3);
    // ft_first raises a0 from 3 to 4 and runs on into ft_second, which returns 16 for it.
    EXPECT_EQ(cpu.gpr[2], 16u) << "ran into ft_second by a direct call";
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);

    // A guest store changes one byte of ft_second.
    const uint32_t byte_address = second + 1;
    const uint32_t original = cpu.read8(byte_address);
    // Flipping a bit guarantees a different byte whatever the original was.
    cpu.write8(byte_address, original ^ 0x40u);
    EXPECT_EQ(psx_game_text_native_ok(second), 0);
    EXPECT_EQ(psx_game_text_native_ok_full(second), 0);
    EXPECT_EQ(psx_dispatch_game_compiled(&cpu, second), 0);
    EXPECT_EQ(psx_game_text_native_ok(first), 1) << "ft_first's own bytes are unchanged";

    // The earlier call left 16 in v0, which would look like ft_second having run again.
    cpu.gpr[2] = kSentinel;
    call_compiled(first, 3);
    EXPECT_EQ(cpu.pc, second) << "the refused call leaves the entry for the dispatcher";
    EXPECT_EQ(cpu.gpr[4], 4u);
    EXPECT_EQ(cpu.gpr[2], kSentinel);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(g_psx_cyc_batch, 0u) << "the outermost function's exit flushed the batch";

    // Restored bytes are accepted again.
    cpu.write8(byte_address, original);
    EXPECT_EQ(psx_game_text_native_ok(second), 1);
    call_compiled(first, 3);
    EXPECT_EQ(cpu.gpr[2], 16u);
}

TEST_F(ContractTest, RegisterZeroStaysZero)
{
    put_guest_word(kScratch + 0, 0x11111111u);
    put_guest_word(kScratch + 4, 0x22222222u);
    // Nonzero beforehand, like the two memory words, so the zeros expected below must have been
    // written by the probe.
    cpu.gpr[3] = kSentinel;
    call_dispatched(GUEST_SYM_r0_probe, kScratch);
    EXPECT_EQ(cpu.gpr[0], 0u);
    EXPECT_EQ(cpu.gpr[2], 0u);
    EXPECT_EQ(cpu.gpr[3], 0u);
    EXPECT_EQ(guest_word(kScratch), 0u);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(ContractTest, LwrLwlAndSwrSwlPairsMoveLittleEndianWords)
{
    // Steps of 7 from 0x30 give sixteen distinct bytes, so a byte taken from the wrong place
    // changes the result.
    for (uint32_t i = 0; i < 16; ++i)
        cpu.write8(kScratch + i, 0x30 + i * 7);
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t a = kScratch + k;
        // Built byte by byte, independent of the code under test: for k = 1 the bytes 0x37, 0x3E,
        // 0x45, 0x4C make 0x4C453E37.
        const uint32_t expected = cpu.read8(a) | cpu.read8(a + 1) << 8 | cpu.read8(a + 2) << 16 |
                                  cpu.read8(a + 3) << 24;
        cpu.gpr[2] = kSentinel;
        call_compiled(GUEST_SYM_unaligned_load, a);
        EXPECT_EQ(cpu.gpr[2], expected) << "alignment " << k;
    }
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t base = kScratch + 0x40;
        // The filler occurs in none of the stored values, so a write outside the four target bytes
        // is noticed.
        for (uint32_t i = 0; i < 12; ++i)
            cpu.write8(base + i, 0xEE);
        const uint32_t value = 0x8C7B6A59u + k;
        call_compiled(GUEST_SYM_unaligned_store, base + 4 + k, value);
        for (uint32_t i = 0; i < 12; ++i) {
            const uint32_t pos = 4 + k;
            // For k = 1 the value is 0x8C7B6A5A and bytes 5 to 8 must hold 0x5A, 0x6A, 0x7B, 0x8C;
            // the other eight keep the filler.
            const uint32_t want = i >= pos && i < pos + 4 ? (value >> (8 * (i - pos))) & 0xFFu : 0xEEu;
            EXPECT_EQ(cpu.read8(base + i), want) << "alignment " << k << " byte " << i;
        }
    }
}

TEST_F(ContractTest, DelaySlotsRunBeforeTheTransferTakesEffect)
{
    call_dispatched(GUEST_SYM_slot_branch, 0);
    // a0 starts at 0 and the delay slot makes it 1, so a condition read too late would see the new
    // value.
    EXPECT_EQ(cpu.gpr[2], 1u) << "the branch condition is read before the delay slot";
    EXPECT_EQ(cpu.gpr[4], 1u) << "the delay slot ran";
    // The branch test also left 1 in v0, so without this the next check could pass on the old
    // result.
    cpu.gpr[2] = kSentinel;
    call_dispatched(GUEST_SYM_slot_jr, 0);
    EXPECT_EQ(cpu.gpr[2], 1u) << "JR jumps to the register's value from before the delay slot";
    call_dispatched(GUEST_SYM_slot_link, 0);
    // A link address is the jump's own address plus 8, past its delay slot: the JAL sits at offset
    // 4 and the BGEZAL at offset 16.
    EXPECT_EQ(cpu.gpr[2], GUEST_SYM_slot_link + 12) << "JAL writes $ra before its delay slot";
    EXPECT_EQ(cpu.gpr[3], GUEST_SYM_slot_link + 24) << "BGEZAL writes $ra before its delay slot";
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(ContractTest, StoresNoteTheirPc)
{
    // At an address one past a word boundary, SWR writes the low three bytes and SWL the last one,
    // into the following word.
    call_compiled(GUEST_SYM_unaligned_store, kScratch + 1, 0x01020304u);
    // The last store of unaligned_store is its SWL, the second instruction.
    EXPECT_EQ(g_debug_last_store_pc, GUEST_SYM_unaligned_store + 4);
}

} // namespace
