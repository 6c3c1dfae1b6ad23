// The gamepad mapping store and input.ini (see pad_binds.h).
#include "pad_binds.h"

#include "launcher_ini.h"
#include "config/ascii_text.h"
#include "host/bindings/binding_files.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>

namespace {

constexpr const char *kDefaultFile = "input.ini";
constexpr const char *kUnboundLabel = "(unbound)";
constexpr const char *kPlainPadName = "Gamepad";
// A section header longer than this is read by parse_file as an empty section name, so the entries
// under it match no section and are ignored.
constexpr size_t kMaxSectionName = 95;
// Eleven is the length of "name_custom", so a computed column fits both fixed keys of a profile
// section, however short the button keys are.
constexpr int kMinKeyWidth = 11;
constexpr int kGuidTail = 8;

using Sources = char[KUI_PAD_MAX_BUTTONS][KUI_PAD_SOURCE];

// One remembered gamepad. An all-zero profile is a free slot, so assigning PadProfile{} is how a
// slot is released. The guid is kept as clean_guid returns it, because find_profile compares it
// byte for byte.
struct PadProfile {
    char guid[KUI_PAD_GUID];
    char name[KUI_PAD_NAME];
    // While this is 1 and the name is not empty, kui_pad_binds_remember leaves the name alone.
    uint32_t name_custom;
    int32_t deadzone;
    Sources sources;
    uint32_t in_use;
};

// The in-memory copy of one spec's file. A null spec marks a free store; loaded and path together
// let ensure_init decide whether the copy can be used again.
struct PadBindsStore {
    // Only the pointer is kept, so the spec must outlive the store.
    const PadBindsSpec *spec;
    Sources general_mapping;
    PadProfile profiles[KUI_PAD_MAX_PROFILES];
    int loaded;
    char path[KUI_PAD_PATH];
};

PadBindsStore s_stores[KUI_PAD_MAX_STORES];

// The bound for every loop over buttons, so that a spec can never index past the fixed arrays: a
// count of 30 gives 24, and -1 gives 0.
int used_buttons(const PadBindsSpec *spec)
{
    return std::clamp(spec->button_count, 0, static_cast<int32_t>(KUI_PAD_MAX_BUTTONS));
}

// Never returns null, so callers can compare or copy the result directly.
const char *default_source(const PadBindsSpec *spec, int i)
{
    const char *text = spec->default_sources ? spec->default_sources[i] : nullptr;
    return text ? text : "";
}

// Sources and names as the file can hold them (see launcher_ini_copy_value).
void set_source(char *entry, const char *text)
{
    launcher_ini_copy_value(entry, KUI_PAD_SOURCE, text);
}

void set_name(char *name, const char *text)
{
    launcher_ini_copy_value(name, KUI_PAD_NAME, text);
}

// A GUID as the store keeps it: lower-cased; false for an empty one, one
// over 39 characters, or one with characters a GUID text never holds.
bool clean_guid(const char *text, char out[KUI_PAD_GUID])
{
    const size_t n = text ? std::strlen(text) : 0;
    if (n == 0 || n >= KUI_PAD_GUID)
        return false;
    for (size_t i = 0; i < n; ++i) {
        // The cast matters: isalnum and tolower are undefined for a negative char, which a byte
        // above 127 can be.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '-' && c != '_' && c != '.')
            return false;
        out[i] = static_cast<char>(std::tolower(c));
    }
    out[n] = '\0';
    return true;
}

// Looks through all stores for the spec before claiming a free one, so a spec never owns two. A
// claimed store has loaded at 0, which makes ensure_init read the file. When every slot belongs to
// another spec the result is null, and a slot becomes free again only through
// kui_pad_binds_forget_all.
PadBindsStore *find_store(const PadBindsSpec *spec)
{
    for (PadBindsStore &store : s_stores)
        if (store.spec == spec)
            return &store;
    for (PadBindsStore &store : s_stores)
        if (!store.spec) {
            store = PadBindsStore{};
            store.spec = spec;
            return &store;
        }
    std::fprintf(stderr, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise KUI_PAD_MAX_STORES\n",
                 static_cast<const void *>(spec));
    return nullptr;
}

// Expects a GUID that went through clean_guid; one with capitals would not match.
PadProfile *find_profile(PadBindsStore &store, const char *guid)
{
    for (PadProfile &profile : store.profiles)
        if (profile.in_use && std::strcmp(profile.guid, guid) == 0)
            return &profile;
    return nullptr;
}

// The profile of a clean GUID, made in the first free slot when new: the
// spec's defaults, overridden by the general mapping's sources; null when
// all 16 slots are in use.
bool heal_cardinals(const PadBindsSpec *spec, Sources &sources);

// A known GUID gets its profile back unchanged. While parse_file runs, the general mapping holds
// only the [mapping] lines read so far, so a gamepad first met above that section starts from the
// spec's defaults. The new profile exists in memory only until the caller writes the file.
PadProfile *alloc_map(PadBindsStore &store, const char *guid)
{
    if (PadProfile *profile = find_profile(store, guid))
        return profile;
    for (PadProfile &profile : store.profiles)
        if (!profile.in_use) {
            profile = PadProfile{};
            profile.in_use = 1;
            profile.deadzone = store.spec->default_deadzone;
            std::snprintf(profile.guid, sizeof profile.guid, "%s", guid);
            for (int i = 0; i < used_buttons(store.spec); ++i)
                set_source(profile.sources[i],
                           store.general_mapping[i][0] ? store.general_mapping[i] : default_source(store.spec, i));
            // A default put in for a blank can leave a direction swap half
            // done, which reading the file heals: heal it here, so that the
            // pad is what the file will read back.
            heal_cardinals(store.spec, profile.sources);
            return &profile;
        }
    return nullptr;
}

// A directional entry that holds another's default while that one still
// holds its own default goes back to its own: a swap half done heals.
bool heal_cardinals(const PadBindsSpec *spec, Sources &sources)
{
    // The range is cut to the buttons in use: cardinal_first 4 with cardinal_count 4 examines
    // entries 4 to 7, but only 4 and 5 when the spec has six buttons. A count of 0 examines
    // nothing.
    const int first = std::max(spec->cardinal_first, 0);
    const int end = std::min({used_buttons(spec), spec->cardinal_first + spec->cardinal_count,
                              static_cast<int32_t>(KUI_PAD_MAX_BUTTONS)});
    bool changed = false;
    // With the defaults "dpup" for up and "dpdown" for down, up holding "dpdown" while down still
    // holds "dpdown" goes back to "dpup". A finished swap stays, because down then no longer holds
    // its own default. Entries are healed in place, so later ones are compared with the healed
    // values.
    for (int i = first; i < end; ++i) {
        // An empty entry is a button left unbound on purpose and must not be given its default.
        if (!sources[i][0] || std::strcmp(sources[i], default_source(spec, i)) == 0)
            continue;
        for (int k = first; k < end; ++k)
            if (k != i && std::strcmp(sources[i], default_source(spec, k)) == 0 &&
                std::strcmp(sources[k], default_source(spec, k)) == 0) {
                set_source(sources[i], default_source(spec, i));
                changed = true;
                break;
            }
    }
    return changed;
}

// "key = source[, more]": the first source, lower-cased, into the button
// whose key it is; "none" and "disabled" leave it unbound. A comment after
// the source is cut, as the game cuts it.
void parse_mapping_line(const PadBindsSpec *spec, Sources &sources, const std::string &key, const std::string &value)
{
    // A key that belongs to no button is ignored. When a key appears twice in a section, the later
    // line overwrites the earlier one.
    for (int i = 0; i < used_buttons(spec); ++i) {
        if (key != spec->button_keys[i])
            continue;
        std::string source = value.substr(0, KUI_PAD_SOURCE - 1);
        // For "DPUP, a # jump" the text is cut at the comma, trimmed and lower-cased, which gives
        // "dpup". Without a separator find_first_of returns npos and the whole text is taken.
        source = text_lower(text_trim(std::string_view(source).substr(0, source.find_first_of(",#;"))));
        // Compared as kept: the copy ends at a byte that is no text, so
        // "none" and a byte of that kind reads as "none" too.
        set_source(sources[i], source.c_str());
        if (std::strcmp(sources[i], kBindfileNoSource) == 0 || std::strcmp(sources[i], "disabled") == 0)
            sources[i][0] = '\0';
        return;
    }
}

// Takes a long long so that a strtoll result is clamped before it is narrowed: a number too large
// for strtoll saturates and becomes 100, and text without a number becomes 0.
int clamp_percent(long long value)
{
    return static_cast<int>(std::clamp<long long>(value, 0, 100));
}

void read_profile_key(PadBindsStore &store, PadProfile &profile, const std::string &key, const std::string &value)
{
    // The three fixed keys are tested ahead of the button keys, so a spec's button key with one of
    // these names would never be read from a profile section.
    if (key == "deadzone")
        profile.deadzone = clamp_percent(std::strtoll(value.c_str(), nullptr, 10));
    else if (key == "name_custom")
        profile.name_custom = std::strtoll(value.c_str(), nullptr, 10) != 0 ? 1 : 0;
    else if (key != "name")
        parse_mapping_line(store.spec, profile.sources, key, value);
    else if (!profile.name[0]) // a name from [gamepads] wins
        set_name(profile.name, value.c_str());
}

void read_entry(PadBindsStore &store, const std::string &section, const std::string &key, const std::string &value)
{
    char guid[KUI_PAD_GUID];
    if (const std::string device = bindfile_device_guid(section); !device.empty()) {
        // Only looks the profile up, since parse_file made it at the section header. If all slots
        // were taken there, the section's lines are dropped here.
        if (PadProfile *profile = clean_guid(device.c_str(), guid) ? find_profile(store, guid) : nullptr)
            read_profile_key(store, *profile, key, value);
    } else if (section == kBindfileMappingSection) {
        parse_mapping_line(store.spec, store.general_mapping, key, value);
    } else if (section == kBindfileGamepadsSection && clean_guid(key.c_str(), guid)) {
        // A line in this section is enough to make a profile, even if the gamepad has no section
        // of its own. The name is set unconditionally, so it wins whether it comes before or after
        // a "name" key in the gamepad's section.
        if (PadProfile *profile = alloc_map(store, guid))
            set_name(profile->name, value.c_str());
    }
}

// Whether some line starts (after blanks) with one of the spec's markers.
bool has_marker(const PadBindsSpec *spec, const std::string &bytes)
{
    std::istringstream in(bytes);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find_first_not_of(" \t");
        // The marker list must not be null; load checks that before calling. The test of at has to
        // come before compare, which throws for a start position of npos, as a blank line gives.
        for (const char *const *m = spec->current_markers; at != std::string::npos && *m; ++m)
            if (line.compare(at, std::strlen(*m), *m) == 0)
                return true;
    }
    return false;
}

