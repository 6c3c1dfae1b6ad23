// The frame trace of render pairs: the capacity from the environment, the
// open and commit rules, the ring's sequences and the three text forms.
#include "present/frame_trace.h"

#include "scoped_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

uint64_t s_now_ms = 0;
uint64_t test_clock()
{
    return s_now_ms;
}

class FrameTrace : public ::testing::Test {
protected:
    void SetUp() override { start(nullptr); }
    void TearDown() override
    {
        psx_frame_trace_reset();
        psx_frame_trace_set_clock(nullptr);
        test_support::ScopedEnv off("PSX_FRAME_TRACE", nullptr);
        psx_frame_trace_configure_from_env();
    }
    void start(const char *cap)
    {
        test_support::ScopedEnv env("PSX_FRAME_TRACE", "1");
        env.set("PSX_FRAME_TRACE_CAP", cap);
        psx_frame_trace_configure_from_env();
        psx_frame_trace_reset();
        s_now_ms = 0;
        psx_frame_trace_set_clock(test_clock);
    }
    static void commit_one(uint32_t us = 5, bool published = true)
    {
        ASSERT_EQ(psx_frame_trace_open(), 1);
        psx_frame_trace_add(1, us);
        psx_frame_trace_result(published ? 1 : 0, 7, -1, "");
        psx_frame_trace_commit();
    }
    static std::string text(int (*form)(char *, int, int), int max)
    {
        const int length = form(nullptr, 0, max);
        std::string out(static_cast<size_t>(length) + 1, '\0');
        EXPECT_EQ(form(out.data(), length + 1, max), length);
        out.resize(static_cast<size_t>(length));
        return out;
    }
};

TEST_F(FrameTrace, CapacityFromTheEnvironment)
{
    const struct {
        const char *value;
        uint32_t capacity;
    } cases[] = {{"100", 128}, {"63", 2048}, {"10000", 4096}, {"0x200", 512}, {"0100", 64}, {"", 2048}, {"x", 2048}};
    for (const auto &c : cases) {
        test_support::ScopedEnv env("PSX_FRAME_TRACE_CAP", "100"); // another capacity first
        psx_frame_trace_configure_from_env();
        env.set("PSX_FRAME_TRACE_CAP", c.value);
        psx_frame_trace_configure_from_env();
        EXPECT_EQ(psx_frame_trace_capacity(), c.capacity) << c.value;
    }
}

TEST_F(FrameTrace, OnlyOneRecordIsOpenAtATime)
{
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_ids(11, 22);
    EXPECT_EQ(psx_frame_trace_open(), 0);
    psx_frame_trace_add(0, 3);
    psx_frame_trace_commit();
    PsxFrameTraceRecord r{};
    ASSERT_EQ(psx_frame_trace_read(&r, 1), 1);
    EXPECT_EQ(r.seq, 1u);
    EXPECT_EQ(r.guest_frame, 11u);
    EXPECT_EQ(r.guest_cycle, 22u);
    EXPECT_EQ(r.eye_failed, -1);
    psx_frame_trace_set_enabled(0);
    EXPECT_EQ(psx_frame_trace_open(), 0);
}

TEST_F(FrameTrace, ARecordWithoutTimingIsMissingUnlessShed)
{
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_commit();
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_attempt(3, 1, 40);
    psx_frame_trace_commit();
    EXPECT_EQ(psx_frame_trace_missing(), 1u);
    PsxFrameTraceRecord r[2]{};
    ASSERT_EQ(psx_frame_trace_read(r, 2), 2);
    EXPECT_TRUE(r[0].flags & FRAME_TRACE_NO_TELEMETRY);
    EXPECT_EQ(r[1].flags, uint32_t{FRAME_TRACE_SHED});
    char names[96];
    psx_frame_trace_flag_names(FRAME_TRACE_PUBLISHED | FRAME_TRACE_SHED | FRAME_TRACE_XR_REPEAT, names, sizeof names);
    EXPECT_STREQ(names, "published|shed|xr_repeat");
    psx_frame_trace_flag_names(FRAME_TRACE_PUBLISHED | FRAME_TRACE_STALE, names, 6);
    EXPECT_STREQ(names, "publi");
}

TEST_F(FrameTrace, SettersFollowTheirRules)
{
    s_now_ms = 100;
    commit_one();
    s_now_ms = 50; // the clock went back: the record keeps the highest value
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_result(0, 9, -7, "a very long failure text that is cut");
    psx_frame_trace_source(4);
    psx_frame_trace_source(5);
    psx_frame_trace_draw(1, 30, 20);
    psx_frame_trace_draw(2, 99, 99);
    psx_frame_trace_eye_cycles(0, 1234);
    psx_frame_trace_gpu(10, 0xFFFFFFF0u);
    psx_frame_trace_gpu(5, 0x100);
    psx_frame_trace_xr_cadence(16000, 0);
    psx_frame_trace_io("io note");
    psx_frame_trace_add(99, 1);
    psx_frame_trace_add(3, 0xFFFFFFF0u);
    psx_frame_trace_add(3, 0x100);
    psx_frame_trace_commit();
    PsxFrameTraceRecord r[2]{};
    ASSERT_EQ(psx_frame_trace_read(r, 2), 2);
    const PsxFrameTraceRecord &s = r[1];
    EXPECT_EQ(s.open_ms, 100u);
    EXPECT_EQ(s.pair_age_ms, 0u);
    EXPECT_EQ(s.eye_failed, -1);
    EXPECT_EQ(s.flags, uint32_t{FRAME_TRACE_STALE | FRAME_TRACE_FAILED | FRAME_TRACE_XR_REPEAT | FRAME_TRACE_IO});
    EXPECT_STREQ(s.failure, "a very long failure tex");
    EXPECT_EQ(s.source, 4);
    EXPECT_EQ(s.prims_r, 30u);
    EXPECT_EQ(s.prims, 30u);
    EXPECT_EQ(s.tex_prims_r, 20u);
    EXPECT_EQ(s.cycles_l, 1234u);
    EXPECT_EQ(s.tex_bytes, 15u);
    EXPECT_EQ(s.vram_leaks, 0xFFFFFFFFu);
    EXPECT_EQ(s.stages_us[3], 0xFFFFFFFFu);
    EXPECT_STREQ(s.note, "io note");
    EXPECT_EQ(r[0].source, 1);
}

