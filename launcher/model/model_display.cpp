// The display settings the pages call: the window and its size, the
// aspect and view mode, the renderer, vsync and the picture options, each
// with its cycle, setter and label.
#include "launcher_model.h"
#include "lm_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kWindowWidths[] = {960, 1280, 1600, 1920};
constexpr int kAntiAliasing[] = {0, 2, 4, 8};
constexpr const char *kDefaultAspects[] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
constexpr const char *kDefaultScreenKinds[] = {"Raw", "CRT", "Composite", "Trinitron"};
constexpr const char *kDefaultRenderers[] = {"Software", "OpenGL"};
// Bit n of aspect_mask stands for display_aspect n. 4:3 has no constant because it is offered
// whatever the mask holds.
constexpr uint32_t kAspectWide = 1u << 1;  // 16:9
constexpr uint32_t kAspectUltra = 1u << 2; // 21:9

// index + 1 modulo count, a negative index giving 1 modulo count.
int next_index(int index, int count)
{
    // With three entries, -1 and 0 give 1, and 2 gives 0. The count must not be 0, which callers
    // check first.
    return (index < 0 ? 1 : index % count + 1) % count;
}

// The stored flag counts only while the view is offered. The model must not be null.
bool adaptive_on(const LauncherModel *m)
{
    return m->offers.adaptive_view && m->settings.adaptive_view;
}

// ---- Aspect and view mode ----

bool aspect_allowed(const LauncherModel *m, int aspect)
{
    return launcher_model_aspect_offered(m, aspect) != 0;
}

// Steps from native to 16:9 to adaptive and back to native, passing over what is not offered. With
// neither offered it settles on native.
void cycle_view_without_aspects(LauncherModel *m)
{
    KestalLauncherCSettings &s = m->settings;
    if (adaptive_on(m)) {
        s.adaptive_view = 0;
        s.widescreen = 0;
    } else if (m->offers.widescreen_toggle && !s.widescreen) {
        s.widescreen = 1;
    } else {
        s.widescreen = 0;
        if (m->offers.adaptive_view)
            s.adaptive_view = 1;
    }
}

// Past the last aspect: adaptive view when offered, else back to 4:3.
void wrap_view(LauncherModel *m)
{
    // The aspect keeps its last value under adaptive view; launcher_model_cycle_view_mode sets it
    // to 0 on the way out.
    if (m->offers.adaptive_view)
        m->settings.adaptive_view = 1;
    else
        m->settings.display_aspect = 0;
}

// Steps through the aspects the mask allows. With only 21:9 in the mask, 0 goes straight to 2, and
// the next step wraps.
void cycle_view_by_mask(LauncherModel *m)
{
    int32_t &aspect = m->settings.display_aspect;
    if (aspect == -1)
        aspect = 0;
    else if (aspect == 0 && aspect_allowed(m, 1))
        aspect = 1;
    else if ((aspect == 0 || aspect == 1) && aspect_allowed(m, 2))
        aspect = 2;
    else
        wrap_view(m);
}

// ---- Renderers ----

bool has_renderer_ids(const LauncherModel *m)
{
    return m->renderer_ids && m->renderers.count > 0;
}

// The choices the renderer index ranges over.
int renderer_choices(const LauncherModel *m)
{
    // With no list from the host there are two built-in choices, so the count is at least 1 and
    // callers can clamp to count - 1.
    if (has_renderer_ids(m))
        return m->renderers.count;
    return m->renderers.count > 0 ? m->renderers.count : 2;
}

const char *renderer_id_at(const LauncherModel *m, int index)
{
    return has_renderer_ids(m) && index >= 0 && index < m->renderers.count ? lm_text_or_empty(m->renderer_ids[index])
                                                                             : "";
}

// Writes index and id together so they name the same renderer; the id becomes empty when the host
// gives none.
void select_renderer(LauncherModel *m, int index)
{
    m->settings.renderer = index;
    lm_copy(m->settings.renderer_name, renderer_id_at(m, index));
}

// ---- Texture filter ----

bool has_filter_values(const LauncherModel *m)
{
    return m->texture_filter_values && m->texture_filters.count > 0;
}

