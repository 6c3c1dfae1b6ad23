// Checks the built open BIOS image (bios/): its size and reset vector, that
// the flat ROM holds exactly the ELF's loadable sections, the copy map, the
// call-vector templates and kernel call tables the kernel installs, and that
// its code is R3000 (MIPS I) code without delay-slot hazards. Suite names
// start with "bios" so that `ctest -R bios` selects them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

// The uncached KSEG1 view of physical address 0x1FC00000, where a MIPS CPU starts after reset. The
// checks subtract it from a load address to get a ROM offset: 0xBFC00180 is offset 0x180.
constexpr std::uint32_t kRomBase = 0xBFC00000;
constexpr std::uint32_t kRomSize = 0x80000;
// Both RAM windows are given as physical addresses with an exclusive upper bound, so the kernel's
// is 0x4BA0 - 0x500 = 0x46A0 bytes long.
constexpr std::uint32_t kKernelLo = 0x500;
constexpr std::uint32_t kKernelHi = 0x4BA0;
// The shell is linked at 0x80030000, not at this physical address, so its section addresses are
// masked with 0x1FFFFFFF before they are compared with the window.
constexpr std::uint32_t kShellLo = 0x30000;
constexpr std::uint32_t kShellHi = 0x43D44;

const fs::path kBiosDir = fs::path(VELMORANT_BINARY_DIR) / "bios";

// A file that can't be opened gives an empty vector, not an error. The Elf constructor and the
// size checks turn that into test failures.
Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Builds the word byte by byte, so the result does not depend on the host's byte order: 7F 45 4C
// 46 gives 0x464C457F. Reading past the end throws std::out_of_range through at(), which gtest
// reports as a failure. The casts keep a top byte of 0x80 or more from being shifted into the sign
// bit of an int.
std::uint32_t U32(const Bytes& data, std::size_t offset) {
    return static_cast<std::uint32_t>(data.at(offset)) |
           static_cast<std::uint32_t>(data.at(offset + 1)) << 8 |
           static_cast<std::uint32_t>(data.at(offset + 2)) << 16 |
           static_cast<std::uint32_t>(data.at(offset + 3)) << 24;
}

std::uint16_t U16(const Bytes& data, std::size_t offset) {
    return static_cast<std::uint16_t>(data.at(offset) | data.at(offset + 1) << 8);
}

// "key = value" lines; '#' starts a comment line.
std::map<std::string, std::string> ReadKeyValues(const fs::path& path) {
    // Serves both the copy map, whose values are numbers, and the tools file, whose values are
    // paths, so the values stay text here.
    std::map<std::string, std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // The separator includes its spaces, so "key=value" is skipped without a report. The line
        // is split at the first match, so a value may itself contain " = ". When a key is
        // repeated, the last line wins.
        const auto eq = line.find(" = ");
        if (eq != std::string::npos)
            out[line.substr(0, eq)] = line.substr(eq + 3);
    }
    return out;
}

// The parts of a 32-bit little-endian ELF file these checks need.
struct Elf {
    struct Section {
        std::string name;
        std::uint32_t type = 0, flags = 0, addr = 0, offset = 0, size = 0;
        std::uint32_t lma = 0;  // from the program header that holds it
    };
    // The first five words of a program header. The size in memory is left out, as the ROM carries
    // just the filesz bytes.
    struct Segment {
        std::uint32_t type = 0, offset = 0, vaddr = 0, paddr = 0, filesz = 0;
    };
    Bytes file;
    std::uint32_t entry = 0;
    std::vector<Section> sections;
    std::vector<Segment> segments;
    std::map<std::string, std::uint32_t> symbols;

