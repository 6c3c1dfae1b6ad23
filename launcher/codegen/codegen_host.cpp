// The code-generation host's entry points: the setup self-check and the
// code-generation part of the launcher's game record.
#include "codegen_host.h"

#include "codegen_generate.h"
#include "codegen_packs.h"
#include "codegen_project.h"
#include "codegen_rebuild.h"
#include "codegen_state.h"
#include "codegen_tools.h"
#include "launcher_records.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char *kSelfCheckSwitch = "--setup-selfcheck";
constexpr const char *kNoteRebuildDefault =
    "Uses your disc with the local velmorant SDK to regenerate generated/, then quits and rebuilds via a helper so "
    "the running program is not replaced while it runs.";
constexpr const char *kNoteGenerateOnlyDefault = "Regenerates generated/ with the local velmorant SDK. Build dir could "
                                                 "not be resolved \u2014 rebuild manually, then relaunch.";
constexpr const char *kBuildFolderNames[] = {"build-release", "build", "build-ci"};

// The framework's configuration, the one the generator writes into a
// title's dispatch unit (without the title's name).
const CodegenHostConfig kFrameworkConfig = {
    nullptr,     "VELMORANT_PROJECT_ROOT",     "VELMORANT_BUILD_DIR", "VELMORANT_FORCE_SETUP",
    "velmorant/velmorant_cli.py", "game.toml", "game.toml",           "generated/title_dispatch.c",
    "build",     "velmorant",                  "velmorant",           nullptr,
    nullptr,     nullptr};

const char *json_bool(bool value)
{
    return value ? "true" : "false";
}

// Setup is forced by a set variable whose first character is not '0', so "1" and "yes" force it
// while "0" and "01" do not. Only that first character is looked at.
bool forced_setup()
{
    const char *value = codegen_env(codegen_force_env());
    return value && value[0] != '0';
}

void demand_setup(KestalLauncherCGameInfo *info)
{
    info->setup_demanded = 1;
    info->setup_required = 1;
}

// The disc set of game.toml, relative paths made absolute on the project.
void apply_disc_set(KestalLauncherCGameInfo *info)
{
    g_codegen.num_discs = scan_game_discs(g_codegen.game_toml, g_codegen.disc_paths);
    // A set needs at least two discs. With one disc the count goes back to 0 and info gets neither
    // the roster nor persist_setup_discs, so a single disc is remembered through persist_setup
    // alone.
    if (g_codegen.num_discs < 2) {
        g_codegen.num_discs = 0;
        return;
    }
    for (int i = 0; i < g_codegen.num_discs; ++i) {
        char *path = g_codegen.disc_paths[i];
        char absolute[kCodegenDiscPathBytes];
        // The path is rewritten in place, by way of a separate buffer because the joined text
        // contains the old one. When the join fails, the path stays relative as game.toml gave it.
        if (path[0] != '/' && codegen_join(absolute, g_codegen.project_root, path))
            codegen_copy(path, kCodegenDiscPathBytes, absolute);
        // Disc numbers start at 1 while the array starts at 0. The entry points into
        // g_codegen.disc_paths instead of owning its text, so a later scan that rewrites those
        // buffers also changes what info->discs shows.
        g_codegen.disc_roster[i] = {i + 1, nullptr, path};
    }
    info->discs = g_codegen.disc_roster;
    info->disc_count = g_codegen.num_discs;
    info->persist_setup_discs = host_persist_setup_discs;
}

// The build folder: the configured variable, else the first existing of the
// preferred name and the usual ones, else the preferred name.
bool resolve_build_dir()
{
    // The variable wins over every folder on disk and is taken without a look at whether it
    // exists. The length test turns a value that leaves no room for the terminator into false, and
    // the caller then offers generating only, not a rebuild in a cut path.
    if (const char *env = codegen_env(codegen_build_env())) {
        codegen_copy(g_codegen.build_dir, env);
        return std::strlen(env) < sizeof g_codegen.build_dir;
    }
    char candidate[sizeof g_codegen.build_dir];
    if (codegen_join(candidate, g_codegen.project_root, codegen_build_dir_name()) && codegen_is_folder(candidate)) {
        codegen_copy(g_codegen.build_dir, candidate);
        return true;
    }
    for (const char *name : kBuildFolderNames)
        if (codegen_join(candidate, g_codegen.project_root, name) && codegen_is_folder(candidate)) {
            codegen_copy(g_codegen.build_dir, candidate);
            return true;
        }
    return codegen_join(g_codegen.build_dir, g_codegen.project_root, codegen_build_dir_name());
}

