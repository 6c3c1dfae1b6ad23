// What the in-game menu's tests share: a host that answers the engine's
// callbacks from tables it records calls in, items made in one line, and
// engines that destroy themselves.
#pragma once

#include "runtime_ui.h"
#include "runtime_ui_standard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace rui_test {

// Answers by item key. A key without a value reads as 0.
struct Host {
    std::map<std::string, int> values;
    std::map<std::string, std::string> texts;
    std::set<std::string> disabled, failing_get, refused; // refused: set, set_text and action answer 0
    std::vector<std::string> actions;                     // keys of the actions run
    std::vector<std::pair<std::string, int>> sets;        // accepted sets
    std::vector<int> visibility;                          // visibility calls
    int changed = 0;

    static Host &of(void *user) { return *static_cast<Host *>(user); }
    static std::string key(const KestalRuntimeUiItem *item) { return item->key ? item->key : ""; }

    static int get(void *user, const KestalRuntimeUiItem *item, int *out)
    {
        Host &h = of(user);
        if (h.failing_get.count(key(item)))
            return 0;
        *out = h.values.count(key(item)) ? h.values[key(item)] : 0;
        return 1;
    }
    static int set(void *user, const KestalRuntimeUiItem *item, int value)
    {
        Host &h = of(user);
        if (h.refused.count(key(item)))
            return 0;
        h.values[key(item)] = value;
        h.sets.emplace_back(key(item), value);
        return 1;
    }
    static int action(void *user, const KestalRuntimeUiItem *item)
    {
        Host &h = of(user);
        if (h.refused.count(key(item)))
            return 0;
        h.actions.push_back(key(item));
        return 1;
    }
    static int enabled(void *user, const KestalRuntimeUiItem *item) { return !of(user).disabled.count(key(item)); }
    static void on_changed(void *user) { ++of(user).changed; }
    static void on_visibility(void *user, int open) { of(user).visibility.push_back(open); }
    static int get_text(void *user, const KestalRuntimeUiItem *item, char *buf, size_t size)
    {
        Host &h = of(user);
        if (h.failing_get.count(key(item)))
            return 0;
        std::strncpy(buf, h.texts[key(item)].c_str(), size);
        return 1;
    }
    static int set_text(void *user, const KestalRuntimeUiItem *item, const char *text)
    {
        Host &h = of(user);
        if (h.refused.count(key(item)))
            return 0;
        h.texts[key(item)] = text ? text : "";
        return 1;
    }

    // A description over items with every callback answered by this host.
    KestalRuntimeUiConfig config(const KestalRuntimeUiItem *items, size_t count)
    {
        KestalRuntimeUiConfig c{};
        c.title = "Settings";
        c.items = items;
        c.item_count = count;
        c.user_data = this;
        c.get = get;
        c.set = set;
        c.action = action;
        c.enabled = enabled;
        c.changed = on_changed;
        c.visibility = on_visibility;
        c.get_text = get_text;
        c.set_text = set_text;
        return c;
    }
};

inline KestalRuntimeUiItem item(const char *key, const char *path, int kind = KESTAL_RUNTIME_UI_RANGE, int min = 0,
                                int max = 100, int step = 1)
{
    KestalRuntimeUiItem it{};
    it.key = key;
    it.path = path;
    it.label = key;
    it.kind = kind;
    it.min = min;
    it.max = max;
    it.step = step;
    return it;
}

struct UiDeleter {
    void operator()(KestalRuntimeUi *ui) const { kestal_runtime_ui_destroy(ui); }
};
using Ui = std::unique_ptr<KestalRuntimeUi, UiDeleter>;

inline Ui make_ui(const KestalRuntimeUiConfig &config)
{
    return Ui(kestal_runtime_ui_create(&config));
}

inline Ui make_standard(const KestalRuntimeUiStandardConfig &config)
{
    return Ui(kestal_runtime_ui_create_standard(&config));
}

// One press of an input code (down, not repeating).
inline int press(KestalRuntimeUi *ui, int code)
{
    return kestal_runtime_ui_handle_input(ui, code, 1, 0);
}

inline std::vector<std::string> section_names(const KestalRuntimeUi *ui)
{
    return std::vector<std::string>(ui->sections, ui->sections + ui->section_count);
}

// The focused list as texts: "label=value" for an item row, "name>" for a
// folder row, "name" for a section.
inline std::vector<std::string> view_rows(const KestalRuntimeUi *ui)
{
    std::vector<std::string> rows;
    for (uint64_t i = 0; i < kestal_runtime_ui_view_row_count(ui); ++i) {
        KestalRuntimeUiViewRow row;
        EXPECT_EQ(kestal_runtime_ui_view_row(ui, i, &row), 1);
        const std::string label = row.label;
        rows.push_back(row.item ? label + "=" + row.value : ui->in_section ? label + ">" : label);
    }
    return rows;
}

} // namespace rui_test
