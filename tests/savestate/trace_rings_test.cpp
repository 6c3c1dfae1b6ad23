// The parity trace and the device trace: thread filtering and write
// attribution, the trigger's freeze, which stores touch a watched word,
// the configuration's bounds, the newest-records copy and the names.
#include "savestate/event_ring.h"
#include "savestate/parity_trace.h"
#include "savestate/parity_trace_record.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// Feeds both traces by hand and reads back what they recorded. s_words stands in for guest memory
// and read_word serves it to the trace; run_thread sets up the two-step lookup of the running
// thread, where the word at 0x108 points to the process record and that record's first word is the
// thread. The traces and s_words outlive a test, so reset_traces runs before and after each one.
// Nothing is recorded until a trace is armed.
constexpr uint32_t kProcessWord = 0x108;
constexpr uint32_t kProcessRecord = 0x00001000;
constexpr uint32_t kThreadA = 0x80002000;
constexpr uint32_t kThreadB = 0x80002100;

// Guest words as the trace's read callback sees them; the kernel's process
// record names the running thread.
std::map<uint32_t, uint32_t> s_words;

// An address that was not set reads as 0. The context is ignored, which is why record can pass a
// null one.
uint32_t read_word(CPUState *, uint32_t address)
{
    const auto it = s_words.find(address);
    return it == s_words.end() ? 0 : it->second;
}

void run_thread(uint32_t tcb)
{
    s_words[kProcessWord] = kProcessRecord;
    s_words[kProcessRecord] = tcb;
}

// Resetting alone is not enough: it leaves the parity trace armed, as the trigger test relies on,
// so arming and configuration are cleared as well.
void reset_traces()
{
    parity_trace_arm(0);
    parity_trace_config(0, 0, 0, 0, nullptr, 0);
    parity_trace_reset();
    device_trace_arm(0);
    device_trace_reset();
    s_words.clear();
}

class TraceRings : public testing::Test {
protected:
    void SetUp() override { reset_traces(); }
    void TearDown() override { reset_traces(); }

    // Every event goes in as kind 0, so a different kind in a record was given by the trace
    // itself.
    void record(uint32_t pc, uint32_t tag) { parity_trace_record(0, pc, 0, 0, tag, read_word, nullptr); }

    std::vector<ParityRecord> records()
    {
        std::vector<ParityRecord> out(parity_trace_total());
        // The copy function returns how many records it delivered, and the list is cut to that
        // number in case the total is larger.
        out.resize(parity_trace_get(out.data(), static_cast<uint32_t>(out.size())));
        return out;
    }
};

TEST_F(TraceRings, AWatchedThreadFiltersRecordsButStillAttributesWrites)
{
    const uint32_t watch = 0x80030000;
    // Filters on thread A, sets no trigger, gives 136 as the offset of the saved EPC in a thread's
    // block, and watches one word.
    parity_trace_config(kThreadA, 0, 136, 0, &watch, 1);
    parity_trace_arm(1);
    run_thread(kThreadB);
    record(0x80010000, 0x80010000);
    EXPECT_EQ(parity_trace_total(), 0u) << "another thread's event leaves no record";
    // The physical address matches the watch at 0x80030000. The call gets neither a thread nor a
    // reader, so thread B is known from the event before it, which was filtered out but still
    // showed who was running.
    parity_trace_note_write(0x00030000, 4, 0x80012345);
    run_thread(kThreadA);
    // The EPC is read from 0x80002000 + 136 = 0x80002088.
    s_words[kThreadA + 136] = 0x80015550;
    record(0x80010100, 0x80010100);
    const std::vector<ParityRecord> r = records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].cur_tcb, kThreadA);
    EXPECT_EQ(r[0].epc, 0x80015550u) << "the watched thread's saved EPC";
    EXPECT_EQ(r[0].wwpc[0], 0x80012345u);
    EXPECT_EQ(r[0].wwt[0], kThreadB) << "the write happened while the other thread ran";
}

TEST_F(TraceRings, TheTriggerRecordIsTheLastUntilReset)
{
    parity_trace_config(0, 0x80050000, 0, 0, nullptr, 0);
    parity_trace_arm(1);
    run_thread(kThreadA);
    record(0x80010000, 0x80010000);
    // The tag equals the trigger while the pc does not, so it is the tag that fires it.
    record(0x80020000, 0x80050000);
    EXPECT_TRUE(parity_trace_is_frozen());
    record(0x80030000, 0x80030000);
    std::vector<ParityRecord> r = records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].kind, 6u);
    EXPECT_STREQ(parity_kind_str(r[1].kind), "trigger");
    // Numbering starts at 0, so the trigger is the second record, and the event after it added
    // none.
    EXPECT_EQ(r[1].seq, 1u);
    parity_trace_reset();
    EXPECT_FALSE(parity_trace_is_frozen());
    record(0x80030000, 0x80030000);
    r = records();
    ASSERT_EQ(r.size(), 1u) << "recording again after the reset";
    EXPECT_EQ(r[0].kind, 0u);
}

