// The crash report and the fatal halt: the report's layout, guest memory
// windows and escaping; fatal stops, host faults, fatal signals and the
// soft exits, each in a process of its own, leave files that parse.
#include "bus_fixture.h"
#include "report_files.h"

#include "core/base/fatal.h"
#include "core/exec/crash_report_internal.h"
#include "core/exec/exec_state.h"
#include "core/exec/host_hooks.h"
#include "core/exec/report_hooks.h"
#include "host/startup/console_wiring.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace {

using report_files::Json;
using report_files::WorkingFolder;
using report_files::files_named;
using report_files::keys_of;
using report_files::read_json;
using report_files::read_text;

// A bare name: the dump is given no path, so each test needs a WorkingFolder alive before it
// writes and reads the report from there.
constexpr const char *kReport = "psx_last_run_report.json";
constexpr uint32_t kRa = 31, kS0 = 16;

// The order counts, since the tests compare this list with the report's keys as a whole. A new
// section must be added at its place here, and one ahead of "cpu" also shifts the position at
// which the fault test inserts "seh".
const std::vector<std::string> kTopLevel = {
    "reason",      "exit_origin",   "autocompile_degraded", "autocompile_degraded_reason",
    "build",       "timestamp",     "frame",                "dispatch_depth",
    "last_func_addr", "last_store_pc", "interp_unsupported", "cpu",
    "ram_peeks",   "overlay_loader", "recursion_func",      "recent_fn",
    "reentry_interp_8001A954", "dispatch_8001A954", "dispatch_80046264", "xprobe",
    "ce_profile",  "native_stack", "dispatch_tail", "unknown_dispatch_tail", "segment_misses",
    "dirty_block_tail",
};

// Gives two lower-case digits a byte in memory order, not in word order: the word 0xCAFEBABE comes
// out as "bebafeca" from little-endian RAM.
std::string hex_of(const uint8_t *bytes, size_t n)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

// Starts each test without a CPU context and puts the standard hooks back afterwards, because the
// report reads both from process-wide state.
class CrashReportTest : public test_support::BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        debug_cpu_ptr = nullptr;
    }
    void TearDown() override
    {
        // Tests point this at the fixture's own cpu, which is gone once the test ends, so the
        // pointer must not outlive it.
        debug_cpu_ptr = nullptr;
        psx_console_wire(); // the hooks start-up installs
        BusTest::TearDown();
    }

    static void put_word(uint32_t address, uint32_t value) { psx_host_write_word(address, value); }
    // Takes an offset from the start of RAM, not a guest address: the window at 0x800100E8 is read
    // with 0x100E8.
    static std::string ram_hex(uint32_t offset, size_t n) { return hex_of(memory_get_ram_ptr() + offset, n); }
};

using CrashReportDeathTest = CrashReportTest;

// ---- The report's layout ----

TEST_F(CrashReportTest, AReportWithoutACpuContextHasItsMembersInOrder)
{
    WorkingFolder folder;
    psx_crash_trace_dump("bad \"thing\" at C:\\path\nsecond line", nullptr);
    const std::string text = read_text(folder / kReport);
    // These checks are on the raw text because parsing would hide indentation, line ends and the
    // exact escapes.
    EXPECT_NE(text.find("\n  \"cpu\": null,\n"), std::string::npos);
    EXPECT_EQ(text.substr(0, 2), "{\n");
    EXPECT_TRUE(text.ends_with("\n  }\n}\n"));
    EXPECT_NE(text.find("  \"reason\": \"bad \\\"thing\\\" at C:\\\\pathsecond line\",\n"), std::string::npos)
        << "quote and backslash escaped, the newline dropped";

    const Json report = read_json(folder / kReport);
    EXPECT_EQ(keys_of(report), kTopLevel) << "no seh section without a fault";
    EXPECT_EQ(report["reason"], "bad \"thing\" at C:\\pathsecond line");
    EXPECT_EQ(report["exit_origin"], "unknown");
    EXPECT_EQ(report["autocompile_degraded"], 0);
    EXPECT_EQ(report["interp_unsupported"]["reason"], "(none)");
    EXPECT_EQ(report["overlay_loader"]["loads_allowed"], 1);
    EXPECT_EQ(report["recent_fn"]["addrs"].size(), 0u);
    const Json &peeks = report["ram_peeks"];
    EXPECT_EQ(keys_of(peeks), (std::vector<std::string>{"ra", "s0", "jal_target", "overlay_80165000", "scratchpad"}));
    // With no CPU context the register windows fall back to address 0 but keep their lengths of 64
    // and 48 bytes. Only the jump target becomes an empty window, as there is no return address to
    // look behind.
    EXPECT_EQ(peeks["ra"]["addr"], "0x00000000");
    EXPECT_EQ(peeks["ra"]["len"], 64);
    EXPECT_EQ(peeks["s0"]["len"], 48);
    EXPECT_EQ(peeks["jal_target"], Json::parse(R"({"addr":"0x00000000","len":0,"hex":""})"));
    EXPECT_EQ(peeks["scratchpad"]["len"], 1024);
    // Two hex digits for each of the 1024 bytes.
    EXPECT_EQ(peeks["scratchpad"]["hex"].get<std::string>().size(), 2048u);
    const Json &stack = report["native_stack"];
    EXPECT_EQ(keys_of(stack), (std::vector<std::string>{"module_base", "text_lo_rva", "text_hi_rva", "frames",
                                                        "total_frames", "runs_emitted", "histogram"}));
    EXPECT_GT(stack["total_frames"].get<uint64_t>(), 0u) << "the walk finds the test's own callers";
    EXPECT_LE(stack["histogram"].size(), 24u);
    EXPECT_EQ(report["dirty_block_tail"]["count"], 0);
    EXPECT_EQ(report["ce_profile"], Json::parse(R"({"cur_frame":4294967295,"cur_entries":0,"cur_max_kb":0,
        "trip":{"frame":0,"kb":0,"base":"0x0","dealloc":"0x0","sp":"0x0"},"frames":[]})"))
        << "the call-entry profile is always empty";
}

