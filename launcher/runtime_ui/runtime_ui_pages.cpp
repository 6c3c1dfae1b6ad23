// Sections, pages and rows: the section list made once at creation, and
// the rows of the current page found by walking the items each time.
#include "runtime_ui_pages.h"

#include "lm_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The page of an item without a path.
constexpr const char *kDefaultSection = "Settings";

// A path that does not begin or end with "/" and holds no "//"; null and
// empty paths stand for the default section.
bool path_valid(const char *path)
{
    if (!path || !*path)
        return true;
    if (path[0] == '/')
        return false;
    const size_t n = std::strlen(path);
    return path[n - 1] != '/' && !std::strstr(path, "//");
}

// The path an item is listed under; null when it is never shown.
const char *listed_path(const KestalRuntimeUiItem &item)
{
    if (!path_valid(item.path))
        return nullptr;
    return item.path && *item.path ? item.path : kDefaultSection;
}

// Length of the first path component, without its slash: "Graphics/Advanced" gives 8, and a path
// without a slash gives its whole length. The result is a span into the path, not a terminated
// string.
size_t component_len(const char *path)
{
    const char *slash = std::strchr(path, '/');
    return slash ? static_cast<size_t>(slash - path) : std::strlen(path);
}

// Compares the lengths first, so a name that only begins like another does not match it, and
// memcmp stays within both spans.
bool same_span(const char *a, size_t a_len, const char *b, size_t b_len)
{
    return a_len == b_len && std::memcmp(a, b, a_len) == 0;
}

// Reads only the slots below section_count. The slots after them are still null while the list is
// being built, and strlen must not reach them.
bool section_known(const KestalRuntimeUi *ui, const char *name, size_t len)
{
    for (uint64_t s = 0; s < ui->section_count; ++s)
        if (same_span(ui->sections[s], std::strlen(ui->sections[s]), name, len))
            return true;
    return false;
}

// What follows the current page's path in path: "" for an item on the page,
// the rest after the "/" for one below it, null for one elsewhere.
const char *below_page(const KestalRuntimeUi *ui, const char *path)
{
    // The caller must have checked that section is below section_count, as rui_page_walk does
    // before its loop.
    const char *section = ui->sections[ui->section];
    const size_t section_len = std::strlen(section);
    if (std::strncmp(path, section, section_len) != 0)
        return nullptr;
    path += section_len;
    if (ui->folder[0]) {
        const size_t folder_len = std::strlen(ui->folder);
        // The folder must follow the section after exactly one slash. The slash is tested first,
        // so path + 1 never steps past the terminator of a path that ends at the section.
        if (path[0] != '/' || std::strncmp(path + 1, ui->folder, folder_len) != 0)
            return nullptr;
        path += 1 + folder_len;
    }
    if (!*path)
        return path;
    // A matching prefix counts only when it ends at a component boundary. In section "Graphics",
    // the path "GraphicsExtra" leaves "Extra", which has no leading slash and so is elsewhere,
    // while "Graphics/Extra" leaves "Extra" as the rest below the page.
    return *path == '/' ? path + 1 : nullptr;
}

// The folder an item leads into from the current page; false when the item
// is not below the page.
bool folder_of(const KestalRuntimeUi *ui, const KestalRuntimeUiItem &item, const char **name, size_t *len)
{
    // name and len are set only on success. name points into the item's path and runs on past the
    // folder's component, so it must be used together with len.
    const char *path = listed_path(item);
    const char *rest = path ? below_page(ui, path) : nullptr;
    if (!rest || !*rest)
        return false;
    *name = rest;
    *len = component_len(rest);
    return true;
}

// The item is the first that leads into its folder.
bool first_into_folder(const KestalRuntimeUi *ui, uint64_t index, const char *name, size_t len)
{
    // Scans the earlier items again instead of keeping a list of folders seen, so a page walk
    // needs no memory. The cost grows with the square of the item count.
    for (uint64_t j = 0; j < index; ++j) {
        const char *other = nullptr;
        size_t other_len = 0;
        if (folder_of(ui, ui->config.items[j], &other, &other_len) && same_span(other, other_len, name, len))
            return false;
    }
    return true;
}

} // namespace

void rui_copy_span(char *dst, size_t size, const char *src, size_t len)
{
    if (!dst || size == 0)
        return;
    // Size 0 has returned already, so size - 1 cannot wrap. With size 8 and len 10, seven bytes
    // are copied and the eighth holds the terminator.
    if (len > size - 1)
        len = size - 1;
    // A zero length skips memcpy, so src may be null then.
    if (len)
        std::memcpy(dst, src, len);
    dst[len] = '\0';
}

