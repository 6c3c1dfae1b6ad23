// The built-in BIOS's boot report: read at every vertical blank, told on
// standard error, and shown in the window as a screen of its own drawn into
// the console's picture through the GPU's ports, so that whichever renderer
// presents shows it.
#include "boot_report.h"

#include "session_shutdown.h"
#include "psx_bios.h"
#include "core/bus/mmio.h"
#include "core/bus/psx_memory.h"
#include "core/exec/crash_report.h"
#include "core/exec/freeze_watchdog.h"
#include "gpu/gpu_ports.h"
#include "host/common/host_message.h"
#include "savestate/overlay_draw.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

struct BootWatch {
    bool bundled = false; // the built-in BIOS runs: it may leave a report
    bool armed = false;   // and a disc is mounted: the report is told
    bool stopped = false; // the report was seen
    std::string disc;
};

BootWatch s_watch;

constexpr size_t kTtyTail = 4096;
constexpr uint32_t kReadFailed = 10; // the drive refused a read
constexpr int kTextColumns = 38; // 8-pixel characters with a margin each side
constexpr uint32_t kHeadingBar = 0x30406C;
constexpr uint32_t kHint = 0xA8B0C8;

// What the BIOS says for each code, for a console line that scrolled away.
const char *code_reason(uint32_t code)
{
    static const char *const kReasons[] = {
        "the CD-ROM drive does not answer",
        "no disc in the CD-ROM drive",
        "the disc has no ISO 9660 volume descriptor",
        "no SYSTEM.CNF on the disc",
        "SYSTEM.CNF names no BOOT program",
        "the BOOT program is not on the disc",
        "the BOOT program is not a PS-X EXE",
        "the BOOT program does not fit in RAM",
        "the BOOT program is shorter than its header says",
        "the drive refused to read the disc",
        "the CD-ROM drive stopped answering",
    };
    return code >= 1 && code <= std::size(kReasons) ? kReasons[code - 1] : "the BIOS stopped booting";
}

