// Launcher and disc-tray callbacks.
#include "launcher_adapters.h"

#include "config/user_settings.h"
#include "devices/sio/memcard.h"
#include "mods/mod_runtime.h"
#include "present/present_hooks.h"

#include <cstdio>

namespace {

// Connects the launcher and the disc tray to the host's own modules, turning raw pointers and
// flags into what each side takes. The context pointers carry no type, so the registering code
// must pass the record that each callback casts to. A disc switch updates start-up's state first,
// then the settings file, then the screen.
constexpr int kDiscMessageMs = 2500;

// The copy loop in ae_memcard_inspect writes one flag per block, so a record of another size must
// stop the build.
static_assert(sizeof(KestalLauncherCMemcard::used) == MEMCARD_BLOCKS, "one flag per card block");

void record_disc_in_settings(const DiscTrayHookContext &c, int number, const std::string &disc)
{
    if (c.settings_path.empty() || (c.settings_writable && !*c.settings_writable))
        return;
    // The file is loaded afresh and saved again, so a change made to it since start-up is kept.
    // After a parse error nothing is saved, because that would overwrite text which was never read
    // in.
    VelmorantV4::UserSettings settings = VelmorantV4::load_user_settings(c.settings_path);
    if (settings.parse_failed)
        return;
    settings.has_disc_selected = true;
    settings.disc_selected = number;
    settings.has_disc_path = true;
    settings.disc_path = disc;
    VelmorantV4::save_user_settings(c.settings_path, settings);
}

} // namespace

extern "C" int ae_memcard_inspect(const char *path, KestalLauncherCMemcard *out)
{
    if (!path || !*path || !out)
        return 0;
    memcard_summary summary;
    if (memcard_summary_path(path, &summary) != 0)
        return 0;
    out->formatted = summary.valid ? 1 : 0;
    out->used_blocks = static_cast<uint32_t>(summary.used_blocks);
    for (uint32_t b = 0; b < MEMCARD_BLOCKS; ++b)
        out->used[b] = summary.used[b];
    return 1;
}

extern "C" void ae_bios_prepare_progress(void *context, float fraction, const char *text)
{
    const auto *relay = static_cast<const AeBiosProgressRelay *>(context);
    if (relay && relay->progress)
        relay->progress(relay->user, fraction, text);
}

extern "C" void ae_launcher_lobby_view(int flag)
{
    VelmorantV4::mod_runtime_set_netplay_lobby_view(flag != 0);
}

void startup_disc_tray_hook(void *context, int number, const char *path)
{
    // A std::string cannot be built from null, so a null path becomes an empty text.
    const std::string disc = path ? path : "";
    if (const auto *c = static_cast<const DiscTrayHookContext *>(context)) {
        if (c->mounted_disc)
            *c->mounted_disc = number;
        if (c->disc_text)
            *c->disc_text = disc;
        if (c->disc_path)
            *c->disc_path = disc;
        record_disc_in_settings(*c, number, disc);
    }
    char message[64];
    std::snprintf(message, sizeof message, "Disc %d inserted", number);
    g_present_host.osd_message(message, kDiscMessageMs);
}
