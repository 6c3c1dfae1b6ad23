// The container: what the writer produces in each sink, that a save loads
// back to the same machine byte for byte, and that every malformed or
// foreign container is refused before anything of the machine changes.
#include "machine_fixture.h"

#include "scratch_files.h"
#include "core/time/cycles.h"
#include "core/time/interrupts.h"
#include "gpu/gpu_vram_dirty.h"
#include "gpu/gr_dispatch.h"
#include "savestate/fntrace.h"
#include "savestate/savestate_hooks.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using namespace savestate_test;

uint32_t word_at(const Bytes &b, size_t offset)
{
    // Copied with memcpy, since the offset need not be aligned for a 32-bit read. The caller makes
    // sure that four bytes are there.
    uint32_t v;
    std::memcpy(&v, &b[offset], 4);
    return v;
}

std::vector<uint32_t> ids_of(const Container &c)
{
    std::vector<uint32_t> ids;
    for (const Section &s : c.sections)
        ids.push_back(s.id);
    return ids;
}

// A plugin-state block of a chosen size, handed out by the mod hooks.
size_t s_block_size = 0;

// Fills a fresh malloc block with a pattern and keeps no pointer to it, so freeing it is up to the
// receiver.
int capture_block(uint8_t **block, uint32_t *size)
{
    *block = static_cast<uint8_t *>(std::malloc(s_block_size));
    // The value is cut to eight bits: byte 9 is 279 - 256 = 23.
    for (size_t i = 0; i < s_block_size; ++i)
        (*block)[i] = static_cast<uint8_t>(i * 31);
    *size = static_cast<uint32_t>(s_block_size);
    // 1 reports success; further down, hooks that return 0 make the whole save fail.
    return 1;
}

void install_plugin_block(size_t size)
{
    // capture_block reads this at each save, so a test can choose a new size between saves.
    s_block_size = size;
    SavestateHostHooks h{};
    h.mod_snapshot_capture = capture_block;
    // Accepts any block, so the content of the section cannot be what makes a load fail here.
    h.mod_snapshot_validate = [](const uint8_t *, uint32_t) { return 1; };
    savestate_host_hooks_install(&h);
}

using BootStateTest = MachineTest;

TEST_F(BootStateTest, ASaveWithoutModsHasTheBaseSectionsInOrderAndVersionNine)
{
    fill(1);
    const Container c = Container::parse(save_raw());
    EXPECT_EQ(c.header.magic, BOOT_STATE_MAGIC);
    EXPECT_EQ(c.header.version, 9u);
    EXPECT_EQ(c.header.bios, kBios);
    EXPECT_EQ(c.header.entry, kEntry);
    EXPECT_EQ(c.header.count, 19u);
    // The order is fixed but not ascending: 14 follows 16, and 21 comes before 20.
    const std::vector<uint32_t> want = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 14, 18, 21, 20};
    EXPECT_EQ(ids_of(c), want);
    EXPECT_TRUE(c.tail.empty());
}

TEST_F(BootStateTest, APluginBlockMakesVersionTenWithTwentySections)
{
    install_plugin_block(40);
    const Container c = Container::parse(save_raw());
    // The extra section raises the version from 9 to 10 and the count from 19 to 20, and it comes
    // last.
    EXPECT_EQ(c.header.version, 10u);
    EXPECT_EQ(c.header.count, 20u);
    EXPECT_EQ(c.sections.back().id, 22u);
    EXPECT_EQ(c.sections.back().payload.size(), 40u);
}

TEST_F(BootStateTest, SectionsFrom256BytesOnAreCompressedOutsideRawMode)
{
    // The plugin block is used because its size can be chosen freely, which puts cases on both
    // sides of the limit.
    struct Case {
        size_t size;
        bool raw;
        uint32_t encoding;
    };
    const Case cases[] = {{255, false, 0}, {256, false, 1}, {256, true, 0}, {4096, true, 0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.size) + (k.raw ? " raw" : " compressed"));
        install_plugin_block(k.size);
        Container c = Container::parse(k.raw ? save_raw() : save_compressed());
        const Section *s = c.find(BOOT_STATE_SEC_MOD_STATE);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->encoding, k.encoding);
        if (k.encoding == 1) {
            // A compressed payload is four bytes of raw length followed by the zlib stream.
            EXPECT_EQ(word_at(s->payload, 0), k.size) << "the raw length leads the zlib stream";
        } else {
            EXPECT_EQ(s->payload.size(), k.size);
        }
    }
}

