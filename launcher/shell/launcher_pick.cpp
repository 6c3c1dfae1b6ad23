// The one dispatcher of file and folder requests and its thin builders.
#include "launcher_pick.h"

#include "builtin_picker.h"
#include "launcher_pickers.h"

#include <cstdlib>
#include <filesystem>
#include <utility>

// One buffer serves the desktop dialogs of all three kinds and is overwritten by the next request,
// so a callback that wants to keep the path has to copy it.
char g_pick_buf[PICK_BUFFER];
bool g_native_picker_failed = false;

namespace {

namespace fs = std::filesystem;

// The model records no BIOS pattern list of its own, so every BIOS request
// offers these.
const char *const kBiosPatterns[] = {"*.bin", "*.rom"};
constexpr const char *kBiosLabel = "BIOS image (.bin .rom)";

// The error_code overload makes a missing or unreadable path answer false instead of throwing. A
// folder also answers false.
bool names_regular_file(const char *path)
{
    std::error_code ec;
    return path && *path && fs::is_regular_file(fs::path(path), ec);
}

// Turns an empty string into the null that the desktop dialog functions are given for "no title",
// "no label" or "no start folder". The pointer borrows from text, so text must outlive its use.
const char *text_or_null(const std::string &text)
{
    return text.empty() ? nullptr : text.c_str();
}

const char *title_or(const char *title, const char *fallback)
{
    return title && *title ? title : fallback;
}

// The desktop dialog's answer: 1 chosen, 0 cancelled, anything else failed.
int run_native(const PickRequest &r)
{
    // These pointers borrow the strings in r.filters, which stay put for the whole call because r
    // is const and the dialog blocks until it is answered.
    std::vector<const char *> patterns;
    for (const std::string &p : r.filters)
        patterns.push_back(p.c_str());
    const char *const *list = patterns.empty() ? nullptr : patterns.data();
    const int count = static_cast<int>(patterns.size());
    const char *title = text_or_null(r.title), *label = text_or_null(r.filter_label);
    switch (r.kind) {
    case PICK_FOLDER:
        return launcher_try_pick_folder_in(title, text_or_null(r.start_path), g_pick_buf, sizeof g_pick_buf);
    case PICK_SAVE:
        return launcher_try_pick_save_file(title, list, count, label, g_pick_buf, sizeof g_pick_buf);
    case PICK_OPEN:
        return launcher_try_pick_file(title, list, count, label, g_pick_buf, sizeof g_pick_buf);
    // An unknown kind counts as a failure, which sends the request on to the launcher's own
    // browser in ui_pick.
    default:
        return -1;
    }
}

} // namespace

// The members start from their defaults, then the assignment below takes over the source's values,
// so both moves share one definition of what the source is left with.
PickRequest::PickRequest(PickRequest &&other) noexcept
{
    *this = std::move(other);
}

PickRequest &PickRequest::operator=(PickRequest &&other) noexcept
{
    // Without this test a self-move would exchange each member with its empty value and lose the
    // request.
    if (this == &other)
        return *this;
    kind = std::exchange(other.kind, PICK_OPEN);
    title = std::exchange(other.title, {});
    filters = std::exchange(other.filters, {});
    filter_label = std::exchange(other.filter_label, {});
    start_path = std::exchange(other.start_path, {});
    embedded = std::exchange(other.embedded, false);
    on_pick = std::exchange(other.on_pick, {});
    return *this;
}

// Decides who answers a request. run_native only reads it, so after a failed dialog the untouched
// request, callback included, can still be moved into the browser. A cancelled dialog is an answer
// and does not open the browser.
void ui_pick(LauncherModel *m, PickRequest request)
{
    if (!launcher_native_file_picker_available()) {
        open_builtin_picker(m, std::move(request));
        return;
    }
    const int rc = run_native(request);
    if (rc == 1 || rc == 0) {
        if (request.on_pick)
            request.on_pick(rc == 1 ? g_pick_buf : nullptr);
        return;
    }
    g_native_picker_failed = true;
    open_builtin_picker(m, std::move(request));
}

void ui_pick_file(LauncherModel *m, const char *title, std::vector<std::string> filters, const char *filter_label,
                  std::function<void(const char *)> on_pick)
{
    PickRequest r;
    r.kind = PICK_OPEN;
    // A std::string cannot be built from null, hence the empty string in its place.
    r.title = title ? title : "";
    r.filters = std::move(filters);
    r.filter_label = filter_label ? filter_label : "";
    r.on_pick = std::move(on_pick);
    ui_pick(m, std::move(r));
}

void ui_pick_folder(LauncherModel *m, const char *title, std::function<void(const char *)> on_pick)
{
    PickRequest r;
    r.kind = PICK_FOLDER;
    r.title = title ? title : "";
    r.on_pick = std::move(on_pick);
    ui_pick(m, std::move(r));
}

PickRequest rom_pick_request(LauncherModel *m, const char *title, const char *const *patterns, int count,
                             const char *filter_label, bool embedded)
{
    PickRequest r;
    r.kind = PICK_OPEN;
    r.title = title_or(title, "Select game file");
    // Null entries are skipped without ending the list: {"*.cue", null, "*.bin"} with count 3
    // gives two filters.
    for (int i = 0; patterns && i < count; ++i)
        if (patterns[i])
            r.filters.emplace_back(patterns[i]);
    r.filter_label = filter_label ? filter_label : "";
    const char *hint = std::getenv("KESTAL_DISC_HINT");
    // The image already selected wins over the environment's hint. A path that no longer names a
    // file is passed over, and with neither the start path stays empty.
    if (m && names_regular_file(launcher_model_rom_path(m)))
        r.start_path = launcher_model_rom_path(m);
    else if (names_regular_file(hint))
        r.start_path = hint;
    r.embedded = embedded;
    return r;
}

void request_rom_picker(LauncherModel *m, const char *title, const char *const *patterns, int count,
                        const char *filter_label, bool embedded)
{
    PickRequest r = rom_pick_request(m, title, patterns, count, filter_label, embedded);
    // The callback keeps the bare model pointer and may run on a later frame, so the model must
    // outlive the request. A cancelled pick leaves the selection alone.
    r.on_pick = [m](const char *path) {
        if (path)
            launcher_model_set_rom(m, path);
    };
    ui_pick(m, std::move(r));
}

void request_disc_slot_picker(LauncherModel *m, int slot, const char *title, const char *const *patterns, int count,
                              const char *filter_label, bool embedded)
{
    PickRequest r = rom_pick_request(m, title, patterns, count, filter_label, embedded);
    r.on_pick = [m, slot](const char *path) {
        if (path)
            launcher_model_set_disc_path(m, slot, path);
    };
    ui_pick(m, std::move(r));
}

void request_bios_picker(LauncherModel *m, const char *title, bool embedded)
{
    PickRequest r;
    r.kind = PICK_OPEN;
    r.title = title_or(title, "Select BIOS file");
    r.filters.assign(std::begin(kBiosPatterns), std::end(kBiosPatterns));
    r.filter_label = kBiosLabel;
    // Unlike a game image, the BIOS path is passed on without testing that it names a file.
    if (m && m->settings.bios_path[0])
        r.start_path = m->settings.bios_path;
    r.embedded = embedded;
    r.on_pick = [m](const char *path) {
        if (path)
            launcher_model_request_bios_path(m, path);
    };
    ui_pick(m, std::move(r));
}
