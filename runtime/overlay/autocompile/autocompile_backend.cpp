// The backend of background compilation: the compiler tier, the toolchain's
// code-generation hash, the compile command's checks, the sticky degraded
// reason and the code provider that drives the jobs.
#include "autocompile_internal.h"

#include "overlay/capture/code_provider.h"
#include "platform/process.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Settles which compiler tier is in force and checks whether the configured compile command can
// start, keeping the answers in g_autocompile. Configuring stores the working folder, then the
// command, and then picks the command apart to test its program and two path options. These tests
// only report: a failure records a degraded reason and prints a message, but the command stays
// configured. The provider table forwards job requests, busy queries and polling to the job
// functions.
Autocompile g_autocompile;

namespace {

constexpr size_t kTokenChars = 259;
constexpr size_t kHeaderBytes = 1023;

// Text that is too long is cut and still zero-terminated. src must not overlap dst, which snprintf
// does not allow.
void copy_text(char *dst, size_t capacity, const char *src)
{
    std::snprintf(dst, capacity, "%s", src ? src : "");
}

// The word "auto" has no branch here: like an unknown word it comes back as undecided, and
// overlay_backend_resolve then chooses by gcc_available.
int tier_of_name(const char *name)
{
    if (!name || !*name)
        return OVERLAY_BACKEND_UNDECIDED;
    if (!std::strcmp(name, "gcc"))
        return OVERLAY_BACKEND_GCC;
    if (!std::strcmp(name, "tcc"))
        return OVERLAY_BACKEND_TCC;
    if (!std::strcmp(name, "auto-no-gcc"))
        return OVERLAY_BACKEND_AUTO_NO_GCC;
    return OVERLAY_BACKEND_UNDECIDED;
}

// PSX_OVERLAY_BACKEND's tier, or 0 when it is unset or not a known word.
int environment_tier(int gcc_available)
{
    const char *env = std::getenv("PSX_OVERLAY_BACKEND");
    if (!env || !*env)
        return 0;
    if (!std::strcmp(env, "gcc"))
        return OVERLAY_BACKEND_GCC;
    // Both words become tcc at once, because overlay_backend_resolve stores a non-zero answer from
    // here without mapping it further.
    if (!std::strcmp(env, "tcc") || !std::strcmp(env, "auto-no-gcc"))
        return OVERLAY_BACKEND_TCC;
    if (!std::strcmp(env, "auto"))
        return gcc_available ? OVERLAY_BACKEND_GCC : OVERLAY_BACKEND_TCC;
    return 0;
}

bool entry_exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// One word of a shell command line starting at p, its quotes removed:
// single-quoted text as it stands, double-quoted text and bare text with
// backslash escapes, up to the first unquoted blank; at most 259
// characters.
std::string shell_word(const char *p)
{
    // Closing a quote does not end the word, so 'a b'c d gives a bc. An unclosed quote runs on to
    // the end of the text or the length cap.
    std::string word;
    char quote = 0;
    for (; *p && word.size() < kTokenChars; ++p) {
        const char c = *p;
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                word += c;
        } else if (c == '\\' && p[1] && (!quote || p[1] == '"' || p[1] == '\\')) {
            // Takes the character after the backslash literally. Within double quotes this applies
            // just to a quote or another backslash; before other characters, or at the very end of
            // the text, the backslash itself is kept.
            word += *++p;
        } else if (quote == '"') {
            if (c == '"')
                quote = 0;
            else
                word += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ' ' || c == '\t') {
            break;
        } else {
            word += c;
        }
    }
    return word;
}

// A path in the command as the child sees it: relative ones from the
// working folder.
std::string resolve_in_cwd(const std::string &value)
{
    // C:/x counts as absolute, while C:x lacks the separator and is joined to the working folder.
    const bool drive = value.size() >= 3 && std::isalpha(static_cast<unsigned char>(value[0])) && value[1] == ':' &&
                       (value[2] == '/' || value[2] == '\\');
    if (value[0] == '/' || value[0] == '\\' || drive || !g_autocompile.cwd[0])
        return value;
    return std::string(g_autocompile.cwd) + "/" + value;
}