TEST_F(BootStateTest, TimersGameStartedAndCycleScaleAreStoredEvenInFiles)
{
    fill(2);
    Container c = Container::parse(save_compressed());
    for (uint32_t id : {BOOT_STATE_SEC_TIMERS, BOOT_STATE_SEC_GAME_STARTED})
        EXPECT_EQ(c.find(id)->encoding, 0u) << id;
    // Shows that this save does compress, so the two stored sections above are exceptions and not
    // a raw save.
    EXPECT_EQ(c.find(BOOT_STATE_SEC_RAM)->encoding, 1u);
    EXPECT_EQ(c.find(BOOT_STATE_SEC_CYCLE_SCALE), nullptr) << "a scale of 1 writes no section";
}

TEST_F(BootStateTest, TheLzcrWordIsDerivedFromLzcs)
{
    // LZCR counts the leading bits equal to the top bit, zeros or ones: 0xF0000000 starts with
    // four ones and gives 4, 1 starts with 31 zeros, and 0 and all ones both give 32.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0u, 32u}, {0xFFFFFFFFu, 32u}, {1u, 31u}, {0x40000000u, 1u}, {0x80000000u, 1u}, {0xF0000000u, 4u}};
    for (auto [lzcs, lzcr] : cases) {
        cpu.gte_data[30] = lzcs;
        // A stale value that must not reach the save: the word is worked out from LZCS whatever
        // the register holds.
        cpu.gte_data[31] = 0xDEAD;
        const Container c = Container::parse(save_raw());
        // gte_data[31] is word 98 of the first section, byte offset 392.
        EXPECT_EQ(word_at(c.sections[0].payload, (35 + 32 + 31) * 4), lzcr) << std::hex << lzcs;
    }
}

TEST_F(BootStateTest, CpuTimingDistancesAreZeroForReadyCyclesInThePast)
{
    psx_cycle_count = 100000;
    // Far behind the clock of 100000, so its distance is stored as 0 and not as a negative number
    // wrapped around.
    cpu.gte_ready_cycle = 50;
    cpu.muldiv_ready_cycle = psx_cycle_count + 37;
    Container c = Container::parse(save_raw());
    // The clock the section is measured from is the one the save stored.
    uint64_t clock = 0;
    std::memcpy(&clock, c.find(BOOT_STATE_SEC_CYCLES)->payload.data(), 8);
    const Bytes &t = c.find(BOOT_STATE_SEC_CPU_TIMING)->payload;
    EXPECT_EQ(word_at(t, 0), 0u);
    // Subtracting unsigned values would wrap for a cycle in the past, so the expectation is
    // clamped the same way. If the clock stored is still 100000, this is 37.
    EXPECT_EQ(word_at(t, 4), cpu.muldiv_ready_cycle > clock ? cpu.muldiv_ready_cycle - clock : 0);
}

// Save, disturb, load: the machine is what it was, and a second save of it
// is the same bytes, in every sink.
TEST_F(BootStateTest, EverySinkRoundTripsByteExact)
{
    test_files::ScratchDir dir;
    const std::string path = (dir / "state.pst").string();
    // Sink 0 is the raw buffer, 1 the compressed buffer and 2 a file on disk. Each starts from
    // other contents, so no pass can succeed on what the one before left.
    for (int sink = 0; sink < 3; ++sink) {
        SCOPED_TRACE(sink);
        fill(10 + sink);
        const Bytes raw_before = save_raw();
        const uint64_t before = machine_hash();
        Bytes saved;
        if (sink == 0)
            saved = raw_before;
        else if (sink == 1)
            saved = save_compressed();
        else {
            ASSERT_EQ(boot_state_save(&cpu, kBios, kEntry, path.c_str()), 1);
            saved = test_files::read_bytes(path);
        }
        fill(99);
        // Makes sure the machine really differs now; otherwise a load that did nothing would pass.
        ASSERT_NE(machine_hash(), before);
        ASSERT_EQ(boot_state_load_buffer(saved.data(), saved.size(), kBios, kEntry, &cpu), 1);
        EXPECT_EQ(machine_hash(), before);
        EXPECT_EQ(save_raw(), raw_before);
    }
}

