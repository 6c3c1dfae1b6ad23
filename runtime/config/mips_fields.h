// The fields of an R3000 instruction word and the physical form of a guest
// address, as the configuration's site rules test them.
#pragma once
#include <cstdint>

namespace VelmorantV4::mips {

constexpr uint32_t opcode(uint32_t w)
{
    return w >> 26;
}
constexpr uint32_t rs(uint32_t w)
{
    return (w >> 21) & 31;
}
constexpr uint32_t rt(uint32_t w)
{
    return (w >> 16) & 31;
}
constexpr uint32_t rd(uint32_t w)
{
    return (w >> 11) & 31;
}
constexpr uint32_t shamt(uint32_t w)
{
    return (w >> 6) & 31;
}
constexpr uint32_t funct(uint32_t w)
{
    return w & 63;
}
constexpr uint32_t imm16(uint32_t w)
{
    return w & 0xFFFFu;
}

// The address with its segment bits cleared: KUSEG, KSEG0 and KSEG1 aliases
// of one location coincide.
constexpr uint32_t physical(uint32_t address)
{
    return address & 0x1FFFFFFFu;
}

} // namespace VelmorantV4::mips
