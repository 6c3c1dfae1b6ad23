/*
 * Loads a PS-X EXE into guest RAM, runs it on the fixture's CPU and compares what it leaves in
 * memory with expected values. Runs are bounded by a budget posing as a device: run() or guarded()
 * sets the budget and arms the guard, the device's advance callback counts cycles down, and at
 * zero it leaves through the scheduler's escape or a longjmp. The guard state is static because
 * the callbacks take no context, so one run at a time can be guarded. A program must be loaded
 * before it is run or registered as text.
 */
#include "guest_program.h"

#include "guest_test.h"

#include "core/bus/code_tracking.h"
#include "core/bus/code_tracking_internal.h"
#include "core/bus/psx_memory.h"
#include "core/exec/exec_internal.h"
#include "core/time/cycles.h"
#include "core/time/interrupts.h"
#include "devices/dma/dma.h"
#include "gpu/gpu_ports.h"
#include "gpu/gr_dispatch.h"
#include "overlay/dirty_ram.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace test_support {

namespace {

constexpr uint32_t kHeaderBytes = 0x800;
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kRamMask = 0x001FFFFFu;       // 2 MiB of main RAM
constexpr uint32_t kRamMirrorsEnd = 0x00800000u; // mirrored four times

// The host copy of a guest word of main RAM (any segment, any of its
// mirrors); an address outside it is the test's fault, not a host read.
uint8_t *main_ram_at(uint32_t address)
{
    const uint32_t physical = address & kPhysMask;
    // 0xA0200010 becomes physical 0x00200010, a mirror, and lands at offset 0x10. The last
    // accepted offset is 0x1FFFFC, because all four bytes must lie inside RAM.
    if (physical >= kRamMirrorsEnd || (physical & kRamMask) > kRamMask - 3) {
        ADD_FAILURE() << "0x" << std::hex << address << " is no word of main RAM";
        return nullptr;
    }
    return memory_get_ram_ptr() + (physical & kRamMask);
}

uint32_t le32(const uint8_t *p)
{
    // The top byte is cast first, since shifting it as a signed int could reach the sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// ---- The runaway guard: a device whose only event is the end of the budget ----
// Inside the scheduler loop the guard ends the run with the loop's own
// escape; around a direct call it jumps back to the caller.
enum class Guard { Off, Scheduler, Jump };
Guard s_guard = Guard::Off;
uint64_t s_budget_left = 0;
bool s_budget_hit = false;
// Valid only while guarded(), which fills it, is still on the stack.
std::jmp_buf s_guard_jump;

// With the guard off or more than 32 bits of budget left it answers the largest value. A spent
// budget gives 1, never 0.
uint32_t budget_horizon()
{
    if (s_guard == Guard::Off || s_budget_left > 0xFFFFFFFFu)
        return 0xFFFFFFFFu;
    return s_budget_left ? static_cast<uint32_t>(s_budget_left) : 1;
}

void budget_advance(uint32_t cycles)
{
    if (s_guard == Guard::Off)
        return;
    // Stops at zero instead of wrapping: 100 left and 130 elapsed gives 0.
    s_budget_left = cycles >= s_budget_left ? 0 : s_budget_left - cycles;
    // The hit flag lets the guard fire once per run; later advances fall out here.
    if (s_budget_left != 0 || s_budget_hit)
        return;
    s_budget_hit = true;
    // This branch relies on the escape not returning, since the jump buffer below is filled only
    // in Jump mode.
    if (s_guard == Guard::Scheduler) {
        g_exec.scheduler.escape.kind = PSX_SCHED_RUN_OVER;
        psx_scheduler_escape();
    }
    std::longjmp(s_guard_jump, 1);
}

// The null slot is where the DMA entry below names its deliverable interrupt; the budget has none.
// The number in each table must match the length of its array.
const PsxDeviceService kBudgetDevice[] = {{"budget", budget_horizon, nullptr, budget_advance}};
const PsxDeviceTable kBudgetTable = {nullptr, kBudgetDevice, 1};
const PsxDeviceService kDmaBudgetDevices[] = {
    {"dma", dma_cycles_to_internal_event, dma_cycles_to_deliverable_irq, dma_advance},
    {"budget", budget_horizon, nullptr, budget_advance},
};
const PsxDeviceTable kDmaBudgetTable = {nullptr, kDmaBudgetDevices, 2};

} // namespace

ExeImage read_exe(const std::string &path)
{
    ExeImage exe;
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), "PS-X EXE", 8) != 0) {
        ADD_FAILURE() << path << " is not a PS-X EXE";
        return exe;
    }
    exe.entry = le32(&bytes[0x10]);
    exe.gp = le32(&bytes[0x14]);
    // Any segment is turned into KSEG0: 0x00010000 and 0xA0010000 both become 0x80010000.
    exe.load = (le32(&bytes[0x18]) & kPhysMask) | 0x80000000u;
    const uint32_t size = le32(&bytes[0x1C]);
    exe.stack = le32(&bytes[0x30]);
    // On this failure the header fields are already filled; the empty payload is what tells
    // load_program() to refuse.
    if (kHeaderBytes + size > bytes.size()) {
        ADD_FAILURE() << path << ": image size runs past the file";
        return exe;
    }
    exe.payload.assign(bytes.begin() + kHeaderBytes, bytes.begin() + kHeaderBytes + size);
    return exe;
}