TEST_F(CrashReportTest, EmptyReasonAndDegradedTextsAreEscapedByTheirRules)
{
    WorkingFolder folder;
    PsxReportHooks hooks{};
    // A text from this hook is enough to turn autocompile_degraded to 1. The tab in it is dropped
    // like the newline in a reason, while the quotes are escaped and come back on parsing.
    hooks.autocompile_degraded_reason = [] { return static_cast<const char *>("gave up:\tno \"space\""); };
    psx_report_hooks_install(&hooks);
    psx_crash_trace_dump("", nullptr);
    const Json report = read_json(folder / kReport);
    // An empty reason is replaced by a placeholder, so the member is not left blank.
    EXPECT_EQ(report["reason"], "(unknown)");
    EXPECT_EQ(report["autocompile_degraded"], 1);
    EXPECT_EQ(report["autocompile_degraded_reason"], "gave up: no \"space\"");
}

TEST_F(CrashReportTest, ALongReasonIsCutWithoutBreakingTheJson)
{
    WorkingFolder folder;
    // The quote needs two bytes once escaped, and 382 + 2 = 384 is over the limit of 383. The cut
    // therefore falls before the pair; splitting it would leave a lone backslash that escapes the
    // closing quote and ruins the file.
    const std::string reason = std::string(382, 'a') + "\"tail";
    psx_crash_trace_dump(reason.c_str(), nullptr);
    const Json report = read_json(folder / kReport);
    EXPECT_EQ(report["reason"], std::string(382, 'a')) << "the escape pair would pass 383 bytes";
}

// ---- Guest memory windows ----

TEST_F(CrashReportTest, TheCpuSectionAndTheWindowsAroundItsRegisters)
{
    WorkingFolder folder;
    // Neighbouring words differ (0x00000000, 0x01010101, 0x02020202 and so on), so a window that
    // starts a word too early or late does not match.
    for (uint32_t i = 0; i < 0x200; i += 4)
        put_word(0x80010000 + i, 0x01010101u * (i / 4));
    // Placed 8 bytes before the aligned return address, as a jump is followed by its delay slot.
    // Its low 26 bits, 0x8000, shifted left by two give 0x20000, and the top four address bits
    // make that 0x80020000.
    put_word(0x80010100, 0x0C008000);                             // jal 0x80020000
    put_word(0x80020000, 0xCAFEBABE);
    // The report finds the registers through this pointer, so it must be set before the dump.
    debug_cpu_ptr = &cpu;
    cpu.pc = 0x80010104;
    cpu.gpr[kRa] = 0x80010109;                                    // aligned down to 0x80010108
    cpu.gpr[kS0] = 0x1F800012;                                    // in the scratchpad
    // Bits 0 and 10 are set, the ones the report breaks out as "iec" and "im2".
    cpu.cop0[PSX_COP0_SR] = 0x401;
    psx_crash_trace_dump("cpu", nullptr);

    const Json report = read_json(folder / kReport);
    const Json &c = report["cpu"];
    EXPECT_EQ(keys_of(c), (std::vector<std::string>{"pc", "hi", "lo", "sr", "cause", "epc", "iec", "im2", "gpr"}));
    EXPECT_EQ(c["pc"], "0x80010104");
    EXPECT_EQ(c["iec"], 1);
    EXPECT_EQ(c["im2"], 1);
    ASSERT_EQ(c["gpr"].size(), 32u);
    EXPECT_EQ(c["gpr"][31], "0x80010109");
    const Json &peeks = report["ram_peeks"];
    // The window opens 0x20 bytes before the aligned return address: 0x80010108 - 0x20 =
    // 0x800100E8. That takes in the code leading up to the call and some of what follows it.
    EXPECT_EQ(peeks["ra"]["addr"], "0x800100E8");
    EXPECT_EQ(peeks["ra"]["hex"], ram_hex(0x100E8, 64));
    EXPECT_EQ(peeks["s0"]["addr"], "0x1F800000");
    EXPECT_EQ(peeks["s0"]["len"], 48);
    EXPECT_EQ(peeks["jal_target"]["addr"], "0x80020000");
    // The window shows bytes as they lie in memory, so 0xCAFEBABE reads backwards.
    EXPECT_EQ(peeks["jal_target"]["hex"].get<std::string>().substr(0, 8), "bebafeca");
}

