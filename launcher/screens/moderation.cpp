/*
 * Keeps one list of muted and blocked accounts in a static table and mirrors it to an ini file. A
 * load fills the table from the file and then builds an index from account id to entry, which the
 * lookups by account use. A change updates table and index first and then writes the whole file
 * again. The index holds views into the table's own text, so code that moves or overwrites an
 * entry must rebuild it before the next lookup. Saving needs an earlier load, because the load
 * sets the path.
 */
#include "moderation.h"

#include "lm_text.h"
#include "platform/atomic_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

// Removing an account takes its entry out of the table; a state of 0 is not stored.
struct ModerationEntry {
    char account[KESTAL_MODERATION_ACCOUNT];
    char label[KESTAL_MODERATION_LABEL];
    int32_t state;
};

struct ModerationState {
    int32_t count = 0;
    uint8_t loaded = 0;
    char path[1024] = {};
    ModerationEntry entries[KESTAL_MODERATION_MAX] = {};
    // Each account's first entry, over the entries' own texts: the chat
    // asks about every line each frame. Rebuilt after every change.
    std::unordered_map<std::string_view, int> first;
};

ModerationState s_mod;

const char kHeader[] = "# Players you have chosen not to hear from, or not to meet.\n"
                       "#\n"
                       "# The key on the left is an opaque account id from the lobby server.\n"
                       "# The name on the right is only a LABEL, so this file is readable --\n"
                       "# it is never matched on, and it is whatever the player was last\n"
                       "# called. Renaming does not escape this list, and nobody inherits an\n"
                       "# entry by taking a name.\n"
                       "#\n"
                       "#   [ignored]  their chat is hidden\n"
                       "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
                       "#              pair you\n"
                       "#\n"
                       "# Written by the launcher; safe to edit by hand while it is closed.\n";
// sizeof counts the terminating zero, hence the minus one. An edit that changes the header's
// length stops the build until this number is changed too. Each header line starts with "#", so
// read_file skips them all when the file is loaded again.
static_assert(sizeof kHeader - 1 == 561, "the header is 561 bytes");

bool leading_blank(char c)
{
    return c == ' ' || c == '\t';
}

bool trailing_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Trims text in place: leading blanks and tabs, trailing blanks, tabs and
// line ends.
char *trim(char *text)
{
    while (leading_blank(*text))
        ++text;
    size_t n = std::strlen(text);
    while (n > 0 && trailing_blank(text[n - 1]))
        text[--n] = '\0';
    return text;
}

// The index in entries, or -1 when the account is not listed.
int find(const char *account)
{
    const auto found = s_mod.first.find(account);
    return found == s_mod.first.end() ? -1 : found->second;
}

void index_entries()
{
    // emplace leaves a key that is already there alone, so an account listed twice keeps its lower
    // index: one under [ignored] and again under [blocked] counts as 1, ignored.
    s_mod.first.clear();
    for (int i = 0; i < s_mod.count; ++i)
        s_mod.first.emplace(s_mod.entries[i].account, i);
}

// The section a bracketed line names: 1 ignored, 2 blocked, 0 any other.
int section_of(const char *line)
{
    if (std::strcmp(line, "[ignored]") == 0)
        return 1;
    return std::strcmp(line, "[blocked]") == 0 ? 2 : 0;
}

// Splits the line in place. The caller must have checked that the table has room, since nothing
// here does.
void read_entry(char *line, int section)
{
    char *eq = std::strchr(line, '=');
    const char *label = "";
    // Only the first "=" splits, so "id7 = A=B" gives the account "id7" and the label "A=B". A
    // line without "=" is an account with an empty label.
    if (eq) {
        *eq = '\0';
        label = trim(eq + 1);
    }
    const char *account = trim(line);
    const size_t n = std::strlen(account);
    // An id needs room for its terminator, so 39 characters is the longest taken. Refusing before
    // the count goes up means a bad line uses no slot.
    if (n == 0 || n >= KESTAL_MODERATION_ACCOUNT)
        return;
    ModerationEntry &e = s_mod.entries[s_mod.count++];
    e = ModerationEntry{};
    lm_copy(e.account, account);
    lm_copy(e.label, label);
    e.state = section;
}

void read_file(std::FILE *f)
{
    char piece[512];
    int section = 0;
    while (std::fgets(piece, sizeof piece, f)) {
        char *line = trim(piece);
        if (!line[0] || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            section = section_of(line);
            continue;
        }
        // Lines before the first heading or under an unknown one are skipped, because they carry
        // no state.
        if (section == 0)
            continue;
        if (s_mod.count >= KESTAL_MODERATION_MAX)
            return;
        read_entry(line, section);
    }
}

void append_section(std::string &out, int state, const char *name)
{
    bool any = false;
    for (int i = 0; i < s_mod.count; ++i) {
        const ModerationEntry &e = s_mod.entries[i];
        if (e.state != state)
            continue;
        // The heading waits for the first matching entry, so a section without entries leaves
        // nothing in the file.
        if (!any)
            out += std::string("\n[") + name + "]\n";
        any = true;
        out += std::string(e.account) + " = " + e.label + "\n";
    }
}

