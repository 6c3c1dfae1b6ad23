// Process queries for the crash report and the freeze dumps on Linux: the
// memory map from /proc/self/maps, the registers of an x86-64 signal
// context, the program's ELF image, unwinding from a signal handler through
// the compiler's unwind tables, and symbol names from the program's own
// symbol table or the dynamic linker.
#include "native_stack.h"

#include "core/base/hex_digit.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace psx {

namespace {

// ---- /proc/self/maps ----

// Reads a hexadecimal number at *p and moves past it.
uintptr_t parse_hex(const char *&p, const char *end)
{
    // Stops at the first character that is no hex digit: "7f3a-" gives 0x7f3a and leaves p on the
    // "-". Without any digit the result is 0 and p stays put.
    uintptr_t v = 0;
    for (int d; p < end && (d = psx_hex_digit(*p)) >= 0; ++p)
        v = v << 4 | static_cast<uintptr_t>(d);
    return v;
}

// Passes the rest of the current field, then the blanks behind it. When p already stands on a
// blank, as after parse_hex, just the blanks are passed, which takes it to the next field.
void skip_field(const char *&p, const char *end)
{
    while (p < end && *p != ' ')
        ++p;
    while (p < end && *p == ' ')
        ++p;
}

// Offset 0 is the empty name that memory_map_read puts first, so an unnamed region and one whose
// path no longer fits both get it. Every region stores its own copy of its path, so equal paths
// have different offsets and must be compared as text.
uint32_t store_path(MemoryMap &map, const char *p, const char *end)
{
    const size_t n = static_cast<size_t>(end - p);
    if (n == 0 || map.paths_used + n + 1 > MemoryMap::kPathBytes)
        return 0;
    const uint32_t at = map.paths_used;
    std::memcpy(map.paths + at, p, n);
    map.paths[at + n] = '\0';
    map.paths_used += static_cast<uint32_t>(n + 1);
    return at;
}

// "start-end perms offset dev inode   path"
void parse_line(MemoryMap &map, const char *p, const char *end)
{
    if (map.count >= MemoryMap::kMaxRegions || end - p < 20)
        return;
    MemRegion r{};
    r.start = parse_hex(p, end);
    if (p >= end || *p != '-')
        return;
    ++p;
    r.end = parse_hex(p, end);
    // The blank and the four permission characters have to be there before p[0] to p[2] are read.
    if (end - p < 5 || *p != ' ')
        return;
    ++p;
    r.readable = p[0] == 'r';
    r.writable = p[1] == 'w';
    r.executable = p[2] == 'x';
    skip_field(p, end); // to the offset
    r.offset = parse_hex(p, end);
    skip_field(p, end); // to the device
    skip_field(p, end); // to the inode
    skip_field(p, end); // to the path
    r.path_at = store_path(map, p, end);
    // Counted after the whole line is parsed, so an early return adds no half-filled region.
    // Appending keeps the kernel's address order, on which memory_map_find relies.
    map.regions[map.count++] = r;
}

// Reads from fd, retrying interrupted calls.
ssize_t read_some(int fd, char *buf, size_t n)
{
    for (;;) {
        const ssize_t got = ::read(fd, buf, n);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

// ---- The program's ELF file ----

bool read_at(int fd, void *out, size_t n, off_t at)
{
    // A short read counts as a failure, so a true result means out is completely filled.
    return ::pread(fd, out, n, at) == static_cast<ssize_t>(n);
}

struct ElfSections {
    Elf64_Ehdr header;
    std::vector<Elf64_Shdr> sections;
};

bool read_sections(int fd, ElfSections &elf)
{
    Elf64_Ehdr &h = elf.header;
    // The entry size must match because the section table is read below in one go as an array of
    // Elf64_Shdr. A file without section headers is refused here too.
    if (!read_at(fd, &h, sizeof h, 0) || std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0 ||
        h.e_ident[EI_CLASS] != ELFCLASS64 || h.e_shentsize != sizeof(Elf64_Shdr) || h.e_shnum == 0)
        return false;
    elf.sections.resize(h.e_shnum);
    return read_at(fd, elf.sections.data(), h.e_shnum * sizeof(Elf64_Shdr), static_cast<off_t>(h.e_shoff));
}

// Gives an empty vector for a section that takes no room in the file or cannot be read; the
// callers' bounds checks then find nothing in it.
std::vector<char> read_section(int fd, const Elf64_Shdr &s)
{
    std::vector<char> bytes(s.sh_size);
    if (s.sh_type == SHT_NOBITS || !read_at(fd, bytes.data(), bytes.size(), static_cast<off_t>(s.sh_offset)))
        bytes.clear();
    return bytes;
}

// The two differ for a program linked at a fixed address: with its lowest segment at 0x400000,
// bias is 0 and lowest is 0x400000. For a position-independent one linked from 0, both are the
// load address.
struct MainObject {
    uintptr_t bias;   // dlpi_addr: added to the file's addresses
    uintptr_t lowest; // lowest loaded address
};

int find_main_object(dl_phdr_info *info, size_t, void *data)
{
    auto *out = static_cast<MainObject *>(data);
    uintptr_t lowest = UINTPTR_MAX;
    // Segment addresses are rounded down to a 4 KiB page, as the loader maps whole pages: 0x401234
    // counts as 0x401000.
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_LOAD)
            lowest = std::min<uintptr_t>(lowest, info->dlpi_phdr[i].p_vaddr & ~uintptr_t{0xFFF});
    out->bias = info->dlpi_addr;
    out->lowest = info->dlpi_addr + (lowest == UINTPTR_MAX ? 0 : lowest);
    return 1; // the first object is the program itself
}

MainObject main_object()
{
    MainObject m{};
    dl_iterate_phdr(find_main_object, &m);
    return m;
}

// The program's function symbols, sorted by address (loaded once).
struct ProgramSymbols {
    struct Entry {
        uintptr_t address, size;
        std::string name;
    };
    std::vector<Entry> entries;
    uintptr_t base = 0;
    std::string module;
};

// Whatever fails here leaves the table empty or partly filled rather than reporting an error. A
// stripped program has no SHT_SYMTAB section, so entries stays empty and code_symbol makes do with
// the dynamic linker's answer.
void load_symbols(ProgramSymbols &out)
{
    const MainObject m = main_object();
    out.base = m.lowest;
    char path[4096];
    // readlink writes no terminator, so one byte of the buffer is kept back for it.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        path[n] = '\0';
        const char *slash = std::strrchr(path, '/');
        out.module = slash ? slash + 1 : path;
    }
    const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ElfSections elf;
    if (read_sections(fd, elf)) {
        for (const Elf64_Shdr &s : elf.sections) {
            // sh_link is the index of the string table holding this table's names, so it is
            // checked before it is used below.
            if (s.sh_type != SHT_SYMTAB || s.sh_link >= elf.sections.size())
                continue;
            const std::vector<char> syms = read_section(fd, s);
            const std::vector<char> names = read_section(fd, elf.sections[s.sh_link]);
            for (size_t at = 0; at + sizeof(Elf64_Sym) <= syms.size(); at += sizeof(Elf64_Sym)) {
                Elf64_Sym sym;
                std::memcpy(&sym, syms.data() + at, sizeof sym);
                // A zero value marks a function defined elsewhere, which has no address in this
                // image.
                if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value == 0 || sym.st_name >= names.size())
                    continue;
                const char *name = names.data() + sym.st_name;
                // st_value is an address as linked, and the bias turns it into the one at run
                // time. The length is bounded by what is left of the string table, in case the
                // last name has no terminator.
                out.entries.push_back({m.bias + sym.st_value, sym.st_size,
                                       std::string(name, strnlen(name, names.size() - sym.st_name))});
            }
        }
    }
    ::close(fd);
    // code_symbol searches this table by halves, which needs ascending addresses.
    std::sort(out.entries.begin(), out.entries.end(),
              [](const ProgramSymbols::Entry &a, const ProgramSymbols::Entry &b) { return a.address < b.address; });
}

