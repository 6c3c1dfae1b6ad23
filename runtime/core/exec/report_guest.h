// Guest memory as the reports show it: bytes copied straight from the
// scratchpad or main RAM (never through the bus, so reading has no side
// effect), the call before a return address, and the CPU context the debug
// server was given.
#pragma once

#include "report_text.h"

#include "psx_cpu.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t kReportScratchpad = 0x1F800000u;
constexpr uint32_t kReportScratchpadBytes = 1024;
constexpr uint32_t kReportOverlayPeek = 0x80165000u; // the hosted game's overlay area

// Copies up to len bytes from addr: the scratchpad window cut at its end,
// or main RAM (physical address below 0x800000, mirrored by the RAM mask)
// cut at the active RAM size; 0 bytes from anywhere else.
size_t report_guest_peek(uint32_t addr, size_t len, uint8_t *out);
// The target of the J or JAL before return address ra (ra > 7, the word at
// (ra & ~3) - 8 readable as above); false when there is none.
bool report_jump_target(uint32_t ra, uint32_t *target);
// Two lower-case hex digits per byte, as one piece.
bool report_append_hex(ReportText &t, const uint8_t *bytes, size_t n);

// Where the ra and s0 windows start: 32 (16) bytes before the aligned
// register value, or at it when that would wrap below 0.
uint32_t report_ra_window(uint32_t ra);
uint32_t report_s0_window(uint32_t s0);
