// A regional package's catalog, regional-launch.toml, as the router reads
// it for the executable beside it. A catalog it takes names that executable
// and keeps every backend inside the package.
#include "fuzz_support.h"

#include "host/launch/regional.h"

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    namespace regional = VelmorantV4::regional;
    static const fs::path executable = [] {
        const fs::path package = fuzz::scratch() / "package";
        fs::create_directories(package);
        std::ofstream(package / "velmorant") << "program";
        return fs::canonical(package / "velmorant");
    }();
    fuzz::write_input(data, size, "package/regional-launch.toml");
    fuzz::Quiet quiet;
    try {
        regional::load_for(executable);
    } catch (const std::exception &) {
        return 0;
    }
    FUZZ_CHECK(regional::root == executable.parent_path());
    FUZZ_CHECK(std::any_of(regional::profiles.begin(), regional::profiles.end(),
                           [](const regional::Profile &p) { return p.backend == executable; }));
    for (const regional::Profile &p : regional::profiles) {
        FUZZ_CHECK(!p.id.empty() && p.sha256.size() == 64 && p.size != 0);
        const fs::path relative = p.backend.lexically_relative(regional::root);
        FUZZ_CHECK(!relative.empty() && *relative.begin() != "..");
    }
    return 0;
}
