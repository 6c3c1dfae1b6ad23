// The BIOS status, the memory cards, the players the multitap shows, the
// virtual stylus and the transfer paks.
#include "launcher_model.h"
#include "lm_text.h"

#include "card_writer.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr const char *kBuiltInBios = "Using OpenBIOS.";
// Sample block masks the save page previews when no card can be inspected:
// blocks 1, 3 and 6, and blocks 1 and 4.
constexpr uint16_t kSampleMasks[LM_CARDS] = {0x25, 0x9};

// Guards every array indexed by card here: a null model or an index outside 0 to LM_CARDS - 1
// makes the callers do nothing or answer 0.
bool valid_card(const LauncherModel *m, int card)
{
    return m && card >= 0 && card < LM_CARDS;
}

// Packs the 15 used flags into one word, block n + 1 at bit n: used[0] and used[2] set give 0x5.
// Bit 15 stays clear.
uint16_t mask_of(const KestalLauncherCMemcard &summary)
{
    uint16_t mask = 0;
    for (int block = 0; block < 15; ++block)
        if (summary.used[block])
            mask = static_cast<uint16_t>(mask | (1u << block));
    return mask;
}

// The upper bound is the current port count, not LM_PAK_PORTS, so hiding players also locks their
// ports against edits while the stored paths stay.
bool valid_port(const LauncherModel *m, int port)
{
    return m && port >= 0 && port < launcher_model_pak_ports(m);
}

// Turns a verifier's answer into the model's flags. A BIOS handled elsewhere counts as ok, so it
// is not reported missing.
void take_verdict(LauncherModel *m, const KestalLauncherCBiosVerify &v)
{
    const bool builtin = !m->settings.bios_path[0];
    m->bios_elsewhere = v.handled_elsewhere ? 1 : 0;
    m->bios_ok = v.ok || v.handled_elsewhere ? 1 : 0;
    m->bios_retail = v.crc_shown ? 1 : 0;
    // Preparing needs a file the player chose; with an empty path there is nothing to prepare,
    // whatever the verifier offers.
    m->bios_needs_prepare = !builtin && v.prepare_offered ? 1 : 0;
    // strnlen keeps the read inside the array even when the message fills it without a terminator;
    // the string then adds one for lm_copy.
    lm_copy(m->bios_message, std::string(v.message, strnlen(v.message, sizeof v.message)).c_str());
    // The built-in note only fills a gap: the verifier's own message wins, and a failed verdict or
    // a set suppressor leaves the text empty.
    if (builtin && !m->bios_message[0] && m->bios_ok && !m->openbios_note_suppressor)
        lm_copy(m->bios_message, kBuiltInBios);
}

} // namespace

// Recomputes the status from the first source there is: no BIOS choice at all, the verifier with
// user data, the plain verifier, then a bare check that the file opens.
void launcher_model_refresh_bios_status(LauncherModel *m)
{
    if (!m)
        return;
    // Cleared before any return, so a failed or skipped check cannot leave results of the previous
    // path.
    m->bios_ok = m->bios_retail = m->bios_needs_prepare = m->bios_elsewhere = 0;
    m->bios_message[0] = '\0';
    if (!m->offers.bios_choice) {
        m->bios_ok = 1;
        return;
    }
    const char *path = m->settings.bios_path;
    KestalLauncherCBiosVerify v;
    std::memset(&v, 0, sizeof v);
    int answered;
    // This form also gets the selected ROM, or an empty text when none is selected, so its verdict
    // can depend on the game.
    if (m->bios_verify_with_user)
        answered = m->bios_verify_with_user(m->bios_verify_user, path, m->rom_selected ? m->rom_path : "", &v);
    else if (m->bios_verify)
        answered = m->bios_verify(path, &v);
    else {
        // Without a verifier an empty path is ok and a set path is ok when it opens; the retail
        // and prepare flags stay 0.
        m->bios_ok = !*path || lm_file_opens(path) ? 1 : 0;
        lm_copy(m->bios_message, !*path ? kBuiltInBios : m->bios_ok ? "" : "BIOS file not found.");
        return;
    }
    if (!answered)
        lm_copy(m->bios_message, "BIOS verification failed.");
    else
        take_verdict(m, v);
}

// Relies on bios_elsewhere from the last refresh, so the answer is only as recent as that call.
bool launcher_model_bios_applies(const LauncherModel *m)
{
    return m && m->offers.bios_choice && !m->bios_elsewhere;
}

bool launcher_model_bios_missing(const LauncherModel *m)
{
    return launcher_model_bios_applies(m) && !m->bios_ok;
}

