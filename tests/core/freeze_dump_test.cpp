// Freeze dump files: the name, the layout and values, the debug server's
// sections, the busy guard, the main thread's stack captured from another
// thread, the fatal dump, and the CPU, scratchpad and RAM-peek block.
#include "bus_fixture.h"
#include "report_files.h"

#include "core/exec/exec_state.h"
#include "core/exec/freeze_dump.h"
#include "core/exec/freeze_internal.h"
#include "core/exec/report_hooks.h"
#include "host/startup/console_wiring.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using report_files::files_named;
using report_files::Json;
using report_files::keys_of;
using report_files::read_json;
using report_files::WorkingFolder;

// MIPS register numbers, used as indexes into cpu.gpr: ra holds the return address and s0 is the
// first saved register.
constexpr uint32_t kRa = 31, kS0 = 16;

// ---- The name ----

TEST(FreezeDumpNameTest, FormatsAndChecksTheName)
{
    char buf[128];
    ASSERT_EQ(freeze_dump_format_path(buf, sizeof buf, "psx-runtime", 1700000000, 3), 1);
    EXPECT_STREQ(buf, "psx_freeze_dump_psx-runtime_1700000000_3.json");
    // The time prints signed and the sequence unsigned: a signed sequence would turn 4294967295,
    // the largest 32-bit value, into -1.
    EXPECT_EQ(freeze_dump_format_path(buf, sizeof buf, "a", -5, 4294967295u), 1);
    EXPECT_STREQ(buf, "psx_freeze_dump_a_-5_4294967295.json");

    // "psx_freeze_dump_" + label + "_0_0.json" is the label and 25 bytes.
    EXPECT_EQ(freeze_dump_format_path(buf, sizeof buf, std::string(102, 'x').c_str(), 0, 0), 1) << "127 bytes";
    // One more letter gives 103 + 25 = 128 characters, which leaves no room in the 128-byte buffer
    // for the terminating zero. The name is refused, not cut short.
    EXPECT_EQ(freeze_dump_format_path(buf, sizeof buf, std::string(103, 'x').c_str(), 0, 0), 0) << "128 bytes";
    EXPECT_EQ(freeze_dump_format_path(nullptr, sizeof buf, "a", 0, 0), 0);
    EXPECT_EQ(freeze_dump_format_path(buf, 0, "a", 0, 0), 0);
    EXPECT_EQ(freeze_dump_format_path(buf, sizeof buf, nullptr, 0, 0), 0);
    EXPECT_EQ(freeze_dump_format_path(buf, sizeof buf, "../elsewhere", 0, 0), 0) << "a label names no folder";
}

// ---- Dumps ----

// A dump of fixed values with the given wedge kind; 1 when written.
int dump(uint32_t kind)
{
    // The kind is not an argument of the write call. It is stored first, and the dump's wedge_kind
    // is taken from that stored value.
    freeze_set_last_wedge_kind(kind);
    // The arguments are positional and do not follow the order of the keys in the file: the
    // fourth, 7, comes out as exception_reentry_blocks, the eleventh key. The header test checks
    // several of these numbers, so change both together.
    return freeze_dump_write(1700000000, 600, 123456789, 7, 0x80011000, 0x80012000, 0x5, 0x7FF, 1, 4242, 17, 9, 0x1234,
                             0x5678, 1, 3, 12);
}

