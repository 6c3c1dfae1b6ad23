// Portable toolchain packs: versions, cache bases, links, repair and
// quarantine, installing from a ZIP, downloading and the update check.
#include "codegen_packs.h"

#include "codegen_state.h"
#include "codegen_tools.h"

#include "archive/zip_reader.h"
#include "devices/checksum/psx_checksum.h"
#include "platform/atomic_file.h"
#include "platform/process.h"
#include "core/base/text_compare.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr const char *kVersionFile = "quenlet-toolchain.json";
constexpr const char *kDefaultMinVersion = "1.0.14";
constexpr const char *kPackPointer = "toolchain/.velmorant-bin";
constexpr const char *kBrokenSuffix = ".broken";
constexpr const char *kStaging = ".staging-host";
constexpr const char *kPackFolder = "toolchains/cmake-clang-v1";
constexpr size_t kMaxBases = 12;
// One less than the 1400-byte path buffers used below, so a base of the greatest length still fits
// with its terminator.
constexpr size_t kBaseLimit = 1399;
// Only this much of the version file is read; a version member further in is not found.
constexpr size_t kVersionBytes = 4095;
constexpr size_t kFeedAnswerBytes = 8191;
constexpr const char *kUserAgent = "velmorant-codegen";
constexpr const char *kNoteCannotBuild =
    "Portable toolchain is installed but cannot compile/link (path or library error). Redownload the latest pack.";
constexpr const char *kNoteRemovedBroken = "Removed a broken portable toolchain cache (compiler/linker failed a smoke "
                                           "test). Download the latest pack to continue.";
constexpr const char *kMinVersionHint = " (or is below QUENLET_TOOLCHAIN_MIN_VERSION)";

bool is_link(const char *path)
{
    struct stat st;
    return ::lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

// lstat looks at the entry itself, so a link whose target is gone still counts as existing.
// Callers depend on that: such a link occupies the name and has to be removed before a new link or
// folder can take it.
bool entry_exists(const char *path)
{
    struct stat st;
    return ::lstat(path, &st) == 0;
}

// A pack root by both marks: the build driver and the version file in the
// folder itself.
bool is_pack_root(const char *folder)
{
    char version[64];
    return pack_root_has_cmake_direct(folder) && read_pack_version(folder, version, sizeof version);
}

// A link that leads to a pack, in the folder it names or one below it.
bool links_to_pack(const char *link)
{
    char root[1400];
    return unwrap_toolchain_pack_root(link, root, sizeof root) && is_pack_root(root);
}

// Removes a link as a link, or a real folder that is itself a pack root; a
// folder that merely holds a pack further down may hold the player's own
// files beside it. Anything else is no pack of ours and stays: false.
bool remove_pack_entry(const char *path, bool any_link = false)
{
    std::error_code ec;
    if (is_link(path)) {
        if (!any_link && !links_to_pack(path))
            return false;
        return fs::remove(path, ec);
    }
    // A path with nothing there counts as removed, which lets an installer call this without
    // checking first. For a real folder the answer is whether the entry is gone afterwards, not
    // the error code, so a removal that stopped halfway is reported as false.
    if (!entry_exists(path))
        return true;
    if (!codegen_is_folder(path) || !is_pack_root(path))
        return false;
    fs::remove_all(path, ec);
    return !entry_exists(path);
}

// Removes what the host made itself (the staging and download folders).
void remove_own_tree(const std::string &path)
{
    std::error_code ec;
    if (is_link(path.c_str()))
        fs::remove(path, ec);
    else
        fs::remove_all(path, ec);
}

bool copy_tree(const char *source, const char *dest)
{
    std::error_code ec;
    fs::create_directories(dest, ec);
    // Links inside a pack are copied as links, not as the files they name, so the tree keeps its
    // shape and size. Existing files are overwritten but extra ones in dest are not removed, and a
    // failed copy leaves what it had written so far.
    fs::copy(source, dest,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing, ec);
    return !ec;
}

bool move_tree(const char *source, const char *dest)
{
    std::error_code ec;
    // A rename is one step but works only within one file system. Otherwise the tree is copied and
    // the source removed afterwards, never before the copy is complete. A source that cannot be
    // removed still gives true, because dest is whole by then.
    fs::rename(source, dest, ec);
    if (!ec)
        return true;
    if (!copy_tree(source, dest))
        return false;
    fs::remove_all(source, ec);
    return true;
}

// The folder the project links to a pack holds at most the pointer file.
bool holds_only_pointer(const char *folder)
{
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename() != ".velmorant-bin")
            return false;
    // An empty folder passes. A folder that cannot be read does not, so link_folder leaves it in
    // place instead of deleting contents it could not see.
    return !ec;
}

// Makes link a symbolic link to the folder target. A link that already
// leads to a pack stays; another link goes, and so does a real folder that
// holds nothing of the player's.
bool link_folder(const char *link, const char *target)
{
    if (!codegen_is_folder(target))
        return false;
    char root[1400];
    if (entry_exists(link) && unwrap_toolchain_pack_root(link, root, sizeof root))
        return true;
    std::error_code ec;
    if (is_link(link))
        fs::remove(link, ec);
    else if (codegen_is_folder(link) && holds_only_pointer(link))
        fs::remove_all(link, ec);
    // Whatever is still here, such as a file, a folder with other contents or a link that could
    // not be removed, is left alone and the call fails.
    if (entry_exists(link))
        return false;
    char parent[1400];
    codegen_parent(parent, sizeof parent, link);
    if (!mkdir_p(parent))
        return false;
    // The target is made absolute because a relative one stored in a link is resolved from the
    // link's own folder, not from the working folder. The check through the link afterwards proves
    // that it really leads to a folder.
    fs::create_directory_symlink(fs::absolute(target, ec), link, ec);
    return !ec && codegen_is_folder(link);
}