void parse_file(PadBindsStore &store, const std::string &bytes)
{
    std::istringstream in(bytes);
    std::string section;
    for (std::string raw; std::getline(in, raw);) {
        const BindfileLine line = bindfile_parse_line(raw, false);
        if (line.kind == BindfileLine::kSection) {
            section = line.name.size() <= kMaxSectionName ? VelmorantV4::lower_ascii(line.name) : "";
            char guid[KUI_PAD_GUID];
            // The profile is made at the header, so a gamepad section without any entries is still
            // remembered.
            if (const std::string device = bindfile_device_guid(section);
                !device.empty() && clean_guid(device.c_str(), guid))
                alloc_map(store, guid);
        } else if (line.kind == BindfileLine::kEntry) {
            read_entry(store, section, line.name, line.value);
        }
    }
}

// A positive width in the spec is used as it stands, even if a key is longer. Otherwise the
// longest key decides, with 11 as the least: a longest key of 14 characters gives 14, one of 6
// gives 11.
int key_width(const PadBindsSpec *spec)
{
    if (spec->key_width > 0)
        return spec->key_width;
    size_t width = kMinKeyWidth;
    for (int i = 0; i < used_buttons(spec); ++i)
        width = std::max(width, std::strlen(spec->button_keys[i]));
    return static_cast<int>(width);
}

