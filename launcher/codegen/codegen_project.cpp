// Project discovery, the generated-sources check, what the host reads from
// game.toml, and the generate stamp.
#include "codegen_project.h"

#include "lm_text.h"
#include "psx_bios.h"
#include "core/base/text_compare.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kWalkUpFolders = 10;
constexpr int kSourceTreeFolders = 8;
// One less than the 1024-byte buffers of each_folder_up, which leaves room for the terminating
// zero.
constexpr size_t kStartFolderLimit = 1023;
constexpr const char *kDefaultCli = "velmorant/velmorant_cli.py";
// Names are separated by '|'; generated_bios_backend_present is satisfied by the first complete
// unit, not by the whole list.
constexpr const char *kBiosNames = "OpenBIOS";
constexpr size_t kBiosNameLimit = 511;
constexpr size_t kDiscLineBytes = 1600;
constexpr size_t kOverlayLineBytes = 512;
constexpr size_t kMarkerLineBytes = 4096;
constexpr const char *kGenerateStamp = ".velmorant_last_generate";
// 21600 seconds are six hours. A stamp exactly that old still counts; one second older and it is
// ignored.
constexpr long long kLoopWindowSeconds = 21600;

// Tests start, then the folder above, and so on; true with the first
// folder the test passes in out.
template <typename Test> bool each_folder_up(const char *start, int count, Test test)
{
    char folder[1024], parent[1024];
    codegen_copy(folder, start);
    for (int i = 0; i < count && folder[0]; ++i) {
        if (test(folder))
            return true;
        // A parent equal to its folder means the top is reached; without the comparison the same
        // folder would be tested again until count ran out.
        codegen_parent(parent, sizeof parent, folder);
        if (std::strcmp(parent, folder) == 0)
            break;
        codegen_copy(folder, parent);
    }
    return false;
}

bool accept_root(const char *candidate, char *out, size_t size)
{
    // A path that does not fit with its terminating zero is refused rather than shortened, because
    // a cut path would name a different folder.
    if (!looks_like_project_root(candidate) || std::strlen(candidate) >= size)
        return false;
    codegen_copy(out, size, candidate);
    return true;
}

bool search_from(const std::string &start)
{
    if (start.empty() || start.size() > kStartFolderLimit)
        return false;
    // The plain climb goes first, so a project enclosing start wins over one reached through a
    // "releases" folder. Both write to g_codegen.project_root through accept_root, which changes
    // it only on success.
    return walk_up_for_project_root(start.c_str(), g_codegen.project_root, sizeof g_codegen.project_root) ||
           try_quenlet_src_current(start.c_str(), g_codegen.project_root, sizeof g_codegen.project_root);
}

// Some line of the file holds text; lines are read in pieces of at most
// kMarkerLineBytes - 1 characters, so a match split across two pieces is
// not seen.
bool file_has_text(const char *path, const std::string &text)
{
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    char line[kMarkerLineBytes];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f))
        found = std::strstr(line, text.c_str()) != nullptr;
    std::fclose(f);
    return found;
}

// For OpenBIOS, the folder must hold OpenBIOS_full.c, and OpenBIOS_dispatch.c must contain the
// text OpenBIOS_psx_bios_backend. A dispatch file without that name does not count as a backend.
bool bios_unit_present(const char *folder, const std::string &name)
{
    char full[1400], dispatch[1400];
    return codegen_join(full, folder, (name + "_full.c").c_str()) && codegen_is_file(full) &&
           codegen_join(dispatch, folder, (name + "_dispatch.c").c_str()) &&
           file_has_text(dispatch, name + "_psx_bios_backend");
}

const char *skip_blanks(const char *p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// The string scan over one line (at most max strings); false when a ']'
// ends an array.
bool scan_disc_line(const char *p, char (*out)[kCodegenDiscPathBytes], int &count, int max)
{
    // Given "a.cue", "b.cue"] the scan stores a.cue, jumps to its closing quote, stores b.cue and
    // returns false at the bracket. Since strings are jumped over whole, a '#' or ']' between
    // quotes is part of the path.
    for (; *p && *p != '\n' && *p != '\r'; ++p) {
        if (*p == '#')
            return true;
        if (*p == ']')
            return false;
        if (*p != '"')
            continue;
        const char *close = std::strchr(p + 1, '"');
        if (!close)
            return true; // an unterminated string is dropped with the rest of its line
        const size_t n = static_cast<size_t>(close - p - 1);
        // A string that is too long or exceeds max is passed over without raising count, so the
        // stored entries stay contiguous from index 0.
        if (count < max && n < kCodegenDiscPathBytes) {
            std::memcpy(out[count], p + 1, n);
            out[count][n] = '\0';
            ++count;
        }
        // Lands on the closing quote; the loop's own step then moves past it, so it is not taken
        // for the start of another string.
        p = close;
    }
    return true;
}

bool generated_dispatch_present()
{
    char dispatch[1100];
    return codegen_join(dispatch, g_codegen.project_root, codegen_game_dispatch()) && codegen_is_file(dispatch);
}

// The names of root/generated matching *_dispatch.c, joined by ", ".
std::string generated_dispatch_list()
{
    std::vector<std::string> names;
    std::error_code ec;
    const fs::path folder = fs::path(g_codegen.project_root) / "generated";
    // A missing or unreadable folder sets ec and the loop does not run, so the caller gets the "no
    // *_dispatch.c at all" text instead of an exception.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The suffix has 11 characters; the strict comparison demands at least one more in front
        // of it.
        if (name.size() > 11 && name.compare(name.size() - 11, 11, "_dispatch.c") == 0)
            names.push_back(name);
    }
    // Directory order is unspecified, so sorting keeps the message the same from run to run.
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string &name : names)
        list += (list.empty() ? "" : ", ") + name;
    if (list.size() > 511)
        list.resize(511);
    return list.empty() ? "no *_dispatch.c at all" : list;
}

} // namespace

