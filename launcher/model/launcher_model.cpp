// The model's start from the host's records, its commit back to the host,
// the views and the restore-defaults confirmation.
#include "launcher_model.h"
#include "lm_text.h"
#include "core/base/text_compare.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace {

// Builds the launcher's model from the host's records, tracks the current view and hands the
// settings back. The start runs as a fixed chain: the copy steps take over the game record, the
// normalise steps bring stored settings into the ranges that record allows, and the last steps
// load the image and choose the first view. Later steps read what earlier ones wrote, so the order
// matters. An illegal setting is replaced silently by a default or a legal neighbour. Commit
// returns the settings and, when the image qualifies, writes its path to a sidecar file.
constexpr const char *kUnknownTitle = "Unknown Game";
constexpr const char *kDefaultSidecar = "rom.cfg";
constexpr int kDefaultPlayers = 2;
// A depth that is not in this table is replaced by 50, not rounded to a neighbour. The same table
// is applied at the start and when the defaults are restored.
constexpr int kRewindDepths[] = {50, 100, 150, 200};
constexpr int kRewindIntervals[] = {1, 4, 8, 12, 15};
constexpr int kWindowWidths[] = {960, 1280, 1600, 1920};
// 0 must stay in this list, because it is also the replacement for a target that is not listed.
constexpr int kInterpolationTargets[] = {0, 90, 120, 144, 165, 240};
constexpr int kFastForwardScaleMax = 1000;
// The bit's number is the display_aspect value it permits: bit 1 for value 1, bit 2 for value 2.
// Value 0 needs no bit.
constexpr uint32_t kAspectWide = 1u << 1;  // 16:9
constexpr uint32_t kAspectUltra = 1u << 2; // 21:9
// Twelve names, matching the b < 12 test in start_binding_labels; the two must change together.
constexpr const char *kDefaultKeyNames[] = {"Up", "Down", "Left", "Right", "X", "Z",
                                            "S",  "A",    "D",    "C",     "Enter", "RShift"};
constexpr const char *kUnbound = "(unbound)";

// A null list contains nothing, so a caller that falls back to the list's first entry must know by
// other means that there is one.
bool one_of(const int32_t *values, int count, int value)
{
    return values && std::find(values, values + count, value) != values + count;
}

// A null list or a count below 1 becomes the empty pair, so later code can test the count alone.
// The pointer is kept and the labels are not copied, so the host's array must outlive the model.
LauncherLabels lent(const char *const *labels, int32_t count)
{
    return labels && count >= 1 ? LauncherLabels{labels, count} : LauncherLabels{nullptr, 0};
}

// The process's locale, as the environment sets it, should use UTF-8, or
// paths with other characters may not open. Said once per process.
void warn_when_locale_is_not_utf8()
{
    // The flag outlives the call and is shared by all models, so the check runs once even when two
    // threads start a model together.
    static std::once_flag once;
    std::call_once(once, [] {
        // newlocale reads the environment's choice without changing the locale in force, as
        // setlocale would. When it fails, for instance for a locale that is not installed, the
        // codeset counts as "C" and the warning is printed.
        const locale_t env = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
        const char *codeset = env ? ::nl_langinfo_l(CODESET, env) : "C";
        if (!text_same_ci(codeset, "UTF-8") && !text_same_ci(codeset, "utf8"))
            std::fprintf(stderr,
                         "[launcher] locale codeset is %s, not UTF-8; paths with non-ASCII characters may not "
                         "open\n",
                         codeset && *codeset ? codeset : "unknown");
        // Freed after the message, because codeset may point into this locale object.
        if (env)
            ::freelocale(env);
    });
}

// ---- Step 2: the game record ----

void copy_offers(LauncherOffers &o, const KestalLauncherCGameInfo &g)
{
    // A non-zero value from the host, negative ones included, becomes 1, so the offers are plain
    // flags of 0 or 1.
    auto on = [](int32_t v) -> uint8_t { return v ? 1 : 0; };
    o.widescreen_toggle = on(g.offers_widescreen_toggle);
    o.msu1 = on(g.offers_msu1);
    o.integer_scaling = on(g.offers_integer_scaling);
    o.hd_pack = on(g.offers_hd_pack);
    o.solar_sensor = on(g.offers_solar_sensor);
    o.light_gun = on(g.offers_light_gun);
    o.mouse = on(g.offers_mouse);
    o.motion_sensor = on(g.offers_motion_sensor);
    o.sharp_scaling = on(g.offers_sharp_scaling);
    o.affine_smoothing = on(g.offers_affine_smoothing);
    o.frame_blend = on(g.offers_frame_blend);
    o.run_ahead = on(g.offers_run_ahead);
    o.shader = on(g.offers_shader);
    o.netplay = on(g.offers_netplay);
    o.renderer_pipeline = on(g.offers_renderer_pipeline);
    o.pad_types = on(g.offers_pad_types);
    o.player_pad_types = on(g.offers_player_pad_types);
    o.window_sizes = on(g.offers_window_sizes);
    o.renderer_choice = on(g.offers_renderer_choice);
    o.internal_resolution = on(g.offers_internal_resolution);
    o.texture_filter = on(g.offers_texture_filter);
    o.fmv_filter = on(g.offers_fmv_filter);
    o.screen_model = on(g.offers_screen_model);
    o.scanlines = on(g.offers_scanlines);
    o.interpolation = on(g.offers_interpolation);
    o.rewind = on(g.offers_rewind);
    o.vsync = on(g.offers_vsync);
    o.variable_refresh = on(g.offers_variable_refresh);
    o.bios_choice = on(g.bios_choice_applies);
    o.adaptive_view = on(g.offers_adaptive_view);
    o.virtual_stylus = on(g.offers_virtual_stylus);
    o.binding_reset = on(g.offers_player_binding_reset);
    o.hides_bindings = on(g.hides_bindings);
    o.rom_patch = on(g.offers_rom_patch);
    o.deadzone_steps = on(g.offers_deadzone_steps);
    o.setup_hooks = on(g.setup_hooks_present);
    o.game_running = on(g.settings_preloaded);
    o.reopen_hotkey = on(g.reopen_hotkey);
}