// The old file's lines outside the sections the store writes, blank lines
// left out.
std::string kept_lines(const std::string &bytes)
{
    std::istringstream in(bytes);
    std::string kept;
    // Starts as false so that lines above the first section header are kept. It is updated before
    // the line is judged, so the header of a managed section is dropped with its contents,
    // comments included.
    bool managed = false;
    for (std::string line; std::getline(in, line);) {
        // getline leaves the carriage return of a CR LF file in place; without this loop a blank
        // line would not count as empty.
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        const BindfileLine parsed = bindfile_parse_line(line, false);
        if (parsed.kind == BindfileLine::kSection) {
            const std::string name = VelmorantV4::lower_ascii(parsed.name);
            managed = name == kBindfileMappingSection || name == kBindfileGamepadsSection ||
                      !bindfile_device_guid(name).empty();
        }
        if (!managed && !line.empty())
            kept.append(line).push_back('\n');
    }
    return kept;
}

std::string mapping_block(const PadBindsSpec *spec, const Sources &sources, int width)
{
    std::string text;
    // Unbound buttons are written too. Loading starts from the defaults, so a button missing from
    // the file would come back bound to its default.
    for (int i = 0; i < used_buttons(spec); ++i)
        text += bindfile_mapping_line(spec->button_keys[i], sources[i], width);
    return text;
}

