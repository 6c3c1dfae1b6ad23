// Text translation from its reset state: table files written into a
// project root of the test's own, guest RAM cleared, the software GPU reset,
// and calls handed to the dispatch hook with chosen argument registers.
#pragma once

#include "scoped_env.h"
#include "scratch_files.h"

#include "content/text_xlate.h"
#include "content/text_xlate_internal.h"
#include "psx_cpu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace xlate_test {

using Bytes = std::vector<uint8_t>;

// The stack pointer of the hook's calls and the scratch address it gives.
constexpr uint32_t kSp = 0x801FFF00u;
constexpr uint32_t kScratch = (kSp & ~7u) - 0x900u;
// Where the tests put the game's strings.
constexpr uint32_t kText = 0x80100000u;

// Bytes from hex digits ("82a0 82a2": spaces ignored).
Bytes hex(const std::string &digits);

class TextXlateTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a table file of the root's translations folder.
    void table(const std::string &name, const std::string &toml);
    // Loads the folder's tables under the language.
    void load(const char *lang = "en");
    std::string root() const { return root_.path().string(); }

    // Guest RAM, read and written on the host side.
    static void put(uint32_t addr, const Bytes &bytes);
    static Bytes get(uint32_t addr, size_t n);
    // A string with its terminator (0x00, or the pair 0xFF 0xFF).
    static void put_string(uint32_t addr, const Bytes &bytes, bool ffff = false);

    // One dispatched call with a0..a3 (and sp, ra); the registers after it.
    CPUState call(uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0, uint32_t sp = kSp,
                  uint32_t ra = 0x80010040u, uint32_t target = 0x80012000u);

    // A debug report as text, from a 64 KiB buffer.
    static std::string report(const char *sub);

    test_support::ScopedEnv env_;
    test_files::ScratchDir root_;
    uint32_t saved_mask_ = 0;
};

} // namespace xlate_test