void copy_setup_hooks(LauncherSetupHooks &s, const KestalLauncherCGameInfo &g)
{
    s.setup_demanded = g.setup_demanded;
    s.host_persists_setup = g.host_persists_setup;
    s.prepare_disc = g.prepare_disc;
    s.prepare_label = g.prepare_label;
    s.prepare_note = g.prepare_note;
    s.prepare_blocker = g.prepare_blocker;
    s.persist_setup = g.persist_setup;
    s.persist_setup_user = g.persist_setup_user;
    s.persist_setup_discs = g.persist_setup_discs;
    s.bios_prepare = g.bios_prepare;
    const char *bios_texts[] = {g.bios_prepare_title, g.bios_prepare_note, g.bios_prepare_button,
                                g.bios_prepare_busy, g.bios_prepare_done};
    // The two arrays are matched by position alone: title, note, button, busy, done. A text added
    // here needs room and the same place in bios_prepare_texts.
    std::copy(std::begin(bios_texts), std::end(bios_texts), s.bios_prepare_texts);
    // What was copied above is taken even from a host without setup hooks. The fields below then
    // stay zero from the model's reset.
    if (!g.setup_hooks_present)
        return;
    s.codegen_offered = g.codegen_offered;
    s.generate_texts[0] = g.generate_label;
    s.generate_texts[1] = g.generating_text;
    s.generate_texts[2] = g.generated_text;
    s.prepare_generate = g.prepare_generate;
    s.rebuild = g.rebuild;
    s.build_after_generate = g.build_after_generate;
    s.restart_after_build = g.restart_after_build;
    s.rebuild_texts[0] = g.rebuild_scheduling_text;
    s.rebuild_texts[1] = g.rebuild_exiting_text;
    s.pgo = g.pgo;
    s.pgo_texts[0] = g.pgo_scheduling_text;
    s.pgo_texts[1] = g.pgo_exiting_text;
    s.fmv_timing = g.fmv_timing;
    s.fmv_timing_texts[0] = g.fmv_timing_scheduling_text;
    s.fmv_timing_texts[1] = g.fmv_timing_exiting_text;
    s.setup_required = g.setup_required;
    s.offers_toolchain = g.offers_toolchain;
    s.toolchain_ready = g.toolchain_ready;
    s.ensure_toolchain = g.ensure_toolchain;
    s.toolchain_update_available = g.toolchain_update_available;
    s.toolchain_repair_note = g.toolchain_repair_note;
}

void copy_description(LauncherModel *m, const KestalLauncherCGameInfo &g)
{
    // A null title is replaced, while an empty one is kept as it is.
    m->title = g.title ? g.title : kUnknownTitle;
    m->region = g.region ? g.region : "";
    m->platform_name = g.platform_name;
    m->sidecar_name = g.image_sidecar_name;
    // The game record names no subtitle, credits text or assist description:
    // they stay null (from the model's reset) for the host to lend.
    m->assist_tools_offered = g.assist_flag == 1 ? 1 : 0;
    // Must run before copy_choices, which reads offers.netplay to decide about the server list.
    copy_offers(m->offers, g);
}

void copy_lent(LauncherModel *m, const KestalLauncherCGameInfo &g)
{
    m->battery_save_path = g.battery_save_path;
    // An empty path counts as no battery save, just like a null one.
    m->has_battery_save = g.battery_save_path && *g.battery_save_path ? 1 : 0;
    m->password_text_path = g.password_text_path;
    m->password_save_path = g.password_save_path;
    m->password_save_min = g.save_minimum_size;
    m->password_offset = g.record_offset;
    m->msu1_ips_path = g.msu1_ips_path;
    m->patch_cache_dir = g.rom_patch_cache_dir;
    m->patch_expected_sha1 = g.rom_patch_sha1;
    m->disc_verify = g.disc_verify;
    m->memcard_inspect = g.memcard_inspect;
    m->bios_verify = g.bios_verify;
    m->bios_verify_with_user = g.bios_verify_with_user;
    m->bios_verify_user = g.bios_verify_user;
    m->cart_info = g.transfer_pak_info;
    m->describe_file = g.describe_unknown_file;
    m->describe_file_user = g.describe_unknown_file_user;
    m->mod_provider = g.mod_provider;
    m->card_service = g.card_service;
    m->netplay = g.netplay;
    m->netplay_view_hook = g.netplay_view_hook;
    m->openbios_note_suppressor = g.openbios_note_suppressor;
    copy_setup_hooks(m->setup, g);
}

void copy_assists(LauncherModel *m, const KestalLauncherCGameInfo &g)
{
    m->assists = lent(g.assist_labels, g.assist_label_count);
    // Labels past LM_ASSISTS are ignored: the default bindings are copied with that many entries,
    // and loops over the assists index them by this count.
    m->assists.count = std::min(m->assists.count, static_cast<int32_t>(LM_ASSISTS));
    const int shortcut = g.direct_shortcut;
    // The host counts from 1, the model from 0 with -1 for none: with 5 labels, 3 becomes 2, while
    // 0 and 6 become -1.
    m->direct_shortcut = shortcut < 1 || shortcut > m->assists.count ? -1 : shortcut - 1;
}

