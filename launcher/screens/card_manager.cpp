// The card manager's talk with the card service, its requests and its
// unsaved-changes guard.
#include "card_manager.h"

#include "card_picker.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace card_manager_ui {

namespace {

// The one state that every function here works on. Nothing in these functions locks it, so their
// callers have to share a thread.
State g_state;

// The service's strings may be null, and building a std::string from null is undefined.
std::string text_or_empty(const char *text)
{
    return text ? std::string(text) : std::string();
}

// The service is outside the program: counts are clamped to what its
// records can hold, so that nothing is read past them.
cardview::Save mirror_save(const KestalLauncherCCardSave &r)
{
    cardview::Save s;
    s.file = text_or_empty(r.file);
    s.title = text_or_empty(r.title);
    s.region = text_or_empty(r.region);
    s.game_id = text_or_empty(r.game_id);
    s.raw_title = text_or_empty(r.raw_title);
    s.size = r.size;
    s.blocks = r.blocks;
    const uint32_t frames = std::min<uint32_t>(r.icon_frames, KESTAL_CARD_ICON_FRAMES);
    for (uint32_t f = 0; f < frames; ++f) {
        std::array<uint32_t, KESTAL_CARD_ICON_PIXELS> icon;
        // Each frame is copied out whole, so the view keeps no pointer into the service's record.
        std::memcpy(icon.data(), r.icons[f], sizeof icon);
        s.icons.push_back(icon);
    }
    return s;
}

// Replaces everything in the view but the selection, which is an index and survives as long as it
// is in range.
void mirror(cardview::View &v, const KestalLauncherCCardState &st)
{
    v.path = text_or_empty(st.path);
    v.unavailable = text_or_empty(st.unavailable);
    v.loaded = st.loaded != 0;
    v.dirty = st.dirty != 0;
    v.writable = st.writable != 0;
    v.generation = st.generation;
    cardview::Card &c = v.card;
    // Emptied first, because messages and saves are appended below and would otherwise pile up
    // with each refresh.
    c = {};
    c.valid = st.valid != 0;
    c.structure_ok = st.structure_ok != 0;
    c.blocks_free = std::clamp<int32_t>(st.blocks_free, 0, KESTAL_CARD_BLOCKS);
    if (st.message && *st.message)
        c.messages.emplace_back(st.message);
    // Bit b stands for block b: a mask of 0x5 marks blocks 0 and 2 as used.
    for (int b = 0; b < KESTAL_CARD_BLOCKS; ++b)
        c.used[b] = (st.used_blocks >> b) & 1;
    // A null list counts as empty whatever save_count says.
    const uint64_t count = st.saves ? std::min<uint64_t>(st.save_count, KESTAL_CARD_BLOCKS) : 0;
    for (uint64_t i = 0; i < count; ++i)
        c.saves.push_back(mirror_save(st.saves[i]));
    // With three saves and the last selected (2), a refresh that finds two clears the selection.
    // An index still in range is kept, even if another save has moved into that place.
    if (v.selected >= static_cast<int>(c.saves.size()))
        v.selected = -1;
}

// A slot for which the service returns no state keeps its previous view.
void refresh_views()
{
    State &s = g_state;
    for (int slot = 0; slot < 2 && s.service; ++slot) {
        const KestalLauncherCCardState *st = s.api->get ? s.api->get(s.service, slot) : nullptr;
        if (!st)
            continue;
        const KestalLauncherCCardState copy = *st;
        mirror(s.cards[slot], copy);
    }
}

bool valid_slot(int slot)
{
    return slot == 0 || slot == 1;
}

// Must hold before selected is used as an index, since -1 stands for no selection.
bool selected_save(const cardview::View &v)
{
    return v.selected >= 0 && v.selected < static_cast<int>(v.card.saves.size());
}

// Runs fn; an error it raises becomes the notice. True when none did.
template <class Fn> bool noting(Fn &&fn)
{
    // Catches what derives from std::exception, which covers the errors command throws. On success
    // the notice is left to fn, so a message it sets stays.
    try {
        fn();
        return true;
    } catch (const std::exception &e) {
        g_state.notice = e.what();
        return false;
    }
}

void pick_noting(int kind, const std::string &path, std::function<void(const std::string &)> callback)
{
    noting([&] { pick(kind, path, std::move(callback)); });
}

// Clears the path and the follow-up, so that nothing from an earlier open request is carried into
// closing or leaving. The slot is not set, because continue_guard picks it for these actions.
void start_guard(int action)
{
    Guard &g = g_state.guard;
    g.action = action;
    g.path.clear();
    g.then = nullptr;
    g.shown = false;
}

} // namespace

