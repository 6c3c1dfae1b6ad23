// The editors of mod options: one row per option, working on a 128-byte
// text buffer holding the option's value ("true"/"false", a choice's value,
// a decimal number or free text). An editor reports a change by returning
// true with the new text in the buffer; the row hands it to the provider.
#pragma once

#include "launcher_model.h"

#include <cstddef>

// Where an option's choices come from: the provider's package choices
// (feature_id null) or a feature's choices.
struct ModChoiceSource {
    const KestalLauncherCModProvider *provider;
    const char *package_id;
    const char *feature_id;
};

// A checkbox labelled with the option's label, ticked when the value is
// exactly "true".
bool draw_mod_bool_option(const KestalLauncherCModOption &option, char *buffer, size_t size);
// A combo of the option's choices previewing the current one.
bool draw_mod_choice_option(const KestalLauncherCModOption &option, const ModChoiceSource &choices, char *buffer,
                            size_t size);
// A text field; one text field at a time holds unsaved edits, committed
// when it loses focus. Nothing is reported while the player types.
bool draw_mod_text_option(const KestalLauncherCModOption &option, char *buffer, size_t size);
// A 64-bit number field with minus and plus, clamped to the option's range
// and snapped to its step grid when committed; the audio buffer slider
// instead when audio_buffer_target is set and the range is 20 to 180 in
// steps of 5.
bool draw_mod_integer_option(const KestalLauncherCModOption &option, char *buffer, size_t size,
                             bool audio_buffer_target);
// The editor of the option's type: 3 text, 1 choice, 0 boolean, any other
// an integer.
bool draw_mod_option_editor(const KestalLauncherCModOption &option, const ModChoiceSource &choices, char *buffer,
                            size_t size, bool audio_buffer_target);
// The description as a tooltip wrapped at 420 pixels while the last item is
// hovered (also when disabled); nothing for an empty description.
void mod_option_tooltip(const KestalLauncherCModOption &option);
// One feature option's row under the scope of its id, disabled while the
// option is; a change goes to the provider's feature_set_option (a failure
// to the status line), then the BIOS status is checked again.
void draw_mod_feature_option(LauncherModel *m, const KestalLauncherCModFeature &feature,
                             const KestalLauncherCModOption &option);
// Back to the start: no text field holds edits and no number field keeps
// a state (for tests that draw the same fields again).
void mod_options_forget();
