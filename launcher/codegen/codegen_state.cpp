// The host's state record, its configuration defaults and shared helpers.
#include "codegen_state.h"

#include "lm_text.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Holds the one state record the code-generation host works on, and turns its configuration
// pointer into usable text. The getters made by the macro read g_codegen.cfg at the moment of the
// call and fall back to a built-in default, so they also work before a configuration is set and
// after a reset. The path helpers work on text alone, while the file helpers ask the system;
// failure shows as a false, null or empty result. No lock is taken, so two threads must not change
// the record at once.
CodegenHostState g_codegen;

namespace {

// The generated game dispatch unit every build's configuration names: one
// fixed name under generated/, the one the generator is asked to write.
constexpr const char *kDefaultGameDispatch = "generated/title_dispatch.c";

// Paths are split and joined at '/' alone: on this system a backslash is an
// ordinary character of a name.
bool is_separator(char c)
{
    return c == '/';
}

size_t without_trailing_separators(const char *path)
{
    size_t n = std::strlen(path);
    // The bound n > 1 keeps the root: "/" stays "/", while "a/b//" gives 3, the length of "a/b".
    while (n > 1 && is_separator(path[n - 1]))
        --n;
    return n;
}

} // namespace

void codegen_host_reset()
{
    // This drops cfg as well, so the getters answer with their defaults until a configuration is
    // set again.
    g_codegen = CodegenHostState{};
}

bool codegen_config_linked(const CodegenHostConfig *config)
{
    return config && config->build_target && *config->build_target && config->exe_basename && *config->exe_basename;
}

const char *codegen_or(const char *value, const char *fallback)
{
    return value && *value ? value : fallback;
}

// The pointer returned leads into the configuration or to a literal: the caller must not free it,
// and it lasts no longer than the configuration's own text.
#define CODEGEN_ENTRY(fn, field, fallback)                                                                             \
    const char *fn()                                                                                                   \
    {                                                                                                                  \
        return codegen_or(g_codegen.cfg ? g_codegen.cfg->field : nullptr, fallback);                                   \
    }
CODEGEN_ENTRY(codegen_display_name, display_name, "Game")
CODEGEN_ENTRY(codegen_project_env, project_root_env, "VELMORANT_PROJECT_ROOT")
CODEGEN_ENTRY(codegen_build_env, build_dir_env, "VELMORANT_BUILD_DIR")
CODEGEN_ENTRY(codegen_force_env, force_setup_env, "VELMORANT_FORCE_SETUP")
CODEGEN_ENTRY(codegen_generator_script, generator_script, "velmorant/velmorant_cli.py")
CODEGEN_ENTRY(codegen_project_marker, project_marker, "game.toml")
CODEGEN_ENTRY(codegen_game_config, game_config, "game.toml")
CODEGEN_ENTRY(codegen_game_dispatch, game_dispatch_source, kDefaultGameDispatch)
CODEGEN_ENTRY(codegen_build_dir_name, build_dir_name, "build")
#undef CODEGEN_ENTRY

void codegen_error(char *err, size_t size, const char *format, ...)
{
    if (!err || size == 0)
        return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(err, size, format, args);
    va_end(args);
}

void codegen_report(KestalProgressFn progress, void *user, float fraction, const char *text)
{
    if (progress)
        progress(user, fraction, text);
}

void codegen_copy(char *dst, size_t size, const char *src)
{
    lm_copy(dst, size, src);
}

bool codegen_join(char *out, size_t size, const char *a, const char *b)
{
    if (!out || size == 0)
        return false;
    // out is emptied before a and b are measured, so neither of them may point into out.
    out[0] = '\0';
    a = a ? a : "";
    b = b ? b : "";
    const size_t la = std::strlen(a), lb = std::strlen(b);
    // An empty a gets no separator, so "" and "x" give the relative "x" and not "/x".
    const bool slash = la && !is_separator(a[la - 1]);
    const size_t total = la + (slash ? 1 : 0) + lb;
    // One byte is needed for the terminator: "ab" and "c" make 4 characters and need a buffer of
    // 5.
    if (total == 0 || total >= size)
        return false;
    std::memcpy(out, a, la);
    if (slash)
        out[la] = '/';
    std::memcpy(out + la + (slash ? 1 : 0), b, lb);
    out[total] = '\0';
    return true;
}

void codegen_parent(char *out, size_t size, const char *path)
{
    const size_t n = without_trailing_separators(path ? path : "");
    size_t cut = n;
    while (cut > 0 && !is_separator(path[cut - 1]))
        --cut;
    // No separator was found, as for "file" or a null path, so the parent is the current folder.
    if (cut == 0) {
        codegen_copy(out, size, ".");
        return;
    }
    // The separator itself goes, and any before it, unless the folder is
    // the top one.
    while (cut > 1 && is_separator(path[cut - 1]))
        --cut;
    // For "a//b" cut has gone from 3 to 1 here, leaving "a"; for "/b" it stops at 1, leaving "/".
    std::string parent(path, cut);
    if (parent.size() > 1 && is_separator(parent.back()))
        parent.pop_back();
    codegen_copy(out, size, parent.c_str());
}

std::string codegen_last_component(const char *path)
{
    if (!path)
        return {};
    const size_t n = without_trailing_separators(path);
    size_t start = n;
    // For "/" the scan stops at once and the result is empty.
    while (start > 0 && !is_separator(path[start - 1]))
        --start;
    return std::string(path + start, n - start);
}

const char *codegen_env(const char *name)
{
    const char *value = name ? std::getenv(name) : nullptr;
    return value && *value ? value : nullptr;
}

bool codegen_is_file(const char *path)
{
    struct stat st;
    // Whatever exists and is not a folder counts, so a device or a pipe passes too.
    return path && *path && ::stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool codegen_is_folder(const char *path)
{
    struct stat st;
    return path && *path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool codegen_read_first_line(const char *path, char *out, size_t size)
{
    if (!out || size == 0)
        return false;
    out[0] = '\0';
    // Opening a folder for reading can succeed, so the type is tested before fopen.
    if (!codegen_is_file(path))
        return false;
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    // An empty file or a read error gives an empty line and still counts as success, so a caller
    // that needs text must test out.
    if (!std::fgets(out, static_cast<int>(size), f))
        out[0] = '\0';
    std::fclose(f);
    size_t n = std::strlen(out);
    while (n && (out[n - 1] == ' ' || out[n - 1] == '\t' || out[n - 1] == '\r' || out[n - 1] == '\n'))
        out[--n] = '\0';
    return true;
}