// Built on first use and never destroyed: a lookup may come from another
// thread while the process exits (a freeze dump), and a table first built
// during the exit would be destroyed by the exit right away, under its
// readers.
const ProgramSymbols &program_symbols()
{
    static ProgramSymbols &s_symbols = *new ProgramSymbols;
    static std::once_flag s_once;
    // Threads that arrive during the first call wait until the table is filled. After that it is
    // no longer changed, so readers need no lock.
    std::call_once(s_once, [] { load_symbols(s_symbols); });
    return s_symbols;
}

std::string demangled(const char *name)
{
    // Names that are not mangled, such as "main", make this fail and are returned unchanged. The
    // result is allocated with malloc, hence the free, which accepts null.
    int status = 0;
    char *plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && plain ? plain : name;
    std::free(plain);
    return out;
}

const char *file_name(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// ---- Unwinding from a signal handler ----

struct UnwindWalk {
    // State handed from frame to frame: nothing is stored in out until started turns true at
    // start_ip, and skipped counts the frames passed before that.
    uintptr_t *out;
    int max;
    int count;
    uintptr_t start_ip; // the interrupted instruction
    bool started;
    int skipped;
};

constexpr int kMaxHandlerFrames = 32; // frames of the handler before the interrupted one

_Unwind_Reason_Code unwind_frame(_Unwind_Context *context, void *data)
{
    auto *walk = static_cast<UnwindWalk *>(data);
    int before_insn = 0;
    const uintptr_t ip = _Unwind_GetIPInfo(context, &before_insn);
    if (!walk->started) {
        // The walk begins in the handler's own frames, which do not belong in the result. The 33rd
        // frame that does not match gives up with count still 0, and capture_interrupted_stack
        // then falls back to the one address it knows.
        if (ip != walk->start_ip)
            return ++walk->skipped > kMaxHandlerFrames ? _URC_END_OF_STACK : _URC_NO_REASON;
        walk->started = true;
    }
    if (ip == 0)
        return _URC_END_OF_STACK;
    // Stored before the limit is checked, so max must be at least 1, which
    // capture_interrupted_stack ensures. Frames after the first normally give return addresses,
    // which lie just past the call.
    walk->out[walk->count++] = ip;
    return walk->count >= walk->max ? _URC_END_OF_STACK : _URC_NO_REASON;
}

} // namespace

