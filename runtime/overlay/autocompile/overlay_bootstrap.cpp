// The overlay bootstrap worker: the capture store and its history, the
// shard loader with its blocklist, the compiler tier, the compile command
// and the background compiler, prepared once during start-up.
#include "overlay_bootstrap.h"

#include "autocompile.h"

#include "psx_cpu.h"
#include "config/host_paths.h"
#include "core/base/psx_env.h"
#include "core/base/text_compare.h"
#include "overlay/capture/overlay_capture.h"
#include "overlay/overlay_loader.h"
#include "overlay/shard/shard_loader.h"
#include "platform/shell_quote.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Decides at start-up where overlay captures are stored and which command, if any, compiles them
// in the background. overlay_bootstrap_run drives it all and fills one OverlayToolchain step by
// step: the fixed paths first, then the capture path the store accepted, then the compiler found.
// The command is built from that record, so those steps must come before it. Settings from the
// environment win over those from files and from the caller.
constexpr int kEnvFileFolders = 8;

// A variable set to nothing is treated like one that is not set.
std::string env_text(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

std::string unquoted(std::string_view value)
{
    // Strips one matching pair. A lone quote character is too short to be a pair and stays, and
    // escapes inside are not interpreted.
    if (value.size() >= 2 && (value[0] == '\'' || value[0] == '"') && value.back() == value[0])
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// The capture settings and the folder their relative values resolve from.
struct CaptureSetting {
    std::string captures;
    std::string root;
    // Moves to the folder of the file a setting was read from, so a relative value means the same
    // wherever the program is started.
    fs::path base;
    bool found() const { return !captures.empty() || !root.empty(); }
};

// A file that cannot be opened leaves the setting as it was. Within one file the last assignment
// of a key wins.
void read_env_file(const fs::path &file, CaptureSetting *s)
{
    std::ifstream in(file);
    if (!in)
        return;
    std::string raw;
    while (std::getline(in, raw)) {
        const std::string_view line = text_trim(raw);
        const size_t eq = line.find('=');
        // Only a line that begins with # is a comment; a # after a value becomes part of the
        // value.
        if (line.empty() || line[0] == '#' || eq == std::string_view::npos)
            continue;
        const std::string_view key = text_trim(line.substr(0, eq));
        const std::string value = unquoted(text_trim(line.substr(eq + 1)));
        if (key == "PSX_OVERLAY_CAPTURES")
            s->captures = value;
        else if (key == "PSX_OVERLAY_CAPTURE_ROOT")
            s->root = value;
        else
            continue;
        // Reached only for the two known keys, so unrelated entries do not move the base.
        s->base = file.parent_path();
    }
}

std::vector<fs::path> env_files(const fs::path &exe_dir, const fs::path &project_root)
{
    // The order is the priority: the project root's two files, then the executable's folder and
    // its parents, at most eight folders, so ten files in all.
    std::vector<fs::path> files = {project_root / ".velmorant.env", project_root / ".env"};
    fs::path folder = exe_dir;
    for (int i = 0; i < kEnvFileFolders; ++i) {
        files.push_back(folder / ".velmorant.env");
        const fs::path parent = folder.parent_path();
        // The root folder is its own parent, and a relative path runs out of parents; both end the
        // climb.
        if (parent == folder || parent.empty())
            break;
        folder = parent;
    }
    return files;
}

fs::path resolved(const fs::path &base, const std::string &value)
{
    return VelmorantV4::host_path_is_absolute(value) ? fs::path(value) : base / value;
}

// The folder made; on failure the path falls back beside the executable.
fs::path capture_folder_made(const fs::path &path, const fs::path &exe_dir)
{
    std::error_code ec;
    const fs::path folder = path.parent_path();
    // A bare file name has no parent folder, and there is nothing to create.
    if (!folder.empty())
        fs::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "velmorant: cannot create overlay capture store %s: %s\n", folder.string().c_str(),
                     ec.message().c_str());
        return exe_dir / "overlay_captures.json";
    }
    // Normalised by text alone, without looking at the disk: "a/../b" becomes "b".
    return path.lexically_normal();
}

// The path the capture store holds: this one, else the one beside the
// executable.
fs::path set_capture_path(const fs::path &path, const fs::path &exe_dir)
{
    if (overlay_capture_set_path(path.string().c_str()))
        return path;
    const fs::path fallback = exe_dir / "overlay_captures.json";
    // When even the fallback is refused there is nowhere to keep captures, so the exception leaves
    // overlay_bootstrap_run.
    if (!overlay_capture_set_path(fallback.string().c_str()))
        throw std::runtime_error("overlay capture path exceeds runtime limit");
    return fallback;
}