// Which stores reach the last-writer data of a watched word: any that
// overlaps its four bytes, every slot that holds it, never one that ends
// just before it.
TEST_F(TraceRings, StoresThatOverlapAWatchedWordUpdateEverySlotHoldingIt)
{
    // The third watch repeats the first, so a search that stopped at the first match would leave
    // slot 2 without a writer.
    const uint32_t watches[3] = {0x80040000, 0x80040100, 0x80040000};
    struct Case {
        uint32_t address, size;
        bool slot0, slot1, slot2;
    } cases[] = {
        {0x00040002, 1, true, false, true},  // the third byte
        {0x80040003, 1, true, false, true},  // the last byte through KSEG0
        {0xA003FFFC, 4, false, false, false}, // ends at the first byte
        {0x0003FFFE, 4, true, false, true},  // straddles the start
        {0x00040004, 2, false, false, false}, // just past the end
        {0x00040100, 0, false, true, false}, // a size of 0 counts as one byte
    };
    parity_trace_arm(1);
    for (const Case &c : cases) {
        // Configuring anew for each case also clears the last-writer data; otherwise the hit of
        // one case would still show in the next.
        parity_trace_config(0, 0, 0, 0, watches, 3);
        parity_trace_note_write(c.address, c.size, 0x80011110);
        // The last writer can only be read from a record, so an event has to follow the store.
        record(0x80010000, 0x80010000);
        ParityRecord r;
        ASSERT_EQ(parity_trace_get(&r, 1), 1u);
        EXPECT_EQ(r.wwpc[0] != 0, c.slot0) << std::hex << c.address;
        EXPECT_EQ(r.wwpc[1] != 0, c.slot1) << std::hex << c.address;
        EXPECT_EQ(r.wwpc[2] != 0, c.slot2) << std::hex << c.address;
    }
}

TEST_F(TraceRings, TheConfigurationHoldsAtMostSixWatches)
{
    // Each watched address holds its position plus one, so a value in the record tells which list
    // entry it came from.
    const uint32_t watches[9] = {0x80040000, 0x80040004, 0x80040008, 0x8004000C, 0x80040010,
                                 0x80040014, 0x80040018, 0x8004001C, 0x80040020};
    for (uint32_t i = 0; i < 9; ++i)
        s_words[watches[i]] = i + 1;
    parity_trace_config(0, 0, 0, 0, watches, 9);
    parity_trace_arm(1);
    record(0x80010000, 0x80010000);
    const std::vector<ParityRecord> r = records();
    ASSERT_EQ(r.size(), 1u);
    for (uint32_t i = 0; i < PARITY_TRACE_WATCHES; ++i)
        EXPECT_EQ(r[0].w[i], i + 1) << "count 9 keeps the first six";
    // This is the physical address of the last entry in the list, beyond the six that are kept.
    parity_trace_note_write(0x00040020, 4, 0x80011110);
    record(0x80010000, 0x80010000);
    ParityRecord last;
    ASSERT_EQ(parity_trace_get(&last, 1), 1u);
    for (uint32_t i = 0; i < PARITY_TRACE_WATCHES; ++i)
        EXPECT_EQ(last.wwpc[i], 0u) << "the seventh address is not watched";
    // The count of 3 is ignored when the list is null. The words are still in s_words, so zeros in
    // the record mean that no slot points at them.
    parity_trace_config(0, 0, 0, 0, nullptr, 3);
    parity_trace_note_write(0x00040000, 4, 0x80011130);
    record(0x80010000, 0x80010000);
    ASSERT_EQ(parity_trace_get(&last, 1), 1u);
    for (uint32_t i = 0; i < PARITY_TRACE_WATCHES; ++i) {
        EXPECT_EQ(last.w[i], 0u) << "a null list leaves every slot empty";
        EXPECT_EQ(last.wwpc[i], 0u);
    }
}

TEST_F(TraceRings, CopiesAreTheNewestRecordsOldestFirst)
{
    ParityRecord parity[10];
    DeviceTraceRecord device[10];
    EXPECT_EQ(parity_trace_get(parity, 10), 0u) << "nothing recorded";
    EXPECT_EQ(device_trace_get(device, 10), 0u);
    parity_trace_arm(1);
    device_trace_arm(1);
    for (uint32_t i = 0; i < 3; ++i) {
        record(0x80010000 + i * 4, 0x80010000 + i * 4);
        // Values start at 7, so they cannot be mistaken for the sequence numbers, which start at
        // 0.
        device_trace_note(2, static_cast<int>(i + 7));
    }
    ASSERT_EQ(parity_trace_get(parity, 10), 3u);
    ASSERT_EQ(device_trace_get(device, 10), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(parity[i].seq, i);
        EXPECT_EQ(parity[i].pc, 0x80010000 + i * 4);
        EXPECT_EQ(device[i].seq, i);
        EXPECT_EQ(device[i].source, 2u);
        EXPECT_EQ(device[i].value, i + 7);
    }
    // With room for two of the three records, the oldest is left out: sequence numbers 1 and 2 are
    // copied, in that order.
    ASSERT_EQ(parity_trace_get(parity, 2), 2u);
    EXPECT_EQ(parity[0].seq, 1u);
    EXPECT_EQ(parity_trace_get(nullptr, 2), 0u);
    EXPECT_EQ(parity_trace_get(parity, 0), 0u);
    device_trace_arm(0);
    // Source 0 and value 0 are valid input, so it is the disarmed trace that keeps the total at 3.
    device_trace_note(0, 0);
    EXPECT_EQ(device_trace_total(), 3u) << "disarmed, nothing is noted";
}

TEST_F(TraceRings, NamesOutsideTheTablesAreAQuestionMark)
{
    EXPECT_STREQ(parity_kind_str(0), "dispatch");
    EXPECT_STREQ(parity_kind_str(3), "yield");
    // Kind 6 is the trigger, so 7 is the first number past the table; for sources, 10 still has a
    // name and 11 does not.
    EXPECT_STREQ(parity_kind_str(7), "?");
    EXPECT_STREQ(device_source_str(0), "vblank");
    EXPECT_STREQ(device_source_str(10), "pio");
    EXPECT_STREQ(device_source_str(11), "?");
}

} // namespace