bool pointer_file(char *out, size_t size)
{
    return g_codegen.project_root[0] && codegen_join(out, size, g_codegen.project_root, kPackPointer);
}

void forget_project_pack()
{
    char pointer[1400];
    // The pointer file and the three remembered paths go together. If one stayed, the next
    // activation could pick up the pack that was just moved aside or removed.
    if (pointer_file(pointer, sizeof pointer))
        ::unlink(pointer);
    g_codegen.toolchain_bin[0] = '\0';
    g_codegen.cli_toolchain_bin[0] = '\0';
    g_codegen.cmake[0] = '\0';
}

void set_repair_note_once(const char *note)
{
    // The first note of a check wins. When heal_broken_toolchain_pointers has already told the
    // player that a cache was removed, the later message about a pack that cannot build does not
    // replace it.
    if (!g_codegen.tc_repair_note[0])
        codegen_copy(g_codegen.tc_repair_note, note);
}

// Moves the pack root of a bin folder that failed the smoke test aside to
// "<root>.broken", or removes it when it is a "latest" entry or cannot be
// moved. Only versioned packs and links are touched.
void quarantine_pack(const char *bin)
{
    char root[1400], broken[1400];
    codegen_parent(root, sizeof root, bin);
    const bool leaf = path_is_toolchain_latest_leaf(root) || path_is_toolchain_latest_leaf(bin);
    // For a bin of <base>/1.0.14/bin the root is <base>/1.0.14 and it becomes
    // <base>/1.0.14.broken. An older folder of that name has to go first, because a rename cannot
    // replace a folder that is not empty. If any of this fails, control falls through to the
    // removal below.
    if (!leaf && !is_link(root) && is_pack_root(root) &&
        std::snprintf(broken, sizeof broken, "%s%s", root, kBrokenSuffix) < static_cast<int>(sizeof broken)) {
        if (remove_pack_entry(broken, true)) {
            std::error_code ec;
            fs::rename(root, broken, ec);
            if (!ec)
                return;
        }
    }
    // For a "latest" entry any link is removed, even one that leads nowhere. For other names a
    // link goes only if it leads to a pack.
    remove_pack_entry(root, leaf);
}

bool activate_installed_pack_root(const char *folder)
{
    char root[1400], bin[1400];
    if (!unwrap_toolchain_pack_root(folder, root, sizeof root) || !codegen_join(bin, root, "bin"))
        return false;
    codegen_copy(g_codegen.cli_toolchain_bin, bin);
    ::setenv("QUENLET_TOOLCHAIN_DIR", root, 1);
    ::setenv("VELMORANT_TOOLCHAIN_DIR", root, 1);
    write_project_toolchain_stamp(bin);
    activate_toolchain_path();
    int code = 1;
    // Setting the variables and the stamp is not enough, so the pack has to prove itself. The path
    // must contain a slash, meaning a definite file and not a bare name looked up on PATH; the
    // driver must run and exit with 0, and the compiler must pass the smoke test. On false the
    // variables and the stamp stay set, and a following call for another root overwrites them.
    return find_cmake() && std::strchr(g_codegen.cmake, '/') && codegen_is_file(g_codegen.cmake) &&
           codegen_run_wait({g_codegen.cmake, "--version"}, &code, true, kCodegenProbeLimitMs) && code == 0 &&
           toolchain_bin_is_healthy(bin);
}

bool min_version_in_force()
{
    // "0", "off" and "none", the words in any letter case, switch the minimum off. An unset
    // variable leaves it in force with the default version.
    const char *min = codegen_env("QUENLET_TOOLCHAIN_MIN_VERSION");
    return !(min && (std::strcmp(min, "0") == 0 || text_same_ci(min, "off") || text_same_ci(min, "none")));
}

// ---- Installing ----

// The pack root in the staging area: the area itself, or the folder in it
// (the first by name) that holds the pack, so that a ZIP wrapping the pack
// in one top folder installs like a flat one.
bool staged_pack(const std::string &staging, std::string &pack)
{
    char root[1400];
    if (!unwrap_toolchain_pack_root(staging.c_str(), root, sizeof root))
        return false;
    pack = root;
    return true;
}

// The project's "toolchain" link leads to root: a link of the project's to
// another pack is replaced (an older pack is removed after an install).
void link_project_pack(const char *root)
{
    char project_pack[1400], unwrapped[1400];
    if (!g_codegen.project_root[0] || !codegen_join(project_pack, g_codegen.project_root, "toolchain"))
        return;
    std::error_code ec;
    // A link whose target has vanished makes equivalent fail and return false, so it is removed as
    // well. A real folder is not touched here; if it holds a pack it stays in use, since the next
    // test then finds one and no link is made.
    if (is_link(project_pack) && !fs::equivalent(project_pack, root, ec))
        fs::remove(project_pack, ec);
    if (!unwrap_toolchain_pack_root(project_pack, unwrapped, sizeof unwrapped))
        link_folder(project_pack, root);
}