TEST_F(BootStateTest, ALoadedIrqSectionOfEightBytesMeansNoCyclesSinceVblank)
{
    interrupts_set_cycles_since_vblank(1234);
    Container c = Container::parse(save_raw());
    // Leaves the first eight bytes, so the section no longer holds the cycles since vblank.
    c.find(BOOT_STATE_SEC_IRQ)->payload.resize(8);
    const Bytes b = c.bytes();
    // A value other than 0, which shows that the load sets the counter and does not merely leave
    // it alone.
    interrupts_set_cycles_since_vblank(999);
    ASSERT_EQ(boot_state_load_buffer(b.data(), b.size(), kBios, kEntry, &cpu), 1);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
}

TEST_F(BootStateTest, VersionsAndTheGameStartedSection)
{
    const Container base = Container::parse(save_raw());
    struct Case {
        const char *name;
        uint32_t version;
        bool drop_started;
        uint32_t started_word;
        bool add_mod_state;
        int loads;
    };
    // Version 8 may lack game_started and version 9 may not; mod_state is refused in version 9.
    // The stored word must be 0 or 1 as a whole: 0x100 has a low byte of 0 and is still refused.
    const Case cases[] = {
        {"version 8 without game_started", 8, true, 0, false, 1},
        {"version 9 without game_started", 9, true, 0, false, 0},
        {"version 9 with a mod_state section", 9, false, 0, true, 0},
        {"game_started 2", 9, false, 2, false, 0},
        {"game_started 0x100", 9, false, 0x100, false, 0},
        {"game_started 1", 9, false, 1, false, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Container c = base;
        c.header.version = k.version;
        if (k.drop_started)
            c.remove(BOOT_STATE_SEC_GAME_STARTED);
        else
            std::memcpy(c.find(BOOT_STATE_SEC_GAME_STARTED)->payload.data(), &k.started_word, 4);
        if (k.add_mod_state)
            c.sections.push_back({BOOT_STATE_SEC_MOD_STATE, 0, Bytes(8, 1)});
        // bytes_counted brings the header's section count in line with the list, which some cases
        // change; bytes leaves the count as it stands.
        const Bytes b = c.bytes_counted();
        EXPECT_EQ(boot_state_load_buffer(b.data(), b.size(), kBios, kEntry, &cpu), k.loads);
    }
    // Depends on the order of the cases: the last one must be the load that sets the flag.
    EXPECT_EQ(fntrace_is_game_started(), 1) << "the last case restored the flag";
    // The flag is global to the process, so it is put back for the tests that follow.
    fntrace_restore_game_started(0);
}

TEST_F(BootStateTest, UnknownSectionsAndTrailingBytesAreIgnored)
{
    fill(3);
    Container c = Container::parse(save_raw());
    const uint64_t before = machine_hash();
    // Placed among the known sections, so the loader has to step over 77 bytes correctly to find
    // the next section header.
    c.sections.insert(c.sections.begin() + 3, Section{30, 0, Bytes(77, 0xEE)});
    // Follows the last counted section, where the loader has no reason to look.
    c.tail = Bytes(50, 0xAB);
    const Bytes b = c.bytes_counted();
    fill(4);
    ASSERT_EQ(boot_state_load_buffer(b.data(), b.size(), kBios, kEntry, &cpu), 1);
    EXPECT_EQ(machine_hash(), before);
}

// Every refusal leaves the machine exactly as it was.
TEST_F(BootStateTest, MalformedContainersAreRefusedBeforeAnythingIsApplied)
{
    fill(5);
    const Container base = Container::parse(save_raw());
    // The machine now differs from what the containers hold, so a section applied before the
    // refusal would show in the hash.
    fill(6);
    const uint64_t before = machine_hash();
    // Edits a copy, so every case differs from the good container in its own change alone.
    auto with = [&](auto edit) {
        Container c = base;
        return edit(c);
    };
    struct Case {
        const char *name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"count 0", with([](Container &c) {
             c.header.count = 0;
             return c.bytes();
         })},
        {"count 257", with([](Container &c) {
             c.header.count = 257;
             return c.bytes();
         })},
        {"last section runs past the end", with([](Container &c) {
             Bytes b = c.bytes();
             // One byte less, and the length of the last section reaches past the end.
             b.resize(b.size() - 1);
             return b;
         })},
        {"a section past the end", with([](Container &c) {
             // The count promises one more section than there is, so its header would lie past the
             // end.
             c.header.count += 1;
             return c.bytes();
         })},
        {"encoding 2", with([](Container &c) {
             // 0 is stored and 1 compressed; there is no encoding 2.
             c.find(BOOT_STATE_SEC_DMA)->encoding = 2;
             return c.bytes();
         })},
        {"inflated size differs", with([](Container &c) {
             Section &s = *c.find(BOOT_STATE_SEC_SCRATCHPAD);
             uLongf bound = compressBound(static_cast<uLong>(s.payload.size()));
             Bytes z(bound + 4);
             // The stream itself is valid and inflates to the true size. Only the length in front
             // of it is one too high, so the comparison of the two has to catch it.
             const uint32_t claimed = static_cast<uint32_t>(s.payload.size()) + 1;
             std::memcpy(z.data(), &claimed, 4);
             compress2(z.data() + 4, &bound, s.payload.data(), static_cast<uLong>(s.payload.size()), 1);
             // compress2 has replaced the worst-case bound with the real length; 4 more bytes hold
             // the length word.
             z.resize(bound + 4);
             s = {s.id, 1, z};
             return c.bytes();
         })},
        {"missing dma", with([](Container &c) {
             c.remove(BOOT_STATE_SEC_DMA);
             // The count is corrected too, so the absent section is the one thing wrong.
             return c.bytes_counted();
         })},
        {"cd audio count beyond its payload", with([](Container &c) {
             Section &s = *c.find(BOOT_STATE_SEC_CD_AUDIO);
             // The count is the payload's first word. Claiming as many words as the whole payload
             // has leaves no room for that word itself.
             const uint32_t count = static_cast<uint32_t>(s.payload.size() / 4);
             std::memcpy(s.payload.data(), &count, 4);
             return c.bytes();
         })},
        {"short scratchpad", with([](Container &c) {
             // 24 bytes short of the 1024 the scratchpad has.
             c.find(BOOT_STATE_SEC_SCRATCHPAD)->payload.resize(1000);
             return c.bytes();
         })},
        {"second game_started", with([](Container &c) {
             // A repeated section is refused even though both copies are identical.
             c.sections.push_back(*c.find(BOOT_STATE_SEC_GAME_STARTED));
             return c.bytes_counted();
         })},
        {"truncated header", Bytes(20, 0)},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(boot_state_load_buffer(k.bytes.data(), k.bytes.size(), kBios, kEntry, &cpu), 0);
        EXPECT_EQ(machine_hash(), before);
    }
}