// Watchdog state, report hooks and debug_cpu_ptr outlive a single test, so this fixture puts them
// back around each one. Dumps are looked up by the fixed label and time that dump() produces.
class FreezeDumpTest : public test_support::BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        freeze_watchdog_reset();
        debug_cpu_ptr = nullptr;
    }
    void TearDown() override
    {
        // Replaces the hooks a test installed, so that its section writer does not run in a later
        // test's dump.
        psx_console_wire(); // the hooks start-up installs
        freeze_watchdog_reset();
        // A test may have pointed this at its cpu, so it is cleared before the base fixture is
        // torn down.
        debug_cpu_ptr = nullptr;
        BusTest::TearDown();
    }

    static std::vector<std::string> dumps(const WorkingFolder &folder)
    {
        // The sequence number is left out of the prefix because it keeps counting from one dump to
        // the next, so its value depends on what ran earlier.
        return files_named(folder.path(), "psx_freeze_dump_psx-runtime_1700000000_");
    }

    static Json the_dump(const WorkingFolder &folder)
    {
        const auto names = dumps(folder);
        if (names.size() != 1) {
            // ASSERT macros return without a value and cannot be used in a function that returns
            // Json, so the failure is recorded by hand and a null Json is returned.
            ADD_FAILURE() << names.size() << " dumps";
            return Json();
        }
        return read_json(folder / names[0]);
    }
};

TEST_F(FreezeDumpTest, TheHeaderCarriesTheValuesItWasGiven)
{
    // The dump's name has no folder part, so the file lands in the current directory. This object
    // has to exist before the dump is written.
    WorkingFolder folder;
    ASSERT_EQ(dump(PSX_WEDGE_SLOW_FRAMES), 1);
    const Json d = the_dump(folder);
    const std::vector<std::string> keys = keys_of(d);
    const std::vector<std::string> head = {
        "backend",          "wall_clock_epoch", "frame_count",    "psx_cycle_count", "current_func",
        "last_store_pc",    "total_checks",     "dispatch_count", "in_exception",    "exception_entries",
        "exception_reentry_blocks", "sio_stat", "sio_ctrl",       "sio_card_active", "i_stat",
        "i_mask",           "mc_max_state",     "tx_writes",      "dirty_ram_blocks", "dirty_ram_insns",
        "dirty_pump_max_gap_insns", "dirty_pump_count", "tcp_send_stall_ms", "tcp_clients_dropped", "bail_first",
        "bail_resolved",    "bail_flattened",   "bail_anomaly",   "present_slow_count", "present_vsync_disabled",
        "wedge_kind",       "wedge_kind_name",  "caps",           "heartbeat_ring",  "wtrace_all",
        "wtrace",           "frame_history",    "sio_pc_trace",   "thread_trace",    "restore_trace",
        "fn_entry",         "dirty_block",      "main_stack",     "main_stack_samples", "cpu",
        "scratchpad",       "ram_peeks",
    };
    // Both sides are vectors, so a key that is added, missing or moved fails the test, not only a
    // wrong name.
    EXPECT_EQ(keys, head);
    EXPECT_EQ(d["wall_clock_epoch"], 1700000000);
    EXPECT_EQ(d["frame_count"], 600);
    EXPECT_EQ(d["psx_cycle_count"], 123456789);
    EXPECT_EQ(d["current_func"], "0x80011000");
    EXPECT_EQ(d["exception_reentry_blocks"], 7);
    // Hex fields have a fixed width per field: four digits here, eight for i_mask and the
    // addresses.
    EXPECT_EQ(d["sio_stat"], "0x1234");
    EXPECT_EQ(d["i_mask"], "0x000007FF");
    EXPECT_EQ(d["tx_writes"], 12);
    EXPECT_EQ(d["wedge_kind"], 3);
    EXPECT_EQ(d["wedge_kind_name"], "slow_frames");
    EXPECT_EQ(d["caps"]["dirty_block"], 262144);
    EXPECT_EQ(d["caps"]["frames"], 3600);
    EXPECT_EQ(d["frame_history"], Json::array());
    EXPECT_EQ(d["main_stack"], Json::array());
    EXPECT_EQ(d["main_stack_samples"], Json::array()) << "written on the main thread";
}

