// The launcher's entry point: the window size remembered in
// launcher-window.ini, the model built from the host's records, the
// launcher loop, and the settings written back; the netplay launch-record
// hand-off, which needs no window; the picker self-test.
#include "launcher_entry.h"

#include "boot_timing.h"
#include "launcher_backend.h"
#include "launcher_binds.h"
#include "launcher_model.h"
#include "launcher_pickers.h"
#include "launcher_platform.h"
#include "launcher_settings_file.h"
#include "launcher_theme.h"
#include "platform/ini_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Used when launcher-window.ini does not supply both a width and a height.
constexpr int kDefaultWidth = 1100, kDefaultHeight = 880;
// The largest launch record read_record accepts, in bytes; a file of exactly this size still
// passes.
constexpr long kLaunchRecordMax = 4194304;

// State that outlives a single run: the host sets script and preserve_sdl beforehand and asks for
// relaunch_exe after the run has returned.
struct LauncherEntryState {
    KestalLauncherRunWindowFn script;
    int preserve_sdl;
    char relaunch_exe[512];
};

LauncherEntryState s_entry;

// Does nothing for a null buffer or a size of 0. Otherwise the result is terminated, cut to fit,
// and empty when text is null.
void copy_out(char *out, uint64_t size, const char *text)
{
    if (out && size > 0)
        std::snprintf(out, static_cast<size_t>(size), "%s", text ? text : "");
}

// ---- The netplay hand-off ----