// Rewrites the file whole; a file there that cannot be read is left alone.
void write_ini(const PadBindsStore &store)
{
    // Every change to a store ends here, after memory already holds it. If the file may not be
    // replaced, the change lasts only until the next load.
    if (!ini_may_replace(store.path))
        return;
    std::string old;
    ini_read_file(store.path, old);
    const PadBindsSpec *spec = store.spec;
    const int width = key_width(spec);
    // The kept lines must come first: those from above the first header belong to no section, and
    // placed further down they would be read as part of a managed one.
    std::string text = kept_lines(old);
    if (text.empty())
        text = spec->header ? spec->header : "";
    std::string named;
    // Names are written only in this section. A profile without a name is remembered through its
    // own section alone.
    for (const PadProfile &p : store.profiles)
        if (p.in_use && p.name[0])
            named += std::string(p.guid) + " = " + p.name + "\n";
    if (!named.empty())
        text += "[" + std::string(kBindfileGamepadsSection) + "]\n" + named + "\n";
    text += "[" + std::string(kBindfileMappingSection) + "]\n";
    text += mapping_block(spec, store.general_mapping, width) + "\n";
    for (const PadProfile &p : store.profiles) {
        if (!p.in_use)
            continue;
        text += "[" + std::string(kBindfileDevicePrefix) + p.guid + "]\n";
        // Clamped here because a new profile takes the spec's default deadzone as it is.
        text += bindfile_mapping_line("deadzone", std::to_string(clamp_percent(p.deadzone)), width);
        text += bindfile_mapping_line("name_custom", p.name_custom ? "1" : "0", width);
        text += mapping_block(spec, p.sources, width) + "\n";
    }
    ini_write_text(store.path, text);
}

// The path must fit its field, which ensure_init checks. Defaults go in before parsing so that
// buttons the file does not mention keep them, and all profiles are cleared so that gamepads no
// longer in the file disappear.
void load(PadBindsStore &store, const char *path)
{
    std::snprintf(store.path, sizeof store.path, "%s", path ? path : kDefaultFile);
    const PadBindsSpec *spec = store.spec;
    for (int i = 0; i < used_buttons(spec); ++i)
        set_source(store.general_mapping[i], default_source(spec, i));
    for (PadProfile &profile : store.profiles)
        profile = PadProfile{};
    std::string text;
    const bool opened = ini_read_file(store.path, text) == IniFile::kRead;
    parse_file(store, text);
    bool rewrite = !opened; // a new file; one that cannot be read is refused by write_ini
    // The |= operator evaluates its right side even when rewrite is already true. With || the
    // healing itself would be skipped for a new file or after the first healed profile.
    rewrite |= heal_cardinals(spec, store.general_mapping);
    for (PadProfile &profile : store.profiles)
        if (profile.in_use)
            rewrite |= heal_cardinals(spec, profile.sources);
    rewrite |= spec->current_markers && !has_marker(spec, text);
    if (rewrite)
        write_ini(store);
    // Set even when the file could not be read: the store then works from the defaults, and the
    // file is not retried for this path until something forces a reload.
    store.loaded = 1;
}

// The spec's store, loaded from path unless it holds that path already;
// null without a store, and for a path too long to keep.
PadBindsStore *ensure_init(const PadBindsSpec *spec, const char *path)
{
    // The length is checked before find_store, so a refused path claims no store.
    if (!spec || (path && std::strlen(path) >= KUI_PAD_PATH))
        return nullptr;
    PadBindsStore *store = find_store(spec);
    // While the same path is passed, memory is used and edits made to the file by others go unseen
    // until kui_pad_binds_init. Another path, a null one or an empty one loads again, replacing
    // everything in the store.
    if (store && !(path && store->loaded && store->path[0] && std::strcmp(store->path, path) == 0))
        load(*store, path);
    return store;
}

// The store and the profile of a GUID, claimed when claim is set; both
// null when there is none.
struct Target {
    // Both pointers lead into s_stores and are not owned. A profile implies a store, so callers
    // test only the profile; the store can be set without a profile, as for a refused or unknown
    // GUID.
    PadBindsStore *store = nullptr;
    PadProfile *profile = nullptr;
};

