// The built-in BIOS's boot report. When the built-in BIOS cannot boot the
// disc it prints why on its console, leaves a code in a block of low RAM
// and idles for good. The host reads the block at every vertical blank
// while that BIOS runs: headless, the reason goes to standard error and the
// run ends with 1; in a window, a screen saying that the disc cannot be
// started replaces the empty picture until the window is closed. Either
// way the freeze watchdog is told that the guest idles on purpose, so the
// idle loop raises no freeze.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

// Where the built-in BIOS leaves the report, and what it holds once the
// boot stopped (the BIOS's memory layout fixes these).
constexpr uint32_t kBootReportAddress = 0x170;
constexpr uint32_t kBootReportMagic = 0x504F5453; // "STOP"

struct BootReport {
    bool stopped = false; // the BIOS gave up booting the disc
    uint32_t code = 0;    // why, as the BIOS numbers it (1..11)
    std::string reason;   // the BIOS's own line without "boot: " and "; idling"
};

// The report as RAM and the BIOS's console hold it now.
BootReport boot_report_read();

// Watches the run for a report when the built-in BIOS is the active one.
// The report is told only when a disc is mounted (its path); with an empty
// drive the console idles as it would with no disc, and only the watchdog
// learns that it idles.
void boot_report_watch(const std::string &disc);
// The per-vblank check: acts once on a report.
void boot_report_vblank();
// Whether the watch found the boot stopped; the run then ends with 1.
bool boot_report_stopped();

// The screen shown in the window, 320 x 240 pixels of 15 bits (red in the
// low bits, as VRAM holds them), row by row.
constexpr int kBootScreenWidth = 320;
constexpr int kBootScreenHeight = 240;
std::vector<uint16_t> boot_failure_screen(const std::string &reason, const std::string &disc);
// The screen's colours as 0xRRGGBB before they are cut to 15 bits.
constexpr uint32_t kBootScreenBackground = 0x182850;
constexpr uint32_t kBootScreenText = 0xFFFFFF;