// Stores the path in absolute form and refreshes the status. An empty or null path goes back to
// the built-in BIOS.
void launcher_model_set_bios_path(LauncherModel *m, const char *path)
{
    if (!m)
        return;
    std::string chosen = path ? path : "";
    if (!chosen.empty()) {
        std::error_code ec;
        const std::string full = std::filesystem::absolute(chosen, ec).string();
        // When the path cannot be made absolute or the result has no room for its terminator, the
        // text is kept as given.
        if (!ec && full.size() < LM_PATH)
            chosen = full;
    }
    lm_copy(m->settings.bios_path, chosen.c_str());
    // An explicit choice ends any proposed change still waiting for an answer.
    m->bios_proposed[0] = m->bios_previous[0] = '\0';
    m->bios_change_pending = 0;
    launcher_model_refresh_bios_status(m);
}

// Caches what the inspector says about a card for launcher_model_memcard_blocks_used. A readable
// but unformatted card ends up inspected and not valid.
void lm_inspect_memcard(LauncherModel *m, int card)
{
    if (!valid_card(m, card))
        return;
    // Reset first, so an empty path, a missing inspector or a failed read leaves the card marked
    // as not inspected.
    m->card_inspected[card] = m->card_valid[card] = 0;
    m->card_mask[card] = 0;
    const char *path = m->settings.memcard_path[card];
    if (!m->memcard_inspect || !path[0])
        return;
    KestalLauncherCMemcard summary;
    std::memset(&summary, 0, sizeof summary);
    if (!m->memcard_inspect(path, &summary))
        return;
    m->card_mask[card] = mask_of(summary);
    m->card_valid[card] = summary.formatted ? 1 : 0;
    m->card_inspected[card] = 1;
}

void launcher_model_set_memcard_path(LauncherModel *m, int card, const char *path)
{
    if (!valid_card(m, card))
        return;
    lm_copy(m->settings.memcard_path[card], path);
    m->card_fresh[card] = 0;
    lm_inspect_memcard(m, card);
}

// Zero and negative values both count as off here and become 1.
void launcher_model_toggle_memcard(LauncherModel *m, int card)
{
    if (valid_card(m, card))
        m->settings.memcard_enabled[card] = m->settings.memcard_enabled[card] > 0 ? 0 : 1;
}

// Takes the cached mask first, then 0 for a fresh card or a failed inspection, then the profile's
// inspector, and the sample mask last.
uint16_t launcher_model_memcard_blocks_used(const LauncherModel *m, int card)
{
    if (!valid_card(m, card))
        return 0;
    if (m->card_inspected[card])
        return m->card_mask[card];
    // With an inspector set, an uninspected card shows as empty instead of borrowing the sample
    // blocks.
    if (m->card_fresh[card] || m->memcard_inspect)
        return 0;
    // This inspector runs on every call; nothing is cached from it.
    if (m->profile && m->profile->card_inspector) {
        KestalLauncherCMemcard summary;
        std::memset(&summary, 0, sizeof summary);
        return m->profile->card_inspector(m->settings.memcard_path[card], &summary) ? mask_of(summary) : 0;
    }
    return kSampleMasks[card];
}

int launcher_model_new_memcard(LauncherModel *m, int card, const char *path)
{
    // An overlong path is refused, not cut, since a cut path would name another file than the one
    // formatted.
    if (!valid_card(m, card) || !path || !*path || std::strlen(path) >= LM_PATH)
        return 0;
    // Formatting comes before the settings change, so a failure leaves the slot with its old card.
    if (kestalui_memcard_format_file(path) != 0)
        return 0;
    launcher_model_set_memcard_path(m, card, path);
    // Must follow launcher_model_set_memcard_path, which clears this flag.
    m->card_fresh[card] = 1;
    return 1;
}

bool launcher_model_multitap_available(const LauncherModel *m)
{
    return m && m->player_count > 2 && system_profile_is_psx(m->profile);
}

// The stored setting counts only while the multitap is available, so it can survive a game that
// has no use for it.
bool launcher_model_multitap_enabled(const LauncherModel *m)
{
    return launcher_model_multitap_available(m) && m->settings.multitap;
}

void launcher_model_toggle_multitap(LauncherModel *m)
{
    if (!launcher_model_multitap_available(m))
        return;
    m->settings.multitap = m->settings.multitap ? 0 : 1;
    // Counted after the flip. With four players and the tap just turned off the count is 2, so
    // config_player 3 moves to 1 and still names a visible player.
    const int visible = launcher_model_visible_player_count(m);
    if (m->config_player >= visible)
        m->config_player = visible - 1;
}

int launcher_model_visible_player_count(const LauncherModel *m)
{
    if (!m)
        return 1;
    const int players = lm_clamp(m->player_count, 1, LM_PLAYERS);
    // Only PSX profiles hide players behind the tap; elsewhere the full clamped count shows.
    return players > 2 && system_profile_is_psx(m->profile) && !m->settings.multitap ? 2 : players;
}