    // Parses the headers in dependent order: segments first, since section load addresses come
    // from them, then sections, then names and symbols. A file that is missing or is not ELF
    // leaves every list empty and the entry 0, so later lookups yield null or 0.
    explicit Elf(const fs::path& path) : file(ReadFile(path)) {
        // An ELF32 header is 52 bytes long. The size is tested first because U32 would throw on a
        // shorter file. The constant is 0x7F 'E' 'L' 'F' read as a little-endian word.
        if (file.size() < 52 || U32(file, 0) != 0x464C457F)
            return;
        entry = U32(file, 24);
        const std::uint32_t phoff = U32(file, 28), shoff = U32(file, 32);
        const std::uint16_t phnum = U16(file, 44), shnum = U16(file, 48), shstrndx = U16(file, 50);
        // The strides are the fixed ELF32 sizes, 32 bytes for a program header and 40 for a
        // section header. The entry sizes stored in the file are not consulted.
        for (std::uint16_t i = 0; i < phnum; ++i) {
            const std::size_t p = phoff + 32u * i;
            segments.push_back({U32(file, p), U32(file, p + 4), U32(file, p + 8), U32(file, p + 12),
                                U32(file, p + 16)});
        }
        // Held back until all the section headers are read, because the string tables they refer
        // to may come later in the table.
        std::vector<std::uint32_t> name_offsets, links;
        for (std::uint16_t i = 0; i < shnum; ++i) {
            const std::size_t s = shoff + 40u * i;
            Section section;
            section.type = U32(file, s + 4);
            section.flags = U32(file, s + 8);
            section.addr = U32(file, s + 12);
            section.offset = U32(file, s + 16);
            section.size = U32(file, s + 20);
            // The default for a section that lies in no loadable segment: its load address equals
            // its run-time address.
            section.lma = section.addr;
            for (const Segment& seg : segments) {
                // Matched by file offset, not by address, because the run-time and load addresses
                // differ for code that is copied to RAM. With a segment at offset 0x1000 and paddr
                // 0xBFC10000, a section at offset 0x1200 gets the load address 0xBFC10200.
                if (seg.type == 1 && section.offset >= seg.offset &&
                    section.offset < seg.offset + seg.filesz)
                    section.lma = seg.paddr + (section.offset - seg.offset);
            }
            name_offsets.push_back(U32(file, s));
            links.push_back(U32(file, s + 24));
            sections.push_back(section);
        }
        // The bound on shstrndx is part of the loop condition, so an index out of range leaves all
        // names empty rather than reading a section that does not exist.
        for (std::size_t i = 0; i < sections.size() && shstrndx < sections.size(); ++i)
            sections[i].name = String(sections[shstrndx].offset + name_offsets[i]);
        for (std::size_t i = 0; i < sections.size(); ++i) {
            if (sections[i].type != 2)  // SHT_SYMTAB
                continue;
            // For a symbol table the link field is the index of its string table. An invalid index
            // throws through at().
            const Section& strtab = sections.at(links[i]);
            // Symbol entries are 16 bytes, with the name offset in the first word and the value in
            // the second. A partial entry at the end is ignored.
            for (std::uint32_t off = 0; off + 16 <= sections[i].size; off += 16) {
                const std::size_t e = sections[i].offset + off;
                const std::string name = String(strtab.offset + U32(file, e));
                // Skips the unnamed entries, such as the null symbol that opens the table. Local
                // symbols that share a name overwrite one another, so a name looked up by a test
                // should be unique in the image.
                if (!name.empty())
                    symbols[name] = U32(file, e + 4);
            }
        }
    }

    // Reads a NUL-terminated string at a file offset, not at an offset within a string table. An
    // offset past the end gives an empty string, and an unterminated string stops at the end of
    // the file.
    std::string String(std::size_t offset) const {
        std::string s;
        while (offset < file.size() && file[offset])
            s += static_cast<char>(file[offset++]);
        return s;
    }

    // Returns the first match. The pointer refers into the sections vector, so it is valid as long
    // as this Elf lives and the vector is not changed.
    const Section* Find(const std::string& name) const {
        for (const Section& s : sections)
            if (s.name == name)
                return &s;
        return nullptr;
    }

    // The allocated section that holds the run-time address, or null.
    const Section* Holding(std::uint32_t address) const {
        // Flag 2 is SHF_ALLOC, which leaves out debug and symbol sections, whose address is
        // usually 0. Comparing address - s.addr with the size, after the lower bound has been
        // checked, avoids an overflow of addr + size near the top of the address space.
        for (const Section& s : sections)
            if ((s.flags & 2) && s.size && address >= s.addr && address - s.addr < s.size)
                return &s;
        return nullptr;
    }

    // The ROM offset at which the image carries a run-time address.
    std::int64_t RomOffsetOf(std::uint32_t address) const {
        // Takes the distance into the section and applies it to the load address. For a section
        // linked at 0x500 and loaded at 0xBFC08000, address 0x510 gives 0x8010. A load address
        // below the ROM base wraps to an offset far past the image, which RomWordAt answers with
        // 0.
        const Section* s = Holding(address);
        if (!s)
            return -1;
        return static_cast<std::int64_t>(s->lma - kRomBase) + (address - s->addr);
    }

    // An unknown name gives 0, the same as a symbol at address 0. Tests that go on to use the
    // result as an address therefore assert that it is not 0.
    std::uint32_t Symbol(const std::string& name) const {
        const auto it = symbols.find(name);
        return it == symbols.end() ? 0 : it->second;
    }
};