// Without a value table the loop does not run and the answer is -1, as for an unknown value. The
// first of equal values wins.
int filter_index(const LauncherModel *m, int value)
{
    for (int i = 0; has_filter_values(m) && i < m->texture_filters.count; ++i)
        if (m->texture_filter_values[i] == value)
            return i;
    return -1;
}

// ---- Internal resolution ----

int internal_resolution_count(const LauncherModel *m)
{
    // Zero also covers a null model and a missing value table, so callers use this count as their
    // only guard before reading the arrays.
    return m && m->offers.internal_resolution && m->internal_resolution_values ? m->internal_resolutions.count : 0;
}

// ---- Screen kinds ----

bool profile_screen_kinds(const LauncherModel *m)
{
    return m && m->profile && m->profile->screen_models && m->profile->screen_model_count > 0;
}

} // namespace

// ---- Window and screen ----

int launcher_model_cycle_scale(LauncherModel *m)
{
    if (!m)
        return 1;
    int32_t &scale = m->settings.window_scale;
    // Runs 1 to 6 and back to 1; a stored value outside 1 to 5 also gives 1.
    scale = scale >= 1 && scale <= 5 ? scale + 1 : 1;
    return scale;
}

void launcher_model_set_scale(LauncherModel *m, int scale)
{
    if (m)
        m->settings.window_scale = lm_clamp(scale, 1, 6);
}

const char *launcher_model_scale_label(const LauncherModel *m)
{
    // One buffer shared by all calls: the text changes with the next call, so copy it to keep it.
    static char label[16];
    std::snprintf(label, sizeof label, "%dx", m ? std::max(1, m->settings.window_scale) : 1);
    return label;
}

int launcher_model_cycle_fullscreen(LauncherModel *m)
{
    if (!m)
        return 0;
    int32_t &mode = m->settings.fullscreen;
    // A negative mode counts as off and goes to 1; 2 and above go to 0.
    mode = mode < 0 ? 1 : mode >= 2 ? 0 : mode + 1;
    return mode;
}

void launcher_model_set_fullscreen(LauncherModel *m, int mode)
{
    if (m)
        m->settings.fullscreen = lm_clamp(mode, 0, 2);
}

int launcher_model_toggle_fullscreen(LauncherModel *m)
{
    if (!m)
        return 0;
    // Leaves either full screen mode for the window, and comes back as borderless even if it was
    // exclusive before.
    m->settings.fullscreen = m->settings.fullscreen == 0 ? 1 : 0;
    return m->settings.fullscreen;
}

const char *launcher_model_fullscreen_label(const LauncherModel *m)
{
    const int mode = m ? m->settings.fullscreen : 0;
    return mode <= 0 ? "Off" : mode == 1 ? "Borderless" : "Exclusive";
}

void launcher_model_toggle_filter(LauncherModel *m)
{
    if (!m)
        return;
    // Turning linear on drops sharp scaling, which would otherwise hide it in
    // launcher_model_scaling_filter_label. Turning linear off leaves sharp alone.
    if (lm_flip(m->settings.linear_filtering) && m->offers.sharp_scaling)
        m->settings.sharp_scaling = 0;
}

void launcher_model_cycle_scaling_filter(LauncherModel *m)
{
    if (!m || !m->offers.sharp_scaling)
        return;
    KestalLauncherCSettings &s = m->settings;
    // Both answers are taken before either flag is written. The ring is nearest, linear, sharp,
    // nearest, and afterwards at most one flag is set.
    const bool to_sharp = !s.sharp_scaling && s.linear_filtering;
    const bool to_linear = !s.sharp_scaling && !s.linear_filtering;
    s.sharp_scaling = to_sharp ? 1 : 0;
    s.linear_filtering = to_linear ? 1 : 0;
}

const char *launcher_model_scaling_filter_label(const LauncherModel *m)
{
    if (!m)
        return "Nearest";
    if (m->settings.sharp_scaling)
        return "Sharp fractional";
    return m->settings.linear_filtering ? "Linear" : "Nearest";
}

void launcher_model_toggle_affine_filter(LauncherModel *m)
{
    if (m && m->offers.affine_smoothing)
        lm_flip(m->settings.affine_smoothing);
}

void launcher_model_toggle_frame_blend(LauncherModel *m)
{
    if (m && m->offers.frame_blend)
        lm_flip(m->settings.frame_blend);
}

