/*
 * Counts dispatches of the exception vector through a global function hook and copies the
 * exception registers into one record shared by the whole file. Constructing a watch clears that
 * record and installs the hook; destroying it removes the hook but leaves the record readable. The
 * fetch check builds a new watch for each target, so the count starts from zero before every jump.
 */
#include "vector_watch.h"

#include "core/bus/mmio.h"
#include "core/exec/host_hooks.h"

#include <gtest/gtest.h>

namespace test_support {

namespace {

VectorHit s_hit;

int take_vector(CPUState *cpu, uint32_t phys)
{
    if (phys != 0x80)
        return 0;
    ++s_hit.count;
    s_hit.epc = cpu->cop0[PSX_COP0_EPC];
    s_hit.cause = cpu->cop0[PSX_COP0_CAUSE];
    s_hit.badvaddr = cpu->cop0[PSX_COP0_BADVADDR];
    return 1;
}

} // namespace

VectorWatch::VectorWatch()
{
    s_hit = VectorHit{};
    g_psx_func_override_hook = take_vector;
}

VectorWatch::~VectorWatch()
{
    g_psx_func_override_hook = nullptr;
}

const VectorHit &VectorWatch::hit()
{
    return s_hit;
}

void expect_fetch_bus_errors(const std::function<void(uint32_t target)> &jump_to)
{
    for (const uint32_t target : {0x8975E0C8u, 0x1F800000u, 0x9F800100u, 0x1F801000u, 0xBF801070u, 0x1F801800u,
                                  0x9F801100u, 0x1F801814u}) {
        VectorWatch watch;
        const uint64_t accesses = g_mmio_access_count;
        jump_to(target);
        ASSERT_EQ(VectorWatch::hit().count, 1) << std::hex << target;
        EXPECT_EQ(VectorWatch::hit().epc, target);
        // Mask 0x7C keeps CAUSE bits 2 to 6, so code 6 reads as 0x18.
        EXPECT_EQ(VectorWatch::hit().cause & 0x7C, 6u << 2) << "ExcCode: bus error on fetch, " << std::hex << target;
        EXPECT_EQ(g_mmio_access_count, accesses) << std::hex << target;
    }
}

} // namespace test_support
