// The launcher adapter: the game record, the disc and BIOS verdicts, the
// preparation jobs and the netplay hooks.
#include "launcher_adapter.h"

#include "launcher_adapters.h"
#include "regional.h"
#include "core/bios/bios_module.h"
#include "devices/checksum/psx_checksum.h"
#include "host/common/host_settings.h"
#include "host/media/bios_acceptance.h"
#include "host/media/bios_disc_location.h"
#include "host/media/disc_checks.h"
#include "host/video/window_icon.h"
#include "mods/mod_netplay.h"
#include "mods/mod_runtime.h"
#include "platform/relaunch.h"
#include "savestate/fntrace.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <vector>

// Handed to posix_spawn in run_child, so the conversion script runs with this process's own
// environment.
extern char **environ;

namespace fs = std::filesystem;

const char *g_lnch_argv0 = nullptr;
// An input to expected_serial_for_disc, which settles the serial for each chosen disc.
// ae_disc_verify compares against that result and not against this string directly.
std::string g_lnch_expected_serial;
uint32_t g_lnch_expected_crc = 0;
bool g_lnch_has_crc = false;
bool g_lnch_can_regen = false;
std::string g_kui_keybinds_path;
std::string g_kui_config_ini_path;
std::string g_session_disc_fp;
bool g_session_netplay_disc_ok = false;

