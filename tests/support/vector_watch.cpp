#include "vector_watch.h"

#include "core/exec/host_hooks.h"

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

} // namespace test_support