// Account ids come from the server: one holding a line break, "=" or ";"
// could not be read back as the same single entry, nor be one id of the
// blocked list.
bool account_storable(const char *account)
{
    for (const char *p = account; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F || *p == '=' || *p == ';')
            return false;
    return true;
}

// A label on one line: control characters become blanks.
void store_label(char (&dst)[KESTAL_MODERATION_LABEL], const char *label)
{
    lm_copy(dst, label);
    // The walk covers the whole array, so zero bytes are left alone to keep the terminator in
    // place.
    for (char &c : dst)
        if (c && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F))
            c = ' ';
}

void copy_out(char *out, size_t size, const char *text)
{
    if (out && size > 0)
        lm_copy(out, size, text);
}

} // namespace

void kestal_moderation_load(const char *folder)
{
    s_mod.count = 0;
    s_mod.loaded = 1;
    std::snprintf(s_mod.path, sizeof s_mod.path, "%s/moderation.ini", folder && folder[0] ? folder : ".");
    // With no file to open the list is simply empty, and loaded is already set, so the next save
    // can create it.
    if (std::FILE *f = std::fopen(s_mod.path, "rb")) {
        read_file(f);
        std::fclose(f);
    }
    index_entries();
}

int kestal_moderation_save(void)
{
    if (!s_mod.loaded)
        return -1;
    std::string out = kHeader;
    append_section(out, 1, "ignored");
    append_section(out, 2, "blocked");
    // The whole file is replaced at once, so a crash while saving keeps the
    // old list rather than losing it.
    return psx::atomic_write_file(s_mod.path, out) ? 0 : -1;
}

int kestal_moderation_level(const char *account)
{
    if (!account || !account[0])
        return 0;
    const int i = find(account);
    return i < 0 ? 0 : s_mod.entries[i].state;
}

int kestal_moderation_is_ignored(const char *account)
{
    return kestal_moderation_level(account) != 0 ? 1 : 0;
}

int kestal_moderation_is_blocked(const char *account)
{
    return kestal_moderation_level(account) == 2 ? 1 : 0;
}

void kestal_moderation_set(const char *account, const char *label, int state)
{
    if (!account || !account[0] || !account_storable(account))
        return;
    char key[KESTAL_MODERATION_ACCOUNT];
    lm_copy(key, account);
    int i = find(key);
    if (state == 0) {
        if (i < 0)
            return;
        // The last entry fills the gap, so removal does not keep the order. Both slots may be
        // viewed by the index, which is why it is rebuilt before anything looks up again.
        s_mod.entries[i] = s_mod.entries[--s_mod.count];
        index_entries();
        (void)kestal_moderation_save();
        return;
    }
    if (i < 0) {
        if (s_mod.count >= KESTAL_MODERATION_MAX)
            return;
        i = s_mod.count++;
        s_mod.entries[i] = ModerationEntry{};
        lm_copy(s_mod.entries[i].account, key);
        // The key must view the entry's text, not the local key, which is gone after the return.
        // Appending moves no other entry, so no full rebuild is needed.
        s_mod.first.emplace(s_mod.entries[i].account, i);
    }
    if (label && label[0])
        store_label(s_mod.entries[i].label, label);
    s_mod.entries[i].state = state;
    (void)kestal_moderation_save();
}

int kestal_moderation_count(void)
{
    return s_mod.count;
}

int kestal_moderation_get(int index, char *account, size_t account_size, char *label, size_t label_size,
                          int *state)
{
    if (index < 0 || index >= s_mod.count)
        return 0;
    const ModerationEntry &e = s_mod.entries[index];
    copy_out(account, account_size, e.account);
    copy_out(label, label_size, e.label);
    if (state)
        *state = e.state;
    return 1;
}

int kestal_moderation_blocked_list(char *out, size_t size)
{
    const bool buffer = out && size > 0;
    if (buffer)
        out[0] = '\0';
    size_t length = 0, written = 0;
    bool full = false;
    for (int i = 0; i < s_mod.count; ++i) {
        const ModerationEntry &e = s_mod.entries[i];
        if (e.state != 2)
            continue;
        const size_t id = std::strlen(e.account), sep = length > 0 ? 1 : 0;
        // Until the first id that does not fit, length equals written. With size 5 and the ids
        // "abc" and "de", the first needs 4 bytes and is copied; the second needs 3 + 1 + 2 + 1 =
        // 7 and is not. out holds "abc" and the result is 6.
        if (buffer && !full && length + sep + id + 1 <= size) {
            if (sep)
                out[written++] = ';';
            std::memcpy(out + written, e.account, id);
            written += id;
            out[written] = '\0';
        } else {
            // Stays set, so a shorter id later on cannot slip in after a gap.
            full = true;
        }
        length += sep + id;
    }
    return static_cast<int>(length);
}

void kestal_moderation_forget(void)
{
    // Clears loaded and the path along with the entries, so a save returns -1 until the next load.
    s_mod = ModerationState{};
}
