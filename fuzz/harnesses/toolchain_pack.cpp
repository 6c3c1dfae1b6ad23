// What the toolchain pack installer reads from outside: the feed's answer
// (toolchain_latest_tag_from), a pack's version file (read_pack_version), the
// versions it orders (toolchain_version_compare, over the input's first two
// lines) and the feed's address (toolchain_address_allowed). A version found
// names a folder only as a plain name; the order is one.
#include "fuzz_support.h"

#include "codegen_packs.h"

#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

int sign(int v)
{
    return (v > 0) - (v < 0);
}

// The install folder named after version is one plain name below the base.
void check_install_name(const char *version)
{
    char name[80];
    toolchain_install_name(version, name, sizeof name);
    const std::string n = name;
    FUZZ_CHECK(!n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos);
    FUZZ_CHECK(fs::path(n).filename() == fs::path(n));
}

std::string line_of(const std::string &text, size_t index)
{
    size_t at = 0;
    for (size_t i = 0; i < index && at != std::string::npos; ++i)
        at = text.find('\n', at) == std::string::npos ? std::string::npos : text.find('\n', at) + 1;
    if (at == std::string::npos)
        return "";
    const std::string line = text.substr(at, text.find('\n', at) - at);
    return line.substr(0, line.find('\0'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    const std::string text = fuzz::text_of(data, size);
    char version[64];
    if (toolchain_latest_tag_from(text.c_str(), version, sizeof version)) {
        FUZZ_CHECK(version[0] && std::strlen(version) < sizeof version);
        check_install_name(version);
    }

    const fs::path pack = fuzz::scratch() / "pack";
    std::error_code ec;
    fs::create_directories(pack, ec);
    fuzz::write_input(data, size, "pack/quenlet-toolchain.json");
    if (read_pack_version(pack.c_str(), version, sizeof version)) {
        FUZZ_CHECK(version[0] && std::strlen(version) < sizeof version);
        check_install_name(version);
    }
    check_install_name(text.c_str());

    const std::string a = line_of(text, 0), b = line_of(text, 1);
    FUZZ_CHECK(toolchain_version_compare(a.c_str(), a.c_str()) == 0);
    FUZZ_CHECK(sign(toolchain_version_compare(a.c_str(), b.c_str())) ==
               -sign(toolchain_version_compare(b.c_str(), a.c_str())));

    bool loopback = false;
    if (toolchain_address_allowed(a.c_str(), &loopback))
        FUZZ_CHECK(a.rfind("https://", 0) == 0 || (loopback && a.rfind("http://", 0) == 0));
    return 0;
}