void copy_choices(LauncherModel *m, const KestalLauncherCGameInfo &g)
{
    m->renderers = lent(g.renderer_labels, g.renderer_label_count);
    // Identifiers without labels are dropped, so a non-null renderer_ids means at least one
    // renderer. launcher_model_apply_renderer_settings relies on this when it reads entry 0.
    m->renderer_ids = m->renderers.count ? g.renderer_ids : nullptr;
    m->renderer_note = g.renderer_note;
    // The setting stores a value and not an index, so labels without values are of no use and the
    // list stays empty. The line after drops the values for an empty list; together they ensure
    // that a count above 0 comes with values to read. The texture filters follow the same rule.
    if (g.internal_resolution_values)
        m->internal_resolutions = lent(g.internal_resolution_labels, g.internal_resolution_count);
    m->internal_resolution_values = m->internal_resolutions.count ? g.internal_resolution_values : nullptr;
    m->internal_resolution_note = g.internal_resolution_note;
    m->aspects = lent(g.aspect_labels, g.aspect_label_count);
    m->display_layouts = lent(g.display_layout_labels, g.display_layout_count);
    if (g.texture_filter_values)
        m->texture_filters = lent(g.texture_filter_labels, g.texture_filter_count);
    m->texture_filter_values = m->texture_filters.count ? g.texture_filter_values : nullptr;
    m->languages = lent(g.language_labels, g.language_count);
    copy_assists(m, g);
    // A minimum below 1 becomes 2, and the maximum is raised to the minimum: 0 and 0 give 2 and 2,
    // 3 and 1 give 3 and 3. The clamp in normalise_settings needs the two in this order.
    m->fast_forward_min = g.fast_forward_min < 1 ? 2 : g.fast_forward_min;
    m->fast_forward_max = std::max(g.fast_forward_max, m->fast_forward_min);
    // A scale outside 1 to 1000 becomes 1 and is not clamped, so 5000 gives 1 and not 1000.
    m->fast_forward_scale = g.fast_forward_scale >= 1 && g.fast_forward_scale <= kFastForwardScaleMax
                                ? g.fast_forward_scale
                                : 1;
    // Without netplay the list stays empty, and normalise_settings then puts the chosen server
    // back to 0.
    if (m->offers.netplay) {
        m->netplay_servers = lent(g.netplay_servers, g.netplay_server_count);
        m->netplay_servers.count = std::min(m->netplay_servers.count, static_cast<int32_t>(LM_SERVERS));
    }
    m->default_pad_type = lm_clamp(g.default_pad_type, 0, 2);
    m->aspect_mask = g.aspect_mask;
    m->media_noun = g.media_noun ? g.media_noun : "ROM";
    m->pak_ports = lm_clamp(g.pak_ports, 0, LM_PAK_PORTS);
}

void copy_fingerprint(LauncherModel *m, const KestalLauncherCGameInfo &g)
{
    m->known_crc32 = g.known_crc32;
    m->has_crc32 = g.has_crc32 ? 1 : 0;
    // Pointer and count are kept in step here and for the two lists below: a null list or a count
    // below 1 gives a null pointer and a count of 0.
    m->expected_sha256 = g.expected_sha256 && g.expected_sha256_count >= 1 ? g.expected_sha256 : nullptr;
    m->sha256_count = m->expected_sha256 ? g.expected_sha256_count : 0;
    m->expected_sha1 = g.expected_sha1 && g.expected_sha1_count >= 1 ? g.expected_sha1 : nullptr;
    m->sha1_count = m->expected_sha1 ? g.expected_sha1_count : 0;
    m->known_dumps = g.known_dumps && g.known_dump_count >= 1 ? g.known_dumps : nullptr;
    m->known_dump_count = m->known_dumps ? g.known_dump_count : 0;
    m->image_note = g.image_note;
    // 0 stands for a host that gave no number and becomes 2, while -3 is clamped to 1.
    // choose_profile narrows the result further.
    m->player_count = g.player_count == 0 ? kDefaultPlayers : lm_clamp(g.player_count, 1, LM_PLAYERS);
}

// The disc set: the leading rows that name an image, at most eight.
void copy_discs(LauncherModel *m, const KestalLauncherCGameInfo &g)
{
    int count = 0;
    const int limit = g.discs ? std::min(g.disc_count, static_cast<int32_t>(LM_DISCS)) : 0;
    // The first row without a path ends the set, so rows A, B, an empty one and D give two discs.
    while (count < limit && g.discs[count].path && *g.discs[count].path)
        ++count;
    m->discs = count ? g.discs : nullptr;
    m->disc_count = count;
    // -1 stands for no disc; normalise_settings replaces it when the set is not empty.
    m->disc_selected = -1;
}

// ---- Steps 3 to 7: the settings ----

// Every text of the host's record ends inside its field.
void terminate_texts(KestalLauncherCSettings &s)
{
    // The array is taken by reference, so sizeof gives the size of the field and not of a pointer;
    // what is passed must therefore be a char array. A text that ends inside its field is not
    // changed, and one that fills it loses its last character. A new text field in the settings
    // needs a line here.
    auto end = [](auto &text) { text[sizeof text - 1] = '\0'; };
    end(s.msu1_folder);
    end(s.bios_path);
    for (auto &path : s.memcard_path)
        end(path);
    end(s.audio_device);
    for (int port = 0; port < LM_PAK_PORTS; ++port) {
        end(s.transfer_pak_cart[port]);
        end(s.transfer_pak_save[port]);
    }
    end(s.hd_pack_folder);
    end(s.player_name);
    for (auto &guid : s.gamepad_guid)
        end(guid);
    end(s.solar_postal_code);
    end(s.solar_country);
    end(s.shader_path);
    end(s.rom_patch_path);
    end(s.rom_patch_source);
    end(s.rom_patch_sha1);
    end(s.rom_patch_crc32);
    end(s.renderer_name);
}