// Queries and deletion pass claim as false, so that asking about an unknown gamepad does not use
// up one of the slots.
Target target(const PadBindsSpec *spec, const char *path, const char *guid, bool claim)
{
    Target t;
    char clean[KUI_PAD_GUID];
    t.store = ensure_init(spec, path);
    if (t.store && clean_guid(guid, clean))
        t.profile = claim ? alloc_map(*t.store, clean) : find_profile(*t.store, clean);
    return t;
}

void write_out(char *out, int cap, const char *text)
{
    launcher_ini_copy_text(out, cap, text);
}

} // namespace

void kui_pad_binds_init(const PadBindsSpec *spec, const char *path)
{
    PadBindsStore *store = spec ? find_store(spec) : nullptr;
    // Clearing loaded is what makes ensure_init read the file again even when the path is
    // unchanged.
    if (store)
        store->loaded = 0;
    ensure_init(spec, path);
}

void kui_pad_binds_remember(const PadBindsSpec *spec, const char *path, const char *guid, const char *device_name,
                            int deadzone)
{
    const Target t = target(spec, path, guid, true);
    if (!t.profile)
        return;
    PadProfile &p = *t.profile;
    // A custom flag with an empty name does not block the device name. That state can arise when a
    // given name is cut to nothing by set_name.
    if (device_name && *device_name && std::strcmp(device_name, kPlainPadName) != 0 && (!p.name_custom || !p.name[0]))
        set_name(p.name, device_name);
    if (deadzone >= 0)
        p.deadzone = std::min(deadzone, 100);
    write_ini(*t.store);
}

void kui_pad_binds_save_profile(const PadBindsSpec *spec, const char *path, const char *guid, const char *name,
                                int custom, int deadzone)
{
    const Target t = target(spec, path, guid, true);
    if (!t.profile)
        return;
    PadProfile &p = *t.profile;
    if (name && *name)
        set_name(p.name, name);
    // Passing custom as 0 gives up the protection of the name: the next kui_pad_binds_remember may
    // replace it with the device name.
    p.name_custom = custom ? 1 : 0;
    p.deadzone = clamp_percent(deadzone < 0 ? spec->default_deadzone : deadzone);
    write_ini(*t.store);
}

void kui_pad_binds_rename(const PadBindsSpec *spec, const char *path, const char *guid, const char *name)
{
    // Tested before target, so an empty name neither loads the file nor makes a profile.
    if (!name || !*name)
        return;
    const Target t = target(spec, path, guid, true);
    if (!t.profile)
        return;
    set_name(t.profile->name, name);
    t.profile->name_custom = 1;
    write_ini(*t.store);
}

void kui_pad_binds_delete(const PadBindsSpec *spec, const char *path, const char *guid)
{
    // The other profiles keep their slots, so a gap can remain. The next new gamepad fills the
    // first gap, which means slot order is not always the order in which gamepads were added.
    const Target t = target(spec, path, guid, false);
    if (!t.profile)
        return;
    *t.profile = PadProfile{};
    write_ini(*t.store);
}

void kui_pad_binds_set(const PadBindsSpec *spec, const char *path, const char *guid, int index, int kind, int code,
                       int direction)
{
    // Checked before target claims a profile, so a bad index leaves no new gamepad behind.
    if (!spec || index < 0 || index >= used_buttons(spec))
        return;
    const Target t = target(spec, path, guid, true);
    if (!t.profile)
        return;
    // Stays empty for an unknown kind or a button SDL has no name for, and an empty source
    // unbinds.
    std::string source;
    if (kind == KUI_PAD_KIND_BUTTON) {
        const char *name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(code));
        source = name ? name : "";
    } else if (kind == KUI_PAD_KIND_AXIS) {
        const char *name = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(code));
        // For the left stick's X axis a direction of -1 gives "leftx-"; 0 and 1 both give
        // "leftx+".
        source = std::string(name && *name ? name : "axis") + (direction < 0 ? '-' : '+');
    }
    // Healing is not run here, so two directions can be swapped in two calls. A reload between the
    // calls would heal the first half and put that direction back to its default.
    set_source(t.profile->sources[index], source.c_str());
    write_ini(*t.store);
}

