// Host path helpers and the project root.
#include "host_paths.h"

#include <string>

namespace fs = std::filesystem;

namespace VelmorantV4 {

namespace {

bool separator(char c)
{
    // Both characters count on every platform, so a Windows-style path in a configuration file is
    // judged the same way everywhere.
    return c == '/' || c == '\\';
}

bool ascii_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool network_prefix(const std::string &t)
{
    // "//server" passes. "///x" fails here but still counts as absolute through the leading "/"
    // test in host_path_is_absolute.
    return t.size() >= 3 && separator(t[0]) && separator(t[1]) && !separator(t[2]);
}

bool drive_prefix(const std::string &t)
{
    // "C:/x" passes; "C:" and "C:x" do not, so they are treated as relative.
    return t.size() >= 3 && ascii_letter(t[0]) && t[1] == ':' && separator(t[2]);
}

// Anything of that name counts; a missing entry is no error.
bool holds(const fs::path &folder, const char *name)
{
    // symlink_status does not follow links, so a marker that is a dangling link still counts.
    // Errors other than a missing entry throw, and find_project_root lets them through.
    return fs::exists(fs::symlink_status(folder / name));
}

} // namespace

bool host_path_is_absolute(const fs::path &p)
{
    const std::string t = p.string();
    return network_prefix(t) || drive_prefix(t) || (!t.empty() && t[0] == '/');
}

fs::path host_absolute(const fs::path &p, std::error_code &ec)
{
    if (host_path_is_absolute(p)) {
        // An error left in ec by an earlier call would otherwise look like a failure of this one.
        ec.clear();
        return p;
    }
    fs::path out = fs::absolute(p, ec);
    if (ec)
        return {};
    return out;
}

fs::path host_absolute_or_same(const fs::path &p)
{
    std::error_code ec;
    fs::path a = host_absolute(p, ec);
    return ec ? p : a;
}

bool host_entry_exists(const fs::path &p)
{
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec);
}

fs::path host_resolve(const fs::path &base, const fs::path &p)
{
    const fs::path candidate = host_path_is_absolute(p) ? p : base / p;
    return host_path_is_absolute(candidate) ? candidate : fs::absolute(candidate);
}

fs::path relative_to_folder(const fs::path &p, const fs::path &folder)
{
    if (p.empty() || folder.empty() || !host_path_is_absolute(p))
        return p;
    std::error_code ec;
    const fs::path canonical_folder = fs::weakly_canonical(folder, ec);
    if (ec)
        return p;
    const fs::path canonical_p = fs::weakly_canonical(p, ec);
    if (ec)
        return p;
    const fs::path rel = canonical_p.lexically_relative(canonical_folder);
    // The empty test must come first, because *rel.begin() needs a component. With folder /a,
    // /a/b/c gives "b/c" and is accepted, while /x gives "../x" and is refused. A name such as
    // "..x" is a different component and passes.
    if (rel.empty() || host_path_is_absolute(rel) || *rel.begin() == "..")
        return p;
    return rel;
}

fs::path find_project_root(const fs::path &file)
{
    const fs::path absolute = host_path_is_absolute(file) ? file : fs::absolute(file);
    const fs::path start = absolute.parent_path();
    if (holds(start / "licenses", "velmorant-LICENSE"))
        return start;
    fs::path folder = start;
    // Eight rounds cover the starting folder and seven ancestors. At the file-system root the
    // parent equals the folder, which ends the walk early.
    for (int looked = 0; looked < 8; ++looked) {
        for (const char *marker : {".gitignore", ".git", "CMakeLists.txt"})
            if (holds(folder, marker))
                return folder;
        const fs::path parent = folder.parent_path();
        if (parent == folder)
            break;
        folder = parent;
    }
    return start;
}

} // namespace VelmorantV4
