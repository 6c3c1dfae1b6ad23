// The interpreter's fast step and its sequential runs against the full step:
// the same program, run once as usual and once with the fast paths closed (a
// live clamp table sends every word through the full step), must end with
// the same registers, scoreboard, memory, guest cycles, device service and
// instruction count.
#include "interp_fixture.h"

#include "fake_devices.h"
#include "core/bus/interp_cache.h"
#include "gte/pgxp.h"
#include "overlay/patch_sites.h"

#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using namespace mips;
using test_support::InterpTest;

namespace {

struct Program {
    const char *name;
    std::vector<uint32_t> words;
    std::vector<std::pair<uint32_t, uint32_t>> data = {}; // words the program reads besides: address, value
    std::vector<uint32_t> seen = {}; // RAM words its outcome holds besides the data words
};

struct Outcome {
    uint32_t gpr[32];
    uint8_t load_delay[PSX_LD_ENTRIES];
    uint32_t load_latency;
    uint32_t pc;
    uint64_t cycles;
    std::vector<uint64_t> device_events; // a periodic device's events, cycles from the start
    std::vector<uint32_t> device_steps;  // its advances
    uint64_t insns;
    std::vector<uint32_t> data;
    uint64_t stores;        // guest stores counted
    uint32_t last_store_pc; // the last store's pc (0: none)
};

constexpr uint32_t kDataWords = 16;
// Where the fixture places the programs and their data (its kCode, kData).
constexpr uint32_t kProgramCode = 0x80100000, kProgramData = 0x80120000;

class FastStepTest : public InterpTest {
protected:
    void SetUp() override
    {
        InterpTest::SetUp();
        icache_off();
        ASSERT_EQ(kCode, kProgramCode);
        ASSERT_EQ(kData, kProgramData);
    }

    void TearDown() override
    {
        g_psx_draw_distance_clamp_live = 0;
        InterpTest::TearDown();
    }

    // The same start for both runs: registers, data words and an idle
    // scoreboard.
    void prepare(const Program &p)
    {
        for (uint32_t r = 1; r < 32; ++r)
            cpu.gpr[r] = 0x01010101u * r;
        cpu.gpr[t2] = kData;
        cpu.gpr[ra] = kRet;
        for (uint32_t i = 0; i < kDataWords; ++i)
            put_data(kData + 4 * i, 0x80706050u + 0x01020304u * i);
        std::memset(cpu.load_delay, 0, sizeof cpu.load_delay);
        cpu.load_delay[PSX_LD_PENDING] = PSX_LD_DUMMY_REG;
        cpu.load_delay[PSX_LD_PREV_TARGET] = PSX_LD_DUMMY_REG;
        cpu.load_latency = 0;
        dirty_ram_ld_delay_discard();
        for (uint32_t i = 0; i < p.words.size(); ++i)
            put(kCode + 4 * i, {p.words[i]});
        for (const auto &[address, value] : p.data)
            put_data(address, value);
    }

    // A device with an event every `period` cycles from now, alone on the
    // time line while the program runs.
    static test_support::FakeDevice s_device;
    static void (*s_on_event)(); // what an event does besides (null: nothing)
    static uint32_t device_horizon() { return s_device.horizon(); }
    static uint32_t device_idle(uint32_t) { return s_device.horizon(); }
    static void device_advance(uint32_t k)
    {
        const size_t fired = s_device.fired_at.size();
        s_device.advance(k);
        if (s_on_event && s_device.fired_at.size() != fired)
            s_on_event();
    }
    static void no_scheduled_events() {}

    static void install_device(uint32_t period)
    {
        static const PsxDeviceService kDevice = {"periodic", device_horizon, device_idle, device_advance};
        static const PsxDeviceTable kTable = {no_scheduled_events, &kDevice, 1};
        psx_devices_install(&kTable);
        psx_devices_service_to_now(); // the devices caught up: the program's advances start from here
        s_device = test_support::FakeDevice{};
        s_device.event_at = psx_cycle_count + period;
        s_device.period = period;
        psx_next_service_set(s_device.event_at);
    }

    // Runs p from an empty instruction cache (when on) with the attention
    // deadline `deadline` cycles after the start (0 makes every transfer check
    // for interrupts, UINT64_MAX none) and, when device_period is not 0, a
    // device with an event every that many cycles.
    Outcome run_program(const Program &p, bool fast, bool icache = false, uint64_t deadline = UINT64_MAX,
                        uint32_t device_period = 0)
    {
        prepare(p);
        if (tracked_)
            seed_precise_shadows();
        if (icache) {
            psx_env_forget_all();
            psx_icache_reset();
        }
        g_psx_draw_distance_clamp_live = fast ? 0 : 1;
        psx_cyc_batch_flush();
        g_debug_last_store_pc = 0;
        const uint64_t cycles = now(), insns = g_dirty_ram_insns_run, stores = g_guest_store_count;
        const uint64_t saved_deadline = psx_attention_cycle;
        if (device_period)
            install_device(device_period);
        psx_attention_cycle = deadline == UINT64_MAX ? deadline : cycles + deadline;
        psx_run_on_refresh();
        run();
        psx_attention_cycle = saved_deadline;
        psx_run_on_refresh();
        g_psx_draw_distance_clamp_live = 0;
        if (icache)
            icache_off();
        Outcome o{};
        std::memcpy(o.gpr, cpu.gpr, sizeof o.gpr);
        std::memcpy(o.load_delay, cpu.load_delay, sizeof o.load_delay);
        o.load_latency = cpu.load_latency;
        o.pc = cpu.pc;
        o.cycles = now() - cycles;
        if (device_period) {
            psx_devices_install(nullptr);
            for (const uint64_t at : s_device.fired_at)
                o.device_events.push_back(at - cycles);
            o.device_steps = s_device.steps;
        }
        o.insns = g_dirty_ram_insns_run - insns;
        for (uint32_t i = 0; i < kDataWords; ++i)
            o.data.push_back(peek(kData + 4 * i));
        for (const uint32_t address : p.seen)
            o.data.push_back(peek(address));
        o.stores = g_guest_store_count - stores;
        o.last_store_pc = g_debug_last_store_pc;
        return o;
    }

