// What the menu layer's tests share: a millisecond clock they move by hand,
// and every unit the layer uses at its reset state.
#pragma once
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace menu_test {

// The clock the layer reads (SDL ticks); starts at 1000 in every test.
uint32_t &clock_ms();

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes config.ini in the test's scratch folder; its path.
    std::string config(const std::string &text);

    test_files::ScratchDir dir_;
};

} // namespace menu_test
