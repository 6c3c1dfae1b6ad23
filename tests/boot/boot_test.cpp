// The translated open BIOS booted from the reset vector: it copies its
// kernel and shell, runs the shell once, and hands over to the translated
// boot test program (demo/tests/boot), which calls the kernel, takes
// interrupts through the kernel's handler, delivers events and switches
// between two guest threads. The scheduler loop runs everything; a dispatch
// hook ends the run when the BIOS reaches its idle loop after the program
// returned, and a cycle budget ends a run that hangs.
//
// Guest threads switch through the scheduler loop by default; CTest runs
// BootTest.* again in a process of its own with PSX_HLE_SCHEDULER=0, where
// they run on host fibers (VELMORANT_EXPECT_FIBERS says which is expected).
#include "boot_results.h"
#include "overlay/precise_slice.h"

#include "function_lockstep.h"
#include "openbios_boot.h"
#include "scoped_env.h"
#include "scratch_files.h"
#include "core/bios/bios_hle.h"
#include "core/exec/exec_internal.h"
#include "devices/sio/memcard.h"
#include "devices/sio/sio.h"
#include "devices/sio/sio_pad.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <zlib.h>

extern "C" {
extern const PsxBiosUnit OpenBIOS_unit;
extern const PsxBiosImage OpenBIOS_image;
}

namespace {

using namespace test_support;

constexpr uint64_t kCycleBudget = 60000000; // the whole boot and program take a few million
constexpr uint32_t kRa = 31, kSp = 29;

// "key = value" lines of the copy map, values hexadecimal.
std::map<std::string, uint32_t> read_copy_map(const std::string &path)
{
    std::map<std::string, uint32_t> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find(" = ");
        if (line.empty() || line[0] == '#' || eq == std::string::npos)
            continue;
        out[line.substr(0, eq)] = static_cast<uint32_t>(std::stoul(line.substr(eq + 3), nullptr, 16));
    }
    return out;
}

// The kernel's printf with flags, widths and precisions (boot.c); flags may
// follow the width, as in "%3-d".
constexpr const char *kFlagsLine = "boot test: [42] [42   ] [-0042] [+7] [ 7] [005] [     0ab] [0xff] [0XFF] [ab  ] "
                                   "[xy] [  q] [r  ] [   9] [9   ] [] [801f0000] [3000000000] [    s] [%] [7  ] [05  ]\n";

// The pad holds Start down (active low: bit 3 of the first button byte).
constexpr uint16_t kPadButtons = 0xFFF7;

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

bool expect_fibers()
{
    const char *v = std::getenv("VELMORANT_EXPECT_FIBERS");
    return v && v[0] == '1';
}

class BootTest : public OpenBiosBootTest {
protected:
    ExeFile exe_;
    std::map<std::string, uint32_t> copy_map_;
    test_files::ScratchDir cards_;

    void SetUp() override
    {
        OpenBiosBootTest::SetUp();
        if (HasFatalFailure())
            return;
        copy_map_ = read_copy_map(VELMORANT_OPENBIOS_COPYMAP);
        exe_ = read_exe_file(VELMORANT_BOOT_EXE);
        ASSERT_FALSE(exe_.payload.empty()) << VELMORANT_BOOT_EXE;

        // The program in RAM, registered as the text its translation was
        // made from, and announced in the hand-over block.
        std::memcpy(memory_get_ram_ptr() + exe_.load, exe_.payload.data(), exe_.payload.size());
        register_program_text(exe_.load, exe_.payload);
        hand_over(exe_.entry, exe_.gp);

        // A memory card in slot 1 only, and a digital pad in port 1.
        const memcard_binding binding = {nullptr, 1, nullptr, 0};
        memcard_init_slots(cards_.path().c_str(), &binding);
        sio_init();
        sio_connect_pad(0);
        sio_set_pad_state(kPadButtons);

        psx_devices_install(boot_serial_devices());
    }

    void TearDown() override
    {
        g_psx_precise_slice = 0;
        psx_bios_hle_configure(0, 0);
        memcard_init_slots(nullptr, nullptr);
        sio_init();
        OpenBiosBootTest::TearDown();
    }

    static uint32_t result(uint32_t index) { return ram_word(BOOT_RESULT_ADDRESS + 4 * index); }

