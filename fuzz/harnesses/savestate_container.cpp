// The save-state container as a load reads it. An input starting with the
// container's magic is loaded as it is; any other input is a list of edits
// to a valid raw container of a machine in use (bytes of a section's
// payload, a section header's fields, a header word, a cut), so that most
// runs reach the section checks. A refused container must leave the whole
// machine as it was (its raw capture byte for byte); an accepted one is
// resumed as a finished load resumes it and runs a quarter of a frame
// (the property test of the demo runs 60).
#include "fuzz_support.h"

#include "psx_cpu.h"
#include "core/bus/psx_memory.h"
#include "core/time/cycles.h"
#include "core/time/interrupts.h"
#include "devices/spu/spu.h"
#include "gpu/gr_dispatch.h"
#include "savestate/boot_state.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kBios = 0x1234ABCDu;
constexpr uint32_t kEntry = 0x80010000u;
constexpr uint8_t kMagic[4] = {'B', 'X', 'S', 'P'};

struct Machine {
    CPUState cpu{};
    fuzz::Bytes base;      // the valid container the edits apply to
    fuzz::Bytes reference; // the raw capture of the machine before every load
    std::vector<size_t> payloads; // offset of each section's payload in base
    uint8_t *capture = nullptr;
    size_t capacity = 0;
};

size_t capture_in_place(Machine &m)
{
    size_t len = 0;
    FUZZ_CHECK(boot_state_capture_raw(&m.cpu, kBios, kEntry, &m.capture, &m.capacity, &len) == 1);
    return len;
}

fuzz::Bytes capture(Machine &m)
{
    const size_t len = capture_in_place(m);
    return fuzz::Bytes(m.capture, m.capture + len);
}

bool as_before(Machine &m)
{
    const size_t len = capture_in_place(m);
    return len == m.reference.size() && std::memcmp(m.capture, m.reference.data(), len) == 0;
}

// A machine with something everywhere: patterned RAM, VRAM, SPU RAM and
// registers, some guest time.
void fill(Machine &m)
{
    uint8_t *ram = memory_get_ram_ptr();
    for (uint32_t i = 0; i < memory_get_ram_bytes(); ++i)
        ram[i] = static_cast<uint8_t>(i * 131u >> 3);
    std::vector<uint16_t> vram(1024 * 512);
    for (uint32_t i = 0; i < vram.size(); ++i)
        vram[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
    gr_vram_transfer_in(0, 0, 1024, 512, vram.data());
    uint8_t *spu = spu_get_ram_ptr();
    for (uint32_t i = 0; i < spu_get_ram_bytes(); ++i)
        spu[i] = static_cast<uint8_t>(i * 7u);
    for (uint32_t r = 1; r < 32; ++r)
        m.cpu.gpr[r] = r * 0x01010101u;
    m.cpu.pc = 0x80010040u;
    fuzz::run_devices(1000000);
}

Machine &machine()
{
    static Machine m = [] {
        Machine n;
        fuzz::console_power_on();
        psx_cpu_init_state(&n.cpu);
        fill(n);
        n.base = capture(n);
        size_t at = 36;
        for (uint32_t i = 0; i + 1 < 256 && at + 16 <= n.base.size(); ++i) {
            uint64_t len = 0;
            std::memcpy(&len, &n.base[at + 8], 8);
            n.payloads.push_back(at + 16);
            at += 16 + len;
        }
        return n;
    }();
    return m;
}

// Restores the reference machine from the base container.
void restore(Machine &m)
{
    fuzz::Quiet quiet;
    FUZZ_CHECK(boot_state_load_buffer_quiet(m.base.data(), m.base.size(), kBios, kEntry, &m.cpu) == 1);
    psx_cycles_resync_after_restore(&m.cpu);
    interrupts_resync_after_restore();
}

// The edit records of the input, made in place in the base container with
// what they replaced kept to undo them; a cut shortens the length loaded.
struct Edits {
    std::vector<std::pair<size_t, uint8_t>> replaced;
    size_t length;
};

void put(Machine &m, Edits &e, size_t at, uint8_t value)
{
    e.replaced.emplace_back(at, m.base[at]);
    m.base[at] = value;
}

Edits edit(Machine &m, const uint8_t *data, size_t size)
{
    Edits e{{}, m.base.size()};
    size_t at = 0;
    while (at + 4 <= size) {
        const uint8_t op = data[at] % 4;
        const size_t section = data[at + 1] % m.payloads.size();
        const uint16_t offset = static_cast<uint16_t>(data[at + 2] | data[at + 3] << 8);
        at += 4;
        const size_t n = at < size ? std::min<size_t>(data[at] % 17, size - at - 1) : 0;
        const uint8_t *bytes = at < size ? data + at + 1 : nullptr;
        at += n + 1;
        const size_t payload = m.payloads[section];
        const size_t next = section + 1 < m.payloads.size() ? m.payloads[section + 1] - 16 : m.base.size();
        switch (op) {
        case 0: // payload bytes, at an offset within the section
            for (size_t i = 0; i < n && next > payload; ++i)
                put(m, e, payload + (offset + i) % (next - payload), bytes[i]);
            break;
        case 1: // the section header: id, encoding, length
            for (size_t i = 0; i < n; ++i)
                put(m, e, payload - 16 + (offset + i) % 16, bytes[i]);
            break;
        case 2: // the container header
            for (size_t i = 0; i < n; ++i)
                put(m, e, (offset + i) % 36, bytes[i]);
            break;
        default: // a cut
            e.length = std::min(e.length, payload + offset);
            break;
        }
    }
    return e;
}

void undo(Machine &m, const Edits &e)
{
    for (auto it = e.replaced.rbegin(); it != e.replaced.rend(); ++it)
        m.base[it->first] = it->second;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Machine &m = machine();
    if (m.reference.empty()) {
        restore(m);
        m.reference = capture(m);
    }
    const bool literal = size >= 4 && std::memcmp(data, kMagic, 4) == 0;
    const fuzz::Bytes copy = literal ? fuzz::Bytes(data, data + size) : fuzz::Bytes();
    const Edits edits = literal ? Edits{} : edit(m, data, size);
    const uint8_t *container = literal ? copy.data() : m.base.data();
    const size_t length = literal ? copy.size() : edits.length;
    int loaded = 0;
    {
        fuzz::Quiet quiet;
        loaded = boot_state_load_buffer(container, length, kBios, kEntry, &m.cpu);
    }
    undo(m, edits);
    if (!loaded) {
        FUZZ_CHECK(as_before(m));
        return 0;
    }
    {
        fuzz::Quiet quiet;
        psx_cycles_resync_after_restore(&m.cpu);
        interrupts_resync_after_restore();
        fuzz::run_devices(140000); // a quarter of a frame
    }
    restore(m);
    return 0;
}