// Loads the image, the ELF and the copy map once per suite and shares them read-only among its
// tests. The suites below are aliases of this one class and so use the same static pointers. That
// works because gtest runs suites one after another, and each setup assigns new objects after the
// previous teardown has deleted the old ones.
class bios_image_fixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        rom_ = new Bytes(ReadFile(kBiosDir / "openbios.bin"));
        elf_ = new Elf(kBiosDir / "openbios.elf");
        const auto map = ReadKeyValues(kBiosDir / "openbios.copymap");
        copy_map_ = new std::map<std::string, std::uint32_t>();
        // Values are read as hexadecimal with or without a 0x prefix. One that does not start with
        // a number makes stoul throw during suite setup.
        for (const auto& [key, value] : map)
            (*copy_map_)[key] = static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
    }
    static void TearDownTestSuite() {
        delete rom_;
        delete elf_;
        delete copy_map_;
    }

    static const Bytes& Rom() { return *rom_; }
    static const Elf& ElfFile() { return *elf_; }

    static std::uint32_t Map(const std::string& key) {
        const auto it = copy_map_->find(key);
        // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
        // can't be used in a function that returns one. A missing key is recorded as a failure and
        // the caller goes on with 0.
        EXPECT_NE(it, copy_map_->end()) << "copy map has no " << key;
        return it == copy_map_->end() ? 0 : it->second;
    }

    // The word the ROM image holds for a run-time address.
    static std::uint32_t RomWordAt(std::uint32_t address) {
        // The caller gets 0 for an address in no section. As 0 is also the encoding of a NOP, the
        // failure recorded here is what tells the two apart.
        const std::int64_t off = elf_->RomOffsetOf(address);
        EXPECT_GE(off, 0) << std::hex << address << " is in no loaded section";
        if (off < 0 || off + 4 > static_cast<std::int64_t>(rom_->size()))
            return 0;
        return U32(*rom_, static_cast<std::size_t>(off));
    }

private:
    // Pointers rather than objects, so no file is read during static initialization, when gtest
    // may merely be listing the tests.
    static inline Bytes* rom_ = nullptr;
    static inline Elf* elf_ = nullptr;
    static inline std::map<std::string, std::uint32_t>* copy_map_ = nullptr;
};

// ---- The image ----

using bios_image = bios_image_fixture;

TEST_F(bios_image, SizeIsExactly512KiB) {
    // Checks the size on disk and the number of bytes read, so a short read can't pass as a good
    // image.
    EXPECT_EQ(fs::file_size(kBiosDir / "openbios.bin"), 524288u);
    EXPECT_EQ(Rom().size(), 524288u);
}

TEST_F(bios_image, OutputsExist) {
    for (const char* name : {"openbios.bin", "openbios.elf", "openbios.map", "openbios.copymap"})
        EXPECT_TRUE(fs::exists(kBiosDir / name)) << name;
}

TEST_F(bios_image, ResetVectorIsAnInstruction) {
    EXPECT_EQ(ElfFile().entry, kRomBase);
    EXPECT_EQ(ElfFile().Symbol("reset_vector"), kRomBase);
    const std::uint32_t word = U32(Rom(), 0);
    ASSERT_NE(word, 0u) << "the reset vector is a NOP";
    // A primary opcode that MIPS I defines.
    const std::set<std::uint32_t> mips1_opcodes = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                                   13, 14, 15, 16, 18, 32, 33, 34, 35, 36, 37, 38, 40,
                                                   41, 42, 43, 46, 50, 58};
    EXPECT_TRUE(mips1_opcodes.count(word >> 26)) << std::hex << word;
    // J and JAL hold a word index that gives the low 28 bits of the target; the top four come from
    // the program counter. The mask drops the offset within 512 KiB: 0x0BF00080 gives 0x0FC00200,
    // which masks to 0x0FC00000, so the jump stays in the ROM.
    if ((word >> 26) == 2 || (word >> 26) == 3) {
        EXPECT_EQ(((word & 0x03FFFFFF) << 2) & 0x0FF80000, 0x0FC00000u) << "jump out of the ROM";
    }
    // The exception vector used while SR.BEV is set.
    EXPECT_EQ(ElfFile().Symbol("rom_bev_exception"), kRomBase + 0x180);
}

TEST_F(bios_image, HoldsExactlyTheLoadableSections) {
    // Rebuilds the image from the program headers over a zero fill. A stray nonzero byte in a gap
    // between segments fails just like a wrong byte inside one.
    Bytes expected(kRomSize, 0);
    for (const Elf::Segment& seg : ElfFile().segments) {
        // A segment without file bytes, such as one that holds just zero-initialized data, puts
        // nothing into the ROM, and its address need not lie there, so it must be skipped before
        // the range checks.
        if (seg.type != 1 || seg.filesz == 0)  // PT_LOAD
            continue;
        // These two are fatal because the copy below indexes the expected image with this address.
        ASSERT_GE(seg.paddr, kRomBase);
        ASSERT_LE(seg.paddr - kRomBase + seg.filesz, kRomSize);
        for (std::uint32_t i = 0; i < seg.filesz; ++i)
            expected[seg.paddr - kRomBase + i] = ElfFile().file.at(seg.offset + i);
    }
    // Must be fatal: the loop below indexes the ROM up to the expected size.
    ASSERT_EQ(Rom().size(), expected.size());
    // Found by hand so that a failure prints one offset instead of two 512 KiB vectors.
    std::size_t first_difference = 0;
    while (first_difference < expected.size() && Rom()[first_difference] == expected[first_difference])
        ++first_difference;
    EXPECT_EQ(first_difference, expected.size()) << "first difference at ROM offset 0x" << std::hex
                                                 << first_difference;
}

// ---- The copy map ----

using bios_copy_map = bios_image_fixture;

