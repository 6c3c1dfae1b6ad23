// A test of the GTE's extras and precision stores that starts and ends at
// their power-on state, with the real allocator.
#pragma once
#include "gte/gte_extras.h"
#include "gte/pgxp.h"

#include <gtest/gtest.h>

class GteFromReset : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override
    {
        gte_test_set_zeroed_alloc(nullptr);
        reset();
    }

private:
    static void reset()
    {
        gte_extras_reset();
        pgxp_settings_reset();
    }
};