// The built program: the executable name, or the one the build wrote into
// velmorant_exe_name-<target>.txt.
bool resolve_exe_path()
{
    char name[256];
    codegen_copy(name, g_codegen.exe_basename);
    char record[1400], line[256];
    // The recorded name replaces the configured one only if a build target is set, the record's
    // path fits and its first line is not empty. snprintf returns the length it wanted, so a
    // result of 1400 or more means the path was cut and the record is not read. Whether the
    // resulting program exists is not tested here.
    if (g_codegen.cmake_target[0] &&
        std::snprintf(record, sizeof record, "%s/velmorant_exe_name-%s.txt", g_codegen.build_dir,
                      g_codegen.cmake_target) < static_cast<int>(sizeof record) &&
        codegen_read_first_line(record, line, sizeof line) && line[0])
        codegen_copy(name, line);
    return codegen_join(g_codegen.exe_path, g_codegen.build_dir, name);
}

void offer_rebuild(KestalLauncherCGameInfo *info)
{
    info->prepare_label = "Generate & rebuild\u2026";
    info->prepare_note = codegen_or(g_codegen.cfg->note_quit_and_rebuild, kNoteRebuildDefault);
    info->build_after_generate = 1;
    info->restart_after_build = 1;
    info->rebuild = host_rebuild_game;
    info->rebuild_scheduling_text = "Scheduling rebuild\u2026";
    info->rebuild_exiting_text = "Exiting for the rebuild \u2014 a helper will finish the build\u2026";
    // Packs stay supported, but the step is offered only when the system's
    // own toolchain does not pass the smoke test.
    info->offers_toolchain = system_toolchain_is_healthy() ? 0 : 1;
    info->toolchain_ready = host_toolchain_is_ready;
    info->ensure_toolchain = host_ensure_toolchain_with_progress;
    info->toolchain_update_available = host_toolchain_update_available;
    info->toolchain_repair_note = host_toolchain_repair_note;
    // No profile-guided callback: the generator has no profile-guided
    // builds (host_pgo_optimize writes its helper all the same).
}

void offer_generate_only(KestalLauncherCGameInfo *info)
{
    // Runs after the apply step has filled the general texts, because generated_text replaces the
    // "building" wording set there. The rebuild hook and the toolchain hooks are left as they
    // were.
    info->prepare_label = "Generate sources\u2026";
    info->prepare_note = codegen_or(g_codegen.cfg->note_generate_only, kNoteGenerateOnlyDefault);
    info->generated_text = "Sources generated. Rebuild manually, then relaunch.";
}

void clear_paths()
{
    // Each apply starts from empty paths, so a step that returns early cannot leave a path from a
    // former project behind. Writing the first byte is enough, since emptiness is tested by that
    // byte. The display name, target and executable name are not cleared here; apply overwrites
    // them right after.
    g_codegen.ready = false;
    g_codegen.relaunch_is_helper = false;
    for (char *text : {g_codegen.project_root, g_codegen.cli_path, g_codegen.game_toml, g_codegen.python,
                       g_codegen.cmake, g_codegen.build_dir, g_codegen.exe_path, g_codegen.helper_path,
                       g_codegen.toolchain_bin, g_codegen.cli_toolchain_bin})
        text[0] = '\0';
}

} // namespace