State &state()
{
    return g_state;
}

// The requests and edits made here reach the service through this function. A refusal is thrown
// with the service's own message and leaves the views as they were; success refreshes both, since
// a copy changes the other slot too.
void command(int op, int slot, uint64_t value, int arg, const std::string &path, bool flag, uint64_t generation)
{
    State &s = g_state;
    if (!s.service || !s.api || !s.api->run)
        throw std::runtime_error("No card service");
    KestalLauncherCCardRequest r{};
    r.op = op;
    r.slot = slot;
    r.arg = arg;
    r.flag = flag ? 1 : 0;
    r.value = value;
    // kCurrentGeneration stands for the generation last mirrored for the slot. A caller acting on
    // something seen earlier passes that generation instead, so the request names the state the
    // player was looking at.
    r.generation = generation == kCurrentGeneration && valid_slot(slot) ? s.cards[slot].generation : generation;
    // Borrowed for the length of the call; path outlives it.
    r.path = path.c_str();
    char message[KESTAL_CARD_MESSAGE] = {};
    if (s.api->run(s.service, &r, message) == 0) {
        // The buffer was filled by the service, so the end is set here before it is read as a
        // string.
        message[KESTAL_CARD_MESSAGE - 1] = '\0';
        throw std::runtime_error(message);
    }
    refresh_views();
}

// The slot must be 0 or 1; it is used as an index unchecked. The old selection is dropped on
// success because its index belonged to the previous card.
bool load(int slot, const std::string &path)
{
    try {
        command(KESTAL_CARD_LOAD, slot, 0, 0, path, false, kCurrentGeneration);
        g_state.cards[slot].selected = -1;
        return true;
    } catch (const std::exception &e) {
        g_state.notice = e.what();
        cardview::View &v = g_state.cards[slot];
        // With no card in the slot, the view takes the path and the reason so the player sees what
        // failed. A card already loaded stays shown unchanged.
        if (!v.loaded) {
            v.unavailable = e.what();
            v.path = path;
        }
        return false;
    }
}

// An empty path saves to the card's own file, any other saves under that path. True means the
// service accepted it, which the guard relies on before going on.
bool save_now(int slot, const std::string &path)
{
    const int op = path.empty() ? KESTAL_CARD_SAVE : KESTAL_CARD_SAVE_AS;
    return noting([&] {
        command(op, slot, 0, 0, path, true, kCurrentGeneration);
        g_state.notice = "Memory Card " + std::to_string(slot + 1) + " saved. Backups verified.";
    });
}

void copy_entry(const cardview::Drag &drag, int target_slot)
{
    // The request's slot is the source and its arg the target. The drag's own generation is sent,
    // because its index refers to the list as it was then.
    noting([&] {
        command(KESTAL_CARD_COPY, drag.slot, static_cast<uint64_t>(drag.index), target_slot, "", false,
                drag.generation);
        g_state.notice = "Save copied to the other card draft. Use Save Card to write it.";
    });
}

// Closes the service before the reset, which would lose its handle. Drafts, prompts and a waiting
// guard go with the state without a question, so unsaved changes must be settled earlier;
// icon_clock alone is carried over.
void shutdown()
{
    State &s = g_state;
    if (s.service && s.api && s.api->close)
        s.api->close(s.service);
    const double clock = s.icon_clock;
    s = State{};
    s.icon_clock = clock;
}

// The version must match exactly, since the service's table and records are read by the layout
// this program was built with.
bool offered(const LauncherModel *m)
{
    return m && m->card_service && m->card_service->version == KESTAL_CARD_SERVICE_VERSION;
}

void open_manager(const LauncherModel *m)
{
    State &s = g_state;
    if (s.open || !offered(m) || m->offers.game_running)
        return;
    // Closing the manager leaves its service open, so the previous one is closed here before a new
    // one is asked for.
    shutdown();
    s.api = m->card_service;
    s.service = s.api->open ? s.api->open() : nullptr;
    if (!s.service) {
        s.api = nullptr;
        // Set after shutdown, which would have wiped it.
        s.notice = "Cannot create card service";
        return;
    }
    // The results are ignored on purpose of the flow: a card that fails to load shows its reason
    // in its view, and the manager opens all the same.
    load(0, m->settings.memcard_path[0]);
    load(1, m->settings.memcard_path[1]);
    s.open = true;
}

// ---- Requests ----

