// What the engine's files share: item paths, the sections, the walk over
// the current page's rows and the value texts of items.
#pragma once

#include "runtime_ui.h"

#include <cstddef>
#include <cstdint>

// One row of the current page: an item, or a folder named by the component
// folder[0, folder_len) of the first item that leads into it.
struct RuiEntry {
    const KestalRuntimeUiItem *item = nullptr;
    const char *folder = nullptr;
    size_t folder_len = 0;
};

// The section list of a new engine: the distinct first components of the
// valid item paths in the order they first occur. False when the list
// cannot be allocated; a name that cannot be copied is left out.
bool rui_sections_build(KestalRuntimeUi *ui);
void rui_sections_free(KestalRuntimeUi *ui);

// Walks the current page's rows in item order. The row count; when index is
// below it, out receives that row.
uint64_t rui_page_walk(const KestalRuntimeUi *ui, uint64_t index, RuiEntry *out);

// A row the selection may rest on when disabled items are passed over.
bool rui_entry_selectable(const KestalRuntimeUi *ui, const RuiEntry &entry);

// The label of a choice item's value (through choice_values, else at
// value - min), null when it has none.
const char *rui_choice_label(const KestalRuntimeUiItem *item, int value);
// The value text of an item: ">" for actions, "?" when it cannot be read,
// the choice's label, "On"/"Off", else the number.
void rui_item_value(const KestalRuntimeUi *ui, const KestalRuntimeUiItem *item,
                    char (&out)[KESTAL_RUNTIME_UI_ROW_TEXT_SIZE]);

// Copies the len bytes at src, cut to size - 1, and terminates; nothing
// for size 0.
void rui_copy_span(char *dst, size_t size, const char *src, size_t len);
