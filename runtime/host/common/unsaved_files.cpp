// Files the run could not save (see unsaved_files.h).
#include "unsaved_files.h"

#include "menu/host_osd.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>

namespace {

// Logs each failed save to stderr but shows it on screen once per path, until a reset empties the
// mutex-guarded set of paths.
constexpr int kShownMs = 6000;

struct UnsavedFiles {
    std::mutex mu;
    std::set<std::string> said; // the files already shown on screen
};

UnsavedFiles s_unsaved;

} // namespace

void host_unsaved_file(const std::string &file, const std::string &why)
{
    std::fprintf(stderr, "velmorant: %s was not saved: %s\n", file.c_str(), why.c_str());
    std::lock_guard<std::mutex> lock(s_unsaved.mu);
    // The key is the whole path, without the reason: a second failure of the same file stays on
    // stderr even if its cause differs.
    if (!s_unsaved.said.insert(file).second)
        return;
    const std::string name = std::filesystem::path(file).filename().string();
    host_osd_push(("Not saved: " + name + " (" + why + ")").c_str(), kShownMs);
}

extern "C" void host_unsaved_file_c(const char *file, const char *why)
{
    host_unsaved_file(file ? file : "", why ? why : "");
}

void host_unsaved_files_reset()
{
    std::lock_guard<std::mutex> lock(s_unsaved.mu);
    s_unsaved.said.clear();
}
