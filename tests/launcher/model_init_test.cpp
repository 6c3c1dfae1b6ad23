// The launcher model's start from the host's records: the game description,
// the profile, the settings made valid, the lobby's start values, the views
// and the restore-defaults confirmation.
#include "model_fixture.h"

#include <vector>

namespace {

using namespace launcher_test;

// Adds nothing to ModelTest but a suite name. The tests edit info_ and settings_, the host's two
// records, run start() and then read the model; a record edited later needs another start() before
// the checks.
class ModelInit : public ModelTest {};

TEST_F(ModelInit, WithoutAGameRecordTheModelDescribesAnUnknownCartridgeGame)
{
    write_text(dir_ / "game.sfc", "rom");
    launcher_model_init(model_.get(), nullptr, nullptr, (dir_ / "game.sfc").c_str());
    EXPECT_EQ(m().profile, &kSystemProfileSnes);
    EXPECT_STREQ(m().title, "Unknown Game");
    EXPECT_STREQ(m().region, "");
    EXPECT_EQ(m().player_count, 2);
    EXPECT_STREQ(m().media_noun, "ROM");
    EXPECT_EQ(m().direct_shortcut, -1);
    EXPECT_EQ(m().rom_status, LM_ROM_UNCHECKED) << "a readable file and no fingerprint";
    EXPECT_EQ(m().settings.rewind_depth, 50) << "a missing settings record starts valid";
    EXPECT_EQ(m().settings.rewind_interval, 15);
    EXPECT_EQ(m().settings.memcard_enabled[0], 1) << "a card not set is on";
}

// A host count of 0 means not given and takes 2 where the profile allows it: 2 on the PlayStation,
// 1 on the Game Boy. Other counts are clamped between 1 and the profile's limit, so 12 becomes 8
// on the PlayStation, 6 becomes 4 on the Nintendo 64, and -4 becomes 1 rather than 2.
TEST_F(ModelInit, PlayerCountsFromTheHostAreBoundedByTheProfile)
{
    struct Case {
        const char *platform;
        int host;
        int players;
    };
    const Case cases[] = {
        {"PLAYSTATION", 0, 2}, {"PLAYSTATION", 12, 8}, {"PLAYSTATION", 8, 8}, {"PLAYSTATION", 3, 3},
        {"PLAYSTATION", -4, 1}, {"GAME BOY", 12, 1},   {"GAME BOY", 0, 1},    {"NINTENDO 64", 6, 4},
    };
    for (const Case &c : cases) {
        psx_game();
        info_.platform_name = c.platform;
        info_.player_count = c.host;
        start();
        EXPECT_EQ(m().player_count, c.players) << c.platform << " " << c.host;
    }
}

// Two kinds of repair are mixed here. A choice from a set goes back to an accepted value, as an
// interval of 30 becomes 15, while the fast-forward speed is a range and moves to its nearer end,
// 0 to 10 and 90 to 50. The kept rows catch a repair that overwrites good values.
TEST_F(ModelInit, StoredChoicesOutsideTheirSetsFallBack)
{
    struct Case {
        const char *what;
        // A pointer to member lets one loop spoil a field in the stored record and read the same
        // field back from the model. It fits int32_t fields only.
        int32_t KestalLauncherCSettings::*field;
        int32_t stored;
        int32_t kept;
        bool offered; // window sizes, vsync and interpolation offered
    };
    const Case cases[] = {
        {"rewind interval", &KestalLauncherCSettings::rewind_interval, 30, 15, true},
        {"rewind interval kept", &KestalLauncherCSettings::rewind_interval, 8, 8, true},
        {"rewind depth", &KestalLauncherCSettings::rewind_depth, 75, 50, true},
        {"rewind depth kept", &KestalLauncherCSettings::rewind_depth, 150, 150, true},
        {"window width offered", &KestalLauncherCSettings::window_width, 1024, 960, true},
        {"window width not offered", &KestalLauncherCSettings::window_width, 1024, 1024, false},
        {"window width kept", &KestalLauncherCSettings::window_width, 1920, 1920, true},
        {"vsync", &KestalLauncherCSettings::vsync, 4, 1, true},
        {"vsync not offered", &KestalLauncherCSettings::vsync, 4, 4, false},
        {"interpolation target", &KestalLauncherCSettings::interpolation_target, 100, 0, true},
        {"interpolation target kept", &KestalLauncherCSettings::interpolation_target, 144, 144, true},
        {"fast-forward speed below", &KestalLauncherCSettings::fast_forward_speed, 0, 10, true},
        {"fast-forward speed above", &KestalLauncherCSettings::fast_forward_speed, 90, 50, true},
        {"fast-forward mode", &KestalLauncherCSettings::fast_forward_mode, 7, 1, true},
    };
    for (const Case &c : cases) {
        psx_game();
        // One flag drives all three offers. With them off, a value outside the set must survive as
        // stored, as the width 1024 and the vsync 4 do in their rows.
        info_.offers_window_sizes = info_.offers_vsync = info_.offers_interpolation = c.offered ? 1 : 0;
        fill_valid_settings(settings_);
        settings_.*c.field = c.stored;
        start();
        EXPECT_EQ(m().settings.*c.field, c.kept) << c.what;
    }
}

// A refused view gives way to a narrower one, not a wider one: 2 with just bit 1 set becomes 1,
// but 1 with just bit 2 set becomes 0. The layout differs from the aspect in that it drops to 0
// without labels, where the aspect is left as stored.
TEST_F(ModelInit, AspectAndDisplayChoicesStayWithinWhatTheHostAllows)
{
    const char *const aspects[] = {"4:3", "16:9", "Stretch"};
    struct Case {
        const char *what;
        // Bit 1 allows 16:9 and bit 2 allows 21:9. The 4:3 view needs no bit, since it is where a
        // refused choice ends, and a mask of 0 checks nothing.
        uint32_t mask;
        bool labels;
        int32_t stored;
        int32_t kept;
    };
    const Case cases[] = {
        {"no mask, no labels: untouched", 0, false, 2, 2},
        {"21:9 not allowed, 16:9 is", 1u << 1, false, 2, 1},
        {"16:9 not allowed", 1u << 2, false, 1, 0},
        {"neither wide view allowed", 1u << 3, false, 2, 0},
        {"both allowed", (1u << 1) | (1u << 2), false, 2, 2},
        {"clamped to the three views", (1u << 1) | (1u << 2), false, 9, 2},
        {"clamped to the host's labels", 0, true, 5, 2},
        {"negative", 1u << 1, false, -3, 0},
    };
    for (const Case &c : cases) {
        psx_game();
        info_.aspect_mask = c.mask;
        info_.aspect_labels = c.labels ? aspects : nullptr;
        info_.aspect_label_count = c.labels ? 3 : 0;
        settings_.display_aspect = c.stored;
        settings_.display_layout = 4;
        start();
        EXPECT_EQ(m().settings.display_aspect, c.kept) << c.what;
        EXPECT_EQ(m().settings.display_layout, 0) << "no layout labels";
    }
}

// Starts twice on the same records. The first time no mouse sensitivity is stored, which brings in
// the whole set of mouse defaults, input source included; the second time one is stored, and the
// player's own source is left alone.
TEST_F(ModelInit, OfferedInputAndPictureChoicesAreMadeValid)
{
    const char *const resolutions[] = {"1x", "2x", "4x"};
    const int32_t resolution_values[] = {1, 2, 4};
    psx_game();
    info_.offers_deadzone_steps = info_.offers_mouse = info_.offers_motion_sensor = 1;
    info_.offers_internal_resolution = info_.offers_screen_model = info_.offers_texture_filter = 1;
    info_.offers_fmv_filter = 1;
    // Labels and values run in parallel, and the setting holds a value, not an index. A stored 3
    // matches none of 1, 2 and 4, so it becomes the first value and not a neighbour.
    info_.internal_resolution_labels = resolutions;
    info_.internal_resolution_values = resolution_values;
    info_.internal_resolution_count = 3;
    settings_.deadzone_pct[0] = 67;
    settings_.deadzone_pct[1] = 3;
    settings_.internal_resolution = 3;
    settings_.screen_model = 6;
    settings_.texture_filter = 5;
    settings_.fmv_filter = 0;
    settings_.motion_sensitivity = 9.0f;
    start();
    const KestalLauncherCSettings &s = m().settings;
    EXPECT_EQ(s.deadzone_pct[0], 50) << "steps of 5, at most 50";
    EXPECT_EQ(s.deadzone_pct[1], 50) << "the second player follows the first";
    EXPECT_EQ(s.input_source[0], 1) << "no mouse sensitivity: the mouse defaults";
    EXPECT_EQ(s.keyboard_mouse_p1, 1);
    EXPECT_FLOAT_EQ(s.mouse_sensitivity, 0.06f);
    EXPECT_EQ(s.mouse_invert_y, 1);
    EXPECT_EQ(s.mouse_buttons[2], -1);
    EXPECT_FLOAT_EQ(s.motion_sensitivity, 4.0f);
    EXPECT_EQ(s.supersampling, 1);
    EXPECT_EQ(s.internal_resolution, 1) << "not one of the host's values: the first";
    EXPECT_EQ(s.screen_model, 3) << "four screen models without a profile list";
    EXPECT_EQ(s.texture_filter, 1);
    EXPECT_EQ(s.fmv_filter, 4);

    settings_.mouse_sensitivity = 2.0f;
    // Steps round down: 23 holds four whole steps of 5, which gives 20 although 25 is nearer.
    settings_.deadzone_pct[0] = 23;
    // 0 counts as not set and becomes 1, whereas the 9 of the first start was over the limit and
    // was cut to 4.
    settings_.motion_sensitivity = 0.0f;
    start();
    EXPECT_FLOAT_EQ(m().settings.mouse_sensitivity, 0.5f);
    // The first start put 1 in the model's settings, so reading 0 here also shows that its repairs
    // did not flow back into settings_.
    EXPECT_EQ(m().settings.input_source[0], 0) << "a stored sensitivity keeps the player's source";
    EXPECT_EQ(m().settings.deadzone_pct[0], 20);
    EXPECT_FLOAT_EQ(m().settings.motion_sensitivity, 1.0f);
}

// Counting stops at the first row without an image, so first_empty gives 0 although its second row
// has a path. current_disc counts from 1 and the selection from 0: a stored 2 selects 1, 9 is held
// to the last disc and 0 to the first. With no discs the selection is -1, which must not be used
// as an index.
TEST_F(ModelInit, TheDiscSetIsTheLeadingRowsThatNameAnImage)
{
    const KestalLauncherCDisc three[] = {{1, nullptr, "a.cue"}, {2, nullptr, "b.cue"}, {3, nullptr, ""}};
    const KestalLauncherCDisc first_empty[] = {{1, nullptr, ""}, {2, nullptr, "b.cue"}};
    const KestalLauncherCDisc null_path[] = {{1, nullptr, "a.cue"}, {2, nullptr, nullptr}};
    struct Case {
        const KestalLauncherCDisc *discs;
        int count;
        int32_t current_disc;
        int disc_count;
        int selected;
    };
    const Case cases[] = {
        {three, 3, 2, 2, 1},       {three, 3, 9, 2, 1},       {three, 3, 0, 2, 0},
        {first_empty, 2, 1, 0, -1}, {null_path, 2, 1, 1, 0},  {three, 0, 1, 0, -1},
        {nullptr, 3, 1, 0, -1},
    };
    for (const Case &c : cases) {
        psx_game();
        info_.discs = c.discs;
        info_.disc_count = c.count;
        info_.image_locked = 1; // no remembered image: only the lists count
        settings_.current_disc = c.current_disc;
        start("");
        EXPECT_EQ(launcher_model_disc_count(&m()), c.disc_count) << c.count << " " << c.current_disc;
        EXPECT_EQ(launcher_model_disc_selected(&m()), c.selected) << c.count << " " << c.current_disc;
    }
}

TEST_F(ModelInit, TheGameRecordsListsAreTakenWithinTheirCounts)
{
    const char *const assists[] = {"Rewind", "Save states", "Fast-forward", "Toggle"};
    // Eight entries for four labels. The model keeps the whole array as defaults, hence 18 at
    // index 7, but fills stored bindings just for the labelled actions, so entries 4 to 7 stay 0.
    const int32_t keys[LM_ASSISTS] = {11, 12, 13, 14, 15, 16, 17, 18};
    const int32_t pads[LM_ASSISTS] = {21, 22, 23, 24, 25, 26, 27, 28};
    psx_game();
    info_.assist_labels = assists;
    info_.assist_label_count = 4;
    info_.assist_key_defaults = keys;
    info_.assist_pad_defaults = pads;
    // Counted from 1 in the host's record and from 0 in the model, so 3 becomes 2; -1 stands for
    // no such action.
    info_.direct_shortcut = 3;
    // The limits are repaired one on top of the other: the minimum 0 rises to 2, the maximum 1
    // rises to that minimum, and the stored speed of 40 is squeezed into the single value left, 2.
    info_.fast_forward_min = 0;
    info_.fast_forward_max = 1;
    info_.fast_forward_scale = 5000;
    info_.default_pad_type = 7;
    info_.pak_ports = 9;
    info_.language_labels = assists;
    info_.language_count = 0;
    settings_.assist_keys[1] = 99;
    settings_.fast_forward_speed = 40;
    start();
    EXPECT_EQ(m().assists.count, 4);
    EXPECT_EQ(m().direct_shortcut, 2);
    EXPECT_EQ(std::vector<int32_t>(m().settings.assist_keys, m().settings.assist_keys + 8),
              (std::vector<int32_t>{11, 99, 13, 14, 0, 0, 0, 0}))
        << "only unbound assists within the count take the defaults";
    EXPECT_EQ(m().settings.assist_pads[3], 24);
    EXPECT_EQ(m().assist_key_defaults[7], 18);
    EXPECT_EQ(m().fast_forward_min, 2);
    EXPECT_EQ(m().fast_forward_max, 2);
    EXPECT_EQ(m().fast_forward_scale, 1);
    EXPECT_EQ(m().settings.fast_forward_speed, 2);
    EXPECT_EQ(m().default_pad_type, 2);
    EXPECT_EQ(m().pak_ports, 4);
    EXPECT_EQ(m().languages.labels, nullptr) << "a count of 0 is no list";

    info_.direct_shortcut = 5; // beyond the four actions
    info_.assist_key_defaults = nullptr;
    settings_.assist_keys[0] = 42;
    start();
    EXPECT_EQ(m().direct_shortcut, -1);
    EXPECT_EQ(m().assist_key_defaults[0], 42) << "without host defaults the stored bindings are the defaults";
}

// Zero in the stored card and pad fields means not set, not off. A card is switched off with -1,
// which the model holds as 0, while a stored 0 turns into 1.
TEST_F(ModelInit, CardsPadTypesAndTheLobbyStartValues)
{
    psx_game();
    info_.offers_pad_types = info_.offers_player_pad_types = 1;
    settings_.memcard_enabled[0] = -1;
    settings_.memcard_enabled[1] = 0;
    // Both types are unset and get filled from the player's source: 2 for player 2, whose
    // input_source is set to the keyboard below, and 1 for player 1.
    settings_.pad_type[0] = 0;
    settings_.pad_type[1] = 0;
    settings_.input_source[1] = 1;
    settings_.netplay_launch.ready = 1;
    std::strcpy(settings_.player_name, "Ana");
    start();
    EXPECT_EQ(m().settings.memcard_enabled[0], 0);
    EXPECT_EQ(m().settings.memcard_enabled[1], 1) << "not set counts as on";
    EXPECT_EQ(m().settings.pad_type[0], 1) << "0 becomes Analog";
    EXPECT_EQ(m().settings.pad_type[1], 2) << "a keyboard player gets the D-Pad";
    EXPECT_EQ(m().settings.netplay_launch.ready, 0);
    EXPECT_STREQ(m().lobby.lobby_name, "Ana's Lobby");
    EXPECT_STREQ(m().lobby.host_port, "7777");
    EXPECT_STREQ(m().lobby.host_address, "Detecting...");
    EXPECT_STREQ(m().lobby.join_address, "127.0.0.1");
    EXPECT_EQ(m().lobby.selected_lobby, -1);
    EXPECT_EQ(m().lobby.input_delay, 6);
    EXPECT_EQ(m().lobby.input_prediction, 10) << "the rollback window";
    EXPECT_EQ(m().lobby.rollback, 1);
    EXPECT_EQ(m().lobby.room_size, 2);

    info_.offers_player_pad_types = 0;
    info_.default_pad_type = 2;
    start();
    EXPECT_EQ(m().settings.pad_type[5], 2) << "without per-player types every player takes the default";
}

// Stands outside the fixture because the hook is a plain function with no user pointer to reach a
// test through. The list outlives a test, so the tests that read it clear it before their first
// start().
std::vector<int> s_hook_calls;
void record_view_hook(int entering)
{
    s_hook_calls.push_back(entering);
}

// The opening view follows sign_in_at_start and offers_netplay, not the sign-in itself. Signed
// out, the netplay view still opens and its text is empty; with netplay not offered, the dashboard
// opens although the sign-in flag is still set.
TEST_F(ModelInit, SigningInAtStartOpensTheNetplayView)
{
    struct Netplay {
        // Reads signed_in through the table's user pointer, so the test signs out between two
        // starts by changing the variable and leaves the table alone.
        static int sign_in_state(void *user) { return *static_cast<int *>(user) ? 2 : 0; }
        static int delay(void *) { return 1; }
        static int option(void *) { return 2; }
    };
    int signed_in = 1;
    KestalLauncherCNetplayCallbacks table{};
    table.user = &signed_in;
    table.sign_in_state = Netplay::sign_in_state;
    table.input_delay = Netplay::delay;
    table.match_option = Netplay::option;
    s_hook_calls.clear();
    psx_game();
    info_.netplay = &table;
    info_.offers_netplay = 1;
    info_.sign_in_at_start = 1;
    info_.sign_in_text = "Signed in as Ana";
    // Must be set before start(), because the view opens during the start and the single 1 is
    // recorded there.
    info_.netplay_view_hook = record_view_hook;
    start();
    EXPECT_EQ(m().view, LM_VIEW_NETPLAY);
    EXPECT_EQ(m().netplay_view_at_start, 1);
    EXPECT_EQ(s_hook_calls, std::vector<int>{1});
    EXPECT_STREQ(m().lobby.sign_in_text, "Signed in as Ana");
    EXPECT_EQ(m().lobby.match_option, 2);
    EXPECT_EQ(m().lobby.input_delay, 6) << "a delay below 2 frames is not taken";

    signed_in = 0;
    start();
    EXPECT_EQ(m().view, LM_VIEW_NETPLAY);
    EXPECT_STREQ(m().lobby.sign_in_text, "");
    info_.offers_netplay = 0;
    start();
    EXPECT_EQ(m().view, LM_VIEW_DASHBOARD) << "netplay not offered";
}

// The default name is taken even while netplay is not offered, but the room limit is not: the same
// table leaves the room at 4 first and gives 8 once offers_netplay is set.
TEST_F(ModelInit, TheNetplayTablesAnswersAreTakenWhenNetplayIsOffered)
{
    struct Netplay {
        static const char *name(void *) { return "A very long default player name that a lobby would never show in full"; }
        // Two different answers show which flag was passed. The lobby's 8 is 12 cut down, so it
        // was asked with 0, while 3 comes back unchanged for 1.
        static int room(void *, int flag) { return flag ? 3 : 12; }
        static int option(void *) { return 0; }
    };
    KestalLauncherCNetplayCallbacks table{};
    table.default_player_name = Netplay::name;
    table.room_player_limit = Netplay::room;
    table.match_option = Netplay::option;
    psx_game();
    info_.netplay = &table;
    info_.player_count = 4;
    start();
    EXPECT_EQ(m().lobby.room_size, 4) << "netplay not offered: the player count";
    EXPECT_EQ(std::strlen(m().settings.player_name), 63u) << "the default name, cut to the field";
    EXPECT_EQ(m().lobby.match_option, 0);

    info_.offers_netplay = 1;
    start();
    EXPECT_EQ(m().lobby.room_size, 8) << "the table's answer, clamped to 8";
    EXPECT_EQ(launcher_model_netplay_room_max_players(&m(), 1), 3);
    EXPECT_EQ(launcher_model_netplay_room_max_players(nullptr, 1), 2);
}

// Without ids the stored index decides, and 7 ends at 1, the row labelled as recommended, not at
// the last row as a clamp would give. With ids the stored name decides and the index follows it:
// vk gives 2 over a stored 0. An empty or unknown name takes row 0 and is rewritten to soft, even
// with a stored index of 2.
TEST_F(ModelInit, RendererChoicesFollowTheHostsLists)
{
    const char *const labels[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
    const char *const ids[] = {"soft", "gl", "vk"};
    struct Case {
        bool with_ids;
        int32_t renderer;
        const char *name;
        int32_t index;
        const char *stored_name;
    };
    const Case cases[] = {
        {false, 1, "", 1, ""}, {false, 7, "", 1, ""},      {true, 0, "vk", 2, "vk"},
        {true, 2, "", 0, "soft"}, {true, 1, "metal", 0, "soft"},
    };
    for (const Case &c : cases) {
        psx_game();
        info_.offers_renderer_choice = 1;
        info_.renderer_labels = labels;
        info_.renderer_label_count = 3;
        info_.renderer_ids = c.with_ids ? ids : nullptr;
        settings_.renderer = c.renderer;
        std::strcpy(settings_.renderer_name, c.name);
        start();
        EXPECT_EQ(m().settings.renderer, c.index) << c.renderer << " " << c.name;
        EXPECT_STREQ(m().settings.renderer_name, c.stored_name) << c.renderer << " " << c.name;
    }
}

TEST_F(ModelInit, TextsLongerThanTheirFieldsAreCut)
{
    psx_game();
    // Fills the field to its last byte and leaves no terminator, which a plain strcpy would run
    // past. A length of one less than the field shows that the copy stopped at the size and ended
    // the text itself.
    std::memset(settings_.audio_device, 'x', sizeof settings_.audio_device);
    std::memset(settings_.bios_path, 'y', sizeof settings_.bios_path);
    start();
    EXPECT_EQ(std::strlen(m().settings.audio_device), sizeof settings_.audio_device - 1);
    EXPECT_EQ(std::strlen(m().settings.bios_path), sizeof settings_.bios_path - 1);
}


// The hook reports crossings between the dashboard and the netplay side, not every change of view,
// and refused view numbers do not reach it either.
TEST_F(ModelInit, ViewsAndTheNetplayViewHook)
{
    s_hook_calls.clear();
    psx_game();
    info_.offers_netplay = 1;
    info_.netplay_view_hook = record_view_hook;
    start();
    launcher_model_set_view(&m(), 10);
    launcher_model_set_view(&m(), -1);
    EXPECT_EQ(m().view, LM_VIEW_DASHBOARD) << "views outside 0..9 are ignored";
    launcher_model_set_view(&m(), LM_VIEW_LOBBY);
    launcher_model_set_view(&m(), LM_VIEW_NETPLAY);
    launcher_model_set_view(&m(), LM_VIEW_DASHBOARD);
    launcher_model_set_view(&m(), LM_VIEW_DASHBOARD);
    EXPECT_EQ(s_hook_calls, (std::vector<int>{1, 0})) << "entering once, leaving to the dashboard once";

    launcher_model_open_config(&m(), 12);
    EXPECT_EQ(m().view, LM_VIEW_CONTROLLER);
    EXPECT_EQ(m().config_player, 7);
    EXPECT_STREQ(launcher_view_name(5), "Assist Tools");
    // 8 is a view number the model accepts, yet it has no name, so an empty name does not prove a
    // bad number.
    EXPECT_STREQ(launcher_view_name(8), "");
    EXPECT_STREQ(launcher_view_name(-1), "");
}

// Restoring takes two steps: a request raises the flag, then the restore takes over the defaults
// and lowers it. The host's defaults are repaired like stored settings, so a depth of 75 becomes
// 50 and a run-ahead of 9 becomes 4, while the volume of 77 comes through.
TEST_F(ModelInit, RestoringDefaultsNeedsTheHostsDefaultsAndAConfirmation)
{
    KestalLauncherCSettings defaults;
    fill_valid_settings(defaults);
    defaults.volume = 77;
    defaults.rewind_depth = 75;
    defaults.run_ahead = 9;
    psx_game();
    start();
    launcher_model_request_restore_defaults(&m());
    EXPECT_EQ(m().confirm_restore_defaults, 0) << "no defaults record: nothing to restore";

    info_.defaults = &defaults;
    start();
    launcher_model_request_restore_defaults(&m());
    EXPECT_EQ(m().confirm_restore_defaults, 1);
    launcher_model_cancel_restore_defaults(&m());
    EXPECT_EQ(m().confirm_restore_defaults, 0);
    launcher_model_request_restore_defaults(&m());
    launcher_model_restore_defaults(&m());
    EXPECT_EQ(m().settings.volume, 77);
    EXPECT_EQ(m().settings.rewind_depth, 50);
    EXPECT_EQ(m().settings.run_ahead, 4);
    EXPECT_EQ(m().confirm_restore_defaults, 0);
}

// Labels are indexed by player and then by button. Player 1's default keys end at button 11, so 12
// and 23 read as unbound. Hotkey labels start as empty text, which is not the same as the unbound
// label.
TEST_F(ModelInit, BindingLabelsStartFromTheDefaultKeys)
{
    psx_game();
    start();
    EXPECT_STREQ(m().row_labels[0].key[0], "Up");
    EXPECT_STREQ(m().row_labels[0].key[11], "RShift");
    EXPECT_STREQ(m().row_labels[0].key[12], "(unbound)");
    EXPECT_STREQ(m().row_labels[0].key[23], "(unbound)") << "the PlayStation pad has 24 buttons";
    EXPECT_STREQ(m().row_labels[0].second[5], "(unbound)");
    EXPECT_STREQ(m().row_labels[0].pad[5], "(unbound)");
    EXPECT_STREQ(m().row_labels[3].key[0], "(unbound)") << "only player 1 starts from the default keys";
    EXPECT_STREQ(m().hotkey_labels[0], "");
}

} // namespace
