/*
 * Gives the harnesses a per-process scratch folder, a console that can be put back to power-on
 * between inputs, and a way to stop a run. The first call of scratch() creates the folder that
 * write_input, the blank BIOS image and the texture pack share. Both console entry points end in
 * devices_power_on and differ in how they treat memory. Function-local statics hold the
 * once-per-process work. Quiet and violated are tied by report_fd, which has to duplicate standard
 * error before it is first silenced.
 */
#include "fuzz_support.h"

#include "content/hd_texture_pack.h"
#include "content/hd_textures.h"

#include "psx_cpu.h"
#include "core/bus/psx_memory.h"
#include "core/bus/psx_mod_memory.h"
#include "core/time/cycles.h"
#include "core/time/interrupts.h"
#include "core/time/timers.h"
#include "devices/cdrom/cdrom.h"
#include "devices/dma/dma.h"
#include "devices/mdec/mdec.h"
#include "devices/mdec/mdec_internal.h"
#include "devices/sio/memcard.h"
#include "devices/sio/sio.h"
#include "devices/spu/spu.h"
#include "gpu/gpu_ports.h"
#include "gpu/gr_dispatch.h"
#include "host/startup/console_wiring.h"
#include "core/bus/code_tracking.h"
#include "core/base/program_folder.h"
#include "savestate/boot_state.h"

#include <fcntl.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define FUZZ_SANITIZER_REPORTS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
// Nested rather than joined to the #elif, because a compiler without __has_feature could not parse
// the call even behind a defined() test.
#define FUZZ_SANITIZER_REPORTS 1
#endif
#endif
#ifdef FUZZ_SANITIZER_REPORTS
#include <sanitizer/common_interface_defs.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace fuzz {

namespace {

struct Scratch {
    std::filesystem::path path;
    Scratch()
    {
        // In memory where the system has such a folder: a harness writes
        // its input to a file on every run.
        std::error_code ec;
        const std::filesystem::path shm = "/dev/shm";
        const std::filesystem::path base =
            std::filesystem::is_directory(shm, ec) ? shm : std::filesystem::temp_directory_path(ec);
        // The process id keeps harnesses running side by side out of each other's files.
        path = base / ("velmorant-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path, ec);
        // The files a program keeps beside itself (dumps, shots, settings)
        // land here too, never beside the harness in the build folder.
        psx_program_folder_redirect(path.c_str());
    }
    ~Scratch()
    {
        // The redirect ends before the folder it points to is deleted.
        psx_program_folder_redirect(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Standard error as the process started with it: where a broken property
// and the sanitizers' reports go, also while Quiet silences the readers.
int report_fd()
{
    // Duplicated once, on the first call; if dup fails, reports go to whatever descriptor 2 is at
    // that moment.
    static const int fd = [] {
        const int copy = ::dup(STDERR_FILENO);
#ifdef FUZZ_SANITIZER_REPORTS
        if (copy >= 0)
            __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<uintptr_t>(copy)));
#endif
        return copy >= 0 ? copy : STDERR_FILENO;
    }();
    return fd;
}

} // namespace

const std::filesystem::path &scratch()
{
    static Scratch s;
    return s.path;
}

std::filesystem::path write_input(const uint8_t *data, size_t size, const std::string &name)
{
    const std::filesystem::path file = scratch() / name;
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec); // a name in a folder: the folder too
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    return file;
}

std::string text_of(const uint8_t *data, size_t size)
{
    // The explicit size keeps zero bytes inside the input, where a plain C string would end at the
    // first.
    return std::string(reinterpret_cast<const char *>(data), size);
}

namespace {

// Guest time, the root counters, interrupts and every device at power-on.
void devices_power_on()
{
    psx_cycles_reset_for_boot();
    timers_init();
    interrupts_init();
    gr_install(nullptr, GR_SOFTWARE);
    gpu_set_power_on_video_mode(0);
    gpu_init();
    spu_init();
    spu_cd_audio_reset();
    cdrom_init(nullptr);
    dma_init();
    memcard_init_slots(nullptr, nullptr);
    sio_init();
    // The decoder's self-check (part of mdec_init) tests the build, not the
    // input: once a process; later power-ons only reset the decoder.
    static const bool mdec_checked = [] {
        mdec_init();
        return true;
    }();
    if (mdec_checked)
        mdec_set_defaults();
    dirty_ram_reset_for_boot();
    boot_state_vram_mirror_reset();
}

} // namespace

void console_power_on()
{
    // The image is written once, and its temporary stream closes at the end of the statement, so
    // memory_init below finds a complete file.
    static const bool wired = [] {
        psx_console_wire();
        const std::filesystem::path bios = scratch() / "bios.bin";
        std::ofstream(bios, std::ios::binary) << std::string(PSX_BIOS_BYTES, '\0');
        return true;
    }();
    (void)wired;
    Quiet quiet;
    psx_mod_set_main_ram_8mb(0);
    memory_init((scratch() / "bios.bin").c_str());
    devices_power_on();
}

void console_restart()
{
    // Set only here, so a direct console_power_on call does not count: the first restart still
    // does the full bring-up.
    static bool powered = false;
    if (!powered) {
        console_power_on();
        powered = true;
        return;
    }
    Quiet quiet;
    psx_mod_set_main_ram_8mb(0);
    // Comes before the clear, which asks for the RAM pointer and byte count afresh.
    psx_ram_apply_size_request();
    memory_zero_block(memory_get_ram_ptr(), memory_get_ram_bytes());
    std::memset(memory_get_scratchpad_ptr(), 0, PSX_SCRATCHPAD_BYTES);
    psx_kernel_bless_reset_for_boot();
    devices_power_on();
}

void run_devices(uint64_t cycles)
{
    while (cycles) {
        // At most 0x10000 cycles pass between two device services: 0x18000 runs as 0x10000, then
        // 0x8000. Zero cycles service nothing.
        const uint32_t step = cycles > 0x10000 ? 0x10000u : static_cast<uint32_t>(cycles);
        psx_advance_cycles(step);
        psx_devices_service_to_now();
        cycles -= step;
    }
}

void violated(const char *what, const char *file, int line)
{
    ::dprintf(report_fd(), "fuzz: property violated: %s (%s:%d)\n", what, file, line);
    // abort runs no static destructors, so the scratch folder and the input files in it stay on
    // disk after a violation.
    std::abort();
}

Quiet::Quiet()
{
    report_fd();
    // Text already buffered goes to the old target before the descriptors change.
    std::fflush(stdout);
    std::fflush(stderr);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (int i = 0; i < 2; ++i) {
        const int fd = i == 0 ? STDOUT_FILENO : STDERR_FILENO;
        // Scopes may nest: an inner one saves the outer one's /dev/null and puts that back.
        saved_[i] = ::dup(fd);
        if (null >= 0)
            ::dup2(null, fd);
    }
    if (null >= 0)
        ::close(null);
}

Quiet::~Quiet()
{
    // Flushed while still silenced; otherwise text buffered inside the scope would appear once the
    // descriptors are restored.
    std::fflush(stdout);
    std::fflush(stderr);
    for (int i = 0; i < 2; ++i)
        if (saved_[i] >= 0) {
            ::dup2(saved_[i], i == 0 ? STDOUT_FILENO : STDERR_FILENO);
            ::close(saved_[i]);
        }
}

} // namespace fuzz