void launcher_model_set_run_ahead(LauncherModel *m, int frames)
{
    if (m && m->offers.run_ahead)
        m->settings.run_ahead = lm_clamp(frames, 0, 4);
}

void launcher_model_toggle_widescreen(LauncherModel *m)
{
    if (m && m->offers.widescreen_toggle)
        lm_flip(m->settings.widescreen);
}

void launcher_model_toggle_adaptive_view(LauncherModel *m)
{
    if (m && m->offers.adaptive_view)
        lm_flip(m->settings.adaptive_view);
}

// Uses the host's aspect list if there is one, then the aspect mask, and with neither the plain
// widescreen and adaptive flags.
void launcher_model_cycle_view_mode(LauncherModel *m)
{
    if (!m)
        return;
    if (!m->aspects.count && !m->aspect_mask) {
        cycle_view_without_aspects(m);
        return;
    }
    if (adaptive_on(m)) {
        // Adaptive is the last stop of the ring, so leaving it starts again at the first aspect.
        m->settings.adaptive_view = 0;
        m->settings.display_aspect = 0;
    } else if (m->aspects.count) {
        // Any negative value counts as -1, so the next step lands on 0. With three aspects the
        // steps are -1, 0, 1, 2 and then wrap_view.
        const int aspect = std::max(m->settings.display_aspect, -1);
        if (aspect < m->aspects.count - 1)
            m->settings.display_aspect = aspect + 1;
        else
            wrap_view(m);
    } else {
        cycle_view_by_mask(m);
    }
}

const char *launcher_model_view_mode_label(const LauncherModel *m)
{
    if (!m)
        return "Native";
    // Asked first, because the aspect keeps its old value while adaptive view is on.
    if (adaptive_on(m))
        return "Adaptive";
    if (!m->aspects.count && !m->aspect_mask)
        return m->settings.widescreen ? "16:9 fixed" : "Native";
    return launcher_model_aspect_label(m);
}

const char *launcher_model_aspect_label(const LauncherModel *m)
{
    const int aspect = m ? m->settings.display_aspect : 0;
    // The clamp shows an aspect left from a longer list as the last entry and a negative one as
    // the first.
    if (m && m->aspects.count)
        return lm_text_or_empty(m->aspects.labels[lm_clamp(aspect, 0, m->aspects.count - 1)]);
    return kDefaultAspects[lm_clamp(aspect, 0, 2)];
}

// Answers from the mask alone; the host's aspect list plays no part.
int launcher_model_aspect_offered(const LauncherModel *m, int aspect)
{
    if (!m)
        return 0;
    switch (aspect) {
    case 0:
        return 1;
    case 1:
        return m->aspect_mask & kAspectWide ? 1 : 0;
    case 2:
        return m->aspect_mask & kAspectUltra ? 1 : 0;
    default:
        return 0;
    }
}

void launcher_model_cycle_aspect(LauncherModel *m)
{
    // Adaptive view blocks this cycle only in full screen; in a window the aspect can still
    // change.
    if (!m || (adaptive_on(m) && m->settings.fullscreen != 0))
        return;
    int32_t &aspect = m->settings.display_aspect;
    if (m->aspects.count) {
        aspect = next_index(aspect, m->aspects.count);
        return;
    }
    if (!m->aspect_mask)
        return;
    // Looks for the next allowed aspect above the current one. With only 21:9 allowed, 0 tries 1,
    // then takes 2; from 2 the search starts at 3, finds nothing and falls to 0. A negative value
    // lands on 0 at once.
    for (int next = aspect < 0 ? 0 : std::min(aspect, 2) + 1; next <= 2; ++next)
        if (aspect_allowed(m, next)) {
            aspect = next;
            return;
        }
    aspect = 0;
}

void launcher_model_cycle_display_layout(LauncherModel *m)
{
    // The count test also keeps next_index from dividing by zero.
    if (m && m->display_layouts.count)
        m->settings.display_layout = next_index(m->settings.display_layout, m->display_layouts.count);
}

const char *launcher_model_display_layout_label(const LauncherModel *m)
{
    if (!m || !m->display_layouts.count)
        return "Default";
    return lm_text_or_empty(
        m->display_layouts.labels[lm_clamp(m->settings.display_layout, 0, m->display_layouts.count - 1)]);
}

