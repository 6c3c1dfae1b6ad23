// The mod option editors (see the header).
#include "mod_options.h"

#include "audio_panel.h"
#include "lm_text.h"
#include "mod_commit.h"
#include "mods_page.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

constexpr float kControlX = 260.0f, kControlWidth = 230.0f;
// Size of the row's buffer and of the shared text field. The editors also cap the size they are
// given to it.
constexpr size_t kEditBytes = 128;

// The label as plain text and the control's place on the same line.
void begin_control(const KestalLauncherCModOption &o)
{
    ImGui::TextUnformatted(o.label);
    ImGui::SameLine(kControlX);
    ImGui::SetNextItemWidth(kControlWidth);
}

// A null feature_id selects the package slot, any other the feature slot. A missing provider or
// slot counts as a failed fetch, and the record is emptied first so nothing from an earlier choice
// remains.
bool fetch_choice(const ModChoiceSource &s, const char *option_id, int index, KestalLauncherCModChoice *out)
{
    *out = {};
    const KestalLauncherCModProvider *p = s.provider;
    if (!p)
        return false;
    if (s.feature_id)
        return p->feature_choice_get &&
               p->feature_choice_get(p->user_data, s.package_id, s.feature_id, option_id, index, out);
    return p->choice_get && p->choice_get(p->user_data, s.package_id, option_id, index, out);
}

// Returns a pointer into the record, valid only until that record is fetched into again.
const char *choice_label(const KestalLauncherCModChoice &c)
{
    return c.label[0] ? c.label : c.value;
}

// The text shared by every text field and the field that owns it (0 none).
struct TextEdit {
    char edit[kEditBytes] = {};
    ImGuiID owner = 0;
};
TextEdit s_text;

// An integer field's value and the option text it was loaded from.
struct IntegerEdit {
    long long value = 0;
    std::string source;
};

// Keyed by the ImGui id of the number field, so each field keeps its own unfinished value between
// frames. Entries stay until mod_options_forget.
std::unordered_map<ImGuiID, IntegerEdit> &integer_edits()
{
    static std::unordered_map<ImGuiID, IntegerEdit> edits;
    return edits;
}

long long clamp_to_range(long long v, const KestalLauncherCModOption &o)
{
    // The maximum is applied first, so the minimum wins if the two are the wrong way round.
    return std::max<long long>(std::min<long long>(v, o.maximum), o.minimum);
}

// The option's value text as a number: the minimum when it does not parse
// whole, 0 for an empty text; clamped to the range.
long long parsed_value(const KestalLauncherCModOption &o)
{
    char *end = nullptr;
    // strtoll sets errno on overflow but does not reset it, so an old value would look like a
    // failure. "12abc" and an overflowing number both give the minimum; an empty text gives 0,
    // which a range of 20 to 180 raises to 20.
    errno = 0;
    long long v = std::strtoll(o.value, &end, 10);
    if (errno != 0 || (end && *end))
        v = o.minimum;
    return clamp_to_range(v, o);
}

// Clamped, then snapped down to the step grid that starts at the minimum.
long long committed_value(long long v, const KestalLauncherCModOption &o)
{
    v = clamp_to_range(v, o);
    const uint64_t step = o.step > 0 ? static_cast<uint64_t>(o.step) : 1;
    // Unsigned arithmetic keeps the distance from the minimum exact even when the range spans all
    // 64 bits. With minimum 20 and step 5, 47 has offset 27 and remainder 2, giving 45. A maximum
    // off the grid is not reachable: 0 to 10 in steps of 4 ends at 8.
    const uint64_t offset = static_cast<uint64_t>(v) - static_cast<uint64_t>(o.minimum);
    return static_cast<long long>(static_cast<uint64_t>(v) - offset % step);
}

bool is_audio_buffer_range(const KestalLauncherCModOption &o)
{
    return o.minimum == 20 && o.maximum == 180 && o.step == 5;
}

} // namespace

bool draw_mod_bool_option(const KestalLauncherCModOption &o, char *buffer, size_t size)
{
    bool on = std::strcmp(o.value, "true") == 0;
    if (!mod_text_checkbox("##bool", o.label, &on))
        return false;
    lm_copy(buffer, std::min(size, kEditBytes), on ? "true" : "false");
    return true;
}

bool draw_mod_choice_option(const KestalLauncherCModOption &o, const ModChoiceSource &choices, char *buffer,
                            size_t size)
{
    // Starts as the raw value, so a value that matches none of the choices is still shown. The
    // string holds its own copy, as the list below reuses the record c.
    std::string preview = o.value;
    KestalLauncherCModChoice c;
    for (int j = 0; j < o.choice_count; ++j)
        if (fetch_choice(choices, o.id, j, &c) && std::strcmp(c.value, o.value) == 0) {
            preview = choice_label(c);
            break;
        }
    begin_control(o);
    // A closed combo returns here without EndCombo, which may only follow a BeginCombo that
    // returned true.
    if (!ImGui::BeginCombo("##choice", preview.c_str()))
        return false;
    bool changed = false;
    for (int j = 0; j < o.choice_count; ++j) {
        if (!fetch_choice(choices, o.id, j, &c))
            continue;
        const bool current = std::strcmp(c.value, o.value) == 0;
        // The items share one label id, so the index tells them apart.
        ImGui::PushID(j);
        if (mod_text_selectable("##choice_item", choice_label(c), current)) {
            lm_copy(buffer, std::min(size, kEditBytes), c.value);
            changed = true;
        }
        if (current)
            ImGui::SetItemDefaultFocus();
        ImGui::PopID();
    }
    ImGui::EndCombo();
    return changed;
}