TEST_F(FreezeDumpTest, SectionsComeFromTheDebugServer)
{
    WorkingFolder folder;
    PsxReportHooks hooks{};
    hooks.freeze_section_json = [](int section, int fd, uint32_t limit) {
        // Returning 0 means nothing was written for the section, and the dump then holds an empty
        // array there, as wtrace_all shows below.
        if (section != PSX_FREEZE_FRAME_HISTORY)
            return 0;
        // Echoing the limit into the file shows which cap the writer passed: 3600, the same number
        // as caps.frames in the header.
        const std::string text = "[" + std::to_string(limit) + ",1,2]";
        return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 1 : 0;
    };
    psx_report_hooks_install(&hooks);
    ASSERT_EQ(dump(PSX_WEDGE_HARD_FREEZE), 1);
    const Json d = the_dump(folder);
    EXPECT_EQ(d["frame_history"], Json::parse("[3600,1,2]"));
    EXPECT_EQ(d["wtrace_all"], Json::array());
}

// The hook is a plain function pointer, so its lambda cannot capture a local and the result goes
// here. The start value -1 tells a hook that never ran from a refused dump, which gives 0.
int s_inner_result = -1;

TEST_F(FreezeDumpTest, ASecondWriterIsTurnedAway)
{
    WorkingFolder folder;
    PsxReportHooks hooks{};
    hooks.freeze_section_json = [](int section, int, uint32_t) {
        // This runs on the same thread, in the middle of the outer dump. The guard has to refuse
        // at once, since waiting for the outer dump to finish would never end.
        if (section == PSX_FREEZE_WTRACE)
            s_inner_result = dump(PSX_WEDGE_SPIN_FREEZE);
        return 0;
    };
    psx_report_hooks_install(&hooks);
    ASSERT_EQ(dump(PSX_WEDGE_HARD_FREEZE), 1);
    EXPECT_EQ(s_inner_result, 0) << "a dump was being written";
    EXPECT_EQ(dumps(folder).size(), 1u);
}

TEST_F(FreezeDumpTest, ADumpThatCannotBeCreatedLeavesNothingAndTheSequenceGoesOn)
{
    WorkingFolder folder;
    ASSERT_EQ(dump(PSX_WEDGE_HARD_FREEZE), 1);
    const std::string first = dumps(folder).at(0);
    const auto gone = folder / "gone";
    std::filesystem::create_directory(gone);
    std::filesystem::current_path(gone);
    std::filesystem::remove(gone); // files cannot be made in a removed folder
    EXPECT_EQ(dump(PSX_WEDGE_HARD_FREEZE), 0);
    // Relative names must resolve again before the next dump, as the current directory no longer
    // exists.
    std::filesystem::current_path(folder.path());
    ASSERT_EQ(dump(PSX_WEDGE_HARD_FREEZE), 1);
    const auto names = dumps(folder);
    ASSERT_EQ(names.size(), 2u);
    const auto seq = [](const std::string &name) {
        // For a name ending in "_4.json" the text after the last underscore is "4.json", and stoul
        // stops at the dot and gives 4.
        return std::stoul(name.substr(name.rfind('_') + 1));
    };
    // The new file is picked by comparing with the first name, not by position, since 10 sorts
    // before 9 as text. If the first dump took 4, the failed one took 5 and this one has 6.
    EXPECT_EQ(seq(names[0] == first ? names[1] : names[0]), seq(first) + 2) << "the failed attempt took a number";
}

// ---- The main thread's stack ----

void dump_from_another_thread(uint32_t kind)
{
    // The result of dump() is dropped here. A failed write shows up later, when the_dump finds no
    // file.
    std::thread writer([kind] { dump(kind); });
    writer.join(); // the main thread waits here while its stack is taken
}

// Checks one captured stack. It returns void because the ASSERT macros need that, and a failed
// ASSERT leaves only this helper, not the calling test.
void expect_capture(const Json &capture)
{
    ASSERT_TRUE(capture.is_array());
    ASSERT_GT(capture.size(), 2u);
    EXPECT_LE(capture.size(), 128u);
    bool named = false;
    for (size_t d = 0; d < capture.size(); ++d) {
        EXPECT_EQ(capture[d]["depth"], d);
        // "0x" and 16 digits make 18 characters, a full 64-bit address with leading zeros.
        EXPECT_EQ(capture[d]["addr"].get<std::string>().size(), 18u);
        // One named frame is enough, because a frame may come without a symbol.
        named = named || capture[d].contains("symbol");
    }
    EXPECT_TRUE(named) << capture.dump();
}