    // Boots from the reset vector until the BIOS idles after the program.
    void boot()
    {
        run_from_reset(kCycleBudget);
        ASSERT_FALSE(boot_run().budget_hit) << "the boot did not reach the idle loop; TTY:\n" << tty_text();
        ASSERT_TRUE(boot_run().reached_idle);
    }

    void expect_program_results()
    {
        ASSERT_EQ(result(BOOT_R_DONE), BOOT_RESULT_DONE) << tty_text();
        EXPECT_EQ(result(BOOT_R_COUNT), static_cast<uint32_t>(BOOT_R_WORDS));

        EXPECT_EQ(result(BOOT_R_PRINTF), std::string("boot test: velmorant -42 0xbeef z\n").size());
        EXPECT_EQ(result(BOOT_R_PRINTF_FLAGS), std::string(kFlagsLine).size());
        EXPECT_EQ(result(BOOT_R_STRLEN), 9u);
        EXPECT_EQ(result(BOOT_R_MEMCPY_RET), 1u);
        EXPECT_EQ(result(BOOT_R_MEMCMP), 0u);
        EXPECT_EQ(result(BOOT_R_STRCMP), 1u);
        EXPECT_EQ(result(BOOT_R_TOUPPER), static_cast<uint32_t>('Q'));
        EXPECT_EQ(result(BOOT_R_MEMSET), 0x5A5A5A5Au);
        EXPECT_EQ(result(BOOT_R_STRCHR), 3u);
        EXPECT_EQ(result(BOOT_R_SETJMP_FIRST), 1u);
        EXPECT_EQ(result(BOOT_R_LONGJMP_VALUE), 7u);

        EXPECT_EQ(result(BOOT_R_EVENT_OPEN_OK), 1u);
        EXPECT_EQ(result(BOOT_R_TEST_BEFORE), 0u);
        EXPECT_EQ(result(BOOT_R_TEST_AFTER), 1u);
        EXPECT_EQ(result(BOOT_R_TEST_AGAIN), 0u);
        EXPECT_EQ(result(BOOT_R_CALLBACKS), 1u);
        EXPECT_EQ(result(BOOT_R_UNDELIVERED), 0u);
        EXPECT_EQ(result(BOOT_R_DISABLED), 0u);
        EXPECT_EQ(result(BOOT_R_CLOSED), 2u);

        EXPECT_EQ(result(BOOT_R_ENQ), 1u);
        EXPECT_EQ(result(BOOT_R_VBLANK_WAITS), 3u);
        // Three frames of a 0x8000-cycle root counter: about 17 a frame.
        EXPECT_GE(result(BOOT_R_TIMER_CALLBACKS), 30u);
        EXPECT_LE(result(BOOT_R_TIMER_CALLBACKS), 80u);
        // The hook sees every interrupt: each timer delivery and each vblank
        // (one delivery may carry both).
        EXPECT_GE(result(BOOT_R_HOOK_CALLS), result(BOOT_R_TIMER_CALLBACKS));
        EXPECT_LE(result(BOOT_R_HOOK_CALLS), result(BOOT_R_TIMER_CALLBACKS) + 4);
        EXPECT_LE(result(BOOT_R_VBLANK_LEFT), 1u);
        EXPECT_EQ(result(BOOT_R_DEQ), 1u);
        EXPECT_EQ(result(BOOT_R_CRITICAL), 1u);

        // With the kernel told to leave them alone, the vertical blank and
        // the root counter reach the program's handler at the custom exit.
        EXPECT_EQ(result(BOOT_R_SDK_CLEAR_OLD), 1u);
        EXPECT_EQ(result(BOOT_R_SDK_CLEAR_AGAIN), 0u);
        EXPECT_EQ(result(BOOT_R_SDK_CLEAR_BAD), 0u);
        EXPECT_GE(result(BOOT_R_SDK_VBLANKS), 3u);
        EXPECT_LE(result(BOOT_R_SDK_VBLANKS), 4u);
        EXPECT_GE(result(BOOT_R_SDK_TIMERS), 30u);

        EXPECT_EQ(result(BOOT_R_THREAD_HANDLE), 0xFF000001u);
        EXPECT_EQ(result(BOOT_R_CHANGES), 3u);
        ASSERT_EQ(result(BOOT_R_LOG_COUNT), 6u);
        const uint32_t log[] = {0xA0, 0xB0, 0xA1, 0xB1, 0xA2, 0xB2};
        for (uint32_t i = 0; i < 6; ++i)
            EXPECT_EQ(result(BOOT_R_LOG + i), log[i]) << "log entry " << i;
        EXPECT_EQ(result(BOOT_R_THREAD_SP_OK), 1u);
        EXPECT_EQ(result(BOOT_R_CLOSE_THREAD), 1u);

        EXPECT_NE(result(BOOT_R_B0_TABLE), 0u);
        EXPECT_EQ(result(BOOT_R_B0_PATCHED), result(BOOT_R_B0_TABLE) + 4);
        EXPECT_EQ(result(BOOT_R_B0_RESTORED), result(BOOT_R_B0_TABLE));

        // Start pressed: bit 11 of the button word, pad 2 none.
        EXPECT_EQ(result(BOOT_R_OLD_PAD_START), 1u);
        EXPECT_EQ(result(BOOT_R_OLD_PAD_REFUSED), 0u);
        EXPECT_EQ(result(BOOT_R_OLD_PAD_WORD), 0xFFFFF7FFu) << "active low; no pad in port 2";
        EXPECT_EQ(result(BOOT_R_OLD_PAD_GET), 0x0800u) << "Start, from B0:16";
        EXPECT_EQ(result(BOOT_R_OLD_PAD_AGAIN), 0x0800u) << "Start, after the program cleared the word";
        EXPECT_EQ(result(BOOT_R_PAD_FRAMES), 2u);
        EXPECT_EQ(result(BOOT_R_PAD_BUF1), 0xFFF74100u) << "status 0, digital, the button bytes";
        EXPECT_EQ(result(BOOT_R_PAD_BUF2), 0xFFu);

        EXPECT_EQ(result(BOOT_R_CARD_INFO), BOOT_CARD_EVENT(2u, 4u)) << "SwCARD EvSpNEW: just inserted";
        EXPECT_EQ(result(BOOT_R_CARD_INFO_AGAIN), BOOT_CARD_EVENT(2u, 1u));
        EXPECT_EQ(result(BOOT_R_CARD_READ), BOOT_CARD_EVENT(1u, 1u)) << "HwCARD EvSpIOE";
        EXPECT_EQ(result(BOOT_R_CARD_DIR), 0xA0u) << "a free directory frame";
        EXPECT_EQ(result(BOOT_R_CARD_WRITE), BOOT_CARD_EVENT(1u, 1u));
        EXPECT_EQ(result(BOOT_R_CARD_BACK), 1u);
        EXPECT_EQ(result(BOOT_R_CARD_EMPTY), BOOT_CARD_EVENT(1u, 3u)) << "HwCARD EvSpTIMOUT";
        EXPECT_EQ(result(BOOT_R_CARD_REFUSED), 0u);
        EXPECT_EQ(result(BOOT_R_CARD_STATUS), 1u);

        // A0:40 hooked: coprocessor unusable (coprocessor 3), bus error on
        // fetch, reserved instruction (opcode 0x1F), address error on fetch;
        // the program went on after each.
        EXPECT_EQ(result(BOOT_R_UNRESOLVED_CALLS), 4u);
        EXPECT_EQ(result(BOOT_R_UNRESOLVED_CODES), 11u | 6u << 8 | 10u << 16 | 4u << 24);
        EXPECT_EQ(result(BOOT_R_UNRESOLVED_EPCS), 0xFu);
        EXPECT_EQ(result(BOOT_R_UNRESOLVED_RESUMED), 0xFu);

        // The sector the program wrote is in the card's file.
        const test_files::Bytes file = test_files::read_bytes(cards_.path() / "card1.mcd");
        ASSERT_EQ(file.size(), MEMCARD_IMAGE_BYTES);
        for (uint32_t i = 0; i < 128; ++i)
            EXPECT_EQ(file[63 * 128 + i], BOOT_CARD_PATTERN(i)) << i;
        EXPECT_FALSE(std::filesystem::exists(cards_.path() / "card2.mcd"));
    }
};