TEST_F(bios_copy_map, KernelWindow) {
    EXPECT_EQ(Map("image_size"), kRomSize);
    EXPECT_EQ(Map("kbless_ram_lo"), kKernelLo);
    EXPECT_EQ(Map("kbless_ram_hi"), kKernelHi);
    EXPECT_EQ(Map("kernel_size"), kKernelHi - kKernelLo);
    // The one free value of the kernel's layout: the window's address and size are pinned above,
    // while its place in the ROM just has to be word-aligned and leave room for the whole window.
    const std::uint32_t rom_off = Map("kbless_rom_off");
    EXPECT_EQ(rom_off % 4, 0u);
    EXPECT_LE(rom_off + Map("kernel_size"), kRomSize);
    EXPECT_LE(Map("kernel_used"), Map("kernel_size"));

    // Everything linked into the window is carried at the matching ROM offset.
    for (const char* name : {".kernel_text", ".kernel_data"}) {
        const Elf::Section* s = ElfFile().Find(name);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_GE(s->addr, kKernelLo) << name;
        EXPECT_LE(s->addr + s->size, kKernelLo + Map("kernel_used")) << name;
        // Keeps one constant distance between RAM and ROM, so a single block copy puts every
        // section in place. With a rom_off of 0x8000, a section linked at 0x600 must be loaded at
        // ROM offset 0x8100.
        EXPECT_EQ(s->lma - kRomBase, rom_off + (s->addr - kKernelLo)) << name;
    }
    // The bytes after the kernel up to the end of the window are zero: the
    // copy of the whole window leaves the rest of it cleared.
    for (std::uint32_t i = Map("kernel_used"); i < Map("kernel_size"); ++i)
        ASSERT_EQ(Rom().at(rom_off + i), 0) << "window byte 0x" << std::hex << (kKernelLo + i);
}

TEST_F(bios_copy_map, ShellWindow) {
    EXPECT_EQ(Map("shell_window_lo"), kShellLo);
    EXPECT_EQ(Map("shell_window_hi"), kShellHi);
    // The cached KSEG0 address of the same memory as shell_window_lo: 0x80030000 & 0x1FFFFFFF is
    // 0x30000.
    EXPECT_EQ(Map("shell_ram"), 0x80030000u);
    EXPECT_EQ(Map("shell_entry_phys"), kShellLo);
    EXPECT_EQ(ElfFile().Symbol("shell_main"), 0x80030000u) << "the shell's entry is not its first byte";
    const std::uint32_t rom_off = Map("shell_rom_off");
    const std::uint32_t size = Map("shell_size");
    EXPECT_EQ(rom_off % 4, 0u);
    EXPECT_GT(size, 0u);
    EXPECT_LE(size, kShellHi - kShellLo);
    // The full window must fit into the ROM, not just the bytes that the shell uses.
    EXPECT_LE(rom_off + (kShellHi - kShellLo), kRomSize);
    for (const char* name : {".shell_text", ".shell_data"}) {
        const Elf::Section* s = ElfFile().Find(name);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_GE(s->addr & 0x1FFFFFFF, kShellLo) << name;
        EXPECT_LE((s->addr & 0x1FFFFFFF) + s->size, kShellLo + size) << name;
        EXPECT_EQ(s->lma - kRomBase, rom_off + ((s->addr & 0x1FFFFFFF) - kShellLo)) << name;
    }
}

TEST_F(bios_copy_map, CopiesDoNotOverlapEachOtherOrTheRomCode) {
    // The ROM ranges that the runtime maps onto the kernel and shell windows
    // are reserved whole, so no ROM code lies inside them.
    struct Range {
        std::uint32_t lo, hi;
    };
    const Range kernel{Map("kbless_rom_off"), Map("kbless_rom_off") + (kKernelHi - kKernelLo)};
    const Range shell{Map("shell_rom_off"), Map("shell_rom_off") + (kShellHi - kShellLo)};
    // The ranges are half-open, so neighbours that touch do not overlap: for 0..4 and 4..8 the
    // test 4 < 4 fails.
    auto overlap = [](Range a, Range b) { return a.lo < b.hi && b.lo < a.hi; };
    EXPECT_FALSE(overlap(kernel, shell));
    for (const char* name : {".rom_text", ".rom_rodata"}) {
        const Elf::Section* s = ElfFile().Find(name);
        ASSERT_NE(s, nullptr) << name;
        const Range rom{s->lma - kRomBase, s->lma - kRomBase + s->size};
        EXPECT_FALSE(overlap(rom, kernel)) << name;
        EXPECT_FALSE(overlap(rom, shell)) << name;
    }
}

TEST_F(bios_copy_map, EntryPointsMatchTheSymbols) {
    EXPECT_EQ(Map("deliver_event_ret"), ElfFile().Symbol("deliver_event_ret"));
    EXPECT_EQ(Map("exception_handler"), ElfFile().Symbol("exception_handler"));
    EXPECT_EQ(Map("longjmp"), ElfFile().Symbol("longjmp"));
    EXPECT_EQ(Map("handover_pc"), ElfFile().Symbol("boot_handover"));
    // The mask clears the low 19 bits, so any address within the 512 KiB ROM passes.
    EXPECT_EQ(Map("handover_pc") & 0xFFF80000, kRomBase) << "the hand-over point runs from ROM";
    EXPECT_EQ(Map("handover_block"), 0x160u);
    EXPECT_EQ(Map("tty_port"), 0x1F802023u);
    for (const char* key : {"exception_handler", "longjmp"}) {
        EXPECT_GE(Map(key), kKernelLo) << key;
        EXPECT_LT(Map(key), kKernelHi) << key;
    }
}