void normalise_settings(LauncherModel *m)
{
    KestalLauncherCSettings &s = m->settings;
    // Done first, because the steps that follow read these fields as C strings.
    terminate_texts(s);
    // With no servers the test holds for each value, so the setting becomes 0.
    if (s.netplay_server < 0 || s.netplay_server >= m->netplay_servers.count)
        s.netplay_server = 0;
    // current_disc counts from 1 and disc_selected from 0: with 2 discs, 0 and 1 give 0, while 2
    // and 5 give 1. The stored setting itself is not changed here.
    if (m->disc_count > 0)
        m->disc_selected = s.current_disc < 1 ? 0 : lm_clamp(s.current_disc, 1, m->disc_count) - 1;
    if (!lm_one_of(kRewindDepths, s.rewind_depth))
        s.rewind_depth = 50;
    if (!lm_one_of(kRewindIntervals, s.rewind_interval))
        s.rewind_interval = 15;
    // A patch stays enabled only when it is offered and has a path. Without the offer the path is
    // cleared as well, so commit hands back an empty one.
    if (!m->offers.rom_patch) {
        s.rom_patch_enabled = 0;
        s.rom_patch_path[0] = '\0';
    } else if (!s.rom_patch_path[0]) {
        s.rom_patch_enabled = 0;
    }
    // These three start empty at each start, whatever the host's record held.
    s.rom_patch_source[0] = s.rom_patch_sha1[0] = s.rom_patch_crc32[0] = '\0';
    s.fast_forward_mode = s.fast_forward_mode ? 1 : 0;
    // 0 or less takes the minimum and the clamp handles the rest: with a range of 2 to 8, 0 gives
    // 2 and 12 gives 8.
    if (s.fast_forward_speed < 1)
        s.fast_forward_speed = m->fast_forward_min;
    s.fast_forward_speed = lm_clamp(s.fast_forward_speed, m->fast_forward_min, m->fast_forward_max);
}

void take_assist_defaults(LauncherModel *m, const KestalLauncherCGameInfo &g)
{
    KestalLauncherCSettings &s = m->settings;
    // Both tables are needed. When one is missing, the bindings in force become the model's
    // defaults and no setting is filled in.
    if (!g.assist_key_defaults || !g.assist_pad_defaults) {
        std::copy(std::begin(s.assist_keys), std::end(s.assist_keys), m->assist_key_defaults);
        std::copy(std::begin(s.assist_pads), std::end(s.assist_pads), m->assist_pad_defaults);
        return;
    }
    // Each of the host's tables must hold LM_ASSISTS entries, however few labels it gave.
    std::copy(g.assist_key_defaults, g.assist_key_defaults + LM_ASSISTS, m->assist_key_defaults);
    std::copy(g.assist_pad_defaults, g.assist_pad_defaults + LM_ASSISTS, m->assist_pad_defaults);
    for (int i = 0; i < m->assists.count; ++i) {
        // 0 counts as not set and takes the default. Entries past the last label are left alone,
        // so this loop needs the count from copy_assists.
        if (s.assist_keys[i] == 0)
            s.assist_keys[i] = m->assist_key_defaults[i];
        if (s.assist_pads[i] == 0)
            s.assist_pads[i] = m->assist_pad_defaults[i];
    }
}

void normalise_smoothing(LauncherModel *m)
{
    KestalLauncherCSettings &s = m->settings;
    if (m->offers.sharp_scaling) {
        s.linear_filtering = s.linear_filtering ? 1 : 0;
        // Linear filtering and sharp scaling exclude each other, and linear filtering wins when
        // the record has both.
        if (s.linear_filtering)
            s.sharp_scaling = 0;
    }
    // A setting is limited when its feature is offered; otherwise the host's number passes through
    // and goes back unchanged at commit.
    if (m->offers.frame_blend)
        s.frame_blend = s.frame_blend ? 1 : 0;
    if (m->offers.run_ahead)
        s.run_ahead = lm_clamp(s.run_ahead, 0, 4);
}

void start_lobby(LauncherModel *m)
{
    KestalLauncherCSettings &s = m->settings;
    // A launch request left in the host's record must not carry over into this session, so it
    // starts from zero.
    std::memset(&s.netplay_launch, 0, sizeof s.netplay_launch);
    const KestalLauncherCNetplayCallbacks *np = m->netplay;
    // The host is asked for a name when none is stored. The answer goes into the settings, so
    // commit returns it as the player's name.
    if (!s.player_name[0] && np && np->default_player_name)
        lm_copy(s.player_name, np->default_player_name(np->user));
    LauncherLobby &l = m->lobby;
    lm_copy(l.player_name, s.player_name);
    if (np && np->account_name)
        lm_copy(l.account, np->account_name(np->user));
    // Derived from the player's name, so it has to follow the lines that settle it. Without a name
    // the lobby name stays empty.
    if (l.player_name[0])
        lm_default_lobby_name(l.lobby_name, l.player_name);
    lm_copy(l.host_port, "7777");
    lm_copy(l.host_address, "Detecting...");
    lm_copy(l.join_address, "127.0.0.1");
    lm_copy(l.join_port, "7777");
    // -1 stands for no selection. Of the starting values below, size_room may replace
    // match_option, and sign_in_at_start may replace both match_option and input_delay.
    l.selected_lobby = -1;
    l.input_delay = 6;
    l.input_prediction = 10;
    l.rollback = 1;
    l.host_max_players = 2;
    l.match_option = 1;
}