bool memory_map_read(MemoryMap &map)
{
    map.count = 0;
    // Byte 0 is taken by the empty name, so a path_at of 0 can mean "no path".
    map.paths_used = 1;
    map.paths[0] = '\0';
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char *buf = map.scratch;
    const size_t cap = sizeof map.scratch;
    size_t held = 0;
    bool skipping = false; // inside a line longer than the buffer
    for (;;) {
        // held is below cap here, since each round either drops a full buffer or moves the
        // unfinished line to its front. A request for 0 bytes would return 0 and look like the end
        // of the file.
        const ssize_t got = read_some(fd, buf + held, cap - held);
        if (got <= 0)
            break;
        held += static_cast<size_t>(got);
        size_t line = 0;
        for (size_t i = 0; i < held; ++i) {
            if (buf[i] != '\n')
                continue;
            // While skipping, this newline ends the tail of a dropped line, which must not be
            // parsed as a line of its own.
            if (!skipping)
                parse_line(map, buf + line, buf + i);
            skipping = false;
            line = i + 1;
        }
        if (line == 0 && held == cap) { // one line fills the buffer: drop it
            skipping = true;
            held = 0;
            continue;
        }
        // Keeps the unfinished last line for the next read to complete. With 16384 bytes held and
        // the last newline at 16299, line is 16300 and 84 bytes move to the front.
        std::memmove(buf, buf + line, held - line);
        held -= line;
    }
    ::close(fd);
    return map.count > 0;
}

const MemRegion *memory_map_find(const MemoryMap &map, uintptr_t address)
{
    // The kernel lists regions in address order.
    uint32_t lo = 0, hi = map.count;
    // Finds the first region that ends above address. That region may still start above it: with
    // [0x1000, 0x2000) and [0x3000, 0x4000), address 0x2000 finds the second, and the start check
    // below turns it into null.
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (map.regions[mid].end <= address)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < map.count && map.regions[lo].start <= address ? &map.regions[lo] : nullptr;
}

const char *memory_map_path(const MemoryMap &map, const MemRegion &region)
{
    return map.paths + region.path_at;
}

// The loader maps one file as several regions with different offsets and permissions. The one at
// offset 0 with the same path, at or below this region, marks where the file begins in memory.
uintptr_t memory_map_module_base(const MemoryMap &map, const MemRegion &region)
{
    if (!region.path_at)
        return 0;
    const char *path = memory_map_path(map, region);
    for (uint32_t i = 0; i < map.count; ++i) {
        const MemRegion &r = map.regions[i];
        if (r.offset == 0 && r.path_at && std::strcmp(memory_map_path(map, r), path) == 0 && r.start <= region.start)
            return r.start;
    }
    return 0;
}

// A range may run across adjoining regions. With 16 bytes at 0x1FF8 and a region ending at 0x2000,
// 8 bytes are covered and the other 8 are looked up from 0x2000; a gap or an unreadable region
// there gives false. A size of 0 is true without a lookup.
bool memory_map_readable(const MemoryMap &map, uintptr_t address, size_t size)
{
    while (size > 0) {
        const MemRegion *r = memory_map_find(map, address);
        if (!r || !r->readable)
            return false;
        const uintptr_t span = r->end - address;
        if (span >= size)
            return true;
        address = r->end;
        size -= span;
    }
    return true;
}