TEST_F(BootTest, BiosBootsAndHandsOverToTheProgram)
{
    EXPECT_EQ(psx_hle_scheduler_enabled(), expect_fibers() ? 0 : 1);
    const uint64_t escapes_before = g_exec_stats.scheduler.escapes.total;
    boot();
    expect_program_results();

    const std::string tty = tty_text();
    EXPECT_EQ(tty.find("Velmorant open BIOS\n"), 0u) << tty;
    EXPECT_EQ(count_of(tty, "shell: nothing to show; continuing the boot\n"), 1u) << tty;
    EXPECT_NE(tty.find("boot: entering the program at 80010000\n"), std::string::npos) << tty;
    EXPECT_NE(tty.find(std::string("boot test: velmorant -42 0xbeef z\n") + kFlagsLine), std::string::npos) << tty;
    EXPECT_NE(tty.find("boot test: done\n"), std::string::npos) << tty;
    EXPECT_NE(tty.find("boot: the program returned 42; idling\n"), std::string::npos) << tty;
    EXPECT_EQ(tty.find("kernel:"), std::string::npos) << tty;

    // The thread switches went through the scheduler loop, or stayed on
    // host fibers.
    if (expect_fibers()) {
        EXPECT_EQ(g_exec_stats.scheduler.escapes.total, escapes_before);
        EXPECT_NE(psx_find_host_thread(ram_word(0x80000110u) + PSX_TCB_SIZE), nullptr);
    } else {
        EXPECT_GE(g_exec_stats.scheduler.escapes.total - escapes_before, 6u);
    }
}