TEST_F(bios_copy_map, DeliverEventRetFollowsTheHandlerCall) {
    const std::uint32_t ret = Map("deliver_event_ret");
    ASSERT_GE(ret, kKernelLo);
    ASSERT_LT(ret, kKernelHi);
    const Elf::Section* text = ElfFile().Find(".kernel_text");
    ASSERT_NE(text, nullptr);
    // The lower bound leaves room for the two words read below, so both lie in the kernel's code.
    EXPECT_TRUE(ret >= text->addr + 8 && ret < text->addr + text->size);
    // JALR ra, rs two words before, a NOP delay slot right before.
    const std::uint32_t call = RomWordAt(ret - 8);
    // The mask removes the field of the register that is jumped through, so a call through any
    // register matches: JALR ra, v0 is 0x0040F809 and masks to 0x0000F809. JALR links to the
    // address after its delay slot, which is why the return point is 8 bytes on.
    EXPECT_EQ(call & 0xFC1FFFFF, 0x0000F809u) << std::hex << call;
    EXPECT_EQ(RomWordAt(ret - 4), 0u);
    // The return address is reached from DeliverEvent through the handler call.
    EXPECT_EQ(ElfFile().Symbol("kernel_call_event_handler"), ret - 16);
}

// ---- What the kernel installs ----

using bios_vectors = bios_image_fixture;

// The call vector shape the dispatcher emulates: LUI t0,hi / ADDIU t0,t0,lo /
// JR t0 / NOP; returns the composed target.
std::uint32_t CallVectorTarget(const std::uint32_t w[4]) {
    EXPECT_EQ(w[0] >> 16, 0x3C08u) << std::hex << w[0];
    EXPECT_EQ(w[1] >> 16, 0x2508u) << std::hex << w[1];
    EXPECT_EQ(w[2], 0x01000008u) << std::hex << w[2];
    EXPECT_EQ(w[3], 0u) << std::hex << w[3];
    // ADDIU sign-extends its immediate, so the low half may subtract: 0x3C080001 with 0x2508FFF0
    // gives 0x10000 - 0x10 = 0xFFF0. The shift pushes the LUI opcode out of the word.
    return (w[0] << 16) + static_cast<std::uint32_t>(static_cast<std::int16_t>(w[1] & 0xFFFF));
}

TEST_F(bios_vectors, CallVectorTemplatesJumpToTheDispatchers) {
    const std::pair<const char*, const char*> vectors[] = {
        {"vector_template_a0", "a0_dispatch"},
        {"vector_template_b0", "b0_dispatch"},
        {"vector_template_c0", "c0_dispatch"},
    };
    for (const auto& [templ, dispatcher] : vectors) {
        SCOPED_TRACE(templ);
        const std::uint32_t at = ElfFile().Symbol(templ);
        // A missing template would otherwise be read as address 0 and reported as four wrong
        // words.
        ASSERT_NE(at, 0u);
        std::uint32_t w[4];
        for (int i = 0; i < 4; ++i)
            w[i] = RomWordAt(at + 4 * i);
        const std::uint32_t target = CallVectorTarget(w);
        // Checked against the symbol and against the window, since the vectors must lead to code
        // that the kernel copy has put in RAM.
        EXPECT_EQ(target, ElfFile().Symbol(dispatcher));
        EXPECT_GE(target, kKernelLo);
        EXPECT_LT(target, kKernelHi);
    }
}

TEST_F(bios_vectors, ExceptionVectorTemplateJumpsToTheHandler) {
    // The same shape as the call vectors, but through k0 ($26), which the MIPS convention reserves
    // for the kernel. An exception can strike between any two instructions, so using t0 here would
    // destroy a value of the interrupted program.
    const std::uint32_t at = ElfFile().Symbol("vector_template_exception");
    ASSERT_NE(at, 0u);
    std::uint32_t w[4];
    for (int i = 0; i < 4; ++i)
        w[i] = RomWordAt(at + 4 * i);
    // LUI k0,hi / ADDIU k0,k0,lo / JR k0 / NOP, decoded as the interrupt
    // delivery decodes the words at 0x80000080.
    EXPECT_EQ(w[0] >> 16, 0x3C1Au) << std::hex << w[0];
    EXPECT_EQ(w[1] >> 16, 0x275Au) << std::hex << w[1];
    EXPECT_EQ(w[2], 0x03400008u) << std::hex << w[2];
    EXPECT_EQ(w[3], 0u);
    const std::uint32_t handler =
        ((w[0] & 0xFFFF) << 16) + static_cast<std::uint32_t>(static_cast<std::int16_t>(w[1] & 0xFFFF));
    EXPECT_EQ(handler, ElfFile().Symbol("exception_handler"));
    // The low five bits of an ADDIU's upper half are its target register: 0x275A & 0x1F is 26.
    EXPECT_EQ((w[1] >> 16) & 0x1F, 26u) << "the handler address goes to k0";
}