void take_defaults_and_cards(LauncherModel *m, const KestalLauncherCGameInfo &g)
{
    if (g.defaults) {
        // The model keeps its own copy, so restoring does not need the host's record again.
        // has_defaults tells a real copy from the zeros of the reset.
        std::memcpy(&m->defaults, g.defaults, sizeof m->defaults);
        m->has_defaults = 1;
    }
    KestalLauncherCSettings &s = m->settings;
    if (!m->offers.adaptive_view)
        s.adaptive_view = 0;
    for (int card = 0; card < LM_CARDS; ++card)
        s.memcard_enabled[card] = s.memcard_enabled[card] >= 0 ? 1 : 0;
}

// ---- Steps 8 to 15: the profile and the choices it bounds ----

void choose_profile(LauncherModel *m, const KestalLauncherCGameInfo *info)
{
    // info itself is passed and may be null. The next line reads the profile without a test, so
    // the choice must yield one in that case too.
    m->profile = system_profile_choose(info);
    // 4 players on a system for 2 give 2. The inner max keeps the upper bound from falling below
    // the lower one.
    m->player_count = lm_clamp(m->player_count, 1, std::max(1, m->profile->max_players));
}

void size_room(LauncherModel *m)
{
    // Needs the player count as choose_profile has bounded it, so the order of the two steps in
    // launcher_model_init matters.
    m->lobby.room_size = launcher_model_netplay_room_max_players(m, 0);
    const KestalLauncherCNetplayCallbacks *np = m->netplay;
    if (np && np->match_option) {
        const int answer = np->match_option(np->user);
        // A negative answer keeps the 1 set by start_lobby.
        if (answer >= 0)
            m->lobby.match_option = answer;
    }
}

void normalise_pad_types(LauncherModel *m)
{
    if (!m->offers.pad_types)
        return;
    KestalLauncherCSettings &s = m->settings;
    const SystemProfile *p = m->profile;
    for (int player = 0; player < LM_PLAYERS; ++player) {
        int32_t &type = s.pad_type[player];
        // When players have no choice of their own, the stored types are overwritten with the
        // game's default.
        if (!m->offers.player_pad_types) {
            type = m->default_pad_type;
        } else if (p && p->pad_types && p->pad_type_count > 0) {
            // An id that the profile does not list is replaced by the first listed one.
            bool known = false;
            for (int i = 0; i < p->pad_type_count; ++i)
                known = known || p->pad_types[i].id == type;
            if (!known)
                type = p->pad_types[0].id;
        } else {
            // Without a profile list, 0 becomes 1, and then an input source of 1 forces type 2
            // whatever was stored.
            if (type == 0)
                type = 1;
            if (s.input_source[player] == 1)
                type = 2;
        }
    }
}

void normalise_view_choices(LauncherModel *m)
{
    KestalLauncherCSettings &s = m->settings;
    // With labels the setting is an index into them. Without labels it is one of the fixed values
    // 0 to 2, checked against the mask, and with neither it is left as it is.
    if (m->aspects.count) {
        s.display_aspect = lm_clamp(s.display_aspect, 0, m->aspects.count - 1);
    } else if (m->aspect_mask) {
        s.display_aspect = lm_clamp(s.display_aspect, 0, 2);
        // The choice falls to an aspect the mask permits: with 16:9 alone (mask 2) a stored 2
        // becomes 1; with 21:9 alone (mask 4) a stored 1 becomes 0 and a 2 stays.
        if (s.display_aspect == 2 && !(m->aspect_mask & kAspectUltra))
            s.display_aspect = m->aspect_mask & kAspectWide ? 1 : 0;
        if (s.display_aspect == 1 && !(m->aspect_mask & kAspectWide))
            s.display_aspect = 0;
    }
    // The count is tested first, because a clamp over an empty list would have an upper bound of
    // -1.
    s.display_layout = m->display_layouts.count ? lm_clamp(s.display_layout, 0, m->display_layouts.count - 1) : 0;
    if (m->offers.window_sizes && !lm_one_of(kWindowWidths, s.window_width))
        s.window_width = kWindowWidths[0];
}

void normalise_render_choices(LauncherModel *m)
{
    KestalLauncherCSettings &s = m->settings;
    if (m->offers.internal_resolution) {
        // The result lies between 1 and 4: 0 gives 1 and 9 gives 4.
        s.supersampling = lm_clamp(s.supersampling == 0 ? 1 : s.supersampling, 1, 4);
        // The setting is compared with the listed values and not used as an index. copy_choices
        // ensures that the values are there when the count is not 0.
        if (m->internal_resolutions.count &&
            !one_of(m->internal_resolution_values, m->internal_resolutions.count, s.internal_resolution))
            s.internal_resolution = m->internal_resolution_values[0];
    }
    if (m->offers.screen_model) {
        // Without a table in the profile, four models are assumed and the setting may be 0 to 3. A
        // table with a count of 0 leaves 0 as the one legal value.
        const int models = m->profile && m->profile->screen_models ? m->profile->screen_model_count : 4;
        s.screen_model = lm_clamp(s.screen_model, 0, std::max(0, models - 1));
    }
    if (m->offers.texture_filter) {
        // With a list the setting is one of its values; without one it is a plain on or off.
        if (m->texture_filters.count) {
            if (!one_of(m->texture_filter_values, m->texture_filters.count, s.texture_filter))
                s.texture_filter = m->texture_filter_values[0];
        } else {
            s.texture_filter = s.texture_filter ? 1 : 0;
        }
    }
    if (m->offers.fmv_filter && (s.fmv_filter < 1 || s.fmv_filter > 4))
        s.fmv_filter = 4;
}

