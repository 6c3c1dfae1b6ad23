// The disc set: up to eight slots, each with the host's default image and
// an image the player chose; the active slot's image is the selected image.
#include "launcher_model.h"
#include "lm_text.h"
#include "core/base/text_compare.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr size_t kStemMax = 127;

// A slot needs the host's table as well as an index below disc_count; the methods that read a slot
// lean on this check.
bool valid_slot(const LauncherModel *m, int slot)
{
    return m && m->discs && slot >= 0 && slot < m->disc_count;
}

// The player's image wins over the host's default. The result is not a copy: it points into the
// model or the host's table, and is empty when neither has a path.
const char *effective_path(const LauncherModel *m, int slot)
{
    if (!valid_slot(m, slot))
        return "";
    if (m->disc_user_path[slot][0])
        return m->disc_user_path[slot];
    const char *path = m->discs[slot].path;
    return path ? path : "";
}

// The final component up to its last '.'; the whole component when it has
// no '.' or begins with its only '.'; at most 127 characters.
std::string file_stem(const char *path)
{
    const std::string name = lm_final_component(path);
    const size_t dot = name.rfind('.');
    // "game.v1.cue" gives "game.v1", while ".cue" stays whole instead of becoming empty.
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    // find_slot_for_image cuts both names it compares in this way, so long names still match on
    // their first 127 characters.
    if (stem.size() > kStemMax)
        stem.resize(kStemMax);
    return stem;
}

// Opens the file on each call, so the answer follows the disk and costs a file access.
bool slot_present(const LauncherModel *m, int slot)
{
    const char *path = effective_path(m, slot);
    return *path && lm_file_opens(path);
}

// The reference path with every occurrence of word + separator + from
// rewritten to name the disc to; the word is matched ignoring case and
// keeps its spelling, and an occurrence followed by another digit does not
// count. Empty when nothing was replaced or the result is too long.
std::string rewrite_disc_number(const std::string &path, const char *word, const char *separator, int from, int to)
{
    const std::string number = std::to_string(from);
    const size_t word_length = std::strlen(word), sep_length = std::strlen(separator);
    const size_t pattern_length = word_length + sep_length + number.size();
    std::string out;
    int replaced = 0;
    size_t i = 0;
    while (i < path.size()) {
        // The length test comes first and keeps the comparisons after it inside the path. The cast
        // is needed because isdigit is undefined for negative char values.
        const bool match = i + pattern_length <= path.size() &&
                           text_same_ci(path.substr(i, word_length).c_str(), word) &&
                           path.compare(i + word_length, sep_length, separator) == 0 &&
                           path.compare(i + word_length + sep_length, number.size(), number) == 0 &&
                           (i + pattern_length == path.size() ||
                            !std::isdigit(static_cast<unsigned char>(path[i + pattern_length])));
        if (!match) {
            out += path[i++];
            continue;
        }
        // Copies the word as the path spells it: from 1 to 2, "Disc 1/Game (Disc 1).cue" becomes
        // "Disc 2/Game (Disc 2).cue", folder and file together.
        out += path.substr(i, word_length + sep_length) + std::to_string(to);
        i += pattern_length;
        ++replaced;
    }
    // The limit leaves room for the terminator, so a candidate that opens is not cut when it is
    // stored.
    return replaced && out.size() < LM_PATH ? out : std::string();
}

// Fills one missing slot from the reference's name; true when it did.
bool fill_sibling(LauncherModel *m, int slot, const std::string &reference, int number)
{
    // Tried in this order, and the first rewritten name that opens wins.
    static const char *const kWords[][2] = {{"disc", " "}, {"disc", ""}, {"cd", " "}, {"cd", ""}};
    const int wanted = launcher_model_disc_number(m, slot);
    for (const auto &try_word : kWords) {
        if (slot_present(m, slot))
            return false;
        const std::string candidate = rewrite_disc_number(reference, try_word[0], try_word[1], number, wanted);
        if (!candidate.empty() && lm_file_opens(candidate.c_str())) {
            // Goes through the public setter, so filling the active slot also updates the selected
            // image.
            launcher_model_set_disc_path(m, slot, candidate.c_str());
            return true;
        }
    }
    return false;
}

// Looks for the exact path in all slots before comparing names, so a same-named image in an
// earlier slot cannot take the place of an exact match.
int find_slot_for_image(const LauncherModel *m)
{
    for (int slot = 0; slot < m->disc_count; ++slot)
        if (std::strcmp(effective_path(m, slot), m->rom_path) == 0)
            return slot;
    // The same name in another folder or with another extension still finds its slot, ignoring
    // case; the first such slot wins.
    const std::string stem = file_stem(m->rom_path);
    for (int slot = 0; slot < m->disc_count; ++slot)
        if (text_same_ci(file_stem(effective_path(m, slot)).c_str(), stem.c_str()))
            return slot;
    return -1;
}

} // namespace

