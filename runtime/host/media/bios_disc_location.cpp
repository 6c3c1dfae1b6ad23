// Locating the BIOS image and the disc beside the executable, and choosing
// the BIOS this run will execute against.
#include "bios_disc_location.h"

#include "bios_acceptance.h"
#include "file_picker.h"
#include "psx_bios.h"
#include "config/bios_rom.h"
#include "config/host_paths.h"
#include "core/base/program_folder.h"
#include "core/bios/bios_module.h"
#include "host/common/host_message.h"
#include "core/exec/host_hooks.h"
#include "mods/mod_runtime.h"
#include "platform/atomic_file.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using VelmorantV4::host_absolute;
using VelmorantV4::host_absolute_or_same;
using VelmorantV4::host_entry_exists;
using VelmorantV4::host_path_is_absolute;

// Finds the BIOS file for a run, activates its backend and resolves the paths kept beside the
// executable. resolve_bios_for_runtime is the entry: it stores s_bios_exe_dir, then settles on the
// named, remembered, built-in or picked image. A non-empty result has been matched and its backend
// activated, so an empty one means that no BIOS is ready. The three variables here steer the
// built-in image and the texts, so they must be set before that call. Paths are remembered in
// one-line files, written by write_cached_path and read by read_cached_path.
std::string s_bundled_bios_rel = "bios/openbios.bin";
std::string s_picker_game_name = "Velmorant";
bool s_openbios_allowed = true;

// Repeats the initial values from the definitions above, so a new default must be entered in both
// places. s_bios_exe_dir is not touched.
void bios_location_reset()
{
    s_bundled_bios_rel = "bios/openbios.bin";
    s_picker_game_name = "Velmorant";
    s_openbios_allowed = true;
}