void request_open(int slot, std::function<void()> then)
{
    if (!valid_slot(slot))
        return;
    pick_noting(CARDPICK_OPEN_CARD, g_state.cards[slot].path,
                [slot, then = std::move(then)](const std::string &path) { request_replace(slot, NEXT_OPEN, path, then); });
}

// Records the replacement first and then either carries it out at once, for a clean slot, or
// leaves it waiting until one of the guard's buttons settles the unsaved draft.
void request_replace(int slot, int next, const std::string &path, std::function<void()> then)
{
    Guard &g = g_state.guard;
    g.action = next;
    g.slot = slot;
    g.path = path;
    g.then = std::move(then);
    g.shown = false;
    if (!g_state.cards[slot].dirty)
        continue_guard();
}

// Takes the waiting action as far as it can go. The dialog's buttons call it again after each save
// or discard, so it has to be callable repeatedly and does nothing once the action is NEXT_NONE.
void continue_guard()
{
    State &s = g_state;
    Guard &g = s.guard;
    if (g.action == NEXT_CLOSE || g.action == NEXT_EXIT) {
        // Closing and leaving need both cards clean. With both dirty, the guard first names slot
        // 0; once that is saved or discarded, the next call names slot 1, and the one after that
        // closes.
        if (!s.cards[0].dirty && !s.cards[1].dirty) {
            if (g.action == NEXT_EXIT)
                s.exit_ready = true;
            s.open = false;
            s.details = false;
            g.action = NEXT_NONE;
            return;
        }
        g.slot = s.cards[0].dirty ? 0 : 1;
        return;
    }
    if (g.action != NEXT_OPEN && g.action != NEXT_RELOAD)
        return;
    if (!load(g.slot, g.path)) {
        // The notice tells of the failure; a clean draft has nothing to
        // ask about, a dirty one keeps the dialog so the player can choose
        // again.
        if (!s.cards[g.slot].dirty)
            g.action = NEXT_NONE;
        return;
    }
    // The action is cleared and the follow-up moved out before it runs, because it may start a
    // guard of its own, which clearing afterwards would wipe out.
    g.action = NEXT_NONE;
    std::function<void()> then = std::move(g.then);
    g.then = nullptr;
    if (then)
        then();
}

// Writes nothing itself: it fills in the prompt that confirm_save acts on. Save As asks for the
// path first and then goes through the same prompt.
void request_save(int slot, bool as)
{
    const auto prompt = [slot](const std::string &path) {
        SavePrompt &p = g_state.save_prompt;
        p.request = true;
        p.shown = false;
        p.slot = slot;
        // Remembered so that confirm_save can tell whether the draft changed while the question
        // was open.
        p.generation = g_state.cards[slot].generation;
        p.path = path;
    };
    if (!as)
        prompt("");
    else
        pick_noting(CARDPICK_SAVE_CARD_AS, g_state.cards[slot].path, prompt);
}

// Turns a save's file name into one path component: "../x" first becomes ".._x" and then "__x",
// giving "__x.mcs".
std::string export_name(const std::string &file)
{
    std::string name = file;
    for (size_t i = 0; i < name.size(); ++i) {
        // Read as unsigned, so that bytes of 0x80 and above do not count as negative and get
        // replaced as control characters.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
            name[i] = '_';
    }
    // Each replacement shortens the name by one, so the loop ends; "a...b" becomes "a_.b".
    for (size_t at; (at = name.find("..")) != std::string::npos;)
        name.replace(at, 2, "_");
    return name + ".mcs";
}

