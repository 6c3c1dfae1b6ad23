// The regional launch router: the catalog, disc identification, the
// selection file and the start of another regional executable.
#include "regional.h"

#include "config/toml_reader.h"
#include "devices/checksum/psx_checksum.h"
#include "devices/disc/disc_identity.h"
#include "devices/disc/disc_path.h"
#include "platform/atomic_file.h"
#include "platform/relaunch.h"

#include <signal.h>
#include <spawn.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <stdexcept>

// Decides at process start whether this executable runs the chosen disc or starts the sibling
// built for it. startup loads the catalog into root and profiles, reads the switches into
// launch_flags and lets route identify the disc. The launcher takes a second path: picked stores a
// disc of another executable in pending, and handoff starts it. Both paths end in spawn, which
// writes the selection file before the new process exists. load_for has to run before the rest,
// since the other functions work on root, self and profiles.
extern char **environ;

namespace fs = std::filesystem;

namespace VelmorantV4::regional {

fs::path root;
fs::path self;
std::vector<Profile> profiles;
bool disc_selection_locked = false;
std::vector<std::string> launch_flags;
std::string selected_disc;
std::optional<Profile> pending;
std::string pending_disc;

namespace {

constexpr const char *kCatalogFile = "regional-launch.toml";
constexpr const char *kSelectionFile = "europe-selection.toml";
// For /a/b/c/d/game the search covers /a/b/c/d, /a/b/c, /a/b and /a.
constexpr int kCatalogFolders = 4; // the executable's folder and three above

[[noreturn]] void fail(const char *message)
{
    throw std::runtime_error(message);
}

// The running executable: argv[0] made absolute, replaced by the process's
// own executable file when the system names it.
fs::path executable_path(const char *argv0)
{
    std::error_code ec;
    fs::path path;
    if (argv0 && *argv0) {
        path = fs::absolute(argv0, ec);
        if (!ec)
            path = fs::weakly_canonical(path, ec);
    }
    // This call resets ec, so an error above has no effect here. When the link cannot be read or
    // its target does not resolve, the path from argv[0] stays.
    const fs::path module = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !module.empty())
        if (fs::path real = fs::canonical(module, ec); !ec)
            path = real;
    return path;
}

// The first folder from the executable's upward that holds the catalog.
fs::path catalog_folder(fs::path folder)
{
    std::error_code ec;
    for (int i = 0; i < kCatalogFolders && !folder.empty(); ++i) {
        if (fs::is_regular_file(folder / kCatalogFile, ec))
            return folder;
        if (folder.parent_path() == folder)
            break;
        folder = folder.parent_path();
    }
    return {};
}

bool same_file(const fs::path &a, const fs::path &b)
{
    std::error_code ec;
    // Equal paths count as the same file even when nothing exists there; equivalent adds links and
    // other spellings, and gives false on an error.
    return a == b || fs::equivalent(a, b, ec);
}

// Whether candidate lies strictly below folder, compared component by
// component (both in normal form). Nothing lies below no folder.
bool lies_under(const fs::path &folder, const fs::path &candidate)
{
    if (folder.empty())
        return false;
    auto part = candidate.begin();
    // With folder /pkg, the path /pkg/eu/game leaves eu and game over, while /pkg2/game fails at
    // its second component, which a plain text prefix test would accept.
    for (const fs::path &own : folder) {
        if (part == candidate.end() || *part != own)
            return false;
        ++part;
    }
    // At least one real name must remain, so a folder does not lie below itself.
    bool named = false;
    for (; part != candidate.end(); ++part) {
        if (*part == "..")
            return false;
        named |= !part->empty() && *part != ".";
    }
    return named;
}

// Catalogs are shared with Windows packages: a backslash separates folders.
std::string portable_text(const fs::path &backend)
{
    std::string text = backend.string();
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// Absolute forms: a root folder, a network name, or a drive with a root.
bool names_absolute(const std::string &text)
{
    // An empty text is refused along with the absolute ones, since joined to root it would name
    // the package folder. C:/x counts as absolute, C:x does not.
    return text.empty() || text[0] == '/' ||
           (text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
            text[2] == '/');
}

// The backend as it is on disk now, every link resolved: it must still lie
// in the package. Empty when it does not exist.
fs::path backend_on_disk(const fs::path &backend)
{
    std::error_code ec;
    // canonical needs an existing file, while inside also passes a missing one. Testing again at
    // start time catches a link that changed after the catalog was read.
    const fs::path real = fs::canonical(backend, ec);
    if (ec)
        return {};
    if (!lies_under(root, real))
        fail("Profile backend escapes package");
    return real;
}

bool same_identity(const Profile &a, const Profile &b)
{
    return a.id == b.id || same_file(a.backend, b.backend);
}

Profile read_profile(const toml::value &entry)
{
    Profile p;
    // find throws on a missing key or a wrong type, so one incomplete entry makes the whole
    // catalog unusable.
    p.id = toml::find<std::string>(entry, "id");
    p.sha256 = toml::find<std::string>(entry, "sha256");
    p.size = toml::find<std::int64_t>(entry, "size");
    p.backend = inside(fs::path(toml::find<std::string>(entry, "backend")));
    if (p.id.empty() || p.sha256.size() != 64 || p.size == 0)
        fail("Invalid regional identity");
    return p;
}

void read_catalog(const fs::path &file)
{
    const toml::value doc = toml_reader::parse_file(file);
    const toml::value *locked = doc.contains("disc_selection_locked") ? &doc.at("disc_selection_locked") : nullptr;
    disc_selection_locked = locked && locked->is_boolean() && locked->as_boolean();
    // Entries gather in a local list and reach profiles only after every check, so an error leaves
    // profiles empty, as load_for set it.
    std::vector<Profile> read;
    for (const toml::value &entry : toml::find(doc, "profile").as_array()) {
        Profile p = read_profile(entry);
        if (std::any_of(read.begin(), read.end(), [&](const Profile &q) { return same_identity(p, q); }))
            fail("Duplicate regional profile");
        read.push_back(std::move(p));
    }
    // route and picked compare a backend with self to choose between staying and handing over, so
    // self must be one of the backends.
    if (std::none_of(read.begin(), read.end(), [](const Profile &p) { return same_file(self, p.backend); }))
        fail("Executable not declared in regional catalog");
    profiles = std::move(read);
}

bool data_sha256(const fs::path &file, std::string &hex)
{
    uint8_t digest[32];
    if (psx_sha256_file(file, digest) != 0)
        return false;
    char text[65];
    psx_sha256_hex(digest, text);
    hex = text;
    return true;
}

std::string disc_text(const std::string &disc)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(disc, ec);
    // An absolute path keeps its meaning for a later run or a started executable with another
    // working folder. lexically_normal edits only the text, so links stay as named.
    return (ec ? fs::path(disc) : absolute).lexically_normal().string();
}

// The disc of the selection file; empty when there is none or it cannot
// be read.
std::string remembered_disc()
{
    const fs::path file = root / kSelectionFile;
    std::error_code ec;
    if (!fs::exists(file, ec))
        return {};
    // A damaged record reads as no choice, so it does not stop a normal start.
    try {
        return toml::find<std::string>(toml_reader::parse_file(file), "disc");
    } catch (const std::exception &) {
        std::fputs("Ignoring unreadable European selection record\n", stderr);
        return {};
    }
}

int start_process(const fs::path &program, std::vector<std::string> args)
{
    std::vector<char *> argv;
    // argv points into the strings of args, so args must stay unchanged until posix_spawn has
    // returned.
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The new program gets no descriptor of this one, no blocked signal and
    // no ignored one.
    std::fflush(nullptr);
    psx_mark_descriptors_close_on_exec();
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // An exec resets handlers but keeps ignored signals ignored, so these are listed for their
    // default action.
    for (const int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? 0 : 1;
}

// What the command line asks of route. An absent disc means that the remembered one is used, while
// an empty one counts as given; ui_route is set only together with exec_probe.
struct Request {
    std::optional<std::string> disc;
    bool select_only = false;
    bool probe = false;
    bool exec_probe = false;
    bool ui_route = false;
};

// The router's switches; everything else is kept in launch_flags.
Request read_arguments(int argc, char **argv)
{
    Request r;
    launch_flags.clear();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A --disc or --game in last place has no value and falls through to launch_flags. When
        // --disc is repeated, the last one wins.
        const bool has_value = i + 1 < argc;
        if (a == "--disc" && has_value) {
            r.disc = argv[++i];
        } else if (a == "--game" && has_value) {
            ++i; // a started executable reads its own game.toml
        } else if (a == "--regional-select-only") {
            r.select_only = true;
        } else if (a == "--regional-probe") {
            r.probe = true;
        } else if (a == "--regional-exec-probe") {
            // The flag is also handed on, so the started executable prints its entry and ends too.
            r.exec_probe = true;
            launch_flags.push_back(a);
        } else if (a == "--regional-ui-route-probe") {
            r.exec_probe = r.ui_route = true;
            launch_flags.push_back("--regional-exec-probe");
        } else {
            launch_flags.push_back(a);
        }
    }
    return r;
}

int route(const Request &r)
{
    const bool probing = r.select_only || r.probe;
    // A probe or a disc named on the command line must fail with 1. A remembered disc that no
    // longer matches gives -1, and start-up goes on without it.
    const int unknown_disc = probing || r.disc ? 1 : -1;
    const std::string chosen = r.disc ? *r.disc : remembered_disc();
    if (chosen.empty())
        return probing ? 1 : -1;
    const std::string disc = disc_text(chosen);
    const Profile *p = identify(disc, true);
    if (!p) {
        std::fputs("Unsupported European disc or missing backend\n", stderr);
        return unknown_disc;
    }
    // Both probes answer before any process is started, and only select_only writes the selection
    // file.
    if (probing) {
        if (r.select_only)
            remember(*p, disc);
        std::printf("regional profile=%s backend=%s\n", p->id.c_str(), p->backend.filename().c_str());
        return 0;
    }
    if (!same_file(p->backend, self)) {
        // This probe goes through picked and handoff as a choice in the launcher does, instead of
        // calling spawn directly.
        if (r.ui_route)
            return picked(disc) == 1 ? handoff() : 1;
        // The child gets --disc with the same path, finds itself as the backend and goes on, so
        // the handover ends after one step.
        return spawn(*p, disc);
    }
    if (r.exec_probe) {
        std::printf("regional entered=%s\n", p->id.c_str());
        return 0;
    }
    selected_disc = disc;
    remember(*p, disc);
    return -1;
}

} // namespace

