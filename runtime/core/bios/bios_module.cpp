// BIOS modules: the known retail images, the module cache, the toolkit
// probe, the one-time build through the toolkit's build script run as a
// child process, and the loader with its trust checks.
#include "bios_module.h"

#include "bios_hle.h"
#include "psx_game.h"
#include "core/bus/code_tracking.h"
#include "core/exec/dispatch.h"
#include "core/exec/exception.h"
#include "core/exec/host_hooks.h"
#include "core/exec/overlay_hooks.h"
#include "core/time/video_timing.h"
#include "devices/checksum/psx_checksum.h"
#include "platform/child_job.h"
#include "platform/process.h"
#include "platform/shared_library.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>


namespace {

// Size an image must have before it is compared with the known ones: 0x80000 bytes, or 512 KiB.
// read_identity accepts files up to kMaxIdentityBytes (8 MiB), so a file of another size still
// gets a CRC but then matches no profile.
constexpr uint32_t kImageSize = 0x80000;
constexpr uint64_t kMaxIdentityBytes = 8u << 20;
constexpr size_t kPathBytes = 1400;
// Bounds only the printed form of the build command. The child receives the argument list itself,
// yet build_module refuses to start when the printed form does not fit.
constexpr size_t kCommandBytes = 6144;
constexpr size_t kLastMessageBytes = 512;
constexpr size_t kProgressTextBytes = 200; // 199 and the terminator
constexpr size_t kLineBytes = 1023;

#if defined(__x86_64__)
// The tag is a folder of the cache path, a name check_location expects there and the --arch-abi
// argument of the build, so a new platform needs one value that serves all three.
constexpr const char *kArchTag = "linux-x64";
#elif defined(__aarch64__)
constexpr const char *kArchTag = "linux-arm64";
#else
constexpr const char *kArchTag = "linux";
#endif

struct BiosModuleState {
    PsxBiosModuleProgressFn progress_fn = nullptr;
    void *progress_ctx = nullptr;
    char last_msg[kLastMessageBytes] = {};
    PsxBiosModuleCallbacks callbacks{}; // handed to every module, kept for the run
};

BiosModuleState s_module;

void note(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Formats into last_msg first and prints from there, so the log and psx_bios_module_last_message
// show the same text, cut at 511 characters. Each call replaces the message before it.
void note(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(s_module.last_msg, sizeof s_module.last_msg, format, args);
    va_end(args);
    std::printf("psx_bios_module: %s\n", s_module.last_msg);
    std::fflush(stdout);
}

// Copies text into the caller's error buffer, cut to fit and terminated.
std::nullptr_t fail(char *error, size_t capacity, const char *format, ...) __attribute__((format(printf, 3, 4)));
// The nullptr_t result lets a function that returns a pointer write "return fail(...)" in one
// step; functions returning int call it and then return 0 themselves. With a null buffer or zero
// capacity the message is dropped.
std::nullptr_t fail(char *error, size_t capacity, const char *format, ...)
{
    if (error && capacity > 0) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(error, capacity, format, args);
        va_end(args);
    }
    return nullptr;
}

void progress(float fraction, const char *text)
{
    if (s_module.progress_fn)
        s_module.progress_fn(s_module.progress_ctx, fraction, text);
}

int file_exists(const char *path)
{
    // stat follows symbolic links, so a link to a regular file counts as existing here.
    // open_trusted does its own, stricter test when a module is loaded.
    struct stat st;
    return path && *path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Creates every folder on path (the prefix before each separator after the
// first character); folders that exist already are fine.
void mkdirs(const char *path)
{
    // For "/a/b/m.so" this makes "/a" and then "/a/b"; the last component is left for the builder
    // to write. The length limit keeps each prefix and its terminator inside the 1200-byte buffer,
    // and a longer path creates nothing.
    const size_t n = std::strlen(path);
    if (n >= 1200)
        return;
    char prefix[1200];
    for (size_t i = 1; i < n; ++i)
        if (path[i] == '/' || path[i] == '\\') {
            std::memcpy(prefix, path, i);
            prefix[i] = '\0';
            ::mkdir(prefix, 0755);
        }
}

// CRC-32 and size of a whole file of 1 byte to 8 MiB.
int read_identity(const char *path, uint32_t *crc, uint64_t *size)
{
    std::FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (!f)
        return 0;
    std::string bytes;
    // Stays -1 when seeking fails, which the range test below rejects together with an empty file.
    long length = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        length = std::ftell(f);
    // The size is checked before any memory is reserved, so an oversized file costs no allocation.
    // The seek back to the start is part of the condition because the read below depends on it.
    const bool sized = length > 0 && static_cast<uint64_t>(length) <= kMaxIdentityBytes && std::fseek(f, 0, SEEK_SET) == 0;
    if (sized)
        bytes.resize(static_cast<size_t>(length));
    const bool read = sized && std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::fclose(f);
    // A short read counts as a failure, and *crc and *size are written only after a complete read,
    // so callers must test the result before using them.
    if (!read)
        return 0;
    *crc = crc32_compute(bytes.data(), bytes.size());
    *size = bytes.size();
    return 1;
}

const PsxKnownBiosImage *known_image(uint32_t crc, uint64_t size)
{
    for (const PsxKnownBiosImage &known : psx_known_bios_images)
        if (known.crc32 == crc && known.size == size)
            return &known;
    return nullptr;
}

// ---- Trust: where a module may come from ----

// The last component of path (up to its end) and the folder before it.
std::string parent_of(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    // "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result can be passed to
    // lstat in each case.
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string name_of(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A real folder (no symbolic link) that only its owner, this user or root,
// can change.
bool private_folder(const std::string &path)
{
    // lstat looks at the entry itself: a symbolic link to a folder is reported as a link and fails
    // the S_ISDIR test.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && psx::file_private(st);
}

// The module's folder must be this program's cache folder for the current
// ABI, hash and flavor; that folder, the ones above it up to the
// executable's folder, and the executable's folder itself must be private.
const char *check_location(const std::string &path)
{
    char tag[64];
    // Must produce the same text as the folder part in psx_bios_module_cache_path. If one format
    // changes without the other, every module is refused as lying outside the cache.
    std::snprintf(tag, sizeof tag, "bm%u_%08x_f%d", PSX_BIOS_MODULE_ABI, PSX_BIOS_MODULE_CODEGEN_HASH,
                  PSX_BIOS_MODULE_FLAVOR);
    // Innermost folder first, because the loop climbs from the module upwards. For
    // "/opt/x/cache/bios/linux-x64/<tag>/m.so" it matches the tag, "linux-x64", "bios" and
    // "cache", which leaves "/opt/x" as the fifth folder.
    const char *const chain[] = {tag, kArchTag, "bios", "cache"};
    std::string folder = parent_of(path);
    std::string folders[5];
    for (int i = 0; i < 4; ++i) {
        if (name_of(folder) != chain[i])
            return "module not in this program's cache folder";
        folders[i] = folder;
        folder = parent_of(folder);
    }
    folders[4] = folder;
    for (const std::string &f : folders)
        if (!private_folder(f))
            return "cache folder writable by others";
    return nullptr;
}

std::string record_path(const char *path)
{
    // The record lies beside the module, so the folder checks made for the module cover it too.
    return std::string(path) + ".sha256";
}

bool sha256_of_fd(int fd, char hex[65])
{
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    uint8_t buffer[65536];
    for (;;) {
        // The number of bytes hashed so far is the read offset, so the descriptor's own position
        // does not move. A file of 100000 bytes is read as 65536 bytes at 0 and 34464 at 65536;
        // the next read returns 0 and ends the loop.
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(ctx.count));
        if (n < 0)
            return false;
        if (n == 0)
            break;
        psx_sha256_update(&ctx, buffer, static_cast<uint64_t>(n));
    }
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    psx_sha256_hex(digest, hex);
    return true;
}

// The digest recorded when the module was published; empty when there is
// none this program could have written.
std::string published_digest(const char *path)
{
    const std::string record = record_path(path);
    const int fd = ::open(record.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st;
    char text[65] = {};
    // Exactly 64 hex digits are read. The newline that psx_bios_module_publish writes after them
    // is left unread, and a shorter file counts as no record.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && psx::file_private(st) &&
                    ::read(fd, text, 64) == 64;
    ::close(fd);
    return ok ? std::string(text, 64) : std::string();
}

// Opens the module for loading: the file is private and its content is
// what this program published. The descriptor, or -1 with *why set.
int open_trusted(const char *path, const char **why)
{
    // The folders are checked before the file is opened. On success the caller owns the returned
    // descriptor and has to keep using it, since the checks below apply to that open file and not
    // to its name.
    if ((*why = check_location(path)))
        return -1;
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    // fstat examines the file just opened, so the name cannot come to mean another file between
    // the check and the use. O_NOFOLLOW makes the open fail when the last component is a symbolic
    // link.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !psx::file_private(st)) {
        *why = "module file writable by others";
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    char digest[65];
    const std::string recorded = published_digest(path);
    // The order matters: a missing record ends the test before the file is hashed, and digest is
    // compared only after sha256_of_fd has filled it.
    if (recorded.empty() || !sha256_of_fd(fd, digest) || recorded != digest) {
        *why = "module does not match the digest this program published";
        ::close(fd);
        return -1;
    }
    return fd;
}

// ---- Callbacks the module reaches the host through ----
int forward_dirty_ram_dispatch(CPUState *cpu, uint32_t pc, uint32_t ret)
{
    // Goes through g_psx_overlay at the time of the call. The module keeps the address of this
    // function, so a hook set after the module was loaded still takes effect.
    return g_psx_overlay.dispatch_ram_code(cpu, pc, ret);
}

int forward_game_started(void)
{
    return g_psx_host.trace_game_started();
}

void forward_function_entry(CPUState *cpu, uint32_t pc)
{
    g_psx_host.trace_function_entry(cpu, pc);
}

void forward_trace_dispatch(uint32_t key)
{
    g_psx_host.debug_trace_dispatch(key);
}

// Does nothing; it fills the debug_server_log_probe slot so that the module finds a callable
// function there.
void log_probe(void) {}

void forward_segment_miss(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame, int kind)
{
    g_psx_overlay.segment_miss_record(pc, home, ra, sp, frame, kind);
}

int forward_mod_dispatch(CPUState *cpu, uint32_t pc)
{
    return g_psx_host.mod_dispatch_guest_function(cpu, pc);
}

// ---- The build ----

// The command line as shown in the log, quoted; false when it does not fit.
bool format_command(const char *const *argv, const bool *quoted, char *out, size_t capacity)
{
    // The quotes are for the reader of the log, and nothing is escaped. The arguments "/a b/py"
    // (marked quoted) and "--dump" print as "/a b/py" --dump.
    size_t used = 0;
    out[0] = '\0';
    for (size_t i = 0; argv[i]; ++i) {
        const char *q = quoted[i] ? "\"" : "";
        const int n = std::snprintf(out + used, capacity - used, "%s%s%s%s", i ? " " : "", q, argv[i], q);
        // snprintf returns the length it wanted to write, without the terminator. With 10 bytes
        // left, 9 characters fit, while a result of 10 means the text was cut.
        if (n < 0 || static_cast<size_t>(n) >= capacity - used)
            return false;
        used += static_cast<size_t>(n);
    }
    return true;
}

// Splits the child's output into lines for report_line.
struct LineSplitter {
    char line[kLineBytes + 1];
    // Carried over between feed calls, because output arrives in pieces that need not end at a
    // line end: "emit" followed by ": x" and a newline is reported as one line.
    size_t length = 0;

    void flush()
    {
        line[length] = '\0';
        length = 0;
        bios_module::report_line(line);
    }

    void feed(const char *bytes, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            if (bytes[i] == '\n') {
                flush();
                continue;
            }
            line[length++] = bytes[i];
            // Leaves the last byte of the buffer for the terminator. A longer line is reported in
            // pieces of 1023 bytes; if it ends exactly at such a cut, its newline yields an empty
            // line, which report_line ignores.
            if (length == kLineBytes)
                flush();
        }
    }
};

bool starts_with(const char *text, const char *prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// A native compiler (gcc, cc or clang) in one of the PATH folders; decided
// once.
int compiler_on_path()
{
    static const int found = psx::process_compiler_on_path(std::getenv("PATH")) ? 1 : 0;
    return found;
}

void forward_output(void *context, const char *bytes, size_t length)
{
    // The raw bytes go to the log first, complete and unfiltered; only the progress reports depend
    // on the line splitting. The context must be the LineSplitter owned by run_command.
    std::fwrite(bytes, 1, length, stdout);
    static_cast<LineSplitter *>(context)->feed(bytes, length);
}

} // namespace

namespace bios_module {

int probe_toolchain(const char *exe_dir, ToolchainProbe *r)
{
    *r = ToolchainProbe{};
    if (!exe_dir || !*exe_dir)
        return 0;
    std::snprintf(r->toolkit, sizeof r->toolkit, "%s/overlay_toolchain", exe_dir);
    std::snprintf(r->interpreter, sizeof r->interpreter, "%s/python/bin/python3", r->toolkit);
    std::snprintf(r->build_script, sizeof r->build_script, "%s/bios_module_build.py", r->toolkit);
    std::snprintf(r->bios_tool, sizeof r->bios_tool, "%s/velmorant-bios", r->toolkit);
    std::snprintf(r->tcc, sizeof r->tcc, "%s/tcc/tcc", r->toolkit);
    // The interpreter, the script and the BIOS tool are all required, whichever compiler is
    // present. The paths in *r are filled in even when this returns 0.
    if (!file_exists(r->interpreter) || !file_exists(r->build_script) || !file_exists(r->bios_tool))
        return 0;
    r->have_tcc = file_exists(r->tcc);

    char compiler_txt[1100];
    std::snprintf(compiler_txt, sizeof compiler_txt, "%s/compiler.txt", r->toolkit);
    if (std::FILE *f = std::fopen(compiler_txt, "r")) {
        char line[sizeof r->compiler] = {};
        if (std::fgets(line, sizeof line, f)) {
            size_t n = std::strlen(line);
            // fgets keeps the line end, so "/usr/bin/gcc" followed by CR LF is trimmed back to the
            // bare path before it is looked up.
            while (n && (line[n - 1] == ' ' || line[n - 1] == '\r' || line[n - 1] == '\n'))
                line[--n] = '\0';
            // A compiler that does not exist is ignored and the search goes on with PATH. line has
            // the size of r->compiler, so the n + 1 bytes with the terminator fit.
            if (file_exists(line))
                std::memcpy(r->compiler, line, n + 1);
        }
        std::fclose(f);
    }
    if (r->compiler[0]) {
        r->use_gcc = 1;
        return 1;
    }
    // Order of choice: the compiler named in compiler.txt, then one on PATH, then the toolkit's
    // tcc. With none of them the probe fails.
    r->use_gcc = compiler_on_path();
    return r->use_gcc || r->have_tcc;
}

void report_line(const char *line)
{
    while (*line == ' ')
        ++line;
    if (!*line || std::strstr(line, "opcode 0x2F"))
        return;
    struct Step {
        const char *prefix;
        float fraction;
        const char *shown; // null: the line itself
    };
    // Prefixes are compared after leading spaces are skipped. "compile: x.c" reports 0.30 with the
    // fixed text, "dump: x" reports 0.05 with the line itself, and a line matching no prefix is
    // passed on with -1.
    static const Step steps[] = {
        {"dump:", 0.05f, nullptr},
        {"emit:", 0.15f, "Vidazeiling your BIOS image\u2026"},
        {"compile:", 0.30f, "Compiling the BIOS backend (this is the long step)\u2026"},
        {"self-check:", 0.90f, "Checking the built backend\u2026"},
        {"PSX_BIOS_MODULE_PUBLISHED", 1.0f, "BIOS backend ready."},
    };
    const Step *step = nullptr;
    // The loop does not stop at a match, so a later entry would win over an earlier one. No prefix
    // here begins another, and new ones should keep it that way.
    for (const Step &s : steps)
        if (starts_with(line, s.prefix))
            step = &s;
    if (!s_module.progress_fn)
        return;
    if (step && step->shown) {
        progress(step->fraction, step->shown);
        return;
    }
    char text[kProgressTextBytes];
    std::snprintf(text, sizeof text, "%s", line);
    size_t n = std::strlen(text);
    while (n && (text[n - 1] == '\r' || text[n - 1] == '\n'))
        text[--n] = '\0';
    progress(step ? step->fraction : -1.0f, text);
}

int run_command(const char *const *argv)
{
    std::vector<std::string> args;
    for (size_t i = 0; argv[i]; ++i)
        args.emplace_back(argv[i]);
    psx::ChildJobStart how;
    how.nice = psx::kChildJobBelowNormal;
    LineSplitter lines;
    const int code = psx::child_job_run(args, how, forward_output, &lines);
    // Output that ends without a newline is still held in the splitter; without this flush the
    // last line would never be reported.
    if (lines.length)
        lines.flush();
    std::fflush(stdout);
    return code;
}

int build_module(const ToolchainProbe &probe, const char *bios_path, const char *short_id, const char *out_path,
                 char *error, size_t capacity)
{
    const bool gcc = probe.use_gcc != 0;
    // Sixteen entries are set here, which is where argc starts. At most two more and the closing
    // null follow, so 24 slots are enough. quoted runs parallel to argv and marks the paths; new
    // arguments must keep the two in step.
    const char *argv[24] = {probe.interpreter, probe.build_script, "--dump", bios_path, "--toolchain",
                            probe.toolkit, "--stem", short_id, "--out", out_path, "--flavor", "0",
                            "--arch-abi", kArchTag, "--compiler", gcc ? "gcc" : "tcc"};
    bool quoted[24] = {true, true, false, true, false, true, false, false, false, true};
    size_t argc = 16;
    if (!gcc) {
        argv[argc++] = "--tcc";
        // argc has already moved past the option name, so this marks the path stored on the next
        // line.
        quoted[argc] = true;
        argv[argc++] = probe.tcc;
    } else if (probe.compiler[0]) {
        // Passed only for a compiler named in compiler.txt. For one found on PATH the script gets
        // "--compiler gcc" without a path.
        argv[argc++] = "--gcc";
        quoted[argc] = true;
        argv[argc++] = probe.compiler;
    }
    argv[argc] = nullptr;
    char command[kCommandBytes];
    if (!format_command(argv, quoted, command, sizeof command)) {
        fail(error, capacity, "build command too long");
        return 0;
    }

    note("building %s backend from %s with %s (one-time; this can take a while)", short_id, bios_path,
         gcc ? "gcc" : "tcc");
    progress(0.02f, "Starting the BIOS build\u2026");
    std::printf("psx_bios_module: %s\n", command);
    std::fflush(stdout);

    const int code = run_command(argv);
    if (code != 0) {
        fail(error, capacity, "bios_module_build.py exited %d (see log above)", code);
        return 0;
    }
    // An exit code of 0 is not taken as proof of a result. psx_bios_module_acquire removes a
    // rejected module before building, so that the old file does not satisfy this test.
    if (!file_exists(out_path)) {
        fail(error, capacity, "builder reported success but wrote no module");
        return 0;
    }
    return 1;
}

} // namespace bios_module

extern "C" {

const char *psx_bios_module_arch_tag(void)
{
    return kArchTag;
}

int psx_bios_module_supported(const char *exe_dir)
{
    bios_module::ToolchainProbe probe;
    return psx_bios_bundled() && bios_module::probe_toolchain(exe_dir, &probe);
}

const char *psx_bios_module_known_id(uint32_t crc32, uint64_t size)
{
    const PsxKnownBiosImage *known = known_image(crc32, size);
    return known ? known->model : nullptr;
}

int psx_bios_module_cache_path(const char *exe_dir, const char *short_id, uint32_t crc, char *buffer,
                               size_t capacity)
{
    if (!exe_dir || !short_id || !buffer || capacity == 0)
        return 0;
    // The CRC is written as eight upper-case hex digits, so short_id "ID" with CRC 0x1A2B ends in
    // "ID_00001A2B.so". ABI, hash and flavor are in the folder name, which gives modules of
    // another build of the host a different path.
    const int n = std::snprintf(buffer, capacity, "%s/cache/bios/%s/bm%u_%08x_f%d/%s_%08X.so", exe_dir, kArchTag,
                                PSX_BIOS_MODULE_ABI, PSX_BIOS_MODULE_CODEGEN_HASH, PSX_BIOS_MODULE_FLAVOR,
                                short_id, crc);
    // A result that was cut counts as failure even though the buffer then holds the beginning of
    // the path.
    return n > 0 && static_cast<size_t>(n) < capacity;
}

int psx_bios_module_is_cached(const char *bios_file, const char *exe_dir)
{
    uint32_t crc = 0;
    uint64_t size = 0;
    if (!read_identity(bios_file, &crc, &size))
        return 0;
    const PsxKnownBiosImage *known = size == kImageSize ? known_image(crc, size) : nullptr;
    char path[kPathBytes];
    // Tests only that the file exists. Its digest and tags are checked when it is loaded, so
    // psx_bios_module_acquire can still reject a module reported as cached.
    return known && psx_bios_module_cache_path(exe_dir, known->short_id, crc, path, sizeof path) &&
           file_exists(path);
}

const PsxBiosBackend *psx_bios_module_acquire(const char *bios_file, const char *exe_dir, int allow_build,
                                              char *error, size_t error_size)
{
    if (!psx_bios_bundled())
        return fail(error, error_size, "no bundled backend (setup host)");
    uint32_t crc = 0;
    uint64_t size = 0;
    if (!read_identity(bios_file, &crc, &size))
        return fail(error, error_size, "cannot read the BIOS file");
    const PsxKnownBiosImage *known = size == kImageSize ? known_image(crc, size) : nullptr;
    if (!known)
        return fail(error, error_size, "no shipped profile matches this image (size/CRC)");
    // A seeded backend with the same CRC is used directly, before the cache or the toolkit is
    // looked at.
    for (uint32_t i = 0; i < psx_bios_registry_seeded_count(); ++i) {
        const PsxBiosImage *image = psx_bios_registry[i]->image;
        if (image->crc32 == crc && image->size == kImageSize)
            return psx_bios_registry[i];
    }
    char path[kPathBytes];
    if (!psx_bios_module_cache_path(exe_dir, known->short_id, crc, path, sizeof path))
        return fail(error, error_size, "cache path too long");

    char reason[256];
    if (file_exists(path)) {
        if (const PsxBiosBackend *backend = psx_bios_module_load(path, reason, sizeof reason))
            return backend;
        note("cached module %s rejected: %s (rebuilding)", path, reason);
        // Module and record are removed together, and before allow_build is tested, so a rejected
        // module is gone even when no build follows and the caller gets "not built yet".
        std::remove(path);
        std::remove(record_path(path).c_str());
    }
    if (!allow_build)
        return fail(error, error_size, "not built yet");
    bios_module::ToolchainProbe probe;
    if (!bios_module::probe_toolchain(exe_dir, &probe))
        return fail(error, error_size, "no overlay toolchain beside the executable (or no compiler)");
    mkdirs(path);
    if (!bios_module::build_module(probe, bios_file, known->short_id, path, error, error_size))
        return nullptr;
    // Must come between the build and the load: open_trusted refuses a module without a recorded
    // digest. The new module then passes the same checks as a cached one.
    if (!psx_bios_module_publish(path))
        return fail(error, error_size, "freshly built module rejected: %s", "its digest could not be recorded");
    if (const PsxBiosBackend *backend = psx_bios_module_load(path, reason, sizeof reason))
        return backend;
    return fail(error, error_size, "freshly built module rejected: %s", reason);
}

const PsxBiosBackend *psx_bios_module_load(const char *path, char *error, size_t error_size)
{
    if (!file_exists(path))
        return fail(error, error_size, "module file missing");
    const char *why = nullptr;
    const int fd = open_trusted(path, &why);
    if (fd < 0)
        return fail(error, error_size, "%s", why);
    // Load the very file that was checked, not whatever the name points at now.
    // The loader knows a library by the name it was loaded under: the
    // descriptor stays open while the library is loaded, so that no module
    // loaded later gets the same name and is taken for this one.
    char fd_path[64];
    std::snprintf(fd_path, sizeof fd_path, "/proc/self/fd/%d", fd);
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a guest call.
    // RTLD_LOCAL keeps the exports, which have the same names in each module, out of the global
    // symbol scope.
    void *library = ::dlopen(fd_path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        ::close(fd);
        const char *reason = ::dlerror();
        return fail(error, error_size, "dlopen failed (%s)", reason ? reason : "?");
    }
    const auto abi = reinterpret_cast<PsxBiosModuleTagFn>(::dlsym(library, "psx_bios_module_abi"));
    const auto hash = reinterpret_cast<PsxBiosModuleTagFn>(::dlsym(library, "psx_bios_module_codegen_hash"));
    const auto init = reinterpret_cast<PsxBiosModuleInitFn>(::dlsym(library, "psx_bios_module_init"));
    const auto backend_fn = reinterpret_cast<PsxBiosModuleBackendFn>(::dlsym(library, "psx_bios_module_backend"));
    const PsxBiosBackend *backend = nullptr;
    // The tests run from cheap to binding: exports, ABI, hash, then init. A module built for
    // another ABI is thus turned away before it receives any callback table.
    if (!abi || !hash || !init || !backend_fn) {
        fail(error, error_size, "not a BIOS module (exports missing)");
    } else if (abi() != PSX_BIOS_MODULE_ABI) {
        fail(error, error_size, "ABI tag %08x != host %08x", abi(), PSX_BIOS_MODULE_ABI);
    } else if (hash() != PSX_BIOS_MODULE_CODEGEN_HASH) {
        fail(error, error_size, "codegen hash %08x != host %08x", hash(), PSX_BIOS_MODULE_CODEGEN_HASH);
    } else {
        psx_bios_module_fill_callbacks(&s_module.callbacks);
        if (!init(g_psx_overlay.loader_callbacks(), &s_module.callbacks)) {
            fail(error, error_size, "module init refused the callback tables");
        } else if (!(backend = backend_fn()) || !backend->image || !backend->dispatch || !backend->dispatch_call) {
            // backend may already point at an incomplete descriptor; it is cleared because the
            // cleanup below takes a non-null backend as success.
            backend = nullptr;
            fail(error, error_size, "module descriptor incomplete");
        } else if (!psx_bios_register(backend)) {
            backend = nullptr;
            fail(error, error_size, "backend registry full");
        }
    }
    if (!backend) {
        ::dlclose(library);
        // A library the loader keeps in spite of the close keeps its name.
        if (void *kept = ::dlopen(fd_path, RTLD_NOW | RTLD_NOLOAD))
            ::dlclose(kept);
        else
            ::close(fd);
        return nullptr;
    }
    note("loaded %s (%s, CRC %08X)", path, backend->image->image_id ? backend->image->image_id : "?",
         backend->image->crc32);
    // The library stays open on success, since the returned backend and its functions lie inside
    // it.
    return backend;
}

int psx_bios_module_publish(const char *path)
{
    const int fd = path ? ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
    char digest[65];
    const bool hashed = fd >= 0 && sha256_of_fd(fd, digest);
    if (fd >= 0)
        ::close(fd);
    if (!hashed)
        return 0;
    const std::string record = record_path(path);
    ::unlink(record.c_str());
    // The old record is unlinked first and O_EXCL insists on a new file, so nothing is written
    // through an existing entry. If the name is taken again in between, the open fails and so does
    // the publishing.
    const int out = ::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0)
        return 0;
    // Replaces the terminator, so the 65 bytes written are the 64 digits and a newline; digest is
    // no longer a C string after this.
    digest[64] = '\n';
    const bool written = ::write(out, digest, 65) == 65;
    // close comes first in the expression so that it runs even after a failed write; an error from
    // either makes the result 0.
    return ::close(out) == 0 && written;
}

void psx_bios_module_set_progress(PsxBiosModuleProgressFn fn, void *ctx)
{
    // A null fn turns progress reports off. ctx is handed back unchanged with each report, so it
    // must stay valid until it is replaced.
    s_module.progress_fn = fn;
    s_module.progress_ctx = ctx;
}

const char *psx_bios_module_last_message(void)
{
    // Points at the shared buffer, so the text changes with the next note; it is empty before the
    // first. Messages from fail go to the caller's buffer and do not appear here.
    return s_module.last_msg;
}

void psx_bios_module_fill_callbacks(PsxBiosModuleCallbacks *t)
{
    *t = PsxBiosModuleCallbacks{};
    t->size = PSX_BIOS_MODULE_CALLBACKS_SIZE;
    t->psx_arith_overflow = psx_arith_overflow;
    t->psx_break = psx_break;
    t->psx_unaligned_access = psx_unaligned_access;
    t->psx_rfe_escape_check = psx_rfe_escape_check;
    t->dirty_ram_dispatch = forward_dirty_ram_dispatch;
    t->dirty_ram_is_dirty = dirty_ram_is_dirty;
    t->dirty_ram_text_native_ok = dirty_ram_text_native_ok;
    t->psx_kernel_bless_dispatchable = psx_kernel_bless_dispatchable;
    t->psx_game_address_in_text = psx_game_address_in_text;
    t->fntrace_is_game_started = forward_game_started;
    t->fntrace_record = forward_function_entry;
    t->debug_server_trace_dispatch = forward_trace_dispatch;
    t->debug_server_log_probe = log_probe;
    t->psx_segment_miss_record_kind = forward_segment_miss;
    // From here to g_psx_mod_guest_functions the table holds addresses of host variables, not
    // values. The module therefore sees later changes, such as psx_bios_hle_configure installing
    // or removing the hook after the module was loaded.
    t->g_psx_bios_hle_hook = &g_psx_bios_hle_hook;
    t->g_psx_dispatch_depth = &g_psx_dispatch_depth;
    t->g_dispatch_static_hits = &g_dispatch_static_hits;
    t->g_debug_current_func_addr = &g_debug_current_func_addr;
    t->g_psx_bail_flattened = &g_psx_bail_flattened;
    t->g_psx_ram_mask = &g_psx_ram_mask;
    t->s_frame_count = &s_frame_count;
    t->g_psx_mod_guest_functions = &g_psx_mod_guest_functions;
    t->psx_mod_dispatch_guest_function = forward_mod_dispatch;
}
}