void configure_history(const PsxOverlayBootstrap &r)
{
    // Without a folder, history is still switched on or off as asked, but with a null folder.
    if (!r.capture_history || r.capture_persist_dir.empty()) {
        overlay_capture_configure_history(r.capture_history ? 1 : 0, nullptr, r.game_id.c_str());
        return;
    }
    // An absolute persist folder replaces the project root here, as the path operator defines.
    const fs::path folder = r.project_root / r.capture_persist_dir;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        std::fprintf(stderr, "velmorant: cannot create overlay capture history %s: %s\n", folder.string().c_str(),
                     ec.message().c_str());
    // A folder that could not be made leaves history on, without a folder. The temporary string
    // lives until the call returns, so the pointer stays valid for it.
    overlay_capture_configure_history(1, ec ? nullptr : folder.string().c_str(), r.game_id.c_str());
}

void seed_blocklist(const std::vector<uint32_t> &block)
{
    for (uint32_t address : block)
        overlay_loader_native_block_add(address);
    if (!block.empty())
        std::printf("velmorant: overlay native blocklist seeded with %zu entr%s\n", block.size(),
                    block.size() == 1 ? "y" : "ies");
}

bool toolchain_usable(const OverlayToolchain &t)
{
    std::error_code ec;
    // The switch below only skips the hash comparison; without the interpreter the toolchain is
    // unusable in any case.
    if (!fs::exists(t.interpreter, ec))
        return false;
    static PsxEnvSwitch s_allow_stale = PSX_ENV_SWITCH("PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN", PSX_ENV_SET_NOT_ZERO);
    return psx_env_switch(&s_allow_stale) ||
           autocompile_check_toolchain_hash(t.include.string().c_str(), overlay_loader_codegen_hash());
}

// The command for the tier; empty when there is none.
std::string compile_command(const PsxOverlayBootstrap &r, const OverlayToolchain &t, int tier, bool toolchain_ok)
{
    std::string command;
    const std::string folder = t.folder.string();
    // Any tier other than this one takes the gcc branch below.
    if (tier == OVERLAY_BACKEND_TCC) {
        // A configured command is taken as it stands, even with no usable toolchain. When it is
        // empty, the result is empty too.
        if (r.has_tcc_cmd) {
            command = r.tcc_cmd;
        } else if (toolchain_ok) {
            command = overlay_build_compile_command(t, "tcc");
            std::printf("velmorant: tcc tier using bundled toolchain (%s)\n", folder.c_str());
        } else {
            std::printf("velmorant: tcc tier active but no bundled toolchain at %s (overlay gaps -> interpreter)\n",
                        folder.c_str());
        }
    } else if (r.has_gcc_cmd) {
        command = r.gcc_cmd;
    } else if (toolchain_ok) {
        command = overlay_build_compile_command(t, "gcc");
        std::printf("velmorant: gcc tier using bundled toolchain (%s) with %s\n", folder.c_str(),
                    t.compiler.empty() ? "gcc from PATH" : t.compiler.c_str());
    }
    // Replaces the choice above for each tier, and also supplies a command where there was none.
    if (const std::string env = env_text("PSX_OVERLAY_AUTOCOMPILE_CMD"); !env.empty()) {
        command = env;
        std::printf("velmorant: overlay autocompile command overridden by environment\n");
    }
    return command;
}

void enable_autocompile(const PsxOverlayBootstrap &r, const OverlayToolchain &t, int tier,
                        const std::string &command)
{
    static PsxEnvSwitch s_off = PSX_ENV_SWITCH("PSX_OVERLAY_AUTOCOMPILE_OFF", PSX_ENV_SET_NOT_ZERO);
    // Tested before the command, so the switch also turns off a command given through the
    // environment.
    if (psx_env_switch(&s_off)) {
        std::printf("velmorant: overlay autocompile disabled by environment\n");
        return;
    }
    // Returning here leaves automatic capture off, as overlay_bootstrap_run set it.
    if (command.empty())
        return;
    const std::string cache = (t.exe_dir / "cache").string();
    const std::string captures = t.captures.string();
    autocompile_set_cache_paths(cache.c_str(), captures.c_str());
    std::string cwd = r.project_root.string();
    if (const std::string env = env_text("PSX_OVERLAY_AUTOCOMPILE_CWD"); !env.empty())
        cwd = env;
    autocompile_configure(command.c_str(), cwd.c_str());
    // Captures are collected automatically only once a compile command has been configured to use
    // them.
    overlay_autocapture_set_enabled(1);
    std::printf("velmorant: overlay autocompile enabled (%s); cache=%s; captures=%s\n", overlay_backend_name(tier),
                cache.c_str(), captures.c_str());
}

} // namespace

OverlayToolchain overlay_toolchain_paths(const fs::path &exe_dir)
{
    OverlayToolchain t;
    t.exe_dir = exe_dir;
    t.folder = exe_dir / "overlay_toolchain";
    t.interpreter = t.folder / "python" / "bin" / "python3";
    t.include = t.folder / "include";
    t.compiler_note = t.folder / "compiler.txt";
    t.tcc = t.folder / "tcc" / "tcc";
    t.generator = t.folder / "velmorant-game";
    t.script = t.folder / "compile_overlays.py";
    return t;
}