    // Precision geometry tracks the runs (CPU mode as cpu_mode_), from shadows that
    // give every register and data word a precise value: each half a
    // quarter and a half above its native, and a scalar of the register's
    // value and a half.
    void seed_precise_shadows()
    {
        pgxp_settings_reset();
        pgxp_set_enabled(1);
        pgxp_set_cpu_mode(cpu_mode_);
        const auto seed = [](PGXPValue *v, uint32_t native) {
            pgxp_value_write_plain(v, native);
            v->x = static_cast<int16_t>(native & 0xFFFF) * 65536 + 0x4000;
            v->y = static_cast<int16_t>(native >> 16) * 65536 + 0x8000;
            v->flags = kPgxpXValid | kPgxpYValid;
        };
        for (uint32_t r = 1; r < 32; ++r) {
            seed(pgxp_gpr_shadow(r), cpu.gpr[r]);
            *pgxp_gpr_scalar(r) = PGXPScalar{static_cast<int32_t>(cpu.gpr[r]) + 0.5,
                                             static_cast<int32_t>(cpu.gpr[r]), pgxp_test_generation()};
        }
        for (uint32_t i = 0; i < kDataWords; ++i)
            seed(pgxp_ptr(kData + 4 * i), peek(kData + 4 * i));
    }

    // What the shadows of the registers (with HI and LO) and the data words
    // hold after a tracked run: for each, whether it is current, then its
    // native value, flags, halves and depth, and the register's scalar.
    static std::vector<double> shadows()
    {
        std::vector<double> out;
        const auto add = [&](const PGXPValue *v) {
            const bool live = pgxp_value_current(v);
            out.insert(out.end(), {double(live), live ? double(v->native) : 0, live ? double(v->flags) : 0,
                                   live ? double(v->x) : 0, live ? double(v->y) : 0, live ? double(v->z) : 0});
        };
        for (uint32_t r = 1; r < kPgxpGprShadows; ++r) {
            add(pgxp_gpr_shadow(r));
            const PGXPScalar *sc = pgxp_gpr_scalar(r);
            const bool live = sc->generation == pgxp_test_generation();
            out.insert(out.end(), {double(live), live ? sc->value : 0, live ? double(sc->native) : 0});
        }
        for (uint32_t i = 0; i < kDataWords; ++i)
            add(pgxp_ptr(kData + 4 * i));
        return out;
    }