TEST_F(CrashReportTest, OnlyAJOrJalBeforeTheReturnAddressNamesAJumpTarget)
{
    // The top six bits decide: 3 is jal and 2 is j, both carrying a target in the word. jr has 0
    // there and takes its target from a register, and beq has 4 and a relative offset, so both
    // must give an empty window.
    struct Case {
        uint32_t word;
        const char *target;
        int len;
    } cases[] = {
        {0x0C008000, "0x80020000", 64}, // jal
        {0x08008000, "0x80020000", 64}, // j
        {0x03E00008, "0x00000000", 0},  // jr ra
        {0x10000004, "0x00000000", 0},  // beq
    };
    debug_cpu_ptr = &cpu;
    cpu.gpr[kRa] = 0x80010108;
    for (const Case &c : cases) {
        // A new folder for each case, so a dump that wrote nothing cannot pass on the report of
        // the case before.
        WorkingFolder folder;
        put_word(0x80010100, c.word);
        psx_crash_trace_dump("jump", nullptr);
        // Held by value: read_json returns a temporary here, and a reference into it would dangle
        // after this statement.
        const Json peek = read_json(folder / kReport)["ram_peeks"]["jal_target"];
        EXPECT_EQ(peek["addr"], c.target) << std::hex << c.word;
        EXPECT_EQ(peek["len"], c.len) << std::hex << c.word;
    }
}

TEST_F(CrashReportTest, TheOverlayWindowReadsTheMirrorOfTwoMegabytes)
{
    WorkingFolder folder;
    // The words are 0x11111111, 0x22222222 and so on. The sixteenth product no longer fits and
    // wraps to 0x11111110, which is still unlike its neighbours.
    for (uint32_t i = 0; i < 64; i += 4)
        put_word(0x80165000 + i, 0x11111111u * (i / 4 + 1));
    psx_crash_trace_dump("overlay", nullptr);
    const Json peek = read_json(folder / kReport)["ram_peeks"]["overlay_80165000"];
    EXPECT_EQ(peek["addr"], "0x80165000");
    EXPECT_EQ(peek["len"], 64);
    EXPECT_EQ(peek["hex"], ram_hex(0x165000, 64));
}

// ---- Soft exits and the origin they record ----