namespace {

// The parent folder of a path text made absolute; empty when that fails.
fs::path parent_of(const char *text)
{
    std::error_code ec;
    const fs::path a = host_absolute(fs::path(text), ec);
    return ec ? fs::path() : a.parent_path();
}

void strip_line_end(std::string &line)
{
    // The file is read in binary mode, so a line ended by CR LF still carries its CR after
    // getline; left there, it would become part of the file name.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
}

const PsxBiosBackend *builtin_backend()
{
    return psx_bios_bundled();
}

bool openbios_fallback_usable()
{
    return s_openbios_allowed && builtin_backend() != nullptr;
}

bool modules_supported_here()
{
    return !s_bios_exe_dir.empty() && psx_bios_module_supported(s_bios_exe_dir.c_str());
}

// Whether the run can only ever use the built-in image.
bool openbios_only()
{
    return !psx_bios_has_selectable() && !modules_supported_here();
}

void warn_setup_host()
{
    launcher_warning("Setup host — finish Generate & rebuild",
                     "This executable is the first-run setup host (no game/BIOS code linked).\n\n"
                     "Use Generate & rebuild in the launcher. After that succeeds, open this same shortcut again — "
                     "it starts the game from build-release/ (where bios/, mods/, and settings live).\n\n"
                     "Or run build-release/<game>.exe directly.");
}

// The first candidate: the remembered BIOS, or the argument when it counts.
fs::path bios_candidate(const char *bios_arg, const char *argv0, bool use_arg)
{
    // A remembered path counts only while it is a regular file. An argument is returned even when
    // nothing is there, so the caller must test the result.
    if (!use_arg || !bios_arg || !*bios_arg) {
        const fs::path cached = read_cached_path(argv0, "bios.cfg");
        std::error_code ec;
        return fs::is_regular_file(cached, ec) ? cached : fs::path();
    }
    return resolve_bios_path(bios_arg, argv0);
}

// The caller must have seen openbios_fallback_usable return true, because builtin is used below as
// non-null.
fs::path use_builtin_image(const char *argv0)
{
    const PsxBiosBackend *builtin = builtin_backend();
    const fs::path file = resolve_bios_path(s_bundled_bios_rel.c_str(), argv0);
    // The file must match the built-in backend itself; another registered BIOS stored under the
    // bundled name is refused.
    if (host_entry_exists(file) && bios_backend_for_file(file, nullptr, nullptr) == builtin && psx_bios_activate(builtin))
        return file;
    launcher_warning("Bundled BIOS Missing",
                     std::string("This build ships its own BIOS (") + builtin->image->image_id +
                         "), but the bundled image is missing or does not match.\n\nExpected next to the executable:\n" +
                         (s_bundled_bios_rel.empty() ? std::string("(default path)") : s_bundled_bios_rel) +
                         "\n\nReinstall or rebuild.");
    return {};
}

fs::path prompt_for_bios(const char *argv0)
{
    const std::string accepted = bios_accepted_images();
    launcher_information(
        (s_picker_game_name + " — PlayStation BIOS needed").c_str(),
        s_picker_game_name +
            " requires a PlayStation BIOS.\n\nStep 1 of 2 — PlayStation BIOS\n\nIn the next window, select your "
            "PlayStation BIOS dump. This build requires the exact image it was compiled from: " +
            accepted + ". Usually named " + psx_expected_bios_label() +
            " and exactly 512 KB. Dump from your own console or otherwise legally obtain it.\n\n(This is NOT the "
            "game disc — that is asked for next.)");
    const std::string title = s_picker_game_name + " — Step 1 of 2: select PlayStation BIOS (" + accepted + ")";
    // validate_bios_for_launch explains a refusal, then the picker opens again. Only an accepted
    // file or a picker that returns none ends the loop, and bios.cfg is written only after
    // acceptance.
    for (;;) {
        fs::path picked;
        if (!pick_runtime_file(title.c_str(), "PlayStation BIOS (*.bin)\0*.bin\0", picked, "--bios"))
            return {};
        if (validate_bios_for_launch(picked)) {
            write_cached_path(argv0, "bios.cfg", picked);
            return picked;
        }
    }
}

bool accept_bios_module(const fs::path &file, const char *known_id)
{
    const std::string path_text = file.string();
    // The cache test only decides whether the notice about the wait is shown; the module is
    // acquired either way.
    if (!psx_bios_module_is_cached(path_text.c_str(), s_bios_exe_dir.c_str()))
        launcher_information("Preparing your BIOS",
                             std::string(known_id) +
                                 " is not part of this build, so it will be compiled from your own image now. This "
                                 "happens once and can take a minute; the game starts when it finishes.");
    char error[256] = {};
    const PsxBiosBackend *module =
        psx_bios_module_acquire(path_text.c_str(), s_bios_exe_dir.c_str(), 1, error, sizeof error);
    if (module)
        return psx_bios_activate(module) != 0;
    launcher_warning("BIOS Not Prepared", std::string("Could not build a backend for this BIOS: ") + error +
                                              "\n\nSee the log beside the executable. Clear the BIOS field to play "
                                              "on the bundled OpenBIOS.");
    return false;
}

// A BIOS named on the command line: the file, when a backend for it is
// now active; empty after telling the player why not.
fs::path insisted_bios(const char *bios_arg, const char *argv0, bool fallback)
{
    const fs::path file = resolve_bios_path(bios_arg, argv0);
    // This comes before the CRC lookup, so a folder or a disc image gets its own message instead
    // of a BIOS mismatch.
    if (const std::string problem = bios_file_problem(bios_arg, file); !problem.empty()) {
        launcher_warning("BIOS Not Usable", problem);
        return {};
    }
    uint32_t crc = 0;
    uint64_t length = 0;
    const PsxBiosBackend *backend = bios_backend_for_file(file, &crc, &length);
    // retail is set only for a known image without a registered backend. Where no module can be
    // built, such an image gives way to the built-in BIOS with a notice. An unknown image goes on
    // to the mismatch warning and is not replaced.
    const char *retail = backend ? nullptr : psx_bios_module_known_id(crc, length);
    if (retail && fallback && !modules_supported_here()) {
        launcher_information("Built-in BIOS Used",
                             std::string(bios_arg) + " is the " + retail +
                                 " BIOS, which this build cannot run (it was not compiled in, and BIOS modules "
                                 "cannot be built here); the built-in BIOS runs instead.");
        return use_builtin_image(argv0);
    }
    return validate_bios_for_launch(file) ? file : fs::path();
}

} // namespace

