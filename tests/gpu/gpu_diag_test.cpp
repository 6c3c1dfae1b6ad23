// The GPU's diagnostics and switches: the census and its CSV, the
// transfer histories as the debug server reads them, the shaded-quad
// capture, the precision-geometry switches, the projective scope, texture
// banks and the GP0 ring that is not kept.
#include "gp0_test_support.h"

#include "scratch_files.h"
#include "core/bus/psx_mod_memory.h"
#include "core/exec/exec_state.h"
#include "gpu/gpu_diag.h"

#include <cstdio>
#include <string>

using namespace gp0_test;

namespace {

// Unlike vtx, this does not mask its arguments. A negative x would set the bits of the y half too,
// so pass only non-negative coordinates.
uint32_t pos(int x, int y)
{
    return static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x);
}

using test_files::read_text;

class GpuDiagTest : public Gp0Test {
protected:
    void TearDown() override
    {
        // Switched off here as well as in the test, because a failed ASSERT leaves the test early
        // and would leave the census on for the next one.
        gpu_ws_census_set(0);
        Gp0Test::TearDown();
    }
};

// ---- Census ----
TEST_F(GpuDiagTest, CensusDumpWritesTheFramesAsked)
{
    const test_files::ScratchDir dir;
    const std::string path = (dir / "census.csv").string();
    EXPECT_EQ(gpu_ws_census_dump(0, 100, path.c_str()), 0) << "no census ring yet";
    std::FILE *stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    // Without a ring the two functions answer differently: the dump to a path returns 0 rows, the
    // write to a stream returns -1.
    EXPECT_EQ(gpu_ws_census_write(0, 100, stream), -1);
    EXPECT_EQ(std::ftell(stream), 0L) << "nothing written";
    gpu_ws_census_set(1);
    // Frame 3 lies outside the range 4 to 9 asked for below and frame 4 occurs twice, so three of
    // the four triangles are expected.
    const int frames[] = {3, 4, 4, 9};
    for (int i = 0; i < 4; ++i) {
        s_frame_count = static_cast<uint64_t>(frames[i]);
        // Source address and first x both vary with i, so each row can be told apart. For i = 1
        // the address is 0x80010010 and x is -6, which is also xmin, while xmax is 10 from the
        // second vertex.
        gp0_from(0x80010000u + 16u * i, {cmd(0x20), vtx(-5 - i, 7), vtx(10, 0), vtx(0, 10)});
    }
    s_frame_count = 0;
    EXPECT_EQ(gpu_ws_census_seq(), 4u);
    EXPECT_EQ(gpu_ws_census_dump(4, 9, path.c_str()), 3);
    EXPECT_EQ(read_text(path), "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n"
                               "4,0x80010010,0,0,-6,7,-6,10,0,0x20,0\n"
                               "4,0x80010020,0,0,-7,7,-7,10,0,0x20,0\n"
                               "9,0x80010030,0,0,-8,7,-8,10,0,0x20,0\n");
    // Both ends of the range are inclusive: 9 to 9 finds the one triangle of frame 9.
    EXPECT_EQ(gpu_ws_census_write(9, 9, stream), 1);
    std::fclose(stream);
    // A reversed range is no error. It selects nothing, and the file is rewritten with the header
    // line alone.
    EXPECT_EQ(gpu_ws_census_dump(9, 4, path.c_str()), 0);
    EXPECT_EQ(read_text(path), "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n");
    EXPECT_EQ(gpu_ws_census_dump(0, 9, "/nonexistent-dir/census.csv"), -1);
    gpu_ws_census_set(0);
    gp0({cmd(0x20), vtx(0, 0), vtx(10, 0), vtx(0, 10)});
    EXPECT_EQ(gpu_ws_census_seq(), 4u) << "off again";
}

// ---- Transfer histories ----
TEST_F(GpuDiagTest, DownloadHistoryCountsFromTheOldestKept)
{
    // The x coordinate is the loop counter, so an entry's x tells which download it came from. The
    // size word asks for 2 x 1 pixels.
    for (int i = 0; i < 300; ++i)
        gp0({0xC0000000u, pos(i, 1), 0x00010002u});
    EXPECT_EQ(gpu_get_c0_total(), 300u);
    EXPECT_EQ(gpu_get_c0_count(), 256u);
    int x = -1, w = -1, reads = -1;
    ASSERT_EQ(gpu_get_c0_history(0, &x, nullptr, &w, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &reads),
              1);
    // The ring holds 256 of the 300 downloads, so index 0 is number 300 - 256 = 44 counting from
    // 0, and index 255 is number 299.
    EXPECT_EQ(x, 44) << "the 45th download";
    EXPECT_EQ(w, 2);
    ASSERT_EQ(gpu_get_c0_history(255, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr),
              1);
    EXPECT_EQ(x, 299);
    // A marker value: the two rejected indices must leave the output as it was.
    x = -1;
    EXPECT_EQ(gpu_get_c0_history(256, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr),
              0);
    EXPECT_EQ(gpu_get_c0_history(-1, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr),
              0);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(gpu_get_c0_frame(256), 0);
}