bool draw_mod_text_option(const KestalLauncherCModOption &o, char *buffer, size_t size)
{
    // The same id InputText computes below, needed beforehand to tell whether this field owns the
    // shared text.
    const ImGuiID id = ImGui::GetCurrentWindow()->GetIDNoKeepAlive("##text");
    // A field that is not the owner reloads its option's value before drawing, so it does not show
    // what another field left in the shared text.
    if (s_text.owner != id)
        lm_copy(s_text.edit, o.value);
    begin_control(o);
    ImGui::InputText("##text", s_text.edit, sizeof s_text.edit);
    if (ImGui::IsItemActivated())
        s_text.owner = id;
    bool changed = false;
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        lm_copy(buffer, std::min(size, kEditBytes), s_text.edit);
        changed = true;
    }
    // The owner is compared again because, when focus moves straight to another field, that field
    // may already have claimed the text this frame; its claim must stand.
    if (ImGui::IsItemDeactivated() && s_text.owner == id)
        s_text.owner = 0;
    return changed;
}

bool draw_mod_integer_option(const KestalLauncherCModOption &o, char *buffer, size_t size, bool audio_buffer_target)
{
    const long long clamped = parsed_value(o);
    size = std::min(size, kEditBytes);
    // The slider works on the parsed value directly and keeps no state in the map. The cast to int
    // cannot overflow, as the range was just checked to be 20 to 180.
    if (audio_buffer_target && is_audio_buffer_range(o)) {
        int ms = static_cast<int>(clamped);
        if (!draw_audio_buffer_slider("##audio_buffer", &ms))
            return false;
        std::snprintf(buffer, size, "%d", ms);
        return true;
    }
    // Looked up without keeping the id alive: it is also the number box's
    // own id, which the field's group must see come alive inside it.
    IntegerEdit &state = integer_edits()[ImGui::GetCurrentWindow()->GetIDNoKeepAlive("##integer")];
    // Reloads only when the option's text differs from the one last loaded or committed, so a
    // number being typed survives the frames in between.
    if (state.source != o.value) {
        state.value = clamped;
        state.source = o.value;
    }
    const long long step = o.step < 2 ? 1 : o.step;
    begin_control(o);
    const bool edited = ImGui::InputScalar("##integer", ImGuiDataType_S64, &state.value, &step);
    // A typed number is committed when the field is left after an edit; an edit that arrives while
    // the field is not active is committed at once. Until then only state.value changes.
    if (!ImGui::IsItemDeactivatedAfterEdit() && !(edited && !ImGui::IsItemActive()))
        return false;
    state.value = committed_value(state.value, o);
    std::snprintf(buffer, size, "%lld", state.value);
    // Remembers the text just reported. If the provider refuses it and the option still reads "60"
    // after "45" was sent, the next draw sees a difference and goes back to 60.
    state.source = buffer;
    return true;
}

bool draw_mod_option_editor(const KestalLauncherCModOption &o, const ModChoiceSource &choices, char *buffer,
                            size_t size, bool audio_buffer_target)
{
    switch (o.type) {
    case KESTAL_MOD_OPTION_DECIMAL: // free text: the provider reads the number
        return draw_mod_text_option(o, buffer, size);
    case KESTAL_MOD_OPTION_CHOICE:
        return draw_mod_choice_option(o, choices, buffer, size);
    case KESTAL_MOD_OPTION_BOOL:
        return draw_mod_bool_option(o, buffer, size);
    default:
        return draw_mod_integer_option(o, buffer, size, audio_buffer_target);
    }
}

void mod_option_tooltip(const KestalLauncherCModOption &o)
{
    if (!o.description[0] || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(420.0f);
    ImGui::TextUnformatted(o.description);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void draw_mod_feature_option(LauncherModel *m, const KestalLauncherCModFeature &f, const KestalLauncherCModOption &o)
{
    const KestalLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    // The editors use fixed ids such as "##text", so this scope is what separates the rows, along
    // with the shared text's owner and the integer states that are keyed by id.
    ImGui::PushID(o.id);
    char buffer[kEditBytes];
    lm_copy(buffer, o.value);
    ImGui::BeginDisabled(o.disabled != 0);
    // Only this one option of this one feature asks for the slider; draw_mod_integer_option still
    // checks its range before using it.
    const bool target = std::strcmp(o.id, "target_ms") == 0 && std::strcmp(f.feature_id, kAudioBufferFeature) == 0 &&
                        std::strcmp(f.package_id, kAudioBufferPackage) == 0;
    const bool changed = draw_mod_option_editor(o, {p, f.package_id, f.feature_id}, buffer, sizeof buffer, target);
    ImGui::EndDisabled();
    // Must directly follow the editor, because it tests the last item drawn.
    mod_option_tooltip(o);
    // Without a provider the row is still drawn, but a change goes nowhere.
    if (changed && !o.disabled && p) {
        // A missing slot is reported like a refusal.
        if (!p->feature_set_option || !p->feature_set_option(p->user_data, f.package_id, f.feature_id, o.id, buffer))
            mod_note_error(m);
        mod_refresh_bios_status(m);
    }
    ImGui::PopID();
}

// Must not run while a number field is being drawn, since that field holds a reference into the
// map being cleared.
void mod_options_forget()
{
    s_text = TextEdit{};
    integer_edits().clear();
}