void launcher_model_ws_cells_delta(LauncherModel *m, int delta)
{
    if (!m || !m->profile || !m->profile->widescreen_cells)
        return;
    int32_t &cells = m->settings.widescreen_cells;
    // A stored 0 stands for the default of 8, so a delta of -1 gives 7. The sum is made in long
    // long so a large delta cannot overflow before the clamp to 1 to 16.
    const long long wanted = static_cast<long long>(cells == 0 ? 8 : cells) + delta;
    cells = static_cast<int32_t>(std::clamp(wanted, 1LL, 16LL));
}

const char *launcher_model_ws_cells_label(const LauncherModel *m)
{
    static char label[16];
    const int cells = m ? m->settings.widescreen_cells : 0;
    std::snprintf(label, sizeof label, "%d cells", cells == 0 ? 8 : lm_clamp(cells, 1, 16));
    return label;
}
// ---- Window size ----

int launcher_model_cycle_window_size(LauncherModel *m)
{
    if (!m)
        return 1280;
    // A width that is not in the ring, such as 0 or a custom size, goes to 1280.
    m->settings.window_width = lm_next_in_ring(kWindowWidths, m->settings.window_width, 1280);
    return m->settings.window_width;
}

const char *launcher_model_window_size_label(const LauncherModel *m)
{
    static char label[40];
    // An unset width is shown as 960, the smallest of the ring.
    const int width = m && m->settings.window_width > 0 ? m->settings.window_width : 960;
    const int aspect = m ? m->settings.display_aspect : 0;
    const long long w = width;
    // The height is worked out from the width and rounded down: 1280 gives 960 at 4:3, 720 at 16:9
    // and 548 at 21:9. Any aspect above 1 counts as 21:9.
    const long long height = aspect <= 0 ? w * 3 / 4 : aspect == 1 ? w * 9 / 16 : w * 9 / 21;
    // The two escaped bytes are the multiplication sign in UTF-8.
    std::snprintf(label, sizeof label, "%d \xC3\x97 %lld", width, height);
    return label;
}
// ---- Renderer ----

void launcher_model_toggle_renderer(LauncherModel *m)
{
    if (!m)
        return;
    // Clamped first, so an index left from a longer list steps on from the last entry.
    const int index = lm_clamp(m->settings.renderer, 0, renderer_choices(m) - 1);
    if (has_renderer_ids(m))
        select_renderer(m, (index + 1) % m->renderers.count);
    else if (m->renderers.count)
        m->settings.renderer = (index + 1) % m->renderers.count;
    else
        m->settings.renderer = m->settings.renderer ? 0 : 1;
}

int launcher_model_renderer_count(const LauncherModel *m)
{
    return m ? renderer_choices(m) : 0;
}

// A host that gives ids must list at least one renderer; without ids the built-in pair is enough.
int launcher_model_renderer_offered(const LauncherModel *m)
{
    return m && m->offers.renderer_choice && (!m->renderer_ids || m->renderers.count >= 1) ? 1 : 0;
}

const char *launcher_model_renderer_id(const LauncherModel *m)
{
    return m ? m->settings.renderer_name : "";
}

void launcher_model_set_renderer_id(LauncherModel *m, const char *id)
{
    if (!m || !m->offers.renderer_choice || !has_renderer_ids(m) || !id)
        return;
    // The id must match exactly, case included. Null ids are passed over, and an unknown id leaves
    // the selection as it was.
    for (int i = 0; i < m->renderers.count; ++i)
        if (m->renderer_ids[i] && std::strcmp(m->renderer_ids[i], id) == 0) {
            select_renderer(m, i);
            return;
        }
}

void launcher_model_set_renderer(LauncherModel *m, int index)
{
    if (m && m->offers.renderer_choice)
        select_renderer(m, lm_clamp(index, 0, renderer_choices(m) - 1));
}

const char *launcher_model_renderer_note(const LauncherModel *m)
{
    return m ? m->renderer_note : nullptr;
}

