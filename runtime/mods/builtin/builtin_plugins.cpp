// The built-in plugins that hand a request to another subsystem: loading
// and disc speed, the debug server, PGXP, the bezel, 8 MB RAM and the HD
// texture pack.
#include "builtin_plugins.h"
#include "builtin_options.h"

#include "core/bus/psx_memory.h"
#include "debug/debug_server.h"
#include "gte/pgxp.h"
#include "host/title/mod_presentation.h"
#include "mods/live_options.h"
#include "mods/plugin_registry.h"

#include <cstdio>

namespace {

// Used by both speed plugins when the multiplier is missing, zero or not a whole number.
constexpr uint32_t kDefaultMultiplier = 4;
constexpr uint32_t kDefaultInstantBudget = 32;
constexpr size_t kBezelPathBuffer = 1024;

// Uncapped is passed as multiplier 0, and the multiplier option is then not read. positive_or
// cannot return 0 here, as its fallback is 4, so a multiplier of "0" gives 4 and not uncapped
// loading.
void activate_fast_loading()
{
    BuiltinOption uncapped("psx.enhancement.fast-loading", "fast-loading", "uncapped");
    if (uncapped.is_true()) {
        psx_mod_set_load_acceleration(0, 0);
        return;
    }
    BuiltinOption multiplier("psx.enhancement.fast-loading", "fast-loading", "multiplier", 32);
    psx_mod_set_load_acceleration(multiplier.positive_or(kDefaultMultiplier), 0);
}

// One of the two arguments is always 0: the multiplier when instant is on, the budget otherwise.
// Instant "true" with no budget gives (0, 32); instant absent with multiplier "8" gives (8, 0).
void activate_cd_speed()
{
    BuiltinOption instant("psx.enhancement.cd-speed", "cd-speed", "instant");
    if (instant.is_true()) {
        BuiltinOption budget("psx.enhancement.cd-speed", "cd-speed", "instant_budget", 32);
        psx_mod_set_disc_speed(0, budget.positive_or(kDefaultInstantBudget));
        return;
    }
    BuiltinOption multiplier("psx.enhancement.cd-speed", "cd-speed", "multiplier", 32);
    psx_mod_set_disc_speed(multiplier.positive_or(kDefaultMultiplier), 0);
}

void activate_debug_server()
{
    debug_server_request(1);
}

// The options have different defaults. CPU mode and culling need an exact "true", while geometry
// and perspective stay on unless exactly "false": with no option set, the first two are off and
// the last two on.
void activate_pgxp()
{
    const char *pkg = "psx.enhancement.pgxp";
    BuiltinOption cpu_mode(pkg, "pgxp", "cpu_mode");
    BuiltinOption culling(pkg, "pgxp", "culling");
    BuiltinOption geometry(pkg, "pgxp", "geometry");
    BuiltinOption perspective(pkg, "pgxp", "perspective");
    pgxp_mod_request(1, cpu_mode.is_true(), culling.is_true());
    psx_pgxp_session_request_corrections(!geometry.is_false(), !perspective.is_false());
}

void activate_bezel()
{
    char path[kBezelPathBuffer];
    // path has no initial value and is used only once this lookup has succeeded. Without an image
    // the plugin prints a message and requests no bezel.
    if (!psx_mod_current_resource_path("artwork", path, sizeof path)) {
        std::printf("velmorant: bezel artwork enabled with no image selected\n");
        return;
    }
    psx_mod_set_bezel_artwork(path);
}

void activate_8mb_ram()
{
    psx_mod_set_main_ram_8mb(1);
}

// Reads the options of the plugin being activated, without naming a package, so it depends on
// being called during activation, unlike the functions above that name theirs.
void activate_hd_textures()
{
    BuiltinOption replacements("replacements");
    BuiltinOption dump("dump");
    // An absent replacements option counts as on, but any present text other than "true" turns it
    // off, so "yes" gives 0. That is why present() is asked first; dump has no such default and is
    // off when absent.
    psx_mod_set_hd_texture_pack("pack", replacements.present() ? replacements.is_true() : 1, dump.is_true());
}

} // namespace

extern "C" {

// Registers two plugins that are activated separately; each reads its own package and neither
// needs the other.
void psx_register_builtin_speed_plugins(void)
{
    psx_mod_register_activation_plugin("psx.fast-loading", activate_fast_loading);
    psx_mod_register_activation_plugin("psx.cd-speed", activate_cd_speed);
}

void psx_register_builtin_debug_plugin(void)
{
    psx_mod_register_activation_plugin("psx.debug-server", activate_debug_server);
}

void psx_register_builtin_pgxp_plugin(void)
{
    psx_mod_register_activation_plugin("psx.pgxp", activate_pgxp);
}

void psx_register_builtin_bezel_plugin(void)
{
    psx_mod_register_activation_plugin("psx.bezel", activate_bezel);
}

void psx_register_builtin_ram_plugins(void)
{
    psx_mod_register_activation_plugin("psx.8mb-ram", activate_8mb_ram);
}

void psx_register_builtin_hd_textures_plugin(void)
{
    psx_mod_register_activation_plugin("psx.hd-textures", activate_hd_textures);
}

} // extern "C"

// A new built-in plugin needs its registration function called here to be among the stock ones.
// Options are not read at this point; the registered functions read them when they run.
void psx_register_builtin_plugins()
{
    psx_register_builtin_speed_plugins();
    psx_register_builtin_debug_plugin();
    psx_register_builtin_pgxp_plugin();
    psx_register_builtin_bezel_plugin();
    psx_register_builtin_ram_plugins();
    psx_register_builtin_hd_textures_plugin();
    psx_register_builtin_crt_filter_plugin();
    psx_register_builtin_image_filtering_plugin();
    psx_register_builtin_enhanced_audio_plugin();
    psx_register_builtin_rewind_plugin();
    psx_register_builtin_internal_resolution_plugin();
    psx_register_builtin_post_processing_plugin();
}
