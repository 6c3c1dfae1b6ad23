// Every disc title the tree builds, booted by the translated open BIOS from
// the reset vector, runs alike translated and interpreted: each boots twice
// (its translation loaded, then every word of RAM above the kernel area
// interpreted) with the same pad presses at the same vertical blanks, and
// after the same number of frames the CPU, COP0, the GTE, RAM, the
// scratchpad, VRAM, SPU RAM, the I/O writes in order with their clock, what
// it printed and the guest clock must be equal.
//
// The titles are listed in VELMORANT_DIFFTEST_TITLES (a file, one title a
// line: name, program, cue sheet, translation library, frames, separated by
// '|'). A title without a disc ("-") is a program the BIOS enters from its
// hand-over block; 0 frames run until the BIOS idles after the program.
#include "batch.h"
#include "machine_state.h"

#include "drive_eject.h"
#include "openbios_boot.h"
#include "scoped_env.h"
#include "scratch_files.h"

#include "core/bus/code_tracking_internal.h"
#include "core/exec/host_hooks.h"
#include "core/time/interrupts.h"
#include "devices/cdrom/cdrom.h"
#include "devices/sio/memcard.h"
#include "devices/sio/sio.h"
#include "devices/sio/sio_pad.h"
#include "devices/spu/spu.h"
#include "gpu/gpu_ports.h"
#include "overlay/interp.h"
#include "overlay/lockstep.h"
#include "overlay/overlay_internal.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using difftest::MachineState;
using namespace test_support;

// Far more than any title's frames take.
constexpr uint64_t kBudget = 20000000000ull;

struct Title {
    std::string name, exe, cue, library;
    uint64_t frames = 0;
};

std::vector<Title> titles()
{
    std::vector<Title> out;
    std::ifstream in(VELMORANT_DIFFTEST_TITLES);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Title t;
        std::string frames;
        if (std::getline(fields, t.name, '|') && std::getline(fields, t.exe, '|') &&
            std::getline(fields, t.cue, '|') && std::getline(fields, t.library, '|') &&
            std::getline(fields, frames, '|'))
            t.frames = std::stoull(frames);
        if (!t.library.empty())
            out.push_back(t);
    }
    return out;
}

// The pads' script: which buttons port 1 holds from which frame on (active
// low), the same for every title.
struct PadStep {
    uint64_t frame;
    uint16_t buttons;
};
constexpr PadStep kPadScript[] = {
    {0, 0xFFFF},  {40, 0xFFDF}, {70, 0xFFBF}, {90, 0xBFFF}, {100, 0xFFFF}, {130, 0xFFF7},
    {140, 0xFF7F}, {170, 0xDFFF}, {180, 0xFFFF}, {220, 0xFFEF}, {260, 0xFFFF},
};

struct TitleRun {
    uint64_t frames = 0;
    uint64_t first_vblank = 0; // g_vblank_raise_count at the boot
    uint16_t pad = 0xFFFF;
    std::vector<difftest::IoWrite> *io = nullptr;
};
TitleRun s_run;

void log_io_write(uint32_t phys, uint32_t value, uint32_t size)
{
    if (s_run.io)
        s_run.io->push_back({phys, value, size, psx_get_cycle_count()});
}

// Checked as guest time passes: the pad script, and the end after the
// title's frames.
bool frames_done()
{
    const uint64_t frame = g_vblank_raise_count - s_run.first_vblank;
    uint16_t pad = 0xFFFF;
    for (const PadStep &step : kPadScript)
        if (frame >= step.frame)
            pad = step.buttons;
    if (pad != s_run.pad)
        sio_set_pad_state(s_run.pad = pad);
    return s_run.frames && frame >= s_run.frames;
}

class TitlesDiffTest : public OpenBiosBootTest {
protected:
    void TearDown() override
    {
        difftest::batch_unload();
        psx_devices_install(nullptr);
        memcard_init_slots(nullptr, nullptr);
        sio_init();
        eject_cdrom();
        OpenBiosBootTest::TearDown();
    }