// Labels come from the host's list if it has entries, then from the profile, then from the
// built-in pair.
const char *launcher_model_renderer_label_at(const LauncherModel *m, int index)
{
    if (!m)
        return "";
    if (has_renderer_ids(m)) {
        if (index < 0 || index >= m->renderers.count)
            return "";
        const char *label = m->renderers.labels[index];
        // An entry without a label shows its id.
        return label && *label ? label : renderer_id_at(m, index);
    }
    if (m->renderers.count)
        return index >= 0 && index < m->renderers.count ? lm_text_or_empty(m->renderers.labels[index]) : "";
    const char *const *labels = m->profile && m->profile->renderer_labels ? m->profile->renderer_labels
                                                                          : kDefaultRenderers;
    // Only two labels exist here, so every index but 0 reads the second one.
    return lm_text_or_empty(labels[index == 0 ? 0 : 1]);
}

const char *launcher_model_renderer_label(const LauncherModel *m)
{
    if (!m)
        return "";
    const int index = m->settings.renderer;
    // A plain list clamps a stale index to a real entry; with ids the index goes on as it is and
    // gives an empty label when out of range.
    if (!has_renderer_ids(m) && m->renderers.count)
        return launcher_model_renderer_label_at(m, lm_clamp(index, 0, m->renderers.count - 1));
    return launcher_model_renderer_label_at(m, index);
}
// ---- Vsync ----

void launcher_model_set_vsync(LauncherModel *m, int mode)
{
    if (!m || !m->offers.vsync)
        return;
    const int highest = m->offers.variable_refresh ? 4 : 3;
    // Modes are 1 on, 2 off, 3 adaptive and 4 VRR, the last only with variable refresh. Other
    // values are ignored, not clamped, so the old mode stays.
    if (mode >= 1 && mode <= highest)
        m->settings.vsync = mode;
}

void launcher_model_cycle_vsync(LauncherModel *m)
{
    if (!m || !m->offers.vsync)
        return;
    const int highest = m->offers.variable_refresh ? 4 : 3;
    int32_t &mode = m->settings.vsync;
    // Goes 1, 2, 3, then 4 if allowed, and back to 1. A mode out of range counts as on and so goes
    // to 2.
    mode = mode < 1 || mode > highest ? 2 : mode == highest ? 1 : mode + 1;
}

void launcher_model_toggle_vsync(LauncherModel *m)
{
    // Any mode but off turns off, and off turns to plain on; an adaptive or VRR choice is not
    // remembered.
    if (m && m->offers.vsync)
        m->settings.vsync = m->settings.vsync == 2 ? 1 : 2;
}

const char *launcher_model_vsync_label(const LauncherModel *m)
{
    switch (m ? m->settings.vsync : 1) {
    case 2:
        return "Off";
    case 3:
        return "Adaptive";
    case 4:
        return "VRR";
    default:
        return "On";
    }
}

// Returns the name of the first enabled mod feature that turns vsync off, or null when none does.
// The text sits in a shared buffer until a later call finds one again.
const char *launcher_model_vsync_forced_off_by(const LauncherModel *m)
{
    static char name[128];
    const KestalLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    if (!p || !p->feature_count || !p->feature_get)
        return nullptr;
    const int count = p->feature_count(p->user_data);
    for (int i = 0; i < count; ++i) {
        KestalLauncherCModFeature feature;
        // Zeroed before each query, so a field the provider leaves alone reads as off or empty.
        std::memset(&feature, 0, sizeof feature);
        if (!p->feature_get(p->user_data, i, &feature) || !feature.enabled || !feature.vsync_off)
            continue;
        const char *shown = feature.feature_name[0] ? feature.feature_name : feature.feature_id;
        // The name and id arrays can differ in size, so the limit follows whichever is shown; the
        // precision below then stops at the array's end even without a terminator.
        const size_t limit = shown == feature.feature_name ? sizeof feature.feature_name : sizeof feature.feature_id;
        std::snprintf(name, sizeof name, "%.*s", static_cast<int>(strnlen(shown, limit)), shown);
        return name;
    }
    return nullptr;
}
// ---- Picture ----

int launcher_model_cycle_supersampling(LauncherModel *m)
{
    if (!m)
        return 1;
    int32_t &factor = m->settings.supersampling;
    const int current = factor < 1 ? 1 : factor;
    // Runs 1 to 4 and back to 1; values below 1 count as 1, and those above 4 start over.
    factor = current >= 4 ? 1 : current + 1;
    return factor;
}