TEST_F(BootStateTest, HeaderCheckNamesEachMismatch)
{
    const Container base = Container::parse(save_raw());
    struct Case {
        const char *name;
        void (*edit)(boot_state_header &);
        const char *reason;
    };
    // Mismatches are joined with commas in one text, as the case with two shows. The codegen and
    // abi cases give only the start of the text, as their values depend on the build.
    const Case cases[] = {
        {"magic", [](boot_state_header &h) { h.magic = 0x11223344; }, "magic=11223344(want 50535842)"},
        {"version", [](boot_state_header &h) { h.version = 11; }, "version=11(want 7..10)"},
        {"bios", [](boot_state_header &h) { h.bios = 1; }, "bios=00000001(want 1234ABCD)"},
        {"entry", [](boot_state_header &h) { h.entry = 0x80020000; }, "entry=80020000(want 80010000)"},
        {"codegen", [](boot_state_header &h) { h.codegen_hash ^= 1; }, "codegen_hash="},
        {"abi", [](boot_state_header &h) { h.abi_tag += 1; }, "abi_tag="},
        {"codegen_ver", [](boot_state_header &h) { h.codegen_ver += 1; }, "codegen_ver="},
        {"two", [](boot_state_header &h) { h.bios = 2, h.entry = 3; },
         "bios=00000002(want 1234ABCD),entry=00000003(want 80010000)"},
        {"layout", [](boot_state_header &h) { h.layout_cookie ^= 0x40; },
         "enhancement_memory_layout_or_execution_profile_or_host_provider"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Container c = base;
        k.edit(c.header);
        const Bytes b = c.bytes();
        char reason[256];
        EXPECT_EQ(boot_state_check_buffer(b.data(), b.size(), kBios, kEntry, reason, sizeof reason), 0);
        // rfind with position 0 can match only at the start, so this compares a prefix.
        EXPECT_EQ(std::string(reason).rfind(k.reason, 0), 0u) << reason;
        EXPECT_EQ(boot_state_check_buffer(b.data(), b.size(), kBios, kEntry, nullptr, 0), 0) << "without a buffer";
    }
    const Bytes good = base.bytes();
    EXPECT_EQ(boot_state_check_buffer(good.data(), good.size(), kBios, kEntry, nullptr, 0), 1);
    char reason[8];
    // Too few bytes for a header, and a reason buffer of 8 bytes that cannot hold the explanation.
    EXPECT_EQ(boot_state_check_buffer(good.data(), 35, kBios, kEntry, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "") << "a reason that does not fit is dropped";
}

TEST_F(BootStateTest, ARamSizeOtherThanTheRunsIsRefusedWithItsReason)
{
    fill(7);
    const Bytes small = save_raw();
    // The save came from a machine with 2 MiB of main RAM; this one has 8 MiB.
    boot_machine(true);
    fill(8);
    // Taken after the new boot and fill, as this is the state the refused load must leave alone.
    const uint64_t before = machine_hash();
    char reason[256];
    EXPECT_EQ(boot_state_check_buffer(small.data(), small.size(), kBios, kEntry, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "main_ram=2MiB(want 8MiB)");
    EXPECT_EQ(boot_state_load_buffer(small.data(), small.size(), kBios, kEntry, &cpu), 0);
    EXPECT_EQ(machine_hash(), before);
}

TEST_F(BootStateTest, ARefusedResumePcIsReportedAfterLoading)
{
    fill(9);
    const Bytes b = save_raw();
    // The same container is loaded twice and only the answer about the resume address differs, so
    // that answer alone decides the result.
    EXPECT_EQ(boot_state_load_buffer_checked(b.data(), b.size(), kBios, kEntry, &cpu, [](uint32_t) { return 0; }), 0);
    EXPECT_EQ(boot_state_load_buffer_checked(b.data(), b.size(), kBios, kEntry, &cpu, [](uint32_t) { return 1; }), 1);
}

TEST_F(BootStateTest, ARawCaptureIntoABufferLargeEnoughDoesNotReallocate)
{
    uint8_t *data = nullptr;
    size_t capacity = 0, len = 0;
    // Starting from null and 0, the capture allocates the buffer itself, in steps of 64 KiB.
    // Passing the same three variables again lets it use the buffer once more.
    ASSERT_EQ(boot_state_capture_raw(&cpu, kBios, kEntry, &data, &capacity, &len), 1);
    EXPECT_EQ(capacity % 65536, 0u);
    EXPECT_GE(capacity, len);
    uint8_t *const first = data;
    const size_t first_capacity = capacity;
    ASSERT_EQ(boot_state_capture_raw(&cpu, kBios, kEntry, &data, &capacity, &len), 1);
    EXPECT_EQ(data, first);
    EXPECT_EQ(capacity, first_capacity);
    // A capacity without a buffer is refused rather than taken as a request to allocate.
    size_t wrong = 10;
    uint8_t *none = nullptr;
    EXPECT_EQ(boot_state_capture_raw(&cpu, kBios, kEntry, &none, &wrong, &len), 0) << "data and capacity disagree";
    // The buffer belongs to the caller, who releases it with free.
    std::free(data);
}

TEST_F(BootStateTest, AFailedFileSaveKeepsTheFileThatWasThere)
{
    test_files::ScratchDir dir;
    const std::string path = (dir / "state.pst").string();
    ASSERT_EQ(boot_state_save(&cpu, kBios, kEntry, path.c_str()), 1);
    const auto before = std::filesystem::file_size(path);
    SavestateHostHooks h{};
    // A capture that returns 0 makes the save fail after the first one has put a good file in
    // place.
    h.mod_snapshot_capture = [](uint8_t **, uint32_t *) { return 0; };
    savestate_host_hooks_install(&h);
    EXPECT_EQ(boot_state_save(&cpu, kBios, kEntry, path.c_str()), 0);
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), before);
    // The name with .tmp added must not stay behind either.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST_F(BootStateTest, AFailedFileSaveLeavesNoFile)
{
    test_files::ScratchDir dir;
    const std::string path = (dir / "state.pst").string();
    SavestateHostHooks h{};
    h.mod_snapshot_capture = [](uint8_t **, uint32_t *) { return 0; };
    savestate_host_hooks_install(&h);
    EXPECT_EQ(boot_state_save(&cpu, kBios, kEntry, path.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(boot_state_save_to(nullptr, &cpu, kBios, kEntry), 0);
    boot_state_stream s{};
    EXPECT_EQ(boot_state_save_to(&s, nullptr, kBios, kEntry), 0) << "a CPU context is required";
}

TEST_F(BootStateTest, FileLoadsRefuseMissingAndBadSizedFiles)
{
    test_files::ScratchDir dir;
    EXPECT_EQ(boot_state_load((dir / "none.pst").c_str(), kBios, kEntry, &cpu), 0);
    // A file that exists but is too short for a header.
    test_files::write_bytes(dir / "short.pst", Bytes(35, 0));
    EXPECT_EQ(boot_state_load((dir / "short.pst").c_str(), kBios, kEntry, &cpu), 0);
    EXPECT_EQ(boot_state_load(nullptr, kBios, kEntry, &cpu), 0);
}

// Raw captures with dirty tracking keep a VRAM mirror: the first copies all
// of it, the next only the rows drawn since; both hold the VRAM exactly.
TEST_F(BootStateTest, TheVramMirrorFollowsDirtyRows)
{
    // Switched on before the first save; without tracking there would be no record of which rows
    // changed.
    gpu_vram_dirty_set_tracking(1);
    fill(12);
    const Bytes first = save_raw();
    EXPECT_EQ(boot_state_last_vram_incremental(), 0);
    std::vector<uint16_t> row(1024, 0x1234);
    gr_vram_transfer_in(0, 100, 1024, 1, row.data());
    // The test marks row 100 itself, so exactly one row is dirty for the second save.
    gpu_vram_dirty_mark_rows(100, 1);
    const Bytes second = save_raw();
    EXPECT_EQ(boot_state_last_vram_incremental(), 1);
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 1u);
    // 1024 by 512 pixels of two bytes each, 1 MiB.
    Bytes vram(1024 * 512 * 2);
    gr_vram_transfer_out(0, 0, 1024, 512, reinterpret_cast<uint16_t *>(vram.data()));
    // Compared with the whole VRAM read back from the renderer, so a stale row in the mirror would
    // show as well.
    EXPECT_EQ(Container::parse(second).find(BOOT_STATE_SEC_VRAM)->payload, vram);
    boot_state_vram_mirror_reset();
    // The reset counts all 512 rows as dirty, which makes the next save a full copy.
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 512u);
    save_raw();
    EXPECT_EQ(boot_state_last_vram_incremental(), 0) << "after a reset the mirror is copied whole";
}

TEST_F(BootStateTest, TheOneShotCaptureIsWrittenOnceWhenTriggered)
{
    test_files::ScratchDir dir;
    const std::string path = (dir / "boot.pst").string();
    // A path of 512 characters is refused and arms nothing.
    EXPECT_EQ(boot_state_set_capture(std::string(512, 'x').c_str(), kBios, kEntry), 0) << "over 511 characters";
    ASSERT_EQ(boot_state_set_capture(path.c_str(), kBios, kEntry), 1);
    boot_state_trigger_capture(&cpu);
    ASSERT_TRUE(std::filesystem::exists(path));
    // Removed so that a second write would be noticed by the file coming back.
    std::filesystem::remove(path);
    boot_state_trigger_capture(&cpu);
    EXPECT_FALSE(std::filesystem::exists(path)) << "disarmed after the first";
}

} // namespace
