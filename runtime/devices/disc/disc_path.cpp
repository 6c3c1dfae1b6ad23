// Disc path resolution.
#include "disc_path.h"

#include "cue_sheet.h"

#include <initializer_list>
#include <system_error>

namespace VelmorantV4 {
namespace fs = std::filesystem;

namespace {

// The order matters to find_fallback_image, which tries these extensions in turn and takes the
// first file that exists, so a .bin wins over an .iso of the same name.
constexpr std::initializer_list<const char *> kImageExtensions = {".bin", ".img", ".iso", ".car"};

// A path the system can't make absolute is returned as given, so resolution goes on with the
// relative path and doesn't fail.
fs::path absolute_or_self(const fs::path &p)
{
    if (p.is_absolute())
        return p;
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return ec ? p : a;
}

bool exists_at(const fs::path &p)
{
    std::error_code ec;
    return fs::exists(p, ec);
}

bool is_folder(const fs::path &p)
{
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// Two existing files are compared by identity, so a link or another spelling of the folder still
// matches. If either is missing, or the comparison fails, only the cleaned-up text decides:
// "a/./b.bin" equals "a/b.bin".
bool same_file_path(const fs::path &a, const fs::path &b)
{
    if (exists_at(a) && exists_at(b)) {
        std::error_code ec;
        if (fs::equivalent(a, b, ec) && !ec)
            return true;
    }
    return a.lexically_normal() == b.lexically_normal();
}

bool has_image_extension(const fs::path &p)
{
    for (const char *ext : kImageExtensions) {
        if (path_has_extension_ci(p, ext))
            return true;
    }
    return false;
}

// A sheet that is not usable owns nothing, even when it lists the requested file, so a track file
// is never swapped for a cue that can't be mounted.
bool find_owning_cue(const fs::path &cue, const fs::path &requested)
{
    CueSheet sheet = parse_cue_sheet(cue);
    if (!sheet.usable())
        return false;
    for (const CueFileRef &f : sheet.files) {
        if (same_file_path(f.resolved, requested))
            return true;
    }
    return false;
}

std::string quoted_name(const fs::path &p)
{
    return "\"" + p.filename().string() + "\"";
}

// The index may lie past the end of the file list, which here means there is no data file to name;
// the caller's path is then used.
fs::path data_file_of(const CueSheet &sheet, const fs::path &otherwise)
{
    size_t index = sheet.data_file_index();
    return index < sheet.files.size() ? sheet.files[index].resolved : otherwise;
}

// A bare image of the same disc to mount instead of an unusable cue sheet.
fs::path find_fallback_image(const CueSheet &sheet, const fs::path &cue)
{
    // Candidates run from the surest to the loosest: the sheet's own data file, another binary
    // file it lists that is present, an image named like the cue, and last a scan of the cue's
    // folder.
    size_t index = sheet.data_file_index();
    if (index < sheet.files.size() && sheet.files[index].binary && sheet.files[index].present)
        return sheet.files[index].resolved;
    for (const CueFileRef &f : sheet.files) {
        if (f.binary && f.present)
            return f.resolved;
    }
    // Only a cue sheet whose files moved stands for an image of its name; a
    // file that is no cue sheet at all is what was given, and is refused as
    // such.
    if (!sheet.read || sheet.files.empty())
        return {};
    // For "Game.cue" this tries Game.bin, Game.img, Game.iso and Game.car in the cue's folder. A
    // folder with such a name is passed over.
    for (const char *ext : kImageExtensions) {
        fs::path candidate = cue;
        candidate.replace_extension(ext);
        if (exists_at(candidate) && !is_folder(candidate))
            return candidate;
    }
    const fs::path folder = cue.parent_path();
    if (!is_folder(folder))
        return {};
    std::error_code ec;
    // The scan finds extensions spelled in another case, such as "Game.BIN", which the exact names
    // above miss where file names are case-sensitive. A directory error ends the loop like the end
    // of the folder and is not reported.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path &p = it->path();
        if (p.stem() == cue.stem() && has_image_extension(p) && !is_folder(p))
            return p;
    }
    return {};
}

// The first reason that applies is given, so a non-binary file is reported before missing ones.
// Only absent files are listed, as in "a.bin", "b.bin".
std::string unusable_cue_message(const CueSheet &sheet, const fs::path &cue)
{
    const std::string name = quoted_name(cue);
    if (!sheet.read)
        return "The cue sheet " + name + " could not be read.";
    if (sheet.has_non_binary_file())
        return "The cue sheet " + name +
               " references a non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry "
               "and cannot be mounted.";
    if (!sheet.files.empty()) {
        std::string list;
        for (const CueFileRef &f : sheet.files) {
            if (f.present)
                continue;
            list += (list.empty() ? "\"" : ", \"") + f.name + "\"";
        }
        return "The cue sheet " + name + " references files that are not next to it: " + list + ".";
    }
    return "The cue sheet " + name + " names no FILE.";
}

void resolve_cue(DiscPathResolution &r)
{
    const CueSheet sheet = parse_cue_sheet(r.requested);
    if (sheet.usable()) {
        r.cue = true;
        r.data_file = data_file_of(sheet, r.requested);
        return;
    }
    // With no fallback, mount and data_file keep the cue path set by resolve_disc_path and cue
    // stays false; the message alone tells why.
    const fs::path fallback = find_fallback_image(sheet, r.requested);
    if (fallback.empty()) {
        r.message = unusable_cue_message(sheet, r.requested);
        return;
    }
    r.mount = r.data_file = absolute_or_self(fallback);
    r.fallback = true;
    r.message = "The cue sheet " + quoted_name(r.requested) +
                " does not resolve to a usable BINARY payload; falling back to " + quoted_name(fallback) +
                ". CD audio tracks described by the cue will not be available.";
}

// The cue with the same base name is tried first. Then the other cues in the folder are parsed in
// whatever order the system lists them, and the first that lists the file wins.
fs::path find_owner(const fs::path &requested)
{
    fs::path candidate = requested;
    candidate.replace_extension(".cue");
    if (exists_at(candidate) && find_owning_cue(candidate, requested))
        return candidate;
    const fs::path folder = requested.parent_path();
    if (!is_folder(folder))
        return {};
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path &p = it->path();
        if (path_has_extension_ci(p, ".cue") && !same_file_path(p, candidate) && find_owning_cue(p, requested))
            return p;
    }
    return {};
}

// Without an owner the result is left alone and the track file is mounted by itself. With one,
// data_file may differ from the requested file: choosing the file of an audio track yields the
// sheet's data file.
void resolve_track_file(DiscPathResolution &r)
{
    const fs::path owner = find_owner(r.requested);
    if (owner.empty())
        return;
    const CueSheet sheet = parse_cue_sheet(owner);
    r.mount = absolute_or_self(owner);
    r.data_file = data_file_of(sheet, r.requested);
    r.cue = r.owning_cue = true;
    if (sheet.tracks.size() > 1)
        r.message = "Mounting " + quoted_name(owner) + " instead of " + quoted_name(r.requested) +
                    " so the disc's " + std::to_string(sheet.tracks.size()) +
                    " tracks (including CD audio) are available.";
}

} // namespace

// All three paths start out as the chosen one, and the helpers change only what they replace. A
// .chd or an unknown extension therefore passes through unchanged, and an empty choice gives an
// empty result.
DiscPathResolution resolve_disc_path(const fs::path &chosen)
{
    DiscPathResolution r;
    if (chosen.empty())
        return r;
    r.requested = r.mount = r.data_file = absolute_or_self(chosen);
    if (path_has_extension_ci(r.requested, ".chd"))
        return r;
    if (path_has_extension_ci(r.requested, ".cue"))
        resolve_cue(r);
    else if (has_image_extension(r.requested))
        resolve_track_file(r);
    return r;
}

} // namespace VelmorantV4