void write_status(const std::string &record, bool ok, const std::string &reason)
{
    if (record.empty())
        return;
    // Large enough for the longest record path netplay_handoff passes on: 1023 characters plus
    // ".status" and the terminator.
    char path[1100];
    std::snprintf(path, sizeof path, "%s.status", record.c_str());
    std::string line;
    if (ok) {
        line = "{\"ok\":true}\n";
    } else {
        line = "{\"ok\":false,\"why\":\"";
        for (const char c : reason) {
            // Bytes of UTF-8 text above 0x7F can be negative as plain char and would then fall
            // under the test for 0x21. As unsigned they pass through unchanged.
            const unsigned char u = static_cast<unsigned char>(c);
            if (c == '\\' || c == '"')
                line += '\\';
            // Control characters may not stand raw in a JSON string, so they become blanks: a
            // reason of two lines is written as one. Quotes and backslashes got their backslash
            // just above.
            line += u < 0x21 ? ' ' : c;
        }
        line += "\"}\n";
    }
    if (FILE *f = std::fopen(path, "wb")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
}

// The launch record's text, or the reason it cannot be had.
bool read_record(const std::string &path, std::string *text, std::string *reason)
{
    char message[1200];
    FILE *f = std::fopen(path.c_str(), "rb");
    // Stays -1 when the file cannot be opened or its end cannot be found, which keeps the read
    // below from running.
    long size = -1;
    if (f && std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    if (f && size >= 1 && size <= kLaunchRecordMax && std::fseek(f, 0, SEEK_SET) == 0) {
        text->assign(static_cast<size_t>(size), '\0');
        // A short read counts as failure, though text then already holds the part that was read;
        // callers may use it only after true.
        const bool whole = std::fread(text->data(), 1, text->size(), f) == text->size();
        std::fclose(f);
        if (whole)
            return true;
        std::snprintf(message, sizeof message, "cannot read the launch record %s", path.c_str());
    } else if (f) {
        std::fclose(f);
        std::snprintf(message, sizeof message, "the launch record %s is empty or too large", path.c_str());
    } else {
        std::snprintf(message, sizeof message, "cannot read the launch record %s", path.c_str());
    }
    *reason = message;
    return false;
}

// Takes the record through the game's callbacks in a fixed order: ingest, fetch the settled
// launch, clear the mods, report it done, copy it to the settings. The first failure ends the
// sequence with a reason, so launch_done is called and settings are changed only when all before
// them succeeded.
bool settle_record(const std::string &path, KestalLauncherCSettings *settings, const KestalLauncherCGameInfo *info,
                   const char *initial_path, KestalLauncherCNetplayLaunch *launch, std::string *reason)
{
    const KestalLauncherCNetplayCallbacks *np = info ? info->netplay : nullptr;
    if (!np || !np->ingest_launch_record || !np->launch_get) {
        *reason = "this build of the game cannot start a match it did not negotiate itself; update the game";
        return false;
    }
    std::string text;
    if (!read_record(path, &text, reason))
        return false;
    char why[512] = "";
    // This callback answers 0 for success, unlike launch_get and commit_netplay below, where 0
    // means failure.
    if (np->ingest_launch_record(np->user, text.c_str(), why, sizeof why) != 0) {
        *reason = why[0] ? why : "the game refused the launch record";
        return false;
    }
    *launch = {};
    // A launch that was fetched but is not marked ready is refused too. The game's own error text,
    // if it has one, follows after a colon.
    if (!np->launch_get(np->user, launch) || !launch->ready) {
        const char *e = np->last_error ? np->last_error(np->user) : nullptr;
        *reason = std::string("the game could not settle the match") + (e && *e ? ": " : "") + (e && *e ? e : "");
        return false;
    }
    const KestalLauncherCModProvider *mods = info->mod_provider;
    if (mods && mods->commit_netplay && !mods->commit_netplay(mods->user_data, initial_path ? initial_path : "")) {
        *reason = "the game's mods could not be cleared for the match";
        return false;
    }
    if (np->launch_done)
        np->launch_done(np->user);
    if (settings)
        settings->netplay_launch = *launch;
    return true;
}

// Answers PLAY or CLOSED without opening a window. Either result is also written to the status
// file beside the record, and out_path is filled only on success.
int netplay_handoff(const char *value, KestalLauncherCSettings *settings, const KestalLauncherCGameInfo *info,
                    const char *initial_path, char *out_path, uint64_t out_size)
{
    // Copied before unsetenv, since value points into the environment and may not be used after
    // the variable is removed.
    const std::string path = std::string(value).substr(0, 1023);
    unsetenv("KESTAL_NETPLAY_LAUNCH"); // a relaunched or child process must not repeat it
    KestalLauncherCNetplayLaunch launch{};
    std::string reason;
    if (!settle_record(path, settings, info, initial_path, &launch, &reason)) {
        std::fprintf(stderr, "netplay handoff: %s\n", reason.c_str());
        write_status(path, false, reason);
        return KESTAL_LAUNCH_CLOSED;
    }
    copy_out(out_path, out_size, initial_path);
    std::fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", path.c_str(), launch.session_id,
                 launch.local_slot);
    write_status(path, true, "");
    return KESTAL_LAUNCH_PLAY;
}

// ---- launcher-window.ini ----

// The file beside the game's config.ini; empty when there is none to use.
std::string window_ini_path(const KestalLauncherCGameInfo *info)
{
    // The folder keeps its separator; a config path without one gives the bare file name, relative
    // to the working directory. A folder of 1004 characters is the longest taken, which makes a
    // path of 1023 with the 19 of the file name.
    if (!info || !info->config_ini_path || !*info->config_ini_path)
        return "";
    const std::string config = info->config_ini_path;
    const size_t sep = config.find_last_of("/\\");
    const std::string folder = sep == std::string::npos ? "" : config.substr(0, sep + 1);
    return folder.size() >= 1005 ? "" : folder + "launcher-window.ini";
}

// The file's reader takes its lines in pieces of at most this many bytes.
constexpr size_t kWindowLineBytes = 255;

// A value of "<key>=<number>" in 200..16384 followed only by blanks.
bool window_value(const char *line, const char *key, int *out)
{
    // "logical_width=1280\r\n" gives 1280, while "logical_width=1280px" and "logical_width=100"
    // are refused. strtol skips blanks before the number and returns an extreme value on overflow,
    // which the range test rejects. *out changes only on success.
    const size_t n = std::strlen(key);
    if (std::strncmp(line, key, n) != 0)
        return false;
    char *end = nullptr;
    const long v = std::strtol(line + n, &end, 10);
    if (end == line + n || v < 200 || v > 16384)
        return false;
    for (; *end; ++end)
        if (!std::strchr(" \t\r\n", *end))
            return false;
    *out = static_cast<int>(v);
    return true;
}

// Both defaults are set first and replaced only as a pair, so a file with one valid dimension
// gives the default size, not a mixture.
void read_window_size(const std::string &path, int *w, int *h)
{
    *w = kDefaultWidth;
    *h = kDefaultHeight;
    std::vector<std::string> pieces;
    if (path.empty() || ini_read_pieces(path.c_str(), kWindowLineBytes, pieces) != IniFile::kRead)
        return;
    int width = 0, height = 0;
    bool has_w = false, has_h = false;
    for (const std::string &line : pieces) {
        // The call stands left of || so that it runs for every line. A later valid line therefore
        // replaces an earlier one, and an invalid one leaves the earlier value in force.
        has_w = window_value(line.c_str(), "logical_width=", &width) || has_w;
        has_h = window_value(line.c_str(), "logical_height=", &height) || has_h;
    }
    if (has_w && has_h) {
        *w = width;
        *h = height;
    }
}

void save_window_size(const std::string &path, const LauncherPlatform &p)
{
    // These are the limits window_value applies when reading. A size outside them is not written,
    // and the file keeps what it had.
    const int w = p.logical_width, h = p.logical_height;
    if (path.empty() || w < 200 || w > 16384 || h < 200 || h > 16384)
        return;
    char text[160];
    std::snprintf(text, sizeof text, "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n",
                  w, h);
    (void)ini_write_text(path.c_str(), text);
}

// ---- The window run ----

int run_window(const char *title, KestalLauncherCSettings *settings, KestalLauncherCGameInfo *info,
               const char *initial_path, char *out_path, uint64_t out_size)
{
    launcher_boot_timing_mark("kui:run_window:enter");
    const std::string ini = window_ini_path(info);
    int width = 0, height = 0;
    read_window_size(ini, &width, &height);
    LauncherPlatform platform{};
    if (!launcher_platform_open(&platform, title, width, height))
        return KESTAL_LAUNCH_NO_WINDOW;
    launcher_platform_set_icon(&platform, info ? info->icon_path : nullptr);
    // A host that has already filled the settings says so with settings_preloaded; loading here
    // would then put the file's values over them. This must come before the model is built from
    // settings.
    if (settings && !(info && info->settings_preloaded))
        launcher_settings_load(settings, info);
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), settings, info, initial_path);
    launcher_binds_load(model.get(), info ? info->config_ini_path : nullptr, info ? info->keybinds_path : nullptr);
    // Taken after the model and binds are loaded and before the loop runs, so it holds the values
    // from before the user's changes; the save below gets both.
    const KestalLauncherCSettings snapshot = model->settings;
    launcher_boot_timing_mark("kui:model+binds_ready");
    const LauncherTheme theme = launcher_theme_by_name(info ? info->system_id : nullptr);
    const int action = launcher_backend_run(&platform, model.get(), &theme);
    // Reads the size out of platform, so it comes before the close. It also runs ahead of the
    // hand-off return, which keeps the window size in that case too.
    save_window_size(ini, platform);
    launcher_platform_close(&platform);
    launcher_boot_timing_mark("kui:platform_closed");
    // Leaves before the commit and the save, so changes made in this session reach neither the
    // host's settings nor the settings file from here.
    if (model->handoff_request)
        return KESTAL_LAUNCH_REGIONAL_HANDOFF;
    launcher_model_commit(model.get(), settings);
    launcher_settings_save(&model->settings, &snapshot, info);
    // Any other action counts as closing. The settings are committed and saved by now, but the
    // host's netplay_launch is cleared so that no match stays behind for a run that does not play.
    if (action != LM_ACTION_PLAY && action != LM_ACTION_RESTART) {
        if (settings)
            settings->netplay_launch = {};
        return KESTAL_LAUNCH_CLOSED;
    }
    // The model's image goes first, and the path the host passed in serves only when the model has
    // none.
    const char *image = launcher_model_effective_rom_path(model.get());
    copy_out(out_path, out_size, image && *image ? image : initial_path);
    if (action == LM_ACTION_PLAY)
        return KESTAL_LAUNCH_PLAY;
    // Must happen before the return, because the host asks for the executable through
    // kestal_launcher_relaunch_exe once it sees this code.
    kestal_launcher_remember_relaunch_exe(launcher_model_relaunch_path(model.get()));
    return KESTAL_LAUNCH_RELAUNCH;
}

} // namespace

