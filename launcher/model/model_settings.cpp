// The sound, timing, language and deadzone settings the pages call, each
// with its cycle, setter and label, and the enumeration of every label a
// cycling setting can show.
#include "launcher_model.h"
#include "lm_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Steps the sound, timing, language and deadzone settings through their choices and turns the
// current value into text for the pages. Cycle functions write to the model, while label functions
// only read it and mostly format into a static buffer that their next call overwrites.
// launcher_model_each_cycle_label combines such a pair, running it on a private copy of the model
// to list the labels without touching the player's settings.
constexpr int kAudioRates[] = {32040, 32000, 44100, 48000};
// The 0 is a real choice, which the label shows as "Display refresh".
constexpr int kInterpolationTargets[] = {90, 120, 144, 165, 240, 0};
constexpr int kRewindDepths[] = {50, 100, 150, 200};
constexpr int kRewindIntervals[] = {1, 4, 8, 12, 15, 30};
constexpr int kDeadzoneStep = 5;
// The cycle and its label stop at 50, although the deadzone setters accept up to 100.
constexpr int kDeadzoneMax = 50;
constexpr int kCycleLabels = 64;
constexpr size_t kCycleLabelSize = 64;

// Being static, the labels outlive the enumeration, until the next one overwrites them. For the
// same reason a visitor must not start another enumeration from inside its callback.
struct CycleLabelScratch {
    LauncherModel model;
    char labels[kCycleLabels][kCycleLabelSize];
};

CycleLabelScratch s_cycle_scratch;

bool seen_label(int count, const char *label)
{
    // Only 63 characters are compared, since that is all a stored label can hold; a longer label
    // would otherwise never match its own shortened copy.
    for (int i = 0; i < count; ++i)
        if (std::strncmp(s_cycle_scratch.labels[i], label, kCycleLabelSize - 1) == 0)
            return true;
    return false;
}
} // namespace

// ---- Sound ----

int launcher_model_cycle_freq(LauncherModel *m)
{
    if (!m)
        return 32000;
    m->settings.audio_rate = lm_next_in_ring(kAudioRates, m->settings.audio_rate, 32000);
    return m->settings.audio_rate;
}

const char *launcher_model_freq_label(const LauncherModel *m)
{
    static char label[24];
    std::snprintf(label, sizeof label, "%d Hz", m ? m->settings.audio_rate : 0);
    return label;
}

void launcher_model_volume_delta(LauncherModel *m, int delta)
{
    if (m)
        m->settings.volume =
            static_cast<int32_t>(std::clamp(static_cast<long long>(m->settings.volume) + delta, 0LL, 100LL));
}
// ---- Timing ----

int launcher_model_toggle_frame_interp(LauncherModel *m)
{
    return m ? lm_flip(m->settings.frame_interpolation) : 0;
}

int launcher_model_cycle_interp_fps(LauncherModel *m)
{
    if (!m)
        return 90;
    m->settings.interpolation_target = lm_next_in_ring(kInterpolationTargets, m->settings.interpolation_target, 90);
    return m->settings.interpolation_target;
}

const char *launcher_model_interp_fps_label(const LauncherModel *m)
{
    static char label[24];
    const int fps = m ? m->settings.interpolation_target : 0;
    // A missing model takes this branch too.
    if (fps == 0)
        return "Display refresh";
    std::snprintf(label, sizeof label, "%d fps", fps);
    return label;
}

void launcher_model_toggle_spu_hq(LauncherModel *m)
{
    if (m)
        lm_flip(m->settings.hq_sound);
}

void launcher_model_toggle_rewind_enabled(LauncherModel *m)
{
    if (m && m->offers.rewind)
        lm_flip(m->settings.rewind_enabled);
}

void launcher_model_cycle_rewind_depth(LauncherModel *m)
{
    if (m && m->offers.rewind)
        m->settings.rewind_depth = lm_next_in_ring(kRewindDepths, m->settings.rewind_depth, 100);
}

