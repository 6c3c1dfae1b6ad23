// Files the run could not save (see unsaved_files.h).
#include "unsaved_files.h"

#include "host_osd.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>

namespace {

constexpr int kShownMs = 6000;

struct UnsavedFiles {
    std::mutex mu;
    std::set<std::string> files; // every file not saved so far
    std::string names;           // their names, as the message lists them
};

UnsavedFiles s_unsaved;

} // namespace

// The message names every file not saved so far, so that several failing
// at once (settings, bios.cfg and disc.cfg at PLAY) are all seen; a file
// failing again is not said again.
void host_unsaved_file(const std::string &file, const std::string &why)
{
    std::fprintf(stderr, "velmorant: %s was not saved: %s\n", file.c_str(), why.c_str());
    std::lock_guard<std::mutex> lock(s_unsaved.mu);
    if (!s_unsaved.files.insert(file).second)
        return;
    const std::string name = std::filesystem::path(file).filename().string();
    s_unsaved.names += (s_unsaved.names.empty() ? "" : ", ") + name;
    host_osd_push(("Not saved: " + s_unsaved.names + " (" + why + ")").c_str(), kShownMs);
}

extern "C" void host_unsaved_file_c(const char *file, const char *why)
{
    host_unsaved_file(file ? file : "", why ? why : "");
}

void host_unsaved_files_reset()
{
    std::lock_guard<std::mutex> lock(s_unsaved.mu);
    s_unsaved.files.clear();
    s_unsaved.names.clear();
}