extern "C" {

int kestal_launcher_run_window(const char *title, KestalLauncherCSettings *settings,
                               KestalLauncherCGameInfo *game_info, const char *reserved, const char *initial_path,
                               char *out_path, uint64_t out_size)
{
    // An installed script replaces everything below, including the clearing of the remembered
    // executable.
    if (s_entry.script)
        return s_entry.script(title, settings, game_info, reserved, initial_path, out_path, out_size);
    // Forgets an earlier run's executable, so a later query cannot return one this run did not
    // name.
    kestal_launcher_remember_relaunch_exe(nullptr);
    if (launcher_file_picker_selftest())
        return KESTAL_LAUNCH_NO_WINDOW;
    // A launch record is settled without a window and takes precedence over the normal run. An
    // empty variable counts as unset.
    if (const char *record = std::getenv("KESTAL_NETPLAY_LAUNCH"); record && *record)
        return netplay_handoff(record, settings, game_info, initial_path, out_path, out_size);
    return run_window(title, settings, game_info, initial_path, out_path, out_size);
}

void kestal_launcher_set_preserve_sdl(int preserve)
{
    s_entry.preserve_sdl = preserve != 0;
    // The platform's flag has the opposite sense: preserving SDL means not quitting it on close.
    launcher_platform_set_quit_sdl(!s_entry.preserve_sdl);
}

int kestal_launcher_preserve_sdl(void)
{
    return s_entry.preserve_sdl;
}

int kestal_launcher_relaunch_exe(char *buf, uint64_t size)
{
    // Returns before touching buf, so a caller's buffer keeps its contents when the answer is 0.
    if (!buf || size == 0 || !s_entry.relaunch_exe[0])
        return 0;
    copy_out(buf, size, s_entry.relaunch_exe);
    return 1;
}

void kestal_launcher_remember_relaunch_exe(const char *path)
{
    std::snprintf(s_entry.relaunch_exe, sizeof s_entry.relaunch_exe, "%s", path ? path : "");
}

void kestal_launcher_set_run_window_script(KestalLauncherRunWindowFn script)
{
    s_entry.script = script;
}
}
