// Requests and the safe-point poll: when a queued save or load runs, what it
// waits for, the deferral that ends a save with no safe resume PC, and the
// rollback that keeps a failed load from touching the machine.
#include "machine_fixture.h"

#include "scratch_files.h"
#include "core/exec/host_hooks.h"
#include "host/startup/console_wiring.h"
#include "savestate/savestate.h"
#include "savestate/savestate_hooks.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace savestate_test;
namespace fs = std::filesystem;

// The arguments of one on_notify call. op is 0 for a save and 1 for a load; slot counts from 0 and
// is -1 for a blob; ok is 1 on success.
struct Notice {
    int op, slot, ok;
};

// What the hooks report is collected here, while clock_ms and mod_callback go the other way: a
// test sets them and the hooks return them to the code under test.
struct Front {
    std::vector<Notice> notices;
    std::vector<std::string> refusals;
    int loaded = 0;
    std::vector<uint32_t> resumed;
    double clock_ms = 1000.0;
    int mod_callback = 0;
};

// The hooks are plain function pointers made from lambdas without captures, so they can only reach
// objects with static storage. SetUp puts a fresh Front here for each test.
Front s_front;

// A request only queues work; savestate_poll performs it. The tests therefore queue, set up the
// machine or the clock, poll by hand, and then read the outcome from the hooks, the status text
// and the slot files.
class RequestTest : public MachineTest {
protected:
    test_files::ScratchDir dir;

    void SetUp() override
    {
        MachineTest::SetUp();
        s_front = Front{};
        // The queue and the last results live outside the fixture, so a request left by an earlier
        // test would otherwise run in this one's first poll.
        savestate_requests_reset();
        savestate_set_content_scope(nullptr);
        savestate_set_disc_scope(0);
        savestate_configure((dir / "saves").c_str(), kBios, kEntry, "openbios", 0);
        savestate_set_clock([] { return s_front.clock_ms; });
        savestate_set_resume([](uint32_t pc) { s_front.resumed.push_back(pc); });
        // Value initialisation leaves the hooks that are not set here null, among them on_failed
        // and hd_residency_save, which single tests add.
        SavestateHostHooks h{};
        h.on_notify = [](int op, int slot, int ok) { s_front.notices.push_back({op, slot, ok}); };
        h.on_refused = [](int, int, const char *text) { s_front.refusals.push_back(text); };
        h.on_loaded = [] { ++s_front.loaded; };
        savestate_host_hooks_install(&h);
        PsxHostHooks host{};
        host.mod_function_entry_active = [] { return s_front.mod_callback; };
        psx_host_hooks_install(&host);
        cpu.pc = 0x80010040u;
    }

    void TearDown() override
    {
        savestate_requests_reset();
        psx_console_wire();
        savestate_configure("", 0, 0, nullptr, 0);
        MachineTest::TearDown();
    }

    static std::string status()
    {
        char json[256];
        savestate_status_json(json, sizeof json);
        return json;
    }

    static std::string slot_path(int slot)
    {
        char buf[600];
        return savestate_slot_path(slot, buf, sizeof buf) ? buf : "";
    }

    // The tests see it rise by one when a save finishes, whether written or failed, and stay put
    // while one waits.
    static uint32_t generation()
    {
        savestate_status st{};
        savestate_get_status(&st);
        return st.generation;
    }
};

TEST_F(RequestTest, ASaveWaitsForTheModCallbackToEnd)
{
    s_front.mod_callback = 1;
    ASSERT_EQ(savestate_request_save(3), 1);
    EXPECT_EQ(g_psx_savestate_pending, 1);
    // Before the first poll the wait reads boundary; only a poll finds the running callback and
    // changes it to mod_callback.
    EXPECT_NE(status().find("\"wait\":\"boundary\""), std::string::npos) << status();
    savestate_poll(&cpu, 0x80010040u);
    savestate_poll(&cpu, 0x80010040u);
    EXPECT_EQ(status(), "\"generation\":0,\"pending\":1,\"last_ok\":0,\"last_op\":\"save\",\"last_slot\":3,"
                        "\"polls\":2,\"wait\":\"mod_callback\"");
    EXPECT_FALSE(fs::exists(slot_path(3)));
    s_front.mod_callback = 0;
    savestate_poll(&cpu, 0x80010040u);
    EXPECT_TRUE(fs::exists(slot_path(3)));
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_EQ(g_psx_savestate_pending, 0);
    EXPECT_EQ(savestate_last_save_pc(), 0x80010040u);
    ASSERT_EQ(s_front.notices.size(), 1u);
    EXPECT_EQ(s_front.notices[0].ok, 1);
    EXPECT_EQ(status(), "\"generation\":1,\"pending\":0,\"last_ok\":1,\"last_op\":\"save\",\"last_slot\":3,"
                        "\"polls\":3,\"wait\":\"\"");
}