const char *launcher_model_rewind_depth_label(const LauncherModel *m)
{
    static char label[16];
    const int depth = m ? m->settings.rewind_depth : 0;
    // A depth outside the table is shown as 50 without being corrected in the settings, so a
    // stored 75 reads "50".
    std::snprintf(label, sizeof label, "%d", lm_one_of(kRewindDepths, depth) ? depth : 50);
    return label;
}

void launcher_model_cycle_rewind_interval(LauncherModel *m)
{
    if (m && m->offers.rewind)
        m->settings.rewind_interval = lm_next_in_ring(kRewindIntervals, m->settings.rewind_interval, 30);
}

const char *launcher_model_rewind_interval_label(const LauncherModel *m)
{
    static char label[16];
    const int interval = m ? m->settings.rewind_interval : 0;
    std::snprintf(label, sizeof label, "%d", lm_one_of(kRewindIntervals, interval) ? interval : 15);
    return label;
}

int launcher_model_toggle_skip_fmv(LauncherModel *m)
{
    return m ? lm_flip(m->settings.skip_fmv) : 0;
}

int launcher_model_toggle_turbo_loads(LauncherModel *m)
{
    return m ? lm_flip(m->settings.turbo_loads) : 0;
}
// ---- Language and deadzone ----

void launcher_model_cycle_language(LauncherModel *m)
{
    // The count is tested first because it is the divisor. With three languages, a stored 9 is
    // clamped to 2 and then wraps to 0.
    if (m && m->languages.count)
        m->settings.language = (lm_clamp(m->settings.language, 0, m->languages.count - 1) + 1) % m->languages.count;
}

const char *launcher_model_language_label(const LauncherModel *m)
{
    if (!m || !m->languages.count)
        return "";
    return lm_text_or_empty(m->languages.labels[lm_clamp(m->settings.language, 0, m->languages.count - 1)]);
}

int launcher_model_cycle_deadzone_pct(LauncherModel *m)
{
    if (!m)
        return 0;
    // Rounds down to a multiple of 5 before stepping, so 13 counts as 10 and moves on to 15.
    // Values of 50 and above wrap to 0.
    const int current = lm_clamp(m->settings.deadzone_pct[0], 0, kDeadzoneMax) / kDeadzoneStep * kDeadzoneStep;
    const int next = current == kDeadzoneMax ? 0 : current + kDeadzoneStep;
    // Only the first player's value is read, but both are written, so a differing second value is
    // lost.
    m->settings.deadzone_pct[0] = m->settings.deadzone_pct[1] = next;
    return next;
}

const char *launcher_model_deadzone_pct_label(const LauncherModel *m)
{
    static char label[16];
    std::snprintf(label, sizeof label, "%d%%", lm_clamp(m ? m->settings.deadzone_pct[0] : 0, 0, kDeadzoneMax));
    return label;
}
// ---- Every label of a cycle ----

int launcher_model_each_cycle_label(const LauncherModel *m, LauncherCycleFn cycle, LauncherLabelFn label,
                                    LauncherLabelVisitFn visit, void *user)
{
    if (!m || !cycle || !label || !visit)
        return 0;
    CycleLabelScratch &s = s_cycle_scratch;
    // The cycle callback changes this copy and never the caller's model. Pointers inside it still
    // lead to the caller's data, so a callback must not write through them.
    std::memcpy(&s.model, m, sizeof s.model);
    for (int count = 0; count < kCycleLabels; ++count) {
        const char *text = lm_text_or_empty(label(&s.model));
        // A repeated label means the cycle has come round. With four rates the fifth label matches
        // the first, and the result is 4.
        if (seen_label(count, text))
            return count;
        // The text is copied before the next call, because label functions reuse their static
        // buffers.
        lm_copy(s.labels[count], kCycleLabelSize, text);
        visit(s.labels[count], user);
        cycle(&s.model);
    }
    // Reached when 64 labels passed without a repeat; the limit keeps such a cycle from running on
    // for ever.
    return kCycleLabels;
}
