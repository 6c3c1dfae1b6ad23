// The mod package store's selection state file, which the player may edit.
// A refused file names itself; an accepted one, written again and read
// back, gives the same choices (a file of lines the TOML guard takes).
#include "fuzz_support.h"

#include "config/toml_reader.h"
#include "mods/mod_catalog.h"

#include <sstream>
#include <string>

using namespace VelmorantV4;

namespace {

// The choices a save keeps for packages outside the catalog.
std::string summary(const ModPackageManager &m)
{
    std::string s;
    for (const auto &[key, visible] : m.quick_mods)
        s += "|q:" + key + "=" + (visible ? "1" : "0");
    for (const auto &[name, path] : m.sources)
        s += "|s:" + name + "=" + path.string();
    for (const auto &[id, selection] : m.selections) {
        s += "|p:" + id + "@" + selection.version;
        for (const auto &[feature, chosen] : selection.features) {
            s += "|f:" + feature + (chosen.enabled ? "+" : "-") + (chosen.enabled_set ? "!" : "?");
            for (const auto &[key, value] : chosen.values)
                s += "|v:" + key + "=" + value;
            for (const auto &[key, value] : chosen.resources)
                s += "|r:" + key + "=" + value;
        }
    }
    return s;
}

bool lines_within_guard(const std::string &text)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.size() > toml_reader::kMaxLineBytes)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto file = fuzz::write_input(data, size, "mods/state.toml");
    fuzz::Quiet quiet;
    ModPackageManager packages(file.parent_path());
    std::string error;
    if (!packages.load_state(&error)) {
        FUZZ_CHECK(error.rfind(file.string() + ": ", 0) == 0 && error.size() > file.string().size() + 2);
        return 0;
    }
    const std::string first = summary(packages);
    FUZZ_CHECK(packages.save_state(&error));
    if (!lines_within_guard(toml_reader::read_text(file)))
        return 0;
    FUZZ_CHECK(packages.load_state(&error));
    FUZZ_CHECK(summary(packages) == first);
    return 0;
}