namespace fuzz {

namespace {

// The two textures: 16 x 16 words at (64, 0) and 8 x 8 at (1020, 500),
// the second wrapping past column 1023.
struct ResidencyTexture {
    int x, y, w, h;
    uint16_t seed;
};
constexpr ResidencyTexture kResidencyTextures[2] = {{64, 0, 16, 16, 3}, {1020, 500, 8, 8, 11}};

// Word at column c, row r. With seed 3, column 2 of row 1 is 2931 + 33 + 2 = 2966. Rows step by
// 33, more than either width, so no word repeats within a texture, and the seeds keep the two
// value ranges apart.
uint16_t residency_word(const ResidencyTexture &t, int c, int r)
{
    return static_cast<uint16_t>(t.seed * 977 + r * 33 + c);
}

} // namespace

std::vector<uint16_t> &hd_residency_session()
{
    // Static because the texture code is handed a pointer to these words; declared before the
    // initializer below, which fills them.
    static std::vector<uint16_t> vram(1024 * 512);
    static const bool opened = [] {
        const std::filesystem::path root = scratch() / "hd_residency_pack";
        std::filesystem::create_directories(root);
        for (const ResidencyTexture &t : kResidencyTextures) {
            std::vector<uint16_t> words;
            for (int r = 0; r < t.h; ++r)
                for (int c = 0; c < t.w; ++c) {
                    words.push_back(residency_word(t, c, r));
                    // Column 1020 + 4 wraps to 0 in the same row, so the second texture's right
                    // half lies at columns 0 to 3.
                    vram[static_cast<size_t>((t.y + r) & 511) * 1024 + ((t.x + c) & 1023)] = words.back();
                }
            char name[32];
            // The name carries the checksum of the words taken row by row, the order they were
            // pushed in; the file itself is a single zero byte.
            std::snprintf(name, sizeof name, "%08x-00000000.png", hd_texture_crc32_words_le(words.data(), words.size()));
            std::ofstream(root / name).put('\0');
        }
        gpu_hd_textures_set_vram(vram.data());
        return gpu_hd_textures_configure(root.c_str(), 1, 0, nullptr, 0) == 1;
    }();
    FUZZ_CHECK(opened);
    // Repeated on every call, as the initializer above runs only once.
    gpu_hd_textures_set_vram(vram.data());
    return vram;
}

// Reports the two rectangles without writing a word, as hd_residency_session has already filled
// them. The second is passed unwrapped, as 8 columns from 1020.
void hd_residency_upload_both()
{
    for (const ResidencyTexture &t : kResidencyTextures)
        gpu_hd_textures_track_upload(t.x, t.y, t.w, t.h);
}

} // namespace fuzz