// The same program run by the interpreter (forced above the kernel area):
// the same results, the exceptions its A0:40 hook reports among them.
TEST_F(BootTest, TheProgramInterpretedGivesTheSameResults)
{
    const ScopedEnv interpreted("PSX_FORCE_INTERP", "1");
    const uint64_t insns = g_dirty_ram_insns_run;
    boot();
    expect_program_results();
    EXPECT_GT(g_dirty_ram_insns_run - insns, 100000u) << "the interpreter ran the program";
    EXPECT_NE(tty_text().find("boot: the program returned 42; idling\n"), std::string::npos) << tty_text();
}

// The same program translated with slicing on and a margin of a root
// counter period: every block while an interrupt is near runs in the
// interpreter and takes it at the exact instruction, with the same results.
// The program's SDK section starts while delivery still holds interrupts
// back after one nobody acknowledged: the sliced run waits that out.
TEST_F(BootTest, TheProgramSlicedGivesTheSameResults)
{
    const ScopedEnv margin("PSX_PRECISE_MARGIN", "32768");
    const uint64_t fired = g_slice_fired, taken = g_slice_irq_taken;
    const uint64_t delivered = g_exec_stats.delivery.delivered;
    g_psx_precise_slice = 1;
    boot();
    g_psx_precise_slice = 0;
    expect_program_results();
    EXPECT_GT(g_slice_fired - fired, 0u);
    EXPECT_GT(g_slice_irq_taken - taken, 0u) << "an interrupt was taken inside a slice";
    // An interrupt the check held back is no interrupt taken: the slice went
    // on instead of ending at once, over and over, with no guest time passing.
    EXPECT_LE(g_slice_irq_taken - taken, g_exec_stats.delivery.delivered - delivered);
}

// Function lockstep over the whole program: every compiled function the
// dispatcher enters, recorded access by access, replayed through the
// interpreter from the same registers and compared, finds no divergence.
TEST_F(BootTest, FunctionLockstepFindsNoDivergenceInTheProgram)
{
    const FunctionLockstep lockstep = run_under_function_lockstep([&] { boot(); });
    expect_program_results();
    EXPECT_GT(lockstep.record.segments_checked, 100u) << "functions were replayed and compared";
    EXPECT_EQ(lockstep.record.found, 0u) << lockstep.json;
}

