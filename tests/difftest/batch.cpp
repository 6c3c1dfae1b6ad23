/*
 * Turns a manifest into a loaded batch: JSON first, then the guest executable, then the translated
 * library, stopping at the first failure it reports in the batch's error text. The library is
 * state of the whole process, so loading one closes its predecessor.
 */
#include "batch.h"

#include <nlohmann/json.hpp>

#include <fstream>

extern "C" {
int difftest_batch_open(const char *path, char *error, unsigned size);
void difftest_batch_close(void);
uint64_t difftest_batch_compiled_runs(void);
}

namespace difftest {

Batch batch_load(const std::string &path)
{
    Batch batch;
    std::ifstream in(path);
    if (!in) {
        batch.error = "cannot read the batch manifest " + path;
        return batch;
    }
    // With exceptions off, malformed JSON comes back as a discarded value, which the next test
    // catches.
    const nlohmann::json manifest = nlohmann::json::parse(in, nullptr, false);
    if (manifest.is_discarded() || !manifest.contains("exe") || !manifest.contains("library") ||
        !manifest.contains("programs")) {
        batch.error = path + " is no batch manifest";
        return batch;
    }
    batch.exe = test_support::read_exe(manifest["exe"].get<std::string>());
    for (const auto &name : manifest["programs"])
        batch.programs.push_back(name.get<std::string>());
    // An empty payload counts as unreadable; the library is then left unopened, and one loaded
    // earlier stays in place.
    if (batch.exe.payload.empty())
        batch.error = "the batch's program " + manifest["exe"].get<std::string>() + " is unreadable";
    else
        batch.error = library_load(manifest["library"].get<std::string>());
    return batch;
}

std::string library_load(const std::string &path)
{
    char error[512] = "";
    return difftest_batch_open(path.c_str(), error, sizeof error) ? "" : error;
}

void batch_unload()
{
    difftest_batch_close();
}

uint64_t compiled_runs()
{
    return difftest_batch_compiled_runs();
}

} // namespace difftest