// The interpreter the command starts: a bare name on PATH, a path from the
// working folder.
void check_interpreter(const char *command)
{
    const std::string token = shell_word(command);
    if (token.empty())
        return;
    // With working folder /w, tools/run is looked up as /w/tools/run, while plain run goes to the
    // PATH search unchanged.
    const std::string found =
        psx::process_resolve_program(token.find('/') == std::string::npos ? token : resolve_in_cwd(token));
    if (found.empty()) {
        autocompile_set_degraded("overlay autocompile interpreter \"%s\" does not resolve on PATH; every compile run "
                                 "will fail and overlay execution will stay in the interpreter.",
                                 token.c_str());
        std::printf("velmorant: overlay autocompile interpreter '%s' does not resolve on PATH \u2014 every compile run "
                    "will fail.\n",
                    token.c_str());
        return;
    }
    std::printf("velmorant: overlay autocompile interpreter: %s\n", found.c_str());
}

// The value of option in the command (first occurrence), or empty.
std::string option_value(const char *command, const char *option)
{
    const char *at = std::strstr(command, option);
    if (!at)
        return {};
    const char *p = at + std::strlen(option);
    // Accepts both "--option value" and "--option=value". The blanks must be skipped here, since
    // shell_word would stop at once on a leading one and return an empty word.
    while (*p == ' ' || *p == '=')
        ++p;
    return shell_word(p);
}

void check_path_option(const char *command, const char *option)
{
    // An absent option and an empty value look the same here, and neither is reported.
    const std::string value = option_value(command, option);
    if (value.empty())
        return;
    const std::string resolved = resolve_in_cwd(value);
    if (entry_exists(resolved))
        return;
    autocompile_set_degraded(
        "overlay autocompile cannot start: %s \"%s\" does not exist (resolved to \"%s\"). Every compile will fail "
        "and overlay execution will stay in the interpreter. Fix the path in [runtime] overlay_autocompile_cmd, or "
        "build the vidazeiler where it points.",
        option, value.c_str(), resolved.c_str());
    std::printf("velmorant: WARNING: overlay autocompile %s \"%s\" does not exist (resolved to \"%s\").\n"
                "  Every overlay compile will fail and execution will stay in the interpreter.\n"
                "  Query the debug server's autocompile_status (\"degraded_reason\") to see this without a "
                "console.\n",
                option, value.c_str(), resolved.c_str());
    std::fflush(stdout);
}

int provider_configured(void)
{
    return autocompile_configured();
}

// The entries are positional, so their order must match the members of PsxCodeProvider. The table
// is static, so its address stays valid after code_provider_init hands it over.
const PsxCodeProvider s_gcc = {"gcc", provider_configured, autocompile_request, autocompile_busy,
                               autocompile_poll_main};

} // namespace