std::string named_bios_problem(const std::string &named, const char *argv0)
{
    return bios_file_problem(named, resolve_bios_path(named.c_str(), argv0));
}

const char *psx_expected_bios_label(void)
{
    return ".BIN";
}

fs::path exe_dir_from_argv(const char *argv0)
{
    if (const std::string folder = psx_program_folder(); !folder.empty())
        return folder;
    fs::path dir;
    // An AppImage runs from a temporary mount, while APPIMAGE holds the path of the image file
    // itself. Its folder is the one where files beside the program can be found and kept.
    if (const char *appimage = std::getenv("APPIMAGE"); appimage && *appimage)
        dir = parent_of(appimage);
    else if (argv0 && *argv0)
        dir = parent_of(argv0);
    return dir.empty() ? fs::path(".") : dir;
}

fs::path sidecar_cfg_path(const char *argv0, const char *name)
{
    return exe_dir_from_argv(argv0) / name;
}

fs::path anchor_on_exe_dir(const char *argv0, const fs::path &p)
{
    // Callers take an empty path as no value, so it must not be turned into the folder itself.
    if (p.empty())
        return p;
    try {
        return VelmorantV4::host_resolve(exe_dir_from_argv(argv0), p);
    } catch (const fs::filesystem_error &) {
        return p;
    }
}

fs::path read_cached_path(const char *argv0, const char *name)
{
    std::ifstream in(sidecar_cfg_path(argv0, name), std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line))
        return {};
    strip_line_end(line);
    return line.empty() ? fs::path() : anchor_on_exe_dir(argv0, fs::path(line));
}

void write_cached_path(const char *argv0, const char *name, const fs::path &value)
{
    // read_cached_path anchors a relative entry on the same folder, so such an entry still holds
    // after the whole folder has been moved.
    const std::string stored = VelmorantV4::relative_to_folder(value, exe_dir_from_argv(argv0)).generic_string();
    const fs::path file = sidecar_cfg_path(argv0, name);
    // Only the first line is read back, so a path with a line break would return cut short.
    if (stored.find_first_of("\r\n") != std::string::npos) {
        g_psx_host.file_not_saved(file.string().c_str(), "the path holds a line break, which the one-line file cannot hold");
        return;
    }
    std::string error;
    if (!psx::atomic_write_file(file, stored + "\n", &error))
        g_psx_host.file_not_saved(file.string().c_str(), error.c_str());
}

fs::path find_upward(fs::path start, const fs::path &rel)
{
    std::error_code ec;
    fs::path folder = host_absolute(start, ec);
    if (ec)
        folder = fs::current_path(ec);
    // start may name a file; the search then begins in the folder that holds it.
    if (!fs::is_directory(folder, ec))
        folder = folder.parent_path();
    for (;;) {
        // The result is the folder and not the file: for bios/openbios.bin stored in
        // /opt/game/bios, a search from /opt/game/bin returns /opt/game.
        if (host_entry_exists(folder / rel))
            return folder;
        const fs::path parent = folder.parent_path();
        if (parent.empty() || parent == folder)
            return {};
        folder = parent;
    }
}

