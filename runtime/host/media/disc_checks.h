// Whether a disc image may be mounted: the per-disc expectations of a
// multi-disc game, the content check against the disc the game requires,
// the quick image check with the launch-time messages, and the choice of a
// disc from the game's roster.
#pragma once
#include "devices/disc/disc_content.h"
#include "devices/disc/disc_identity.h"

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace VelmorantV4 {

// The same check against the configured lists.
bool required_original_disc_matches(const std::filesystem::path &disc, std::string *error);

} // namespace VelmorantV4

// Per-disc boot serial and netplay TOC fingerprint of a multi-disc game, keyed
// by the upper-cased file stem of each disc image; empty for a single disc.
extern std::unordered_map<std::string, std::string> g_disc_serials, g_disc_netplay_fps;
// The game's default netplay disc expectation.
extern VelmorantV4::NetplayDiscExpect g_netplay_disc_expect;
// The title's own program (game.toml's exe), the one its code was translated
// from; empty when the title names none.
extern std::filesystem::path g_title_program;

// The disc's boot program (as SYSTEM.CNF names it) when it is plainly
// another program than the title's: the disc holds no file named like the
// title's program, and either both read as PS-X EXEs whose entry, load
// address or code differ, or the title's program lies on its own disc only
// (no file at its path here), so that a disc booting another name is
// another title's. Empty otherwise, and whenever the disc cannot be read.
std::string other_program_on_disc(const std::filesystem::path &disc, const std::filesystem::path &title_program);

// The bytes of the PS-X EXE the disc boots; false with why when the disc
// does not open or names none (the configuration reader's source for a
// title whose program lies on its disc).
bool read_disc_boot_program(const std::filesystem::path &disc, std::vector<uint8_t> *exe, std::string *why);
// No per-disc tables, no netplay expectation and no required digests or
// fingerprints: a run without game.toml.
void disc_checks_reset();

// The serial the disc must carry: the configured one for a single-disc game,
// else the disc's entry in the serial table (empty when it has none).
std::string expected_serial_for_disc(const std::filesystem::path &disc, const std::string &configured_serial);
// The default netplay expectation with the disc's own fingerprint, if listed.
VelmorantV4::NetplayDiscExpect netplay_expect_for_disc(const std::filesystem::path &disc);

struct DiscImageCheck {
    bool opened = false;    // the image could be opened
    bool iso_found = false; // its ISO 9660 data track was found
    bool serial_ok = false; // no serial expected, or the boot serial matches
    std::string error;      // empty when nothing is wrong
};

// Opens and identifies the image (no CRC) and checks its boot serial.
DiscImageCheck validate_disc_image(const std::filesystem::path &image, const std::string &configured_serial);

// True when the disc may be mounted. A refused content check is reported on
// standard error; an image that does not open, or another title's disc (a
// wrong serial and a boot program that is not the title's), is refused with
// a warning box; a missing volume or a wrong serial alone only warns.
bool validate_disc_for_launch(const std::filesystem::path &image, const std::string &expected_serial);

// "(USA)", "(Europe)", "(Japan)" or "" for a disc serial.
std::string region_label_from_serial(const std::string &serial);

// The disc to mount for a 1-based selection from the roster: the roster's
// entry, unless the chosen path names the same disc (same stem, any case);
// the chosen path when the roster has fewer than two discs or the selection
// is out of range.
std::filesystem::path resolve_selected_disc(const std::vector<std::filesystem::path> &roster, int selected,
                                            const std::filesystem::path &chosen);
// 0-based index of the first roster entry with the disc's stem, or -1.
int roster_index_for_disc(const std::vector<std::filesystem::path> &roster, const std::filesystem::path &disc);

// The path to mount for a chosen file: the cue sheet owning a chosen track
// file, for example.
std::filesystem::path normalize_disc_path_for_launch(const std::filesystem::path &p);