bool resolve_cli_path(const char *root, char *out, size_t size)
{
    // out doubles as the scratch buffer for each candidate. That is why it is emptied when neither
    // script exists: a caller must not find a rejected path in it.
    if (codegen_join(out, size, root, codegen_generator_script()) && codegen_is_file(out))
        return true;
    if (codegen_join(out, size, root, kDefaultCli) && codegen_is_file(out))
        return true;
    if (out && size)
        out[0] = '\0';
    return false;
}

// The source tree with its generator is a project: with its title's
// marker (game.toml), or a plain checkout whose first generation writes it.
bool looks_like_project_root(const char *folder)
{
    char cli[1100];
    return resolve_cli_path(folder, cli, sizeof cli);
}

bool walk_up_for_project_root(const char *start, char *out, size_t size)
{
    return each_folder_up(start, kWalkUpFolders, [&](const char *folder) { return accept_root(folder, out, size); });
}

bool try_quenlet_src_current(const char *start, char *out, size_t size)
{
    return each_folder_up(start, kSourceTreeFolders, [&](const char *folder) {
        char parent[1024], grandparent[1024], candidate[1100];
        codegen_parent(parent, sizeof parent, folder);
        // From /w/releases/v2/bin the first step matches nothing. The next folder is v2, whose
        // parent is "releases", so the candidate becomes /w/src/current. The first test covers a
        // climb that stands on "releases" itself.
        if (text_same_ci(codegen_last_component(folder).c_str(), "releases") &&
            codegen_join(candidate, parent, "src/current") && accept_root(candidate, out, size))
            return true;
        codegen_parent(grandparent, sizeof grandparent, parent);
        return text_same_ci(codegen_last_component(parent).c_str(), "releases") &&
               codegen_join(candidate, grandparent, "src/current") && accept_root(candidate, out, size);
    });
}

bool discover_project_root()
{
    g_codegen.project_root[0] = '\0';
    // The variable must name the root itself, as no folders above it are tried. A value that is
    // not a project falls through to the searches below.
    if (const char *env = codegen_env(codegen_project_env());
        env && accept_root(env, g_codegen.project_root, sizeof g_codegen.project_root))
        return true;
    return search_from(lm_working_folder()) || search_from(lm_program_folder());
}

bool generated_bios_backend_present(const char *root)
{
    char folder[1100];
    if (!codegen_join(folder, root, "velmorant/generated"))
        return false;
    const std::string names = kBiosNames;
    // With the single name of 8 characters, end becomes 8 and start 9, which ends the loop. The
    // condition uses <= so that an empty last entry is reached too, and the empty-name test then
    // skips it.
    for (size_t start = 0; start <= names.size();) {
        size_t end = names.find('|', start);
        if (end == std::string::npos)
            end = names.size();
        const std::string name = names.substr(start, end - start);
        if (!name.empty() && name.size() <= kBiosNameLimit && bios_unit_present(folder, name))
            return true;
        start = end + 1;
    }
    return false;
}

int bios_backends_missing()
{
    // The build translates its built-in BIOS itself: it is always there.
    if (psx_bios_bundled())
        return 0;
    // Reads the shared root, so discovery must come first unless the BIOS is bundled.
    return generated_bios_backend_present(g_codegen.project_root) ? 0 : 1;
}

