// The setup wizard's BIOS and disc page and the play gate: BIOS proposals
// that a generate or BIOS-prepare job commits or reverts, the sidecars that
// carry the setup choice, and the predicates the pages enable their
// buttons by.
#include "launcher_model.h"
#include "lm_text.h"
#include "core/base/text_compare.h"

#include <cstring>
#include <filesystem>
#include <string>

namespace {

// A joined list longer than this makes disc_text give up on the set and store the single image
// path instead.
constexpr size_t kDiscTextLimit = 4158;
constexpr size_t kRelaunchFolderLimit = 1023;
constexpr const char *kNeedsGenerate =
    "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS).";

// A rom_size text of "--" counts as no readable image here, so a selected path alone is not
// enough.
bool image_ready(const LauncherModel *m)
{
    return m->rom_selected && m->rom_path[0] && std::strcmp(m->rom_size, "--") != 0;
}

bool disc_based(const LauncherModel *m)
{
    return m->profile && m->profile->disc_based;
}

// Verdicts 0 and 3 refuse a disc. Other values pass this test, but the mods and netplay predicates
// below are stricter and ask for exactly 1.
bool disc_refused(const LauncherModel *m)
{
    return disc_based(m) && (m->disc_verdict == 0 || m->disc_verdict == 3);
}

bool has_prepare(const LauncherModel *m)
{
    return m->setup.prepare_disc || m->setup.prepare_generate;
}

// Returns one of its two arguments, not a copy, so the result lives no longer than the string it
// came from.
const char *text_or(const char *text, const char *fallback)
{
    return text && *text ? text : fallback;
}

// A disc of the set: the player's path, else the host's.
const char *disc_path_at(const LauncherModel *m, int slot)
{
    if (m->disc_user_path[slot][0])
        return m->disc_user_path[slot];
    return m->discs && m->discs[slot].path ? m->discs[slot].path : "";
}

// The disc text of the sidecar: the set's paths one per line, or the image
// when the set is too long or none of its discs opens.
std::string disc_text(const LauncherModel *m)
{
    // With fewer than two discs there is no set, and the image path is the whole text.
    if (m->disc_count < 2)
        return m->rom_path;
    std::string text;
    bool any_opens = false;
    for (int slot = 0; slot < m->disc_count; ++slot) {
        const char *path = disc_path_at(m, slot);
        // One path the sidecar cannot hold drops the entire set, so a partial list is never
        // written.
        if (!lm_sidecar_can_hold("disc.cfg", path))
            return m->rom_path;
        // Once one disc has opened, the short circuit skips the file test for the later slots.
        any_opens = any_opens || lm_file_opens(path);
        // The newline goes before every path but the first: discs a, b and c give "a\nb\nc", with
        // no trailing newline.
        text += (slot ? "\n" : "") + std::string(path);
        if (text.size() > kDiscTextLimit)
            return m->rom_path;
    }
    return any_opens ? text : std::string(m->rom_path);
}

// The three files are judged separately: a path that one sidecar cannot hold leaves that file
// unwritten while the others are still saved.
void write_sidecars_in(const char *folder, const char *image, const std::string &discs, const char *bios)
{
    if (lm_sidecar_can_hold("rom.cfg", image))
        lm_write_sidecar_in_dir(folder, "rom.cfg", image);
    // A set's paths were each checked as its text was made.
    if (discs != image || lm_sidecar_can_hold("disc.cfg", image))
        lm_write_sidecar_in_dir(folder, "disc.cfg", discs.c_str());
    if (lm_sidecar_can_hold("bios.cfg", bios))
        lm_write_sidecar_in_dir(folder, "bios.cfg", bios);
}

// The folder of the relaunch path, when there is one and it fits.
std::string relaunch_folder(const LauncherModel *m)
{
    // A path without a separator gives an empty result, and the caller then skips this folder.
    // "/opt/game/run" has its last separator at index 9 and gives "/opt/game"; "/run" has it at
    // index 0 and gives "/", since cutting there would leave nothing.
    const std::string path = m->job.relaunch_path;
    const size_t cut = path.find_last_of("/\\");
    if (path.empty() || cut == std::string::npos || cut > kRelaunchFolderLimit)
        return {};
    return cut == 0 ? "/" : path.substr(0, cut);
}

// A set goes to persist_setup_discs when the host offers it. Otherwise persist_setup gets the
// image path alone, also for a set. The path pointers lead into the model's own storage or the
// host's disc table, and the array holding them ends with this call.
void hand_to_host(const LauncherModel *m, const char *image, const char *bios)
{
    const LauncherSetupHooks &h = m->setup;
    if (m->disc_count >= 2 && h.persist_setup_discs) {
        // The array has LM_DISCS entries, so the count is capped to it.
        const int count = m->disc_count < LM_DISCS ? m->disc_count : LM_DISCS;
        const char *paths[LM_DISCS] = {};
        for (int slot = 0; slot < count; ++slot)
            paths[slot] = disc_path_at(m, slot);
        h.persist_setup_discs(h.persist_setup_user, paths, count, bios);
    } else if (h.persist_setup) {
        h.persist_setup(h.persist_setup_user, image, bios);
    }
}

// Both flags can be set at once; launcher_model_request_bios_path then lets needs_preparing win,
// so the BIOS goes through a job before it is accepted.
struct BiosVerdict {
    bool usable = false;
    bool needs_preparing = false;
    std::string message;
};

// Asks the host's verifier about path; false when there is none.
bool verify_bios(const LauncherModel *m, const char *path, BiosVerdict &out)
{
    KestalLauncherCBiosVerify v;
    // Zeroed so that fields the verifier leaves alone read as "no" and as an empty message.
    std::memset(&v, 0, sizeof v);
    int answered;
    // The verifier that takes user data is preferred; it is also told the selected image, or ""
    // when none is selected.
    if (m->bios_verify_with_user)
        answered = m->bios_verify_with_user(m->bios_verify_user, path, m->rom_selected ? m->rom_path : "", &v);
    else if (m->bios_verify)
        answered = m->bios_verify(path, &v);
    else
        return false;
    if (!answered) {
        out.message = "BIOS verification failed.";
        // A verifier that gives no answer leaves usable false, but a non-empty path is still
        // offered for preparing rather than rejected outright.
        out.needs_preparing = *path != '\0';
        return true;
    }
    out.usable = v.ok || v.handled_elsewhere;
    out.needs_preparing = v.prepare_offered != 0;
    // The length is bounded by the array, so a message that fills it without a terminator is still
    // read correctly.
    out.message.assign(v.message, strnlen(v.message, sizeof v.message));
    return true;
}

// The direct way in, for a BIOS that needs no job: the path becomes the setting, any older
// proposal is dropped and the choice is saved at once. apply_pending, by contrast, saves nothing.
void accept_bios(LauncherModel *m, const char *path)
{
    lm_copy(m->settings.bios_path, path);
    m->bios_change_pending = 0;
    m->bios_previous[0] = m->bios_proposed[0] = '\0';
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

// Makes the proposal the active setting but leaves it uncommitted. The caller must have filled
// bios_previous first, because a revert copies that back.
void apply_pending(LauncherModel *m)
{
    lm_copy(m->settings.bios_path, m->bios_proposed);
    m->bios_change_pending = 1;
    launcher_model_refresh_bios_status(m);
}

void open_wizard(LauncherModel *m, int page)
{
    m->wizard.open = 1;
    m->wizard.page = page;
}

// Tells whether a flow that cannot go on should lead back into the wizard.
bool from_wizard_or_required(const LauncherModel *m)
{
    return m->wizard.bios_from_wizard || m->setup.setup_required;
}

// The four preconditions of a BIOS regeneration.
bool regen_applies(const LauncherModel *m)
{
    return m && m->offers.setup_hooks && launcher_model_bios_applies(m) && m->settings.bios_path[0] &&
           m->bios_needs_prepare;
}

} // namespace

// Saves the choice beside up to three locations and then tells the host. When the host persists
// the setup itself, the files are skipped but its callback still runs.
void lm_persist_setup_sidecars(LauncherModel *m)
{
    if (!m)
        return;
    const char *image = m->rom_path;
    // Where no BIOS applies, an empty path is saved instead of whatever the settings still hold.
    const char *bios = launcher_model_bios_applies(m) ? m->settings.bios_path : "";
    if (!m->setup.host_persists_setup) {
        const std::string discs = disc_text(m);
        write_sidecars_in(nullptr, image, discs, bios);
        const std::string program = lm_program_folder();
        if (!program.empty())
            write_sidecars_in(program.c_str(), image, discs, bios);
        // A build may put the program in another folder. finish_build stores the relaunch path
        // before calling here, so the restarted program finds its sidecars next to it.
        const std::string relaunch = relaunch_folder(m);
        if (!relaunch.empty())
            write_sidecars_in(relaunch.c_str(), image, discs, bios);
    }
    hand_to_host(m, image, bios);
}

// An empty or null path means going back to OpenBIOS. Other paths end in one of four ways:
// accepted and saved, refused with a prompt, held for the confirmation, or applied as pending
// inside the wizard.
void launcher_model_request_bios_path(LauncherModel *m, const char *path)
{
    if (!m)
        return;
    std::string chosen = path ? path : "";
    if (!chosen.empty()) {
        std::error_code ec;
        // Made absolute so that the saved path does not depend on the working folder; if that
        // fails, the path stays as given.
        const std::string full = std::filesystem::absolute(chosen, ec).string();
        if (!ec)
            chosen = full;
        if (chosen.size() >= LM_PATH)
            chosen.resize(LM_PATH - 1);
    }
    // Nothing is verified, saved or prompted when the choice would not change the setting.
    if ((chosen.empty() && !m->settings.bios_path[0]) || text_same_ci(chosen.c_str(), m->settings.bios_path))
        return;
    // Without a verifier there is nothing to object, so the path counts as usable.
    BiosVerdict v;
    if (!verify_bios(m, chosen.c_str(), v))
        v.usable = true;
    // The empty choice is accepted whatever the verifier said about it.
    if (chosen.empty() || (v.usable && !v.needs_preparing)) {
        accept_bios(m, chosen.c_str());
        return;
    }
    // The setting keeps its old path here; just the message and the error prompt change.
    if (!v.needs_preparing) {
        lm_copy(m->bios_message, text_or(v.message.c_str(), "That file is not a usable BIOS."));
        m->wizard.bios_error_prompt = 1;
        return;
    }
    lm_copy(m->bios_proposed, chosen.c_str());
    // Kept in a local string because the status refresh in apply_pending can leave bios_message
    // empty, and the last lines then put it back.
    const std::string message = text_or(v.message.c_str(), kNeedsGenerate);
    lm_copy(m->bios_message, message.c_str());
    // Outside the wizard the proposal merely waits: the setting changes when
    // launcher_model_bios_confirm_accept runs.
    if (!m->wizard.open) {
        m->wizard.regen_confirm = 1;
        return;
    }
    // Saved for the first pending pick only. With A in the settings, picking B and then C keeps A
    // as the previous path, so a revert returns to A and not to the uncommitted B.
    if (!m->bios_change_pending)
        lm_copy(m->bios_previous, m->settings.bios_path);
    apply_pending(m);
    if (!m->bios_message[0])
        lm_copy(m->bios_message, message.c_str());
}

void launcher_model_bios_confirm_accept(LauncherModel *m)
{
    if (!m || m->job.running)
        return;
    m->wizard.regen_confirm = 0;
    lm_copy(m->bios_previous, m->settings.bios_path);
    apply_pending(m);
    lm_bios_kick_generate(m);
}

void launcher_model_bios_confirm_cancel(LauncherModel *m)
{
    if (!m)
        return;
    // The setting was never touched while the prompt was up, so dropping the proposal is enough.
    m->wizard.regen_confirm = 0;
    m->bios_proposed[0] = '\0';
    if (m->wizard.bios_from_wizard) {
        m->wizard.bios_from_wizard = 0;
        m->wizard.open = 1;
    }
    launcher_model_refresh_bios_status(m);
}

// Does nothing without a pending change, so job handlers can call it after any success.
void lm_bios_commit_pending(LauncherModel *m)
{
    if (!m || !m->bios_change_pending)
        return;
    m->bios_change_pending = 0;
    m->bios_previous[0] = m->bios_proposed[0] = '\0';
    lm_persist_setup_sidecars(m);
}

void lm_bios_revert_uncommitted(LauncherModel *m)
{
    if (!m || !m->bios_change_pending)
        return;
    lm_copy(m->settings.bios_path, m->bios_previous);
    m->bios_change_pending = 0;
    m->bios_previous[0] = m->bios_proposed[0] = '\0';
    launcher_model_refresh_bios_status(m);
    // Saved again because launcher_model_start_prepare_disc writes the sidecars with the pending
    // path before its job runs; without this they would still name the failed BIOS.
    lm_persist_setup_sidecars(m);
}

// Takes the first route that is possible: the host's BIOS-prepare job, then the toolchain page if
// tools are missing, then a disc prepare, and otherwise the disc page. Routes that start a job
// leave a pending change for the job's end to commit or revert.
void lm_bios_kick_generate(LauncherModel *m)
{
    if (!m || m->job.running)
        return;
    LauncherWizard &w = m->wizard;
    if (!m->offers.setup_hooks) {
        lm_bios_revert_uncommitted(m);
        w.bios_from_wizard = 0;
        return;
    }
    w.open = w.regen_confirm = w.bios_play_prompt = 0;
    // This job needs neither a disc nor the toolchain check, so it comes before both.
    if (m->setup.bios_prepare && m->settings.bios_path[0]) {
        launcher_model_begin_bios_prepare(m);
        return;
    }
    if (m->setup.offers_toolchain) {
        // Asked again here because the stored flag may be older than the tools; a "no" does not
        // clear the flag.
        if (m->setup.toolchain_ready && m->setup.toolchain_ready())
            w.toolchain_done = 1;
        if (!w.toolchain_done) {
            if (from_wizard_or_required(m)) {
                // The pending BIOS is kept while the tools are installed: finish_toolchain neither
                // commits nor reverts it.
                open_wizard(m, 0);
                w.bios_from_wizard = 0;
            } else {
                w.bios_from_wizard = 0;
                if (!w.open)
                    lm_bios_revert_uncommitted(m);
            }
            return;
        }
    }
    if (m->rom_selected && m->rom_path[0] && has_prepare(m)) {
        lm_persist_setup_sidecars(m);
        launcher_model_start_prepare_disc(m, m->rom_path);
        return;
    }
    // No image or no prepare callback means no job will settle the change, so it is undone before
    // the disc page opens.
    lm_bios_revert_uncommitted(m);
    if (from_wizard_or_required(m)) {
        open_wizard(m, 1);
        w.bios_from_wizard = 0;
    } else {
        w.bios_from_wizard = 0;
        if (!w.open)
            open_wizard(m, 1);
    }
}

void launcher_model_bios_play_prompt(LauncherModel *m)
{
    if (m)
        m->wizard.bios_play_prompt = 1;
}

void launcher_model_bios_play_use_openbios(LauncherModel *m)
{
    if (!m)
        return;
    m->wizard.bios_play_prompt = 0;
    launcher_model_request_bios_path(m, "");
}

void launcher_model_bios_play_generate(LauncherModel *m)
{
    if (!m || m->job.running)
        return;
    m->wizard.bios_play_prompt = 0;
    lm_bios_kick_generate(m);
}

void launcher_model_bios_play_cancel(LauncherModel *m)
{
    if (m)
        m->wizard.bios_play_prompt = 0;
}

bool launcher_model_bios_blocks_play(const LauncherModel *m)
{
    // A job, a missing image or a refused disc is not a BIOS matter and gives false, although
    // launcher_model_can_launch still refuses those cases. An empty BIOS path does not block
    // either.
    if (!m || !launcher_model_bios_applies(m) || m->job.running || !m->rom_selected ||
        std::strcmp(m->rom_size, "--") == 0 || disc_refused(m) || !m->settings.bios_path[0])
        return false;
    if (m->bios_needs_prepare)
        return true;
    // Read through a pointer at each call, so a later change of the value counts. It comes after
    // the prepare test and cannot silence that one.
    if (m->openbios_note_suppressor && *m->openbios_note_suppressor)
        return false;
    return !m->bios_ok;
}

// Verdict 3 is refused for play, but with a generate callback such a disc can be the source of a
// new title.
bool launcher_model_setup_new_title_disc(const LauncherModel *m)
{
    return m && m->offers.setup_hooks && m->setup.prepare_generate && m->rom_selected && m->disc_verdict == 3;
}

bool launcher_model_setup_media_confirm_only(const LauncherModel *m)
{
    return m && m->offers.setup_hooks && !m->setup.setup_required && has_prepare(m) &&
           !launcher_model_setup_new_title_disc(m);
}

bool launcher_model_setup_needs_bios_regen(const LauncherModel *m)
{
    return m && m->offers.setup_hooks && launcher_model_bios_applies(m) && m->settings.bios_path[0] &&
           m->bios_needs_prepare;
}

bool launcher_model_bios_prepare_available(const LauncherModel *m)
{
    return m && m->offers.setup_hooks && m->setup.bios_prepare;
}

// Slots 0 to 2 of the host's texts are title, note and button; the job itself uses 3 while running
// and 4 when done.
const char *launcher_model_bios_prepare_title(const LauncherModel *m)
{
    return text_or(m ? m->setup.bios_prepare_texts[0] : nullptr, "Prepare this BIOS");
}

const char *launcher_model_bios_prepare_note(const LauncherModel *m)
{
    return text_or(m ? m->setup.bios_prepare_texts[1] : nullptr,
                   "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on "
                   "this machine, once; no disc or rebuild is needed. Or switch back to OpenBIOS to play now.");
}

const char *launcher_model_bios_prepare_button(const LauncherModel *m)
{
    return text_or(m ? m->setup.bios_prepare_texts[2] : nullptr, "Prepare BIOS");
}

// Returns the first obstacle in order, as text for the user. Null also comes back when no
// regeneration applies, so a caller must not take null alone as permission;
// launcher_model_can_start_bios_regen tests both.
const char *launcher_model_setup_bios_regen_blocker(const LauncherModel *m)
{
    if (!regen_applies(m))
        return nullptr;
    if (m->job.running)
        return "Wait for the current job to finish";
    // The BIOS-prepare job works from the BIOS file, so the disc checks below do not concern it.
    if (m->setup.bios_prepare)
        return nullptr;
    if (!has_prepare(m))
        return "Generate is unavailable (project/SDK not found)";
    if (!image_ready(m))
        return "Select a disc image first";
    if (m->disc_count >= 2 && launcher_model_discs_ready_count(m) < m->disc_count)
        return "Locate every disc of the set first";
    if (disc_refused(m))
        return "Disc image not accepted";
    return nullptr;
}

bool launcher_model_can_start_bios_regen(const LauncherModel *m)
{
    return regen_applies(m) && !launcher_model_setup_bios_regen_blocker(m);
}

void launcher_model_setup_start_bios_regen(LauncherModel *m)
{
    if (!launcher_model_can_start_bios_regen(m))
        return;
    // Noted before the kick, which closes the wizard; the job's end uses the flag to reopen it.
    if (m->wizard.open)
        m->wizard.bios_from_wizard = 1;
    lm_bios_kick_generate(m);
}

bool launcher_model_can_finish_setup(const LauncherModel *m)
{
    if (!m || m->job.running || !m->rom_selected || !m->rom_path[0])
        return false;
    if (launcher_model_bios_applies(m) && !m->bios_ok)
        return false;
    // Stricter than disc_text: each disc of the set must open, not just one.
    if (m->disc_count >= 2)
        for (int slot = 0; slot < m->disc_count; ++slot)
            if (!lm_file_opens(disc_path_at(m, slot)))
                return false;
    // A required setup is finished by a successful job, not by valid choices alone.
    if (m->setup.setup_required && !m->job.result_ready)
        return false;
    if (disc_based(m) && (disc_refused(m) || (m->offers.netplay && !m->disc_content_ok)))
        return false;
    return true;
}

void launcher_model_finish_setup(LauncherModel *m)
{
    if (!launcher_model_can_finish_setup(m))
        return;
    lm_persist_setup_sidecars(m);
    m->wizard.open = 0;
    m->job.status[0] = m->job.error[0] = '\0';
}

bool launcher_model_setup_offered(const LauncherModel *m)
{
    return m && m->offers.setup_hooks;
}

void launcher_model_open_setup(LauncherModel *m)
{
    if (!launcher_model_setup_offered(m))
        return;
    // Page 0 is the toolchain page and page 1 the BIOS and disc page.
    open_wizard(m, m->setup.offers_toolchain && !m->wizard.toolchain_done ? 0 : 1);
}

bool launcher_model_can_open_mods(const LauncherModel *m)
{
    if (!m || m->handoff_request || m->job.running)
        return false;
    return !disc_based(m) || (m->rom_selected && m->rom_path[0] && m->disc_verdict == 1);
}

bool launcher_model_can_launch(const LauncherModel *m)
{
    if (!m || !m->rom_selected || std::strcmp(m->rom_size, "--") == 0 || m->job.running)
        return false;
    if (m->offers.rom_patch && m->settings.rom_patch_enabled && !m->settings.rom_patch_path[0])
        return false;
    if (disc_based(m)) {
        if (disc_refused(m))
            return false;
    } else {
        // An image must be verified only when there is something to check it against. With no
        // fingerprint and no accepted dump, an unverified image may launch.
        bool accepted_dump = false;
        for (int i = 0; i < m->known_dump_count; ++i)
            accepted_dump = accepted_dump || m->known_dumps[i].accepted;
        if ((launcher_model_rom_has_fingerprint(m) || accepted_dump) && m->rom_status != LM_ROM_VERIFIED)
            return false;
    }
    return !launcher_model_bios_applies(m) || m->bios_ok;
}

// Netplay also needs a recorded hash and accepted content for a disc, so a disc that can launch
// may still fail here. Titles that are not disc based pass.
bool launcher_model_netplay_disc_ok(const LauncherModel *m)
{
    if (!m || !m->offers.netplay)
        return false;
    return !disc_based(m) ||
           (m->rom_selected && m->disc_verdict == 1 && m->disc_content_ok != 0 && m->disc_sha256[0]);
}