TEST_F(FreezeDumpTest, AHardFreezeDumpHasOneCaptureOfTheMainThread)
{
    WorkingFolder folder;
    // Adopts the calling thread as the one to capture, so it has to run here, before the writer
    // thread starts.
    freeze_watchdog_adopt_main_thread();
    dump_from_another_thread(PSX_WEDGE_HARD_FREEZE);
    const Json d = the_dump(folder);
    expect_capture(d["main_stack"]);
    // The kind decides which of the two fields is filled: a hard freeze fills main_stack, while
    // slow frames fill main_stack_samples and leave main_stack empty.
    EXPECT_EQ(d["main_stack_samples"], Json::array());
    bool test_frame = false;
    for (const Json &frame : d["main_stack"])
        test_frame = test_frame || frame.value("module", "") == "test_core";
    EXPECT_TRUE(test_frame) << "the main thread runs the test program";
}

TEST_F(FreezeDumpTest, AWedgeDumpFromTheWatchdogHasEightSamples)
{
    WorkingFolder folder;
    freeze_watchdog_adopt_main_thread();
    dump_from_another_thread(PSX_WEDGE_SLOW_FRAMES);
    const Json d = the_dump(folder);
    EXPECT_EQ(d["main_stack"], Json::array());
    ASSERT_EQ(d["main_stack_samples"].size(), 8u);
    for (const Json &capture : d["main_stack_samples"])
        expect_capture(capture);
}

using FreezeDumpDeathTest = FreezeDumpTest;