    bool tracked_ = false;
    int cpu_mode_ = 1;
};

test_support::FakeDevice FastStepTest::s_device;
void (*FastStepTest::s_on_event)() = nullptr;

const Program kPrograms[] = {
    {"arithmetic and shifts",
     {addiu(t0, t0, -7), lui(t1, 0x8765), ori(t1, t1, 0x4321), addu(t3, t0, t1), subu(t4, t0, t1), and_(t5, t3, t4),
      or_(t6, t3, t4), xor_(t7, t3, t4), nor(s0, t3, t4), slt(s1, t0, t1), sltu(s2, t0, t1), sll(s3, t1, 7),
      srl(s4, t1, 9), sra(s5, t1, 9), sllv(s6, t1, t0), srlv(s7, t1, t0), srav(t8, t1, t0), slti(t9, t0, -8),
      sltiu(a0, t0, 3), andi(a1, t1, 0xF0F0), andi(v0, s3, 0x8000), xori(a2, t1, 0xFFFF), addiu(zero, t1, 5), jr(ra),
      nop()}},
    {"loads, their overlap and stores",
     {lw(t0, 0, t2), addiu(t3, t3, 1), addiu(t3, t3, 1), lbu(t1, 5, t2), lb(t4, 7, t2), addu(t5, t4, t1),
      lh(t6, 10, t2), lhu(t7, 14, t2), sw(t0, 16, t2), sh(t6, 22, t2), sb(t7, 27, t2), lw(s0, 16, t2),
      lw(s0, 20, t2), addu(s1, s0, s0), sw(s1, 32, t2), lw(zero, 0, t2), addiu(s2, s2, 1), jr(ra), nop()}},
    {"a loop with a load and a store in its delay slot",
     {li(t0, 5), li(t1, 0), lw(t3, 0, t2), addu(t1, t1, t3), addiu(t0, t0, -1), bne(t0, zero, -4),
      sw(t1, 40, t2), jr(ra), lw(t4, 40, t2)}},
    {"a table loop: byte and word loads, arithmetic, a branch back with arithmetic in its slot",
     {li(t0, 12), li(t1, -1), lbu(t3, 0, t2), srl(t4, t1, 8), xor_(t3, t3, t1), andi(t3, t3, 0x3C), addu(t3, t3, t2),
      lw(t1, 0, t3), addiu(t0, t0, -1), bne(t0, zero, -8), xor_(t1, t1, t4), lh(t5, 2, t2), lhu(t6, 6, t2),
      lb(t7, 3, t2), beq(zero, zero, 1), lbu(s0, 1, t2), jr(ra), nop()}},
    {"arithmetic in the delay slots of a loop run twice",
     {li(t0, 2), bne(t0, zero, 1), xori(t1, t1, 0x5A5A), lui(t3, 0x1234), beq(zero, zero, 1), lui(t4, 0xBEEF),
      addiu(t0, t0, -1), bgtz(t0, -7), sra(t6, t1, 3), slt(t7, t0, t1), jr(ra), nop()}},
    {"branches taken and not, and a jump",
     {li(t0, -3), bltz(t0, 2), addiu(t1, t1, 1), addiu(t1, t1, 100), bgez(t0, 2), addiu(t3, t3, 1),
      blez(zero, 2), addiu(t4, t4, 1), addiu(t4, t4, 100), bgtz(t0, 1), addiu(t5, t5, 1),
      beq(t0, t0, 1), lw(t6, 4, t2), j(kProgramCode + 4 * 16), sb(t6, 44, t2), addiu(t7, t7, 100), jr(ra), nop()}},
    {"a loop storing what it has just computed",
     {li(t0, 4), addu(t1, t1, t0), sw(t1, 48, t2), sh(t1, 54, t2), addiu(t0, t0, -1), bne(t0, zero, -5),
      sb(t1, 57, t2), jr(ra), nop()}},
};

// A loop calling a function on the page, whose call blocks run straight in
// untracked segments. (Not tracked: the link register's shadow stays as it
// was on every path, so a device would find it behind its value.)
const Program kCallProgram{
    "a loop calling a function that stores",
    {move(a3, ra), li(t0, 3), jal(kProgramCode + 4 * 9), addiu(t1, t1, 1), addiu(t0, t0, -1), bne(t0, zero, -4),
     nop(), jr(a3), nop(), addu(t3, t3, t1), sw(t3, 60, t2), jr(ra), xori(t4, t3, 1)}};

// A recursive function on the page (fib(6), its frame on a data page):
// calls, returns to the two sites after them and to the first call, stack
// stores and loads, whose blocks run straight and go on into each other.
const Program kRecursiveProgram{
    "a recursive function: calls, returns and its frames",
    {move(a3, ra), li(a0, 6), lui(sp, kProgramData >> 16), ori(sp, sp, 0x800), jal(kProgramCode + 4 * 8), nop(),
     jr(a3), move(t5, v0),
     // the function, at word 8
     addiu(sp, sp, -24), sltiu(v0, a0, 2), sw(s0, 16, sp), sw(ra, 20, sp), bne(v0, zero, 11), move(s0, a0),
     jal(kProgramCode + 4 * 8), addiu(a0, a0, -1), addiu(a0, s0, -2), jal(kProgramCode + 4 * 8), move(s0, v0),
     addu(v0, s0, v0), lw(ra, 20, sp), lw(s0, 16, sp), jr(ra), addiu(sp, sp, 24), lw(ra, 20, sp), lw(s0, 16, sp),
     move(v0, a0), jr(ra), addiu(sp, sp, 24)}};

// p (straight-line code ending in jr ra and its slot, a3 unused) run twice
// by a loop: the first turn marks its words executed, the second runs them
// as already known code.
Program twice(const Program &p, const char *name)
{
    const int32_t n = static_cast<int32_t>(p.words.size()) - 2;
    Program looped{name, {li(a3, 2)}};
    looped.words.insert(looped.words.end(), p.words.begin(), p.words.end() - 2);
    looped.words.insert(looped.words.end(), {addiu(a3, a3, -1), bgtz(a3, -(n + 2)), nop(), jr(ra), nop()});
    return looped;
}

// A word the program rewrites between two runs of it: the second run must
// take the new word.
Program rewriting_program()
{
    const uint32_t replacement = addiu(t1, t1, 100);
    return {"code that rewrites a word it runs again",
            {li(t0, 2), lui(t3, kProgramCode >> 16), lui(t4, replacement >> 16), ori(t4, t4, replacement & 0xFFFF),
             addiu(t1, t1, 1), sw(t4, 16, t3), addiu(t0, t0, -1), bne(t0, zero, -4), nop(), jr(ra), nop()}};
}

// Words reading registers a loop wrote after its first turn began: the
// first word of the block after the loop (where a device due is serviced),
// and the delay slot of a branch the loop's exit reaches (which the full
// step runs when the branch is run for the first time, a case the test of
// words not yet executed below reaches; after a full run marked them, the
// slot is a word the loop ran before).
const Program kAfterLoopPrograms[] = {
    {"a loop whose next block first reads what it wrote",
     {li(t0, 3), addiu(t5, t5, 1), lui(t1, 0x1234), ori(t4, zero, 5), addiu(t0, t0, -1), bne(t0, zero, -5), nop(),
      addu(t3, t1, t4), jr(ra), nop()}},
    {"a branch first run at a loop's exit, whose delay slot reads what the loop wrote",
     {li(t5, 2), beq(zero, zero, 2), nop(), beq(zero, zero, 9), addu(t4, t1, zero), addiu(t5, t5, -1), lui(t6, 7),
      addu(t1, t6, t5), ori(t0, zero, 3), beq(t5, zero, -7), nop(), beq(zero, zero, -8), nop(), jr(ra), nop()}},
};

// A loop of more than 4096 turns: plain runs hand some of its branches back.
Program long_loop()
{
    return {"a loop of many turns",
            {lui(t0, 1), addiu(t1, t1, 3), addiu(t0, t0, -1), bne(t0, zero, -3), xor_(t3, t3, t1), jr(ra), nop()}};
}

// A loop whose jump goes `far` words ahead and whose branch comes back.
Program two_page_loop(const char *name, int32_t far)
{
    Program p{name, {li(t0, 5), addiu(t1, t1, 7), j(kProgramCode + 4 * static_cast<uint32_t>(far)), addiu(t0, t0, -1)}};
    p.words.resize(static_cast<size_t>(far), nop());
    p.words.insert(p.words.end(), {bne(t0, zero, 1 - (far + 1)), sll(t3, t1, 2), jr(ra), nop()});
    return p;
}

// A loop whose loads read through pointers from a table, now from RAM and
// now from the scratchpad (which plain runs leave to the full step): at the
// loop's first word, at a later word and in the branch's delay slot, each on
// turns of its own.
Program pointer_table_loop()
{
    constexpr uint32_t kTable = 0x80121000, kTurns = 48, kScratchpad = 0x1F800000;
    Program p{"a loop loading through pointers to RAM and to the scratchpad",
              {li(t0, kTurns), lui(t6, kTable >> 16), ori(t6, t6, kTable & 0xFFFF), move(a2, t2),
               lw(s0, 0, a2), lw(a0, 0, t6), lw(a1, 4, t6), lw(a2, 8, t6), lw(t3, 0, a0), addu(t1, t1, s0),
               addu(t1, t1, t3), addiu(t6, t6, 12), addiu(t0, t0, -1), bne(t0, zero, -10), lw(t4, 0, a1),
               addu(t1, t1, t4), jr(ra), nop()}};
    const auto pointer = [&](uint32_t turn, uint32_t every, uint32_t at) {
        return turn % every == at ? kScratchpad + 4 * (turn % 8) : kProgramData + 4 * (turn % kDataWords);
    };
    for (uint32_t turn = 0; turn < kTurns; ++turn) {
        p.data.emplace_back(kTable + 12 * turn, pointer(turn, 7, 3));     // a later word's
        p.data.emplace_back(kTable + 12 * turn + 4, pointer(turn, 5, 2)); // the delay slot's
        p.data.emplace_back(kTable + 12 * turn + 8, pointer(turn, 6, 4)); // the next turn's first word's
    }
    return p;
}

// A loop that stores, then loads through pointers from a table, now to RAM
// and now to the scratchpad (where the loop's run leaves the block after its
// first store), and stores in its branch's delay slot.
Program storing_pointer_loop()
{
    constexpr uint32_t kTable = 0x80121000, kTurns = 24, kScratchpad = 0x1F800000;
    Program p{"a loop storing and loading through pointers to RAM and to the scratchpad",
              {li(t0, kTurns), lui(t6, kTable >> 16), ori(t6, t6, kTable & 0xFFFF), sw(t0, 0, t2), lw(a0, 0, t6),
               lw(t3, 0, a0), sw(t3, 4, t2), addiu(t6, t6, 4), addiu(t0, t0, -1), bne(t0, zero, -7), sh(t0, 8, t2),
               jr(ra), nop()}};
    for (uint32_t turn = 0; turn < kTurns; ++turn)
        p.data.emplace_back(kTable + 4 * turn,
                            turn % 5 == 2 ? kScratchpad + 4 * (turn % 8) : kProgramData + 12 + 4 * (turn % 12));
    return p;
}

// A loop storing through pointers it has just loaded, turn by turn to the
// data page, to another RAM page, to the scratchpad and to a word of its own
// code page it does not run (the last two leave the loop's run at the
// store), its stores' bases and values the results of the words before
// them: at the loop's first word (from its last words of the turn before,
// into the pointer table), inside it and in its branch's delay slot. The
// scratchpad's word is read back after the loop.
Program storing_page_loop()
{
    constexpr uint32_t kTable = 0x80121000, kPage = 0x80122000, kTurns = 32, kScratchpad = 0x1F800000;
    constexpr uint32_t kCodeWords = kProgramCode + 0x800;
    Program p{"a loop storing through pointers to RAM pages, the scratchpad and its code page",
              {li(t0, kTurns), lui(t6, kTable >> 16), ori(t6, t6, (kTable & 0xFFFF) + 4), sw(t0, -4, t6),
               lw(a0, 0, t6), addiu(t6, t6, 4), sw(t0, 0, a0), addiu(t0, t0, -1), bne(t0, zero, -6),
               sh(t0, 2, a0), lui(s1, kScratchpad >> 16), lw(s1, 0, s1), jr(ra), nop()}};
    for (uint32_t turn = 0; turn < kTurns; ++turn) {
        const uint32_t data = kProgramData + 4 * (turn % kDataWords), page = kPage + 8 * turn;
        const uint32_t targets[] = {data, page, data, page, data, kScratchpad, data, kCodeWords + 8 * turn};
        p.data.emplace_back(kTable + 4 + 4 * turn, targets[turn % 8]);
        p.seen.insert(p.seen.end(), {kTable + 4 * turn, kPage + 8 * turn, kCodeWords + 8 * turn});
        p.data.emplace_back(kPage + 8 * turn, 0);
        p.data.emplace_back(kCodeWords + 8 * turn, 0);
    }
    return p;
}

// Loops whose words read what the words just before them wrote (results a
// straight block hands on without the registers): a load whose base the
// load before it read, its pointer now to RAM and now to the scratchpad
// (where the block is left at that load), words reading one or both of the
// last two results, a delay slot reading them, a jump into the loop's
// middle (two blocks sharing its words), and a loop whose first word reads
// what its delay slot wrote on the turn before.
Program forwarding_loop()
{
    constexpr uint32_t kTable = 0x80121000, kTurns = 20, kScratchpad = 0x1F800000;
    Program p{"a loop reading the results of the words just before",
              {li(t0, kTurns), lui(t6, kTable >> 16), ori(t6, t6, kTable & 0xFFFF), j(kProgramCode + 4 * 8), nop(),
               lw(a0, 0, t6), lw(t3, 0, a0), addu(t1, t1, t3), sll(t4, t1, 3), subu(t5, t4, t1), addu(t7, t5, t5),
               addiu(t6, t6, 4), addiu(t0, t0, -1), bne(t0, zero, -9), addu(s1, t6, t0), jr(ra), nop()}};
    for (uint32_t turn = 0; turn < kTurns; ++turn)
        p.data.emplace_back(kTable + 4 * turn,
                            turn % 4 == 1 ? kScratchpad + 4 * (turn % 8) : kProgramData + 4 * (turn % kDataWords));
    return p;
}

// A loop whose straight block runs pairs of words as one (a load and the
// word after it, an add and the load through its result, a mask and its
// negation, a shift and a mask, an ADDIU and the branch after it, which
// tests another register): their loads read through pointers now to RAM and
// now to the scratchpad, where the block is left at the pair's first word
// and at its second, after the first wrote its result. The loop is entered
// at the second word of a pair the first time (two blocks sharing its
// words); the scratchpad words it reads hold a data address.
Program fused_loop()
{
    constexpr uint32_t kTable = 0x80121000, kNodes = 0x80121400, kTurns = 30, kScratchpad = 0x1F800000;
    constexpr uint32_t kLoop = 12, kEnd = kTable + 4 * kTurns;
    Program p{"a loop running pairs of words as one",
              {lui(s3, kScratchpad >> 16), sw(t2, 0, s3), sw(t2, 4, s3), sw(t2, 8, s3), sw(t2, 12, s3),
               lui(t0, kEnd >> 16), ori(t0, t0, kEnd & 0xFFFF), lui(s5, kTable >> 16), ori(s5, s5, kTable & 0xFFFF),
               move(a1, t2), j(kProgramCode + 4 * (kLoop + 5)), move(t6, t2),
               // the loop, at word kLoop
               lw(a0, 0, t6), addu(t1, t6, t1), sll(t4, t1, 2), srl(t5, t1, 1), addu(a1, a0, zero), lw(t3, 0, a1),
               andi(t7, t3, 0xFF0), subu(t7, zero, t7), srl(s1, t1, 1), and_(t7, t7, t5), addu(s2, s2, t7),
               addiu(t0, t0, -4), addiu(s4, s4, 3), bne(t0, s5, -14), lw(t6, 0, t0), jr(ra), nop()}};
    // The pointers the loop's delay slot loads, from the last: the last turns
    // run through RAM, so that the loop ends in its straight run.
    for (uint32_t turn = 0; turn < kTurns; ++turn)
        p.data.emplace_back(kTable + 4 * turn,
                            turn % 7 == 3 && turn > 8 ? kScratchpad + 4 * (turn % 4) : kNodes + 4 * (turn % 8));
    for (uint32_t node = 0; node < 8; ++node) // the pointers its first word loads
        p.data.emplace_back(kNodes + 4 * node, node == 6 ? kScratchpad + 8 : kProgramData + 4 * node);
    return p;
}

const Program kWrapProgram{"a loop whose first word reads what its delay slot wrote",
                           {li(t0, 6), addu(t1, t1, t3), sll(t3, t1, 1), addiu(t0, t0, -1), bne(t0, zero, -4),
                            xor_(t3, t3, t0), lw(t4, 0, t2), jr(ra), nop()}};

TEST_F(FastStepTest, EachProgramEndsAsUnderTheFullStep)
{
    std::vector<Program> programs(std::begin(kPrograms), std::end(kPrograms));
    programs.insert(programs.end(), {twice(kPrograms[0], "arithmetic and shifts, twice"),
                                     twice(kPrograms[1], "loads, their overlap and stores, twice"), rewriting_program(),
                                     long_loop(), pointer_table_loop(), storing_pointer_loop(), storing_page_loop(),
                                     kCallProgram, forwarding_loop(), fused_loop(), kWrapProgram, kRecursiveProgram,
                                     two_page_loop("a loop across two pages", 1026),
                                     two_page_loop("a loop across pages 64 KiB apart", 0x4002)});
    for (const Program &p : programs) {
        for (const bool icache : {false, true}) {
            for (const auto &[deadline, period] : {std::pair<uint64_t, uint32_t>{UINT64_MAX, 0},
                                                      {0, 0},
                                                      {700, 0},
                                                      {UINT64_MAX, 3},
                                                      {UINT64_MAX, 17}}) {
                const std::string name = std::string(p.name) + (icache ? ", cache on" : "") +
                                         (deadline == 0 ? ", checks due" : "") +
                                         (deadline == 700 ? ", checks due after 700 cycles" : "") +
                                         (period ? ", a device event every " + std::to_string(period) : "");
                const Outcome full = run_program(p, false, icache, deadline, period);
                const Outcome fast = run_program(p, true, icache, deadline, period);
                EXPECT_EQ(fast.pc, kRet) << name;
                EXPECT_EQ(0, std::memcmp(fast.gpr, full.gpr, sizeof fast.gpr)) << name;
                EXPECT_EQ(0, std::memcmp(fast.load_delay, full.load_delay, sizeof fast.load_delay)) << name;
                EXPECT_EQ(fast.load_latency, full.load_latency) << name;
                EXPECT_EQ(fast.cycles, full.cycles) << name;
                EXPECT_EQ(fast.device_events, full.device_events) << name;
                EXPECT_EQ(fast.device_steps, full.device_steps) << name;
                EXPECT_TRUE(period != 3 || !full.device_events.empty()) << name; // service inside the program
                EXPECT_EQ(fast.insns, full.insns) << name;
                EXPECT_EQ(fast.data, full.data) << name;
                EXPECT_EQ(fast.stores, full.stores) << name;
                EXPECT_EQ(fast.last_store_pc, full.last_store_pc) << name;
                EXPECT_GT(full.cycles, 0u) << name;
            }
        }
    }
}

// Tracked, the fast runs (their segments and straight blocks among them)
// hand the shadows every result the full step hands them: the registers'
// and the data words' shadows end the same, also with a device serviced
// while the program runs, whose events may start a new shadow generation.
// A device finds every register's shadow and scalar written: current ones
// of the register's value (the runs write every result's and begin with
// every register's).
TEST_F(FastStepTest, TrackedRunsLeaveTheShadowsOfTheFullStep)
{
    std::vector<Program> programs(std::begin(kPrograms), std::end(kPrograms));
    programs.insert(programs.end(), {twice(kPrograms[0], "arithmetic and shifts, twice"),
                                     twice(kPrograms[1], "loads, their overlap and stores, twice"), long_loop(),
                                     pointer_table_loop(), storing_page_loop(), forwarding_loop(), fused_loop(), kWrapProgram});
    programs.insert(programs.end(), std::begin(kAfterLoopPrograms), std::end(kAfterLoopPrograms));
    static const CPUState *s_cpu;
    static bool s_new_generation;
    static int s_events, s_unwritten; // events, and registers found behind their values
    s_cpu = &cpu;
    s_on_event = [] {
        ++s_events;
        for (uint32_t r = 1; r < 32; ++r) {
            const PGXPValue *v = pgxp_gpr_shadow(r);
            const PGXPScalar *sc = pgxp_gpr_scalar(r);
            s_unwritten += (pgxp_value_current(v) && v->native != s_cpu->gpr[r]) ||
                           (sc->generation == pgxp_test_generation() && sc->native != static_cast<int32_t>(s_cpu->gpr[r]));
        }
        if (s_new_generation)
            pgxp_invalidate_all();
    };
    tracked_ = true;
    for (const int cpu_mode : {1, 0}) // the straight runs are built once for each CPU mode
        for (const Program &p : programs)
            for (const auto &[period, new_generation] :
                 {std::pair{0u, false}, std::pair{3u, false}, std::pair{17u, false}, std::pair{3u, true},
                  std::pair{5u, true}}) {
                cpu_mode_ = cpu_mode;
                const std::string name = std::string(p.name) + ", a device event every " + std::to_string(period) +
                                         (new_generation ? ", each a new generation" : "") +
                                         (cpu_mode ? "" : ", CPU mode off");
                s_new_generation = new_generation;
                const Outcome full = run_program(p, false, false, UINT64_MAX, period);
                const std::vector<double> full_shadows = shadows();
                s_events = s_unwritten = 0;
                const Outcome fast = run_program(p, true, false, UINT64_MAX, period);
                EXPECT_EQ(0, std::memcmp(fast.gpr, full.gpr, sizeof fast.gpr)) << name;
                EXPECT_EQ(fast.cycles, full.cycles) << name;
                EXPECT_EQ(fast.device_events, full.device_events) << name;
                EXPECT_EQ(fast.device_steps, full.device_steps) << name; // serviced between the same words
                EXPECT_EQ(shadows(), full_shadows) << name;
                EXPECT_TRUE(period == 0 || s_events > 0 || full.cycles < period) << name;
                EXPECT_EQ(s_unwritten, 0) << name;
            }
    s_on_event = nullptr;
    pgxp_settings_reset();
}

// A branch run for the first time marks its word executed, a call out after
// which its delay slot takes the full step: the registers the loop wrote
// before it are written first, so that the slot's move reads the shadow of
// the loop's last sum and that shadow is not lost. The fast run starts with
// the program's words not yet executed (the full run before it marked them),
// so the loop's first turn marks its words and the branch at its exit is the
// only word its second turn marks.
TEST_F(FastStepTest, AFirstRunBranchsDelaySlotReadsTheShadowsTheLoopWrote)
{
    const Program &p = kAfterLoopPrograms[1];
    const uint32_t first = (kProgramCode & 0x1FFFFFu) >> 2; // the program's first word's index
    const auto executed = [](uint32_t word) { return (g_dirty_ram_exec_pc_bitmap[word >> 3] >> (word & 7)) & 1u; };
    tracked_ = true;
    const Outcome full = run_program(p, false);
    const std::vector<double> full_shadows = shadows();
    for (uint32_t word = first; word < first + p.words.size(); ++word)
        g_dirty_ram_exec_pc_bitmap[word >> 3] &= static_cast<uint8_t>(~(1u << (word & 7)));
    const Outcome fast = run_program(p, true);
    EXPECT_TRUE(executed(first + 3)); // the branch first run at the loop's exit
    EXPECT_EQ(0, std::memcmp(fast.gpr, full.gpr, sizeof fast.gpr));
    EXPECT_EQ(fast.cycles, full.cycles);
    EXPECT_EQ(shadows(), full_shadows);
    pgxp_settings_reset();
}

TEST_F(FastStepTest, ARewrittenWordRunsAsRewritten)
{
    // Rewritten by a guest store while it runs...
    const Program p = rewriting_program();
    const Outcome o = run_program(p, true);
    EXPECT_EQ(o.gpr[t1], 0x01010101u * t1 + 101);

    // ...and behind the bus's back between two runs, as a loaded state does.
    prepare(p);
    put(kCode + 16, {addiu(t1, t1, 1000)});
    put(kCode + 20, {nop()});
    run();
    EXPECT_EQ(cpu.gpr[t1], 0x01010101u * t1 + 2000);
}

TEST_F(FastStepTest, AWordADeviceRewritesWhileALoopRunsRunsAsRewritten)
{
    // Each event of the device rewrites the loop's adding word behind the
    // bus's back, as a transfer into RAM at device service may: the loop
    // must add the new amount from the next turn on, as under the full step.
    const Program p{"a loop whose adding word a device rewrites",
                    {lui(t0, 1), addiu(t1, t1, 3), addiu(t3, t3, 1), addiu(t0, t0, -1), bne(t0, zero, -4),
                     xor_(t4, t4, t1), jr(ra), nop()}};
    static uint32_t s_amount;
    s_on_event = [] { put(kProgramCode + 8, {addiu(t3, t3, static_cast<int16_t>(++s_amount))}); };
    for (const uint32_t period : {5u, 97u, 4099u}) {
        const std::string name = "a device event every " + std::to_string(period);
        s_amount = 1;
        const Outcome full = run_program(p, false, false, UINT64_MAX, period);
        s_amount = 1;
        const Outcome fast = run_program(p, true, false, UINT64_MAX, period);
        EXPECT_GT(s_amount, 2u) << name; // rewritten while it ran
        EXPECT_EQ(fast.pc, kRet) << name;
        EXPECT_EQ(0, std::memcmp(fast.gpr, full.gpr, sizeof fast.gpr)) << name;
        EXPECT_EQ(fast.cycles, full.cycles) << name;
        EXPECT_EQ(fast.device_events, full.device_events) << name;
        EXPECT_EQ(fast.insns, full.insns) << name;
    }
    s_on_event = nullptr;
}

// A plain run over a loop of one sequential step and one branch back, with
// the caller's transfer policy answering `accept` and counting its asks.
class PlainTransferTest : public FastStepTest {
protected:
    static int accept(void *context, uint32_t)
    {
        PlainTransferTest &self = *static_cast<PlainTransferTest *>(context);
        ++self.asked;
        return self.answer;
    }

