// Guest memory for plugins, and the host-output scope that keeps own-view
// netplay peers identical: a plugin that only produces host output may look
// at guest memory but not change it.
#pragma once
#include "psx_cpu.h"

#include <stdint.h>

namespace VelmorantV4 {
// Opens one host-output scope for its lifetime.
class HostOutputScope {
public:
    HostOutputScope();
    ~HostOutputScope();
    HostOutputScope(const HostOutputScope &) = delete;
    HostOutputScope &operator=(const HostOutputScope &) = delete;
};
// Whether a store through the plugin interface is to be dropped now.
bool mod_host_output_write_blocked();
// The CPU copy a host-output hook gets: memory slots that peek and drop.
void mod_host_output_shadow(CPUState &shadow);
} // namespace VelmorantV4

extern "C" {
// Nonzero inside a host-output scope of an own-view session.
int psx_mod_host_output_scope(void);
uint32_t psx_mod_read_byte(uint32_t address);
uint32_t psx_mod_read_half(uint32_t address);
uint32_t psx_mod_read_word(uint32_t address);
void psx_mod_write_byte(uint32_t address, uint32_t value);
void psx_mod_write_half(uint32_t address, uint32_t value);
void psx_mod_write_word(uint32_t address, uint32_t value);
// A store into code: native code covering it is checked again before it runs.
void psx_mod_write_code_word(uint32_t address, uint32_t word);
// The 1 MiB mod arena and the 8 MiB GPU list arena; 0 when refused.
uint32_t psx_mod_alloc_guest_memory(uint32_t size, uint32_t alignment);
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size, uint32_t alignment);
}