TEST_F(GpuDiagTest, DownloadHistoryKeepsTheFirstReads)
{
    s_frame_count = 12;
    // Four different pixels show the packing. Each read gives two pixels, the first in the low
    // half, and since the row is 3 wide the second word joins the end of row 0 to the start of row
    // 1: 0x3333 and 0x4444 give 0x44443333.
    set_px(0, 0, 0x1111);
    set_px(1, 0, 0x2222);
    set_px(2, 0, 0x3333);
    set_px(0, 1, 0x4444);
    gp0({0xC0000000u, pos(0, 0), 0x00020003u}); // 3 x 2: three reads
    // Changed before the reads, so the 12 expected below can only have been stored when the
    // command arrived.
    s_frame_count = 0;
    // The transfer holds 3 x 2 = 6 pixels, or three words. The two further reads must neither
    // raise the count nor keep the capture slot open.
    for (int i = 0; i < 5; ++i)
        gpu_read_gpuread();
    int word0 = 0, word1 = 0, reads = 0;
    ASSERT_EQ(gpu_get_c0_history(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &word0, &word1,
                                 &reads),
              1);
    EXPECT_EQ(static_cast<uint32_t>(word0), 0x22221111u);
    EXPECT_EQ(static_cast<uint32_t>(word1), 0x44443333u);
    EXPECT_EQ(reads, 3) << "the reads after the transfer ended are not counted";
    EXPECT_EQ(g_gpu_stats.c0_capture_slot, -1);
    EXPECT_EQ(gpu_get_c0_frame(0), 12);
}

