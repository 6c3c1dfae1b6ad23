// The table of saved units: names and section ids are unique, and every
// unit's section goes through write, read and write again unchanged, its
// digest is the CRC-32 of its section and its length check refuses a short
// section.
#include "devices/checksum/psx_checksum.h"
#include "savestate/state_units.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Walks the table of units and handles each entry only through its function pointers, so an added
// entry is tested without new code. section_of asks a unit for its length and then has it write
// its current state into a buffer of that size. The units act on live state, so the section tests
// reset each one before taking its bytes.
std::vector<uint8_t> section_of(const PsxStateUnit &unit)
{
    std::vector<uint8_t> bytes(unit.bytes());
    unit.write(bytes.data());
    return bytes;
}

TEST(StateUnits, NamesAndSectionIdsAreUnique)
{
    uint32_t count = 0;
    const PsxStateUnit *units = psx_state_units(&count);
    ASSERT_GT(count, 0u);
    std::set<std::string> names;
    std::set<uint32_t> ids;
    for (uint32_t i = 0; i < count; ++i) {
        // insert reports false in second when the value was already there, which is how a
        // duplicate shows up.
        EXPECT_TRUE(names.insert(units[i].name).second) << units[i].name;
        EXPECT_TRUE(ids.insert(units[i].section_id).second) << units[i].name;
        // Compares addresses: the lookup must return the table's own entry, not an equal copy.
        EXPECT_EQ(psx_state_unit_find(units[i].name), &units[i]);
    }
    EXPECT_EQ(psx_state_unit_find("no such unit"), nullptr);
}

TEST(StateUnits, EverySectionRoundTripsAndDigestsAsItsCrc)
{
    uint32_t count = 0;
    const PsxStateUnit *units = psx_state_units(&count);
    for (uint32_t i = 0; i < count; ++i) {
        const PsxStateUnit &unit = units[i];
        SCOPED_TRACE(unit.name);
        unit.reset();
        const std::vector<uint8_t> first = section_of(unit);
        ASSERT_EQ(unit.validate(first.data(), static_cast<uint32_t>(first.size())), 1);
        ASSERT_EQ(unit.read(first.data(), static_cast<uint32_t>(first.size())), 1);
        // Writing once more after the read shows that the read neither loses nor alters a byte.
        EXPECT_EQ(section_of(unit), first);
        EXPECT_EQ(unit.digest(), crc32_compute(first.data(), first.size()));
        // One byte short must be refused by the check and by the read itself, so a caller that
        // skips validate is still turned away.
        EXPECT_EQ(unit.validate(first.data(), static_cast<uint32_t>(first.size() - 1)), 0);
        EXPECT_EQ(unit.read(first.data(), static_cast<uint32_t>(first.size() - 1)), 0);
    }
}

TEST(StateUnits, TheSectionBufferHoldsTheUnitsLatestSection)
{
    uint32_t count = 0;
    const PsxStateUnit *units = psx_state_units(&count);
    for (uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(units[i].name);
        units[i].reset();
        uint32_t size = 0;
        const uint8_t *bytes = psx_state_unit_section(&units[i], &size);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + size), section_of(units[i]));
    }
    // The copy has the same name, id and functions but another address, so the entry must be
    // recognised by its place in the table.
    const PsxStateUnit copy = units[0];
    uint32_t size = 7;
    EXPECT_EQ(psx_state_unit_section(&copy, &size), nullptr) << "only the table's own entries";
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(psx_state_unit_section(nullptr, &size), nullptr);
}

} // namespace