TEST_F(bios_vectors, CallTablesNameTheKernelFunctions) {
    struct Entry {
        const char* table;
        std::uint32_t number;
        const char* function;
    };
    // Some functions are listed under two tables and must resolve to the same symbol: putchar is
    // A0 0x3C and B0 0x3D, puts is A0 0x3E and B0 0x3F.
    const Entry entries[] = {
        {"a0_table_image", 0x13, "setjmp"},       {"a0_table_image", 0x14, "longjmp"},
        {"a0_table_image", 0x17, "strcmp"},       {"a0_table_image", 0x19, "strcpy"},
        {"a0_table_image", 0x1B, "strlen"},       {"a0_table_image", 0x2A, "memcpy"},
        {"a0_table_image", 0x2B, "memset"},       {"a0_table_image", 0x3C, "putchar"},
        {"a0_table_image", 0x3E, "puts"},         {"a0_table_image", 0x3F, "printf"},
        {"b0_table", 0x07, "DeliverEvent"},       {"b0_table", 0x08, "OpenEvent"},
        {"b0_table", 0x09, "CloseEvent"},         {"b0_table", 0x0A, "WaitEvent"},
        {"b0_table", 0x0B, "TestEvent"},          {"b0_table", 0x0C, "EnableEvent"},
        {"b0_table", 0x0D, "DisableEvent"},       {"b0_table", 0x0E, "OpenThread"},
        {"b0_table", 0x0F, "CloseThread"},        {"b0_table", 0x10, "ChangeThread"},
        {"b0_table", 0x17, "ReturnFromException"}, {"b0_table", 0x18, "SetDefaultExitFromException"},
        {"b0_table", 0x19, "SetCustomExitFromException"}, {"b0_table", 0x3D, "putchar"},
        {"b0_table", 0x3F, "puts"},               {"c0_table", 0x02, "SysEnqIntRP"},
        {"c0_table", 0x03, "SysDeqIntRP"},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(std::string(e.table) + " " + e.function);
        const std::uint32_t table = ElfFile().Symbol(e.table);
        const std::uint32_t function = ElfFile().Symbol(e.function);
        ASSERT_NE(table, 0u);
        // Without this, a missing function would read as 0 and match an empty table slot.
        ASSERT_NE(function, 0u);
        // Entries are 4-byte run-time addresses, so number 0x3F lies 0xFC bytes into its table.
        EXPECT_EQ(RomWordAt(table + 4 * e.number), function);
    }
}

// ---- The code ----

struct Instruction {
    // The address is the linked one: low RAM for the kernel, 0x8003xxxx for the shell and
    // 0xBFCxxxxx for ROM code. The operands stay as objdump prints them and are parsed on demand
    // by Registers.
    std::uint32_t address;
    std::string mnemonic;
    std::string operands;
};

// Runs the objdump named in openbios.tools and parses its listing in order. Failures to find or
// start it yield an empty list, which would satisfy any check made per instruction, so callers
// must also check how much code came back. Pass null when the section names are not needed.
std::vector<Instruction> Disassemble(std::set<std::string>* code_sections) {
    const auto tools = ReadKeyValues(kBiosDir / "openbios.tools");
    const auto it = tools.find("objdump");
    EXPECT_NE(it, tools.end()) << "openbios.tools names no objdump";
    if (it == tools.end())
        return {};
    // Real mnemonics (no aliases), numbered general registers, and runs of
    // nops listed one by one (-z) so that adjacent addresses mean adjacent
    // instructions.
    const std::string command = "'" + it->second + "' -d -z -M no-aliases,gpr-names=numeric '" +
                                (kBiosDir / "openbios.elf").string() + "'";
    // Closes the pipe on every way out; unique_ptr does not call the deleter for a null pointer.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    EXPECT_NE(pipe, nullptr);
    if (!pipe)
        return {};
    // The whole output is collected before it is split, because a line may straddle two reads of
    // the buffer.
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        text.append(buffer, n);

    // Matches a line such as "bfc00000:", a tab, "3c08bfc0 ", a tab, "lui", a tab and "$8,0xbfc0".
    // Symbol labels and blank lines don't fit the pattern and drop out.
    static const std::regex insn(R"(^\s*([0-9a-f]+):\t[0-9a-f]{8} \t(\S+)\t?(.*)$)");
    static const std::regex section(R"(^Disassembly of section (\S+):$)");
    std::vector<Instruction> out;
    std::istringstream lines(text);
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, m, insn))
            out.push_back({static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16)), m[2], m[3]});
        else if (code_sections && std::regex_match(line, m, section))
            code_sections->insert(m[1]);
    }
    return out;
}

