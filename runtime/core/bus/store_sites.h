// Guest stores the host answers: a store that a registered instruction makes
// to its registered field writes the answer's value instead of its own.
// Start-up registers the instructions that store the initial values of a
// title's saved game options, so the game starts from the saved values. The
// fields' pages stay off the store fast path, so those stores reach the bus.
#pragma once
#include <stdint.h>

#define PSX_STORE_SITES_MAX 32u

extern "C" {
// What a store of value to address writes instead.
typedef uint32_t (*PsxStoreAnswer)(uint32_t address, uint32_t value);

typedef struct PsxStoreSite {
    uint32_t store_pc; // the store instruction, any segment
    uint32_t field;    // the address it stores to, any segment
} PsxStoreSite;

// Registers the first PSX_STORE_SITES_MAX of count sites, all answered by
// answer; a count of 0 or a null answer removes every site.
void memory_store_sites_set(const PsxStoreSite *sites, uint32_t count, PsxStoreAnswer answer);

// ---- For the bus ----
// The value a guest store made by the instruction at pc to address writes
// (a store narrower than a word writes its low bytes).
uint32_t memory_store_site_answer(uint32_t pc, uint32_t address, uint32_t value);
// Whether RAM offset p lies on the page of a registered field.
bool memory_store_site_page(uint32_t p);
}