bool rui_sections_build(KestalRuntimeUi *ui)
{
    // One slot per item is enough, because an item adds at most one section. The append below
    // therefore needs no bounds check. section_count must be 0 on entry.
    ui->sections = static_cast<char **>(std::calloc(ui->config.item_count, sizeof(char *)));
    if (!ui->sections)
        return false;
    for (uint64_t i = 0; i < ui->config.item_count; ++i) {
        const char *path = listed_path(ui->config.items[i]);
        if (!path)
            continue;
        const size_t len = component_len(path);
        if (section_known(ui, path, len))
            continue;
        char *name = static_cast<char *>(std::malloc(len + 1));
        // Only this attempt is dropped: a later item of the same section finds the name still
        // unknown and tries again.
        if (!name)
            continue;
        rui_copy_span(name, len + 1, path, len);
        ui->sections[ui->section_count++] = name;
    }
    return true;
}

void rui_sections_free(KestalRuntimeUi *ui)
{
    for (uint64_t s = 0; s < ui->section_count; ++s)
        std::free(ui->sections[s]);
    std::free(ui->sections);
    // The null list and zero count make a second call free nothing.
    ui->sections = nullptr;
    ui->section_count = 0;
}

// A folder takes the place of the first item that leads into it. On page "Graphics", items with
// the paths "Graphics", "Graphics/Adv", "Graphics/Adv" and "Graphics" give three rows: item,
// folder "Adv", item.
uint64_t rui_page_walk(const KestalRuntimeUi *ui, uint64_t index, RuiEntry *out)
{
    // This also covers an engine with no sections, where section 0 is not below the count of 0.
    if (!ui || ui->section >= ui->section_count)
        return 0;
    uint64_t rows = 0;
    for (uint64_t i = 0; i < ui->config.item_count; ++i) {
        const KestalRuntimeUiItem &item = ui->config.items[i];
        const char *path = listed_path(item);
        const char *rest = path ? below_page(ui, path) : nullptr;
        if (!rest)
            continue;
        RuiEntry entry;
        if (*rest) {
            entry.folder = rest;
            entry.folder_len = component_len(rest);
            if (!first_into_folder(ui, i, entry.folder, entry.folder_len))
                continue;
        } else {
            entry.item = &item;
        }
        // The walk goes on after the wanted row, since the return value is the full count. Callers
        // compare index with that count to learn whether out was filled; otherwise it keeps its
        // defaults.
        if (rows == index && out)
            *out = entry;
        ++rows;
    }
    return rows;
}

// A folder row has no item and can be selected at any time, even when all the items in it are
// disabled.
bool rui_entry_selectable(const KestalRuntimeUi *ui, const RuiEntry &entry)
{
    return !entry.item || kestal_runtime_ui_item_enabled(ui, entry.item);
}

const char *rui_choice_label(const KestalRuntimeUiItem *item, int value)
{
    const uint64_t count = item->choice_count;
    // With a value list the label sits at the position of the value, and the first match wins if a
    // value occurs twice. item->choices must not be null once a match is found.
    if (item->choice_values) {
        for (uint64_t i = 0; i < count; ++i)
            if (item->choice_values[i] == value)
                return item->choices[i];
        return nullptr;
    }
    // The subtraction is done in 64 bits, so extreme values cannot overflow. With min 1, value 3
    // reads choices[2]; a value below min gives a negative index and no label.
    const int64_t index = static_cast<int64_t>(value) - item->min;
    return index >= 0 && static_cast<uint64_t>(index) < count ? item->choices[index] : nullptr;
}

void rui_item_value(const KestalRuntimeUi *ui, const KestalRuntimeUiItem *item,
                    char (&out)[KESTAL_RUNTIME_UI_ROW_TEXT_SIZE])
{
    int value = 0;
    const char *text = "?";
    // Actions are tested first because they have no value to read. A choice item without a label
    // array falls through to the plain number.
    if (item->kind == KESTAL_RUNTIME_UI_ACTION) {
        text = ">";
    } else if (!kestal_runtime_ui_current_value(ui, item, &value)) {
        text = "?";
    } else if (item->kind == KESTAL_RUNTIME_UI_CHOICE && item->choices) {
        text = rui_choice_label(item, value);
        if (!text)
            text = "?";
    } else if (item->kind == KESTAL_RUNTIME_UI_TOGGLE) {
        text = value ? "On" : "Off";
    } else {
        std::snprintf(out, sizeof out, "%d", value);
        return;
    }
    lm_copy(out, text);
}

// ---------------------------------------------------------------------------
// Page and section queries