// Lists register numbers in printed order and keeps repeats, so "$8,4($29)" gives 8 and 29. It
// relies on objdump's numeric register names; immediates carry no "$" and are not picked up.
std::vector<int> Registers(const std::string& operands) {
    static const std::regex reg(R"(\$(\d+))");
    std::vector<int> out;
    for (std::sregex_iterator it(operands.begin(), operands.end(), reg), end; it != end; ++it)
        out.push_back(std::stoi((*it)[1]));
    return out;
}

// Instructions whose result reaches a general register one instruction late; that register is the
// first operand. LWC2 is absent because it loads a coprocessor register.
const std::set<std::string> kDelayedLoads = {"lb", "lbu", "lh", "lhu", "lw", "lwl", "lwr",
                                             "mfc0", "mfc2", "cfc2"};
// Every instruction here has a delay slot, including the calls.
const std::set<std::string> kBranches = {"beq",  "bne",    "blez",   "bgtz", "bltz", "bgez",
                                         "bltzal", "bgezal", "j", "jal", "jr", "jalr"};
const std::set<std::string> kWritesHiLo = {"mult", "multu", "div", "divu", "mthi", "mtlo"};

// The general registers an instruction reads.
std::vector<int> Sources(const Instruction& in) {
    // Starts from all registers in the operand text and takes away those that are not read. The
    // special cases must come before the general rule, as their operands do not follow the order
    // of target first, then sources.
    std::vector<int> regs = Registers(in.operands);
    static const std::set<std::string> dest_first = {
        "add", "addu", "addi", "addiu", "sub",  "subu", "and", "andi", "or",  "ori",  "xor",
        "xori", "nor", "slt",  "sltu",  "slti", "sltiu", "sll", "srl",  "sra", "sllv", "srlv",
        "srav", "lb",  "lbu",  "lh",    "lhu",  "lw"};
    if (in.mnemonic == "lui" || in.mnemonic == "mfhi" || in.mnemonic == "mflo" || in.mnemonic == "mfc0" ||
        in.mnemonic == "mfc2" || in.mnemonic == "cfc2")
        return {};
    // The 0 used when no register was found is harmless, because the load check ignores register
    // 0.
    if (in.mnemonic == "mtc0" || in.mnemonic == "mtc2" || in.mnemonic == "ctc2")
        return {regs.empty() ? 0 : regs[0]};  // the other operand is a coprocessor register
    if (in.mnemonic == "lwc2" || in.mnemonic == "swc2")
        return {regs.size() > 1 ? regs[1] : 0};
    // "jalr $31,$2" writes the first register and reads the second. In the form with one operand
    // that register is the source, so it falls through to the final return.
    if (in.mnemonic == "jalr" && regs.size() > 1)
        return {regs[1]};
    // Removes one entry, not every equal number, so a target that is also a source still counts:
    // "addu $8,$8,$9" gives 8 and 9.
    if (dest_first.count(in.mnemonic) && !regs.empty())
        regs.erase(regs.begin());
    return regs;  // lwl/lwr also read their target; stores and branches read all
}

using bios_disassembly = bios_image_fixture;

TEST_F(bios_disassembly, OnlyR3000Instructions) {
    std::set<std::string> sections;
    const std::vector<Instruction> code = Disassemble(&sections);
    // Keeps the checks below from passing on an empty or broken listing.
    ASSERT_GT(code.size(), 500u);
    for (const char* name : {".rom_text", ".kernel_text", ".shell_text"})
        EXPECT_TRUE(sections.count(name)) << name << " was not disassembled";
    for (const char* name : {".rom_rodata", ".kernel_data", ".shell_data"})
        EXPECT_FALSE(sections.count(name)) << name << " holds code";

    // The MIPS I instruction set of the R3000 with its coprocessors 0 and 2
    // (objdump names, no aliases; objdump still prints SUBU rd,$0,rt as
    // negu). Anything else (mul, movz/movn, ll/sc,
    // branch-likely, ssnop, sync, ...) is refused.
    const std::set<std::string> mips1 = {
        "add",  "addu",  "addi",  "addiu", "sub",  "subu", "and",   "andi",  "or",   "ori",
        "xor",  "xori",  "nor",   "slt",   "sltu", "slti", "sltiu", "sll",   "srl",  "sra",
        "sllv", "srlv",  "srav",  "lui",   "mult", "multu", "div",  "divu",  "mfhi", "mflo",
        "mthi", "mtlo",  "j",     "jal",   "jr",   "jalr", "beq",   "bne",   "blez", "bgtz",
        "bltz", "bgez",  "bltzal", "bgezal", "syscall", "break", "lb", "lbu", "lh",  "lhu",
        "lw",   "lwl",   "lwr",   "sb",    "sh",   "sw",   "swl",   "swr",   "mfc0", "mtc0",
        "rfe",  "mfc2",  "mtc2",  "cfc2",  "ctc2", "lwc2", "swc2", "negu"};
    // Coprocessor 2 commands are accepted by their "c2" prefix, whatever their operand, rather
    // than listed one by one.
    for (const Instruction& in : code)
        EXPECT_TRUE(mips1.count(in.mnemonic) || in.mnemonic.rfind("c2", 0) == 0)
            << std::hex << in.address << ": " << in.mnemonic << " " << in.operands;
}