TEST_F(FrameTrace, PairAgeCountsFromTheLastPublication)
{
    s_now_ms = 10;
    commit_one(5, false);
    s_now_ms = 20;
    commit_one(5, true);
    s_now_ms = 55;
    commit_one(5, false);
    PsxFrameTraceRecord r[3]{};
    ASSERT_EQ(psx_frame_trace_read(r, 3), 3);
    EXPECT_EQ(r[0].pair_age_ms, 0u);
    EXPECT_EQ(r[1].pair_age_ms, 0u);
    EXPECT_EQ(r[2].pair_age_ms, 35u);
}

TEST_F(FrameTrace, ThreeThousandCommitsKeepTheNewest2048)
{
    for (int i = 0; i < 3000; ++i)
        commit_one();
    EXPECT_EQ(psx_frame_trace_committed(), 3000u);
    EXPECT_EQ(psx_frame_trace_dropped(), 952u);
    const nlohmann::json j = nlohmann::json::parse(text(psx_frame_trace_to_json, 0));
    ASSERT_EQ(j["records"].size(), 2048u);
    EXPECT_EQ(j["records"].front()["seq"], 953);
    EXPECT_EQ(j["records"].back()["seq"], 3000);
    EXPECT_EQ(j["dropped"], 952);
    EXPECT_EQ(j["records"][0]["stages_us"].size(), 29u);
}

TEST_F(FrameTrace, NotesAreEscapedInJsonAndRawInCsv)
{
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_note("say \"hi\"\nnow");
    psx_frame_trace_add(0, 1);
    psx_frame_trace_commit();
    psx_frame_trace_session("run\"time", 16667);
    const nlohmann::json j = nlohmann::json::parse(text(psx_frame_trace_to_json, 0));
    EXPECT_EQ(j["records"][0]["note"], "say \"hi\"\nnow");
    EXPECT_EQ(j["runtime"], "run\"time");
    EXPECT_EQ(j["target_period_us"], 16667);
    const std::string csv = text(psx_frame_trace_to_csv, 0);
    EXPECT_NE(csv.find(",\"say \"hi\"\nnow\"\n"), std::string::npos);
    EXPECT_EQ(csv.rfind("seq,open_ms,guest_frame,", 0), 0u);
    EXPECT_NE(csv.find(",streak_ms,"), std::string::npos);
    EXPECT_NE(csv.find(",game_select,failure,note\n"), std::string::npos);
}

TEST_F(FrameTrace, ChromeTraceLaysStagesEndToEndAndSkipsEmptyOnes)
{
    s_now_ms = 2;
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_add(0, 100);
    psx_frame_trace_add(2, 50);
    psx_frame_trace_add(4, 25);
    psx_frame_trace_commit();
    const nlohmann::json j = nlohmann::json::parse(text(psx_frame_trace_to_chrome_json, 0));
    const auto &events = j["traceEvents"];
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0]["name"], "guest_sim");
    EXPECT_EQ(events[0]["ts"], 2000);
    EXPECT_EQ(events[1]["name"], "eye_begin_l");
    EXPECT_EQ(events[1]["ts"], 2100);
    EXPECT_EQ(events[2]["ts"], 2150);
    EXPECT_EQ(events[2]["dur"], 25);
    EXPECT_EQ(events[2]["args"]["flags"], "");
}

TEST_F(FrameTrace, MaxPicksTheNewestRecordsOfASmallRing)
{
    start("8");
    // 64 is the least capacity taken: 8 is ignored and the ring keeps 2048.
    EXPECT_EQ(psx_frame_trace_capacity(), 2048u);
    start("64");
    for (int i = 0; i < 70; ++i)
        commit_one();
    for (auto form : {psx_frame_trace_to_json, psx_frame_trace_to_chrome_json}) {
        const nlohmann::json j = nlohmann::json::parse(text(form, 3));
        const auto &list = j.contains("records") ? j["records"] : j["traceEvents"];
        ASSERT_EQ(list.size(), 3u);
        const auto &first = j.contains("records") ? list[0]["seq"] : list[0]["args"]["seq"];
        EXPECT_EQ(first, 68);
    }
    const std::string csv = text(psx_frame_trace_to_csv, 3);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);
}

TEST_F(FrameTrace, TextFormsStayInsideTheirBuffer)
{
    for (int i = 0; i < 5; ++i)
        commit_one();
    for (auto form : {psx_frame_trace_to_json, psx_frame_trace_to_csv, psx_frame_trace_to_chrome_json}) {
        const int whole = form(nullptr, 0, 0);
        for (int cap : {1, 7, 100, whole, whole + 1}) {
            std::vector<char> buf(static_cast<size_t>(cap) + 16, '#');
            EXPECT_EQ(form(buf.data(), cap, 0), whole);
            EXPECT_EQ(buf[static_cast<size_t>(cap)], '#') << cap;
            EXPECT_EQ(std::string(buf.data()).size(), std::min<size_t>(size_t(cap) - 1, size_t(whole)));
        }
        EXPECT_EQ(form(nullptr, -1, 0), 0);
        char one[1] = {'#'};
        EXPECT_EQ(form(one, 0, 0), 0);
    }
}

} // namespace
