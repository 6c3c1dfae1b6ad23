// Parity trace: who wrote watched guest words.
#pragma once
#include <stdint.h>

extern "C" {
void parity_trace_note_write(uint32_t phys, uint32_t size, uint32_t pc);
}