bool launcher_model_multitap_analog_available(const LauncherModel *m)
{
    // Refused when default pad type 2 applies and the player cannot choose pad types.
    return launcher_model_multitap_available(m) && !(!m->offers.player_pad_types && m->default_pad_type == 2);
}

bool launcher_model_multitap_analog_enabled(const LauncherModel *m)
{
    return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog;
}

void launcher_model_toggle_multitap_analog(LauncherModel *m)
{
    if (launcher_model_multitap_analog_available(m))
        m->settings.multitap_analog = m->settings.multitap_analog ? 0 : 1;
}

bool launcher_model_virtual_stylus_available(const LauncherModel *m)
{
    return m && m->offers.virtual_stylus;
}

// Zero counts as on, so only a negative value turns an offered stylus off; the first toggle from 0
// therefore writes -1.
bool launcher_model_virtual_stylus_enabled(const LauncherModel *m)
{
    return launcher_model_virtual_stylus_available(m) && m->settings.virtual_stylus >= 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel *m)
{
    if (launcher_model_virtual_stylus_available(m))
        m->settings.virtual_stylus = m->settings.virtual_stylus >= 0 ? -1 : 1;
}

// Never more ports than visible players or LM_PAK_PORTS: pak_ports 4 with two visible players
// gives 2. A profile that follows players ignores pak_ports.
int launcher_model_pak_ports(const LauncherModel *m)
{
    if (!m)
        return 0;
    const int visible = launcher_model_visible_player_count(m);
    const int ports = m->profile && m->profile->pak_ports_follow_players
                          ? visible
                          : (m->pak_ports <= 0 ? 0 : std::min(visible, static_cast<int>(m->pak_ports)));
    return std::min(ports, static_cast<int>(LM_PAK_PORTS));
}

bool launcher_model_pak_layout(const LauncherModel *m)
{
    return m && m->pak_ports > 0;
}

// Checks against LM_PAK_PORTS and not the visible count, so ports hidden at the moment can be
// refreshed too.
void lm_refresh_tpak_info(LauncherModel *m, int port)
{
    if (!m || port < 0 || port >= LM_PAK_PORTS)
        return;
    // Cleared first, so a removed cart or a failed read does not keep the old cart's details.
    std::memset(&m->pak_info[port], 0, sizeof m->pak_info[port]);
    m->pak_info_valid[port] = 0;
    const char *cart = m->settings.transfer_pak_cart[port];
    const char *save = m->settings.transfer_pak_save[port];
    if (!m->cart_info || !cart[0])
        return;
    KestalLauncherCCartInfo info;
    std::memset(&info, 0, sizeof info);
    if (m->cart_info(cart, save[0] ? save : nullptr, &info)) {
        m->pak_info[port] = info;
        m->pak_info_valid[port] = 1;
    }
}

void launcher_model_set_tpak_rom(LauncherModel *m, int port, const char *path)
{
    if (!valid_port(m, port))
        return;
    lm_copy(m->settings.transfer_pak_cart[port], path);
    // Choosing a cart also turns the pak on, even after the player had turned it off; an empty
    // path leaves the flag alone.
    if (m->settings.transfer_pak_cart[port][0])
        m->settings.transfer_pak_enabled[port] = 1;
    lm_refresh_tpak_info(m, port);
}

void launcher_model_set_tpak_save(LauncherModel *m, int port, const char *path)
{
    if (!valid_port(m, port))
        return;
    lm_copy(m->settings.transfer_pak_save[port], path);
    // The save is passed to cart_info along with the cart, so a new save needs a new read.
    lm_refresh_tpak_info(m, port);
}

void launcher_model_clear_tpak(LauncherModel *m, int port)
{
    if (!valid_port(m, port))
        return;
    m->settings.transfer_pak_cart[port][0] = m->settings.transfer_pak_save[port][0] = '\0';
    // Zero means undecided, which reads as off while the cart path is empty.
    m->settings.transfer_pak_enabled[port] = 0;
    std::memset(&m->pak_info[port], 0, sizeof m->pak_info[port]);
    m->pak_info_valid[port] = 0;
}

bool launcher_model_tpak_enabled(const LauncherModel *m, int port)
{
    if (!valid_port(m, port))
        return false;
    const int32_t enabled = m->settings.transfer_pak_enabled[port];
    // Three states: positive is on, negative is off, and 0 follows whether a cart is set.
    return enabled > 0 || (enabled == 0 && m->settings.transfer_pak_cart[port][0]);
}

// Writes -1 or 1 and not 0, so the player's choice no longer depends on the cart path being
// filled.
void launcher_model_toggle_tpak(LauncherModel *m, int port)
{
    if (valid_port(m, port))
        m->settings.transfer_pak_enabled[port] = launcher_model_tpak_enabled(m, port) ? -1 : 1;
}