void normalise_timing_choices(LauncherModel *m)
{
    KestalLauncherCSettings &s = m->settings;
    // Brings the renderer's index and name into agreement, and returns at once when no renderer
    // choice is offered.
    launcher_model_apply_renderer_settings(m);
    if (m->offers.interpolation && !lm_one_of(kInterpolationTargets, s.interpolation_target))
        s.interpolation_target = 0;
    if (m->offers.vsync) {
        // Mode 4 needs variable refresh. Without it a stored 4 goes back to 1 and not to the
        // nearest mode, 3.
        const int highest = m->offers.variable_refresh ? 4 : 3;
        if (s.vsync < 1 || s.vsync > highest)
            s.vsync = 1;
    }
    if (m->languages.count)
        s.language = lm_clamp(s.language, 0, m->languages.count - 1);
}

void normalise_input_choices(LauncherModel *m)
{
    KestalLauncherCSettings &s = m->settings;
    if (m->offers.deadzone_steps) {
        // Integer division rounds down to a multiple of 5: 17 gives 15, and 58 gives 55, which is
        // then clamped to 50. The second entry follows the first, so the two cannot differ in this
        // mode.
        s.deadzone_pct[0] = lm_clamp(s.deadzone_pct[0] / 5 * 5, 0, 50);
        s.deadzone_pct[1] = s.deadzone_pct[0];
    }
    if (m->offers.mouse) {
        // The negated comparison catches NaN as well as 0 and negative numbers. Such a sensitivity
        // is taken to mean that the mouse was never set up, so the whole group gets starting
        // values, the first player's input source included. A positive one is limited and the
        // other mouse settings are kept.
        if (!(s.mouse_sensitivity > 0.0f)) {
            s.input_source[0] = 1;
            s.keyboard_mouse_p1 = 1;
            s.mouse_sensitivity = 0.06f;
            s.mouse_invert_x = 0;
            s.mouse_invert_y = 1;
            s.mouse_buttons[0] = 0;
            s.mouse_buttons[1] = 2;
            s.mouse_buttons[2] = -1;
        } else {
            s.mouse_sensitivity = std::clamp(s.mouse_sensitivity, 0.01f, 0.5f);
        }
    }
    // 0, a negative number or NaN gives 1.0, while a small positive value is raised, so 0.1 gives
    // 0.25.
    if (m->offers.motion_sensor)
        s.motion_sensitivity = s.motion_sensitivity > 0.0f ? std::clamp(s.motion_sensitivity, 0.25f, 4.0f) : 1.0f;
    // 0 counts as not set and gives 8, whereas -2 is clamped to 1 and 40 to 16.
    if (m->profile && m->profile->widescreen_cells)
        s.widescreen_cells = s.widescreen_cells == 0 ? 8 : lm_clamp(s.widescreen_cells, 1, 16);
}

// ---- Steps 16 to 21 ----

void load_image(LauncherModel *m, const KestalLauncherCGameInfo *info, const char *image_path)
{
    char remembered[LM_CACHED_PATH];
    // With a locked image the remembered path is not even looked up, so the host's own path is the
    // one used.
    const bool may_remember = !info || !info->image_locked;
    if (may_remember && lm_load_cached_rom_path(info, image_path, remembered))
        launcher_model_set_rom(m, remembered);
    else
        launcher_model_set_rom(m, image_path);
    // Without a game record these fields stay zero from the model's reset.
    if (info) {
        m->image_locked = info->image_locked ? 1 : 0;
        m->artwork_dir = info->artwork_dir;
        m->quick_controls = info->quick_controls ? 1 : 0;
    }
}

void reset_views(LauncherModel *m)
{
    launcher_model_password_reload(m);
    for (int card = 0; card < LM_CARDS; ++card)
        lm_inspect_memcard(m, card);
    // In the settings 0 and negative numbers both mean off, while the model keeps a plain 0 or 1.
    m->zapper_mouse = m->settings.light_gun_mouse_aim > 0 ? 1 : 0;
    m->zapper_crosshair = m->settings.light_gun_crosshair > 0 ? 1 : 0;
    m->view = LM_VIEW_DASHBOARD;
    m->pending_action = LM_ACTION_NONE;
    m->config_player = 0;
    m->confirm_restore_defaults = m->confirm_skip_launcher = 0;
    m->capture = LauncherCapture{};
}

// The host asks for netplay sign-in at start.
void sign_in_at_start(LauncherModel *m, const KestalLauncherCGameInfo *info)
{
    const KestalLauncherCNetplayCallbacks *np = m->netplay;
    if (!info || !info->sign_in_at_start || !m->offers.netplay)
        return;
    // State 2 is the signed-in one. signed_in can be true only when np is there, which is why the
    // code after the early return uses np without testing it again.
    const bool signed_in = np && np->sign_in_state && np->sign_in_state(np->user) == 2;
    // The hook is told when the netplay view turns on and not when it is on already, the same rule
    // as in launcher_model_set_view.
    if (!m->netplay_view) {
        m->netplay_view = 1;
        if (m->netplay_view_hook)
            m->netplay_view_hook(1);
    }
    // The netplay view is opened whether or not the player is signed in; the sign-in state decides
    // about the lobby fields below.
    m->view = LM_VIEW_NETPLAY;
    m->netplay_view_at_start = 1;
    if (!signed_in)
        return;
    m->lobby.signed_in = 1;
    lm_copy(m->lobby.sign_in_text, info->sign_in_text);
    const int option = np->match_option ? np->match_option(np->user) : -1;
    if (option >= 0)
        m->lobby.match_option = option;
    // A missing callback or an answer below 2 gives a delay of 6.
    const int delay = np->input_delay ? np->input_delay(np->user) : 0;
    m->lobby.input_delay = delay >= 2 ? delay : 6;
}