namespace {

// 512 KiB. read_bios_image refuses a file of any other length, so the later steps can rely on a
// full image. The same size goes with the CRC when a known module is looked up.
constexpr uint64_t kBiosSize = 524288;
// One entry per shortcut, in shortcut order. fill_assist_defaults copies all four and then
// replaces at most one, so KESTAL_LAUNCHER_ASSISTS must be at least 4.
constexpr int kDefaultAssistPads[4] = {1272, 2040, 1528, 0};
// The result names of the conversion script: one stem, a cue sheet and its track.
constexpr const char *kPreparedCue = "disc.cue";
// The fallback result: ae_prepare_disc returns the track only when the cue sheet does not exist.
constexpr const char *kPreparedBin = "disc.bin";
// python3 is taken from the system's own folders, never from PATH.
constexpr const char *kPythonInterpreters[] = {"/usr/bin/python3", "/usr/local/bin/python3"};

// The game record passes a count of 2 with this table, so an entry added for the launcher to show
// also needs that count raised.
const char *const kRendererLabels[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
const char *const kAssistLabels[] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};

// What the game record points into, kept for the launcher's whole run.
struct GameInfoStorage {
    int32_t assist_keys[KESTAL_LAUNCHER_ASSISTS];
    int32_t assist_pads[KESTAL_LAUNCHER_ASSISTS];
    std::string artwork_dir;
};
// The record receives raw pointers into this object, which is why it is static and not a local of
// the fill functions. Filling a record again rewrites the same storage, so an artwork pointer
// taken from an earlier fill must not be used afterwards.
GameInfoStorage s_game_info;

// snprintf into a fixed buffer, always terminated, cut when too long.
void put(char *buffer, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
// The arguments must not point into the buffer being written, because vsnprintf does not allow
// source and target to overlap. A null buffer or a zero size is ignored.
void put(char *buffer, size_t size, const char *format, ...)
{
    if (!buffer || size == 0)
        return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, size, format, args);
    va_end(args);
}

// The pointer is borrowed and becomes invalid when the string is changed or destroyed. Pass only
// strings that outlive the record, as the callers here do with globals and s_game_info, never a
// temporary.
const char *null_when_empty(const std::string &text)
{
    return text.empty() ? nullptr : text.c_str();
}

fs::path exe_dir()
{
    return exe_dir_from_argv(g_lnch_argv0 ? g_lnch_argv0 : "");
}

// The assist defaults, with the title's direct shortcut bound to its one
// button (1000 plus the button's bit).
void fill_assist_defaults(KestalLauncherCGameInfo *info)
{
    // A shortcut outside 0..3 means the title has no direct one. The record's default pointers and
    // direct_shortcut then keep the zeroes the caller put there.
    if (g_title_direct_shortcut < 0 || g_title_direct_shortcut >= 4)
        return;
    // Both arrays are cleared first so that entries beyond the four copied defaults read 0, and so
    // that a second fill does not keep an earlier title's binding.
    std::fill(std::begin(s_game_info.assist_keys), std::end(s_game_info.assist_keys), 0);
    std::fill(std::begin(s_game_info.assist_pads), std::end(s_game_info.assist_pads), 0);
    std::copy(std::begin(kDefaultAssistPads), std::end(kDefaultAssistPads), s_game_info.assist_pads);
    // With shortcut 2 and button 4 the entry becomes 1000 + 16 = 1016 and the pads read 1272,
    // 2040, 1016, 0. The limit of 31 keeps the shift within a positive int. A button outside the
    // range leaves the shortcut's usual default.
    if (g_title_direct_button >= 0 && g_title_direct_button < 31)
        s_game_info.assist_pads[g_title_direct_shortcut] = 1000 + (1 << g_title_direct_button);
    info->assist_key_defaults = s_game_info.assist_keys;
    info->assist_pad_defaults = s_game_info.assist_pads;
    // Stored one-based, so that 0 in a zeroed record stands for no direct shortcut: shortcut 2 is
    // stored as 3.
    info->direct_shortcut = g_title_direct_shortcut + 1;
}

void fill_regional(KestalLauncherCGameInfo *info)
{
    info->image_locked = VelmorantV4::regional::disc_selection_locked ? 1 : 0;
    // The text is moved into s_game_info before its pointer is taken, since the string built here
    // is a temporary. An empty root gives an empty string, which the record then carries as null.
    s_game_info.artwork_dir = VelmorantV4::regional::root.empty()
                                  ? std::string()
                                  : (VelmorantV4::regional::root / "artwork").string();
    info->artwork_dir = null_when_empty(s_game_info.artwork_dir);
}

// ---- BIOS verdicts ----

bool modules_supported()
{
    return psx_bios_module_supported(exe_dir().string().c_str()) != 0;
}

// Answers for an empty BIOS field. The caller has cleared the record, so the last branch refuses
// simply by leaving ok at 0 and writing the message.
void verify_builtin_bios(KestalLauncherCBiosVerify *out)
{
    const char *label = psx_expected_bios_label();
    if (s_openbios_allowed && psx_bios_bundled()) {
        out->ok = 1;
        put(out->message, sizeof out->message, "Using bundled OpenBIOS.");
    } else if (s_openbios_allowed && psx_bios_registry_seeded_count() == 0) {
        // No BIOS backend is registered at all here, so the verdict is positive although play has
        // to wait for the rebuild the message describes.
        out->ok = 1;
        put(out->message, sizeof out->message,
            "OpenBIOS will be emitted on Generate & rebuild (optional: pick %s). Play uses build-release/ after "
            "rebuild.",
            label);
    } else {
        put(out->message, sizeof out->message, "PlayStation BIOS required (%s).", label);
    }
}

// The image's CRC-32 and the images this build accepts, when it names any.
void report_crc(KestalLauncherCBiosVerify *out, uint32_t crc, bool supported)
{
    // Runs before the verdict is known. The text written here stays for an accepted image, while
    // verify_uncompiled_bios replaces it for an image with no compiled backend.
    out->crc_shown = 1;
    if (psx_bios_has_selectable() || supported)
        put(out->message, sizeof out->message, "CRC32 %08X (this build accepts %s).", crc,
            bios_accepted_images_text(supported).c_str());
    else
        put(out->message, sizeof out->message, "CRC32 %08X.", crc);
}

void verify_uncompiled_bios(KestalLauncherCBiosVerify *out, const fs::path &file, uint32_t crc, bool supported)
{
    // A recognised image can be served by a module even though no backend is compiled in. It is
    // accepted at once when its module is already cached; otherwise ok stays 0 and preparation is
    // offered, the job ae_bios_prepare carries out.
    if (supported)
        if (const char *known = psx_bios_module_known_id(crc, kBiosSize)) {
            out->crc_shown = 0;
            if (psx_bios_module_is_cached(file.string().c_str(), exe_dir().string().c_str())) {
                out->ok = 1;
                out->prepare_offered = 0;
                put(out->message, sizeof out->message, "%s (CRC OK, ready).", known);
            } else {
                out->prepare_offered = 1;
                put(out->message, sizeof out->message,
                    "%s (CRC OK). Prepare it once for this build (about a minute); then it is ready every launch.",
                    known);
            }
            return;
        }
    // Reached when modules are unsupported or the CRC is not a known one. Both branches leave ok
    // at 0; they differ in whether a rebuild can be offered.
    if (g_lnch_can_regen) {
        out->prepare_offered = 1;
        put(out->message, sizeof out->message,
            "This BIOS is not compiled into the current build. Generate & rebuild to switch (or use OpenBIOS).");
    } else {
        out->prepare_offered = 0;
        put(out->message, sizeof out->message,
            "This BIOS is not compiled into this build and cannot be added to it. Use one this build accepts, or "
            "clear the field for OpenBIOS.");
    }
}

// Reads the whole image; false after the message when it cannot be used.
bool read_bios_image(KestalLauncherCBiosVerify *out, const fs::path &file, std::vector<char> &bytes)
{
    std::ifstream in(file, std::ios::binary);
    std::error_code ec;
    // Opening a directory for reading can succeed on Linux, so the stream's state alone does not
    // prove that this is a file. The error_code form keeps the test from throwing.
    if (!in || fs::is_directory(file, ec)) {
        put(out->message, sizeof out->message, "BIOS file not found.");
        return false;
    }
    in.seekg(0, std::ios::end);
    // tellg gives -1 on failure, which differs from kBiosSize and so is refused below together
    // with files of the wrong length.
    const long long length = static_cast<long long>(in.tellg());
    if (length != static_cast<long long>(kBiosSize)) {
        put(out->message, sizeof out->message, "BIOS must be exactly %lld bytes (got %lld). Use %s.",
            static_cast<long long>(kBiosSize), length, psx_expected_bios_label());
        return false;
    }
    in.seekg(0);
    // Allocated only after the length check, so a huge file chosen by mistake costs no memory.
    bytes.resize(kBiosSize);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(kBiosSize))) {
        put(out->message, sizeof out->message, "Failed to read BIOS file.");
        return false;
    }
    return true;
}