TEST_F(RequestTest, WithoutAHintASaveUsesTheCpuPcWhenItResolvesToIt)
{
    cpu.pc = 0x80010080u;
    ASSERT_EQ(savestate_request_save(1), 1);
    testing::internal::CaptureStderr();
    savestate_poll(&cpu, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // Messages number slots from 1 while the calls number them from 0, so slot 1 prints as slot 2.
    EXPECT_NE(err.find("savestate: slot 2 resume_pc was 0 — using fallback pc=0x80010080"), std::string::npos) << err;
    EXPECT_EQ(savestate_last_save_pc(), 0x80010080u);
    Container c = Container::parse(test_files::read_bytes(slot_path(1)));
    EXPECT_EQ(c.header.count, 19u);
}

TEST_F(RequestTest, ASaveWithoutASafeResumePcFailsAfterTwoSeconds)
{
    cpu.pc = 0; // the resolved PC (ra) is not the CPU's own
    cpu.gpr[31] = 0x80010100u;
    ASSERT_EQ(savestate_request_save(2), 1);
    const uint32_t before = generation();
    testing::internal::CaptureStderr();
    savestate_poll(&cpu, 0);
    // The clock stands at 1000 for the request and the first poll. At 2999 only 1999 have passed
    // and the save still waits; at 3000 the two seconds are full and it fails.
    s_front.clock_ms += 1999;
    savestate_poll(&cpu, 0);
    EXPECT_EQ(savestate_pending(), 1) << "still deferred";
    s_front.clock_ms += 1;
    savestate_poll(&cpu, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("savestate: deferring slot 3 — no safe resume PC (hint=0x00000000 cpu=0x00000000"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("savestate: SAVE FAILED slot 3 — no safe resume PC"), std::string::npos) << err;
    EXPECT_EQ(generation(), before + 1);
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_EQ(savestate_take_save_failed(), 1);
    ASSERT_EQ(s_front.notices.size(), 1u);
    EXPECT_EQ(s_front.notices[0].ok, 0);
    EXPECT_FALSE(fs::exists(slot_path(2)));
}

TEST_F(RequestTest, ASaveThatCannotWriteItsThumbnailFailsAndKeepsTheOldSlot)
{
    ASSERT_EQ(savestate_request_save(4), 1);
    savestate_poll(&cpu, 0x80010040u);
    const Bytes old = test_files::read_bytes(slot_path(4));
    char thumb[600];
    ASSERT_EQ(savestate_slot_file(4, "thumb", thumb, sizeof thumb), 1);
    // A folder with something in it: not a stale file the save removes.
    fs::create_directories(std::string(thumb) + ".tmp/x");
    // New contents, so a container written by the second save would differ from the old bytes.
    fill(30);
    ASSERT_EQ(savestate_request_save(4), 1);
    testing::internal::CaptureStderr();
    savestate_poll(&cpu, 0x80010040u);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("savestate: SAVE FAILED slot 5 @ pc=0x80010040"), std::string::npos) << err;
    EXPECT_NE(err.find("(thumbnail)"), std::string::npos) << err;
    EXPECT_EQ(test_files::read_bytes(slot_path(4)), old);
    EXPECT_FALSE(fs::exists(slot_path(4) + ".tmp"));
    ASSERT_EQ(s_front.notices.size(), 2u);
    EXPECT_EQ(s_front.notices[1].ok, 0);
}

// The container replaces the old one before the thumbnail and residency do,
// so a crash between them never pairs a new picture with the old state. A
// companion that cannot replace its file (a folder in the way) leaves the
// new container in place, the save succeeded, and no temporary file.
TEST_F(RequestTest, ASaveWhoseCompanionCannotReplaceItsFileStillReplacesTheContainer)
{
    // Starting from the installed hooks keeps the recorders of SetUp and adds just the one for
    // residency.
    SavestateHostHooks h = g_savestate_host;
    h.hd_residency_save = [](uint8_t **blob, uint64_t *len) {
        *blob = static_cast<uint8_t *>(std::malloc(4));
        std::memcpy(*blob, "HDRS", 4);
        *len = 4;
        return 1;
    };
    savestate_host_hooks_install(&h);
    int slot = 2;
    // Each round blocks one companion and uses its own slot, thumb in 2 and hdres in 3, so the
    // folder left by the first is not in the way of the second.
    for (const char *blocked : {"thumb", "hdres"}) {
        SCOPED_TRACE(blocked);
        s_front.notices.clear();
        fill(90);
        ASSERT_EQ(savestate_request_save(slot), 1);
        savestate_poll(&cpu, 0x80010040u);
        const Bytes old = test_files::read_bytes(slot_path(slot));
        char file[600];
        ASSERT_EQ(savestate_slot_file(slot, blocked, file, sizeof file), 1);
        // The file from the first save gives way to a folder that is not empty, which a rename of
        // a file cannot replace.
        fs::remove(file);
        fs::create_directories(std::string(file) + "/x");
        // Seed 91 after 90 makes the two containers differ, so a change in the bytes shows that
        // the second one took its place.
        fill(91);
        ASSERT_EQ(savestate_request_save(slot), 1);
        testing::internal::CaptureStderr();
        savestate_poll(&cpu, 0x80010040u);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(test_files::read_bytes(slot_path(slot)), old);
        EXPECT_NE(err.find("not replaced"), std::string::npos) << err;
        for (const char *ext : {"pst", "thumb", "hdres"}) {
            ASSERT_EQ(savestate_slot_file(slot, ext, file, sizeof file), 1);
            EXPECT_FALSE(fs::exists(std::string(file) + ".tmp")) << ext;
        }
        ASSERT_EQ(s_front.notices.size(), 2u);
        EXPECT_EQ(s_front.notices[1].ok, 1);
        EXPECT_EQ(savestate_take_save_failed(), 0);
        ++slot;
    }
}

TEST_F(RequestTest, ASaveWhoseResidencyCannotBeWrittenFails)
{
    SavestateHostHooks h = g_savestate_host;
    h.hd_residency_save = [](uint8_t **blob, uint64_t *len) {
        *blob = nullptr;
        *len = 0;
        return 1; // something to record, but no bytes came
    };
    savestate_host_hooks_install(&h);
    ASSERT_EQ(savestate_request_save(6), 1);
    savestate_poll(&cpu, 0x80010040u);
    // The residency is part of the save: when its bytes cannot be had, no container is left in the
    // slot either.
    EXPECT_FALSE(fs::exists(slot_path(6)));
    ASSERT_EQ(s_front.notices.size(), 1u);
    EXPECT_EQ(s_front.notices[0].ok, 0);
}

TEST_F(RequestTest, ALoadRestoresTheSlotAndResumesAtItsPc)
{
    fill(40);
    cpu.pc = 0x80010040u;
    ASSERT_EQ(savestate_request_save(5), 1);
    savestate_poll(&cpu, 0x80010040u);
    const uint64_t saved = machine_hash();
    fill(41);
    cpu.pc = 0x80010200u;
    ASSERT_EQ(savestate_request_load(5), 1);
    savestate_poll(&cpu, 0x80010200u);
    EXPECT_EQ(savestate_take_load_completed(), 1);
    EXPECT_EQ(s_front.loaded, 1);
    ASSERT_EQ(s_front.resumed.size(), 1u);
    EXPECT_EQ(s_front.resumed[0], 0x80010040u);
    EXPECT_EQ(machine_hash(), saved);
}

// A corrupt file, and a file whose restored PC is refused after everything
// was applied: the machine is as it was before the request either way.
TEST_F(RequestTest, AFailedLoadLeavesTheMachineAsItWas)
{
    fill(50);
    const uint32_t resume = cpu.pc;
    cpu.pc = 0x80000080u; // an exception vector: never a resume PC
    // Saved directly and not through a request, since a queued save passes over a vector when it
    // looks for its resume PC.
    const Bytes refused_pc = save_compressed();
    cpu.pc = resume;
    Bytes corrupt = save_compressed();
    corrupt.resize(corrupt.size() / 2);
    // Both files hold seed 50 and the machine now holds 51, so anything a failed load left behind
    // would change the hash.
    fill(51);
    const uint64_t before = machine_hash();
    int slot = 7;
    for (const Bytes &file : {corrupt, refused_pc}) {
        SCOPED_TRACE(slot);
        ASSERT_EQ(savestate_write_slot(slot, file.data(), file.size()), 1);
        ASSERT_EQ(savestate_request_load(slot), 1);
        savestate_poll(&cpu, 0x80010040u);
        EXPECT_EQ(savestate_take_load_failed(), 1);
        EXPECT_EQ(machine_hash(), before);
        EXPECT_TRUE(s_front.resumed.empty());
        ++slot;
    }
    EXPECT_EQ(s_front.notices.size(), 2u);
}

TEST_F(RequestTest, ABlobLoadsLikeASlot)
{
    fill(60);
    const Bytes blob = save_raw();
    const uint64_t saved = machine_hash();
    fill(61);
    EXPECT_EQ(savestate_request_load_blob_protocol(nullptr, 10), 0);
    EXPECT_EQ(savestate_request_load_blob_protocol(blob.data(), 0), 0);
    ASSERT_EQ(savestate_request_load_blob_protocol(blob.data(), blob.size()), 1);
    savestate_poll(&cpu, 0x80010040u);
    ASSERT_EQ(s_front.resumed.size(), 1u);
    EXPECT_EQ(machine_hash(), saved);
}

// A blob and a slot load share one queue: the last accepted request is the
// one performed, and a refused slot request leaves a queued blob alone.
TEST_F(RequestTest, TheLastAcceptedLoadRequestIsTheOnePerformed)
{
    // Saves a state of the given seed into the slot and returns its hash, by which a case later
    // tells which request was performed.
    const auto save_slot = [&](int slot, uint32_t seed) {
        fill(seed);
        cpu.pc = 0x80010040u;
        EXPECT_EQ(savestate_request_save(slot), 1);
        savestate_poll(&cpu, 0x80010040u);
        return machine_hash();
    };
    const uint64_t slot0 = save_slot(0, 70);
    const uint64_t slot5 = save_slot(5, 71);
    fill(72);
    cpu.pc = 0x80010040u;
    const Bytes blob = save_raw();
    const uint64_t blob_hash = machine_hash();
    ASSERT_NE(slot0, slot5);
    const auto queue_blob = [&] { return savestate_request_load_blob_protocol(blob.data(), blob.size()); };
    // A null function stands for the blob, which has no slot argument; blob_first says on which
    // side it is. want is the hash after the poll and want_slot the slot in the notice, -1 for the
    // blob.
    struct Case {
        const char *name;
        int (*first)(int);
        int (*second)(int);
        int slot;
        bool blob_first;
        bool second_ok;
        uint64_t want;
        int want_slot;
    };
    const Case cases[] = {
        {"blob, then slot 5", nullptr, savestate_request_load, 5, true, true, slot5, 5},
        {"blob, then protocol slot 5", nullptr, savestate_request_load_protocol, 5, true, true, slot5, 5},
        {"blob, then refused slot 99", nullptr, savestate_request_load_protocol, 99, true, false, blob_hash, -1},
        {"slot 5, then blob", savestate_request_load, nullptr, 5, false, true, blob_hash, -1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Seed 73 is in none of the saved states, so the wanted hash has to come from the load.
        fill(73);
        cpu.pc = 0x80010200u;
        s_front.notices.clear();
        // The conditional calls only the chosen side, so the null pointer of a case is never
        // called. In the third case the blob is queued, slot 99 is refused with 0, and the poll
        // loads the blob: blob_hash and slot -1.
        ASSERT_EQ(k.blob_first ? queue_blob() : k.first(k.slot), 1);
        EXPECT_EQ(k.blob_first ? k.second(k.slot) : queue_blob(), k.second_ok ? 1 : 0);
        savestate_poll(&cpu, 0x80010200u);
        EXPECT_EQ(savestate_pending(), 0);
        EXPECT_EQ(savestate_take_load_completed(), 1);
        EXPECT_EQ(machine_hash(), k.want);
        // The request that was replaced disappears without a notice of its own.
        ASSERT_EQ(s_front.notices.size(), 1u);
        EXPECT_EQ(s_front.notices[0].slot, k.want_slot);
    }
}

TEST_F(RequestTest, AQueuedBlobShowsAsALoadAndClearsTheLastResult)
{
    fill(80);
    const Bytes blob = save_raw();
    ASSERT_EQ(savestate_request_load(11), 1); // no file: it fails
    savestate_poll(&cpu, 0x80010040u);
    ASSERT_EQ(savestate_request_save(2), 1);
    savestate_poll(&cpu, 0x80010040u);
    ASSERT_EQ(savestate_request_load_blob_protocol(blob.data(), blob.size()), 1);
    const std::string json = status();
    // The comparison starts at "pending" and so leaves out the generation. last_ok still reads 1
    // as after the save of slot 2, while op, slot, polls and wait already belong to the queued
    // blob.
    EXPECT_EQ(json.substr(json.find("\"pending\"")), "\"pending\":1,\"last_ok\":1,\"last_op\":\"load\",\"last_slot\":-1,"
                        "\"polls\":0,\"wait\":\"boundary\"");
    EXPECT_EQ(savestate_take_load_failed(), 0) << "the earlier failure belongs to the earlier load";
}

TEST_F(RequestTest, GatesRefuseWithTheirTexts)
{
    testing::internal::CaptureStderr();
    // Slots run from 0 to 12, the last being the quick slot, so 13 is the first one past the end.
    EXPECT_EQ(savestate_request_save(13), 0);
    EXPECT_EQ(savestate_request_load(13), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "slot 13 is refused without a message";
    EXPECT_TRUE(s_front.refusals.empty());

    savestate_set_title_blocked(1);
    EXPECT_EQ(savestate_request_save(0), 0);
    savestate_set_title_blocked(0);
    // A scope that is answered with 0 is not simply ignored: the load after it is refused.
    EXPECT_EQ(savestate_set_content_scope("bad"), 0);
    EXPECT_EQ(savestate_request_load(0), 0);
    savestate_set_content_scope(nullptr);
    const std::vector<std::string> want = {"Save states are unavailable in this game mode",
                                           "Save states require a verified content plan"};
    EXPECT_EQ(s_front.refusals, want);
}

TEST_F(RequestTest, BlockingTheTitleCancelsEverythingQueuedAsFailed)
{
    ASSERT_EQ(savestate_request_save(1), 1);
    // A save and a load can wait side by side; the block ends both, and each leaves its own
    // failure to be taken.
    ASSERT_EQ(savestate_request_load(2), 1);
    savestate_set_title_blocked(1);
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_EQ(g_psx_savestate_pending, 0);
    EXPECT_EQ(savestate_take_save_failed(), 1);
    EXPECT_EQ(savestate_take_load_failed(), 1);
    EXPECT_EQ(savestate_title_blocked(), 1);
    // Nothing in SetUp or TearDown names the title block, so the test lifts it itself.
    savestate_set_title_blocked(0);
}

TEST_F(RequestTest, AQueuedLoadKeepsThePendingFlagAfterTheSaveBeforeIt)
{
    s_front.mod_callback = 1;
    ASSERT_EQ(savestate_request_save(1), 1);
    ASSERT_EQ(savestate_request_load(9), 1); // no file: it will fail
    s_front.mod_callback = 0;
    SavestateHostHooks h = g_savestate_host;
    // The flag is checked inside the save's own notice, the one moment between the two requests of
    // a single poll.
    h.on_notify = [](int op, int slot, int ok) {
        s_front.notices.push_back({op, slot, ok});
        if (op == 0) {
            EXPECT_EQ(g_psx_savestate_pending, 1) << "the load still waits";
        }
    };
    savestate_host_hooks_install(&h);
    savestate_poll(&cpu, 0x80010040u);
    ASSERT_EQ(s_front.notices.size(), 2u);
    EXPECT_EQ(s_front.notices[0].op, 0);
    EXPECT_EQ(s_front.notices[1].op, 1);
    EXPECT_EQ(g_psx_savestate_pending, 0);
}

TEST_F(RequestTest, TheResumePcSkipsVectorsAndUnalignedCandidates)
{
    struct Case {
        uint32_t hint, pc, ra, want;
    };
    // Candidates are tried in the order hint, pc, ra. In the third row the hint is not a multiple
    // of four and the pc is the exception vector in the BIOS ROM, so ra is taken; in the last row
    // none will do and the answer is 0.
    const Case cases[] = {
        {0x80010000u, 0x80020000u, 0, 0x80010000u},
        {0x80000080u, 0x80020000u, 0, 0x80020000u},
        {0x80010002u, 0xBFC00180u, 0x80030000u, 0x80030000u},
        {0, 0x80000000u, 0, 0},
    };
    for (const Case &k : cases) {
        cpu.pc = k.pc;
        cpu.gpr[31] = k.ra;
        EXPECT_EQ(savestate_resolve_resume_pc(&cpu, k.hint), k.want) << std::hex << k.hint << " " << k.pc;
    }
    EXPECT_EQ(savestate_resume_pc_ok(0x80000048u), 0) << "the exception sentinel";
    EXPECT_EQ(savestate_resume_pc_ok(0x80010000u), 1);
}

} // namespace

namespace {

// Static for the same reason as s_front, but outside the fixture's reset, so the test that uses it
// clears it first.
std::vector<std::string> s_failures;

// A save a crash cut short leaves its temporary files; the slot's next save
// removes every one of them, whichever it writes again.
TEST_F(RequestTest, TheNextSaveOfASlotRemovesItsStaleTemporaryFiles)
{
    std::vector<std::string> stale;
    for (const char *ext : {"pst", "thumb", "hdres"}) {
        char file[600];
        ASSERT_EQ(savestate_slot_file(6, ext, file, sizeof file), 1);
        stale.push_back(std::string(file) + ".tmp");
    }
    stale.push_back(stale[0] + ".tmp");
    for (const std::string &file : stale)
        test_files::write_text(file, "left by a crash");
    // No residency hook is set here, so this save has no hdres of its own to write, and the
    // leftover still has to go.
    ASSERT_EQ(savestate_request_save(6), 1);
    savestate_poll(&cpu, 0x80010040u);
    EXPECT_TRUE(fs::exists(slot_path(6)));
    for (const std::string &file : stale)
        EXPECT_FALSE(fs::exists(file)) << file;
}

// The reason of a failed load or save goes to standard error and to the
// front end's hook, beside the result.
TEST_F(RequestTest, FailuresSayWhyOnStandardErrorAndToTheFrontEnd)
{
    s_failures.clear();
    SavestateHostHooks h = g_savestate_host;
    h.on_failed = [](int op, int slot, const char *reason) {
        s_failures.push_back(std::to_string(op) + " " + std::to_string(slot) + " " + reason);
    };
    savestate_host_hooks_install(&h);
    // The slot is empty, but the request is still accepted; the missing file is found only in the
    // poll.
    ASSERT_EQ(savestate_request_load(SAVESTATE_QUICK_SLOT), 1);
    testing::internal::CaptureStderr();
    savestate_poll(&cpu, 0x80010040u);
    std::string err = testing::internal::GetCapturedStderr();
    const std::string quick = slot_path(SAVESTATE_QUICK_SLOT);
    EXPECT_NE(err.find("savestate: LOAD FAILED quick slot: missing (" + quick + ")"), std::string::npos) << err;
    ASSERT_EQ(s_failures.size(), 1u);
    // The hook gets the bare op and slot, 1 for a load and 12 for the quick slot, which the
    // message on standard error names in words.
    EXPECT_EQ(s_failures[0], "1 12 missing (" + quick + ")");

    test_files::write_bytes(slot_path(2), Bytes(12, 0));
    ASSERT_EQ(savestate_request_load(2), 1);
    testing::internal::CaptureStderr();
    savestate_poll(&cpu, 0x80010040u);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("savestate: LOAD FAILED slot 3: cut short (12 bytes)"), std::string::npos) << err;

    // With a plain file named saves, the folder saves/openbios below it cannot be made, so the
    // save fails before it has a place to write.
    fs::remove_all(dir / "saves");
    test_files::write_text(dir / "saves", "a file where the folder was");
    ASSERT_EQ(savestate_request_save(4), 1);
    testing::internal::CaptureStderr();
    savestate_poll(&cpu, 0x80010040u);
    err = testing::internal::GetCapturedStderr();
    // The folder's own error, not the file's "No such file or directory".
    const std::string why = "cannot make the folder " + (dir / "saves/openbios").string() + ": Not a directory";
    EXPECT_NE(err.find("SAVE FAILED slot 5 @ pc=0x80010040 -> " + slot_path(4) + ": " + why), std::string::npos)
        << err;
    ASSERT_EQ(s_failures.size(), 3u);
    // The third failure, after the two loads: op 0 and slot 4 counted from zero, where standard
    // error says slot 5.
    EXPECT_EQ(s_failures[2], "0 4 " + why);
}

} // namespace