// Brings the active slot in line with the selected image. An image that belongs to no slot becomes
// the player's image for the active slot; with no image selected the slot stays as it is.
void lm_sync_disc_selection(LauncherModel *m)
{
    if (!m || m->disc_count < 1)
        return;
    // The index may be left over from a set with more discs.
    if (m->disc_selected >= m->disc_count)
        m->disc_selected = 0;
    const int found = m->rom_selected ? find_slot_for_image(m) : -1;
    if (found >= 0)
        m->disc_selected = found;
    else if (m->rom_selected && valid_slot(m, m->disc_selected))
        lm_copy(m->disc_user_path[m->disc_selected], m->rom_path);
    // Settings hold the disc's number, not its slot: slot 0 is normally disc 1, and 0 means no
    // valid slot.
    m->settings.current_disc = valid_slot(m, m->disc_selected) ? launcher_model_disc_number(m, m->disc_selected) : 0;
}

int launcher_model_disc_count(const LauncherModel *m)
{
    return m ? m->disc_count : 0;
}

// Gives -1 when there are no discs, else an index that is in range even before
// lm_sync_disc_selection has run.
int launcher_model_disc_selected(const LauncherModel *m)
{
    if (!m || m->disc_count < 1)
        return -1;
    return lm_clamp(m->disc_selected, 0, m->disc_count - 1);
}

int launcher_model_disc_number(const LauncherModel *m, int slot)
{
    if (!valid_slot(m, slot))
        return 0;
    const int number = m->discs[slot].number;
    // The host may number discs itself; zero or less falls back to the position, so slot 2 is disc
    // 3.
    return number > 0 ? number : slot + 1;
}

const char *launcher_model_disc_label(LauncherModel *m, int slot)
{
    if (!valid_slot(m, slot))
        return "";
    const char *label = m->discs[slot].label;
    if (label && *label)
        return label;
    // Written into the model, one buffer for each slot, so labels of several slots can be held at
    // once. That is why the model is not const here.
    std::snprintf(m->disc_label[slot], sizeof m->disc_label[slot], "Disc %d", launcher_model_disc_number(m, slot));
    return m->disc_label[slot];
}

const char *launcher_model_disc_path(const LauncherModel *m, int slot)
{
    return effective_path(m, slot);
}

// Names the file the host expects, even when the player has chosen another image.
const char *launcher_model_disc_suggested_name(const LauncherModel *m, int slot)
{
    if (!valid_slot(m, slot) || !m->discs[slot].path)
        return "";
    return lm_final_component(m->discs[slot].path);
}

int launcher_model_disc_ready(const LauncherModel *m, int slot)
{
    return slot_present(m, slot) ? 1 : 0;
}

int launcher_model_discs_ready_count(const LauncherModel *m)
{
    int ready = 0;
    for (int slot = 0; m && slot < m->disc_count; ++slot)
        ready += launcher_model_disc_ready(m, slot);
    return ready;
}

// Choosing the slot that is already active does nothing and does not set the image again.
void launcher_model_select_disc(LauncherModel *m, int slot)
{
    if (!valid_slot(m, slot) || slot == m->disc_selected)
        return;
    // Changed before the image is set, so the model already names the new slot when
    // launcher_model_set_rom runs. A slot with no image passes an empty path.
    m->disc_selected = slot;
    launcher_model_set_rom(m, effective_path(m, slot));
}

void launcher_model_set_disc_path(LauncherModel *m, int slot, const char *path)
{
    if (!valid_slot(m, slot))
        return;
    // A null or empty path removes the player's choice and uncovers the host's default.
    lm_copy(m->disc_user_path[slot], path);
    // Passes on the effective path, not the argument, so that default also reaches the selected
    // image.
    if (slot == m->disc_selected)
        launcher_model_set_rom(m, effective_path(m, slot));
}

// Takes the first slot whose file opens as the pattern and looks for the others under the same
// name with their own number. Returns how many slots it filled.
int launcher_model_autofill_sibling_discs(LauncherModel *m)
{
    if (!m || m->disc_count < 2)
        return 0;
    int reference_slot = -1;
    for (int slot = 0; slot < m->disc_count && reference_slot < 0; ++slot)
        if (slot_present(m, slot))
            reference_slot = slot;
    if (reference_slot < 0)
        return 0;
    const std::string reference = effective_path(m, reference_slot);
    const int number = launcher_model_disc_number(m, reference_slot);
    int filled = 0;
    // A slot with the reference's number is skipped, since the rewrite would only give the
    // reference's own name again.
    for (int slot = 0; slot < m->disc_count; ++slot)
        if (slot != reference_slot && !slot_present(m, slot) && launcher_model_disc_number(m, slot) != number)
            filled += fill_sibling(m, slot, reference, number) ? 1 : 0;
    return filled;
}