void verify_bios_file(KestalLauncherCBiosVerify *out, const char *path, bool supported)
{
    // An empty result means the path could not be resolved; the path as typed is then tried, and
    // read_bios_image reports it if it cannot be opened.
    fs::path file = resolve_bios_path(path, g_lnch_argv0);
    if (file.empty())
        file = path;
    std::vector<char> bytes;
    if (!read_bios_image(out, file, bytes))
        return;
    const uint32_t crc = crc32_compute(bytes.data(), bytes.size());
    report_crc(out, crc, supported);
    // With no backend registered, any image of the right length is accepted, whatever its CRC.
    // Otherwise a backend must match the file, or the decision passes to verify_uncompiled_bios.
    if (psx_bios_registry_seeded_count() == 0 || bios_backend_for_file(file, nullptr, nullptr)) {
        out->ok = 1;
        return;
    }
    out->ok = 0;
    verify_uncompiled_bios(out, file, crc, supported);
}

// ---- Disc conversion ----

void set_error(char *error, size_t error_size, const char *format, ...) __attribute__((format(printf, 3, 4)));
void set_error(char *error, size_t error_size, const char *format, ...)
{
    if (!error || error_size == 0)
        return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(error, error_size, format, args);
    va_end(args);
}

// Returns the first candidate this process may execute, so /usr/bin wins when both exist. Null
// means none was found.
const char *python_interpreter()
{
    for (const char *candidate : kPythonInterpreters)
        if (::access(candidate, X_OK) == 0)
            return candidate;
    return nullptr;
}