uint32_t ram_word(uint32_t address)
{
    const uint8_t *p = memory_get_ram_ptr() + address;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The last "boot: ...; idling" line of the BIOS's console, cut to its
// reason; empty when none is held.
std::string console_reason()
{
    std::string tail(kTtyTail, '\0');
    tail.resize(psx_guest_tty_snapshot(tail.data(), uint32_t(tail.size()), nullptr));
    const std::string suffix = "; idling";
    for (size_t end = tail.rfind('\n'); end != std::string::npos && end > 0; end = tail.rfind('\n', end - 1)) {
        const size_t start = tail.rfind('\n', end - 1);
        const std::string line = tail.substr(start == std::string::npos ? 0 : start + 1,
                                             end - (start == std::string::npos ? 0 : start + 1));
        if (line.rfind("boot: ", 0) == 0 && line.size() > 6 + suffix.size() &&
            line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
            return line.substr(6, line.size() - 6 - suffix.size());
    }
    return {};
}

// Words of text in lines of at most columns characters; a longer word is
// cut.
std::vector<std::string> wrapped(const std::string &text, size_t columns)
{
    std::vector<std::string> lines;
    std::string line;
    size_t at = 0;
    while (at < text.size()) {
        const size_t space = text.find(' ', at);
        std::string word = text.substr(at, space == std::string::npos ? std::string::npos : space - at);
        at = space == std::string::npos ? text.size() : space + 1;
        while (word.size() > columns) {
            if (!line.empty())
                lines.push_back(line);
            lines.push_back(word.substr(0, columns));
            word.erase(0, columns);
            line.clear();
        }
        if (!line.empty() && line.size() + 1 + word.size() > columns) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

uint16_t vram_pixel(uint32_t argb)
{
    const uint32_t r = argb >> 19 & 0x1F, g = argb >> 11 & 0x1F, b = argb >> 3 & 0x1F;
    return uint16_t(r | g << 5 | b << 10);
}

void draw_centred(const overlay_draw::Canvas &c, int y, int scale, uint32_t colour, const std::string &text)
{
    const int width = int(text.size()) * 8 * scale;
    overlay_draw::draw_text(c, (c.width - width) / 2, y, scale, colour, text.c_str());
}

// Copies the screen into VRAM at (0, 0) and shows that area as a 320 x 240
// picture: the GPU reset first, then the display mode and range, the copy
// and the display switched on.
void show_screen(const std::vector<uint16_t> &pixels)
{
    gpu_write_gp1(0x00000000);                         // reset
    gpu_write_gp1(0x08000001);                         // 320 wide, 240 lines, NTSC, 15 bits
    gpu_write_gp1(0x05000000);                         // display from VRAM (0, 0)
    gpu_write_gp1(0x06000000 | 0x260 | 0xC60 << 12);  // 320 pixels across
    gpu_write_gp1(0x07000000 | 0x010 | 0x100 << 10);  // 240 lines down
    gpu_write_gp0(0xA0000000);                         // copy from the CPU to VRAM
    gpu_write_gp0(0);
    gpu_write_gp0(uint32_t(kBootScreenHeight) << 16 | uint32_t(kBootScreenWidth));
    for (size_t i = 0; i + 1 < pixels.size(); i += 2)
        gpu_write_gp0(uint32_t(pixels[i]) | uint32_t(pixels[i + 1]) << 16);
    gpu_write_gp1(0x03000000); // display on
}

void tell(const BootReport &report)
{
    std::fprintf(stderr, "velmorant: this disc cannot be started: %s (disc %s)\n", report.reason.c_str(),
                 s_watch.disc.c_str());
    std::fflush(stderr);
}

} // namespace

BootReport boot_report_read()
{
    BootReport report;
    if (ram_word(kBootReportAddress) != kBootReportMagic)
        return report;
    report.stopped = true;
    report.code = ram_word(kBootReportAddress + 4);
    report.reason = console_reason();
    if (report.reason.empty())
        report.reason = code_reason(report.code);
    if (report.code == kReadFailed)
        report.reason += "; the image may be cut short or damaged";
    return report;
}

void boot_report_watch(const std::string &disc)
{
    s_watch = BootWatch{};
    s_watch.bundled = psx_bios_active && psx_bios_active == psx_bios_bundled();
    s_watch.armed = s_watch.bundled && !disc.empty();
    s_watch.disc = disc;
}

void boot_report_vblank()
{
    if (!s_watch.bundled || s_watch.stopped)
        return;
    const BootReport report = boot_report_read();
    if (!report.stopped)
        return;
    s_watch.stopped = true;
    // The BIOS idles for good now, on purpose: that is no freeze.
    freeze_heartbeat_set_guest_idle(1);
    if (!s_watch.armed)
        return;
    tell(report);
    if (g_headless) {
        psx_crash_trace_set_exit_origin("disc_cannot_start");
        shutdown_runtime();
        std::exit(1);
    }
    show_screen(boot_failure_screen(report.reason, s_watch.disc));
}

bool boot_report_stopped()
{
    return s_watch.armed && s_watch.stopped;
}

std::vector<uint16_t> boot_failure_screen(const std::string &reason, const std::string &disc)
{
    std::vector<uint32_t> argb(size_t(kBootScreenWidth) * kBootScreenHeight);
    const overlay_draw::Canvas c{argb.data(), kBootScreenWidth, kBootScreenHeight};
    overlay_draw::fill_rect(c, 0, 0, c.width, c.height, kBootScreenBackground);
    overlay_draw::fill_rect(c, 0, 24, c.width, 56, kHeadingBar);
    draw_centred(c, 32, 2, kBootScreenText, "THIS DISC");
    draw_centred(c, 56, 2, kBootScreenText, "CANNOT BE STARTED");
    int y = 100;
    for (const std::string &line : wrapped(reason, kTextColumns)) {
        overlay_draw::draw_text(c, 8, y, 1, kBootScreenText, line.c_str());
        y += 12;
    }
    y += 12;
    for (const std::string &line : wrapped("Disc: " + std::filesystem::path(disc).filename().string(), kTextColumns)) {
        overlay_draw::draw_text(c, 8, y, 1, kHint, line.c_str());
        y += 12;
    }
    draw_centred(c, 208, 1, kHint, "Close the window to quit.");
    std::vector<uint16_t> pixels(argb.size());
    for (size_t i = 0; i < argb.size(); ++i)
        pixels[i] = vram_pixel(argb[i]);
    return pixels;
}