void GuestProgramTest::SetUp()
{
    DispatchTest::SetUp();
    install_budget_device();
}

// Needs load_program() first, and is meant for one call per test: a second call would save the
// raised floor as the original, and TearDown would restore that.
void GuestProgramTest::keep_translated_text()
{
    const uint32_t phys = exe_.phys();
    dirty_ram_register_text_image(phys, exe_.payload.data(), exe_.size());
    saved_floor_ = g_overlay_region_floor;
    saved_text_lo_ = g_text_image_lo;
    text_kept_ = true;
    g_text_image_lo = phys;
    // The end is rounded up to a 4 KiB page: 0x10000 plus 0x1234 bytes gives 0x12000. The floor is
    // only raised, never lowered.
    const uint32_t end = (phys + exe_.size() + 0xFFFu) & ~0xFFFu;
    if (g_overlay_region_floor < end)
        g_overlay_region_floor = end;
}

void GuestProgramTest::TearDown()
{
    if (text_kept_) {
        // The image dies with the fixture: forget it.
        dirty_ram_forget_text_image();
        g_overlay_region_floor = saved_floor_;
        g_text_image_lo = saved_text_lo_;
        text_kept_ = false;
    }
    s_guard = Guard::Off;
    psx_devices_install(nullptr);
    DispatchTest::TearDown();
}

void GuestProgramTest::start_gpu_and_dma()
{
    gr_install(nullptr, GR_SOFTWARE);
    gr_set_scale(1);
    gpu_set_power_on_video_mode(0);
    gpu_init();
    dma_install_device_ports(nullptr);
    dma_init();
}

void GuestProgramTest::stop_gpu_and_dma()
{
    dma_init();
    gpu_init();
}

void GuestProgramTest::install_budget_device()
{
    psx_devices_install(&kBudgetTable);
}

void GuestProgramTest::install_dma_and_budget_devices()
{
    psx_devices_install(&kDmaBudgetTable);
}

void GuestProgramTest::install_timers_and_budget_devices()
{
    // Filled here, not at static initialisation: the timers' entry is
    // another unit's object.
    static PsxDeviceService devices[2];
    // Static, because the installer receives only a pointer and the table has to outlive this
    // call.
    static const PsxDeviceTable table = {nullptr, devices, 2};
    devices[0] = psx_timers_device;
    devices[1] = {"budget", budget_horizon, nullptr, budget_advance};
    psx_devices_install(&table);
}

void GuestProgramTest::install_console_and_budget_devices()
{
    static PsxDeviceService devices[5];
    static const PsxDeviceTable table = {interrupts_service_scheduled_events, devices, 5};
    devices[0] = {"dma", dma_cycles_to_internal_event, dma_cycles_to_deliverable_irq, dma_advance};
    devices[1] = psx_timers_device;
    devices[2] = psx_vblank_device;
    devices[3] = psx_spu_sample_device;
    devices[4] = {"budget", budget_horizon, nullptr, budget_advance};
    psx_devices_install(&table);
}

// An image of zero bytes also counts as not loaded.
bool GuestProgramTest::load_program(const std::string &path)
{
    exe_ = read_exe(path);
    if (exe_.payload.empty())
        return false;
    std::memcpy(memory_get_ram_ptr() + exe_.phys(), exe_.payload.data(), exe_.payload.size());
    return true;
}

bool GuestProgramTest::run(uint32_t a0, uint32_t a1)
{
    return run(exe_, a0, a1);
}

