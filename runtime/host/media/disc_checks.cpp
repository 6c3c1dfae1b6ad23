// Disc validation: per-disc expectations, the required-content check and
// the launch-time image check.
#include "disc_checks.h"

#include "host/common/host_message.h"

#include "config/host_paths.h"
#include "config/psexe.h"

#include "config/ascii_text.h"
#include "devices/checksum/psx_checksum.h"
#include "devices/disc/cd_sector.h"
#include "devices/disc/cue_sheet.h"
#include "devices/disc/disc_path.h"
#include "devices/disc/iso_reader.h"

#include <algorithm>
#include <optional>
#include <cstdio>

namespace fs = std::filesystem;
using VelmorantV4::upper_ascii;

// Decides whether a disc image may be mounted, and answers smaller questions about a disc's
// serial, region and roster place. The launch check runs in a fixed order: required content first,
// then opening and serial, and a comparison of boot programs when the serial is wrong. The
// expectations are shared globals that the functions here only read or clear. Both tables are
// looked up through disc_key, so an entry stored under any other spelling is not found.
std::unordered_map<std::string, std::string> g_disc_serials, g_disc_netplay_fps;
VelmorantV4::NetplayDiscExpect g_netplay_disc_expect;
fs::path g_title_program;

void disc_checks_reset()
{
    g_disc_serials.clear();
    g_disc_netplay_fps.clear();
    g_netplay_disc_expect = {};
    // required_original_disc_matches passes on these same two lists, so entries left from an
    // earlier title would be applied to the next disc.
    VelmorantV4::required_disc_sha256().clear();
    VelmorantV4::required_disc_fps().clear();
    g_title_program.clear();
}

namespace {

// The key of a disc in the per-disc tables: its file stem, upper-cased.
std::string disc_key(const fs::path &disc)
{
    // Folder and last extension are dropped: "games/Quest.cue" and "rips/quest.bin" both give
    // "QUEST", so a cue sheet and its track file count as one disc.
    return upper_ascii(disc.filename().stem().string());
}

// The PS-X EXE at path on the disc, when it reads as one.
std::optional<Velmorant::PS1Executable> disc_program(PS1::ISOReader &disc, const std::string &path)
{
    std::vector<uint8_t> bytes(disc.GetFileSize(path));
    // An empty file or a short read ends here, so the parser never sees a partly filled buffer.
    if (bytes.empty() || disc.ReadFile(path, bytes.data(), uint32_t(bytes.size())) != bytes.size())
        return std::nullopt;
    std::string ignored;
    return Velmorant::PS1ExeParser::parse_buffer(bytes, ignored);
}

bool same_program(const Velmorant::PS1Executable &a, const Velmorant::PS1Executable &b)
{
    // The cheap address comparisons come first; the payloads are compared byte for byte only when
    // both addresses agree. Other header fields do not count.
    return a.header.initial_pc == b.header.initial_pc && a.header.load_address == b.header.load_address &&
           a.payload == b.payload;
}

// Why the disc cannot go in, for the title of the warning: a path that names
// nothing was not found; anything else is there but unusable.
const char *refusal_title(const fs::path &image)
{
    return VelmorantV4::host_entry_exists(image) ? "Disc Image Not Usable" : "Disc Image Not Found";
}

} // namespace

namespace VelmorantV4 {

bool required_original_disc_matches(const fs::path &disc, std::string *error)
{
    return required_disc_content_matches(disc, required_disc_sha256(), error, required_disc_fps());
}

} // namespace VelmorantV4

// An empty result means no proof of another program, not proof of the right one. With a title
// program MAIN.EXE and a disc that lacks it and boots OTHER.EXE, the answer is "OTHER.EXE" if
// MAIN.EXE cannot be parsed from its path, or if both parse and differ.
std::string other_program_on_disc(const fs::path &disc, const fs::path &title_program)
{
    PS1::ISOReader reader;
    if (title_program.empty() || !reader.Open(VelmorantV4::resolve_disc_path(disc).mount))
        return {};
    PS1::ISOFileEntry entry;
    if (reader.FindFile(title_program.filename().string(), &entry))
        return {}; // the title's program is on the disc by name, started by a loader perhaps
    const std::string boot = VelmorantV4::boot_program_path(reader);
    if (boot.empty())
        return {};
    std::string ignored;
    const auto title = Velmorant::PS1ExeParser::parse_file(title_program, ignored);
    if (!title) // the title's program lies on its own disc only: the disc that boots another is another's
        return boot;
    const auto booted = disc_program(reader, boot);
    // A boot file that does not parse proves nothing, so it gives the empty result too.
    return booted && !same_program(*booted, *title) ? boot : std::string();
}

// Both pointers must be valid. The text in why is written only on failure, and after a failed read
// exe may already be resized, so its contents count only when true is returned.
bool read_disc_boot_program(const fs::path &disc, std::vector<uint8_t> *exe, std::string *why)
{
    PS1::ISOReader reader;
    if (!reader.Open(VelmorantV4::resolve_disc_path(disc).mount)) {
        *why = "the disc image does not open";
        return false;
    }
    const std::string boot = VelmorantV4::boot_program_path(reader);
    if (boot.empty()) {
        *why = "the disc names no program to start";
        return false;
    }
    exe->assign(reader.GetFileSize(boot), 0);
    if (exe->empty() || reader.ReadFile(boot, exe->data(), uint32_t(exe->size())) != exe->size()) {
        *why = "its boot program " + boot + " cannot be read";
        return false;
    }
    return true;
}