void kui_pad_binds_reset(const PadBindsSpec *spec, const char *path, const char *guid)
{
    const Target t = target(spec, path, guid, true);
    if (!t.profile)
        return;
    // Takes the spec's defaults and not the general mapping, unlike a new profile in alloc_map.
    // Name, custom flag and deadzone stay as they are.
    for (int i = 0; i < used_buttons(spec); ++i)
        set_source(t.profile->sources[i], default_source(spec, i));
    write_ini(*t.store);
}

void kui_pad_binds_label(const PadBindsSpec *spec, const char *path, const char *guid, int index, char *out, int cap)
{
    write_out(out, cap, "");
    PadBindsStore *store = ensure_init(spec, path);
    const char *label = kUnboundLabel;
    if (store && index >= 0 && index < used_buttons(spec)) {
        char clean[KUI_PAD_GUID];
        // A GUID that is empty, refused or unknown simply skips the profile step. A blank source
        // in the profile also falls through, so with "a" in the general mapping the label is "a".
        const PadProfile *p = clean_guid(guid, clean) ? find_profile(*store, clean) : nullptr;
        if (p && p->sources[index][0])
            label = p->sources[index];
        else if (store->general_mapping[index][0])
            label = store->general_mapping[index];
        else if (*default_source(spec, index))
            label = default_source(spec, index);
    }
    write_out(out, cap, label);
}

int kui_pad_binds_known_count(const PadBindsSpec *spec, const char *path)
{
    const PadBindsStore *store = ensure_init(spec, path);
    if (!store)
        return 0;
    return static_cast<int>(std::count_if(std::begin(store->profiles), std::end(store->profiles),
                                          [](const PadProfile &p) { return p.in_use != 0; }));
}

int kui_pad_binds_known_at(const PadBindsSpec *spec, const char *path, int n, char *guid_out, int guid_cap,
                           char *label_out, int label_cap)
{
    const PadBindsStore *store = ensure_init(spec, path);
    if (!store || n < 0)
        return 0;
    for (const PadProfile &p : store->profiles) {
        // The countdown runs only for slots in use, because the || stops at a free one. With slots
        // 0 and 2 in use and n at 1, slot 0 lowers n to 0, slot 1 is passed over and slot 2 is
        // returned.
        if (!p.in_use || n-- > 0)
            continue;
        std::string label = "Controller";
        // A GUID of "030000001234abcd" without a usable name gives "Controller …1234abcd". One
        // shorter than 8 characters leaves the plain word.
        if (p.name[0] && std::strcmp(p.name, kPlainPadName) != 0)
            label = p.name;
        else if (const size_t length = std::strlen(p.guid); length > 7)
            label += " \xE2\x80\xA6" + std::string(p.guid + length - std::min<size_t>(length, kGuidTail));
        write_out(guid_out, guid_cap, p.guid);
        write_out(label_out, label_cap, label.c_str());
        return 1;
    }
    return 0;
}

void kui_pad_binds_name(const PadBindsSpec *spec, const char *path, const char *guid, char *out, int cap)
{
    const Target t = target(spec, path, guid, false);
    write_out(out, cap, t.profile ? t.profile->name : "");
}

int kui_pad_binds_name_is_custom(const PadBindsSpec *spec, const char *path, const char *guid)
{
    const Target t = target(spec, path, guid, false);
    return t.profile && t.profile->name_custom ? 1 : 0;
}

int kui_pad_binds_deadzone(const PadBindsSpec *spec, const char *path, const char *guid)
{
    const Target t = target(spec, path, guid, false);
    if (t.profile)
        return clamp_percent(t.profile->deadzone);
    // The default is returned as the spec states it, without clamping.
    return spec ? spec->default_deadzone : 0;
}

void kui_pad_binds_sibling_path(const char *file_path, const char *name, char *out, int cap)
{
    if (!out || cap < 1)
        return;
    out[0] = '\0';
    if (!name || !*name)
        return;
    const std::string path = file_path ? file_path : "";
    const size_t slash = path.find_last_of("/\\");
    const std::string result = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + name;
    // "cfg/input.ini" and "keys.ini" give "cfg/keys.ini", 12 characters, so cap must be at least
    // 13. A longer result is not cut: out stays empty.
    if (result.size() < static_cast<size_t>(cap))
        std::memcpy(out, result.c_str(), result.size() + 1);
}

void kui_pad_binds_forget_all(void)
{
    // Clears memory only; the files stay. Each spec claims a store and loads its file again at its
    // next use.
    for (PadBindsStore &store : s_stores)
        store = PadBindsStore{};
}