// GoogleTest runs suites whose names end in DeathTest before the others. The statement under
// EXPECT_EXIT runs in a child process, so its in-memory state is lost with it, while the files it
// wrote stay on disk for the checks below.
TEST_F(FreezeDumpDeathTest, OnlyTheFirstFatalDumpIsWritten)
{
    WorkingFolder folder;
    EXPECT_EXIT(
        {
            freeze_heartbeat_fatal_dump("one");
            freeze_heartbeat_fatal_dump("two");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The shorter prefix is needed because the time in a fatal dump's name is not the fixed one
    // that dump() passes.
    const auto names = files_named(folder.path(), "psx_freeze_dump_");
    ASSERT_EQ(names.size(), 1u);
    const Json d = read_json(folder / names[0]);
    EXPECT_EQ(d["wedge_kind_name"], "fatal");
    EXPECT_EQ(d.dump().find("\"one\""), std::string::npos) << "the reason is not written into the dump";
}

// ---- The CPU, scratchpad and RAM-peek block ----

class CpuBlockTest : public FreezeDumpTest {
protected:
    // The block as the member list of a JSON object.
    static Json block()
    {
        char buf[6144];
        const size_t n = hb_format_cpu_scratchpad(buf, sizeof buf);
        // The formatter writes members without the outer braces, so they are added here to make
        // the text parse.
        return Json::parse("{" + std::string(buf, n) + "}");
    }
};

TEST_F(CpuBlockTest, WithoutACpuContextEveryRegisterIsZero)
{
    const Json b = block();
    EXPECT_EQ(keys_of(b), (std::vector<std::string>{"cpu", "scratchpad", "ram_peeks"}));
    EXPECT_EQ(b["cpu"]["pc"], "0x00000000");
    EXPECT_EQ(b["cpu"]["gpr"].size(), 32u);
    // The scratchpad is 1024 bytes, at two hex digits each.
    EXPECT_EQ(b["scratchpad"].get<std::string>().size(), 2048u);
    EXPECT_EQ(keys_of(b["ram_peeks"]), (std::vector<std::string>{"ra", "s0", "jal_target", "overlay_80165000"}));
    EXPECT_EQ(b["ram_peeks"]["jal_target"], Json::parse(R"({"addr":"0x00000000","len":0,"hex":""})"));
    char small[63];
    // A block that does not fit gives 0, not a cut-off piece that would break the JSON around it.
    EXPECT_EQ(hb_format_cpu_scratchpad(small, sizeof small), 0u);
}

TEST_F(CpuBlockTest, TheWindowsFollowTheRegisters)
{
    // The low 26 bits, 0x8000, times 4 give 0x20000, and the top four address bits come from the
    // jump's own location, which makes 0x80020000.
    psx_host_write_word(0x80010100, 0x08008000); // j 0x80020000
    psx_host_write_word(0x80020000, 0x01020304);
    psx_host_write_word(0x80165000, 0xA1B2C3D4);
    debug_cpu_ptr = &cpu;
    // A MIPS call returns past its delay slot, so the jump is looked for at ra - 8 = 0x80010100.
    // The ra window starts 32 bytes before ra, at 0x800100E8.
    cpu.gpr[kRa] = 0x80010108;
    cpu.gpr[kS0] = 8; // below 16: the window starts at it
    // Bit 10 is the third interrupt mask bit, as the mask starts at bit 8, so im2 reads 1. Bit 0
    // is clear, so iec reads 0.
    cpu.cop0[PSX_COP0_SR] = 0x400;
    const Json b = block();
    EXPECT_EQ(b["cpu"]["iec"], 0);
    EXPECT_EQ(b["cpu"]["im2"], 1);
    const Json &p = b["ram_peeks"];
    EXPECT_EQ(p["ra"]["addr"], "0x800100E8");
    EXPECT_EQ(p["s0"]["addr"], "0x00000008");
    EXPECT_EQ(p["s0"]["len"], 48);
    EXPECT_EQ(p["jal_target"]["addr"], "0x80020000");
    // Bytes are listed in memory order, and the memory is little-endian, so 0x01020304 reads
    // 04030201.
    EXPECT_EQ(p["jal_target"]["hex"].get<std::string>().substr(0, 8), "04030201");
    EXPECT_EQ(p["overlay_80165000"]["hex"].get<std::string>().substr(0, 8), "d4c3b2a1");
}

TEST_F(CpuBlockTest, OnePeekIsClippedToTheMemoryThatExists)
{
    // One word serves two cases below: it is read directly and through the mirror at 0x80200010.
    psx_host_write_word(0x80000010, 0x11223344);
    struct Case {
        uint32_t addr, len;
        int expected_len;
        const char *hex_start;
    } cases[] = {
        {0x1F8003F0, 64, 16, ""},          // the scratchpad's last 16 bytes
        {0x80200010, 4, 4, "44332211"},     // the 2 MiB mirror of 0x10
        {0x00900000, 64, 0, ""},            // beyond the RAM window
        {0x1F801070, 4, 0, ""},             // a register: never read
        {0x80000010, 200, 64, "44332211"},  // at most 64 bytes
    };
    for (const Case &c : cases) {
        char buf[256] = "";
        // Writing starts at offset 0, so the returned value is also the length of the text. The
        // longest peek, 64 bytes, needs 128 hex digits and fits in the buffer with the rest of the
        // object.
        const size_t n = hb_append_ram_peek(buf, 0, sizeof buf, c.addr, c.len);
        const Json peek = Json::parse(std::string(buf, n));
        EXPECT_EQ(peek["len"], c.expected_len) << std::hex << c.addr;
        // An empty hex_start matches whatever is there, so those cases check only the length.
        EXPECT_EQ(peek["hex"].get<std::string>().substr(0, std::strlen(c.hex_start)), c.hex_start);
        EXPECT_EQ(peek["hex"].get<std::string>().size(), 2u * c.expected_len);
    }
}

} // namespace