// The program's computation under a root counter: each interrupt's pc as
// the interrupt hook finds it in EPC. With every block sliced the
// interrupts land at the instructions where the interpreter takes them (and
// translated code, which charges each block as they do), and the three runs
// compute the result the host computes.
TEST_F(BootTest, SlicedInterruptsLandWhereTheInterpreterTakesThem)
{
    struct Run {
        uint32_t work, count;
        std::vector<uint32_t> pcs;
    };
    auto ticks = [&] {
        Run r{result(BOOT_R_TICK_WORK), result(BOOT_R_TICK_COUNT), {}};
        for (uint32_t i = 0; i < BOOT_TICK_PCS; ++i)
            r.pcs.push_back(result(BOOT_R_TICK_PCS + i));
        return r;
    };
    boot();
    const Run translated = ticks();
    Run sliced, interpreted;
    uint64_t fired = 0;
    {
        const ScopedEnv always("PSX_PRECISE_ALWAYS", "1");
        fired = g_slice_fired;
        g_psx_precise_slice = 1;
        boot();
        g_psx_precise_slice = 0;
        sliced = ticks();
    }
    {
        const ScopedEnv interp("PSX_FORCE_INTERP", "1");
        boot();
        interpreted = ticks();
    }
    uint32_t a = 1, b = 0;
    for (uint32_t i = 0; i < 4000; ++i) {
        a = a * 1103515245u + 12345u;
        b = (a & 0x10000u) ? (b + (a >> 16)) ^ i : b * 3u + i;
    }
    for (const Run *r : std::initializer_list<const Run *>{&translated, &sliced, &interpreted}) {
        EXPECT_EQ(r->work, a ^ b);
        EXPECT_GE(r->count, static_cast<uint32_t>(BOOT_TICK_PCS));
    }
    EXPECT_EQ(sliced.pcs, interpreted.pcs);
    EXPECT_EQ(translated.pcs, interpreted.pcs) << "every path charges the same cycles for each block";
    const std::set<uint32_t> distinct(interpreted.pcs.begin(), interpreted.pcs.end());
    EXPECT_GT(distinct.size(), 1u) << "the interrupts land in different blocks of the loop";
    for (uint32_t pc : interpreted.pcs)
        EXPECT_GE(pc, 0x80010000u) << "inside the program";
    EXPECT_GT(g_slice_fired - fired, 0u) << "the sliced run sliced";
}

TEST_F(BootTest, KernelCodeRunsNativelyWhileItMatchesTheRom)
{
    uint64_t before[8], after[8];
    psx_kernel_bless_stats(before);
    boot();
    expect_program_results();
    psx_kernel_bless_stats(after);
    EXPECT_EQ(after[0], OpenBIOS_psx_bios_backend.kernel_body_count);
    EXPECT_GT(after[1], 20u); // bodies found equal to the ROM and run natively
    EXPECT_EQ(after[2], 0u);  // none refused now: the changed word was put back
    EXPECT_GT(after[3] - before[3], 300u);
    EXPECT_GE(after[5] - before[5], 2u); // the program's two stores into GetB0Table
    EXPECT_EQ(after[6], 0u);             // no patch ranges

    // A changed byte in a body refuses its keys until the byte is back.
    const uint32_t strlen_key = ram_word(0x200 + 4 * 0x1B);
    ASSERT_TRUE(strlen_key >= 0x500 && strlen_key < 0x4BA0);
    EXPECT_EQ(psx_kernel_bless_dispatchable(strlen_key), 1);
    const uint8_t old = static_cast<uint8_t>(psx_read_byte(strlen_key + 1));
    psx_write_byte(strlen_key + 1, old ^ 0x40);
    EXPECT_EQ(psx_kernel_bless_dispatchable(strlen_key), 0);
    psx_write_byte(strlen_key + 1, old);
    EXPECT_EQ(psx_kernel_bless_dispatchable(strlen_key), 1);
}

TEST_F(BootTest, BootSkipSkipsTheShellOnce)
{
    psx_bios_hle_configure(0, 1);
    ASSERT_EQ(psx_bios_hle_boot_skip_enabled(), 1);
    const uint64_t seq = psx_hle_ring_seq();
    boot();
    expect_program_results();
    std::string tty = tty_text();
    EXPECT_EQ(count_of(tty, "shell:"), 0u) << tty;
    EXPECT_NE(tty.find("boot: the program returned 42; idling\n"), std::string::npos) << tty;
    bool skipped = false;
    for (uint64_t s = seq; s < psx_hle_ring_seq(); ++s) {
        const PsxHleRecord *r = psx_hle_ring_entry(s);
        if (r && r->route == PSX_HLE_ROUTE_BOOT_SKIP) {
            EXPECT_FALSE(skipped) << "skipped twice";
            skipped = true;
            EXPECT_EQ(r->vec, 0x30000u);
        }
    }
    EXPECT_TRUE(skipped);

    // Once only: entered again, the shell runs.
    cpu.gpr[kRa] = 0;
    cpu.gpr[kSp] = 0x801FFF00u;
    psx_dispatch(&cpu, 0x80030000u);
    tty = tty_text();
    EXPECT_EQ(count_of(tty, "shell: nothing to show; continuing the boot\n"), 1u) << tty;
}

