// Change bits between two live video settings records: what applies live,
// what needs a restart, and the backend's view of a resolution change.
#include "core/base/host_video_settings.h"

#include <gtest/gtest.h>

namespace {

// Values are given by position, so reordering the fields of the record would silently change what
// this baseline means. The cases below change one or more fields of a copy.
constexpr PsxHostVideoSettings kBase = {0, 0, 1, -2, 3, 0, 0, 1000, 1};

// Returns the baseline with one field raised by 1, picked through a pointer to member, so a single
// table can walk over fields that all have the type int32_t.
PsxHostVideoSettings changed(int32_t PsxHostVideoSettings::*field)
{
    PsxHostVideoSettings s = kBase;
    s.*field += 1;
    return s;
}

TEST(HostVideoSettings, EachFieldsBits)
{
    using S = PsxHostVideoSettings;
    // Internal resolution and supersampling are the two rows where the views disagree: they apply
    // live as 0x080, need no restart, yet the backend reports 0x2 unless its last argument is 1.
    // Window scale gives 0x2 as well, but keeps it with that argument set.
    const struct {
        const char *field;
        int32_t S::*member;
        uint32_t live, restart, backend, backend_ignoring_resolution;
    } cases[] = {
        {"fullscreen mode", &S::fullscreen, 0x001, 0, 0, 0},
        {"frame generation", &S::frame_generation, 0x040, 0, 0, 0},
        {"renderer", &S::renderer, 0, 0x1, 0x1, 0x1},
        {"internal resolution", &S::internal_resolution, 0x080, 0, 0x2, 0},
        {"window scale", &S::window_scale, 0, 0x2, 0x2, 0x2},
        {"render thread", &S::render_thread, 0, 0x4, 0x4, 0x4},
        {"present thread", &S::present_thread, 0, 0x4, 0x4, 0x4},
        {"supersampling", &S::supersample_milli, 0x080, 0, 0x2, 0},
        {"vsync", &S::vsync, 0x100, 0, 0, 0},
    };
    for (const auto &c : cases) {
        const S other = changed(c.member);
        // The masks are compared for equality, so an extra bit fails a row just as a lacking one
        // does.
        EXPECT_EQ(psx_host_video_live_changes(&kBase, &other), c.live) << c.field;
        EXPECT_EQ(psx_host_video_restart_bits(&kBase, &other), c.restart) << c.field;
        EXPECT_EQ(psx_host_video_restart_bits(&other, &kBase), c.restart) << c.field << " (either order)";
        EXPECT_EQ(psx_host_video_restart_bits_backend(&kBase, &other, 0), c.backend) << c.field;
        EXPECT_EQ(psx_host_video_restart_bits_backend(&kBase, &other, 1), c.backend_ignoring_resolution) << c.field;
    }
}

TEST(HostVideoSettings, ChangesCombine)
{
    PsxHostVideoSettings other = kBase;
    other.fullscreen = 2;
    other.vsync = 0;
    other.supersample_milli = 2000;
    other.renderer = 0;
    other.present_thread = 1;
    // Fullscreen 0x001, supersampling 0x080 and vsync 0x100 add up to 0x181; renderer 0x1 and
    // present thread 0x4 make the 0x5 below. The backend adds 0x2 for supersampling, giving 0x7,
    // and drops it again when told to ignore resolution.
    EXPECT_EQ(psx_host_video_live_changes(&kBase, &other), 0x181u);
    EXPECT_EQ(psx_host_video_restart_bits(&kBase, &other), 0x5u);
    EXPECT_EQ(psx_host_video_restart_bits_backend(&kBase, &other, 0), 0x7u);
    EXPECT_EQ(psx_host_video_restart_bits_backend(&kBase, &other, 1), 0x5u);
}

TEST(HostVideoSettings, IdenticalOrMissingRecordsGiveNothing)
{
    const PsxHostVideoSettings same = kBase;
    const PsxHostVideoSettings other = changed(&PsxHostVideoSettings::renderer);
    EXPECT_EQ(psx_host_video_live_changes(&kBase, &same), 0u);
    EXPECT_EQ(psx_host_video_restart_bits(&kBase, &same), 0u);
    EXPECT_EQ(psx_host_video_restart_bits_backend(&kBase, &same, 0), 0u);
    // One record is null in each pass: first a, with b pointing at the changed record, then b. The
    // cast gives both list elements the same type, which the braced list needs.
    for (const PsxHostVideoSettings *a : {static_cast<const PsxHostVideoSettings *>(nullptr), &kBase}) {
        const PsxHostVideoSettings *b = a ? nullptr : &other;
        EXPECT_EQ(psx_host_video_live_changes(a, b), 0u);
        EXPECT_EQ(psx_host_video_restart_bits(a, b), 0u);
        EXPECT_EQ(psx_host_video_restart_bits_backend(a, b, 0), 0u);
        EXPECT_EQ(psx_host_video_restart_bits_backend(nullptr, nullptr, 1), 0u);
    }
}

} // namespace