fs::path resolve_overlay_capture_path(const fs::path &exe_dir, const fs::path &project_root,
                                      const std::string &game_id)
{
    // If either variable is set, no file is read, and relative values resolve from the project
    // root.
    CaptureSetting s{env_text("PSX_OVERLAY_CAPTURES"), env_text("PSX_OVERLAY_CAPTURE_ROOT"), project_root};
    if (!s.found())
        for (const fs::path &file : env_files(exe_dir, project_root)) {
            read_env_file(file, &s);
            // The first file with a setting wins; values from later files are not mixed in.
            if (s.found())
                break;
        }
    if (!s.captures.empty())
        return resolved(s.base, s.captures);
    // A captures value names the file itself, while a root gets the game's folder added: root
    // "caps" in /p/.env with game "G1" gives /p/caps/G1/overlay_captures.json.
    if (!s.root.empty())
        return resolved(s.base, s.root) / game_id / "overlay_captures.json";
    return exe_dir / "overlay_captures.json";
}

// The first line of the note is the compiler's path. It is returned only if it exists now, so an
// empty result covers a missing note, a blank line and an outdated path alike.
std::string overlay_compiler_note(const fs::path &note)
{
    std::ifstream in(note);
    std::string line;
    if (!in || !std::getline(in, line))
        return {};
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    std::error_code ec;
    return !line.empty() && fs::exists(line, ec) ? line : std::string();
}

std::string overlay_build_compile_command(const OverlayToolchain &t, const char *compiler)
{
    // The command is later run through the shell, so each path is quoted to survive spaces and
    // special characters.
    auto q = [](const fs::path &p) { return shell_quote(p.string()); };
    std::string c = q(t.interpreter) + " " + q(t.script);
    c += " --captures " + q(t.captures);
    c += " --game-toml " + shell_quote(t.game_toml_arg ? t.game_toml_arg : "game.toml");
    c += " --vidazeiler " + q(t.generator);
    c += " --runtime-include " + q(t.include);
    // The toolchain folder serves as the project root here, not the game's own project root.
    c += " --project-root " + q(t.folder);
    c += " --out-dir " + q(t.exe_dir / "cache");
    // Read while the command is built, so the mode must be settled before the bootstrap runs.
    if (g_psx_cps_mode)
        c += " --cps";
    // Added without quotes, so it must be a plain word; compile_command passes "tcc" or "gcc".
    c += std::string(" --compiler ") + compiler;
    // Without a known compiler path the option is left out and only the name is given.
    if (std::string(compiler) == "gcc" && !t.compiler.empty())
        c += " --gcc " + shell_quote(t.compiler);
    if (std::string(compiler) == "tcc")
        c += " --tcc " + q(t.tcc);
    return c;
}

void overlay_bootstrap_run(const PsxOverlayBootstrap &r)
{
    OverlayToolchain t = overlay_toolchain_paths(r.exe_dir);
    t.game_toml_arg = r.game_toml_arg;
    const fs::path wanted = resolve_overlay_capture_path(r.exe_dir, r.project_root, r.game_id);
    // The store may settle on another path than the wanted one. The accepted path is kept, so the
    // compile command reads the file that captures are written to.
    t.captures = set_capture_path(capture_folder_made(wanted, r.exe_dir), r.exe_dir);
    overlay_capture_set_enabled(1);
    std::printf("velmorant: additive overlay capture store = %s (+ .d history)\n", t.captures.string().c_str());
    configure_history(r);
    overlay_loader_init((r.exe_dir / "cache").string().c_str(), r.game_id.c_str(), r.codegen_hash);
    seed_blocklist(r.native_block);
    // Off by default; enable_autocompile turns it on again at its very end.
    overlay_autocapture_set_enabled(0);

    const bool toolchain_ok = toolchain_usable(t);
    t.compiler = overlay_compiler_note(t.compiler_note);
    // The gcc tier needs two things: a way to run the compile, from the toolchain or a configured
    // command, and a compiler, either available already or named by the note.
    const bool gcc_ok = (toolchain_ok || r.has_gcc_cmd) && (autocompile_toolchain_available() || !t.compiler.empty());
    // An empty setting is passed as null. The pointer refers to the caller's string, which
    // outlives both uses below.
    const char *backend = r.backend.empty() ? nullptr : r.backend.c_str();
    const int tier = overlay_backend_resolve(backend, gcc_ok);
    enable_autocompile(r, t, tier, compile_command(r, t, tier, toolchain_ok));
    // Gets the same backend and gcc_ok as the tier choice above, so both decide from the same
    // facts.
    code_provider_init(backend, gcc_ok);
}
