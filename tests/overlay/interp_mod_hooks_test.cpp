// The interpreter and the mods' instruction and memory-address hooks: while
// their count is set, every interpreted word (a delay slot too) is offered
// to the instruction hook before it runs, and every load and store uses the
// address the memory-address hook returns; with the count at 0 neither is
// asked and the code runs as without them.
#include "interp_fixture.h"

#include "core/exec/host_hooks.h"

#include <vector>

using namespace mips;
using test_support::InterpTest;

namespace {

struct Seen {
    uint32_t pc, value; // the word, or the address a load or store was handed
    bool operator==(const Seen &o) const { return pc == o.pc && value == o.value; }
};

std::vector<Seen> s_words;
std::vector<Seen> s_accesses;
uint32_t s_move_by = 0;
uint32_t s_poke_at = 0; // the instruction hook sets t0 to 100 there

void on_instruction(CPUState *cpu, uint32_t pc, uint32_t word)
{
    s_words.push_back({pc, word});
    if (pc == s_poke_at)
        cpu->gpr[t0] = 100;
}

uint32_t on_access(CPUState *, uint32_t pc, uint32_t, uint32_t address)
{
    s_accesses.push_back({pc, address});
    return address + s_move_by;
}

class InterpModHooks : public InterpTest {
protected:
    void SetUp() override
    {
        InterpTest::SetUp();
        s_words.clear();
        s_accesses.clear();
        s_move_by = 0;
        s_poke_at = 0;
        PsxHostHooks hooks{};
        hooks.mod_instruction = on_instruction;
        hooks.mod_memory_address = on_access;
        psx_host_hooks_install(&hooks);
    }
    void TearDown() override
    {
        g_psx_mod_instruction_hooks = 0;
        psx_host_hooks_install(nullptr);
        InterpTest::TearDown();
    }
};

TEST_F(InterpModHooks, EveryWordIsOfferedBeforeItRunsDelaySlotsToo)
{
    const uint32_t code[] = {li(t0, 5), addiu(t0, t0, 1), jr(ra), addiu(v0, t0, 0)};
    put(kCode, {code[0], code[1], code[2], code[3]});
    g_psx_mod_instruction_hooks = 1;
    run();
    EXPECT_EQ(cpu.gpr[v0], 6u);
    const std::vector<Seen> expected = {
        {kCode, code[0]}, {kCode + 4, code[1]}, {kCode + 8, code[2]}, {kCode + 12, code[3]}};
    EXPECT_EQ(s_words, expected);

    s_words.clear();
    s_poke_at = kCode + 4;
    run();
    EXPECT_EQ(cpu.gpr[v0], 101u) << "the hook's register change is what the word then reads";

    s_words.clear();
    g_psx_mod_instruction_hooks = 0;
    run();
    EXPECT_EQ(cpu.gpr[v0], 6u);
    EXPECT_TRUE(s_words.empty()) << "no hook is asked without the count";
}

// Each kind of load and store at kData + 8, moved by 0x100 while the count
// is set: what it reads or writes is at the moved address.
TEST_F(InterpModHooks, LoadsAndStoresUseTheMovedAddress)
{
    struct Case {
        const char *name;
        uint32_t word;      // the access at kCode + 8, base a0 = kData, offset 8
        uint32_t v0;        // v0 after the run (loads)
        uint32_t stored_at; // the word a store of v0 = 0xA1B2C3D4 changed, 0 for loads
        uint32_t stored;
    } cases[] = {
        {"lw", lw(v0, 8, a0), 0x22222222u, 0, 0},
        {"lbu", lbu(v0, 8, a0), 0x22u, 0, 0},
        {"lh", lh(v0, 8, a0), 0x2222u, 0, 0},
        {"sw", sw(v0, 8, a0), 0xA1B2C3D4u, kData + 0x108, 0xA1B2C3D4u},
        {"sh", sh(v0, 8, a0), 0xA1B2C3D4u, kData + 0x108, 0x3333C3D4u},
        {"sb", sb(v0, 8, a0), 0xA1B2C3D4u, kData + 0x108, 0x333333D4u},
    };
    g_psx_mod_instruction_hooks = 1;
    s_move_by = 0x100;
    for (const Case &c : cases) {
        s_accesses.clear();
        poke(kData + 8, 0x11111111u);
        poke(kData + 0x108, c.stored_at ? 0x33333333u : 0x22222222u);
        put(kCode, {lui(a0, kData >> 16), ori(a0, a0, kData & 0xFFFF), c.word, jr(ra), nop()});
        cpu.gpr[v0] = 0xA1B2C3D4u;
        run();
        EXPECT_EQ(cpu.gpr[v0], c.v0) << c.name;
        if (c.stored_at) {
            EXPECT_EQ(peek(c.stored_at), c.stored) << c.name;
            EXPECT_EQ(peek(kData + 8), 0x11111111u) << c.name << ": the given address is left alone";
        }
        const std::vector<Seen> expected = {{kCode + 8, kData + 8}};
        EXPECT_EQ(s_accesses, expected) << c.name;
    }
    g_psx_mod_instruction_hooks = 0;
    s_accesses.clear();
    poke(kData + 8, 0x11111111u);
    put(kCode, {lui(a0, kData >> 16), ori(a0, a0, kData & 0xFFFF), lw(v0, 8, a0), jr(ra), nop()});
    run();
    EXPECT_EQ(cpu.gpr[v0], 0x11111111u);
    EXPECT_TRUE(s_accesses.empty());
}

} // namespace