void start_binding_labels(LauncherModel *m)
{
    const int buttons = system_profile_button_limit(m->profile);
    for (int row = 0; row < LM_PLAYERS; ++row)
        for (int b = 0; b < buttons; ++b) {
            // The first player's first 12 buttons get key names. Later buttons and the other
            // players' rows start unbound, as do the second and pad labels of each row.
            lm_copy(m->row_labels[row].key[b], row == 0 && b < 12 ? kDefaultKeyNames[b] : kUnbound);
            lm_copy(m->row_labels[row].second[b], kUnbound);
            lm_copy(m->row_labels[row].pad[b], kUnbound);
        }
    for (char *label : m->hotkey_labels)
        label[0] = '\0';
}

bool setup_blocks_commit(const LauncherModel *m)
{
    // One of these is enough to keep commit from writing a sidecar. The sidecar holds a single
    // path, which cannot describe a set of several discs, and a path that does not open would be
    // of no use at the next start.
    return m->offers.setup_hooks || m->disc_count > 1 || (m->profile && m->profile->disc_based) || !m->rom_path[0] ||
           !lm_file_opens(m->rom_path);
}

} // namespace

// The player's choices (settings.toml, bios.cfg, disc.cfg) are kept in the
// program's folder: said at once when that folder takes no files.
static void note_unsaved_choices(LauncherModel *m)
{
    const std::string folder = lm_program_folder();
    const std::string why = lm_folder_unwritable(folder);
    // why is the reason as text, and empty when the folder takes files. The note is cut to its
    // field when folder and reason are too long.
    if (!why.empty())
        std::snprintf(m->unsaved_note, sizeof m->unsaved_note, "Your choices cannot be saved in %s: %s",
                      folder.c_str(), why.c_str());
}

// settings and info may each be null; the model then starts from zeros, which the normalise steps
// turn into legal values where a feature is offered. Label lists, the disc table and the sidecar
// name are kept as pointers, so the host must keep them alive as long as the model.
void launcher_model_init(LauncherModel *m, const KestalLauncherCSettings *settings,
                         const KestalLauncherCGameInfo *info, const char *image_path)
{
    if (!m)
        return;
    // Whatever an earlier use left in the model is dropped without being released. Many steps rely
    // on the zeros and write a field only when the host gives something.
    std::memset(m, 0, sizeof *m);
    warn_when_locale_is_not_utf8();
    // An empty record takes the place of a null info, so the copy steps can read fields without
    // testing. Steps for which the difference matters get info itself.
    const KestalLauncherCGameInfo none{};
    const KestalLauncherCGameInfo &g = info ? *info : none;
    copy_description(m, g);
    copy_lent(m, g);
    copy_choices(m, g);
    copy_fingerprint(m, g);
    copy_discs(m, g);
    if (settings)
        std::memcpy(&m->settings, settings, sizeof m->settings);
    // The copy steps must be complete by now, since the settings are judged by the offers, the
    // server and disc counts and the fast-forward range they set.
    normalise_settings(m);
    take_assist_defaults(m, g);
    normalise_smoothing(m);
    start_lobby(m);
    take_defaults_and_cards(m, g);
    // Must come before the steps that read the profile: pad types, screen models, widescreen cells
    // and the number of button labels depend on it.
    choose_profile(m, info);
    size_room(m);
    normalise_pad_types(m);
    for (int port = 0; port < launcher_model_pak_ports(m); ++port)
        lm_refresh_tpak_info(m, port);
    normalise_view_choices(m);
    normalise_render_choices(m);
    normalise_timing_choices(m);
    normalise_input_choices(m);
    load_image(m, info, image_path);
    reset_views(m);
    launcher_model_refresh_bios_status(m);
    // Must follow reset_views, which would put the dashboard back in place of the netplay view.
    sign_in_at_start(m, info);
    start_binding_labels(m);
    lm_setup_probe(m);
    note_unsaved_choices(m);
}

void launcher_model_commit(LauncherModel *m, KestalLauncherCSettings *out)
{
    if (!m)
        return;
    // The settings go out before the tests below, so an image that cannot be remembered does not
    // cost the player any choices.
    if (out)
        std::memcpy(out, &m->settings, sizeof *out);
    if (setup_blocks_commit(m))
        return;
    // When a fingerprint is known, the image is remembered only after it has been verified, so a
    // file that does not match is not written down for the next start.
    if (launcher_model_rom_has_fingerprint(m) && !launcher_model_rom_verified(m))
        return;
    std::error_code ec;
    // Stored as an absolute path, since the next start may have another current folder. A path too
    // long for the LM_CACHED_PATH buffer that load_image reads into is not written at all.
    const std::string full = std::filesystem::absolute(m->rom_path, ec).string();
    if (ec || full.size() >= LM_CACHED_PATH)
        return;
    const char *name = m->sidecar_name && *m->sidecar_name ? m->sidecar_name : kDefaultSidecar;
    if (!lm_sidecar_can_hold(name, full.c_str()))
        return;
    // Written with a null folder first and then, when it is known, into the program's folder. The
    // results are not looked at, so a failed write is not reported from here.
    lm_write_sidecar_in_dir(nullptr, name, full.c_str());
    const std::string program = lm_program_folder();
    if (!program.empty())
        lm_write_sidecar_in_dir(program.c_str(), name, full.c_str());
}