// Runs the interpreter with the arguments one by one and waits for it; the
// exit status, or -1 when it could not be started or did not exit. The
// child inherits no descriptor of this program beyond the standard three.
int run_child(const char *interpreter, const std::vector<std::string> &args)
{
    // Must come before the spawn: no file actions are passed below, so a descriptor not marked
    // close-on-exec would stay open in the child.
    psx_mark_descriptors_close_on_exec();
    // The pointers refer to the strings in args, which must stay unchanged until the spawn
    // returns. Each string arrives as one argument, so spaces or quotes in a path need no
    // escaping. The list starts with the interpreter and must end with null.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(interpreter));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns its error number directly and 0 on success, so errno is not consulted
    // here.
    if (::posix_spawn(&pid, interpreter, nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    // A signal can interrupt the wait while the child is still running. Giving up then would leave
    // the child unreaped and its result unknown, so only other errors end the loop.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // A child killed by a signal has no exit status and is reported as -1, the same value as a
    // failed start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

fs::path prepare_disc_script_path(const char *argv0)
{
    return exe_dir_from_argv(argv0 ? argv0 : "") / "tools" / "prepare_disc.py";
}

fs::path prepare_disc_output_dir(const char *argv0)
{
    return exe_dir_from_argv(argv0 ? argv0 : "") / "zelv";
}

// title, region_label and the choices array are stored as pointers, so they must outlive the
// record. Call ae_kui_set_sidecar_paths first and not again while the record is in use, because
// the two ini paths point into the strings it assigns.
const char *ae_fill_psx_launcher_game_info(KestalLauncherCGameInfo *info, const char *title,
                                           const char *region_label, int players, bool lock_mode, bool lock_device,
                                           int pad_mode, const char *const *choices, int choice_count)
{
    info->title = title;
    info->region = region_label;
    info->player_count = players;
    info->platform_name = "PLAYSTATION";
    info->system_id = "psx";
    info->config_ini_path = null_when_empty(g_kui_config_ini_path);
    info->keybinds_path = null_when_empty(g_kui_keybinds_path);
    info->offers_pad_types = 1;
    info->offers_player_pad_types = lock_mode ? 0 : 1;
    info->default_pad_type = pad_mode;
    info->pad_device_locked = lock_device ? 1 : 0;
    info->aspect_mask = 0; // only the native 4:3 view
    info->offers_window_sizes = 1;
    info->offers_renderer_choice = 1;
    info->bios_choice_applies = psx_bios_has_selectable();
    info->offers_deadzone_steps = 1;
    info->media_noun = "Disc";
    // The labels and their count are set together: a null array or a count of 0 or less gives null
    // and 0, so the launcher never gets a count without labels.
    const bool has_choices = choices && choice_count > 0;
    info->language_labels = has_choices ? choices : nullptr;
    info->language_count = has_choices ? choice_count : 0;
    info->disc_verify = ae_disc_verify;
    info->memcard_inspect = ae_memcard_inspect;
    info->renderer_labels = kRendererLabels;
    info->renderer_label_count = 2; // Vulkan is not offered
    info->bios_verify = ae_bios_verify;
    info->mod_provider = VelmorantV4::mod_runtime_launcher_provider();
    info->offers_vsync = 1;
    info->offers_player_binding_reset = 1;
    info->assist_labels = kAssistLabels;
    info->assist_label_count = 4;
    fill_assist_defaults(info);
    info->fast_forward_min = 10;
    info->fast_forward_max = 50;
    info->icon_path = psx_window_icon_path(g_lnch_argv0);
    info->offers_renderer_pipeline = g_offer_render_pipeline ? 1 : 0;
    // Without a netplay profile the hook is not written and keeps the null of the zeroed record.
    if (psx_mod_netplay_profile())
        info->netplay_view_hook = ae_launcher_lobby_view;
    info->fast_forward_scale = 10;
    fill_regional(info);
    info->quick_controls = g_launcher_quick_controls ? 1 : 0;
    info->further_flag5 = 1;
    info->offers_variable_refresh = 1; // the vsync choice cycles through four modes
    info->further_flag6 = 1;
    return info->icon_path;
}

int ae_disc_verify(const char *path, KestalLauncherCDiscVerify *out)
{
    if (!path || !*path || !out)
        return 0;
    *out = {};
    // Before the game starts, the regional selection may answer for a path: a positive result
    // accepts it and sets handoff, a negative one refuses it, and 0 leaves it to the checks below.
    if (!fntrace_is_game_started())
        if (const int picked = VelmorantV4::regional::picked(path); picked != 0) {
            out->verdict = picked > 0 ? 1 : 3;
            out->handoff = picked > 0 ? 1 : 0;
            return 1;
        }
    const std::string expected = expected_serial_for_disc(path, g_lnch_expected_serial);
    const VelmorantV4::DiscIdentity id =
        VelmorantV4::identify_disc(path, expected, g_lnch_expected_crc, g_lnch_has_crc, g_lnch_has_crc, nullptr);
    // Only an opened ISO disc can count as another title. A disc that could not be read is refused
    // further down with its own error text.
    const bool other_title = id.opened && id.iso && id.serial_given && !id.serial_match;
    // Another title's disc shows its own serial (or none), never the one expected.
    put(out->serial, sizeof out->serial, "%s",
        !id.boot_serial.empty() ? id.boot_serial.c_str() : other_title ? "" : expected.c_str());
    put(out->region, sizeof out->region, "%s", id.region.c_str());
    out->identified = id.iso ? 1 : 0;
    out->content_ok = 1;
    g_session_disc_fp.clear();
    g_session_netplay_disc_ok = false;
    // A differing CRC only warns: when a CRC is required, was computed and does not match, the
    // verdict is 2. A CRC that was not computed gives 1.
    if (!id.opened || !id.iso || other_title)
        out->verdict = 3;
    else
        out->verdict = g_lnch_has_crc && id.crc_computed && !id.crc_match ? 2 : 1;
    if (!id.opened || !id.iso)
        put(out->message, sizeof out->message, "%s", id.error.c_str());
    else if (other_title)
        put(out->message, sizeof out->message, "This is not the disc this build was made for (%s): it is %s.",
            expected.c_str(),
            !id.boot_serial.empty() ? id.boot_serial.c_str()
            : !id.volume_id.empty() ? id.volume_id.c_str()
                                    : "a disc without a serial");
    std::string error;
    // Runs last because it overrules everything above: a disc already given verdict 1 or 2 drops
    // to 3, and this error replaces any earlier message.
    if (!VelmorantV4::required_disc_content_matches(path, VelmorantV4::required_disc_sha256(), &error,
                                                    VelmorantV4::required_disc_fps())) {
        out->verdict = 3;
        out->content_ok = 0;
        g_session_netplay_disc_ok = false;
        put(out->message, sizeof out->message, "%s", error.c_str());
    }
    return 1;
}

int ae_bios_verify(const char *path, KestalLauncherCBiosVerify *out)
{
    if (!out)
        return 0;
    *out = {};
    if (!path || !*path) {
        verify_builtin_bios(out);
        return 1;
    }
    const bool supported = modules_supported();
    // No way to use a retail image remains: no rebuild, no module support, and the registered
    // backends offer no choice. The path is refused without reading the file.
    if (!g_lnch_can_regen && !supported && psx_bios_registry_seeded_count() != 0 && !psx_bios_has_selectable()) {
        put(out->message, sizeof out->message,
            "This build runs its bundled OpenBIOS only; a retail BIOS cannot be selected. Clear the BIOS field to "
            "play.");
        return 1;
    }
    // Path and memory operations below can throw, and an exception must not escape into the
    // launcher that made the call. The record then still has ok at 0, since ok is set to 1 only as
    // a closing step.
    try {
        verify_bios_file(out, path, supported);
    } catch (const std::exception &e) {
        put(out->message, sizeof out->message, "BIOS check failed: %s", e.what());
    } catch (...) {
        put(out->message, sizeof out->message, "BIOS check failed.");
    }
    return 1;
}

int ae_prepare_disc(const char *source, char *out_path, size_t out_size, char *error, size_t error_size)
{
    if (!source || !*source || !out_path || out_size == 0)
        return 0;
    // Cleared before the first check that can fail, so a failed conversion leaves an empty path
    // and no leftover text.
    out_path[0] = '\0';
    if (error && error_size)
        error[0] = '\0';
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) {
        set_error(error, error_size, "Source dump not found.");
        return 0;
    }
    const fs::path script = prepare_disc_script_path(g_lnch_argv0);
    if (!fs::is_regular_file(script, ec)) {
        set_error(error, error_size, "tools/prepare_disc.py not found near the executable.");
        return 0;
    }
    const char *python = python_interpreter();
    if (!python) {
        set_error(error, error_size, "python3 not found in /usr/bin or /usr/local/bin.");
        return 0;
    }
    const fs::path out_dir = prepare_disc_output_dir(g_lnch_argv0);
    fs::create_directories(out_dir, ec);
    // A result left by an earlier run must not pass for this one's.
    fs::remove(out_dir / kPreparedCue, ec);
    fs::remove(out_dir / kPreparedBin, ec);
    // An absolute source path can never pass for one of the script's options.
    const fs::path dump = fs::absolute(source, ec);
    // Blocks the calling thread until the script has finished.
    const int status = run_child(python, {script.string(), dump.string(), "--out-dir", out_dir.string()});
    if (status != 0) {
        set_error(error, error_size, "prepare_disc.py failed (exit %d). Check the dump is 2448 bytes/sector.", status);
        return 0;
    }
    // The cue sheet is preferred because it describes the track; with only disc.bin present, that
    // path is returned instead.
    fs::path result = out_dir / kPreparedCue;
    if (!fs::exists(result, ec))
        result = out_dir / kPreparedBin;
    if (!fs::exists(result, ec)) {
        set_error(error, error_size, "prepare_disc finished but no .cue/.bin was written.");
        return 0;
    }
    put(out_path, out_size, "%s", normalize_disc_path_for_launch(result).string().c_str());
    return 1;
}

int ae_bios_prepare(const char *path, char *error, size_t error_size, KestalProgressFn progress, void *user)
{
    if (error && error_size)
        error[0] = '\0';
    if (!path || !*path) {
        set_error(error, error_size, "No BIOS selected.");
        return 0;
    }
    fs::path file = resolve_bios_path(path, g_lnch_argv0);
    if (file.empty())
        file = path;
    // The relay lives on this stack frame, so the progress hook must not keep its address after
    // the return. The hook is therefore removed right after the acquire call, before the result is
    // looked at, which covers the failure path too.
    AeBiosProgressRelay relay = {progress, user};
    char module_error[256] = {};
    psx_bios_module_set_progress(ae_bios_prepare_progress, &relay);
    const PsxBiosBackend *backend = psx_bios_module_acquire(file.string().c_str(), exe_dir().string().c_str(), 1,
                                                            module_error, sizeof module_error);
    psx_bios_module_set_progress(nullptr, nullptr);
    if (!backend) {
        set_error(error, error_size, "%s", module_error);
        return 0;
    }
    // The closing report is sent only on success; a failed build ends with the error text alone.
    if (progress)
        progress(user, 1.0f, "BIOS ready.");
    return 1;
}

void ae_kui_set_sidecar_paths(const char *argv0)
{
    const fs::path folder = exe_dir_from_argv(argv0 ? argv0 : "");
    g_kui_keybinds_path = (folder / "keybinds.ini").string();
    g_kui_config_ini_path = (folder / "config.ini").string();
}

bool ae_np_launch_is_ice_hub(const KestalLauncherCNetplayLaunch &launch)
{
    // A hub launch counts only with the netplay facade's lobby join
    // information, which this build's facade never has.
    (void)launch;
    return false;
}

namespace {

// The netplay aspect code of a display size: 2 for 21:9, 1 for 16:9, else 0.
int netplay_aspect_code(int width, int height)
{
    // A size that is not positive has no ratio. Without this test 0 by 0 would satisfy the 21:9
    // comparison and give 2.
    if (width <= 0 || height < 1)
        return 0;
    // Cross-multiplied in integers, so only exact ratios count. 1920x1080 gives 17280 on both
    // sides and code 1; 2520x1080 gives 22680 on both sides and code 2. 2560x1080 gives 23040
    // against 22680 and 17280, hence 0.
    return width * 9 == height * 21 ? 2 : width * 9 == height * 16 ? 1 : 0;
}

} // namespace

// Chooses one of four commits. A netplay profile comes first, then the case without content
// negotiation; only after these does a valid match decide between the matched and the direct
// commit.
bool netplay_commit_mods(const fs::path &disc, std::string *error)
{
    const PsxLobbyMatchCaps *match = VelmorantV4::mod_runtime_match_caps();
    const bool matched = match && match->valid;
    if (psx_mod_netplay_profile()) {
        // The match's display size when it reports one, else the host's
        // own aspect.
        const bool sized = matched && match->display_width > 0 && match->display_height > 0;
        // The host's fallback is a ratio and not a pixel size, which the code function handles
        // alike: 16 and 9 give 144 on both sides and so code 1.
        const int w = sized ? static_cast<int>(match->display_width) : g_video_aspect_num;
        const int h = sized ? static_cast<int>(match->display_height) : g_video_aspect_den;
        // A code the mod runtime does not take is replaced by 0. This must precede the commit
        // below, so that the plan is committed with the aspect already set.
        if (!psx_mod_netplay_set_aspect(netplay_aspect_code(w, h)))
            psx_mod_netplay_set_aspect(0);
        return VelmorantV4::mod_runtime_commit_netplay(disc, error);
    }
    if (!g_netplay_content_negotiation)
        return VelmorantV4::mod_runtime_commit_netplay_view(disc, error);
    if (matched)
        return VelmorantV4::mod_runtime_commit_for_netplay(disc, error);
    return VelmorantV4::mod_runtime_commit_for_direct_netplay(disc, error);
}
