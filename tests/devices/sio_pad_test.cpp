// Controller port settings start-up gives the pad.
#include "devices/sio/sio_pad.h"

#include <gtest/gtest.h>

namespace {

TEST(SioPadSettings, SwitchesAreStoredAsZeroOrOne)
{
    struct Case {
        int value, stored;
    } cases[] = {{1, 1}, {0, 0}, {7, 1}, {-2, 1}, {0, 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(sio_set_multitap_analog(c.value), c.stored) << c.value;
        EXPECT_EQ(sio_get_multitap_analog(), c.stored) << c.value;
        sio_set_legacy_cfg(c.value);
        EXPECT_EQ(sio_get_legacy_cfg(), c.stored) << c.value;
        EXPECT_EQ(sio_pad_in_config(), 0) << "setting it leaves configuration mode";
    }
}

} // namespace