extern "C" {

void kestal_runtime_ui_page_title(const KestalRuntimeUi *ui, char *buf, size_t size)
{
    if (!buf || size == 0)
        return;
    buf[0] = '\0';
    if (!ui || ui->section >= ui->section_count || size < 5)
        return;
    size_t len = 0;
    const auto put = [&](const char *text) {
        // Four bytes must be free for each step: three for " > " and one for the terminator.
        // Ordinary characters obey the same limit, so once the title is cut nothing later is added
        // to it. Section "Graphics" with folder "Advanced" reads "Graphics > Advanced".
        for (; *text && size - len >= 4; ++text) {
            if (*text == '/') {
                std::memcpy(buf + len, " > ", 3);
                len += 3;
            } else {
                buf[len++] = *text;
            }
        }
    };
    put(ui->sections[ui->section]);
    if (ui->folder[0]) {
        put("/");
        put(ui->folder);
    }
    buf[len] = '\0';
}

uint64_t kestal_runtime_ui_page_entry_count(const KestalRuntimeUi *ui)
{
    return rui_page_walk(ui, 0, nullptr);
}

const KestalRuntimeUiItem *kestal_runtime_ui_page_entry(const KestalRuntimeUi *ui, uint64_t index, char *name,
                                                        size_t size)
{
    // Cleared first, because null is returned both for a folder and for an index past the end. A
    // name that is not empty tells the caller it was a folder.
    if (name && size)
        name[0] = '\0';
    RuiEntry entry;
    if (index >= rui_page_walk(ui, index, &entry))
        return nullptr;
    if (!entry.item)
        rui_copy_span(name, size, entry.folder, entry.folder_len);
    return entry.item;
}

uint64_t kestal_runtime_ui_section_item_count(const KestalRuntimeUi *ui, uint64_t section)
{
    if (!ui || section >= ui->section_count)
        return 0;
    uint64_t n = 0;
    for (uint64_t i = 0; i < ui->config.item_count; ++i) {
        const char *path = ui->config.items[i].path;
        n += std::strcmp(path ? path : "", ui->sections[section]) == 0;
    }
    return n;
}

const KestalRuntimeUiItem *kestal_runtime_ui_section_item(const KestalRuntimeUi *ui, uint64_t section, uint64_t n)
{
    if (!ui || section >= ui->section_count)
        return nullptr;
    for (uint64_t i = 0; i < ui->config.item_count; ++i) {
        const char *path = ui->config.items[i].path;
        // n falls only on a match, because && stops at a failed compare. With n = 1 the first
        // match is passed over and the second returned.
        if (std::strcmp(path ? path : "", ui->sections[section]) == 0 && n-- == 0)
            return &ui->config.items[i];
    }
    return nullptr;
}

uint64_t kestal_runtime_ui_view_row_count(const KestalRuntimeUi *ui)
{
    if (!ui)
        return 0;
    // The view is either the section list or the rows of one page. in_section decides here, in the
    // selected row and in the row texts, so the three must keep agreeing.
    return ui->in_section ? kestal_runtime_ui_page_entry_count(ui) : ui->section_count;
}

uint64_t kestal_runtime_ui_view_selected_row(const KestalRuntimeUi *ui)
{
    if (!ui)
        return 0;
    return ui->in_section ? ui->row : ui->section;
}

int kestal_runtime_ui_view_row(const KestalRuntimeUi *ui, uint64_t index, KestalRuntimeUiViewRow *out)
{
    if (!ui || !out)
        return 0;
    if (!ui->in_section) {
        if (index >= ui->section_count)
            return 0;
        std::memset(out, 0, sizeof *out);
        out->enabled = 1;
        lm_copy(out->label, ui->sections[index]);
        return 1;
    }
    RuiEntry entry;
    if (index >= rui_page_walk(ui, index, &entry))
        return 0;
    // out is written only once the row is known to exist. Clearing it leaves item null for folders
    // and sections, which is how a caller tells them from items.
    std::memset(out, 0, sizeof *out);
    out->enabled = 1;
    if (!entry.item) {
        rui_copy_span(out->label, sizeof out->label, entry.folder, entry.folder_len);
        return 1;
    }
    out->item = entry.item;
    lm_copy(out->label, entry.item->label);
    out->enabled = kestal_runtime_ui_item_enabled(ui, entry.item);
    // Text items have no integer value, so their text is fetched directly instead of through
    // rui_item_value.
    if (entry.item->kind == KESTAL_RUNTIME_UI_TEXT)
        kestal_runtime_ui_current_text(ui, entry.item, out->value, sizeof out->value);
    else
        rui_item_value(ui, entry.item, out->value);
    return 1;
}

} // extern "C"