std::string expected_serial_for_disc(const fs::path &disc, const std::string &configured_serial)
{
    // An empty table marks a single-disc game. Once the table has entries the configured serial is
    // no longer a fallback: an unlisted disc gets an empty string, which validate_disc_image takes
    // as no serial demanded.
    if (g_disc_serials.empty())
        return configured_serial;
    const auto it = g_disc_serials.find(disc_key(disc));
    return it == g_disc_serials.end() ? std::string() : it->second;
}

VelmorantV4::NetplayDiscExpect netplay_expect_for_disc(const fs::path &disc)
{
    // Works on a copy, so one disc's fingerprint does not leak into the shared default.
    VelmorantV4::NetplayDiscExpect expect = g_netplay_disc_expect;
    if (g_disc_netplay_fps.empty())
        return expect;
    if (const auto it = g_disc_netplay_fps.find(disc_key(disc)); it != g_disc_netplay_fps.end())
        expect.toc_fingerprint = it->second;
    return expect;
}

DiscImageCheck validate_disc_image(const fs::path &image, const std::string &configured_serial)
{
    const std::string expected = expected_serial_for_disc(image, configured_serial);
    const VelmorantV4::DiscIdentity id = VelmorantV4::identify_disc(image, expected, 0, false, false, nullptr);
    DiscImageCheck check;
    check.opened = id.opened;
    check.iso_found = id.iso;
    // With no serial expected this is true even for an image that did not open, so callers must
    // test opened first.
    check.serial_ok = expected.empty() || id.serial_match;
    check.error = id.error;
    // A reason already given by identify_disc is kept; this text only fills the gap for a plain
    // serial mismatch.
    if (check.opened && check.iso_found && !check.serial_ok && check.error.empty())
        check.error = "The disc header is readable, but it does not contain the expected game ID " +
                      upper_ascii(expected) + " in the early disc metadata.";
    return check;
}

bool validate_disc_for_launch(const fs::path &image, const std::string &expected_serial)
{
    std::string error;
    if (!VelmorantV4::required_original_disc_matches(image, &error)) {
        std::fprintf(stderr, "velmorant: %s\n", error.c_str());
        std::fflush(stderr);
        return false;
    }
    const DiscImageCheck check = validate_disc_image(image, expected_serial);
    if (!check.opened) {
        launcher_warning(refusal_title(image), check.error + "\n\nSelected path:\n" + image.string());
        return false;
    }
    // The programs are compared only after a serial mismatch, so a disc with the right serial is
    // not refused for what it boots.
    if (!check.serial_ok)
        if (const std::string other = other_program_on_disc(image, g_title_program); !other.empty()) {
            launcher_warning("Disc Image Not Usable", "This is another title's disc: it starts " + other +
                                                          ", which is not the program " +
                                                          g_title_program.filename().string() +
                                                          " this build was made from.\n\nSelected path:\n" +
                                                          image.string());
            return false;
        }
    // These findings warn without refusing: control falls through to the true below.
    if (!check.iso_found || !check.serial_ok)
        launcher_warning("Disc Image Warning",
                         check.error +
                             "\n\nThis may be the wrong game or a corrupt image. The runtime will try to run it anyway.");
    return true;
}

std::string region_label_from_serial(const std::string &serial)
{
    // Three characters are enough for the "LSP" test. A shorter prefix from substr matches none of
    // the four-letter codes, while "slus-01234" gives "SLUS" and so "(USA)".
    if (serial.size() <= 2)
        return "";
    const std::string upper = upper_ascii(serial);
    const std::string prefix = upper.substr(0, 4);
    if (prefix == "SCUS" || prefix == "SLUS" || upper.compare(0, 3, "LSP") == 0)
        return "(USA)";
    if (prefix == "SCES" || prefix == "SLES")
        return "(Europe)";
    if (prefix == "SCPS" || prefix == "SLPS" || prefix == "SLPM")
        return "(Japan)";
    return "";
}

fs::path resolve_selected_disc(const std::vector<fs::path> &roster, int selected, const fs::path &chosen)
{
    // The selection counts from 1: with three discs, 3 picks roster[2], while 0 and 4 return the
    // chosen path. Testing for less than 1 first keeps a negative number out of the size_t cast.
    if (roster.size() < 2 || selected < 1 || size_t(selected) > roster.size())
        return chosen;
    const fs::path &entry = roster[size_t(selected) - 1];
    // The same disc under another path or extension keeps the player's own file instead of the
    // roster's.
    if (!chosen.empty() && disc_key(chosen) == disc_key(entry))
        return chosen;
    return entry;
}

int roster_index_for_disc(const std::vector<fs::path> &roster, const fs::path &disc)
{
    // Without this, an empty path would have an empty key and could match an empty roster entry.
    if (disc.empty())
        return -1;
    const std::string key = disc_key(disc);
    for (size_t i = 0; i < roster.size(); ++i)
        if (disc_key(roster[i]) == key)
            return int(i);
    return -1;
}

fs::path normalize_disc_path_for_launch(const fs::path &p)
{
    return VelmorantV4::resolve_disc_path(p).mount;
}
