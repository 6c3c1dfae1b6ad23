// The pad-extension resolver on a host table that records its calls: the
// local pad taken as the frame, the mouse folded into the right stick of
// port 1 unless the input is guarded or the pad is a NeGcon, and no mod
// controller source or pad transform to consult.
#include "mods/pad_ext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct HostLog {
    int guard = 0;
    int produce = 1;
    uint8_t type = 1;
    std::vector<std::string> calls;
};
HostLog s_host;

PsxPadExtHost recording_host()
{
    PsxPadExtHost h{};
    h.guard_active = [](void *, int) {
        s_host.calls.push_back("guard");
        return s_host.guard;
    };
    h.capture_local = [](void *, int port, PsxNetPad *pad, int guard) {
        s_host.calls.push_back("capture " + std::to_string(port) + " " + std::to_string(guard));
        pad->buttons = 0xBFFF;
        pad->type = s_host.type;
        pad->local = 1;
        return s_host.produce;
    };
    h.mouse_reset = [](void *, int port) { s_host.calls.push_back("mouse reset " + std::to_string(port)); };
    h.mouse_fold = [](void *, int port, int local, int type, uint16_t buttons, uint8_t *x, uint8_t *y) {
        s_host.calls.push_back("mouse fold " + std::to_string(port) + " " + std::to_string(local) + " " +
                               std::to_string(type) + " " + std::to_string(buttons));
        *x = 0x10;
        *y = 0x20;
    };
    return h;
}

TEST(PadExtResolve, TheLocalPadWithTheMouseFoldedIn)
{
    const struct {
        const char *what;
        int port, guard, produce;
        uint8_t type;
        int result;
        std::vector<std::string> calls;
    } cases[] = {
        {"analog pad on port 1", 0, 0, 1, 1, 1, {"guard", "capture 0 0", "mouse fold 0 1 1 49151"}},
        {"digital pad on port 1", 0, 0, 1, 0, 1, {"guard", "capture 0 0", "mouse fold 0 1 0 49151"}},
        {"guarded input", 0, 1, 1, 1, 1, {"guard", "capture 0 1", "mouse reset 0"}},
        {"a NeGcon", 0, 0, 1, 3, 1, {"guard", "capture 0 0", "mouse reset 0"}},
        {"no local device", 0, 0, 0, 1, 0, {"guard", "capture 0 0", "mouse reset 0"}},
        {"port 2 has no mouse", 1, 0, 1, 1, 1, {"guard", "capture 1 0"}},
    };
    for (const auto &c : cases) {
        s_host = {c.guard, c.produce, c.type, {}};
        const PsxPadExtHost host = recording_host();
        PsxNetPad pad;
        EXPECT_EQ(pad_ext_resolve(&host, c.port, &pad), c.result) << c.what;
        EXPECT_EQ(s_host.calls, c.calls) << c.what;
        const bool folded = c.calls.back().rfind("mouse fold", 0) == 0;
        EXPECT_EQ(pad.axes[2], folded ? 0x10 : 0x80) << c.what;
        EXPECT_EQ(pad.axes[3], folded ? 0x20 : 0x80) << c.what;
    }
    PsxNetPad pad;
    EXPECT_EQ(pad_ext_resolve(nullptr, 0, &pad), 0);
    const PsxPadExtHost host = recording_host();
    EXPECT_EQ(pad_ext_resolve(&host, 0, nullptr), 0);
}

TEST(PadExtResolve, NoModSourceOrTransformInThisBuild)
{
    mod_controller_source_begin_frame();
    PSXModControllerState state{};
    int released = 7;
    EXPECT_EQ(mod_controller_source_sample(0, &state, &released), 0);
    EXPECT_EQ(released, 0);
    EXPECT_EQ(mod_controller_source_connected(0), 0);
    const PSXModPadFrame frame = {44, 1, 0xFFFF, {128, 128, 128, 128}, 1, 0, {0, 0}};
    PSXModPadOutput out{};
    EXPECT_EQ(mod_pad_transform_run(0, &frame, nullptr, &out), 0);
}

} // namespace