    // Boots the title from the reset vector for its frames.
    MachineState boot(const Title &title, const ExeFile &exe, bool interpreted)
    {
        ScopedEnv force("PSX_FORCE_INTERP", interpreted ? "1" : nullptr);
        const std::string failure = boot_bring_up(cpu);
        EXPECT_TRUE(failure.empty()) << failure;
        psx_guest_tty_reset();
        g_psx_func_override_hook = boot_stop_at_idle;
        power_on_disc_devices();
        g_overlay = overlay_power_on_state();
        interp_decode_cache_reset();
        ls_reset();
        dirty_ram_reset_for_boot();
        dirty_ram_forget_text_image();
        if (!interpreted)
            register_program_text(exe.load, exe.payload);
        // A blank memory card in slot 1 for every boot.
        test_files::ScratchDir cards;
        const memcard_binding binding = {nullptr, 1, nullptr, 0};
        memcard_init_slots(cards.path().c_str(), &binding);
        sio_init();
        if (title.cue == "-") {
            // The program in RAM, announced in the BIOS's hand-over block.
            std::memcpy(memory_get_ram_ptr() + exe.load, exe.payload.data(), exe.payload.size());
            hand_over(exe.entry, exe.gp);
            psx_devices_install(boot_serial_devices());
        } else {
            psx_devices_install(boot_disc_devices());
            cdrom_init(title.cue.c_str());
        }
        sio_connect_pad(0);
        s_run = TitleRun{};
        s_run.frames = title.frames;
        s_run.first_vblank = g_vblank_raise_count;
        sio_set_pad_state(s_run.pad);

        MachineState state;
        const PsxHostHooks saved = g_psx_host;
        g_psx_host.debug_trace_mmio_write = log_io_write;
        s_run.io = &state.io;
        const uint64_t insns = g_dirty_ram_insns_run, compiled = difftest::compiled_runs();
        boot_run().stop_when = frames_done;
        run_from_reset(kBudget);
        s_run.io = nullptr;
        g_psx_host = saved;
        memcard_init_slots(nullptr, nullptr);
        state.finished = boot_run().stopped || boot_run().reached_idle;
        state.interpreted_insns = g_dirty_ram_insns_run - insns;
        state.compiled_runs = difftest::compiled_runs() - compiled;
        difftest::capture(cpu, &state);
        // The run stops inside a device service: no pc to compare.
        state.cpu.pc = 0;
        state.vram.assign(gpu_get_vram(), gpu_get_vram() + gpu_get_vram_bytes());
        state.spu_ram.assign(spu_get_ram(), spu_get_ram() + spu_get_ram_bytes());
        state.tty = tty_text();
        return state;
    }
};

TEST_F(TitlesDiffTest, TreeTitlesRunAlikeTranslatedAndInterpreted)
{
    const std::vector<Title> list = titles();
    ASSERT_FALSE(list.empty()) << "no titles listed in " << VELMORANT_DIFFTEST_TITLES;
    for (const Title &title : list) {
        SCOPED_TRACE(title.name);
        const ExeFile exe = read_exe_file(title.exe);
        ASSERT_FALSE(exe.payload.empty()) << title.exe;
        const std::string error = difftest::library_load(title.library);
        ASSERT_TRUE(error.empty()) << error;
        interp_decode_cache_reset();
        const MachineState translated = boot(title, exe, false);
        const MachineState interpreted = boot(title, exe, true);
        difftest::batch_unload();
        ASSERT_TRUE(translated.finished) << "the translated boot did not reach its end\n" << translated.tty;
        ASSERT_TRUE(interpreted.finished) << "the interpreted boot did not reach its end\n" << interpreted.tty;
        EXPECT_GT(translated.compiled_runs, 0u) << "the translated boot ran compiled code";
        EXPECT_EQ(interpreted.compiled_runs, 0u) << "the interpreted boot ran none";
        EXPECT_EQ(difftest::compare(translated, interpreted), "");
    }
}

} // namespace