// Points the cache's "latest" at the new pack root: a link, else a copy.
void publish_latest(const char *latest, const char *root)
{
    if (entry_exists(latest) && !remove_pack_entry(latest, true))
        return; // something of the player's carries the name
    // The copy is for systems where the link cannot be made, and only when nothing occupies the
    // name, so it never mixes the new pack with other files.
    if (!link_folder(latest, root) && !entry_exists(latest))
        copy_tree(root, latest);
}

// Removes the older packs of the shared base: every other versioned pack
// (a link as a link), never "latest", names beginning with '.', the new
// root or a folder around it, nor anything that is not a pack.
void remove_older_packs(const char *base, const char *root)
{
    // Names are collected first and removed afterwards, because it is unspecified whether a
    // directory iterator still shows entries deleted during the walk. A pack put aside earlier,
    // such as 1.0.13.broken, is still a pack root and goes too.
    std::vector<std::string> doomed;
    std::error_code ec;
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string path = it->path().string();
        if (name.empty() || name[0] == '.' || text_same_ci(name, "latest"))
            continue;
        // Tested both ways: the first check keeps an entry that is the new root or contains it,
        // the second an entry that lies inside the root.
        if (path_is_under_dir(root, path.c_str()) || path_is_under_dir(path.c_str(), root))
            continue;
        doomed.push_back(path);
    }
    for (const std::string &path : doomed)
        remove_pack_entry(path.c_str());
}

// ---- The feed ----

// Which protocols curl may use, redirects included; a feed on this machine
// is reached directly, never through a proxy.
std::vector<std::string> curl_protocols(bool loopback)
{
    if (loopback)
        return {"--proto", "=http,https", "--proto-redir", "=http,https", "--noproxy", "*"};
    return {"--proto", "=https", "--proto-redir", "=https"};
}

std::string feed_address(const char *variable)
{
    // Trailing slashes are dropped because the callers append paths beginning with '/', which
    // would otherwise be doubled. An unset variable gives an empty address, which the callers take
    // as no feed.
    std::string address = codegen_env(variable) ? codegen_env(variable) : "";
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    return address;
}

// The temporary file for a feed answer, made by mkstemp; its descriptor.
int feed_answer_file(std::string &path)
{
    path = codegen_temp_folder() + "/velmorant-tc-latest-XXXXXX";
    // mkstemp replaces the six X's in path itself, so the caller learns the real name from the
    // string. The caller has to close the descriptor and unlink the file.
    return ::mkstemp(path.data());
}

bool curl_ok(const std::vector<std::string> &argv, int out_fd = psx::kProcessNull)
{
    psx::ProcessStart how;
    how.out = out_fd;
    how.err = psx::kProcessNull;
    int code = 1;
    return psx::process_wait(psx::process_start(argv, how), 0, &code) && code == 0;
}

// Asks the JSON release interface, else the redirect of the latest-release
// page, and keeps the answer's text.
bool fetch_latest_answer(std::string &answer)
{
    std::string file;
    const int fd = feed_answer_file(file);
    if (fd < 0)
        return false;
    bool loopback = false;
    bool ok = false;
    const std::string api = feed_address("QUENLET_TOOLCHAIN_FEED_API");
    if (!api.empty() && toolchain_address_allowed(api.c_str(), &loopback)) {
        std::vector<std::string> argv = {"curl", "-fsSL", "--connect-timeout", "5",  "--max-time",
                                         "15",   "-A",    kUserAgent,          "-H", "Accept: application/json"};
        for (const std::string &p : curl_protocols(loopback))
            argv.push_back(p);
        argv.insert(argv.end(), {"-o", file, api});
        std::error_code ec;
        // With -f curl fails on an HTTP error status, which leads to the second way below. The
        // error code has to be tested as well as the size, because file_size reports a failure as
        // the largest possible number, which is also above 0.
        ok = curl_ok(argv) && fs::file_size(file, ec) > 0 && !ec;
    }
    const std::string feed = feed_address("QUENLET_TOOLCHAIN_FEED");
    // The first attempt may have left part of an answer in the file, so it is emptied. That
    // request wrote through the file's name and not through fd, so the descriptor still stands at
    // offset 0 and the next answer starts at the beginning.
    if (!ok && !feed.empty() && toolchain_address_allowed(feed.c_str(), &loopback) && ::ftruncate(fd, 0) == 0) {
        // Only headers are requested and thrown away. After following the redirects curl prints
        // the final address to its output, which is fd, so the answer is a line that ends like
        // /releases/tag/v1.0.15 and toolchain_latest_tag_from can read it.
        std::vector<std::string> argv = {"curl",     "-fsSIL", "--connect-timeout", "5",  "--max-time",      "15", "-A",
                                         kUserAgent, "-o",     "/dev/null",         "-w", "%{url_effective}"};
        for (const std::string &p : curl_protocols(loopback))
            argv.push_back(p);
        argv.push_back(feed + "/releases/latest");
        ok = curl_ok(argv, fd);
    }
    ::close(fd);
    if (ok) {
        std::string bytes(kFeedAnswerBytes, '\0');
        std::FILE *f = std::fopen(file.c_str(), "rb");
        const size_t n = f ? std::fread(bytes.data(), 1, bytes.size(), f) : 0;
        if (f)
            std::fclose(f);
        answer.assign(bytes.data(), n);
    }
    ::unlink(file.c_str());
    return ok && !answer.empty();
}