// Sets only the registers a program needs at entry (a0, a1, gp, sp and ra); the others keep what
// an earlier run left in them.
bool GuestProgramTest::run(const ExeImage &exe, uint32_t a0, uint32_t a1)
{
    cpu.pc = exe.entry;
    cpu.gpr[4] = a0;
    cpu.gpr[5] = a1;
    cpu.gpr[28] = exe.gp;
    cpu.gpr[29] = exe.stack;
    cpu.gpr[31] = 0;
    // Budget and flag are set before the guard is armed, so a spent budget from the last run
    // cannot end this one.
    s_budget_left = kCycleBudget;
    s_budget_hit = false;
    s_guard = Guard::Scheduler;
    psx_scheduler_run(&cpu);
    s_guard = Guard::Off;
    return !s_budget_hit;
}

// When the budget runs out, body is left by longjmp, which runs no destructors, so body must not
// hold objects that need them.
bool GuestProgramTest::guarded(void (*body)(CPUState *cpu, uint32_t arg), uint32_t arg, uint64_t budget)
{
    s_budget_left = budget;
    s_budget_hit = false;
    s_guard = Guard::Jump;
    // setjmp gives 0 on the direct call and 1 after the jump, so body is not entered again.
    if (setjmp(s_guard_jump) == 0)
        body(&cpu, arg);
    s_guard = Guard::Off;
    if (s_budget_hit) {
        // Abandoned frames: put the dispatcher and the clock back in order.
        g_psx_dispatch_depth = 0;
        g_psx_call_bail = 0;
        psx_cycles_reset_for_boot();
    }
    return !s_budget_hit;
}

// The guest's result block holds the word count at offset 0, the done marker at 4 and the results
// from 8, so result 2 sits at 16. The host function fills its own buffer of GUEST_RESULT_MAX words
// and returns its count.
void GuestProgramTest::expect_same_as_host(uint32_t which, ProgramFn host)
{
    ASSERT_TRUE(run(which)) << "the guest program did not finish within the cycle budget";
    EXPECT_EQ(guest_word(GUEST_RESULT_ADDRESS + 4), GUEST_RESULT_DONE);
    const uint32_t count = guest_word(GUEST_RESULT_ADDRESS);

    std::vector<uint32_t> expected(GUEST_RESULT_MAX, 0);
    const uint32_t host_count = host(expected.data());
    ASSERT_EQ(count, host_count);
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(guest_word(GUEST_RESULT_ADDRESS + 8 + 4 * i), expected[i]) << "result word " << i;
    // A pc of 0 shows that the program returned through the ra that run() had set to 0.
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(cpu.gpr[0], 0u);
    EXPECT_EQ(cpu.gpr[2], count) << "main's return value in v0";
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

void GuestProgramTest::expect_division_edge_cases()
{
    ASSERT_TRUE(run(GUEST_PROG_MULDIV));
    const uint32_t count = guest_word(GUEST_RESULT_ADDRESS);
    ASSERT_GE(count, 12u);
    // The eight edge words sit before the last four of the program.
    const uint32_t first = GUEST_RESULT_ADDRESS + 8 + 4 * (count - 12);
    EXPECT_EQ(guest_word(first + 0), 0x80000000u); // INT_MIN / -1: quotient INT_MIN
    EXPECT_EQ(guest_word(first + 4), 0u);          // remainder 0
    EXPECT_EQ(guest_word(first + 8), 0xFFFFFFFFu); // 42 / 0: -1
    EXPECT_EQ(guest_word(first + 12), 42u);        // remainder: the dividend
    EXPECT_EQ(guest_word(first + 16), 1u);         // -42 / 0: 1
    EXPECT_EQ(guest_word(first + 20), static_cast<uint32_t>(-42));
    EXPECT_EQ(guest_word(first + 24), 0xFFFFFFFFu); // DIVU by 0
    EXPECT_EQ(guest_word(first + 28), 0x80000000u);
}

// A bad address fails the test and reads as 0.
uint32_t GuestProgramTest::guest_word(uint32_t address)
{
    const uint8_t *p = main_ram_at(address);
    return p ? le32(p) : 0;
}

void GuestProgramTest::put_guest_word(uint32_t address, uint32_t value)
{
    uint8_t *p = main_ram_at(address);
    if (!p)
        return;
    // Stored low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace test_support