TEST(CrashExitOriginTest, SignalsNameWhoAskedToEnd)
{
    // The code says where a signal came from: SI_KERNEL for SIGINT means a key press at the
    // terminal, while SI_USER and SI_TKILL mean that a process sent it. A signal without a name of
    // its own falls back to "signal_soft".
    struct Case {
        int signal, code;
        const char *origin;
    } cases[] = {
        {SIGINT, SI_KERNEL, "console_ctrl_c"}, {SIGINT, SI_USER, "signal_sigint"},
        {SIGINT, SI_TKILL, "signal_sigint"},   {SIGTERM, SI_USER, "signal_sigterm"},
        {SIGHUP, SI_KERNEL, "console_close"},  {SIGUSR1, SI_USER, "signal_soft"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(crash_exit_origin_for_signal(c.signal, c.code), c.origin) << c.signal << " " << c.code;
}

TEST_F(CrashReportDeathTest, SoftExitSignalsExitWithZeroAndAnAtExitReport)
{
    // The child sends the signal to itself with kill, which gives SI_USER, so SIGINT is expected
    // as "signal_sigint" and not as the console's Ctrl-C. SIGHUP counts as a closed console here
    // too.
    struct Case {
        int signal;
        const char *origin;
    } cases[] = {{SIGINT, "signal_sigint"}, {SIGTERM, "signal_sigterm"}, {SIGHUP, "console_close"}};
    for (const Case &c : cases) {
        WorkingFolder folder;
        // The block runs in a child process and the files are read once it has ended. pause keeps
        // the child waiting for the signal, so it cannot run off the end of the block first.
        EXPECT_EXIT(
            {
                psx_crash_trace_install_handlers();
                kill(getpid(), c.signal);
                pause();
            },
            ::testing::ExitedWithCode(0), "")
            << c.origin;
        const Json report = read_json(folder / kReport);
        EXPECT_EQ(report["reason"], "atexit") << c.origin;
        EXPECT_EQ(report["exit_origin"], c.origin);
        EXPECT_TRUE(files_named(folder.path(), "psx_freeze_dump_").empty()) << "a soft exit is no fatal stop";
    }
}

TEST_F(CrashReportDeathTest, ANormalExitReportsTheOriginSomeoneSet)
{
    WorkingFolder folder;
    // The null call comes after the real one to show that it leaves the stored origin alone and
    // does not reset it.
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            psx_crash_trace_set_exit_origin("menu_quit");
            psx_crash_trace_set_exit_origin(nullptr); // ignored
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const Json report = read_json(folder / kReport);
    EXPECT_EQ(report["reason"], "atexit");
    EXPECT_EQ(report["exit_origin"], "menu_quit");
}

// ---- Fatal stops ----

// The fatal freeze dump the folder holds.
Json fatal_dump(const WorkingFolder &folder)
{
    const auto dumps = files_named(folder.path(), "psx_freeze_dump_psx-runtime_");
    // Exactly one dump is required: none means that the stop was not recorded, two that it was
    // recorded twice. The early return also keeps dumps[0] from being read on an empty list.
    if (dumps.size() != 1) {
        ADD_FAILURE() << dumps.size() << " freeze dumps";
        return Json();
    }
    return read_json(folder / dumps[0]);
}

// The dot that ends the first prefix leaves out the finished report and matches only names with
// something added to it. The loop then looks for ".tmp" in every other file the runtime wrote.
void expect_only_final_files(const WorkingFolder &folder)
{
    EXPECT_TRUE(files_named(folder.path(), "psx_last_run_report.json.").empty()) << "no temporary file is left";
    for (const auto &name : files_named(folder.path(), "psx_"))
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST_F(CrashReportDeathTest, AFatalStopLeavesItsMessageTheReportAndAFatalDump)
{
    WorkingFolder folder;
    // EXPECT_EXIT matches the text against the child's standard error, where the message has a
    // prefix. The crash file checked next holds the bare message and a newline.
    EXPECT_EXIT(trap_crash("BIOS thread fiber table full"), ::testing::ExitedWithCode(1),
                "velmorant: FATAL: BIOS thread fiber table full");
    EXPECT_EQ(read_text(folder / "psx_crash.txt"), "BIOS thread fiber table full\n");
    EXPECT_EQ(read_json(folder / kReport)["reason"], "BIOS thread fiber table full");
    const Json dump = fatal_dump(folder);
    EXPECT_EQ(dump["wedge_kind"], 4);
    EXPECT_EQ(dump["wedge_kind_name"], "fatal");
    EXPECT_EQ(dump["main_stack"].size(), 0u) << "written on the main thread";
    EXPECT_EQ(dump["main_stack_samples"].size(), 0u);
    expect_only_final_files(folder);
}

TEST_F(CrashReportDeathTest, OtherFatalExitsLeaveTheReportToo)
{
    WorkingFolder folder;
    // With the handlers installed, the exit itself also triggers a report, so two writers aim at
    // the same file. The one with the formatted message has to win over "atexit".
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            psx_fatal_exit("FATAL: cannot open BIOS file: %s", "x.bin");
        },
        ::testing::ExitedWithCode(1), "FATAL: cannot open BIOS file: x.bin");
    EXPECT_EQ(read_json(folder / kReport)["reason"], "FATAL: cannot open BIOS file: x.bin")
        << "the at-exit report does not replace it";
    EXPECT_EQ(fatal_dump(folder)["wedge_kind_name"], "fatal");
}

// Counts in the child that runs the halt; the copy in the parent stays at zero.
int s_polls = 0;

TEST_F(CrashReportDeathTest, WithTheDebugServerRunningTheHaltKeepsServing)
{
    WorkingFolder folder;
    // With a server reported as running, psx_fatal_halt does not return or exit but keeps calling
    // debug_poll. The third call ends the child with 7, a status that differs from the fatal
    // exit's 1 and so proves that the loop was reached.
    EXPECT_EXIT(
        {
            PsxReportHooks report{};
            report.debug_server_running = [](int *port) {
                *port = 4370;
                return 1;
            };
            psx_report_hooks_install(&report);
            PsxHostHooks host{};
            host.debug_poll = [] {
                if (++s_polls == 3)
                    _exit(7); // three requests served after the halt
            };
            psx_host_hooks_install(&host);
            psx_fatal_halt("stuck");
        },
        ::testing::ExitedWithCode(7),
        "FATAL: stuck \xE2\x80\x94 emulation halted; TCP debug server stays live on port 4370 for post-mortem ring "
        "queries.");
    EXPECT_EQ(read_json(folder / kReport)["reason"], "stuck");
}

TEST_F(CrashReportDeathTest, AHostFaultLeavesASehSectionAndEndsByTheSignal)
{
    WorkingFolder folder;
    // The store goes to an address in the unmapped first page, and volatile keeps it from being
    // optimised away. The child must still die by SIGSEGV after the report is written, so that its
    // parent sees a crash and not a plain exit status.
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            *reinterpret_cast<volatile int *>(static_cast<uintptr_t>(0x10)) = 1;
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    const Json report = read_json(folder / kReport);
    EXPECT_EQ(report["reason"], "seh");
    std::vector<std::string> expected = kTopLevel;
    // Position 11 is that of "cpu", so the fault section is expected between "interp_unsupported"
    // and "cpu".
    expected.insert(expected.begin() + 11, "seh");
    EXPECT_EQ(keys_of(report), expected);
    const Json &seh = report["seh"];
    // The signal number in hex: SIGSEGV is 11, or 0x0B.
    EXPECT_EQ(seh["code"], "0x0000000B");
    EXPECT_EQ(seh["access"], "write");
    EXPECT_EQ(seh["fault_addr"], "0x0000000000000010");
    EXPECT_NE(seh["module"].get<std::string>().find("test_core"), std::string::npos) << seh["module"];
    EXPECT_NE(seh["module_base"], "0000000000000000");
    EXPECT_GT(seh["stack_scan"].size(), 0u);
    EXPECT_LE(seh["stack_scan"].size(), 24u);
    EXPECT_EQ(keys_of(seh["registers"]), (std::vector<std::string>{"rax", "rcx", "rdx", "r8", "r9"}));
    EXPECT_GT(report["native_stack"]["total_frames"].get<uint64_t>(), 0u);
    EXPECT_EQ(fatal_dump(folder)["wedge_kind"], 4);
}

TEST_F(CrashReportDeathTest, AbortReportsTheSignalAndEndsByIt)
{
    WorkingFolder folder;
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    // SIGABRT is number 6. An abort has no faulting access to describe, so the reason names the
    // signal where a fault says "seh".
    EXPECT_EQ(read_json(folder / kReport)["reason"], "signal_6");
    EXPECT_EQ(fatal_dump(folder)["wedge_kind_name"], "fatal");
}

TEST_F(CrashReportDeathTest, AFaultAfterTheFirstWriteLeavesThatWholeReport)
{
    // A producer that faults while the report is being finished, as the
    // native walk might.
    WorkingFolder folder;
    // The hook is asked for its total while the tail of the report is produced, and reading
    // address 0x18 faults there. The fatal stop thus turns into a second failure inside its own
    // reporting, and the child ends by SIGSEGV instead of with status 1.
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            PsxReportHooks hooks{};
            hooks.unknown_dispatch_total = []() -> uint64_t {
                return *reinterpret_cast<volatile uint64_t *>(static_cast<uintptr_t>(0x18));
            };
            psx_report_hooks_install(&hooks);
            trap_crash("first");
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    const std::string text = read_text(folder / kReport);
    // This ending shows the two stages: a complete report with a null native stack is in place
    // before the risky sections are attempted. A fault in those leaves valid JSON behind, without
    // the dispatch tails that follow the stack in a full report.
    EXPECT_TRUE(text.ends_with("  \"native_stack\": null\n}\n")) << text.substr(text.size() - 80);
    const Json report = read_json(folder / kReport);
    EXPECT_EQ(report["reason"], "first") << "the fault's own report was not written over it";
    EXPECT_EQ(fatal_dump(folder)["wedge_kind_name"], "fatal");
}

} // namespace