const char *launcher_model_supersampling_label(const LauncherModel *m)
{
    static char label[16];
    const int factor = m ? m->settings.supersampling : 1;
    std::snprintf(label, sizeof label, "%dx", factor <= 1 ? 1 : std::min(factor, 4));
    return label;
}

int launcher_model_render_pipeline_offered(const LauncherModel *m)
{
    // Tied to renderer index 1, so changing the renderer can withdraw the option while
    // render_thread keeps its value.
    return m && m->offers.renderer_pipeline && m->settings.renderer == 1 ? 1 : 0;
}

int launcher_model_render_pipeline_children_enabled(const LauncherModel *m)
{
    return launcher_model_render_pipeline_offered(m) && m->settings.render_thread ? 1 : 0;
}

int launcher_model_internal_resolution_offered(const LauncherModel *m)
{
    return internal_resolution_count(m) > 0 ? 1 : 0;
}

int launcher_model_internal_resolution_count(const LauncherModel *m)
{
    return internal_resolution_count(m);
}

const char *launcher_model_internal_resolution_label_at(const LauncherModel *m, int index)
{
    if (index < 0 || index >= internal_resolution_count(m))
        return "";
    return lm_text_or_empty(m->internal_resolutions.labels[index]);
}

// Settings hold the resolution's value, not its position, so the value is searched for here. A
// value the list lacks gives -1, which the label method turns into an empty text.
int launcher_model_internal_resolution_index(const LauncherModel *m)
{
    const int count = internal_resolution_count(m);
    for (int i = 0; i < count; ++i)
        if (m->internal_resolution_values[i] == m->settings.internal_resolution)
            return i;
    return -1;
}

const char *launcher_model_internal_resolution_label(const LauncherModel *m)
{
    return launcher_model_internal_resolution_label_at(m, launcher_model_internal_resolution_index(m));
}

void launcher_model_set_internal_resolution(LauncherModel *m, int index)
{
    if (index >= 0 && index < internal_resolution_count(m))
        m->settings.internal_resolution = m->internal_resolution_values[index];
}

const char *launcher_model_internal_resolution_note(const LauncherModel *m)
{
    return internal_resolution_count(m) > 0 ? m->internal_resolution_note : nullptr;
}

// Replaces a stored value the host's list does not have with the first listed one, so that an
// index and a label exist. A listed value stays.
void launcher_model_apply_internal_resolution_settings(LauncherModel *m)
{
    if (internal_resolution_count(m) > 0 && launcher_model_internal_resolution_index(m) < 0)
        m->settings.internal_resolution = m->internal_resolution_values[0];
}

void launcher_model_cycle_aa(LauncherModel *m)
{
    // A value outside the ring, such as 3, goes back to 0; until then its label reads "On".
    if (m)
        m->settings.anti_aliasing = lm_next_in_ring(kAntiAliasing, m->settings.anti_aliasing, 0);
}

const char *launcher_model_aa_label(const LauncherModel *m)
{
    switch (m ? m->settings.anti_aliasing : 0) {
    case 0:
        return "Off";
    case 2:
        return "2x";
    case 4:
        return "4x";
    case 8:
        return "8x";
    default:
        return "On";
    }
}

int launcher_model_toggle_texture_filter(LauncherModel *m)
{
    if (!m)
        return 0;
    int32_t &filter = m->settings.texture_filter;
    if (has_filter_values(m)) {
        const int at = filter_index(m, filter);
        // An unknown value starts at the first entry. has_filter_values has made sure the count is
        // above 0 for the remainder.
        filter = m->texture_filter_values[at < 0 ? 0 : (at + 1) % m->texture_filters.count];
    } else {
        lm_flip(filter);
    }
    return filter;
}

// Returns a usable value without storing it: any nonzero value becomes 1 when there is no table,
// and an unknown one becomes the first entry when there is.
int launcher_model_normalize_texture_filter(const LauncherModel *m, int value)
{
    if (!m || !has_filter_values(m))
        return value ? 1 : 0;
    return filter_index(m, value) >= 0 ? value : m->texture_filter_values[0];
}

