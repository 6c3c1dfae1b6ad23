// The card manager's file requests and the dialogs they show.
#include "card_picker.h"

#include "card_manager.h"
#include "launcher_pick.h"
#include "launcher_pickers.h"

#include <sys/stat.h>

#include <stdexcept>

namespace cardpicker {

// The dialogs use a filter's first entry: filter_patterns and the dialog label both read front(),
// so the patterns a request needs belong there.
const Filter card_filter = {{"PS1 memory cards", "*.mcd;*.mcr;*.mc;*.srm"}, {"All files", "*.*"}};
const Filter save_filter = {{"PS1 single saves", "*.mcs"}, {"All files", "*.*"}};

namespace {

// What sets one kind's dialog apart. The filter points at a namespace constant, so a Dialog copied
// from here can keep the pointer.
struct KindInfo {
    bool save;
    const char *title;
    const Filter *filter;
    const char *extension;
};

// The default case serves CARDPICK_OPEN_CARD and any unknown code, so an unexpected kind gets an
// open dialog and not a save dialog.
KindInfo kind_info(Kind kind)
{
    switch (kind) {
    case CARDPICK_SAVE_CARD_AS:
        return {true, "Save Card As", &card_filter, "mcd"};
    case CARDPICK_EXPORT_SAVE:
        return {true, "Export PS1 save", &save_filter, "mcs"};
    case CARDPICK_IMPORT_SAVE:
        return {false, "Import PS1 save", &save_filter, "mcs"};
    default:
        return {false, "Open Card", &card_filter, "mcd"};
    }
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). For "é", C3 counts and A9
// does not, giving 1.
size_t utf8_characters(const std::string &text)
{
    size_t n = 0;
    for (const char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// False for an empty path and whenever stat fails, so a path that does not exist yet is treated as
// a file name.
bool is_folder(const std::string &path)
{
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The dot must lie in the last component and not be its first character. "/a/b.mcd" has slash 2
// and dot 4, so it passes; "/a/.mcd" (dot 3) and "/a.b/card" (dot 2, slash 4) do not.
bool has_extension(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

// The desktop's dialog, offering the filter's first entry; a save without
// an extension takes the default one.
bool desktop_dialog(const Dialog &d, std::string *chosen)
{
    const std::vector<std::string> patterns = filter_patterns(*d.filter);
    // These pointers refer to the strings in patterns, which must stay unchanged until the dialog
    // returns.
    std::vector<const char *> list;
    for (const std::string &p : patterns)
        list.push_back(p.c_str());
    // A name is already a full path and wins over the folder; a folder alone gets a trailing slash
    // so that it does not read as a file name.
    const std::string start = !d.name.empty() ? d.name : d.folder.empty() ? std::string() : d.folder + "/";
    std::vector<char> out(kMaxName * 2 + 2, '\0');
    const int rc = launcher_try_pick_path(d.save ? 1 : 0, d.title.c_str(), start.c_str(), list.data(),
                                          static_cast<int>(list.size()), d.filter->front().first.c_str(), out.data(),
                                          out.size());
    // Cancel and failure both end here with chosen untouched; choose tells them apart by the error
    // code.
    if (rc != 1)
        return false;
    *chosen = out.data();
    if (d.save && !has_extension(*chosen))
        *chosen += "." + d.default_extension;
    return true;
}

} // namespace

// Needs a filter with at least one entry. Empty pieces between separators are dropped.
std::vector<std::string> filter_patterns(const Filter &filter)
{
    std::vector<std::string> out;
    const std::string &list = filter.front().second;
    // For "*.mcd;*.mcr" the first end is 5 and at becomes 6; the next find fails, end is clamped
    // to 11, and at becomes 12, which stops the loop.
    for (size_t at = 0; at <= list.size();) {
        const size_t end = std::min(list.find(';', at), list.size());
        if (end > at)
            out.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

Dialog dialog_for(const Request &r)
{
    const KindInfo k = kind_info(r.kind);
    Dialog d;
    d.save = k.save;
    d.title = k.title;
    d.filter = k.filter;
    d.default_extension = k.extension;
    // A folder request leaves the name empty, so the dialog starts in the folder with no file
    // suggested.
    if (is_folder(r.path)) {
        d.folder = r.path;
        return d;
    }
    d.folder = card_manager_ui::folder_of(r.path);
    // An overlong path loses its name but keeps its folder, so the dialog still opens near the
    // requested place.
    if (utf8_characters(r.path) <= kMaxName)
        d.name = r.path;
    return d;
}

bool desktop_available()
{
    return launcher_native_file_picker_available() != 0;
}

// Three outcomes: a path, an error, or both empty for a cancel. Passing both functions runs this
// logic without the desktop.
Result choose(const Request &request, DialogFn dialog, ErrorCodeFn error_code)
{
    if (!dialog)
        dialog = desktop_dialog;
    if (!error_code)
        error_code = [] { return launcher_picker_last_error(); };
    Result r;
    std::string chosen;
    if (dialog(dialog_for(request), &chosen)) {
        r.path = chosen;
        return r;
    }
    // Asked only after the dialog returned false, since a zero code then means a cancel.
    if (const int code = error_code(); code != 0)
        r.error = "The file dialog failed (code " + std::to_string(code) + "). No card was changed.";
    return r;
}

} // namespace cardpicker

namespace card_manager_ui {

namespace {

// Runs the callback with a chosen path; its error becomes the notice.
void deliver(const std::function<void(const std::string &)> &callback, const std::string &path)
{
    // An empty path stands for a cancel, so callbacks do not have to handle one.
    if (path.empty() || !callback)
        return;
    try {
        callback(path);
    } catch (const std::exception &e) {
        state().notice = e.what();
    }
}

// The built-in browser's form of the request, answering a later frame.
void browse(LauncherModel *m, const Picker &p)
{
    const cardpicker::Dialog d = cardpicker::dialog_for({p.kind, p.path});
    PickRequest r;
    r.kind = d.save ? PICK_SAVE : PICK_OPEN;
    r.title = d.title;
    r.filters = cardpicker::filter_patterns(*d.filter);
    r.filter_label = d.filter->front().first;
    r.start_path = d.name.empty() ? d.folder : d.name;
    // The callback is copied because the Picker is a local of dispatch_pick and is gone when the
    // browser answers. A null path becomes an empty one, which deliver ignores.
    r.on_pick = [callback = p.callback](const char *path) { deliver(callback, path ? path : ""); };
    ui_pick(m, std::move(r));
}

} // namespace

// Only records the request; dispatch_pick shows the dialog later.
void pick(int kind, const std::string &path, std::function<void(const std::string &)> callback)
{
    Picker &p = state().picker;
    // There is one slot. A second request throws before anything is written, so the first stays
    // intact.
    if (p.pending)
        throw std::runtime_error("A file selection is already pending");
    p.pending = true;
    p.kind = kind;
    p.path = path;
    p.callback = std::move(callback);
}

void dispatch_pick(LauncherModel *m)
{
    Picker &slot = state().picker;
    if (!slot.pending)
        return;
    // The slot is emptied before any dialog or callback runs, so a callback may call pick again
    // without hitting the pending check. The explicit reset is needed because moving a Picker does
    // not clear its pending flag.
    Picker p = std::move(slot);
    slot = Picker{};
    if (!cardpicker::desktop_available()) {
        browse(m, p);
        return;
    }
    finish_pick(p, cardpicker::choose({p.kind, p.path}));
}

void finish_pick(const Picker &p, const cardpicker::Result &r)
{
    if (!r.error.empty())
        state().notice = r.error;
    else
        deliver(p.callback, r.path);
}

} // namespace card_manager_ui