void launcher_model_set_view(LauncherModel *m, int view)
{
    // A view outside the range is ignored, and the current one stays.
    if (!m || view < LM_VIEW_DASHBOARD || view > LM_VIEW_SIGN_IN)
        return;
    const bool netplay_view = view == LM_VIEW_NETPLAY || view == LM_VIEW_LOBBY || view == LM_VIEW_NETPLAY_MODE ||
                              view == LM_VIEW_SIGN_IN;
    // The hook is called on changes alone: going from the dashboard to netplay calls it with 1,
    // and moving on to the lobby does not call it. Only the dashboard calls it with 0, so opening
    // the settings from netplay leaves the netplay view on.
    if (netplay_view && m->offers.netplay && !m->netplay_view) {
        m->netplay_view = 1;
        if (m->netplay_view_hook)
            m->netplay_view_hook(1);
    } else if (view == LM_VIEW_DASHBOARD && m->netplay_view) {
        m->netplay_view = 0;
        if (m->netplay_view_hook)
            m->netplay_view_hook(0);
    }
    // Going from the netplay view to a different one, the lobby included, clears the model's
    // signed-in mark.
    if (m->view == LM_VIEW_NETPLAY && view != LM_VIEW_NETPLAY) {
        m->lobby.signed_in = 0;
        m->lobby.list_requested = 0; // the next visit asks for a fresh list
    }
    m->view = view;
}

void launcher_model_open_config(LauncherModel *m, int player)
{
    if (!m)
        return;
    launcher_model_set_view(m, LM_VIEW_CONTROLLER);
    // An index outside the range opens the nearest player's page: -1 gives the first player.
    m->config_player = lm_clamp(player, 0, LM_PLAYERS - 1);
}

const char *launcher_view_name(int view)
{
    // The view's number is the index, so the names must keep the order of the view constants. A
    // number past the last name gives an empty string and not null.
    static const char *const kNames[] = {"Dashboard", "Settings", "Controller", "Netplay",
                                         "Mods",      "Assist Tools", "Credits", "Lobby"};
    return view >= 0 && view < static_cast<int>(std::size(kNames)) ? kNames[view] : "";
}

int launcher_model_can_restore_defaults(const LauncherModel *m)
{
    return m && m->has_defaults ? 1 : 0;
}

void launcher_model_request_restore_defaults(LauncherModel *m)
{
    // This only raises the question; the settings change when launcher_model_restore_defaults is
    // called. Without defaults the question is not raised.
    if (launcher_model_can_restore_defaults(m))
        m->confirm_restore_defaults = 1;
}

void launcher_model_cancel_restore_defaults(LauncherModel *m)
{
    if (m)
        m->confirm_restore_defaults = 0;
}

void launcher_model_restore_defaults(LauncherModel *m)
{
    // The confirmation mark is not tested here, so the caller must have put the question first.
    if (!launcher_model_can_restore_defaults(m))
        return;
    KestalLauncherCSettings &s = m->settings;
    // The whole record is replaced, including settings that have nothing to do with the open view,
    // and the rewind and run-ahead values are then brought into range again.
    std::memcpy(&s, &m->defaults, sizeof s);
    if (!lm_one_of(kRewindDepths, s.rewind_depth))
        s.rewind_depth = 50;
    if (!lm_one_of(kRewindIntervals, s.rewind_interval))
        s.rewind_interval = 15;
    s.run_ahead = lm_clamp(s.run_ahead, 0, 4);
    m->confirm_restore_defaults = 0;
}

int launcher_model_netplay_room_max_players(const LauncherModel *m, int flag)
{
    if (!m)
        return 2;
    // A count below 1 becomes 2 here, and the final clamp raises 1 to 2 as well, since a room has
    // at least two places.
    int players = m->player_count < 1 ? 2 : m->player_count;
    const KestalLauncherCNetplayCallbacks *np = m->netplay;
    if (m->offers.netplay && np && np->room_player_limit) {
        // The answer is used from 2 upwards, even when it exceeds the local player count, and is
        // then limited to LM_PLAYERS. With 4 local players an answer of 0 leaves 4.
        const int answer = np->room_player_limit(np->user, flag ? 1 : 0);
        if (answer >= 2)
            players = answer;
    }
    return lm_clamp(players, 2, LM_PLAYERS);
}

void launcher_model_apply_renderer_settings(LauncherModel *m)
{
    if (!m || !m->offers.renderer_choice)
        return;
    KestalLauncherCSettings &s = m->settings;
    // With identifiers the stored name decides and the index is worked out from it, so a choice
    // survives a change in the list's order. An empty or unknown name gives entry 0, and the name
    // is rewritten to match.
    if (m->renderer_ids) {
        int index = 0;
        for (int i = 0; s.renderer_name[0] && i < m->renderers.count; ++i)
            if (m->renderer_ids[i] && std::strcmp(m->renderer_ids[i], s.renderer_name) == 0) {
                index = i;
                break;
            }
        s.renderer = index;
        lm_copy(s.renderer_name, m->renderer_ids[index]);
    } else if (m->renderers.count) {
        // A legal index is kept. Otherwise the first label containing "OpenGL" is taken, or 0 when
        // there is none: with "Software" and "OpenGL", a stored 7 gives 1.
        if (s.renderer < 0 || s.renderer >= m->renderers.count) {
            s.renderer = 0;
            for (int i = 0; i < m->renderers.count; ++i)
                if (m->renderers.labels[i] && std::strstr(m->renderers.labels[i], "OpenGL")) {
                    s.renderer = i;
                    break;
                }
        }
    } else {
        // Without a list the setting is a plain choice between 0 and 1.
        s.renderer = s.renderer ? 1 : 0;
    }
}