FaultRegisters fault_registers(const void *ucontext)
{
    // All zero with valid false, which is what a null context or another processor gets; check
    // valid before using the rest.
    FaultRegisters f{};
#if defined(__x86_64__)
    if (!ucontext)
        return f;
    const auto *uc = static_cast<const ucontext_t *>(ucontext);
    const greg_t *g = uc->uc_mcontext.gregs;
    f.valid = true;
    f.ip = static_cast<uintptr_t>(g[REG_RIP]);
    f.sp = static_cast<uintptr_t>(g[REG_RSP]);
    f.rax = static_cast<uintptr_t>(g[REG_RAX]);
    f.rcx = static_cast<uintptr_t>(g[REG_RCX]);
    f.rdx = static_cast<uintptr_t>(g[REG_RDX]);
    f.r8 = static_cast<uintptr_t>(g[REG_R8]);
    f.r9 = static_cast<uintptr_t>(g[REG_R9]);
    f.fault_error = static_cast<uint64_t>(g[REG_ERR]);
#else
    (void)ucontext;
#endif
    return f;
}

long current_thread_id()
{
    return static_cast<long>(::gettid());
}

ExecutableImage executable_image_query()
{
    ExecutableImage image{};
    const MainObject m = main_object();
    // Set before the file is opened, so base is filled in even when the section lookup fails and
    // text_found stays false.
    image.base = m.lowest;
    const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return image;
    ElfSections elf;
    if (read_sections(fd, elf) && elf.header.e_shstrndx < elf.sections.size()) {
        const std::vector<char> names = read_section(fd, elf.sections[elf.header.e_shstrndx]);
        for (const Elf64_Shdr &s : elf.sections) {
            // The bound keeps the five compared characters inside the name table.
            if (s.sh_name + 5 >= names.size() || std::strncmp(names.data() + s.sh_name, ".text", 5) != 0)
                continue;
            image.text_lo = m.bias + s.sh_addr;
            image.text_hi = image.text_lo + s.sh_size;
            image.text_found = s.sh_size > 0;
            break;
        }
    }
    ::close(fd);
    return image;
}

int capture_interrupted_stack(const void *ucontext, uintptr_t *out, int max)
{
    const FaultRegisters regs = fault_registers(ucontext);
    if (!regs.valid || max <= 0)
        return 0;
    // regs.ip is both the frame at which unwind_frame starts to record and the fallback below, so
    // a valid context gives at least one address.
    UnwindWalk walk{out, max, 0, regs.ip, false, 0};
    _Unwind_Backtrace(unwind_frame, &walk);
    if (walk.count == 0) { // the tables did not lead back to it: the one frame known
        out[0] = regs.ip;
        return 1;
    }
    return walk.count;
}

CodeSymbol code_symbol(uintptr_t address)
{
    CodeSymbol s;
    Dl_info info{};
    // The dynamic linker knows exported symbols of every loaded module, but not the program's
    // static functions. Its answer is the starting point, and a match in the program's own table
    // below replaces the name.
    if (dladdr(reinterpret_cast<void *>(address), &info) != 0) {
        if (info.dli_fname && *info.dli_fname)
            s.module = file_name(info.dli_fname);
        s.module_base = reinterpret_cast<uintptr_t>(info.dli_fbase);
        if (info.dli_sname && info.dli_saddr) {
            s.symbol = demangled(info.dli_sname);
            s.displacement = address - reinterpret_cast<uintptr_t>(info.dli_saddr);
        }
    }
    const ProgramSymbols &own = program_symbols();
    if (own.entries.empty() || address < own.entries.front().address)
        return s;
    auto after = std::upper_bound(own.entries.begin(), own.entries.end(), address,
                                  [](uintptr_t a, const ProgramSymbols::Entry &e) { return a < e.address; });
    // The front check above guarantees an entry at or below address, so stepping back one stays
    // inside the table.
    const ProgramSymbols::Entry &e = *(after - 1);
    // An entry at 0x1000 of size 0x40 covers 0x103F but not 0x1040. A symbol of size 0 matches at
    // its exact address alone.
    if (address - e.address >= std::max<uintptr_t>(e.size, 1))
        return s;
    s.symbol = demangled(e.name.c_str());
    s.displacement = address - e.address;
    if (s.module.empty()) {
        s.module = own.module;
        s.module_base = own.base;
    }
    return s;
}

} // namespace psx