fs::path resolve_bios_path(const char *bios, const char *argv0)
{
    if (!bios || !*bios)
        return {};
    const fs::path p(bios);
    // The order of the steps sets the priority: a file found from the current folder wins over one
    // near the executable.
    if (host_entry_exists(p))
        return host_absolute_or_same(p);
    // A path that differs from the input is taken as a find, so an unchanged one means that the
    // search goes on.
    if (const fs::path rom = VelmorantV4::resolve_bios_rom(p); rom != p)
        return host_absolute_or_same(rom);
    // An absolute path is not searched for elsewhere. It is returned even if nothing is there, so
    // a message can still name it.
    if (host_path_is_absolute(p))
        return p;
    const fs::path exe_dir = exe_dir_from_argv(argv0);
    if (const fs::path folder = find_upward(exe_dir, p); !folder.empty())
        return folder / p;
    // The stop test comes after the lookup, so the root folder is tried as well.
    for (fs::path folder = host_absolute_or_same(exe_dir);; folder = folder.parent_path()) {
        const fs::path joined = folder / p;
        if (const fs::path rom = VelmorantV4::resolve_bios_rom(joined); rom != joined && host_entry_exists(rom))
            return rom;
        if (folder.parent_path().empty() || folder.parent_path() == folder)
            break;
    }
    const fs::path packaged = fs::path("velmorant-v4") / p;
    if (const fs::path folder = find_upward(exe_dir, packaged); !folder.empty())
        return folder / packaged;
    // A name that was not found comes back unchanged and not empty, so a non-empty result is no
    // proof that the file exists.
    return p;
}

fs::path resolve_bios_for_runtime(const char *bios_arg, const char *argv0, bool use_arg, bool insist)
{
    // This must come first, because modules_supported_here answers no while the folder text is
    // empty.
    s_bios_exe_dir = exe_dir_from_argv(argv0).string();
    if (psx_bios_registry_seeded_count() == 0) {
        warn_setup_host();
        return {};
    }
    const bool fallback = openbios_fallback_usable();
    if (insist && use_arg && bios_arg && *bios_arg)
        return insisted_bios(bios_arg, argv0, fallback);
    // When the built-in image is the only possible one, neither the argument nor bios.cfg is
    // looked at.
    if (!(openbios_only() && fallback)) {
        const fs::path candidate = bios_candidate(bios_arg, argv0, use_arg);
        if (host_entry_exists(candidate)) {
            if (validate_bios_for_launch(candidate))
                return candidate;
            // The player has already been told why the candidate was refused, so the run ends
            // without a BIOS and no picker opens.
            if (!fallback)
                return {};
        } else if (!fallback) {
            return prompt_for_bios(argv0);
        }
    }
    // Reached only with fallback true, since each way through the block above returns without it.
    // That gives use_builtin_image the backend it needs.
    return use_builtin_image(argv0);
}

// True means that a backend is active, not just that the file is known. A registered backend is
// tried first, then a module for a known image, and otherwise the warning is shown. For a file
// that cannot be opened, crc and length stay 0 and the warning shows them so.
bool validate_bios_for_launch(const fs::path &file)
{
    uint32_t crc = 0;
    uint64_t length = 0;
    if (const PsxBiosBackend *backend = bios_backend_for_file(file, &crc, &length))
        return psx_bios_activate(backend) != 0;
    if (modules_supported_here())
        if (const char *known = psx_bios_module_known_id(crc, length))
            return accept_bios_module(file, known);
    char text[512];
    std::snprintf(text, sizeof text,
                  "That BIOS (%llu bytes, CRC32 %08X) is not an image this build was compiled from.\n\n"
                  "This build accepts: %s\n\nThe compiled-in code would execute against mismatched data and crash.",
                  static_cast<unsigned long long>(length), crc, bios_accepted_images().c_str());
    launcher_warning("BIOS Mismatch", text);
    return false;
}

std::string session_disc_path(const fs::path &stock)
{
    // An empty path means that no mod supplies a disc, so the stock one is mounted. Otherwise only
    // the returned path differs, and the stock file is left as it is.
    const fs::path &private_disc = VelmorantV4::mod_runtime_effective_disc_path();
    if (private_disc.empty())
        return stock.string();
    std::printf("velmorant: stock disc remains %s; mounting private mod cache %s\n", stock.string().c_str(),
                private_disc.string().c_str());
    return private_disc.string();
}