std::string host_json_str(const char *text)
{
    std::string out = "\"";
    for (const char *p = text ? text : ""; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The result serves as the process's exit code: 0 when the sources are there, 2 when they are
// missing, 1 when no configuration is linked or no project is found. In the last case the output
// is a one-line object with only an error member.
int codegen_selfcheck_report(const CodegenHostConfig *config, std::FILE *out)
{
    if (!codegen_config_linked(config)) {
        std::fprintf(out, "{\"error\": \"no codegen host config linked\"}\n");
        return 1;
    }
    // The value is 0 both for present sources and for a project that was not found. The test of
    // the project root that follows tells these two apart, and it has to come after this call.
    const bool missing = velmorant_codegen_host_sources_missing(config) != 0;
    if (!g_codegen.project_root[0]) {
        std::fprintf(out, "{\"error\": \"project root not found\"}\n");
        return 1;
    }
    char dispatch[1100];
    const bool dispatch_present =
        codegen_join(dispatch, g_codegen.project_root, codegen_game_dispatch()) && codegen_is_file(dispatch);
    // The value is finished JSON: a quoted string from host_json_str, or a bare true, false or
    // null. It is printed as it is, so a plain string put here without quoting would break the
    // output.
    struct Member {
        const char *name;
        std::string value;
    };
    std::vector<Member> members = {
        {"display_name", host_json_str(codegen_display_name())},
        {"project_root", host_json_str(g_codegen.project_root)},
        {"expected_bios_stem", host_json_str("")},
        {"expected_bios_id", host_json_str("")},
        {"expected_bios_crc32", "null"},
        {"game_dispatch", host_json_str(codegen_game_dispatch())},
        {"game_dispatch_present", json_bool(dispatch_present)},
        {"bios_backends_present", json_bool(!bios_backends_missing())},
        {"sources_missing", json_bool(missing)},
        {"overlay_cache_configured", json_bool(overlay_cache_configured(g_codegen.project_root))},
    };
    // Cleared first so that toolchain_note tells only what this check finds. The system toolchain
    // is tested only when no portable one is ready, because the test of the two stops at the first
    // success.
    g_codegen.tc_repair_note[0] = '\0';
    activate_toolchain_path();
    const bool toolchain_ready = host_portable_cmake_ready() || system_toolchain_is_healthy();
    members.push_back({"toolchain_ready", json_bool(toolchain_ready)});
    members.push_back({"toolchain_note", host_json_str(g_codegen.tc_repair_note)});
    std::fprintf(out, "{\n");
    for (size_t i = 0; i < members.size(); ++i)
        std::fprintf(out, "  \"%s\": %s%s\n", members[i].name, members[i].value.c_str(),
                     i + 1 < members.size() ? "," : "");
    std::fprintf(out, "}\n");
    return missing ? 2 : 0;
}

extern "C" {

void velmorant_codegen_host_forward_if_built(const CodegenHostConfig *config, int argc, char **argv)
{
    // Starts at 1 to skip the program's own name. The function returns only if the switch is
    // absent; otherwise the report is written and the process ends with its code before the
    // launcher goes on.
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && std::strcmp(argv[i], kSelfCheckSwitch) == 0) {
            const int code = codegen_selfcheck_report(config, stdout);
            std::fflush(stdout);
            std::exit(code);
        }
    }
}

int velmorant_codegen_host_bootstrap(void *game_info)
{
    if (!game_info)
        return 0;
    // The title's name from its game.toml, as the generator writes it.
    static CodegenHostConfig config;
    // The record is static because g_codegen.cfg keeps pointing at it after the return. It is
    // refilled from the framework's values on each call. display_name points at the title held by
    // the game record, so that text has to live as long as the host uses it.
    config = kFrameworkConfig;
    const char *title = static_cast<KestalLauncherCGameInfo *>(game_info)->title;
    config.display_name = title && *title ? title : nullptr;
    g_codegen.cfg = &config;
    clear_paths();
    // Looking for the project here lets a program without one reset the host and leave the game
    // record untouched. Apply would by then have set setup_hooks_present. It clears the paths and
    // repeats the search itself.
    if (!discover_project_root()) {
        codegen_host_reset();
        return 0;
    }
    return velmorant_codegen_host_apply(game_info, &config);
}

int velmorant_codegen_host_apply(void *game_info, const CodegenHostConfig *config)
{
    auto *info = static_cast<KestalLauncherCGameInfo *>(game_info);
    if (!info || !codegen_config_linked(config))
        return 0;
    g_codegen.cfg = config;
    clear_paths();
    codegen_copy(g_codegen.display, codegen_display_name());
    codegen_copy(g_codegen.cmake_target, config->build_target);
    codegen_copy(g_codegen.exe_basename, config->exe_basename);

    const bool forced = forced_setup();
    info->setup_hooks_present = 1;
    if (!discover_project_root()) {
        if (forced)
            demand_setup(info);
        return 0;
    }
    // Without the generator script nothing can be generated, so no callbacks are installed and the
    // result is 0. The setup is still demanded when it is forced or the sources are missing, so
    // the launcher does not go on as if the game were complete.
    if (!resolve_cli_path(g_codegen.project_root, g_codegen.cli_path, sizeof g_codegen.cli_path)) {
        if (forced || velmorant_codegen_host_sources_missing(config))
            demand_setup(info);
        return 0;
    }
    if (!codegen_join(g_codegen.game_toml, g_codegen.project_root, codegen_game_config()))
        return 0;
    // A project without a title's game.toml (a plain checkout) offers the
    // setup for the player's own disc, whose generation writes the file;
    // it never demands it.
    const bool title = codegen_is_file(g_codegen.game_toml);

    g_codegen.ready = true;
    activate_toolchain_path();
    find_python();
    info->persist_setup = host_persist_setup;
    info->persist_setup_user = nullptr;
    apply_disc_set(info);
    info->prepare_generate = host_prepare_generate;
    info->codegen_offered = 1;
    info->generate_label = "Generate BIOS + game C & rebuild";
    info->generating_text = "Generating BIOS + game sources\u2026";
    info->generated_text = "Sources ready \u2014 building\u2026";
    // The order counts: the program's path is built inside the build folder, so it is resolved
    // only once that folder is known. Either failure leads to the offer that generates without
    // rebuilding.
    if (resolve_build_dir() && resolve_exe_path())
        offer_rebuild(info);
    else
        offer_generate_only(info);
    info->prepare_blocker = host_prepare_blocker();

    // A demand needs a game.toml and either missing sources or a forced setup. With game.toml,
    // present sources and no force, the stamp is cleared and the setup is only offered. With the
    // sources missing, the demand is made and the stamp stays for host_loop_breaker_note, whose
    // text then replaces the usual note; a forced setup keeps the usual note.
    if (!title || (!velmorant_codegen_host_sources_missing(config) && !forced)) {
        host_clear_generate_stamp();
        return 1;
    }
    demand_setup(info);
    if (!forced)
        if (const char *note = host_loop_breaker_note())
            info->prepare_note = note;
    return 1;
}

} // extern "C"