extern "C" {

int overlay_backend_resolve(const char *want, int gcc_available)
{
    // The environment wins over the configured name. A named gcc is kept even when gcc_available
    // is 0; that flag decides just for "auto", unknown or empty words. With nothing set and no gcc
    // the result is 3.
    int tier = environment_tier(gcc_available);
    if (!tier) {
        tier = tier_of_name(want);
        if (tier == OVERLAY_BACKEND_AUTO_NO_GCC)
            tier = OVERLAY_BACKEND_TCC;
        else if (tier == OVERLAY_BACKEND_UNDECIDED)
            tier = gcc_available ? OVERLAY_BACKEND_GCC : OVERLAY_BACKEND_TCC;
    }
    g_autocompile.active = tier;
    return tier;
}

const char *overlay_backend_name(int tier)
{
    switch (tier) {
    case OVERLAY_BACKEND_GCC:
        return "gcc";
    case OVERLAY_BACKEND_TCC:
        return "tcc";
    case OVERLAY_BACKEND_AUTO_NO_GCC:
        return "auto-no-gcc";
    default:
        return "auto";
    }
}

int overlay_backend_active(void)
{
    return g_autocompile.active;
}

int code_provider_init(const char *want, int gcc_available)
{
    // The same table is installed whichever tier is resolved, despite its name.
    code_provider_install(&s_gcc);
    return overlay_backend_resolve(want, gcc_available);
}

int autocompile_check_toolchain_hash(const char *include_folder, uint32_t runtime_hash)
{
    // A missing folder, a runtime hash of 0, an unreadable header or one without a number all pass
    // as 1: the answer is 0 just for two hashes that really differ.
    if (!include_folder || !*include_folder || runtime_hash == 0)
        return 1;
    const std::string header = std::string(include_folder) + "/overlay_codegen_hash.h";
    std::FILE *f = std::fopen(header.c_str(), "rb");
    if (!f)
        return 1;
    char text[kHeaderBytes + 1];
    // Reads one byte less than the buffer holds, leaving room for the zero that strstr needs. A
    // macro beyond the first 1,023 bytes is not found and passes.
    const size_t n = std::fread(text, 1, kHeaderBytes, f);
    std::fclose(f);
    text[n] = '\0';
    const char *macro = std::strstr(text, "PSX_OVERLAY_CODEGEN_HASH");
    if (!macro)
        return 1;
    const char *number = macro + std::strlen("PSX_OVERLAY_CODEGEN_HASH");
    char *end = nullptr;
    // Base 0 takes hexadecimal and decimal alike, so 0x10 matches a runtime hash of 16. If end has
    // not moved, no number followed the macro.
    const unsigned long named = std::strtoul(number, &end, 0);
    if (end == number || named == runtime_hash)
        return 1;
    autocompile_set_degraded(
        "stale overlay toolchain: %s names codegen hash 0x%08lx but this runtime was built with 0x%08x, so compiled "
        "shards would land in a cache directory the runtime never reads and every overlay would stay interpreted. "
        "Restage overlay_toolchain/ from the framework this runtime was built against (velmorant_cli.py rebuild, or "
        "tools/release_stage.py).",
        header.c_str(), named, runtime_hash);
    return 0;
}

void autocompile_set_degraded(const char *format, ...)
{
    // The first byte doubles as the "reason recorded" mark, so later calls change nothing and the
    // earliest cause is the one reported.
    if (g_autocompile.degraded[0])
        return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_autocompile.degraded, sizeof g_autocompile.degraded, format, args);
    va_end(args);
}

const char *autocompile_degraded_reason(void)
{
    return g_autocompile.degraded[0] ? g_autocompile.degraded : nullptr;
}

void autocompile_configure(const char *command, const char *working_folder)
{
    Autocompile &a = g_autocompile;
    command = command ? command : "";
    // Must come before the checks below, which resolve relative paths against this folder.
    copy_text(a.cwd, sizeof a.cwd, working_folder);
    const size_t length = std::strlen(command);
    if (length > kCommandLimit) {
        std::fprintf(stderr,
                     "velmorant: overlay autocompile command is %zu chars, over the %zu-char limit; autocompile "
                     "DISABLED. Shorten the command (an @file for long --force-interior lists) instead of relying on "
                     "truncation.\n",
                     length, kCommandLimit);
        // Clearing the command also drops one set by an earlier call, so autocompile_configured
        // answers 0 from here on.
        a.cmd[0] = '\0';
        return;
    }
    copy_text(a.cmd, sizeof a.cmd, command);
    a.lock_ready.store(true);
    if (!*command)
        return;
    // Runs before the path options, so when several checks fail, the interpreter's message becomes
    // the degraded reason.
    check_interpreter(command);
    check_path_option(command, "--vidazeiler");
    check_path_option(command, "--runtime-include");
}

void autocompile_set_cache_paths(const char *cache_folder, const char *capture_path)
{
    copy_text(g_autocompile.cache_dir, sizeof g_autocompile.cache_dir, cache_folder);
    copy_text(g_autocompile.captures, sizeof g_autocompile.captures, capture_path);
}

int autocompile_configured(void)
{
    return g_autocompile.cmd[0] ? 1 : 0;
}

int autocompile_toolchain_available(void)
{
    // A negative value means not probed yet. The answer is then kept, so later changes to PATH go
    // unnoticed.
    if (g_autocompile.toolchain_probe < 0)
        g_autocompile.toolchain_probe = psx::process_compiler_on_path(std::getenv("PATH")) ? 1 : 0;
    return g_autocompile.toolchain_probe;
}
}