// The quoted strings of the [game] table's key: an array's, over as many
// lines as it takes, or a plain string's.
int scan_game_strings(const char *toml_path, const char *key, char (*out)[kCodegenDiscPathBytes], int max)
{
    std::FILE *f = toml_path ? std::fopen(toml_path, "rb") : nullptr;
    if (!f)
        return 0;
    const size_t key_size = std::strlen(key);
    int count = 0;
    bool in_game = false, in_array = false;
    char line[kDiscLineBytes];
    while (std::fgets(line, sizeof line, f)) {
        const char *p = skip_blanks(line);
        if (!in_array) {
            if (*p == '\0' || *p == '\n' || *p == '\r' || *p == '#')
                continue;
            if (*p == '[') {
                // Every table header passes here, so any header other than [game] ends the table.
                // [game.extra] does not match, since the bracket must follow directly.
                in_game = std::strncmp(p, "[game]", 6) == 0;
                continue;
            }
            // Requiring '=' after the key keeps a longer key with the same beginning, such as
            // name_short for name, from matching.
            if (!in_game || std::strncmp(p, key, key_size) != 0 || *skip_blanks(p + key_size) != '=')
                continue;
            p = skip_blanks(skip_blanks(p + key_size) + 1);
            if (*p != '[') {
                // A plain value yields at most one string, and the result of the scan is ignored
                // because there are no further lines to read.
                scan_disc_line(p, out, count, std::min(max, 1));
                break;
            }
            // From here on lines skip the header and key tests and go straight to the string scan
            // until a ']' or the end of the file.
            in_array = true;
            ++p;
        }
        if (!scan_disc_line(p, out, count, max))
            break;
    }
    std::fclose(f);
    return count;
}

int scan_game_discs(const char *toml_path, char (*out)[kCodegenDiscPathBytes])
{
    return scan_game_strings(toml_path, "discs", out, kCodegenMaxDiscs);
}

std::string scan_game_name(const char *toml_path)
{
    char name[1][kCodegenDiscPathBytes];
    return scan_game_strings(toml_path, "name", name, 1) == 1 ? name[0] : "";
}

bool overlay_cache_configured(const char *root)
{
    char path[1100];
    if (!codegen_join(path, root, "game.toml"))
        return false;
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    bool on = false;
    char line[kOverlayLineBytes];
    while (std::fgets(line, sizeof line, f)) {
        const char *p = skip_blanks(line);
        // Tables are not tracked here, so the setting counts wherever it stands in the file. A
        // commented-out line starts with '#' and does not match.
        if (std::strncmp(p, "overlay_cache", 13) != 0)
            continue;
        p = skip_blanks(p + 13);
        if (*p != '=')
            continue;
        on = std::strncmp(skip_blanks(p + 1), "true", 4) == 0;
    }
    std::fclose(f);
    return on;
}

void host_clear_generate_stamp()
{
    char stamp[1100];
    if (g_codegen.project_root[0] && codegen_join(stamp, g_codegen.project_root, kGenerateStamp))
        std::remove(stamp);
}

const char *host_loop_breaker_note()
{
    // The returned pointer refers to this shared buffer, so the text lasts only until the next
    // call, which clears it first.
    g_codegen.loop_breaker_note[0] = '\0';
    char stamp[1100], line[64];
    if (!g_codegen.project_root[0] || !codegen_join(stamp, g_codegen.project_root, kGenerateStamp) ||
        !codegen_read_first_line(stamp, line, sizeof line))
        return nullptr;
    char *end = nullptr;
    const long long when = std::strtoll(line, &end, 10);
    const long long now = static_cast<long long>(std::time(nullptr));
    // Rejects a line without a number, a zero or negative time, a time in the future (the clock
    // was set back) and a stamp outside the window.
    if (end == line || when <= 0 || when > now || now - when > kLoopWindowSeconds)
        return nullptr;
    const bool game_missing = !generated_dispatch_present();
    const bool bios_missing = bios_backends_missing() != 0;
    if (!game_missing && !bios_missing)
        return nullptr;
    // The list is a temporary string; it lives until the whole call ends, so passing its c_str()
    // is valid here. When both parts are missing, the advice for the game code is the one given.
    std::snprintf(
        g_codegen.loop_breaker_note, sizeof g_codegen.loop_breaker_note,
        "A Generate completed here recently, yet the launcher still cannot find %s%s%s. generated/ contains: %s. "
        "Running Generate again will very likely loop \u2014 %s.",
        game_missing ? codegen_game_dispatch() : "", game_missing && bios_missing ? " and " : "",
        bios_missing ? "the BIOS backends under velmorant/generated/" : "", generated_dispatch_list().c_str(),
        game_missing ? "please report this to the port maintainer: the project's boot-EXE names disagree"
                     : "Generate produced the game code but no BIOS backend, which normally means it had no retail "
                       "BIOS to work from. Select the PlayStation BIOS dump this port requires (named in the README; "
                       "it must be exactly 512 KB) in the launcher, then run Generate again");
    std::fprintf(stderr, "velmorant-codegen: %s\n", g_codegen.loop_breaker_note);
    return g_codegen.loop_breaker_note;
}

extern "C" int velmorant_codegen_host_sources_missing(const CodegenHostConfig *config)
{
    if (!codegen_config_linked(config))
        return 0;
    g_codegen.cfg = config;
    // The root is searched for only while none is set. Without a linked configuration or a project
    // the answer is 0 as well, so 0 does not prove that the sources exist.
    if (!g_codegen.project_root[0] && !discover_project_root())
        return 0;
    if (!generated_dispatch_present())
        return 1;
    return bios_backends_missing();
}