TEST_F(bios_disassembly, NoTrappingOrPartialWordInstructions) {
    // Translated BIOS code stops the program on an overflowing ADD, ADDI or
    // SUB and on BREAK; the BIOS uses none of them, nor the unaligned
    // LWL/LWR/SWL/SWR: every access it makes is aligned to its width.
    const std::set<std::string> refused = {"add", "addi", "sub", "break", "lwl", "lwr", "swl", "swr"};
    // The unsigned forms ADDU, ADDIU and SUBU wrap instead of trapping, so arithmetic in the BIOS
    // has to use those.
    const std::vector<Instruction> code = Disassemble(nullptr);
    ASSERT_GT(code.size(), 500u);
    for (const Instruction& in : code)
        EXPECT_FALSE(refused.count(in.mnemonic)) << std::hex << in.address << ": " << in.mnemonic << " "
                                                 << in.operands;
}

TEST_F(bios_disassembly, NoDelaySlotHazards) {
    const std::vector<Instruction> code = Disassemble(nullptr);
    ASSERT_GT(code.size(), 500u);
    for (std::size_t i = 0; i + 1 < code.size(); ++i) {
        const Instruction& in = code[i];
        const Instruction& next = code[i + 1];
        // A jump in the addresses marks a section boundary or a gap, where the two entries do not
        // run one after the other.
        if (next.address != in.address + 4)
            continue;
        // A load's result is not there for the next instruction; a pair of
        // LWL/LWR into one register is the one exception.
        if (kDelayedLoads.count(in.mnemonic)) {
            const std::vector<int> dest = Registers(in.operands);
            const bool merge = (in.mnemonic == "lwl" || in.mnemonic == "lwr") &&
                               (next.mnemonic == "lwl" || next.mnemonic == "lwr");
            // Register 0 ignores writes, so a load into it can't leave a value pending.
            if (!dest.empty() && dest[0] != 0 && !merge) {
                const std::vector<int> sources = Sources(next);
                // "lw $8,0($4)" followed by "addu $9,$8,$5" fails, since 8 is among the sources 8
                // and 5. One unrelated instruction or a NOP between them is enough to pass.
                EXPECT_EQ(std::count(sources.begin(), sources.end(), dest[0]), 0)
                    << "load delay: " << std::hex << in.address << " " << in.mnemonic << " " << in.operands
                    << " / " << next.mnemonic << " " << next.operands;
            }
        }
        // These rules make a scan in listing order sufficient. A delay slot is the place where the
        // next instruction executed may differ from the next one listed, so with loads banned
        // there, no load delay can carry over a jump unseen.
        if (kBranches.count(in.mnemonic)) {
            EXPECT_FALSE(kBranches.count(next.mnemonic)) << "branch in a delay slot at " << std::hex
                                                         << next.address;
            // Whatever the target does first, it must not depend on a load
            // still in flight.
            EXPECT_FALSE(kDelayedLoads.count(next.mnemonic)) << "load in a branch delay slot at " << std::hex
                                                             << next.address;
        }
        // HI/LO must not be rewritten within two instructions of being read.
        if (in.mnemonic == "mfhi" || in.mnemonic == "mflo") {
            // Covers the next two entries, as a MULT or DIV started that early can spoil the value
            // still being read on an R3000.
            for (std::size_t j = i + 1; j <= i + 2 && j < code.size(); ++j)
                EXPECT_FALSE(kWritesHiLo.count(code[j].mnemonic)) << "HI/LO hazard at " << std::hex
                                                                  << code[j].address;
        }
    }
}

TEST_F(bios_disassembly, ExceptionReturnsRestoreWithRfeInTheJumpDelaySlot) {
    // No minimum size is asserted here, because an empty listing already fails the count of two at
    // the end.
    const std::vector<Instruction> code = Disassemble(nullptr);
    int rfe_count = 0;
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (code[i].mnemonic != "rfe")
            continue;
        ++rfe_count;
        // Fatal because the next lines look at the instruction before this one.
        ASSERT_GT(i, 0u);
        // RFE restores the previous interrupt and mode bits. In the delay slot it takes effect as
        // the jump leaves, so the handler does not run on with interrupts enabled again before it
        // has jumped.
        EXPECT_EQ(code[i - 1].mnemonic, "jr") << std::hex << code[i].address;
        // The return address has to travel in k0 ($26), since the other registers belong to the
        // interrupted code by then.
        EXPECT_EQ(code[i - 1].operands, "$26") << std::hex << code[i].address;
        // Kernel code is linked at low physical addresses, so an RFE in the ROM or shell code
        // would fail this range.
        EXPECT_GE(code[i].address, kKernelLo);
        EXPECT_LT(code[i].address, kKernelHi);
    }
    EXPECT_EQ(rfe_count, 2) << "the syscall fast path and ReturnFromException";
}

}  // namespace