// ---- The unit itself ----

TEST(BootUnit, TableIsSortedAndKernelBodiesHoldTheirKeys)
{
    const PsxBiosUnit &u = OpenBIOS_unit;
    ASSERT_GT(u.row_count, 100u);
    std::set<uint32_t> kernel_keys;
    for (uint32_t i = 0; i < u.row_count; ++i) {
        if (i) {
            EXPECT_LT(u.table[i - 1].key, u.table[i].key);
        }
        const uint32_t k = u.table[i].key;
        EXPECT_TRUE((k >= u.kernel_lo && k < u.kernel_hi) || (k >= 0x1FC00000u && k < 0x1FC80000u)) << std::hex << k;
        if (k >= u.kernel_lo && k < u.kernel_hi)
            kernel_keys.insert(k);
    }
    const PsxBiosBackend &b = OpenBIOS_psx_bios_backend;
    ASSERT_EQ(b.kernel_body_count, kernel_keys.size());
    auto key = kernel_keys.begin();
    for (uint64_t i = 0; i < b.kernel_body_count; ++i, ++key) {
        const PsxKernelBody &body = b.kernel_bodies[i];
        EXPECT_EQ(body.key, *key);
        EXPECT_LE(body.body_start, body.key);
        EXPECT_LT(body.key, body.body_end);
        EXPECT_GE(body.body_start, u.kernel_lo);
        EXPECT_LE(body.body_end, u.kernel_hi);
    }
    EXPECT_EQ(b.patch_range_count, 0u);
    EXPECT_EQ(b.image, &OpenBIOS_image);
}

TEST(BootUnit, DescriptorMatchesTheImageAndTheCopyMap)
{
    const Bytes rom = read_file(VELMORANT_OPENBIOS_IMAGE);
    ASSERT_EQ(rom.size(), 0x80000u);
    const auto map = read_copy_map(VELMORANT_OPENBIOS_COPYMAP);
    const PsxBiosImage &img = OpenBIOS_image;
    EXPECT_EQ(img.size, 0x80000u);
    EXPECT_EQ(img.crc32, static_cast<uint32_t>(crc32(0, rom.data(), static_cast<uInt>(rom.size()))));
    uint32_t sum = 0;
    for (size_t i = 0; i < rom.size(); i += 4)
        sum += le32(&rom[i]);
    EXPECT_EQ(img.image_wordsum, sum);
    ASSERT_NE(img.sha256, nullptr);
    EXPECT_EQ(std::string(img.sha256).size(), 64u);
    EXPECT_EQ(std::string(img.sha256).find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_STREQ(img.image_id, "OPENBIOS");
    EXPECT_EQ(img.bundled, 1u);
    EXPECT_EQ(img.kbless_ram_lo, map.at("kbless_ram_lo"));
    EXPECT_EQ(img.kbless_ram_hi, map.at("kbless_ram_hi"));
    EXPECT_EQ(img.kbless_rom_off, map.at("kbless_rom_off"));
    EXPECT_EQ(img.shell_entry_phys, map.at("shell_entry_phys"));
    EXPECT_EQ(img.deliver_event_ret, map.at("deliver_event_ret"));
    EXPECT_EQ(OpenBIOS_unit.kernel_rom_phys, 0x1FC00000u + map.at("kbless_rom_off"));
    EXPECT_EQ(OpenBIOS_unit.shell_rom_phys, 0x1FC00000u + map.at("shell_rom_off"));

    // The word sum is the one the bus computes for the loaded image.
    memory_init(VELMORANT_OPENBIOS_IMAGE);
    EXPECT_EQ(memory_get_bios_checksum(), img.image_wordsum);
}

TEST(BootUnit, IsTheProgramsOnlyBuiltInBackend)
{
    EXPECT_EQ(psx_bios_builtin_registry_count, 1u);
    EXPECT_EQ(psx_bios_builtin_registry[0], &OpenBIOS_psx_bios_backend);
    EXPECT_EQ(psx_bios_find("OPENBIOS"), &OpenBIOS_psx_bios_backend);
}

} // namespace