const char *launcher_model_texture_filter_label(const LauncherModel *m)
{
    if (m && m->texture_filters.count) {
        const int at = filter_index(m, m->settings.texture_filter);
        return lm_text_or_empty(m->texture_filters.labels[at < 0 ? 0 : at]);
    }
    return m && m->settings.texture_filter ? "Bilinear" : "Nearest";
}

void launcher_model_cycle_fmv_filter(LauncherModel *m)
{
    if (!m || !m->offers.fmv_filter)
        return;
    int32_t &filter = m->settings.fmv_filter;
    // Runs 1 to 4 and back to 1. An unset 0 is labelled "Bicubic" like 4, and like 4 it goes to 1.
    filter = filter >= 1 && filter <= 3 ? filter + 1 : 1;
}

const char *launcher_model_fmv_filter_label(const LauncherModel *m)
{
    switch (m ? m->settings.fmv_filter : 0) {
    case 1:
        return "Nearest";
    case 2:
        return "Bilinear";
    case 3:
        return "Sharp";
    default:
        return "Bicubic";
    }
}

void launcher_model_set_shader_path(LauncherModel *m, const char *path)
{
    if (!m || !m->offers.shader)
        return;
    KestalLauncherCSettings &s = m->settings;
    lm_copy(s.shader_path, path);
    // An empty path only removes the shader; output method and renderer keep their values.
    if (!s.shader_path[0])
        return;
    // A shader brings its output method and renderer 1 with it. The id is written along with the
    // index so the two agree, and is empty when the host lists no second renderer.
    s.output_method = 2;
    s.renderer = 1;
    lm_copy(s.renderer_name, m->renderers.count >= 2 ? renderer_id_at(m, 1) : "");
}

void launcher_model_clear_shader_path(LauncherModel *m)
{
    if (m && m->offers.shader)
        m->settings.shader_path[0] = '\0';
}

int launcher_model_screen_kind_count(const LauncherModel *m)
{
    return profile_screen_kinds(m) ? m->profile->screen_model_count : 4;
}

int launcher_model_cycle_screen_kind(LauncherModel *m)
{
    if (!m)
        return 0;
    int32_t &kind = m->settings.screen_model;
    // The last kind, a negative one and one past the end all go to 0.
    kind = kind >= 0 && kind < launcher_model_screen_kind_count(m) - 1 ? kind + 1 : 0;
    // Tells whether the cycle is back at the first kind, not which kind is set.
    return kind == 0 ? 1 : 0;
}

const char *launcher_model_screen_kind_name(const LauncherModel *m, int index)
{
    // The count is at least 1 for the profile's list and 4 for the built-in one, so the clamped
    // index names a real entry, also for a null model.
    const int at = lm_clamp(index, 0, launcher_model_screen_kind_count(m) - 1);
    return profile_screen_kinds(m) ? lm_text_or_empty(m->profile->screen_models[at]) : kDefaultScreenKinds[at];
}

void launcher_model_set_screen_kind(LauncherModel *m, int index)
{
    if (m && m->offers.screen_model)
        m->settings.screen_model = lm_clamp(index, 0, launcher_model_screen_kind_count(m) - 1);
}

const char *launcher_model_screen_kind_label(const LauncherModel *m)
{
    return launcher_model_screen_kind_name(m, m ? m->settings.screen_model : 0);
}

void launcher_model_toggle_scanlines(LauncherModel *m)
{
    if (!m || !m->offers.scanlines)
        return;
    // Scanlines turned on with strength 0 would have no set strength, so they start at 50; a
    // strength chosen earlier is kept.
    if (lm_flip(m->settings.scanlines) && m->settings.scanline_strength == 0)
        m->settings.scanline_strength = 50;
}

void launcher_model_set_scanline_strength_pct(LauncherModel *m, int percent)
{
    // The lowest strength is 1, because 0 stands for unset and would read back as 50.
    if (m && m->offers.scanlines)
        m->settings.scanline_strength = lm_clamp(percent, 1, 100);
}

int launcher_model_scanline_strength_pct(const LauncherModel *m)
{
    const int strength = m ? m->settings.scanline_strength : 0;
    // Anything outside 1 to 100 reads as 50, the same default the toggle stores.
    return strength >= 1 && strength <= 100 ? strength : 50;
}