std::string folder_of(const std::string &path)
{
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

void request_export(int slot)
{
    const cardview::View &v = g_state.cards[slot];
    if (!selected_save(v))
        return;
    // The callback works from this copy and the index taken with it, so the export refers to the
    // save selected when it was asked for, even if the selection has moved since.
    const cardview::View copy = v;
    const int64_t index = v.selected;
    const std::string folder = folder_of(v.path);
    const std::string name = export_name(v.card.saves[index].file);
    // Without a folder the bare name is proposed; joining would put a slash in front and point at
    // the root.
    pick_noting(CARDPICK_EXPORT_SAVE, folder.empty() ? name : folder + "/" + name,
                [slot, index, copy](const std::string &path) {
                    command(KESTAL_CARD_EXPORT, slot, static_cast<uint64_t>(index), 0, path, false, copy.generation);
                    g_state.notice = "MCS exported. No card changed and no backup created.";
                });
}

void request_import(int slot)
{
    pick_noting(CARDPICK_IMPORT_SAVE, folder_of(g_state.cards[slot].path), [slot](const std::string &path) {
        // An import refers to no existing save, so it uses the generation current when the file
        // has been chosen, unlike the export above.
        command(KESTAL_CARD_IMPORT, slot, 0, 0, path, false, kCurrentGeneration);
        g_state.notice = "Save imported into the draft. Use Save Card to write changes.";
    });
}

// Copies the name and title into the prompt, so the question keeps naming the same save whatever
// happens to the view. The removal itself waits for confirm_delete.
void request_delete(int slot)
{
    const cardview::View &v = g_state.cards[slot];
    if (!selected_save(v))
        return;
    DeletePrompt &p = g_state.delete_prompt;
    p.request = true;
    p.shown = false;
    p.slot = slot;
    p.index = v.selected;
    p.generation = v.generation;
    p.file = v.card.saves[v.selected].file;
    p.title = v.card.saves[v.selected].title;
}

void copy_selected(LauncherModel *, int slot)
{
    const cardview::View &v = g_state.cards[slot];
    if (!selected_save(v))
        return;
    const cardview::Drag drag{slot, v.selected, v.generation};
    const int other = 1 - slot;
    // An empty target slot needs a card first, so the copy is handed on as the follow-up and runs
    // after that card has loaded. The drag is captured by value because this function has returned
    // by then.
    if (g_state.cards[other].loaded)
        copy_entry(drag, other);
    else
        request_open(other, [drag, other] { copy_entry(drag, other); });
}

// ---- Dialog buttons ----

void guard_keep_editing()
{
    g_state.guard.action = NEXT_NONE;
    g_state.guard.shown = false;
}

void guard_discard()
{
    // Taken before continue_guard runs, which may point the guard at the other slot.
    const int slot = g_state.guard.slot;
    noting([&] {
        command(KESTAL_CARD_DISCARD, slot, 0, 0, "", true, kCurrentGeneration);
        g_state.cards[slot].selected = -1;
        // Reached only if the discard succeeded; otherwise the error becomes the notice and the
        // action keeps waiting.
        continue_guard();
    });
}

void guard_save_and_continue()
{
    // After a failed save the action stays pending, so the draft is not replaced or closed.
    if (save_now(g_state.guard.slot, ""))
        continue_guard();
}

void guard_save_as_and_continue()
{
    // Held from the moment of the click, so the chosen path goes to the card the question was
    // about.
    const int slot = g_state.guard.slot;
    pick_noting(CARDPICK_SAVE_CARD_AS, g_state.cards[slot].path, [slot](const std::string &path) {
        if (save_now(slot, path))
            continue_guard();
    });
}

void confirm_save()
{
    SavePrompt &p = g_state.save_prompt;
    // If the prompt was opened at generation 7 and the draft is now at 8, the player has not seen
    // what would be written, so the save is refused with a notice.
    if (p.request && p.generation == g_state.cards[p.slot].generation)
        save_now(p.slot, p.path);
    else if (p.request)
        g_state.notice = "Draft changed after confirmation was opened; review and save again.";
    p.request = false;
}

void confirm_delete()
{
    DeletePrompt &p = g_state.delete_prompt;
    // The stored index means something only within its generation; after a change it could name
    // another save. The same generation goes to the service with the request.
    if (p.request && valid_slot(p.slot) && p.generation == g_state.cards[p.slot].generation) {
        noting([&] {
            command(KESTAL_CARD_DELETE, p.slot, static_cast<uint64_t>(p.index), 0, "", true, p.generation);
            g_state.notice = "Save removed from the draft. Use Save Card to write changes.";
        });
    } else if (p.request) {
        g_state.notice = "Save selection changed; select it again";
    }
    // The prompt is used up whatever the outcome, so a second confirmation cannot repeat the
    // removal.
    p.request = false;
}

// With both cards clean this closes at once; otherwise it leaves the guard waiting on the first
// dirty one.
void close_manager()
{
    start_guard(NEXT_CLOSE);
    continue_guard();
}

bool has_unsaved_changes()
{
    return g_state.cards[0].dirty || g_state.cards[1].dirty;
}

// True means the exit is held back. The manager is opened so the question can be seen, and
// exit_ready is set by continue_guard once both cards are clean.
bool intercept_exit()
{
    if (!has_unsaved_changes())
        return false;
    start_guard(NEXT_EXIT);
    g_state.open = true;
    continue_guard();
    return true;
}

} // namespace card_manager_ui
