// What the crash report and the freeze dumps ask of the host process: its
// memory map, the executable image and its code section, the registers of a
// faulting context, the host stack of a signalled thread and names for code
// addresses.
//
// The memory map, the fault context and the stack capture allocate nothing,
// take no lock and use only system calls that may be made from a signal
// handler; the image and symbol queries allocate and must be made outside
// one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace psx {

// ---- The memory map (/proc/self/maps) ----

struct MemRegion {
    uintptr_t start, end; // [start, end)
    uintptr_t offset;     // file offset of start
    uint32_t path_at;     // into MemoryMap::paths; 0 is the empty name
    bool readable, writable, executable;
};

struct MemoryMap {
    static constexpr uint32_t kMaxRegions = 8192;
    static constexpr uint32_t kPathBytes = 512 * 1024;
    MemRegion regions[kMaxRegions];
    uint32_t count;
    char paths[kPathBytes];
    uint32_t paths_used;
    char scratch[16384]; // the reader's buffer
};

// Reads the process's memory map into map (large: keep it in static
// storage); false when the map cannot be read. Regions beyond the table's
// capacity are left out.
bool memory_map_read(MemoryMap &map);
// The region holding address, or null.
const MemRegion *memory_map_find(const MemoryMap &map, uintptr_t address);
// The file a region maps ("" for anonymous memory).
const char *memory_map_path(const MemoryMap &map, const MemRegion &region);
// Where the file of a file-backed region is loaded: the start of its
// mapping at file offset 0, or 0 when there is none.
uintptr_t memory_map_module_base(const MemoryMap &map, const MemRegion &region);
// Whether [address, address + size) lies in readable mapped memory.
bool memory_map_readable(const MemoryMap &map, uintptr_t address, size_t size);

// ---- A faulting context ----

struct FaultRegisters {
    bool valid; // false on a host without the register layout below
    uintptr_t ip, sp;
    uintptr_t rax, rcx, rdx, r8, r9;
    // The page-fault error word: bit 1 set for a write, bit 4 for an
    // instruction fetch.
    uint64_t fault_error;
};

// The registers of the context a signal handler received (its ucontext_t).
FaultRegisters fault_registers(const void *ucontext);
// The calling thread's id.
long current_thread_id();

// ---- The executable image ----

struct ExecutableImage {
    uintptr_t base;            // load address of the image (its lowest segment)
    uintptr_t text_lo, text_hi; // the code section ".text", as addresses
    bool text_found;
};

// The program's own image: where it is loaded and where its ".text"
// section lies (read from the program file's section headers). Not for
// signal handlers.
ExecutableImage executable_image_query();

// ---- The stack of a thread interrupted by a signal ----

// From inside a signal handler: fills out with the code addresses of the
// interrupted thread's frames, innermost first, starting at the
// instruction pointer of ucontext; at most max. Returns how many.
int capture_interrupted_stack(const void *ucontext, uintptr_t *out, int max);

// ---- Names for code addresses (not for signal handlers) ----

struct CodeSymbol {
    std::string symbol; // demangled; empty when unknown
    uintptr_t displacement = 0;
    std::string module; // file name without its folder; empty when unknown
    uintptr_t module_base = 0;
};

// Names address from the program's own symbol table or the dynamic
// symbols of the module holding it.
CodeSymbol code_symbol(uintptr_t address);

} // namespace psx