TEST_F(GpuDiagTest, UploadHistoryKeepsTheFirst128)
{
    // Each upload is 3 x 1 pixels. Three halfwords round up to two data words, which is the word
    // count expected below.
    for (int i = 0; i < 200; ++i)
        gp0({0xA0000000u, pos(i, 2), 0x00010003u, 0x00020001u, 0x00000003u});
    EXPECT_EQ(gpu_get_a0_count(), 128);
    int x = -1, y = -1, w = -1, h = -1, word0 = -1, word1 = -1, words = -1;
    // This history does not wrap as the download ring does. Once 128 entries are stored it stays
    // as it is, so the last index holds upload 127 and not upload 199.
    ASSERT_EQ(gpu_get_a0_history(127, &x, &y, &w, &h, &word0, &word1, &words), 1);
    EXPECT_EQ(x, 127);
    EXPECT_EQ(y, 2);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(word0, 0x00020001);
    EXPECT_EQ(word1, 0x00000003);
    EXPECT_EQ(words, 2);
    x = -1;
    EXPECT_EQ(gpu_get_a0_history(128, &x, &y, &w, &h, &word0, &word1, &words), 0);
    EXPECT_EQ(gpu_get_a0_extra(128, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(gpu_get_a0_src(-1, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(x, -1);
}

TEST_F(GpuDiagTest, UploadHistoryGuestContext)
{
    CPUState cpu = {};
    cpu.gpr[4] = 0xA0;
    cpu.gpr[5] = 0xA1;
    cpu.gpr[17] = 0x17;
    cpu.gpr[18] = 0x18;
    cpu.gpr[29] = 0x80001000u;
    cpu.gpr[31] = 0x80012345u;
    // The upload takes its register values from here. The pointer refers to a local, so it is
    // cleared straight after the command and before any ASSERT can leave the test.
    debug_cpu_ptr = &cpu;
    s_frame_count = 33;
    gp0({0xA0000000u, pos(0, 0), 0x00010002u, 0});
    debug_cpu_ptr = nullptr;
    s_frame_count = 0;
    int sp = 0, ra = 0, r17 = 0, r18 = 0, a0 = 0, a1 = 0, frame = 0;
    // Registers 29, 31 and 17 come back through gpu_get_a0_extra, registers 18, 4 and 5 through
    // gpu_get_a0_src, so both calls are needed to see the whole context.
    uint32_t stack[10] = {};
    ASSERT_EQ(gpu_get_a0_extra(0, nullptr, &sp, &ra, &r17, stack), 1);
    ASSERT_EQ(gpu_get_a0_src(0, &r18, &a0, &a1, &frame), 1);
    EXPECT_EQ(static_cast<uint32_t>(sp), 0x80001000u);
    EXPECT_EQ(static_cast<uint32_t>(ra), 0x80012345u);
    EXPECT_EQ(r17, 0x17);
    EXPECT_EQ(r18, 0x18);
    EXPECT_EQ(a0, 0xA0);
    EXPECT_EQ(a1, 0xA1);
    EXPECT_EQ(frame, 33);
}

// ---- Shaded-quad capture ----
TEST_F(GpuDiagTest, ReadingTheCaptureDisarmsIt)
{
    const auto shaded_quad = [] {
        // Eight words: the first colour shares word 0 with the opcode, and the other three each
        // come before their vertex.
        gp0({cmd(0x38, 0x0000FF), vtx(0, 0), 0x00FF00u, vtx(10, 0), 0xFF0000u, vtx(0, 10), 0x00FFFFu, vtx(10, 10)});
    };
    shaded_quad();
    const SqCapRecord *records = nullptr;
    EXPECT_EQ(gpu_get_shaded_quad_capture(&records), 0u) << "not armed";
    gpu_arm_shaded_quad_capture();
    shaded_quad();
    shaded_quad();
    EXPECT_EQ(gpu_get_shaded_quad_capture(&records), 2u);
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(records[0].x[3], 10);
    EXPECT_EQ(records[0].color[1], 0x00FF00u);
    // Drawn after the read that disarmed the capture, so the count has to stay at 2.
    shaded_quad();
    EXPECT_EQ(gpu_get_shaded_quad_capture(&records), 2u) << "the same records until the next arm";
    gpu_arm_shaded_quad_capture();
    // Arming again empties the capture, and the records pointer may be null when only the count is
    // wanted.
    EXPECT_EQ(gpu_get_shaded_quad_capture(nullptr), 0u);
}

// ---- Switches ----
// Precision services that log what the GPU asks of them.
struct PrecisionLog {
    // The members are static because the service table takes plain functions, which have no object
    // to keep state in. Each test reads the calls back as one string, which checks their order and
    // number together.
    static inline std::string calls;
    static inline int geometry = 0;
    static inline int scope_result = 1;
    static inline int banks = 0;
    static int geometry_correction() { return geometry; }
    static void set_enabled(int on) { calls += "enabled(" + std::to_string(on) + ")"; }
    static void set_tracking(int on) { calls += "tracking(" + std::to_string(on) + ")"; }
    // The comma operator logs the call first and then returns scope_result, so a refused scope
    // still appears in the log.
    static int scope_begin(Gp0ProjectiveScope *) { return calls += "begin", scope_result; }
    static void scope_end(Gp0ProjectiveScope *) { calls += "end"; }
    static int texture_banks() { return banks; }

    static void install()
    {
        // A static copy of the default services: it outlives this call, and the entries not
        // replaced below keep their default behaviour.
        static Gp0Services s = *gp0_services_default();
        s.geometry_correction_enabled = geometry_correction;
        s.pgxp_set_enabled = set_enabled;
        s.pgxp_set_projection_tracking = set_tracking;
        s.pgxp_projective_scope_begin = scope_begin;
        s.pgxp_projective_scope_end = scope_end;
        s.texture_banks_supported = texture_banks;
        gp0_services_install(&s);
        calls.clear();
        geometry = 0;
        scope_result = 1;
        banks = 0;
    }
};

class GpuSwitchTest : public GpuDiagTest {
protected:
    void SetUp() override
    {
        // The base set-up installs null services through reset_neighbours, so the log has to be
        // installed after it or it would be dropped again.
        GpuDiagTest::SetUp();
        PrecisionLog::install();
    }
    void TearDown() override
    {
        // Closes a scope the test may have left open while the logging services are still
        // installed.
        gpu_render_projective_end();
        g_psx_render_pass_active = 0;
        GpuDiagTest::TearDown(); // the switches go back with the GPU's settings
    }
};

TEST_F(GpuSwitchTest, PrecisionGeometryFollowsItsUsers)
{
    // Each of the first four rows switches on one user, and any one is enough to enable precision
    // geometry. The last row has none and disables it.
    const struct {
        int texture, geometry, nclip, native_wide;
        const char *expected;
    } cases[] = {
        {1, 0, 0, 0, "enabled(1)"}, {0, 1, 0, 0, "enabled(1)"}, {0, 0, 1, 0, "enabled(1)"},
        {0, 0, 0, 1, "enabled(1)"}, {0, 0, 0, 0, "enabled(0)"},
    };
    for (const auto &c : cases) {
        PrecisionLog::calls.clear();
        PrecisionLog::geometry = c.geometry;
        g_ws.precise_nclip = c.nclip;
        g_gpu_config.native_wide_projection_correction = c.native_wide;
        // This setter is the call that makes the GPU weigh its users again. The other three values
        // are plain assignments and so must be in place before it. The 5 also checks that a
        // nonzero argument reads back as 1.
        gpu_texture_correction_set(c.texture ? 5 : 0);
        EXPECT_EQ(PrecisionLog::calls, c.expected) << c.texture << c.geometry << c.nclip << c.native_wide;
        EXPECT_EQ(gpu_texture_correction_enabled(), c.texture);
    }
}

TEST_F(GpuSwitchTest, ProjectionSwitches)
{
    g_gpu_stats.native_wide_projection_vertices = 40;
    psx_mod_set_native_wide_projection_correction(3);
    EXPECT_EQ(PrecisionLog::calls, "tracking(1)enabled(1)");
    uint64_t vertices = 99;
    EXPECT_EQ(gpu_ws_native_wide_projection_correction(&vertices), 1);
    EXPECT_EQ(vertices, 0u) << "the counter restarts";
    PrecisionLog::calls.clear();
    psx_mod_set_render_projective(1);
    // Projective drawing is still on here, so tracking stays at 1 while precision geometry, which
    // has lost its only user, goes to 0. Tracking drops once both switches are off.
    psx_mod_set_native_wide_projection_correction(0);
    EXPECT_EQ(PrecisionLog::calls, "tracking(1)tracking(1)enabled(0)") << "projective drawing keeps tracking";
    PrecisionLog::calls.clear();
    psx_mod_set_render_projective(0);
    EXPECT_EQ(PrecisionLog::calls, "tracking(0)");
    psx_mod_set_native_wide_near_clip();
    // Asking for the near clip does not switch the projection correction back on.
    EXPECT_EQ(gpu_ws_native_wide_projection_correction(nullptr), 0);
}

TEST_F(GpuSwitchTest, ProjectiveScope)
{
    EXPECT_EQ(gpu_render_projective_begin(), 1) << "not requested";
    EXPECT_EQ(PrecisionLog::calls, "");
    psx_mod_set_render_projective(1);
    PrecisionLog::calls.clear();
    PrecisionLog::scope_result = 0;
    EXPECT_EQ(gpu_render_projective_begin(), 0) << "precision geometry refused";
    PrecisionLog::scope_result = 1;
    EXPECT_EQ(gpu_render_projective_begin(), 1);
    EXPECT_EQ(gpu_render_projective_begin(), 1) << "already open";
    // Of the three begins since the request, the refused one left the scope closed, so the second
    // asked the service again. The third found the scope open and asked nothing.
    EXPECT_EQ(PrecisionLog::calls, "beginbegin");
    // An open scope is not enough: projective drawing also needs an active render pass.
    EXPECT_EQ(gpu_render_projective_enabled(), 0) << "no render pass";
    g_psx_render_pass_active = 1;
    EXPECT_EQ(gpu_render_projective_enabled(), 1);
    gpu_render_projective_end();
    gpu_render_projective_end();
    // The second end finds no open scope and does not reach the service.
    EXPECT_EQ(PrecisionLog::calls, "beginbeginend");
    EXPECT_EQ(gpu_render_projective_enabled(), 0);
}

TEST_F(GpuSwitchTest, TextureBanksNeedOpenGl)
{
    // The service already answers yes, so the 0 below comes from the software renderer alone. Both
    // conditions have to hold.
    PrecisionLog::banks = 1;
    EXPECT_EQ(psx_mod_texture_banks_supported(), 0) << "software";
    use_opengl();
    EXPECT_EQ(psx_mod_texture_banks_supported(), 1);
    PrecisionLog::banks = 0;
    EXPECT_EQ(psx_mod_texture_banks_supported(), 0);
}

TEST_F(GpuDiagTest, TextureCorrectionCounters)
{
    for (int i = 0; i < 5; ++i)
        g_gpu_stats.texcorr[i] = 10u + i;
    uint64_t c0 = 0, c2 = 0, c4 = 0;
    // Null outputs are skipped without shifting the others: c2 still gets counter 2, which holds
    // 12.
    gpu_texture_correction_stats(&c0, nullptr, &c2, nullptr, &c4);
    EXPECT_EQ(c0, 10u);
    EXPECT_EQ(c2, 12u);
    EXPECT_EQ(c4, 14u);
    EXPECT_GE(gpu_texture_correction_hits(), 0);
}

TEST(GpuGp0Ring, AnswersAsAnEmptyRing)
{
    gpu_gp0_ring_set_frozen(1);
    EXPECT_EQ(gpu_gp0_ring_total(), 0u);
    EXPECT_EQ(gpu_gp0_ring_capacity(), 0u);
    GpuGp0RingEntry entries[4];
    EXPECT_EQ(gpu_gp0_ring_dump_frame(0, entries, 4), 0);
    EXPECT_EQ(gpu_gp0_ring_max_words(), 12u);
    // Nonzero start values show that the span call really writes zeros.
    uint32_t first = 5, last = 5;
    gpu_gp0_ring_frame_span(&first, &last);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(last, 0u);
    gpu_gp0_ring_frame_span(nullptr, nullptr);
}

} // namespace