void load(const char *argv0)
{
    load_for(executable_path(argv0));
}

void load_for(const fs::path &executable)
{
    // Clearing first makes empty profiles mean that no catalog is in use, also on a second load.
    // Pointers from identify are invalid afterwards.
    root.clear();
    profiles.clear();
    disc_selection_locked = false;
    self = executable;
    const fs::path folder = catalog_folder(self.parent_path());
    if (folder.empty())
        return;
    // lies_under compares canonical paths with root, so the links in root must be resolved too.
    root = fs::canonical(folder);
    toml_reader::with_one_line_errors([] { read_catalog(root / kCatalogFile); });
}

fs::path inside(const fs::path &backend)
{
    const std::string text = portable_text(backend);
    if (names_absolute(text))
        fail("Profile backend must be relative");
    std::error_code ec;
    // weakly_canonical resolves what exists and tidies the rest, so eu/../fr/game is judged as
    // fr/game, while ../game ends outside root.
    const fs::path candidate = fs::weakly_canonical(root / text, ec);
    if (ec || !lies_under(root, candidate))
        fail("Profile backend escapes package");
    return candidate;
}

const Profile *identify(const std::string &disc, bool require_backend)
{
    const DiscPathResolution where = resolve_disc_path(disc);
    const DiscIdentity id = identify_disc(disc, "", 0, false, false, nullptr);
    if (!id.opened || !id.iso || where.fallback)
        return nullptr;
    std::error_code ec;
    const uintmax_t size = fs::file_size(where.data_file, ec);
    if (ec)
        return nullptr;
    std::string digest; // read once, for the first profile that needs it
    for (const Profile &p : profiles) {
        // Serial and size are compared first because the digest needs a read of the whole data
        // file.
        if (p.id != id.boot_serial || static_cast<uintmax_t>(p.size) != size)
            continue;
        if (digest.empty() && !data_sha256(where.data_file, digest))
            return nullptr;
        if (p.sha256 == digest && (!require_backend || fs::is_regular_file(p.backend, ec)))
            return &p;
    }
    return nullptr;
}