bool fetch(const std::string &url, const std::string &dest, bool loopback, int *code)
{
    std::vector<std::string> argv = {"curl", "-fsSL", "--retry", "3", "--retry-delay", "2"};
    for (const std::string &p : curl_protocols(loopback))
        argv.push_back(p);
    argv.insert(argv.end(), {"-o", dest, url});
    psx::ProcessStart how;
    how.out = psx::kProcessNull;
    const pid_t pid = psx::process_start(argv, how);
    *code = -1;
    // True means only that curl ran and ended. Its exit code is handed back apart, so callers have
    // to test both; code keeps -1 when curl could not be started.
    return pid > 0 && psx::process_wait(pid, 0, code);
}

// The first 64 hexadecimal digits of the published digest file, lower case.
bool published_digest(const std::string &path, char out[65])
{
    char line[512];
    if (!codegen_read_first_line(path.c_str(), line, sizeof line))
        return false;
    size_t n = 0;
    for (const char *p = line; *p && n < 64 && std::isxdigit(static_cast<unsigned char>(*p)); ++p)
        out[n++] = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    out[n] = '\0';
    // The line may go on after the digits, as in the usual form of a digest followed by a file
    // name, but a 65th hexadecimal digit means another kind of digest and is refused. line[64] is
    // read only once 64 digits were found, so it lies within the text or on its terminator.
    return n == 64 && !std::isxdigit(static_cast<unsigned char>(line[64]));
}

bool matches_digest(const std::string &zip, const char expected[65])
{
    uint8_t digest[32];
    char hex[65];
    if (psx_sha256_file(zip, digest) != 0)
        return false;
    psx_sha256_hex(digest, hex);
    // The comparison distinguishes letter case, which is why published_digest lowers the expected
    // text first.
    return std::strcmp(hex, expected) == 0;
}

} // namespace

// ---- Versions ----

int toolchain_version_compare(const char *a, const char *b)
{
    // Versions are compared number by number. For "v1.0.9" and "1.0.14" the 'v' is skipped, 1 and
    // 0 match, and then 9 has one digit against two, so the result is -1; a plain text comparison
    // would put 9 after 14. The 'v' is skipped only before a digit, and null counts as an empty
    // text.
    auto start = [](const char *p) {
        p = p ? p : "";
        return (p[0] == 'v' || p[0] == 'V') && std::isdigit(static_cast<unsigned char>(p[1])) ? p + 1 : p;
    };
    auto digit = [](const char *p) { return std::isdigit(static_cast<unsigned char>(*p)) != 0; };
    a = start(a);
    b = start(b);
    bool a_done = !digit(a), b_done = !digit(b);
    for (;;) {
        // The text that runs out of numbers first is the lower one, so "1.0" comes before "1.0.0".
        // A text without a leading number comes before any that has one, and two such texts are
        // equal.
        if (a_done || b_done)
            return a_done == b_done ? 0 : (a_done ? -1 : 1);
        // Leading zeros go, but the last digit stays, so "007" equals "7" and "0" remains a
        // number. After that a longer run of digits is the larger number, and equal lengths
        // compare as text. Nothing is converted to an integer, so no length of number can
        // overflow.
        while (*a == '0' && digit(a + 1))
            ++a;
        while (*b == '0' && digit(b + 1))
            ++b;
        size_t la = 0, lb = 0;
        while (digit(a + la))
            ++la;
        while (digit(b + lb))
            ++lb;
        if (la != lb)
            return la < lb ? -1 : 1;
        if (const int c = std::strncmp(a, b, la))
            return c < 0 ? -1 : 1;
        a += la;
        b += lb;
        // A further number needs a '.' followed by a digit. Anything else ends the version, so
        // "1.0.14-rc1" compares equal to "1.0.14".
        a_done = *a != '.' || !digit(a + 1);
        b_done = *b != '.' || !digit(b + 1);
        a += a_done ? 0 : 1;
        b += b_done ? 0 : 1;
    }
}

