// Finding the BIOS image a configured path means.
#include "bios_rom.h"

#include "ascii_text.h"

namespace fs = std::filesystem;

namespace VelmorantV4 {

namespace {

// The matching regular file of a folder with the smallest name, so the
// choice does not depend on the order the file system lists entries in;
// empty when none matches or the folder cannot be listed.
fs::path search(const fs::path &folder, const std::string &token)
{
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return {};
    fs::path best;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec) || !bios_name_matches(it->path(), token))
            continue;
        if (best.empty() || it->path().filename().native() < best.filename().native())
            best = it->path();
    }
    return best;
}

} // namespace

std::string bios_model_token(const fs::path &p)
{
    const std::string stem = p.filename().stem().string();
    const size_t dash = stem.rfind('-');
    return upper_ascii(dash == std::string::npos ? stem : stem.substr(dash + 1));
}

bool bios_name_matches(const fs::path &candidate, const std::string &token)
{
    if (token.empty())
        return false;
    const std::string ext = lower_ascii(candidate.extension().string());
    return (ext == ".bin" || ext == ".rom") && bios_model_token(candidate) == token;
}

fs::path resolve_bios_rom(const fs::path &p)
{
    if (p.empty())
        return p;
    std::error_code ec;
    if (fs::exists(p, ec) && !fs::is_directory(p, ec))
        return p;
    const std::string token = bios_model_token(p);
    const fs::path folder = p.parent_path();
    for (const fs::path &place : {folder, folder / "bios"})
        if (fs::path found = search(place, token); !found.empty())
            return found;
    return p;
}

} // namespace VelmorantV4