void remember(const Profile &profile, const std::string &disc)
{
    const toml::value record(toml::table{{"profile", profile.id}, {"disc", disc}});
    std::string text = toml::format(record);
    if (text.empty() || text.back() != '\n')
        text += '\n';
    std::string error;
    // The start of the error text tells a failed final replace from an earlier failure, so this
    // prefix must match the wording of atomic_write_file.
    if (!psx::atomic_write_file(root / kSelectionFile, text, &error))
        fail(error.rfind("atomic replace failed", 0) == 0 ? "Cannot commit regional selection" : "Cannot save regional selection");
}

// Exceptions stop here: a failed write of the selection also ends as -1, with its message on
// stderr.
int picked(const std::string &disc)
{
    if (profiles.empty())
        return 0;
    try {
        const std::string text = disc_text(disc);
        const Profile *p = identify(text, true);
        if (!p)
            return -1;
        if (!same_file(p->backend, self)) {
            // The profile is copied, so it does not depend on profiles staying loaded. The
            // selection file is not written until handoff calls spawn.
            pending = *p;
            pending_disc = text;
            return 1;
        }
        remember(*p, text);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "regional selection: %s\n", e.what());
        return -1;
    }
}

int spawn(const Profile &profile, const std::string &disc)
{
    const fs::path program = backend_on_disk(profile.backend);
    if (program.empty())
        return 1;
    // The choice is on disk before the other executable runs, so a failed
    // write never leaves it running while this one reports failure.
    remember(profile, disc);
    // The first entry becomes the child's argv[0]; the file that runs is program, with its links
    // resolved.
    std::vector<std::string> args = {profile.backend.string(), "--disc", disc};
    args.insert(args.end(), launch_flags.begin(), launch_flags.end());
    return start_process(program, std::move(args));
}

int handoff()
{
    if (!pending)
        return 1;
    try {
        return spawn(*pending, pending_disc);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "regional handoff: %s\n", e.what());
        return 1;
    }
}

int startup(int argc, char **argv)
{
    try {
        load(argc > 0 ? argv[0] : nullptr);
        // Without a catalog the switches are not read, so launch_flags stays as it was.
        if (profiles.empty())
            return -1;
        return route(read_arguments(argc, argv));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "regional launcher: %s\n", e.what());
        return 1;
    }
}

} // namespace VelmorantV4::regional