int read_pack_version(const char *root, char *out, size_t size)
{
    if (!out || size == 0)
        return 0;
    out[0] = '\0';
    char path[1400];
    if (!codegen_join(path, root, kVersionFile) || !codegen_is_file(path))
        return 0;
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        return 0;
    std::string text(kVersionBytes, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    // The file is searched as text, not parsed. The value is the first quoted text after the first
    // "version" in quotes; 9 is the length of that name with both its quotes. A missing closing
    // quote or an empty value counts as no version, and out is then empty.
    const size_t name = text.find("\"version\"");
    if (name == std::string::npos)
        return 0;
    const size_t open = text.find('"', name + 9);
    const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    if (close == std::string::npos || close == open + 1)
        return 0;
    // Cut to 63 characters, which with the terminator fills the 64-byte buffers of the callers.
    const std::string value = text.substr(open + 1, std::min<size_t>(close - open - 1, 63));
    codegen_copy(out, size, value.c_str());
    return out[0] ? 1 : 0;
}



int pack_meets_min_version(const char *root)
{
    if (!min_version_in_force())
        return 1;
    const char *min = codegen_or(codegen_env("QUENLET_TOOLCHAIN_MIN_VERSION"), kDefaultMinVersion);
    char version[64];
    // A pack whose version cannot be read fails while a minimum is in force, even if its tools
    // work.
    return read_pack_version(root, version, sizeof version) && toolchain_version_compare(version, min) >= 0;
}

void toolchain_install_name(const char *version, char *out, size_t size)
{
    std::string name;
    // The version comes from a file inside the pack and becomes a folder name, so characters
    // outside letters, digits, '-', '.' and '_' turn into '_': "1.0.15/beta" gives "1.0.15_beta".
    // A '/' therefore cannot lead into another folder. At most 79 characters are kept, to fit the
    // caller's 80-byte buffer.
    for (const char *p = version ? version : ""; *p && name.size() < 79; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        name += std::isalnum(c) || c == '-' || c == '.' || c == '_' ? static_cast<char>(c) : '_';
    }
    // "." and ".." would name the cache folder itself or the one above it.
    if (name.empty() || name == "." || name == ".." || name == "latest")
        name = "offline";
    codegen_copy(out, size, name.c_str());
}

// ---- Pack folders ----

int pack_root_has_cmake_direct(const char *folder)
{
    char cmake[1400];
    return codegen_join(cmake, folder, "bin/cmake") && codegen_is_file(cmake) ? 1 : 0;
}

int unwrap_toolchain_pack_root(const char *folder, char *out, size_t size)
{
    if (!codegen_is_folder(folder))
        return 0;
    // The folder itself is tried before anything below it, so a flat pack is its own root.
    // Otherwise the root is the parent of the bin folder found inside: for <folder>/pack/bin it is
    // <folder>/pack. It must hold bin/cmake directly, or the call fails.
    if (pack_root_has_cmake_direct(folder)) {
        codegen_copy(out, size, folder);
        return 1;
    }
    char bin[1400], root[1400];
    if (!resolve_toolchain_bin_under(folder, bin, sizeof bin))
        return 0;
    codegen_parent(root, sizeof root, bin);
    if (!pack_root_has_cmake_direct(root))
        return 0;
    codegen_copy(out, size, root);
    return 1;
}

bool codegen_pack_is_quarantined(const char *name)
{
    const size_t n = std::strlen(name), k = std::strlen(kBrokenSuffix);
    // The name must be longer than the suffix, so "1.0.14.broken" matches and a bare ".broken"
    // does not.
    return n > k && std::strcmp(name + n - k, kBrokenSuffix) == 0;
}

std::vector<std::string> collect_toolchain_cache_bases()
{
    std::vector<std::string> bases;
    auto add = [&](const char *value, const char *tail) {
        // Unset variables, paths that are too long and repeated bases are dropped without an
        // error. The order of the calls below is the order in which the bases are listed, so an
        // explicit cache folder comes first and the folders under HOME last.
        if (!value || bases.size() >= kMaxBases)
            return;
        char path[kBaseLimit + 1];
        if (!(tail ? codegen_join(path, value, tail) : std::strlen(value) <= kBaseLimit))
            return;
        const std::string base = tail ? path : value;
        if (std::find(bases.begin(), bases.end(), base) == bases.end())
            bases.push_back(base);
    };
    add(codegen_env("QUENLET_TOOLCHAIN_CACHE"), nullptr);
    add(codegen_env("QUENLET_DATA_HOME"), kPackFolder);
    add(codegen_env("XDG_DATA_HOME"), "quenlet/toolchains/cmake-clang-v1");
    add(codegen_env("XDG_DATA_HOME"), "velmorant/toolchains/cmake-clang-v1");
    add(codegen_env("HOME"), ".local/share/quenlet/toolchains/cmake-clang-v1");
    add(codegen_env("HOME"), ".local/share/velmorant/toolchains/cmake-clang-v1");
    return bases;
}

int shared_toolchain_base(char *out, size_t size)
{
    const std::vector<std::string> bases = collect_toolchain_cache_bases();
    if (bases.empty())
        return 0;
    const std::string *pick = &bases.front();
    for (const std::string &b : bases)
        if (b.find("quenlet") != std::string::npos) {
            pick = &b;
            break;
        }
    if (pick->size() >= size)
        return 0;
    codegen_copy(out, size, pick->c_str());
    return 1;
}

int shared_toolchain_latest_dir(char *out, size_t size)
{
    char base[1400];
    return shared_toolchain_base(base, sizeof base) && codegen_join(out, size, base, "latest") ? 1 : 0;
}

int path_is_toolchain_latest_leaf(const char *path)
{
    const std::string last = codegen_last_component(path);
    if (last == "latest")
        return 1;
    // Both the entry and its bin folder count, so <base>/latest and <base>/latest/bin give 1,
    // while <base>/1.0.14/bin gives 0 because its parent has another name.
    if (last != "bin")
        return 0;
    char parent[1400];
    codegen_parent(parent, sizeof parent, path);
    return codegen_last_component(parent) == "latest" ? 1 : 0;
}

int path_is_under_dir(const char *path, const char *folder)
{
    if (!path || !folder || std::strlen(path) >= 1400 || std::strlen(folder) >= 1400)
        return 0;
    std::error_code ec;
    auto full = [&](const char *p) {
        // The comparison is on text: paths are made absolute and "." and ".." are folded, but
        // links are not followed. Trailing slashes go, except for the root folder, so that equal
        // folders compare equal.
        std::string s = fs::absolute(p, ec).lexically_normal().string();
        while (s.size() > 1 && s.back() == '/')
            s.pop_back();
        return s;
    };
    const std::string p = full(path), f = full(folder);
    if (ec || p.compare(0, f.size(), f) != 0)
        return 0;
    // A common beginning is not enough. /a/pack2 begins with /a/pack, but the next character is
    // '2' and not '/', so it is not inside. A folder counts as being under itself, and the root
    // folder needs its own case because it already ends in '/'.
    return p.size() == f.size() || p[f.size()] == '/' || f == "/" ? 1 : 0;
}

void write_project_toolchain_stamp(const char *bin)
{
    char folder[1400], pointer[1400];
    // Making the folder here can leave a real "toolchain" folder that holds just the pointer file.
    // holds_only_pointer recognises that state, so link_folder can still replace it with a link
    // later.
    if (!g_codegen.project_root[0] || !codegen_join(folder, g_codegen.project_root, "toolchain") ||
        !pointer_file(pointer, sizeof pointer) || !mkdir_p(folder))
        return;
    psx::atomic_write_file(pointer, std::string(bin) + "\n");
}

int toolchain_latest_tag_from(const char *text, char *out, size_t size)
{
    if (!text || !out || size == 0)
        return 0;
    out[0] = '\0';
    const std::string t = text;
    std::string tag;
    // The JSON member is tried first, then an address with /releases/tag/ in it; 10 and 14 are the
    // lengths of the two marks. From an address ending in /releases/tag/v1.0.15 the tag is
    // "v1.0.15", up to a blank, quote, '#', '?' or the end. The length 8 is given because the list
    // of end characters contains a zero byte, where the string would otherwise stop.
    if (const size_t name = t.find("\"tag_name\""); name != std::string::npos) {
        const size_t open = t.find('"', name + 10);
        const size_t close = open == std::string::npos ? open : t.find('"', open + 1);
        if (close != std::string::npos)
            tag = t.substr(open + 1, close - open - 1);
    } else if (const size_t at = t.find("/releases/tag/"); at != std::string::npos) {
        const size_t start = at + 14;
        const size_t end = t.find_first_of(std::string("\r\n \"#'?\0", 8), start);
        tag = t.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    codegen_copy(out, size, tag.c_str());
    return out[0] ? 1 : 0;
}

bool toolchain_address_allowed(const char *address, bool *loopback)
{
    if (loopback)
        *loopback = false;
    if (!address)
        return false;
    const std::string a = address;
    // Blanks, control characters and DEL are refused anywhere, since the address is handed on to
    // curl and an address has no use for them.
    for (const char c : a)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F)
            return false;
    const bool https = a.rfind("https://", 0) == 0, http = a.rfind("http://", 0) == 0;
    if (!https && !http)
        return false;
    const size_t start = a.find("://") + 3;
    const std::string authority = a.substr(start, a.find_first_of("/?#", start) - start);
    // User information before '@' is refused, so the host examined below is the one that is
    // contacted and not a name written in front of it.
    if (authority.empty() || authority.find('@') != std::string::npos)
        return false;
    std::string host = authority;
    // An IPv6 host keeps its brackets, because its colons do not start a port: "[::1]:8080" gives
    // "[::1]" and "localhost:8080" gives "localhost". The whole host is then compared, so a longer
    // name that merely begins with one of the local ones is not local.
    if (host[0] == '[')
        host = host.substr(0, host.find(']') == std::string::npos ? host.size() : host.find(']') + 1);
    else
        host = host.substr(0, host.find(':'));
    const bool local = host == "127.0.0.1" || host == "localhost" || host == "[::1]";
    if (loopback)
        *loopback = local;
    return https || local;
}

// ---- Repair ----

void heal_broken_toolchain_pointers()
{
    bool removed = false;
    for (const std::string &base : collect_toolchain_cache_bases()) {
        char latest[1400], root[1400], bin[1400];
        if (!codegen_join(latest, base.c_str(), "latest") || !entry_exists(latest))
            continue;
        // Only the "latest" entries of the bases are examined. Finding the files is not enough to
        // stay: the bin folder has to pass the smoke test too.
        const bool healthy = unwrap_toolchain_pack_root(latest, root, sizeof root) && codegen_join(bin, root, "bin") &&
                             toolchain_bin_is_healthy(bin);
        if (healthy)
            continue;
        // A link goes as a link; a real folder only when it is a versioned pack.
        if (remove_pack_entry(latest, true))
            removed = true;
    }
    if (!removed)
        return;
    // The project may still point at the pack through the removed entry, so its pointer goes as
    // well. If nothing was removed, the project's choice and the repair note are left as they are.
    forget_project_pack();
    codegen_copy(g_codegen.tc_repair_note, kNoteRemovedBroken);
}

int host_toolchain_is_ready()
{
    if (!g_codegen.project_root[0])
        return 0;
    g_codegen.tc_repair_note[0] = '\0';
    heal_broken_toolchain_pointers();
    // A round that meets a pack unable to build puts it aside and forgets it, so the next round
    // can find a different one. The limit of three ends the search even if a broken pack cannot be
    // moved and keeps coming back.
    for (int attempt = 0; attempt < 3; ++attempt) {
        activate_toolchain_path();
        if (host_portable_cmake_ready())
            return 1;
        if (!g_codegen.toolchain_bin[0])
            break;
        if (toolchain_bin_is_healthy(g_codegen.toolchain_bin))
            continue; // only the minimum version failed
        quarantine_pack(g_codegen.toolchain_bin);
        forget_project_pack();
        set_repair_note_once(kNoteCannotBuild);
    }
    return 0;
}

const char *host_toolchain_repair_note()
{
    return g_codegen.tc_repair_note[0] ? g_codegen.tc_repair_note : nullptr;
}

// ---- Installing and downloading ----

int host_install_toolchain_from_zip(const char *zip, KestalProgressFn progress, void *user, char *err, size_t err_size)
{
    char base[1400], staging_path[1400];
    if (!shared_toolchain_base(base, sizeof base)) {
        codegen_error(err, err_size, "Cannot resolve shared toolchain directory.");
        return 0;
    }
    mkdir_p(base);
    if (!codegen_join(staging_path, base, kStaging)) {
        codegen_error(err, err_size, "Staging path too long.");
        return 0;
    }
    const std::string staging = staging_path;
    codegen_report(progress, user, 0.45f, "Extracting portable cmake/clang\u2026");
    if (!codegen_is_file(zip)) {
        codegen_error(err, err_size, "Toolchain zip not found: %s", zip ? zip : "");
        return 0;
    }
    // Leftovers of an interrupted install would mix with the new files, so the staging folder
    // starts empty. It lies inside the base, which lets the finished pack normally be moved into
    // place by a rename.
    remove_own_tree(staging);
    if (!mkdir_p(staging.c_str())) {
        codegen_error(err, err_size, "Bad extract destination.");
        return 0;
    }
    std::string why;
    if (!psx::zip_extract_all(zip, staging, &why)) {
        remove_own_tree(staging);
        codegen_error(err, err_size, "Failed to extract toolchain zip (%s).", why.c_str());
        return 0;
    }
    std::string pack;
    if (!staged_pack(staging, pack)) {
        remove_own_tree(staging);
        codegen_error(err, err_size, "Toolchain zip missing bin/cmake.");
        return 0;
    }
    char version[64], name[80], dest[1400];
    // The version file may sit beside the pack's folder instead of in it, so the top of the
    // staging area is tried next. Without a version the name becomes "offline".
    if (!read_pack_version(pack.c_str(), version, sizeof version))
        read_pack_version(staging.c_str(), version, sizeof version);
    toolchain_install_name(version, name, sizeof name);
    if (!codegen_join(dest, base, name)) {
        remove_own_tree(staging);
        codegen_error(err, err_size, "Install path too long.");
        return 0;
    }
    codegen_report(progress, user, 0.7f, "Installing into shared toolchain cache\u2026");
    // Installing the same version again replaces the old pack, which has to go before the move.
    // Something else under that name stops the install and is left as it is.
    if (!remove_pack_entry(dest, true)) {
        remove_own_tree(staging);
        codegen_error(err, err_size, "Cannot install into %s: it holds something other than a toolchain pack.", dest);
        return 0;
    }
    mkdir_p(base);
    const bool moved = move_tree(pack.c_str(), dest);
    // For a flat ZIP the staging folder itself was moved and is now dest. For a wrapped one only
    // the inner folder moved and the outer one remains to be removed; after a failed move
    // everything in staging goes.
    if (pack != staging || !moved)
        remove_own_tree(staging);
    char root[1400], latest[1400] = {};
    if (!moved || !unwrap_toolchain_pack_root(dest, root, sizeof root)) {
        codegen_error(err, err_size, "Installed toolchain missing bin/cmake.");
        return 0;
    }
    if (shared_toolchain_latest_dir(latest, sizeof latest))
        publish_latest(latest, root);
    codegen_report(progress, user, 0.85f, "Activating toolchain\u2026");
    // The link comes before the stamp. The stamp creates a real "toolchain" folder if there is
    // none, while with the link in place the pointer file is written through it.
    link_project_pack(root);
    char bin[1400];
    if (codegen_join(bin, root, "bin"))
        write_project_toolchain_stamp(bin);
    if (!activate_installed_pack_root(dest) && !activate_installed_pack_root(latest)) {
        codegen_error(err, err_size,
                  "Extracted toolchain but cmake is missing or will not run (bin/cmake --version failed).");
        return 0;
    }
    // Older packs go only after the new one has run and passed the smoke test, so a failed install
    // does not cost the player a working pack. The removal is also skipped when the new root does
    // not lie in the shared base.
    codegen_report(progress, user, 0.92f, "Removing older toolchain installs\u2026");
    if (path_is_under_dir(root, base))
        remove_older_packs(base, root);
    return 1;
}

int host_download_and_install_toolchain(KestalProgressFn progress, void *user, char *err, size_t err_size)
{
    const std::string feed = feed_address("QUENLET_TOOLCHAIN_FEED");
    bool loopback = false;
    if (feed.empty()) {
        codegen_error(err, err_size,
                  "No toolchain download address is set (QUENLET_TOOLCHAIN_FEED). Pick a "
                  "cmake-clang-v1 zip, or set QUENLET_TOOLCHAIN_DIR.");
        return 0;
    }
    if (!toolchain_address_allowed(feed.c_str(), &loopback)) {
        codegen_error(err, err_size, "The toolchain download address must use https:// (QUENLET_TOOLCHAIN_FEED).");
        return 0;
    }
    std::string work = codegen_temp_folder() + "/velmorant-tc-XXXXXX";
    if (!::mkdtemp(work.data())) {
        codegen_error(err, err_size, "Cannot create a temporary folder for the download.");
        return 0;
    }
    const std::string zip = work + "/" + kToolchainAsset, digest_file = zip + ".sha256";
    const std::string url = feed + "/releases/latest/download/" + kToolchainAsset;
    codegen_report(progress, user, 0.1f, "Downloading portable cmake/clang\u2026");
    int code = -1;
    char expected[65];
    int ok = 0;
    // Each step runs only if the one before succeeded: the ZIP, its digest file, the comparison
    // and then the install. The ZIP is not unpacked until its digest matches, and expected is
    // filled before it is compared. Every branch reaches the removal of the work folder below.
    if (!fetch(url, zip, loopback, &code) || code != 0) {
        codegen_error(err, err_size,
                  "Toolchain download failed (curl exit %d). Check the network and QUENLET_TOOLCHAIN_FEED.", code);
    } else if (!fetch(url + ".sha256", digest_file, loopback, &code) || code != 0 ||
               !published_digest(digest_file, expected)) {
        codegen_error(err, err_size,
                  "The toolchain's published SHA-256 (%s.sha256) could not be read; nothing was "
                  "installed.",
                  kToolchainAsset);
    } else if (!matches_digest(zip, expected)) {
        codegen_error(err, err_size,
                  "The downloaded toolchain does not match its published SHA-256; nothing was installed.");
    } else {
        ok = host_install_toolchain_from_zip(zip.c_str(), progress, user, err, err_size);
    }
    remove_own_tree(work);
    return ok;
}

int host_ensure_toolchain_with_progress(int mode, const char *zip_path, char *err, size_t err_size,
                                        KestalProgressFn progress, void *user)
{
    if (err && err_size)
        err[0] = '\0';
    if (!g_codegen.project_root[0]) {
        codegen_error(err, err_size, "Project root is not available.");
        return 0;
    }
    activate_toolchain_path();
    // Mode 2 asks for an update, so a working pack is no reason to stop, here or after the repair.
    // Mode 0 accepts a pack that is already there or a given ZIP but does not download; other
    // values download when nothing usable is found.
    if (mode != 2 && host_portable_cmake_ready())
        return 1;
    codegen_report(progress, user, 0.03f,
           mode == 2 ? "Preparing toolchain update\u2026" : "Repairing broken toolchain cache if needed\u2026");
    // The repair comes before any install because removing a broken "latest" can uncover another
    // pack that works. In that case the second check returns without a download. The project's
    // pointer is dropped too, so the search does not begin with the pack that just failed.
    heal_broken_toolchain_pointers();
    forget_project_pack();
    activate_toolchain_path();
    if (mode != 2 && host_portable_cmake_ready())
        return 1;
    const char *hint = min_version_in_force() ? kMinVersionHint : "";
    // A given ZIP takes precedence over the mode, so it is installed even in mode 0, and a failure
    // does not fall back to a download.
    if (zip_path && *zip_path) {
        codegen_report(progress, user, 0.05f, "Installing toolchain from zip\u2026");
        if (!host_install_toolchain_from_zip(zip_path, progress, user, err, err_size))
            return 0;
        if (host_portable_cmake_ready())
            return 1;
        codegen_error(err, err_size,
                  "Toolchain zip installed but cmake will not run%s. Set QUENLET_TOOLCHAIN_DIR to a pack whose "
                  "bin/cmake passes --version.",
                  hint);
        return 0;
    }
    if (mode == 0) {
        codegen_error(err, err_size,
                  "No portable toolchain found. Enable automatic download, pick a cmake-clang-v1 zip, "
                  "or set QUENLET_TOOLCHAIN_DIR.");
        return 0;
    }
    codegen_report(progress, user, 0.05f,
           mode == 2 ? "Downloading toolchain update\u2026" : "Downloading latest portable cmake/clang\u2026");
    if (!host_download_and_install_toolchain(progress, user, err, err_size))
        return 0;
    // An install that succeeded can still leave no usable pack, for example when its version is
    // below the minimum in force. The hint adds that cause to the message only if a minimum
    // applies.
    if (host_portable_cmake_ready())
        return 1;
    char base[1400];
    if (!shared_toolchain_base(base, sizeof base))
        base[0] = '\0';
    codegen_error(err, err_size,
              "Downloaded toolchain is present but cmake will not run%s. Check %s/<version>/bin/cmake --version, or "
              "set QUENLET_TOOLCHAIN_DIR.",
              hint, base);
    return 0;
}

int host_toolchain_update_available(char *installed, size_t installed_size, char *latest, size_t latest_size)
{
    if (installed && installed_size)
        installed[0] = '\0';
    if (latest && latest_size)
        latest[0] = '\0';
    const char *skip = codegen_env("QUENLET_TOOLCHAIN_SKIP_UPDATE");
    if ((skip && skip[0] != '0') || !g_codegen.project_root[0])
        return 0;
    char have[64] = {};
    activate_toolchain_path();
    if (g_codegen.toolchain_bin[0]) {
        char root[1400];
        codegen_parent(root, sizeof root, g_codegen.toolchain_bin);
        read_pack_version(root, have, sizeof have);
    }
    // The installed version is handed out before the network is asked, so the caller can show it
    // even when the result is 0. It is empty when no pack is active or its version cannot be read.
    codegen_copy(installed, installed_size, have);
    if (!latest || latest_size < 2)
        return 0;
    std::string answer;
    if (!fetch_latest_answer(answer) || !toolchain_latest_tag_from(answer.c_str(), latest, latest_size))
        return 0;
    // An update is reported only for a known installed version: "1.0.14" against a tag of
    // "v1.0.15" gives 1, and an equal or newer pack gives 0. With no readable version the result
    // is 0 too, though latest is filled.
    return have[0] && toolchain_version_compare(have, latest) < 0 ? 1 : 0;
}