    // The run, with an interrupt check due `attention` cycles after its start
    // (UINT64_MAX: none).
    InterpPlainRun run_loop(uint32_t max, uint32_t stop = 0, uint32_t steps_before = 0, int transfers = 1,
                            uint64_t attention = UINT64_MAX)
    {
        put(kCode, {addiu(t0, t0, 1), bne(t1, zero, -2), nop()});
        cpu.gpr[t1] = 1;
        return run_plain(max, stop, steps_before, transfers, attention);
    }

    // A plain run of the code at kCode, as run_loop's.
    InterpPlainRun run_plain(uint32_t max, uint32_t stop = 0, uint32_t steps_before = 0, int transfers = 1,
                             uint64_t attention = UINT64_MAX)
    {
        const InterpPlainLimits limits{(kCode & 0x1FFFFFFFu) >> 12, stop, max, 0, transfers, steps_before,
                                       accept, this};
        InterpPlainRun done{};
        const uint64_t deadline = psx_attention_cycle;
        psx_attention_cycle = attention == UINT64_MAX ? attention : now() + attention;
        psx_run_on_refresh();
        interp_run_plain(&cpu, kCode, &limits, &done);
        psx_attention_cycle = deadline;
        psx_run_on_refresh();
        return done;
    }

    int answer = 1;
    int asked = 0;
};

TEST_F(PlainTransferTest, BranchesThePolicyWouldFollowStayInTheRun)
{
    // The first turn's first executions call out, so the policy is asked
    // again after them; once the words are marked, a run that calls nothing
    // out asks about its one target once.
    for (const int expected_asks : {2, 1}) {
        asked = 0;
        const InterpPlainRun done = run_loop(10);
        EXPECT_EQ(done.steps, 10u);
        EXPECT_EQ(done.insns, 15u); // five branches with their delay slots
        EXPECT_EQ(done.next, kCode);
        EXPECT_EQ(done.last, static_cast<uint32_t>(INTERP_PLAIN_ACCEPTED));
        EXPECT_EQ(asked, expected_asks);
        EXPECT_EQ(cpu.pc, kCode);
    }
}

TEST_F(PlainTransferTest, ABranchThePolicyMustJudgeIsHandedBackTaken)
{
    struct Case {
        const char *name;
        int answer;
        uint32_t stop, steps_before;
        uint64_t attention;
        uint32_t steps;
        int asked;
    };
    const Case cases[] = {
        {"the policy says no", 0, 0, 0, UINT64_MAX, 2, 1},
        {"the target is the return address", 1, kCode, 0, UINT64_MAX, 2, 0},
        {"the step count reaches a multiple of 4096", 1, 0, 4096 - 4, UINT64_MAX, 4, 1},
        {"an interrupt check is due", 1, 0, 0, 0, 2, 0},
        // Each turn costs its three words: the tenth turn's branch reaches it.
        {"an interrupt check comes due after 30 cycles", 1, 0, 0, 30, 20, 1},
    };
    for (const Case &c : cases) {
        answer = c.answer;
        asked = 0;
        const InterpPlainRun done = run_loop(100, c.stop, c.steps_before, 1, c.attention);
        EXPECT_EQ(done.steps, c.steps) << c.name;
        EXPECT_EQ(done.last, static_cast<uint32_t>(INTERP_PLAIN_TRANSFER)) << c.name;
        EXPECT_EQ(done.next, kCode) << c.name;
        EXPECT_EQ(cpu.pc, kCode) << c.name;
        EXPECT_EQ(asked, c.asked) << c.name;
    }
}

TEST_F(PlainTransferTest, AStepLimitInsideALoopEndsTheRunAtThatStep)
{
    // Each turn: three sequential steps and the branch back with its slot.
    put(kCode, {addiu(t0, t0, 1), addiu(t0, t0, 1), addiu(t0, t0, 1), bne(t1, zero, -4), nop()});
    cpu.gpr[t1] = 1;
    for (const uint32_t max : {1u, 6u, 16u, 23u, 41u, 42u, 43u, 44u}) {
        const uint32_t turns = max / 4, rest = max % 4;
        const uint32_t before = cpu.gpr[t0];
        const uint64_t cycles = now();
        const InterpPlainRun done = run_plain(max);
        const std::string name = "a limit of " + std::to_string(max) + " steps";
        EXPECT_EQ(done.steps, max) << name;
        EXPECT_EQ(done.insns, 5 * turns + rest) << name;
        EXPECT_EQ(done.next, kCode + 4 * rest) << name;
        EXPECT_EQ(done.last, static_cast<uint32_t>(rest ? INTERP_PLAIN_SEQUENTIAL : INTERP_PLAIN_ACCEPTED)) << name;
        EXPECT_EQ(cpu.gpr[t0] - before, 3 * turns + rest) << name;
        EXPECT_EQ(now() - cycles, 5u * (turns + (rest ? 1 : 0))) << name; // each turn begun is charged whole
    }
}

TEST_F(PlainTransferTest, WithoutTransfersTheRunStopsBeforeTheBranch)
{
    const InterpPlainRun done = run_loop(100, 0, 0, 0);
    EXPECT_EQ(done.steps, 1u);
    EXPECT_EQ(done.next, kCode + 4);
    EXPECT_EQ(done.last, static_cast<uint32_t>(INTERP_PLAIN_SEQUENTIAL));
    EXPECT_EQ(asked, 0);
}

TEST_F(FastStepTest, AStepItDeclinesIsLeftUntouched)
{
    // A misaligned word load raises an address error in the full step only.
    cpu.gpr[t2] = kData + 2;
    put(kCode, {lw(t0, 0, t2)});
    const uint32_t before = cpu.gpr[t0];
    const uint64_t cycles = now();
    uint32_t next = 0;
    EXPECT_EQ(interp_step_fast(&cpu, kCode, fetch_word(kCode), &next), -1);
    EXPECT_EQ(cpu.gpr[t0], before);
    EXPECT_EQ(now(), cycles);
    EXPECT_EQ(next, 0u);
}

// Limits of a run of sequential steps on pc's page.
InterpPlainLimits sequential_limits(uint32_t pc, uint32_t stop, uint32_t max)
{
    return InterpPlainLimits{(pc & 0x1FFFFFFFu) >> 12, stop, max, 0, 0, 0, nullptr, nullptr};
}

TEST_F(FastStepTest, APlainRunStopsAtThePageEndAndAtTheReturnAddress)
{
    const uint32_t page_end = (kCode & ~0xFFFu) + 0x1000u;
    put(page_end - 8, {addiu(t0, t0, 1), addiu(t0, t0, 1), addiu(t0, t0, 1)});
    put(kCode, {addiu(t0, t0, 1), addiu(t0, t0, 1), addiu(t0, t0, 1), addiu(t0, t0, 1)});
    struct Case {
        const char *name;
        uint32_t pc, stop, max;
        uint32_t steps, next;
    };
    const Case cases[] = {
        {"the page end", page_end - 8, 0, 100, 2, page_end},
        {"the return address", kCode, kCode + 8, 100, 2, kCode + 8},
        {"the step limit", kCode, 0, 3, 3, kCode + 12},
    };
    // The first run marks the words executed; the second runs known code.
    for (const char *pass : {"first run", "known code"}) {
        for (const Case &c : cases) {
            const InterpPlainLimits limits = sequential_limits(c.pc, c.stop, c.max);
            InterpPlainRun done{};
            const uint32_t before = cpu.gpr[t0];
            interp_run_plain(&cpu, c.pc, &limits, &done);
            EXPECT_EQ(done.steps, c.steps) << c.name << ", " << pass;
            EXPECT_EQ(done.next, c.next) << c.name << ", " << pass;
            EXPECT_EQ(cpu.gpr[t0] - before, c.steps) << c.name << ", " << pass;
        }
    }
}

} // namespace
